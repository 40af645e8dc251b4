// The straight matcher: for programs that never have a choice to go back to, one pass per start position
// and no stack. Entry points: StraightSupports, NewStraightMatcher (matcher.h).
//
// A program is straight when it runs from its first instruction to kMatch without a split, jump,
// look-ahead, iteration check or counted loop, and every one-unit repeat in it has one place where its
// continuation can start (RepeatPlace):
//   - a fixed count (X{n}): after n units;
//   - no repeated unit can start the continuation (Program::unitFollowDisjoint): where the run ends, capped
//     at the maximum (a capped run leaves a unit of X there, on which the continuation fails);
//   - the continuation cannot fail (only marks and group ends before kMatch): greedy at the run's end
//     (capped), lazy after the minimum;
//   - greedy without a maximum, before a tail of assertions that holds wherever a run of the unit ends, or
//     fails wherever a unit of it follows ("$" under Multiline after a unit that stops only at line breaks,
//     "$" after a unit that is no line break, "\b" after the word units): at the run's end.
// The backtracker tries that place first and every other place fails, so one pass gives the backtracker's
// answer at each start, groups included. A pass reads the program once plus the units its runs and
// backreferences compare; runs keep their last end (UnitRuns), so over a whole search runs cost time linear
// in the text. A backreference can compare a long group again at each start, so with backreferences a search
// runs under the backtracker's work budget (WorkBudget) and ends in RegexError(kWorkBudgetExceeded) beyond it.
// Tests: tests/engine/straight_matcher_test.cpp (against the plain backtracker), and every matching test.
#include <algorithm>
#include <climits>

#include "regexp/engine/analysis.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/start_filter.h"
#include "regexp/engine/unit_runs.h"

namespace regexp::engine {
namespace {

enum class Place : std::uint8_t {
  kNone,     // the repeat has more than one place: the program is not straight
  kMinimum,  // after exactly n units (a fixed count, or lazy before a continuation that cannot fail)
  kRunEnd,   // at the end of the run, capped at m
};

bool TailCannotFail(const Program& program, std::size_t pc) {
  for (; pc < program.insts.size(); ++pc) {
    const Op op = program.insts[pc].op;
    if (op == Op::kMatch) return true;
    if (op != Op::kMark && op != Op::kGroupEnd) return false;
  }
  return false;
}

const UnitSet& WordUnits() {
  static const UnitSet words = [] {
    UnitSet set;
    for (int c = 0; c < 128; ++c)
      if (IsWordUnit(c)) set.Add(c);
    return set;
  }();
  return words;
}

// Whether a tail from pc of assertions (zero-width, so all read the same position), marks and group ends,
// then kMatch, leaves a greedy run of `unit` without a maximum one place to end: either every assertion holds
// wherever a nonempty run ends (at the text's end, or before a unit outside the set after one inside it), so
// the first place tried matches, or one of them fails before every unit of the set, so no shorter run can.
// "$" holds at a run's end under Multiline when every unit outside the set is a line break, and fails before
// every unit of the set without Multiline or when the set has no line break; "\b" holds at a run's end when
// the set is the word units.
bool OnlyRunEndCanMatch(const Program& program, std::size_t pc, const Inst& unit) {
  // The tail first: the unit's set (8 KB) is built only for a tail of this shape, as every search's set-up
  // asks again.
  bool eol = false, wordBoundary = false;
  for (std::size_t at = pc;; ++at) {
    if (at >= program.insts.size()) return false;
    const Op op = program.insts[at].op;
    if (op == Op::kMatch) break;
    if (op == Op::kEol) eol = true;
    else if (op == Op::kWordBoundary) wordBoundary = true;
    else if (op != Op::kMark && op != Op::kGroupEnd) return false;
  }
  bool exact = false;
  UnitSet members = UnitsOf(program, unit, &exact);
  if (!exact) return false;
  bool allHoldAtEnd = !wordBoundary || members == WordUnits(), oneFailsInside = false;
  if (eol) {
    const bool multiline = program.flags.multiline;
    oneFailsInside = !multiline || (!members.Has(u'\n') && !members.Has(u'\r'));
    members.Add(u'\n');
    members.Add(u'\r');
    allHoldAtEnd = allHoldAtEnd && multiline && members.IsFull();
  }
  return allHoldAtEnd || oneFailsInside;
}

Place RepeatPlace(const Program& program, std::size_t pc) {
  const Inst& in = program.insts[pc];
  if (in.n == in.m) return Place::kMinimum;
  if (program.unitFollowDisjoint[in.x]) return Place::kRunEnd;
  if (TailCannotFail(program, pc + 2)) return in.flag ? Place::kRunEnd : Place::kMinimum;
  // Greedy and without a maximum, before a tail that only its run's end can satisfy ("^.*$" by lines).
  if (in.flag && in.m < 0 && OnlyRunEndCanMatch(program, pc + 2, program.insts[pc + 1])) return Place::kRunEnd;
  return Place::kNone;
}

class Straight final : public Matcher {
 public:
  Straight(const Program& program, std::u16string_view text)
      : prog_(program), text_(text), len_(static_cast<int>(text.size())), places_(program.unitCount) {
    if (text.size() >= static_cast<std::size_t>(INT_MAX)) throw RegexError(ErrorCode::kOutOfMemory, 0);
    // A pass that matches runs every instruction, so it writes every slot that a group in the program has;
    // a failed pass leaves its writes, which only a backreference read before its group's end would see.
    std::vector<bool> ended(prog_.groupCount + 1);
    for (std::size_t pc = 0; pc < prog_.insts.size(); ++pc) {
      const Inst& in = prog_.insts[pc];
      if (in.op == Op::kRepeatUnit) places_[in.x] = RepeatPlace(prog_, pc);
      if (in.op == Op::kGroupEnd) ended[in.x] = true;
      if (in.op == Op::kBackRef && !ended[in.x]) resetSlots_ = true;
    }
    slots_.assign(prog_.slotCount, -1);
    if (prog_.hasBackRefs) budget_ = WorkBudget(prog_, text_.size());
    // Without backreferences the groups cannot change what matches, so only the run's end decides.
    std::size_t first = 0;
    while (prog_.insts[first].op == Op::kMark) ++first;
    const Inst& lead = prog_.insts[first];
    if (lead.op == Op::kRepeatUnit && places_[lead.x] == Place::kRunEnd && lead.m < 0 && !prog_.hasBackRefs)
      leadingUnit_ = lead.x;
  }

  ~Straight() override { StepsTaken() += steps_; }

  bool Find(int from, int* out) override { return FindStartingBy(from, INT_MAX, out); }
  bool FindStartingBy(int from, int lastStartWanted, int* out) override {
    const int lastStart = std::min(lastStartWanted, prog_.anchored ? 0 : len_);
    if (starts_.FirstMatching(from, lastStart, runs_, leadingUnit_, [this](int at) { return Pass(at); }) < 0)
      return false;
    CopySlots(slots_.data(), out, 2 * (prog_.groupCount + 1));
    return true;
  }

 private:
  // One pass from start: true with the match in slots_, false when an instruction fails.
  bool Pass(int start) {
    steps_ += prog_.insts.size();
    if (steps_ > budget_) throw RegexError(ErrorCode::kWorkBudgetExceeded, 0);
    if (resetSlots_) ResetSlots(slots_.data(), static_cast<int>(slots_.size()));
    slots_[0] = start;
    const Inst* insts = prog_.insts.data();
    int pos = start;
    for (int pc = 0;;) {
      const Inst& in = insts[pc];
      switch (in.op) {
        case Op::kChar: case Op::kCharFold: case Op::kAny: case Op::kClass:
          if (pos >= len_ || !UnitMatches(prog_, in, text_[pos])) return false;
          ++pos;
          ++pc;
          break;
        case Op::kBol: case Op::kEol: case Op::kWordBoundary: case Op::kNotWordBoundary:
          if (!AssertionHolds(in.op, text_, pos, prog_.flags.multiline)) return false;
          ++pc;
          break;
        case Op::kBackRef:
          pos = BackRefEnd(prog_, text_, slots_.data(), in.x, pos, steps_);
          if (pos < 0) return false;
          ++pc;
          break;
        case Op::kMark:
          slots_[in.x] = pos;
          ++pc;
          break;
        case Op::kGroupEnd:
          slots_[2 * in.x] = slots_[in.y];
          slots_[2 * in.x + 1] = pos;
          ++pc;
          break;
        case Op::kRepeatUnit: {
          int k = runs_.End(in.x, pc + 1, pos, steps_) - pos;
          if (k < in.n) return false;
          if (places_[in.x] == Place::kMinimum) k = in.n;
          else if (in.m >= 0 && k > in.m) k = in.m;
          pos += k;
          pc += 2;
          break;
        }
        case Op::kMatch:
          slots_[1] = pos;
          return true;
        default:
          return false;  // not straight (StraightSupports)
      }
    }
  }

  const Program& prog_;
  std::u16string_view text_;
  int len_;
  std::vector<Place> places_;  // per one-unit repeat
  std::vector<int> slots_;
  bool resetSlots_ = false;  // whether each pass starts from unset slots
  int leadingUnit_ = -1;     // the repeat the program opens with (after group starts), when it ends at its run's end
  UnitRuns runs_{prog_, text_};
  StartFilter starts_{prog_, text_};
  std::uint64_t steps_ = 0;
  std::uint64_t budget_ = UINT64_MAX;
};

}  // namespace

bool StraightSupports(const Program& program) {
  if (program.plain) return false;
  for (std::size_t pc = 0; pc < program.insts.size(); ++pc) {
    switch (program.insts[pc].op) {
      case Op::kMatch: return true;
      case Op::kSplit: case Op::kJmp: case Op::kLook: case Op::kLookEnd: case Op::kCheck: case Op::kCountInit:
      case Op::kCountLoop: case Op::kCountNext:
        return false;
      case Op::kRepeatUnit:
        if (RepeatPlace(program, pc) == Place::kNone) return false;
        ++pc;  // its unit
        break;
      default: break;
    }
  }
  return false;
}

std::unique_ptr<Matcher> NewStraightMatcher(const Program& program, std::u16string_view text) {
  return std::make_unique<Straight>(program, text);
}

}  // namespace regexp::engine
