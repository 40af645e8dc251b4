// Where a match of a program can start, for the matchers that run their own loop over start positions (the
// backtracker, the straight matcher). Entry point: StartFilter::Next.
//
// Every condition is necessary, so a skipped position never starts a match:
//   - the unit at the start is one of the program's first units (Program::firstUnits), found by a library
//     search when there is one such unit;
//   - when the prefilter knows which units may stand before a match (a leading "\b" before word units, a
//     leading "^" under Multiline), the unit before the start is one of them (or the start is 0); without
//     first units (a line that may start with almost anything) the next such position is found by a vector
//     scan for the units before it.
// When those units are exactly the ones that cannot start a match (a leading "\b" before word units) and
// this loop meets every word start itself (Prefilter::StartLoopChecksBefore), the candidates are the starts
// of runs of first units: where member masks are vector kernels, they come from the first units' membership
// bits of aligned blocks of 64 units, one block kept for the calls that follow.
// A program without first units has every position as a candidate.
// Tests: every matching test in tests/engine.
#pragma once

#include <cstdint>
#include <string_view>

#include "regexp/engine/program.h"
#include "regexp/engine/unit_runs.h"
#include "regexp/engine/unit_search.h"

namespace regexp::engine {

class StartFilter {
 public:
  StartFilter(const Program& program, std::u16string_view text);

  // The first candidate at or after start, or a position past the text's end when none is left.
  int Next(int start) {
    if (firstProbe_ != nullptr) return NextRunStart(start);
    if (filtered_) return NextByUnits(start);
    if (beforeProbe_ != nullptr) return NextAfterBefore(start);
    return start;
  }

  // The matchers' start loop: the first candidate in [from, lastStart] where attempt(start) succeeds, or -1.
  // A failed start that opened with the run of repeat leadingUnit (>= 0: an X+ the program opens with)
  // failed for every continuation inside that run, and a later start in it would end the run at the same
  // place and try only some of those continuations again: the rest of the run is skipped.
  template <typename Attempt>
  int FirstMatching(int from, int lastStart, const UnitRuns& runs, int leadingUnit, Attempt&& attempt) {
    for (int start = from; start <= lastStart; ++start) {
      start = Next(start);
      if (start > lastStart) return -1;
      if (attempt(start)) return start;
      if (leadingUnit >= 0) start = runs.RunBack(leadingUnit, start);
    }
    return -1;
  }

 private:
  int NextByUnits(int start) const;
  int NextAfterBefore(int start) const;
  int NextRunStart(int start);
  std::uint64_t RunStarts(long long base) const;
  int NextFirstUnit(int start) const;

  const Program& prog_;
  std::u16string_view text_;
  int len_;
  bool filtered_;
  const UnitSet* before_ = nullptr;         // StartFacts::before, or null: no condition
  const UnitProbe* firstProbe_ = nullptr;   // StartFacts::firstRunProbe where its blocks are vector kernels
  const UnitProbe* beforeProbe_ = nullptr;  // StartFacts::beforeProbe (no first units)
  long long blockBase_ = -1;               // the block whose candidate bits are in blockMask_
  std::uint64_t blockMask_ = 0;
};

}  // namespace regexp::engine
