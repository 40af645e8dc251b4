// Prefilters: facts about where a match of a program can start and end, found once per compiled pattern, each
// strategy's in its own struct, and the matchers that use them. Entry points: BuildPrefilter (from
// Regex::Compile, after CompileProgram), the matcher factories (from NewMatcher, strategy.cpp), which
// ChooseStrategy picks among by reading these structs.
//
// Every fact is a necessary condition of a match, so skipping the positions that fail it never changes an
// answer: the exact matcher still decides every match, its start (leftmost) and its groups, except in the
// shapes whose struct says that a verified position is the match.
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

// The program is A C*B or A C*?B (units A and B, C a class; no groups): from an A at p the match ends at the
// B the repeat's greediness picks inside the run of C after p, found by scanning, without the backtracker.
struct DelimitedData {
  bool greedy = false;
  char16_t end = 0;  // B
  UnitSet run;       // C
  // The units where a lazy repeat (C's non-members and B) or any run of C (C's non-members) stops, as a
  // probe when stopProbeOk.
  UnitProbe stopProbe;
  bool stopProbeOk = false;
};

// The prefix sets: a match starting at p has length >= minLength and text[p + k] in offsetSets[k] for
// k < offsetSets.size() <= minLength; and StartFacts::before holds at p - 1 when it is set.
struct PrefixData {
  int minLength = 0;
  std::vector<std::optional<UnitSet>> offsetSets;  // none: any unit at that offset
  // Per offset the same set as one range (with orMask) when it is one, for a check without the bitmap;
  // rangeCount 0: use the set.
  std::vector<UnitProbe> offsetRanges;
  // The same ranges as one vector check of the first kWindowUnits offsets (an offset without a one-range set
  // checks nothing there); windowCovers: that check is every offset's, the sets need not be looked at.
  UnitWindow window;
  bool windowCovers = false;
  // 1 to 3 of the offsets' sets (or `before` at offset -1, with outsideMatches), the rarest: scanned for first.
  std::vector<UnitProbe> probes;
  bool denseProbes = false;  // the probes hold often: test them 64 positions at a time
  // The program is a plain literal (units in order, then kMatch, no groups) of minLength units whose exact
  // sets are offsetSets: a verified position is a match, the backtracker is not needed.
  bool literalOnly = false;
  std::optional<DelimitedData> delimited;  // the program is A C*B (above): the end is found by scanning
};

// The word run: the whole pattern is C{runMin,} greedy without groups; a match is a maximal run of C of
// length at least runMin, found without the backtracker.
struct WordRunData {
  UnitSet run;
  int runMin = 1;
  UnitProbe runProbe;  // C as a probe, when runProbeOk
  bool runProbeOk = false;
};

// What the unit before a match must be, for the prefix sets and the exact matchers' own start loop
// (start_filter.h): before is a leading "^" under Multiline (the line breaks) or a leading "\b" before word
// units (the non-word units); position 0 needs no unit before it.
//   - beforeProbe: `before` at offset -1 with outsideMatches, when the program has no first units and
//     `before` fits a probe (beforeProbeOk);
//   - firstRunProbe: the program's first units at offset 0, when the start loop checks `before` itself and
//     `before` is exactly their complement (firstRunStarts): the candidates are the starts of runs of first
//     units.
struct StartFacts {
  std::optional<UnitSet> before;  // none: no condition
  UnitProbe beforeProbe;
  bool beforeProbeOk = false;
  UnitProbe firstRunProbe;
  bool firstRunStarts = false;
};

// Facts about the whole text, whatever the strategy:
//   - lastUnits: without Multiline every match ends at the end of the text, after a unit of this set; a text
//     that does not end so has no match at all;
//   - requiredUnits: every path to kMatch consumes a unit of this set, so no match starts after the last such
//     unit of the text ("(a|aa)*c" on a text without "c" is answered without a search); requiredProbe is the
//     same set when requiredProbeOk.
struct EndFacts {
  std::optional<UnitSet> lastUnits;
  std::optional<UnitSet> requiredUnits;
  UnitProbe requiredProbe;
  bool requiredProbeOk = false;
};

// Invariant: at most one of wordRun and prefix is set (the kind); a word run comes with no
// other fact. literalSet: the literals every match starts with, when there are several (literal_set.h),
// searched for all at once in place of the kind's own start search; null: none.
struct Prefilter {
  enum class Kind { kNone, kPrefix, kWordRun };
  std::optional<WordRunData> wordRun;
  std::optional<PrefixData> prefix;
  std::shared_ptr<const LiteralSet> literalSet;
  StartFacts start;
  EndFacts end;

  Kind kind() const {
    return wordRun ? Kind::kWordRun : prefix ? Kind::kPrefix : Kind::kNone;
  }
  // Candidates almost everywhere (word starts, line starts) under a condition on the unit before: no
  // prefilter matcher runs, since a call per candidate would cost more than the exact matcher's own start
  // loop, which checks the unit before itself (start_filter.h).
  bool StartLoopChecksBefore() const { return start.before && prefix && prefix->denseProbes; }
};

// The prefilter of a compiled program, or null when no fact pays. Never throws for a valid program.
std::shared_ptr<const Prefilter> BuildPrefilter(const Program& program);

// The position of the text's last unit in the prefilter's required set (no match starts after it), or -1.
int LastRequiredUnit(const EndFacts& end, std::u16string_view text);

// The matchers over the prefilter of a program (program.prefilter set) on one text, each for its strategy
// (strategy.h). lastStart: no match starts after it; exact: the matcher that decides each window.
std::unique_ptr<Matcher> NewNoMatchMatcher();
std::unique_ptr<Matcher> NewWordRunMatcher(const Program& program, std::u16string_view text);
std::unique_ptr<Matcher> NewPrefixMatcher(const Program& program, std::u16string_view text, int lastStart,
                                          std::unique_ptr<Matcher> exact);
std::unique_ptr<Matcher> NewBoundedMatcher(const Program& program, std::u16string_view text, int lastStart,
                                           std::unique_ptr<Matcher> exact);

}  // namespace regexp::engine
