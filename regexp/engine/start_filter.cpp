// The start positions a match can take (start_filter.h).
#include "regexp/engine/start_filter.h"

#include "regexp/engine/prefilter.h"

namespace regexp::engine {

StartFilter::StartFilter(const Program& program, std::u16string_view text)
    : prog_(program), text_(text), len_(static_cast<int>(text.size())), filtered_(program.firstUnits.has_value()) {
  const Prefilter* pf = prog_.prefilter.get();
  if (pf == nullptr || !pf->start.before) return;
  const StartFacts& facts = pf->start;
  before_ = &*facts.before;
  if (facts.beforeProbeOk) beforeProbe_ = &facts.beforeProbe;
  // Blocks pay only where this loop meets every word start itself (no prefilter matcher hands it windows).
  if (facts.firstRunStarts && MemberMasksAreVectors()) firstProbe_ = &facts.firstRunProbe;
}

// Bit i: a run of first units starts at base + i.
std::uint64_t StartFilter::RunStarts(long long base) const {
  const std::uint64_t first = MemberMask(text_, base, *firstProbe_);
  const std::uint64_t firstBefore = base > 0 && prog_.firstUnits->Has(text_[base - 1]) ? 1 : 0;
  return first & ~((first << 1) | firstBefore);
}

int StartFilter::NextRunStart(int start) {
  long long base = start & ~63LL;
  if (base != blockBase_) {
    blockBase_ = base;
    blockMask_ = RunStarts(base);
  }
  std::uint64_t m = blockMask_ & (~std::uint64_t{0} << (start - base));
  while (m == 0) {
    base += 64;
    if (base >= len_) return len_ + 1;  // a match needs a first unit
    blockBase_ = base;
    blockMask_ = m = RunStarts(base);
  }
  return static_cast<int>(base + __builtin_ctzll(m));
}

int StartFilter::NextByUnits(int start) const {
  for (;;) {
    start = NextFirstUnit(start);
    if (start >= len_) return len_ + 1;  // a match needs a first unit
    if (before_ == nullptr || start == 0 || before_->Has(text_[start - 1])) return start;
    // No start until just after a unit that may stand before one (the rest of a word, of a line).
    while (start < len_ && !before_->Has(text_[start])) ++start;
    ++start;
  }
}

int StartFilter::NextAfterBefore(int start) const {
  // The common cases first: a start right after the unit (the search goes on at the end of a line).
  if (start == 0 || (start <= len_ && before_->Has(text_[start - 1]))) return start;
  if (start < len_ && before_->Has(text_[start])) return start + 1;
  // A match may be empty here (there are no first units), so the text's end is a candidate too.
  const int at = ScanProbes(text_, start, len_, beforeProbe_, 1);
  return at < 0 ? len_ + 1 : at;
}

int StartFilter::NextFirstUnit(int start) const {
  if (prog_.singleFirstUnit >= 0) {
    std::size_t at = text_.find(static_cast<char16_t>(prog_.singleFirstUnit), start);
    return at == std::u16string_view::npos ? len_ : static_cast<int>(at);
  }
  const UnitSet& set = *prog_.firstUnits;
  while (start < len_ && !set.Has(text_[start])) ++start;
  return start;
}

}  // namespace regexp::engine
