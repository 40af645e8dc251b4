// The door to the matchers: one interface, one factory per matcher, and NewMatcher, which builds the matcher
// of the strategy chosen for a search (strategy.h). Entry point: NewMatcher.
// A matcher is a search's scratch space (stacks, memo bits, registers) over one immutable Program and one
// text; it lives for one Test, Execute, Replace or CountMatches.
// Tests: every matching test in tests/engine.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "regexp/engine/program.h"

namespace regexp::engine {

class Matcher {
 public:
  virtual ~Matcher() = default;
  // The leftmost match that starts at or after `from`: fills slots[0 .. 2(groupCount+1)) and returns true, or
  // returns false. Successive calls on one matcher pass non-decreasing `from`, each at least the end of the
  // match found before (the global loop).
  virtual bool Find(int from, int* slots) = 0;
  // Find limited to matches that start at or before lastStart (a prefilter runs the exact matcher on the
  // windows where a match can start). Calls on one matcher, mixed with Find, follow Find's order rule.
  virtual bool FindStartingBy(int from, int lastStart, int* slots) = 0;
  // Whether some match starts at or after `from` (Test): slots may be left unset. A matcher that knows a
  // match exists before it knows where the leftmost one ends answers sooner; the default calls Find.
  virtual bool FindAny(int from, int* slots) { return Find(from, slots); }
  // True when one call over the whole range of starts costs no more than one window of it (the Pike VM runs
  // all starts at once): a prefilter then hands it the whole range instead of window by window.
  virtual bool PrefersWholeRange() const { return false; }
  // The global loop from `from` (after an empty match the next search starts one unit further on): up to
  // capacity matches, their slots one match after another as Find fills them; returns how many, fewer only
  // when no match is left. For matchers whose matches come cheaper in bulk than one call each; the default
  // calls Find per match.
  // textLength: the text's length (no search starts beyond it).
  virtual int FindMany(int from, int textLength, int* slots, int capacity, int slotsPerMatch) {
    int found = 0;
    while (found < capacity && from <= textLength && Find(from, slots)) {
      from = slots[1] == slots[0] ? slots[1] + 1 : slots[1];
      slots += slotsPerMatch;
      ++found;
    }
    return found;
  }
};

// A match's few slots, copied or reset per match, attempt or thread: in fixed blocks that the compiler
// writes inline, where std::copy or std::fill of a run-time count calls the library (which costs more than
// the handful of stores).
inline void CopySlots(const int* from, int* to, int count) {
  for (; count >= 4; count -= 4, from += 4, to += 4) std::memcpy(to, from, 4 * sizeof(int));
  for (; count > 0; --count) *to++ = *from++;
}
inline void ResetSlots(int* to, int count) {
  static constexpr int kUnset[4] = {-1, -1, -1, -1};
  for (; count >= 4; count -= 4, to += 4) std::memcpy(to, kUnset, sizeof kUnset);
  for (; count > 0; --count) *to++ = -1;
}

// The steps the searches on this thread have taken so far: instructions run, Pike VM threads stepped and
// consumers reached, units scanned or compared / 8. Each matcher adds its own count once, when it is
// destroyed, so the counted code is the shipped code and the cost is one add per search. The work-bound tests
// read it (tests/engine/work_bound_test.cpp).
std::uint64_t& StepsTaken();

// The exact backtracking matcher (backtrack.cpp).
// workLimit > 0: at most that many instructions, then RegexError(kWorkBudgetExceeded) (NewHandOverMatcher
// hands over to the Pike VM there).
std::unique_ptr<Matcher> NewBacktrackMatcher(const Program& program, std::u16string_view text,
                                             std::uint64_t workLimit = 0);

// The linear-time matcher (pike_vm.cpp), for the programs PikeSupports accepts: no backreferences, counted
// loops or one-unit repeats with counts (Program::linear is the written-out form of those), look-aheads only
// where the look oracle serves them (look_oracle.h), within its scratch budget.
bool PikeSupports(const Program& program);
std::unique_ptr<Matcher> NewPikeMatcher(const Program& program, std::u16string_view text);

// The matcher for programs without any choice to go back to (straight_matcher.cpp): one pass per start.
bool StraightSupports(const Program& program);
std::unique_ptr<Matcher> NewStraightMatcher(const Program& program, std::u16string_view text);

// The steps a backtracking search on a text of textLength units may take before it ends in
// RegexError(kWorkBudgetExceeded) (the figure: engine.h).
std::uint64_t WorkBudget(const Program& program, std::size_t textLength);

// The backtracker, handing over to the Pike VM (on the program or its written-out form) when it works too
// long or runs out of frames (exact_matcher.cpp): what keeps the linear class of engine.h linear. For
// programs the Pike VM serves, itself or through Program::linear; with look-aheads on a text where the
// oracle's tables do not fit, the backtracker alone.
std::unique_ptr<Matcher> NewHandOverMatcher(const Program& program, std::u16string_view text);

// The exact strategy's matcher alone, without anything before it (strategy.cpp): what the lazy DFA and the
// literal set hand a match's groups, a window or the rest of a search to.
std::unique_ptr<Matcher> NewExactMatcher(const Program& program, std::u16string_view text);

// The matcher of the strategy ChooseStrategy picks for this program and text (strategy.cpp).
std::unique_ptr<Matcher> NewMatcher(const Program& program, std::u16string_view text);

}  // namespace regexp::engine
