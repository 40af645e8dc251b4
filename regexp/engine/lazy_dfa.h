// The lazy DFA: where matches start and end, found by deterministic automata built on demand from the
// program. Entry points: DfaSupports, NewLazyDfaMatcher; LazyDfaStatsOf for tests and the benchmark.
// Tests: tests/engine/lazy_dfa_test.cpp, and the engine fuzzer against the backtracker.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "regexp/engine/matcher.h"
#include "regexp/engine/program.h"

namespace regexp::engine {

// Programs without backreferences, look-aheads and counted loops, whose one-unit repeats count to at most a
// few hundred, and whose units fall into at most 256 classes.
bool DfaSupports(const Program& program);

// The graph and class map the automata run on, built once per program on first use (a few hundred
// microseconds, which only a long search repays): NewDfaPlanSlot makes the place for them (null when not
// DfaSupports), Regex::Compile stores it in Program::dfa, and DfaPlanOf builds them on its first call, from
// any thread; null when the program's units need more than 256 classes or no slot was made.
struct DfaPlan;
std::shared_ptr<DfaPlanSlot> NewDfaPlanSlot(const Program& program);
const DfaPlan* DfaPlanOf(const Program& program);

// A matcher with the backtracker's answers. The forward automaton finds where the leftmost match ends, the
// reverse one (anchored there, longest) where it starts; with capturing groups, the exact matcher then runs
// at that one start for the groups. When the automata's cache thrashes, the exact matcher takes over the
// rest of the search. DfaPlanOf(program) must not be null.
std::unique_ptr<Matcher> NewLazyDfaMatcher(const Program& program, std::u16string_view text);

// What a lazy DFA matcher did so far, summed over its two automata.
//   steps: units scanned plus the instructions visited while building states; bounded by
//     C x (units scanned + 1) x program size, whatever the pattern (a cache reset only drops states that
//     cost steps to build).
//   states: states now cached; cacheBytes: their memory now; resets: times a cache was full and emptied.
//   handedOver: the exact matcher took over after thrashing.
struct DfaStats {
  std::uint64_t steps = 0;
  std::uint64_t states = 0;
  std::uint64_t cacheBytes = 0;
  std::uint64_t resets = 0;
  bool handedOver = false;
};
// The stats of a matcher made by NewLazyDfaMatcher; all zero for any other matcher.
DfaStats LazyDfaStatsOf(const Matcher& matcher);

// The byte budget of each automaton's cache of states.
inline constexpr std::size_t kDfaCacheBytes = std::size_t{2} << 20;
// The nodes of the plan's graph (an instruction each, a one-unit repeat one per count); NewMatcher gives
// the DFA patterns with prefilters only up to kSmallDfaNodes.
std::size_t DfaNodeCount(const DfaPlan& plan);
inline constexpr std::size_t kSmallDfaNodes = 64;
// The shortest text NewMatcher gives the lazy DFA.
inline constexpr std::size_t kLazyDfaMinText = 4096;

}  // namespace regexp::engine
