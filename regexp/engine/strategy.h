// How one search runs: the strategy type and ChooseStrategy, the one function that picks it for a program and
// a text; NewMatcher (matcher.h) builds the matcher of the choice. Entry point: ChooseStrategy.
// Tests: tests/engine/strategy_test.cpp (which strategy each kind of pattern gets), and every matching test
// through NewMatcher.
#pragma once

#include <climits>
#include <string_view>

namespace regexp::engine {

struct Program;
struct ReverseInner;

enum class Strategy {
  kNoMatch,       // the text cannot hold a match: no search at all
  kLazyDfa,       // the lazy DFA finds each match's bounds; the exact strategy gives its groups (lazy_dfa.h)
  kLiteralSet,    // every match starts with one of a few literals: the multi-literal scan (literal_set.h)
  kReverseInner,  // a rare literal past the start, the reverse DFA back from it (reverse_inner.h)
  kWordRun,       // the whole pattern is C{n,} greedy: the runs of C, without an exact matcher
  kPrefix,        // windows from the prefix sets, each decided by the exact strategy
  kStraight,      // the straight matcher: no choice anywhere, one pass per start
  kBacktrack,     // the memoising backtracker alone
  kHandOver,      // the backtracker, handed over to the Pike VM beyond a linear amount of work
};

// What runs a search: `first` finds the windows (or the whole answer); `exact` decides each window (the
// same as `first` when nothing comes before the exact matcher). lastStart: no match starts after it.
struct StrategyChoice {
  Strategy first = Strategy::kBacktrack;
  Strategy exact = Strategy::kBacktrack;
  int lastStart = INT_MAX;
  const ReverseInner* reverseInner = nullptr;  // kReverseInner: its facts (the program's DFA plan holds them)
};

StrategyChoice ChooseStrategy(const Program& program, std::u16string_view text);

// "prefix/backtrack", "straight", ...: the choice's name, for benchmarks and tests.
const char* StrategyName(const StrategyChoice& choice);

}  // namespace regexp::engine
