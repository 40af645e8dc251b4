// The look-ahead oracle (look_oracle.h states its invariants). Entry points: LookOracleSupports,
// LookOracleFits, LookOracle.
//
// Each look-ahead's body becomes a graph of keys (instruction, k). At one position a key leads to other keys
// of the same position (splits, jumps, marks, group ends, passing checks and assertions, nested look-aheads),
// and a consumer to a key of the next position. The pass runs from the text's end to `from`; at each
// position it evaluates every body, innermost look-ahead first, and every key after the keys it leads to, so
// each key's answer (and record: the groups its first-priority tail sets) is read from keys already done.
// A record holds per group the last write of the tail; a group end's start is the group's start register,
// which the tail does not know yet, so it is kept as pending until the mark that sets that register is met
// on the way back (that mark is the last one before the group end on the path, so the value it writes is the
// one the group end reads).
// Tests: tests/engine/look_oracle_test.cpp, tests/engine/work_bound_test.cpp.
#include "regexp/engine/look_oracle.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "regexp/engine/matcher.h"

namespace regexp::engine {
namespace {

using Plan = LookOracle::Plan;
using Key = LookOracle::Key;

constexpr int kPending = -2;  // a record's start: the group's start register, set before the tail

bool IsConsumer(Op op) { return op == Op::kChar || op == Op::kCharFold || op == Op::kAny || op == Op::kClass; }

// The iteration registers around pc, innermost first.
struct Registers {
  const int* first;
  int count;
  bool operator==(const Registers& o) const { return count == o.count && std::equal(first, first + count, o.first); }
  Registers Outer() const { return {first + 1, count - 1}; }
};
Registers RegistersAt(const Program& program, int pc) {
  const PcInfo& info = program.info[pc];
  return {program.regPool.data() + info.regStart, info.variants - 1};
}

// A body's keys are (pc, k) with k = 0 or 1: whether the innermost empty-checked iteration around pc
// started at the current position. The memo and the Pike VM count how many of the enclosing iterations did,
// but beyond the first that count changes nothing: an iteration is left at one position only through its
// check, which fails when it started there, so from a state whose innermost iteration started here no
// path leaves any enclosing iteration before it consumes a unit, every check it meets fails, and every
// state with a count of one or more has the same future (and the same first success).
constexpr int kBodyVariants = 2;
int KeysAt(const Program& program, int pc) { return std::min(program.info[pc].variants, kBodyVariants); }

// k at `to` after the step from (from, k) at one position: the same registers keep k, entering an
// iteration through its mark sets it, leaving one through its passing check (k = 0) keeps 0; -1 for any
// other layout, where the two keys would not tell the futures apart.
int NextK(const Program& program, int from, int k, int to) {
  const Registers a = RegistersAt(program, from), b = RegistersAt(program, to);
  if (a == b) return k;
  const Inst& in = program.insts[from];
  if (in.op == Op::kMark && b.count == a.count + 1 && b.first[0] == in.x && b.Outer() == a) return 1;
  if (a.count == b.count + 1 && a.Outer() == b && k == 0) return 0;
  return -1;
}

// The keys of one body: the pcs from its kLook to its kLookEnd, KeysAt keys each. Returns false when the
// body has what the oracle does not serve.
bool BuildPlan(const Program& program, int index, std::vector<Plan>& plans) {
  const LookInfo& look = program.looks[index];
  Plan& plan = plans[index];
  plan.look = look.look;
  plan.negative = look.negative;
  std::vector<int> base(look.end - look.look + 1);
  int keys = 0;
  for (int pc = look.look + 1; pc <= look.end; ++pc) {
    base[pc - look.look] = keys;
    keys += KeysAt(program, pc);
  }
  const auto keyOf = [&](int pc, int k) {
    if (pc <= look.look || pc > look.end || k < 0 || k >= KeysAt(program, pc)) return -1;
    return base[pc - look.look] + k;
  };
  plan.keys.assign(keys, Key{});
  const bool wantsRecords = !look.negative;
  const auto groupPlace = [&](int group, int reg) {
    for (std::size_t j = 0; j < plan.groups.size(); ++j)
      if (plan.groups[j] == group) return static_cast<int>(j);
    plan.groups.push_back(group);
    plan.groupRegister.push_back(reg);
    return static_cast<int>(plan.groups.size()) - 1;
  };
  if (program.info[look.look + 1].variants != 1) return false;
  plan.entry = keyOf(look.look + 1, 0);
  std::vector<int> work{plan.entry};
  std::vector<int> marks;
  plan.keys[plan.entry].pc = look.look + 1;
  const auto reach = [&](int pc, int k) {
    const int key = keyOf(pc, k);
    if (key < 0) return -1;
    if (plan.keys[key].pc < 0) {
      plan.keys[key].pc = pc;
      work.push_back(key);
    }
    return key;
  };
  while (!work.empty()) {
    const int key = work.back();
    work.pop_back();
    Key& s = plan.keys[key];
    const int pc = s.pc, k = key - base[pc - look.look];
    const Inst& in = program.insts[pc];
    int to = -1, to2 = -1;
    switch (in.op) {
      case Op::kChar: case Op::kCharFold: case Op::kAny: case Op::kClass:
        if ((s.a = reach(pc + 1, 0)) < 0) return false;
        continue;
      case Op::kLookEnd:
        if (pc != look.end) return false;
        continue;
      case Op::kSplit: to = in.x; to2 = in.y; break;
      case Op::kJmp: to = in.x; break;
      case Op::kCheck:
        if (k > 0) {
          s.dead = true;
          continue;
        }
        to = pc + 1;
        break;
      case Op::kMark:
        marks.push_back(key);
        to = pc + 1;
        break;
      case Op::kGroupEnd:
        if (wantsRecords) s.group = groupPlace(in.x, in.y);
        to = pc + 1;
        break;
      case Op::kBol: case Op::kEol: case Op::kWordBoundary: case Op::kNotWordBoundary: to = pc + 1; break;
      case Op::kLook: {
        if (in.x <= index) return false;
        s.inner = in.x;
        const Plan& inner = plans[in.x];
        if (wantsRecords && inner.capturing) {
          std::vector<int> places;
          for (std::size_t j = 0; j < inner.groups.size(); ++j)
            places.push_back(groupPlace(inner.groups[j], inner.groupRegister[j]));
          s.innerMap = static_cast<int>(plan.innerMaps.size());
          plan.innerMaps.push_back(std::move(places));
        }
        to = in.y;
        break;
      }
      default: return false;  // backreferences, counted loops, one-unit repeats, kMatch
    }
    const int nextK = NextK(program, pc, k, to);
    if ((s.a = reach(to, nextK)) < 0) return false;
    if (to2 >= 0 && (s.b = reach(to2, NextK(program, pc, k, to2))) < 0) return false;
  }
  for (int key : marks) {
    const int reg = program.insts[plan.keys[key].pc].x;
    for (std::size_t j = 0; j < plan.groupRegister.size(); ++j)
      if (plan.groupRegister[j] == reg) plan.keys[key].group = static_cast<int>(j);
  }
  plan.capturing = wantsRecords && !plan.groups.empty();
  // The evaluation order: a depth-first walk over the same-position steps, each key after its successors.
  // A step back to a key still on the walk is a loop at one position, which no body compiled with its
  // empty-iteration checks has.
  std::vector<char> state(keys, 0);  // 0 new, 1 on the walk, 2 done
  std::vector<std::pair<int, int>> stack;
  for (int root = 0; root < keys; ++root) {
    if (plan.keys[root].pc < 0 || state[root] != 0) continue;
    stack.push_back({root, 0});
    state[root] = 1;
    while (!stack.empty()) {
      auto& [key, next] = stack.back();
      const Key& s = plan.keys[key];
      const bool sameLayer = !IsConsumer(program.insts[s.pc].op) && !s.dead;
      const int succ = !sameLayer ? -1 : next == 0 ? s.a : next == 1 ? s.b : -1;
      if (next < 2) {
        ++next;
        if (succ < 0 || state[succ] == 2) continue;
        if (state[succ] == 1) return false;
        state[succ] = 1;
        stack.push_back({succ, 0});
        continue;
      }
      state[key] = 2;
      plan.order.push_back(key);
      stack.pop_back();
    }
  }
  return true;
}

bool BuildPlans(const Program& program, std::vector<Plan>& plans) {
  if (program.hasBackRefs || program.hasCounters) return false;
  plans.assign(program.looks.size(), Plan{});
  for (int i = static_cast<int>(program.looks.size()); i-- > 0;) {
    if (!BuildPlan(program, i, plans)) return false;
    for (int j = i + 1; j < static_cast<int>(plans.size()); ++j)
      if (plans[j].look < program.looks[i].end) plans[j].outermost = false;
  }
  return true;
}

// The memory the oracle's tables take over `positions` positions with blocks of `block` positions (0: no
// capturing look-ahead, no blocks; `positions`: one block, the records of every position, kept by the first
// pass and never computed again).
struct Layout {
  std::size_t block = 0;
  std::size_t bytes = 0;
};
Layout LayoutFor(const std::vector<Plan>& plans, std::size_t positions,
                 std::size_t wholeRecordsBytes = kWholeLookRecordsBytes) {
  std::size_t layer = 0, perPosition = 0, bits = 0;
  for (const Plan& plan : plans) {
    const std::size_t groups = plan.capturing ? plan.groups.size() : 0;
    layer += plan.keys.size() * (1 + 8 * groups);
    if (plan.outermost) {
      bits += positions / 8 + 8;
      perPosition += 8 * groups;
    }
  }
  Layout layout;
  layout.bytes = bits + 2 * layer;
  if (perPosition == 0) return layout;
  if (positions * perPosition <= wholeRecordsBytes) {
    layout.block = positions;
    layout.bytes += positions * perPosition;
    return layout;
  }
  // Checkpoints cost a layer per block, the two blocks perPosition per position each: the block size that
  // makes the two equal costs least.
  const double best = std::sqrt(static_cast<double>(positions) * static_cast<double>(layer) / (2.0 * perPosition));
  layout.block = std::clamp<std::size_t>(static_cast<std::size_t>(best), kMinLookBlock,
                                         std::max(positions, kMinLookBlock));
  layout.bytes += (positions / layout.block) * layer + 2 * layout.block * perPosition;
  return layout;
}

}  // namespace

std::shared_ptr<const LookPlans> BuildLookPlans(const Program& program) {
  if (program.looks.empty()) return nullptr;
  auto plans = std::make_shared<LookPlans>();
  if (!BuildPlans(program, plans->plans)) return nullptr;
  return plans;
}

bool LookOracleSupports(const Program& program) { return program.lookPlans != nullptr; }

bool LookOracleFits(const Program& program, std::size_t textLength) {
  return program.lookPlans && LayoutFor(program.lookPlans->plans, textLength + 1).bytes <= kMaxLookOracleBytes;
}

LookOracle::LookOracle(const Program& program, std::u16string_view text, std::size_t wholeRecordsBytes)
    : prog_(program), text_(text), len_(static_cast<int>(text.size())), from_(INT_MAX),
      wholeRecordsBytes_(wholeRecordsBytes), plans_(program.lookPlans->plans) {
  for (Plan& plan : plans_) {
    const std::size_t recordInts = plan.capturing ? 2 * plan.groups.size() * plan.keys.size() : 0;
    for (int layer = 0; layer < 2; ++layer) {
      plan.ok[layer].assign(plan.keys.size(), 0);
      plan.records[layer].assign(recordInts, -1);
    }
  }
}

void LookOracle::Compute(int from) {
  from_ = from;
  const std::size_t positions = static_cast<std::size_t>(len_ - from) + 1;
  block_ = static_cast<int>(LayoutFor(plans_, positions, wholeRecordsBytes_).block);
  loaded_[0] = loaded_[1] = -1;
  const bool whole = static_cast<std::size_t>(block_) == positions;
  const std::size_t checkpoints = block_ > 0 && !whole ? positions / static_cast<std::size_t>(block_) : 0;
  for (Plan& plan : plans_) {
    for (int layer = 0; layer < 2; ++layer) std::fill(plan.ok[layer].begin(), plan.ok[layer].end(), 0);
    plan.checkpointOk.assign(checkpoints * plan.ok[0].size(), 0);
    plan.checkpointRecords.assign(checkpoints * plan.records[0].size(), -1);
    if (!plan.outermost) continue;
    plan.bits.assign((positions + 63) / 64, 0);
    if (plan.capturing)
      for (int b = 0; b < (whole ? 1 : 2); ++b)
        plan.blocks[b].assign(static_cast<std::size_t>(block_) * 2 * plan.groups.size(), -1);
  }
  Pass(len_, from, true, whole ? 0 : -1);
  if (whole) loaded_[recent_ = 0] = 0;
}

// Runs the bodies from position hi down to lo, the layer after hi being what layer 1 holds. The first pass
// sets the bits and, with blocks shorter than the range, keeps a checkpoint at each block's end; buffer >= 0:
// the records of the outermost capturing look-aheads over the positions of one block go to blocks[buffer].
void LookOracle::Pass(int hi, int lo, bool first, int buffer) {
  int cur = 0;
  for (int pos = hi; pos >= lo; --pos, cur ^= 1) {
    const std::size_t at = static_cast<std::size_t>(pos - from_);
    for (std::size_t i = plans_.size(); i-- > 0;) {
      Plan& plan = plans_[i];
      Step(plan, pos, cur);
      steps_ += plan.order.size();
      if (!plan.outermost || !plan.ok[cur][plan.entry]) continue;
      if (first) plan.bits[at >> 6] |= std::uint64_t{1} << (at & 63);
      if (buffer >= 0 && plan.capturing) {
        const std::size_t width = 2 * plan.groups.size();
        CopySlots(plan.records[cur].data() + plan.entry * width,
                  plan.blocks[buffer].data() + (at % static_cast<std::size_t>(block_)) * width,
                  static_cast<int>(width));
      }
    }
    if (first && buffer < 0 && block_ > 0 && at > 0 && at % static_cast<std::size_t>(block_) == 0) {
      const std::size_t checkpoint = at / static_cast<std::size_t>(block_) - 1;
      for (Plan& plan : plans_) {
        std::copy(plan.ok[cur].begin(), plan.ok[cur].end(), plan.checkpointOk.begin() + checkpoint * plan.ok[cur].size());
        std::copy(plan.records[cur].begin(), plan.records[cur].end(),
                  plan.checkpointRecords.begin() + checkpoint * plan.records[cur].size());
      }
    }
  }
}

const int* LookOracle::Outcome(int look, int pos) {
  const std::size_t at = static_cast<std::size_t>(pos - from_);
  const int wanted = static_cast<int>(at / static_cast<std::size_t>(block_));
  if (loaded_[recent_] != wanted) {
    recent_ ^= 1;
    if (loaded_[recent_] != wanted) Load(wanted, recent_);
  }
  const Plan& plan = plans_[look];
  return plan.blocks[recent_].data() + (at % static_cast<std::size_t>(block_)) * 2 * plan.groups.size();
}

// The records of one block again, from the checkpoint at its end (or from nothing past the text's end).
void LookOracle::Load(int index, int buffer) {
  const int lo = from_ + index * block_;
  const int end = static_cast<int>(std::min<long long>(static_cast<long long>(lo) + block_, len_ + 1LL));
  for (Plan& plan : plans_) {
    const std::size_t keys = plan.ok[1].size(), ints = plan.records[1].size();
    if (end <= len_) {
      std::copy_n(plan.checkpointOk.begin() + static_cast<std::size_t>(index) * keys, keys, plan.ok[1].begin());
      std::copy_n(plan.checkpointRecords.begin() + static_cast<std::size_t>(index) * ints, ints,
                  plan.records[1].begin());
    } else {
      std::fill(plan.ok[1].begin(), plan.ok[1].end(), 0);
    }
  }
  Pass(end - 1, lo, false, buffer);
  loaded_[buffer] = index;
}

// One position of one body: every key's answer and record in plan.ok[cur], plan.records[cur]; the next
// position's are in the other layer.
void LookOracle::Step(Plan& plan, int pos, int cur) {
  const int next = cur ^ 1;
  char* ok = plan.ok[cur].data();
  const char* okNext = plan.ok[next].data();
  const int width = plan.capturing ? 2 * static_cast<int>(plan.groups.size()) : 0;
  int* rec = plan.records[cur].data();
  const int* recNext = plan.records[next].data();
  const bool multiline = prog_.flags.multiline;
  // The key's record becomes that of the key it goes on to (in this layer or the next).
  const auto take = [&](int key, const int* from, int to) {
    if (width) CopySlots(from + static_cast<std::ptrdiff_t>(to) * width, rec + static_cast<std::ptrdiff_t>(key) * width, width);
  };
  for (int key : plan.order) {
    const Key& s = plan.keys[key];
    const Inst& in = prog_.insts[s.pc];
    bool yes = false;
    switch (in.op) {
      case Op::kChar: case Op::kCharFold: case Op::kAny: case Op::kClass:
        yes = pos < len_ && okNext[s.a] && UnitMatches(prog_, in, text_[pos]);
        if (yes) take(key, recNext, s.a);
        break;
      case Op::kLookEnd:
        yes = true;
        if (width) ResetSlots(rec + static_cast<std::ptrdiff_t>(key) * width, width);
        break;
      case Op::kSplit:
        if (ok[s.a]) {
          yes = true;
          take(key, rec, s.a);
        } else if (ok[s.b]) {
          yes = true;
          take(key, rec, s.b);
        }
        break;
      case Op::kJmp:
        yes = ok[s.a];
        if (yes) take(key, rec, s.a);
        break;
      case Op::kCheck:
        yes = !s.dead && ok[s.a];
        if (yes) take(key, rec, s.a);
        break;
      case Op::kMark:
        yes = ok[s.a];
        if (yes) {
          take(key, rec, s.a);
          if (width && s.group >= 0) {
            int* start = rec + static_cast<std::ptrdiff_t>(key) * width + 2 * s.group;
            if (*start == kPending) *start = pos;
          }
        }
        break;
      case Op::kGroupEnd:
        yes = ok[s.a];
        if (yes) {
          take(key, rec, s.a);
          if (width && s.group >= 0) {
            int* pair = rec + static_cast<std::ptrdiff_t>(key) * width + 2 * s.group;
            if (pair[1] < 0) {
              pair[0] = kPending;
              pair[1] = pos;
            }
          }
        }
        break;
      case Op::kBol: case Op::kEol: case Op::kWordBoundary: case Op::kNotWordBoundary:
        yes = ok[s.a] && AssertionHolds(in.op, text_, pos, multiline);
        if (yes) take(key, rec, s.a);
        break;
      case Op::kLook: {
        const Plan& inner = plans_[s.inner];
        yes = ok[s.a] && (inner.ok[cur][inner.entry] != 0) != inner.negative;
        if (yes) {
          take(key, rec, s.a);
          if (s.innerMap >= 0) {
            // The nested body's writes come first; the tail's later writes of the same group win.
            const std::vector<int>& places = plan.innerMaps[s.innerMap];
            const int innerWidth = 2 * static_cast<int>(inner.groups.size());
            const int* from = inner.records[cur].data() + static_cast<std::ptrdiff_t>(inner.entry) * innerWidth;
            int* to = rec + static_cast<std::ptrdiff_t>(key) * width;
            for (std::size_t j = 0; j < places.size(); ++j) {
              if (to[2 * places[j] + 1] >= 0 || from[2 * j + 1] < 0) continue;
              to[2 * places[j]] = from[2 * j];
              to[2 * places[j] + 1] = from[2 * j + 1];
            }
          }
        }
        break;
      }
      default: break;
    }
    ok[key] = yes;
  }
}

}  // namespace regexp::engine
