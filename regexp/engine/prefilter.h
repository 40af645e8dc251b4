// Prefilters: facts about where a match of a program can start and end, found once per compiled pattern, and
// the matcher that uses them to run the exact backtracker only where a match can start. Entry points:
// BuildPrefilter (after CompileProgram), the matcher factories (from NewMatcher, strategy.cpp).
//
// Every fact is a necessary condition of a match, so skipping the positions that fail it never changes an
// answer: the backtracker still decides every match, its start (leftmost) and its groups.
//   - prefix sets: a match starting at p has length >= minLength and text[p + k] in offsetSets[k] for
//     k < offsetSets.size() <= minLength; optionally text[p - 1] is in `before` (or p == 0): a leading "^"
//     with Multiline, or a leading "\b" before word units.
//   - inner literal: the pattern opens with C{n,m} (any greediness) followed by the literal L whose first unit
//     is not in C; then a match starting at p has L exactly where the run of C from p ends, so the starts
//     around one occurrence of L at q are the positions of the C run just before q, at distance n..m from q.
//   - word run: the whole pattern is C{n,} greedy without groups; a match is a maximal run of C of length
//     at least n, found without the backtracker.
//   - end: without Multiline every match ends at the end of the text, after a unit in lastUnits; a text
//     that does not end so has no match at all.
//   - required unit: every path to kMatch consumes a unit of requiredUnits, so no match starts after the
//     last such unit of the text ("(a|aa)*c" on a text without "c" is answered without a search).
// Tests: tests/engine/prefilter_test.cpp (each prefilter against the plain backtracker).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "regexp/engine/literal_set.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/unit_search.h"
#include "regexp/engine/unit_set.h"

namespace regexp::engine {

struct Program;

struct Prefilter {
  enum class Kind { kNone, kPrefix, kInnerLiteral, kWordRun };
  Kind kind = Kind::kNone;

  // kPrefix: offsetSets[k] the units at offset k (none: any unit), probes the few scanned for first.
  int minLength = 0;
  std::vector<std::optional<UnitSet>> offsetSets;
  std::optional<UnitSet> before;  // none: no condition
  std::vector<UnitProbe> probes;      // at most 4; probes[i].offset may be -1 (the `before` condition)
  bool denseProbes = false;           // the probes hold often: test them 64 positions at a time
  // Candidates almost everywhere (word starts, line starts) under a condition on the unit before: no
  // prefilter matcher runs, since a call per candidate would cost more than the exact matcher's own start
  // loop, which checks the unit before itself (start_filter.h).
  bool StartLoopChecksBefore() const { return before && denseProbes; }
  // The exact matchers' start loop (start_filter.h) as probes, found once here rather than per search:
  //   - beforeProbe: `before` at offset -1 with outsideMatches (position 0 may start a match), when the
  //     program has no first units and `before` fits a probe;
  //   - firstRunProbe: the program's first units at offset 0, when the start loop checks `before` itself
  //     and `before` is exactly their complement (firstRunStarts): the candidates are the starts of runs of
  //     first units.
  UnitProbe beforeProbe;
  bool beforeProbeOk = false;
  UnitProbe firstRunProbe;
  bool firstRunStarts = false;
  // Per offset the same set as one range (with orMask) when it is one, for a check without the bitmap;
  // rangeCount 0: use the bitmap.
  std::vector<UnitProbe> offsetRanges;
  // The program is a plain literal (units in order, then kMatch, no groups) of minLength units whose exact
  // sets are offsetSets: a verified position is a match, the backtracker is not needed.
  bool literalOnly = false;
  // The program is A C*B or A C*?B (units A and B, C a class; no groups): from an A at p the match ends at
  // the B the repeat's greediness picks inside the run of C after p, found by scanning (stopProbe: the units
  // where a lazy repeat or any run of C stops), without the backtracker.
  bool delimited = false;
  bool delimitedGreedy = false;
  char16_t delimiterEnd = 0;
  UnitProbe stopProbe;
  bool stopProbeOk = false;

  // kInnerLiteral, kWordRun and delimited: the run class C and its counts (runMax -1: no bound).
  UnitSet runSet;
  int runMin = 0;
  int runMax = -1;
  UnitProbe runProbe;                     // kWordRun: C as a probe, when runProbeOk
  bool runProbeOk = false;
  std::u16string literal;                 // kInnerLiteral: L
  std::vector<UnitProbe> literalProbes;   // offsets into L

  // End condition; none: no condition.
  std::optional<UnitSet> lastUnits;

  // The literals every match starts with, when there are several (literal_set.h): searched for all at once,
  // in place of the kind's own start search. Null: none.
  std::shared_ptr<const LiteralSet> literalSet;

  // Every match contains a unit of this set (none: no such set), so no match starts after the last one.
  std::optional<UnitSet> requiredUnits;
  UnitProbe requiredProbe;  // the same set, when requiredProbeOk
  bool requiredProbeOk = false;
};

// The prefilter of a compiled program, or null when no fact pays. Never throws for a valid program.
std::shared_ptr<const Prefilter> BuildPrefilter(const Program& program);

// The position of the text's last unit in the prefilter's required set (no match starts after it), or -1.
int LastRequiredUnit(const Prefilter& pf, std::u16string_view text);

// The matchers over the prefilter of a program (program.prefilter set) on one text, each for its strategy
// (strategy.h). lastStart: no match starts after it; exact: the matcher that decides each window.
std::unique_ptr<Matcher> NewNoMatchMatcher();
std::unique_ptr<Matcher> NewWordRunMatcher(const Program& program, std::u16string_view text);
std::unique_ptr<Matcher> NewPrefixMatcher(const Program& program, std::u16string_view text, int lastStart,
                                          std::unique_ptr<Matcher> exact);
std::unique_ptr<Matcher> NewInnerLiteralMatcher(const Program& program, std::u16string_view text, int lastStart,
                                                std::unique_ptr<Matcher> exact);
std::unique_ptr<Matcher> NewBoundedMatcher(const Program& program, std::u16string_view text, int lastStart,
                                           std::unique_ptr<Matcher> exact);

}  // namespace regexp::engine
