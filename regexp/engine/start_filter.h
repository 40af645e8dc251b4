// Where a match of a program can start, for the matchers that run their own loop over start positions (the
// backtracker, the straight matcher). Entry point: StartFilter::Next.
//
// Every condition is necessary, so a skipped position never starts a match:
//   - the unit at the start is one of the program's first units (Program::firstUnits), found by a library
//     search when there is one such unit;
//   - when the prefilter knows which units may stand before a match (a leading "\b" before word units, a
//     leading "^" under Multiline), the unit before the start is one of them (or the start is 0);
//   - when those hold at most positions (word starts: Prefilter::denseProbes with a `before` set, the case
//     where no prefilter matcher runs), the prefilter's probes and the first units are tested 64 positions
//     at a time instead, and one block's candidate bits are kept for the calls that follow. When the units
//     that may stand before a match are exactly those that cannot start one (a leading "\b" before word
//     units), the candidates are the starts of runs of first units, found from the first units' bits alone.
// A program without first units and without a prefilter has every position as a candidate.
// Tests: every matching test in tests/engine; tests/engine/prefilter_test.cpp (the probes).
#pragma once

#include <cstdint>
#include <string_view>

#include "regexp/engine/program.h"
#include "regexp/engine/unit_search.h"

namespace regexp::engine {

class StartFilter {
 public:
  StartFilter(const Program& program, std::u16string_view text);

  // The first candidate at or after start, or a position >= the text's length when none is left.
  int Next(int start) {
    if (masks_) return NextInMasks(start);
    if (!filtered_) return start;
    return NextByUnits(start);
  }
  // Whether a match can be empty or start with any unit: then every position is a candidate, also the end.
  bool Unfiltered() const { return !filtered_ && !masks_; }

 private:
  int NextByUnits(int start) const;
  int NextInMasks(int start);
  std::uint64_t BlockMask(long long base) const;
  int NextFirstUnit(int start) const;
  static bool InSet(const std::uint64_t* set, char16_t c) { return (set[c >> 6] >> (c & 63)) & 1; }

  const Program& prog_;
  std::u16string_view text_;
  int len_;
  bool filtered_;
  bool masks_ = false;
  const std::uint64_t* before_ = nullptr;  // Prefilter::before as a 65536-bit set, or null: no condition
  UnitProbe firstProbe_;                   // the first units, when firstProbeOk_
  bool firstProbeOk_ = false;
  bool runStarts_ = false;                 // `before` is the complement of the first units
  long long blockBase_ = -1;               // the block whose candidate bits are in blockMask_
  std::uint64_t blockMask_ = 0;
};

}  // namespace regexp::engine
