// The prefiltered matchers (prefilter.h): they find where a match can start and hand those windows to the
// exact matcher, which decides the match and its groups. Entry points: the factories in prefilter.h, called
// by NewMatcher (strategy.cpp).
//
// Each matcher keeps the backtracker's calling rule (non-decreasing starts, each at least the end of the
// match before), because it passes the backtracker only windows at or after the `from` it was given, in
// increasing order; once the exact matcher has handed over to the Pike VM it gets whole ranges instead.
// Three shapes need no backtracker at all: C{n,} greedy (the leftmost match is the first run of C at least
// n long, whole), a plain literal (its verification is the match) and A C*B / A C*?B without groups (the
// end is where the run of C lets the repeat's greediness put B).
// Tests: tests/engine/prefilter_test.cpp.
#include <algorithm>
#include <climits>

#include "regexp/engine/prefilter.h"
#include "regexp/engine/program.h"

namespace regexp::engine {
namespace {


class NeverMatcher final : public Matcher {
 public:
  bool Find(int, int*) override { return false; }
  bool FindStartingBy(int, int, int*) override { return false; }
};

class WordRunMatcher final : public Matcher {
 public:
  WordRunMatcher(const WordRunData& data, std::u16string_view text)
      : data_(data), set_(data.run), min_(data.runMin), text_(text), len_(static_cast<int>(text.size())) {}
  ~WordRunMatcher() override { StepsTaken() += units_ / 8; }
  bool Find(int from, int* slots) override { return FindStartingBy(from, INT_MAX, slots); }
  // The runs are never empty, so the global loop goes on at each one's end: one call for a batch of them.
  // Work, counted once per call: the units from `from` to the last match's end, or to the text's end when the
  // call ends without a match (that ends the loop).
  int FindMany(int from, int, int* slots, int capacity, int slotsPerMatch) override {
    const int first = from;
    int found = 0;
    for (; found < capacity && FindRun(from, INT_MAX, slots); ++found, slots += slotsPerMatch) from = slots[1];
    units_ += static_cast<std::uint64_t>(std::max(0, (found == capacity ? from : len_) - first));
    return found;
  }
  bool FindStartingBy(int from, int lastStart, int* slots) override {
    const bool found = FindRun(from, lastStart, slots);
    units_ += static_cast<std::uint64_t>(std::max(0, (found ? slots[1] : len_) - from));
    return found;
  }

 private:
  bool FindRun(int from, int lastStart, int* slots) {
    return data_.runProbeOk ? FindByBlocks(from, lastStart, slots) : FindOneByOne(from, lastStart, slots);
  }
  bool FindByBlocks(int from, int lastStart, int* slots) {
    // Membership bits of aligned blocks of 64 units: the run's start is the first set bit at or after
    // from, its end the first clear bit after that (bits past the text's end are clear).
    long long p = from;
    for (;;) {
      if (p >= len_) return false;
      long long base = p & ~63LL;
      std::uint64_t m = Block(base) & (~std::uint64_t{0} << (p - base));
      while (m == 0) {
        base += 64;
        if (base >= len_) return false;
        m = Block(base);
      }
      const long long s = base + __builtin_ctzll(m);
      if (s > lastStart) return false;
      std::uint64_t outside = ~Block(base) & (~std::uint64_t{0} << (s - base));
      while (outside == 0) {
        base += 64;
        outside = ~Block(base);
      }
      const long long e = base + __builtin_ctzll(outside);
      if (e - s >= min_) {
        slots[0] = static_cast<int>(s);
        slots[1] = static_cast<int>(e);
        return true;
      }
      p = e;
    }
  }

  std::uint64_t Block(long long base) {
    if (base != blockBase_) {
      blockBase_ = base;
      blockMask_ = MemberMask(text_, base, data_.runProbe);
    }
    return blockMask_;
  }

  bool FindOneByOne(int from, int lastStart, int* slots) {
    const UnitSet& set = set_;
    auto in = [&set](char16_t u) { return set.Has(u); };
    int p = from;
    for (;;) {
      while (p < len_ && !in(text_[p])) ++p;
      if (p >= len_ || p > lastStart) return false;
      int e = p + 1;
      while (e < len_ && in(text_[e])) ++e;
      if (e - p >= min_) {
        slots[0] = p;
        slots[1] = e;
        return true;
      }
      p = e;
    }
  }

 private:
  const WordRunData& data_;
  const UnitSet& set_;
  int min_;
  std::u16string_view text_;
  int len_;
  long long blockBase_ = -1;
  std::uint64_t blockMask_ = 0;
  std::uint64_t units_ = 0;  // units scanned (StepsTaken counts / 8)
};

// What the matchers below share: the facts, the text, the bound on starts (from the required unit) and the
// exact matcher they hand windows to.
class Windowed : public Matcher {
 public:
  Windowed(const Program& program, std::u16string_view text, int bound, std::unique_ptr<Matcher> exact)
      : pf_(*program.prefilter), text_(text), len_(static_cast<int>(text.size())), bound_(bound),
        exact_(std::move(exact)) {}
  ~Windowed() override { StepsTaken() += units_ / 8; }
  bool Find(int from, int* slots) final { return FindStartingBy(from, INT_MAX, slots); }

 protected:
  const Prefilter& pf_;
  std::u16string_view text_;
  int len_;
  int bound_;  // no match starts after it
  std::unique_ptr<Matcher> exact_;
  std::uint64_t units_ = 0;  // units scanned and compared here, not by exact_ (StepsTaken counts / 8)
};

// Dense candidates are found 64 positions at a time from the probes' membership bits, and the other offsets'
// sets (a run "[A-Za-z]{10}" before the probed space) are ANDed in the same way, each distinct set's bits
// taken once per block and shifted for each of its offsets, so that only positions where every such unit
// fits reach the one-by-one check. Finding the sets costs a few microseconds per search, so short texts (where
// the one-by-one check costs less) go without.
constexpr int kMaxMaskedSets = 4;
constexpr int kMaxMaskedOffset = 32;
constexpr std::size_t kMaskedSetsMinText = 4096;

class PrefixMatcher final : public Windowed {
 public:
  PrefixMatcher(const Program& program, std::u16string_view text, int bound, std::unique_ptr<Matcher> exact)
      : Windowed(program, text, bound, std::move(exact)), data_(*pf_.prefix) {
    if (data_.denseProbes && text.size() >= kMaskedSetsMinText) FindMaskedSets();
  }
  ~PrefixMatcher() override {
    units_ += blocks_ * 64 * (data_.probes.size() + maskedSets_.size()) + candidates_ * (data_.offsetSets.size() + 1);
  }
  bool FindStartingBy(int from, int lastStart, int* slots) override {
    lastStart = std::min(lastStart, bound_);
    if (exact_->PrefersWholeRange()) return exact_->FindStartingBy(from, lastStart, slots);
    const int last = std::min(lastStart, len_ - data_.minLength);
    if (data_.denseProbes) {
      // Many candidates: the probes' membership bits for 64 positions at a time, then one by one.
      for (long long base = from & ~63LL; base <= last; base += 64) {
        std::uint64_t m = CandidateMask(base);
        if (base < from) m &= ~std::uint64_t{0} << (from - base);
        if (last - base < 63) m &= (std::uint64_t{2} << (last - base)) - 1;
        ++blocks_;
        candidates_ += static_cast<std::uint64_t>(__builtin_popcountll(m));
        for (; m != 0; m &= m - 1) {
          const int p = static_cast<int>(base + __builtin_ctzll(m));
          if (exact_->PrefersWholeRange()) return exact_->FindStartingBy(p, lastStart, slots);
          if (Candidate(p, slots)) return true;
        }
      }
      return false;
    }
    const UnitProbe* probes = data_.probes.data();
    const int probeCount = static_cast<int>(data_.probes.size());
    for (int p = from; p <= last; ++p) {
      const int at = p;
      p = ScanProbes(text_, p, last, probes, probeCount);
      units_ += static_cast<std::uint64_t>((p < 0 ? last + 1 : p) - at);
      ++candidates_;
      if (p < 0) return false;
      if (exact_->PrefersWholeRange()) return exact_->FindStartingBy(p, lastStart, slots);
      if (Candidate(p, slots)) return true;
    }
    return false;
  }

 private:
  // Whether the match starts at p, p being where the probes hold.
  bool Candidate(int p, int* slots) {
    if (!Verified(p)) return false;
    if (data_.literalOnly) {
      slots[0] = p;
      slots[1] = p + data_.minLength;
      return true;
    }
    if (data_.delimited) return Delimited(p, slots);
    return exact_->FindStartingBy(p, p, slots);
  }

  // Bit i: every probe, and every masked set at its offsets, holds at base + i.
  std::uint64_t CandidateMask(long long base) {
    std::uint64_t m = ~std::uint64_t{0};
    for (const UnitProbe& probe : data_.probes) {
      const long long at = base + probe.offset;
      if (at >= 0) {
        m &= MemberMask(text_, at, probe);
      } else {  // offset -1 at the text's start: bit 0 stands for the unit before the text
        m &= (MemberMask(text_, 0, probe) << 1) | (probe.outsideMatches ? 1 : 0);
      }
    }
    for (MaskedSet& set : maskedSets_) {
      if (m == 0) break;
      // The set's bits for [base, base + 128): the block before is kept from the last call when it was base.
      const std::uint64_t low = set.base == base ? set.low : MemberMask(text_, base, set.probe);
      const std::uint64_t high = MemberMask(text_, base + 64, set.probe);
      set.base = base + 64;
      set.low = high;
      for (std::uint64_t offsets = set.offsets; offsets != 0; offsets &= offsets - 1) {
        const int k = __builtin_ctzll(offsets);
        m &= k == 0 ? low : (low >> k) | (high << (64 - k));
      }
    }
    return m;
  }

  // The offsets' sets that fit a probe, grouped by set (at most kMaxMaskedSets of them, offsets below
  // kMaxMaskedOffset), for CandidateMask.
  void FindMaskedSets() {
    if (!MemberMasksAreVectors()) return;
    const int count = std::min(static_cast<int>(data_.offsetSets.size()), kMaxMaskedOffset);
    for (int k = 0; k < count; ++k) {
      const std::optional<UnitSet>& set = data_.offsetSets[k];
      if (!set) continue;
      MaskedSet* same = nullptr;
      for (MaskedSet& s : maskedSets_)
        if (*data_.offsetSets[s.first] == *set) same = &s;
      if (!same) {
        if (static_cast<int>(maskedSets_.size()) == kMaxMaskedSets) continue;
        MaskedSet added;
        if (!ProbeFromSet(*set, 0, added.probe)) continue;
        added.first = k;
        maskedSets_.push_back(added);
        same = &maskedSets_.back();
      }
      same->offsets |= std::uint64_t{1} << k;
    }
  }

  struct MaskedSet {
    UnitProbe probe;             // the set, at offset 0
    int first = 0;               // the first offset with it
    std::uint64_t offsets = 0;   // bit k: the set of offset k
    long long base = -1;         // low holds the bits of [base, base + 64)
    std::uint64_t low = 0;
  };
  std::vector<MaskedSet> maskedSets_;

  // The first position at or after `from` where the run of C stops (lazy: or the end unit comes). The last
  // run found is kept: every later candidate inside it shares its stop, so the candidates of one run ("a.*b"
  // over a line of "a" without "b") scan it once between them, not once each.
  int Stop(int from) {
    if (from >= stopFrom_ && from <= stopAt_) return stopAt_;
    const DelimitedData& d = *data_.delimited;
    int at = from;
    if (d.stopProbeOk) {
      at = ScanProbes(text_, from, len_ - 1, &d.stopProbe, 1);
      if (at < 0) at = len_;
    } else {
      while (at < len_ && d.run.Has(text_[at]) && (d.greedy || text_[at] != d.end)) ++at;
    }
    units_ += static_cast<std::uint64_t>(at - from);
    stopFrom_ = from;
    stopAt_ = at;
    return at;
  }
  // The last B in [lo, t), t being a run's stop, or -1. What was walked is kept as for Stop: [endFree_, t)
  // holds no B, so later candidates of the run walk only below it.
  int LastEnd(int lo, int t) {
    if (t != endRun_) {
      endRun_ = t;
      endFree_ = t;
    }
    int at = endFree_;
    while (at > lo && text_[at - 1] != data_.delimited->end) --at;
    units_ += static_cast<std::uint64_t>(endFree_ - at);
    endFree_ = at;
    return at > lo ? at - 1 : -1;
  }

  // A C*B / A C*?B from the A at p (prefilter.h).
  bool Delimited(int p, int* slots) {
    const DelimitedData& d = *data_.delimited;
    const char16_t end = d.end;
    int t = Stop(p + 1);
    if (d.greedy && d.run.Has(end)) {
      // The run [p + 1, t) is all C and holds B: the last B in it.
      t = LastEnd(p + 1, t);
      if (t < 0) return false;
    } else if (t >= len_ || text_[t] != end) {
      return false;
    }
    slots[0] = p;
    slots[1] = t + 1;
    return true;
  }

  bool Verified(int p) const {
    if (pf_.start.before && p > 0 && !pf_.start.before->Has(text_[p - 1])) return false;
    if (data_.windowCovers && p + kWindowUnits <= len_) return WindowFits(text_.data() + p, data_.window);
    for (std::size_t k = 0; k < data_.offsetSets.size(); ++k) {
      const UnitProbe& range = data_.offsetRanges[k];
      const char16_t unit = text_[p + k];
      if (range.rangeCount == 1) {
        if (static_cast<char16_t>((unit | range.orMask) - range.lo[0]) > range.hi[0] - range.lo[0]) return false;
      } else if (data_.offsetSets[k] && !data_.offsetSets[k]->Has(unit)) {
        return false;
      }
    }
    return true;
  }

  // The work of the candidates' scan, counted cheaply in the loops and priced once here: a block of 64
  // positions reads each probe's and masked set's units, a candidate is checked at each offset.
  std::uint64_t blocks_ = 0, candidates_ = 0;
  int stopFrom_ = -1, stopAt_ = -1;  // Stop's last run: every unit of [stopFrom_, stopAt_) is a C that goes on
  int endRun_ = -1, endFree_ = -1;   // LastEnd's run stop and the lowest position it walked down to
  const PrefixData& data_;
};

// The exact matcher on its own, with starts bounded by the required unit.
class BoundedMatcher final : public Windowed {
 public:
  using Windowed::Windowed;
  bool FindStartingBy(int from, int lastStart, int* slots) override {
    return from <= bound_ && exact_->FindStartingBy(from, std::min(lastStart, bound_), slots);
  }
};

}  // namespace

// The position of the text's last unit in the required set, or -1.
int LastRequiredUnit(const EndFacts& end, std::u16string_view text) {
  const long long length = static_cast<long long>(text.size());
  if (length == 0) return -1;
  if (end.requiredProbeOk && end.requiredProbe.rangeCount == 1)
    return ScanOneRangeBack(text, static_cast<int>(length - 1), end.requiredProbe);
  for (long long base = (length - 1) & ~63LL; base >= 0; base -= 64) {
    std::uint64_t mask = 0;
    if (end.requiredProbeOk) {
      mask = MemberMask(text, base, end.requiredProbe);
    } else {
      for (long long i = 0; i < 64 && base + i < length; ++i)
        if (end.requiredUnits->Has(text[base + i])) mask |= std::uint64_t{1} << i;
    }
    if (mask != 0) return static_cast<int>(base + 63 - __builtin_clzll(mask));
  }
  return -1;
}

std::unique_ptr<Matcher> NewNoMatchMatcher() { return std::make_unique<NeverMatcher>(); }

std::unique_ptr<Matcher> NewWordRunMatcher(const Program& program, std::u16string_view text) {
  return std::make_unique<WordRunMatcher>(*program.prefilter->wordRun, text);
}

std::unique_ptr<Matcher> NewPrefixMatcher(const Program& program, std::u16string_view text, int lastStart,
                                          std::unique_ptr<Matcher> exact) {
  return std::make_unique<PrefixMatcher>(program, text, lastStart, std::move(exact));
}

std::unique_ptr<Matcher> NewBoundedMatcher(const Program& program, std::u16string_view text, int lastStart,
                                           std::unique_ptr<Matcher> exact) {
  return std::make_unique<BoundedMatcher>(program, text, lastStart, std::move(exact));
}

}  // namespace regexp::engine
