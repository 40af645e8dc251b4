// Vectorised search over UTF-16 code units for the prefilters. Entry point: ScanProbes.
//
// A probe asks "is the unit at p + offset in this set?", the set given as at most kMaxProbeRanges ranges of
// units. ScanProbes finds the first position where every probe holds, 16 or 32 positions at a time with AVX2
// or AVX-512 when the processor has them (checked once at run time), one at a time otherwise; all give the
// same answers.
// Tests: tests/engine/prefilter_test.cpp.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "regexp/engine/unit_set.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace regexp::engine {

inline constexpr int kMaxProbeRanges = 8;

struct UnitProbe {
  int offset = 0;      // relative to the candidate position; may be negative
  int rangeCount = 0;  // 1..kMaxProbeRanges
  char16_t lo[kMaxProbeRanges] = {};
  char16_t hi[kMaxProbeRanges] = {};  // lo[i] <= hi[i]
  // A unit outside the text (p + offset < 0 or >= length) counts as a member when set, else as not.
  bool outsideMatches = false;
  // When set, the unit is tested as (unit | orMask): {"S", "s"} is one range "s" with orMask 0x20.
  char16_t orMask = 0;
  // For a set inside ASCII: bit h of asciiRows[l] is set when unit 16h + l is a member (MemberMask's lookup).
  bool ascii = false;
  std::uint8_t asciiRows[16] = {};
};

// The probe for a set of units, or false when the set needs more than kMaxProbeRanges ranges (or is empty).
// Two units that differ in one bit become one range with orMask.
bool ProbeFromSet(const UnitSet& set, int offset, UnitProbe& probe);
// The rest of a probe whose ranges are filled in (sorted, disjoint, not adjacent; the other fields as a fresh
// UnitProbe has them): its ASCII rows and the one-bit pair form. False when it has no range.
bool FinishProbe(UnitProbe& probe);

bool ProbeHolds(const UnitProbe& probe, std::u16string_view text, long long position);

// The first position p in [from, last] where every probe holds, or -1. count may be 0 (then from, when
// from <= last).
int ScanProbes(std::u16string_view text, int from, int last, const UnitProbe* probes, int count);

// Whether ScanProbes may use its 512-bit kernels where the processor has them (the default); the tests turn
// them off to run the 256-bit kernels on such a processor too. Not for use while a scan runs.
void AllowWideVectors(bool allow);

// The first position p >= from where every probe holds or the probe `stop` (one range, offset 0) holds, or
// -1: the next place a lazy run of a unit can end, where stop holds at the unit's non-members and the probes
// are the continuation's first units. The scan ends at the run's end, so it never runs on past the run.
int ScanProbesOrStop(std::u16string_view text, int from, const UnitProbe* probes, int count, const UnitProbe& stop);

// ScanProbes for one probe of one range at offset 0 from `from` to the text's end, with less set-up: for the
// short scans of the backtracker (the end of a run, the next closing bracket). The first hit, or -1.
int ScanOneRange(std::u16string_view text, int from, const UnitProbe& probe);

// The last position p <= last where the unit is in the probe's one range (offset ignored), or -1: the
// backward scan of the same kernel, for the last unit of a set (the last unit a match needs).
int ScanOneRangeBack(std::u16string_view text, int last, const UnitProbe& probe);

// The same over the 16 units at `at` only (the caller has checked they lie in the text): the offset of the
// first unit in the probe's one range, or -1. Inline, with the baseline vector unit where there is one, for
// the many scans that end within a few units (a word, a field of a log line), where a call and a kernel's
// set-up cost more than the scan.
inline int FirstInRange16(const char16_t* at, const UnitProbe& probe) {
#if defined(__SSE2__)
  const __m128i orMask = _mm_set1_epi16(static_cast<short>(probe.orMask));
  const __m128i lo = _mm_set1_epi16(static_cast<short>(probe.lo[0]));
  const __m128i span = _mm_set1_epi16(static_cast<short>(probe.hi[0] - probe.lo[0]));
  // (unit | orMask) - lo <= span, unsigned: the saturating difference to span is zero.
  auto inRange = [&](const char16_t* p) {
    const __m128i d = _mm_sub_epi16(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), orMask), lo);
    return _mm_cmpeq_epi16(_mm_subs_epu16(d, span), _mm_setzero_si128());
  };
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(inRange(at), inRange(at + 8))));
  return mask != 0 ? __builtin_ctz(mask) : -1;
#else
  for (int i = 0; i < 16; ++i)
    if (static_cast<char16_t>((at[i] | probe.orMask) - probe.lo[0]) <= static_cast<char16_t>(probe.hi[0] - probe.lo[0]))
      return i;
  return -1;
#endif
}

// A check of up to kWindowUnits consecutive units at once: unit k of the window fits when
// (unit | orMask[k]) - lo[k] <= span[k], unsigned. An offset that checks nothing has lo 0 and span 0xFFFF, as
// do the lanes from `count` on, so one 16-lane test answers for the whole window.
inline constexpr int kWindowUnits = 16;
struct UnitWindow {
  int count = 0;  // offsets set: 0..kWindowUnits
  alignas(32) char16_t orMask[kWindowUnits] = {};
  alignas(32) char16_t lo[kWindowUnits] = {};
  alignas(32) char16_t span[kWindowUnits] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                                             0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
};

// Whether every unit of the window fits at `at`; the caller has checked that at[0..kWindowUnits) lies in the
// text. Inline and branch-free with the baseline vector unit (the check of each candidate of a literal's scan,
// where a loop over the offsets cost more than the scan between two matches).
inline bool WindowFits(const char16_t* at, const UnitWindow& window) {
#if defined(__SSE2__)
  bool fits = true;
  for (int half = 0; half < kWindowUnits; half += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + half));
    const __m128i orMask = _mm_load_si128(reinterpret_cast<const __m128i*>(window.orMask + half));
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(window.lo + half));
    const __m128i span = _mm_load_si128(reinterpret_cast<const __m128i*>(window.span + half));
    // d <= span, unsigned: the saturating difference d - span is zero.
    const __m128i d = _mm_sub_epi16(_mm_or_si128(units, orMask), lo);
    fits = fits && _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(d, span), _mm_setzero_si128())) == 0xFFFF;
  }
  return fits;
#else
  for (int k = 0; k < window.count; ++k)
    if (static_cast<char16_t>((at[k] | window.orMask[k]) - window.lo[k]) > window.span[k]) return false;
  return true;
#endif
}

// Whether MemberMask runs as a vector kernel here (else it tests 64 units one by one, which costs more than
// a short scan).
bool MemberMasksAreVectors();

// Bit i set when the unit at base + i (i < 64) is a member of the probe's set (the probe's offset is
// ignored); bits for positions at or past the text's end are clear. base >= 0.
std::uint64_t MemberMask(std::u16string_view text, long long base, const UnitProbe& probe);

}  // namespace regexp::engine
