// Program analysis (analysis.h). Entry points: AnalyseProgram, FindPrefixSets, UnitsBeforeStart, LastUnits,
// RequiredUnits, Successors, UnitsOf.
//
// The first-unit walks follow the program through everything that consumes nothing and collect the units of
// the consuming instructions they meet. The prefix sets step the program as a set of instruction states, one
// text unit at a time. The end fact walks backwards from kMatch over the reversed successor edges.
// Tests: tests/engine/analysis_test.cpp, prefilter_test.cpp, strategy_test.cpp.
#include "regexp/engine/analysis.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <utility>

#include "regexp/engine/casefold.h"
#include "regexp/engine/unit_search.h"

namespace regexp::engine {

bool IsUnitOp(Op op) { return op == Op::kChar || op == Op::kCharFold || op == Op::kAny || op == Op::kClass; }

bool IsZeroWidth(Op op) {
  switch (op) {
    case Op::kSplit: case Op::kJmp: case Op::kCountLoop: case Op::kCountNext: case Op::kLook: case Op::kBol:
    case Op::kEol: case Op::kWordBoundary: case Op::kNotWordBoundary: case Op::kMark: case Op::kGroupEnd:
    case Op::kCheck: case Op::kCountInit:
      return true;
    default: return false;
  }
}

UnitSet UnitsOf(const Program& program, const Inst& in, bool* exact) {
  UnitSet set;
  const bool isExact = AddUnitsOf(program, in, set);
  if (exact != nullptr) *exact = isExact;
  return set;
}

namespace {

// A unit's share outside ASCII, for ranking the units of one literal against each other (the sum over a set
// stays capped, as the text's script is not known). Russian letters: the frequencies per letter of the
// Russian National Corpus as commonly tabled (о 11.0%, е 8.5%, а 8.0% ... ъ and ё 0.04%), capitals at a
// twentieth as for English; kana and kanji: hiragana is roughly two fifths of Japanese prose over some eighty
// units, katakana a tenth, kanji a third over thousands (rough shares, enough to rank a kanji above a kana);
// other units with a case form above those without.
double WideUnitWeight(char16_t u) {
  static const double kRussian[32] = {.0801, .0159, .0454, .0170, .0298, .0845, .0094, .0165, .0735, .0121, .0349,
                                      .0440, .0321, .0670, .1097, .0281, .0473, .0547, .0626, .0262, .0026, .0097,
                                      .0048, .0144, .0073, .0036, .0004, .0190, .0174, .0032, .0064, .0201};
  if (u >= 0x0430 && u <= 0x044F) return 0.75 * kRussian[u - 0x0430];
  if (u >= 0x0410 && u <= 0x042F) return 0.05 * kRussian[u - 0x0410] + 0.0005;
  if (u == 0x0451 || u == 0x0401) return 0.0003;  // ё, Ё
  if (u >= 0x3041 && u <= 0x309F) return 0.005;
  if (u >= 0x30A0 && u <= 0x30FF) return 0.001;
  if (u >= 0x4E00 && u <= 0x9FFF) return 0.0001;
  return Canonicalize(u) != u ? 0.0005 : 0.00001;
}

}  // namespace

double UnitShare(char16_t u) {
  static const double kLower[26] = {.082, .015, .028, .043, .127, .022, .020, .061, .070, .0015, .0077, .040, .024,
                                    .067, .075, .019, .001, .060, .063, .091, .028, .0098, .024, .0015, .020, .0007};
  if (u >= 'a' && u <= 'z') return 0.75 * kLower[u - 'a'];
  if (u >= 'A' && u <= 'Z') return 0.05 * kLower[u - 'A'] + 0.001;
  if (u >= '0' && u <= '9') return 0.004;
  if (u == ' ') return 0.15;
  if (u == '\n') return 0.02;
  if (u == '.' || u == ',' || u == '\r' || u == '\t') return 0.01;
  if (u < 32 || u == 127) return 0.0001;
  if (u < 128) return 0.002;
  return WideUnitWeight(u);
}

double UnitWeight(const UnitSet& set) {
  double total = 0, wide = 0;  // the units outside ASCII count for little in all, whatever their number
  int wideMembers = 0;
  for (int w = 2; w < UnitSet::kWords; ++w) wideMembers += __builtin_popcountll(set.Word(w));
  if (wideMembers > 100) wide = 0.05;  // at the cap whatever they are: only ASCII needs a closer look
  for (int w = 0; w < (wideMembers > 100 ? 2 : UnitSet::kWords); ++w) {
    for (std::uint64_t bits = set.Word(w); bits; bits &= bits - 1) {
      const int u = w * 64 + __builtin_ctzll(bits);
      const double p = UnitShare(static_cast<char16_t>(u));
      if (u < 128) total += p;
      else wide += p;
    }
  }
  return std::min(1.0, total + std::min(wide, 0.05));
}

namespace {

// Follow sets are built for the first this many one-unit repeats.
constexpr int kMaxFollowSets = 64;
// Branch sets are built for programs up to this size, at most kMaxBranchSets distinct ones.
constexpr std::size_t kMaxBranchProgram = 20000;
constexpr std::size_t kMaxBranchSets = 256;
constexpr std::size_t kMaxBranchVisits = 2000;  // instructions looked at per branch

constexpr int kMaxOffsets = 16;
constexpr int kMaxStepStates = 64;
constexpr int kMaxRequiredInstructions = 2000;  // the required-unit search is quadratic in the program
// Only a consuming instruction rarer than this is worth requiring (a scan for it must rule out most text).
constexpr double kUsefulWeight = 0.35;

// What a walk does at an instruction: go on to its successors, not past it, or end the whole walk.
enum class Step { kFollow, kStop, kEnd };

// Visits once every instruction reachable from `starts` through the ones visit answers kFollow for, depth
// first, the last successor first (a split's second choice: in an alternation, the branches that lead on to
// the rest of it); false when visit ended the walk with kEnd. Every walk's answer is the same in any order;
// the order only sets how soon a walk that ends early gets there.
template <typename Visit>
bool Walk(const Program& program, std::vector<int> work, bool intoLookBodies, Visit&& visit) {
  std::vector<bool> seen(program.insts.size());
  while (!work.empty()) {
    const int pc = work.back();
    work.pop_back();
    if (seen[pc]) continue;
    seen[pc] = true;
    const Step step = visit(pc);
    if (step == Step::kEnd) return false;
    if (step == Step::kStop) continue;
    int next[2];
    const int count = Successors(program, pc, next, intoLookBodies);
    for (int i = 0; i < count; ++i) work.push_back(next[i]);
  }
  return true;
}

// The first-unit walks of AnalyseProgram, with the first units of each backreference kept once found.
class FirstUnits {
 public:
  explicit FirstUnits(const Program& program) : prog_(program) {}

  // The units that code from startPc can start with. False when there is no useful set: the code can match
  // empty, or starts with "." or with a backreference whose group may be unset or empty. Within a group's
  // body (bodyOf >= 0) reaching that group's end counts as matching empty, and any backreference as no set
  // (so a backreference's set never needs another's).
  bool From(int startPc, UnitSet& set, std::size_t maxVisits = SIZE_MAX, int bodyOf = -1) {
    return Collect(startPc, set, maxVisits, bodyOf, false);
  }
  // The units that a successful path from startPc reads first, where that path may read nothing and still
  // hold at a unit, as a continuation does that opens with a positive look-ahead ("\w+(?=,)"): such a path
  // passes the look-ahead only where its body matches, so when the body cannot match empty its first units
  // stand for the path. For the units that may follow a repeat; not for a start, since the code may match
  // empty (the sets of nested look-aheads are not looked into).
  bool ThroughLooksFrom(int startPc, UnitSet& set) { return Collect(startPc, set, SIZE_MAX, -1, true); }

 private:
  bool Collect(int startPc, UnitSet& set, std::size_t maxVisits, int bodyOf, bool throughLooks) {
    set.Clear();
    return Walk(prog_, {startPc}, false, [&](int pc) {
      if (maxVisits-- == 0) return Step::kEnd;
      const Inst& in = prog_.insts[pc];
      switch (in.op) {
        case Op::kChar: case Op::kCharFold: case Op::kClass:
          return AddUnitsOf(prog_, in, set) ? Step::kStop : Step::kEnd;
        case Op::kAny: case Op::kMatch: case Op::kLookEnd: return Step::kEnd;
        case Op::kBackRef: return bodyOf >= 0 || !AddBackRefUnits(pc, set) ? Step::kEnd : Step::kStop;
        case Op::kGroupEnd: return in.x == bodyOf ? Step::kEnd : Step::kFollow;
        case Op::kLook: {
          UnitSet body;
          if (!throughLooks || in.flag || !From(pc + 1, body)) return Step::kFollow;
          set.AddAll(body);
          return Step::kStop;
        }
        default: return Step::kFollow;
      }
    });
  }

  // Adds the units the backreference at pc starts with, when it always matches at least one unit: every path
  // from the start passes an end of its group before reaching it (the group has taken part), and the group's
  // body cannot match empty. Its first unit is then the first unit of some text the body matched; under
  // IgnoreCase any unit of the same canonical form.
  bool AddBackRefUnits(int pc, UnitSet& set) {
    auto known = backRefUnits_.find(pc);
    if (known == backRefUnits_.end()) known = backRefUnits_.emplace(pc, FindBackRefUnits(pc)).first;
    if (!known->second) return false;
    set.AddAll(*known->second);
    return true;
  }

  std::optional<UnitSet> FindBackRefUnits(int pc) {
    UnitSet set;
    const int group = prog_.insts[pc].x;
    std::vector<bool> isEnd(prog_.insts.size()), isStartRegister(prog_.slotCount);
    for (std::size_t q = 0; q < prog_.insts.size(); ++q) {
      const Inst& in = prog_.insts[q];
      if (in.op == Op::kGroupEnd && in.x == group) isEnd[q] = isStartRegister[in.y] = true;
    }
    if (ReachableAvoiding(pc, isEnd)) return std::nullopt;
    UnitSet body;
    for (std::size_t r = 0; r < prog_.insts.size(); ++r) {
      if (prog_.insts[r].op != Op::kMark || !isStartRegister[prog_.insts[r].x]) continue;
      if (!From(static_cast<int>(r) + 1, body, kMaxBranchVisits, group)) return std::nullopt;
      set.AddAll(body);
      if (!prog_.flags.ignoreCase) continue;
      body.ForEach([&](int u) {
        for (int v : FoldedUnits(Canonicalize(static_cast<char16_t>(u)))) set.Add(v);
      });
    }
    return set;
  }

  // Whether some path from pc 0 reaches target without passing an instruction marked in `avoid`. A
  // look-ahead's body and its continuation both count as paths (a negative one's groups do not last).
  bool ReachableAvoiding(int target, const std::vector<bool>& avoid) const {
    return !Walk(prog_, {0}, true, [&](int pc) {
      return avoid[pc] ? Step::kStop : pc == target ? Step::kEnd : Step::kFollow;
    });
  }

  const Program& prog_;
  std::map<int, std::optional<UnitSet>> backRefUnits_;  // by pc; none: the backreference has no set
};

// Whether every path from pc 0 meets "^" before anything else that matters.
bool Anchored(const Program& program) {
  if (program.flags.multiline) return false;
  return Walk(program, {0}, false, [&](int pc) {
    const Op op = program.insts[pc].op;
    if (op == Op::kBol) return Step::kStop;
    const bool passed = op == Op::kSplit || op == Op::kJmp || op == Op::kMark || op == Op::kGroupEnd;
    return passed ? Step::kFollow : Step::kEnd;
  });
}

// Program::unitScans, for the repeats that have a follow set slot (the first kMaxFollowSets).
void BuildUnitScans(Program& prog) {
  prog.unitScans.resize(prog.unitCount);
  prog.unitPcs.assign(prog.unitCount, -1);
  for (std::size_t pc = 0; pc < prog.insts.size(); ++pc) {
    const Inst& in = prog.insts[pc];
    if (in.op != Op::kRepeatUnit) continue;
    prog.unitPcs[in.x] = static_cast<int>(pc);
    if (in.x >= kMaxFollowSets) continue;
    Program::UnitScan& scan = prog.unitScans[in.x];
    bool exact;
    UnitSet members = UnitsOf(prog, prog.insts[pc + 1], &exact);
    if (exact) {
      scan.membersOk = ProbeFromSet(members, 0, scan.members);
      members.Invert();
      scan.stopOk = ProbeFromSet(members, 0, scan.stop) && scan.stop.rangeCount == 1;
    }
    // The literal the continuation starts with, along its one straight path.
    int at = static_cast<int>(pc) + 2;
    for (int steps = 0; steps < 64 && scan.followCount < 4; ++steps) {
      const Inst& next = prog.insts[at];
      if (next.op == Op::kMark || next.op == Op::kGroupEnd) {
        ++at;
      } else if (next.op == Op::kJmp) {
        at = next.x;
      } else if (next.op == Op::kChar) {
        UnitSet unit;
        unit.Add(next.x);
        ProbeFromSet(unit, scan.followCount, scan.follow[scan.followCount]);
        ++scan.followCount;
        ++at;
      } else {
        if (next.op == Op::kEol && scan.followCount == 0) {
          // "(.*?)$": only a line break (under Multiline) or the text's end can start the continuation.
          scan.followAtEnd = true;
          if (prog.flags.multiline) {
            UnitSet breaks;
            breaks.Add(u'\n');
            breaks.Add(u'\r');
            ProbeFromSet(breaks, 0, scan.follow[0]);
            scan.followCount = 1;
          }
        }
        break;
      }
    }
    if (scan.followCount == 0 && !scan.followAtEnd && prog.unitFollow[in.x] &&
        ProbeFromSet(*prog.unitFollow[in.x], 0, scan.follow[0]))
      scan.followCount = 1;
  }
}

// Whether every path from pc 0 meets an instruction with op `gate` before consuming or matching.
bool Gated(const Program& program, Op gate) {
  return Walk(program, {0}, false, [&](int pc) {
    const Op op = program.insts[pc].op;
    if (op == gate) return Step::kStop;
    return IsZeroWidth(op) && op != Op::kLook ? Step::kFollow : Step::kEnd;
  });
}

// The consuming states reachable from `starts` through zero-width instructions (a kRepeatUnit stands for its
// unit); mayEnd when kMatch is reachable or an instruction of unknown width (a backreference) is met.
void Closure(const Program& program, const std::vector<int>& starts, std::vector<int>& consumers, bool& mayEnd) {
  Walk(program, starts, false, [&](int pc) {
    const Inst& in = program.insts[pc];
    if (IsZeroWidth(in.op)) return Step::kFollow;
    if (in.op == Op::kRepeatUnit) {
      consumers.push_back(pc);
      return in.n == 0 ? Step::kFollow : Step::kStop;  // past it when it may take none
    }
    if (IsUnitOp(in.op)) {
      if (pc == 0 || program.insts[pc - 1].op != Op::kRepeatUnit) consumers.push_back(pc);
    } else {
      mayEnd = true;  // kMatch, kBackRef, kLookEnd
    }
    return Step::kStop;
  });
}

// Whether kMatch can be reached from pc 0 without running instruction `blocked` (look-ahead bodies are
// passed over: what they consume lies at the same positions as what follows them).
bool MatchReachableAvoiding(const Program& program, int blocked) {
  return !Walk(program, {0}, false, [&](int pc) {
    return pc == blocked ? Step::kStop : program.insts[pc].op == Op::kMatch ? Step::kEnd : Step::kFollow;
  });
}

// The units a consuming instruction (a unit, or a kRepeatUnit: its unit) takes.
const Inst& ConsumingUnit(const Program& program, int pc) {
  const Inst& in = program.insts[pc];
  return in.op == Op::kRepeatUnit ? program.insts[pc + 1] : in;
}

}  // namespace

void AnalyseProgram(Program& prog) {
  prog.anchored = Anchored(prog);
  FirstUnits first(prog);
  UnitSet set;
  if (first.From(0, set)) {
    int members = 0, last = -1;
    set.ForEach([&](int u) {
      ++members;
      last = u;
    });
    if (members > 0 && members <= 60000) {
      prog.firstUnits = std::move(set);
      if (members == 1) prog.singleFirstUnit = last;
    }
  }
  // What may follow each one-unit repeat: continuations starting elsewhere fail without being tried.
  prog.unitFollow.resize(prog.unitCount);
  prog.unitFollowDisjoint.resize(prog.unitCount);
  for (std::size_t pc = 0; pc < prog.insts.size(); ++pc) {
    const Inst& in = prog.insts[pc];
    if (in.op != Op::kRepeatUnit || in.x >= kMaxFollowSets) continue;
    if (!first.ThroughLooksFrom(static_cast<int>(pc) + 2, set)) continue;
    UnitSet members;
    if (first.From(static_cast<int>(pc) + 1, members)) prog.unitFollowDisjoint[in.x] = !set.Intersects(members);
    prog.unitFollow[in.x] = set;
  }
  BuildUnitScans(prog);
  if (prog.insts.size() > kMaxBranchProgram) return;
  std::map<UnitSet, int> known;
  auto setIndex = [&](int target) {
    if (!first.From(target, set, kMaxBranchVisits)) return -1;
    auto it = known.find(set);
    if (it != known.end()) return it->second;
    if (prog.branchSets.size() >= kMaxBranchSets) return -1;
    int index = static_cast<int>(prog.branchSets.size());
    prog.branchSets.push_back(set);
    known.emplace(set, index);
    return index;
  };
  for (std::size_t pc = 0; pc < prog.insts.size(); ++pc) {
    const Inst& in = prog.insts[pc];
    if (in.op != Op::kSplit) continue;
    prog.info[pc].firstX = setIndex(in.x);
    prog.info[pc].firstY = setIndex(in.y);
  }
}

// The count of a repeat's units is tracked while the repeat is the only way on (starts is just it), so
// X{10}Y gives Y's units at offset 10; elsewhere a repeat may take another unit or end at every step, a
// superset.
PrefixSets FindPrefixSets(const Program& program) {
  PrefixSets out;
  std::vector<int> starts{0};
  int countedPc = -1, counted = 0;  // starts == {countedPc}, every path having taken `counted` of its units
  std::vector<int> inside;
  for (int step = 0; step < kMaxOffsets; ++step) {
    std::vector<int> consumers;
    bool mayEnd = false;
    Closure(program, starts, consumers, mayEnd);
    if (mayEnd || static_cast<int>(consumers.size()) > kMaxStepStates) break;
    UnitSet set;
    starts.clear();
    const std::vector<int> wasInside = std::move(inside);  // the repeats some path is inside of
    inside.clear();
    int nextCountedPc = -1, nextCounted = 0;
    for (int pc : consumers) {
      const Inst& in = program.insts[pc];
      AddUnitsOf(program, ConsumingUnit(program, pc), set);
      if (in.op == Op::kRepeatUnit) {
        // Entered afresh when no path was inside it.
        const bool fresh = std::find(wasInside.begin(), wasInside.end(), pc) == wasInside.end();
        if (in.n >= 2 && (pc == countedPc || fresh)) {
          const int done = pc == countedPc ? counted + 1 : 1;
          if (in.m < 0 || done < in.m) starts.push_back(pc), inside.push_back(pc);
          if (done >= in.n) starts.push_back(pc + 2);
          else nextCountedPc = pc, nextCounted = done;
        } else {
          starts.push_back(pc);  // another unit of the repeat
          inside.push_back(pc);
          starts.push_back(pc + 2);
        }
      } else {
        starts.push_back(pc + 1);
      }
    }
    out.offsetSets.push_back(std::move(set));
    out.minLength = step + 1;
    if (consumers.empty()) break;  // no path goes on: nothing longer can match
    const bool onlyCounted = starts.size() == 1 && starts[0] == nextCountedPc;
    countedPc = onlyCounted ? nextCountedPc : -1;
    counted = onlyCounted ? nextCounted : 0;
  }
  return out;
}

std::optional<UnitSet> UnitsBeforeStart(const Program& program, const std::vector<UnitSet>& offsetSets) {
  if (program.flags.multiline && Gated(program, Op::kBol)) {
    UnitSet breaks;
    breaks.Add(u'\n');
    breaks.Add(u'\r');
    return breaks;
  }
  if (offsetSets.empty() || !Gated(program, Op::kWordBoundary)) return std::nullopt;
  bool words = true;
  offsetSets[0].ForEach([&](int u) { words = words && IsWordUnit(u); });
  if (!words) return std::nullopt;
  UnitSet before = UnitSet::All();
  for (int u = 0; u < 128; ++u)
    if (IsWordUnit(u)) before.Remove(u);
  return before;
}

std::optional<UnitSet> LastUnits(const Program& program) {
  const int size = static_cast<int>(program.insts.size());
  // Reverse edges: zeroPred[pc] zero-width predecessors, and consuming predecessors.
  std::vector<std::vector<int>> zeroPred(size), eatPred(size);
  for (int pc = 0; pc < size; ++pc) {
    const Inst& in = program.insts[pc];
    int next[2];
    if (IsZeroWidth(in.op)) {
      for (int i = Successors(program, pc, next); i-- > 0;) zeroPred[next[i]].push_back(pc);
    } else if (in.op == Op::kRepeatUnit) {
      eatPred[pc].push_back(pc);
      eatPred[pc + 2].push_back(pc);
      if (in.n == 0) zeroPred[pc + 2].push_back(pc);
    } else if (IsUnitOp(in.op)) {
      if (pc == 0 || program.insts[pc - 1].op != Op::kRepeatUnit) eatPred[pc + 1].push_back(pc);
    }
  }
  int matchPc = -1;
  for (int pc = 0; pc < size; ++pc)
    if (program.insts[pc].op == Op::kMatch) matchPc = pc;
  if (matchPc < 0) return std::nullopt;
  // From kMatch back to the "$" gates: nothing consumed, no start reached on the way.
  std::vector<int> gates;
  std::vector<char> seen(size);
  std::vector<int> work{matchPc};
  while (!work.empty()) {
    int pc = work.back();
    work.pop_back();
    if (seen[pc]) continue;
    seen[pc] = 1;
    if (program.insts[pc].op == Op::kEol) {
      gates.push_back(pc);
      continue;
    }
    if (pc == 0 || !eatPred[pc].empty()) return std::nullopt;
    for (int p : zeroPred[pc]) work.push_back(p);
  }
  // From the gates back to the consumers before them.
  UnitSet last;
  std::fill(seen.begin(), seen.end(), 0);
  work = gates;
  while (!work.empty()) {
    int pc = work.back();
    work.pop_back();
    if (seen[pc]) continue;
    seen[pc] = 1;
    if (pc == 0) return std::nullopt;  // the empty match at the end is possible
    for (int p : eatPred[pc]) AddUnitsOf(program, ConsumingUnit(program, p), last);
    for (int p : zeroPred[pc]) work.push_back(p);
  }
  return last;
}

std::optional<UnitSet> RequiredUnits(const Program& program) {
  const int size = static_cast<int>(program.insts.size());
  if (size > kMaxRequiredInstructions) return std::nullopt;
  std::vector<std::pair<double, int>> ranked;
  for (int pc = 0; pc < size; ++pc) {
    const Inst& in = program.insts[pc];
    const bool consumer = (IsUnitOp(in.op) && in.op != Op::kAny) || (in.op == Op::kRepeatUnit && in.n >= 1);
    if (!consumer || (pc > 0 && program.insts[pc - 1].op == Op::kRepeatUnit)) continue;
    const double weight = UnitWeight(UnitsOf(program, ConsumingUnit(program, pc)));
    if (weight < kUsefulWeight) ranked.emplace_back(weight, pc);
  }
  std::stable_sort(ranked.begin(), ranked.end());
  for (std::size_t i = 0; i < ranked.size() && i < 16; ++i) {
    const int blocked = ranked[i].second;
    if (!MatchReachableAvoiding(program, blocked)) return UnitsOf(program, ConsumingUnit(program, blocked));
  }
  return std::nullopt;
}

}  // namespace regexp::engine
