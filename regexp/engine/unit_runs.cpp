// The run scans of one-unit repeats (unit_runs.h).
#include "regexp/engine/unit_runs.h"

#include <algorithm>

#include "regexp/engine/casefold.h"
#include "regexp/engine/unit_search.h"

namespace regexp::engine {

UnitRuns::UnitRuns(const Program& program, std::u16string_view text)
    : prog_(program), text_(text), len_(static_cast<int>(text.size())), repeats_(program.unitCount) {
  const bool vectors = MemberMasksAreVectors();
  for (const int pc : prog_.unitPcs) {
    if (pc < 0) continue;
    const Inst& repeat = prog_.insts[pc];
    const Inst& u = prog_.insts[pc + 1];
    const bool scanned = repeat.x < static_cast<int>(prog_.unitScans.size());
    // Blocks pay for runs of any length; a repeat of at most a few units tests them one by one.
    if (vectors && scanned && prog_.unitScans[repeat.x].membersOk && prog_.unitScans[repeat.x].members.ascii &&
        (repeat.m < 0 || repeat.m > kQuickUnits)) {
      repeats_[repeat.x].block.probe = &prog_.unitScans[repeat.x].members;
      continue;
    }
    const bool stopScan = scanned && prog_.unitScans[repeat.x].stopOk;
    if (stopScan) repeats_[repeat.x].stop = &prog_.unitScans[repeat.x].stop;
    if (!stopScan && u.op == Op::kClass && prog_.classes[u.x].bitmap)
      repeats_[repeat.x].quickBits = prog_.classes[u.x].bitmap->Words();
  }
}

int UnitRuns::Scan(int x, int unitPc, int from) const {
  const Program::UnitScan* scan = x < static_cast<int>(prog_.unitScans.size()) ? &prog_.unitScans[x] : nullptr;
  int end = from;
  if (scan != nullptr && scan->membersOk && scan->members.ascii) {
    // 64 units at a time by the ASCII lookup (a set of many ranges is faster tested by its bitmap): the run
    // ends at the first unit outside the set (bits past the text are clear).
    for (;;) {
      const std::uint64_t outside = ~MemberMask(text_, end, scan->members);
      if (outside != 0) return std::min(len_, end + __builtin_ctzll(outside));
      end += 64;
    }
  }
  const Inst& u = prog_.insts[unitPc];
  switch (u.op) {
    case Op::kChar:
      while (end < len_ && text_[end] == u.x) ++end;
      break;
    case Op::kCharFold:
      while (end < len_ && Canonicalize(text_[end]) == u.x) ++end;
      break;
    case Op::kAny:
      while (end < len_ && text_[end] != u'\n') ++end;
      break;
    default: {
      const CharClass& c = prog_.classes[u.x];
      while (end < len_ && c.Matches(text_[end])) ++end;
      break;
    }
  }
  return end;
}

}  // namespace regexp::engine
