// The lazy DFA: where matches start and end, found by deterministic automata built on demand from the
// program. Entry points: NewLazyDfaMatcher; LazyDfaStatsOf for tests and the benchmark.
// Tests: tests/engine/lazy_dfa_test.cpp, and the engine fuzzer against the backtracker.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "regexp/engine/dfa_plan.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/program.h"

namespace regexp::engine {

// A matcher with the backtracker's answers. The forward automaton finds where the leftmost match ends, the
// reverse one (anchored there, longest) where it starts; with capturing groups, the exact matcher then runs
// at that one start for the groups. When the automata's cache thrashes, the exact matcher takes over the
// rest of the search. DfaPlanOf(program) must not be null.
std::unique_ptr<Matcher> NewLazyDfaMatcher(const Program& program, std::u16string_view text);

// The two automata of a lazy DFA matcher, run by a search that chooses where (reverse_inner.cpp). Positions
// and outcomes as in the matcher's own search; kHandOver: the cache thrashed, the caller finishes otherwise.
class DfaRuns {
 public:
  enum class Outcome { kNone, kFound, kHandOver };
  virtual ~DfaRuns() = default;
  // Anchored at `from`: where the leftmost-first match that starts at `from` ends. reached: the position
  // the automaton had read up to when it stopped (found or not).
  virtual Outcome ForwardAt(int from, int& end, int& reached) = 0;
  // The smallest start s in [lower, end] such that the forward run from s can be at one of the graph's
  // nodes `seeds` (sorted, no repeats) at `end`, having read text[s, end); start -1 when there is none.
  virtual Outcome ReverseTo(const std::vector<int>& seeds, int end, int lower, int& start) = 0;
};
// The automata of a matcher made by NewLazyDfaMatcher; null for any other matcher.
DfaRuns* DfaRunsOf(Matcher& matcher);

// What a lazy DFA matcher did so far, summed over its two automata.
//   steps: units scanned plus the graph nodes visited while building states; bounded by
//     C x (units scanned + 1) x the graph's size (DfaGraph: the program with its one-unit repeats unrolled),
//     whatever the pattern (a cache reset only drops states that cost steps to build), plus the rows built
//     whole to judge states for acceleration: at most one transition per 16 units of the text over the
//     matcher's life, each a closure.
//   states: states now cached; cacheBytes: their memory now; resets: times a cache was full and emptied.
//   acceleratedUnits: units passed by the vector scans of accelerated states (counted in steps as well).
//   handedOver: the exact matcher took over after thrashing, or after the forward scans of a global loop
//     read too far beyond their matches (lazy_dfa.cpp).
struct DfaStats {
  std::uint64_t steps = 0;
  std::uint64_t states = 0;
  std::uint64_t cacheBytes = 0;
  std::uint64_t resets = 0;
  std::uint64_t acceleratedUnits = 0;
  bool handedOver = false;
};
// The stats of a matcher made by NewLazyDfaMatcher; all zero for any other matcher.
DfaStats LazyDfaStatsOf(const Matcher& matcher);

// The byte budget of each automaton's cache of states.
inline constexpr std::size_t kDfaCacheBytes = std::size_t{2} << 20;
// The chooser gives the DFA only programs whose graph has at most this many nodes: few states then cover a
// text (ChooseStrategy in strategy.cpp says why).
inline constexpr std::size_t kSmallDfaNodes = 64;
// The shortest text NewMatcher gives the lazy DFA.
inline constexpr std::size_t kLazyDfaMinText = 4096;

}  // namespace regexp::engine
