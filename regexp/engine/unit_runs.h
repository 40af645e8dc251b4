// Runs of one-unit repeats: how far the unit of a kRepeatUnit matches from a position, for the matchers that
// run kRepeatUnit (the backtracker, the straight matcher). Entry point: UnitRuns::End.
//
// Each repeat keeps the last run it scanned: [start, end) all match and the unit at end does not (or end is
// the text's length), so a later position inside that run gets its end without a scan. A run is measured
// the cheapest way its unit allows:
//   - a unit whose set is an ASCII probe, where member masks are vector kernels (and no small bound makes
//     the run short anyway): from the membership bits of the aligned block of 64 units around it, kept per
//     repeat, so the runs of a block (the words and spaces of a line) cost one kernel call and a bit count
//     each, with no loop whose end is hard to predict;
//   - a unit whose non-members are one range (a field up to a space or a bracket): up to 64 units 16 at a
//     time inline, then the scan kernel for that range;
//   - else the first units one by one through the class bitmap (most runs are a word or a space), then its
//     members 64 at a time, else unit by unit.
// Tests: every matching test in tests/engine (the runs decide every repeat of one unit).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "regexp/engine/program.h"
#include "regexp/engine/unit_search.h"

namespace regexp::engine {

class UnitRuns {
 public:
  static constexpr int kQuickUnits = 16;  // units tested one by one before a scan

  struct Run {
    int start = -1;  // the last run scanned; -1, -1 before the first
    int end = -1;
  };

  UnitRuns(const Program& program, std::u16string_view text);

  // The end of the run of repeat x's unit (the instruction at unitPc) from pos; adds the units scanned / 8
  // to steps.
  int End(int x, int unitPc, int pos, std::uint64_t& steps) {
    Repeat& repeat = repeats_[x];
    Run& run = repeat.run;
    if (pos >= run.start && pos <= run.end) return run.end;  // never for the initial -1, -1
    if (repeat.block.probe != nullptr) return Keep(run, pos, EndByBlocks(repeat.block, pos), steps);
    if (const UnitProbe* stop = repeat.stop) {
      int from = pos;
      for (int block = 0; block < 4 && from + 16 <= len_; ++block, from += 16) {
        const int at = FirstInRange16(text_.data() + from, *stop);
        if (at >= 0) return Keep(run, pos, from + at, steps);
      }
      const int stopAt = ScanOneRange(text_, from, *stop);
      return Keep(run, pos, stopAt < 0 ? len_ : stopAt, steps);
    }
    int end = pos;
    if (const std::uint64_t* bits = repeat.quickBits) {
      const int quick = pos + kQuickUnits < len_ ? pos + kQuickUnits : len_;
      while (end < quick && ((bits[text_[end] >> 6] >> (text_[end] & 63)) & 1)) ++end;
      if (end < quick || end == len_) return Keep(run, pos, end, steps);
    }
    return Keep(run, pos, Scan(x, unitPc, end), steps);
  }
  // Keeps [start, end) as repeat x's last run: a caller that found it by a scan of its own (every unit in
  // it matches, the one at end does not or end is the text's length).
  void Note(int x, int start, int end) { repeats_[x].run = Run{start, end}; }
  const Run& Last(int x) const { return repeats_[x].run; }
  // For a start that failed after opening with repeat x: the last position of the run it scanned there
  // (the caller's next start follows it), or start when the run did not begin at start.
  int RunBack(int x, int start) const {
    const Run& run = repeats_[x].run;
    return run.start == start && run.end > start + 1 ? run.end - 1 : start;
  }

 private:
  int Keep(Run& run, int pos, int end, std::uint64_t& steps) {
    steps += static_cast<std::uint64_t>(end - pos) / 8;
    run.start = pos;
    run.end = end;
    return end;
  }
  int Scan(int x, int unitPc, int from) const;  // the run's end from `from`, for a unit without a stop range

  struct Block {
    const UnitProbe* probe = nullptr;  // the unit's set; null: runs are not measured by blocks
    long long base = -1;               // the block whose membership bits are in mask
    std::uint64_t mask = 0;
  };
  int EndByBlocks(Block& block, int pos) {
    long long base = pos & ~63LL;
    if (base != block.base) {
      block.base = base;
      block.mask = MemberMask(text_, base, *block.probe);
    }
    // Bits past the text's end are clear, so a run never ends beyond it.
    std::uint64_t outside = ~block.mask >> (pos - base);
    while (outside == 0) {
      base += 64;
      block.base = base;
      block.mask = MemberMask(text_, base, *block.probe);
      outside = ~block.mask;
      pos = static_cast<int>(base);
    }
    const long long end = pos + __builtin_ctzll(outside);
    return end < len_ ? static_cast<int>(end) : len_;
  }

  const Program& prog_;
  std::u16string_view text_;
  int len_;
  // Per repeat, together so that a search allocates them once and End reads one record: at most one of
  // block.probe, stop and quickBits is set.
  struct Repeat {
    Run run;
    Block block;
    // The one range of units that ends its runs (Program::UnitScan::stop), or null.
    const UnitProbe* stop = nullptr;
    // The bitmap of a class unit whose runs start one unit at a time (null: scan at once).
    const std::uint64_t* quickBits = nullptr;
  };
  std::vector<Repeat> repeats_;
};

}  // namespace regexp::engine
