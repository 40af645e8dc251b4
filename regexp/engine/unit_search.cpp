// Vectorised probe search over UTF-16 code units (unit_search.h). Entry point: ScanProbes.
// The AVX2 kernel covers the positions whose probed units all lie inside the text; the positions at the two
// ends (and every position without AVX2) go through the scalar ProbeHolds, so both paths share one meaning.
// Tests: tests/engine/prefilter_test.cpp.
#include "regexp/engine/unit_search.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_HAVE_AVX2_KERNEL 1
#endif

namespace regexp::engine {

bool ProbeFromSet(const UnitSet& set, int offset, UnitProbe& probe) {
  probe = UnitProbe{};
  probe.offset = offset;
  // Ranges found a word at a time: the next member, then the next non-member after it.
  auto next = [&](int from, bool member) {
    for (int w = from >> 6; w < 1024; ++w) {
      std::uint64_t bits = member ? set.Word(w) : ~set.Word(w);
      if (w == from >> 6) bits &= ~std::uint64_t{0} << (from & 63);
      if (bits != 0) return w * 64 + __builtin_ctzll(bits);
    }
    return 65536;
  };
  int u = 0;
  while (u < 65536) {
    u = next(u, true);
    if (u >= 65536) break;
    int lo = u;
    u = next(u, false);
    if (probe.rangeCount == kMaxProbeRanges) return false;
    probe.lo[probe.rangeCount] = static_cast<char16_t>(lo);
    probe.hi[probe.rangeCount] = static_cast<char16_t>(u - 1);
    ++probe.rangeCount;
  }
  return FinishProbe(probe);
}

bool FinishProbe(UnitProbe& probe) {
  probe.ascii = probe.rangeCount > 0 && probe.hi[probe.rangeCount - 1] < 128;
  if (probe.ascii)
    for (int r = 0; r < probe.rangeCount; ++r)
      for (int v = probe.lo[r]; v <= probe.hi[r]; ++v) probe.asciiRows[v & 15] |= static_cast<std::uint8_t>(1 << (v >> 4));
  if (probe.rangeCount == 2 && probe.lo[0] == probe.hi[0] && probe.lo[1] == probe.hi[1]) {
    const unsigned diff = probe.lo[0] ^ probe.lo[1];
    if ((diff & (diff - 1)) == 0) {
      probe.orMask = static_cast<char16_t>(diff);
      probe.lo[0] = probe.hi[0] = probe.lo[1];  // the unit with the bit set
      probe.rangeCount = 1;
    }
  }
  return probe.rangeCount > 0;
}

bool ProbeHolds(const UnitProbe& probe, std::u16string_view text, long long position) {
  long long at = position + probe.offset;
  if (at < 0 || at >= static_cast<long long>(text.size())) return probe.outsideMatches;
  const char16_t unit = text[static_cast<std::size_t>(at)] | probe.orMask;
  for (int r = 0; r < probe.rangeCount; ++r)
    if (unit >= probe.lo[r] && unit <= probe.hi[r]) return true;
  return false;
}

namespace {

bool AllHold(std::u16string_view text, long long p, const UnitProbe* probes, int count) {
  for (int k = 0; k < count; ++k)
    if (!ProbeHolds(probes[k], text, p)) return false;
  return true;
}

#ifdef VELMORA_HAVE_AVX2_KERNEL
// Positions [p, end) with every probed unit inside the text, whole blocks of 16 only: returns the first hit,
// or -1 with p left at the first position not scanned.
__attribute__((target("avx2"))) long long ScanAvx2(const char16_t* text, long long& p, long long end,
                                                   const UnitProbe* probes, int count) {
  struct Prepared {
    int offset;
    int ranges;
    __m256i orMask;
    __m256i lo[kMaxProbeRanges];
    __m256i span[kMaxProbeRanges];
  };
  Prepared prepared[4];
  for (int k = 0; k < count; ++k) {
    prepared[k].offset = probes[k].offset;
    prepared[k].ranges = probes[k].rangeCount;
    prepared[k].orMask = _mm256_set1_epi16(static_cast<short>(probes[k].orMask));
    for (int r = 0; r < probes[k].rangeCount; ++r) {
      prepared[k].lo[r] = _mm256_set1_epi16(static_cast<short>(probes[k].lo[r]));
      prepared[k].span[r] = _mm256_set1_epi16(static_cast<short>(probes[k].hi[r] - probes[k].lo[r]));
    }
  }
  for (; p + 16 <= end; p += 16) {
    __m256i all = _mm256_set1_epi16(-1);
    for (int k = 0; k < count; ++k) {
      const Prepared& pr = prepared[k];
      __m256i v = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + p + pr.offset)),
                                  pr.orMask);
      __m256i in = _mm256_setzero_si256();
      for (int r = 0; r < pr.ranges; ++r) {
        // unit - lo <= hi - lo, unsigned: min(d, span) == d.
        __m256i d = _mm256_sub_epi16(v, pr.lo[r]);
        in = _mm256_or_si256(in, _mm256_cmpeq_epi16(_mm256_min_epu16(d, pr.span[r]), d));
      }
      all = _mm256_and_si256(all, in);
    }
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(all));
    if (mask != 0) return p + __builtin_ctz(mask) / 2;
  }
  return -1;
}

// kCount probes of one range each, as vectors: Holds(at) has bit pair i set where every probe holds at
// position at + i.
template <int kCount>
struct OneRangeProbes {
  int offset[kCount];
  __m256i orMask[kCount], lo[kCount], span[kCount];

  __attribute__((target("avx2"))) explicit OneRangeProbes(const UnitProbe* probes) {
    for (int k = 0; k < kCount; ++k) {
      offset[k] = probes[k].offset;
      orMask[k] = _mm256_set1_epi16(static_cast<short>(probes[k].orMask));
      lo[k] = _mm256_set1_epi16(static_cast<short>(probes[k].lo[0]));
      span[k] = _mm256_set1_epi16(static_cast<short>(probes[k].hi[0] - probes[k].lo[0]));
    }
  }
  __attribute__((target("avx2"), always_inline)) __m256i Holds(const char16_t* at) const {
    __m256i all = _mm256_set1_epi16(-1);
    for (int k = 0; k < kCount; ++k) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset[k]));
      __m256i d = _mm256_sub_epi16(_mm256_or_si256(v, orMask[k]), lo[k]);
      all = _mm256_and_si256(all, _mm256_cmpeq_epi16(_mm256_min_epu16(d, span[k]), d));
    }
    return all;
  }
};

// The common case of one range per probe (a literal's units, a case pair), two blocks per round.
template <int kCount>
__attribute__((target("avx2"))) long long ScanAvx2OneRange(const char16_t* text, long long& p, long long end,
                                                            const UnitProbe* probes) {
  const OneRangeProbes<kCount> all(probes);
  for (; p + 32 <= end; p += 32) {
    __m256i a = all.Holds(text + p), b = all.Holds(text + p + 16);
    if (!_mm256_testz_si256(_mm256_or_si256(a, b), _mm256_or_si256(a, b))) {
      unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(a));
      if (mask != 0) return p + __builtin_ctz(mask) / 2;
      return p + 16 + __builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(b))) / 2;
    }
  }
  for (; p + 16 <= end; p += 16) {
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(all.Holds(text + p)));
    if (mask != 0) return p + __builtin_ctz(mask) / 2;
  }
  return -1;
}

// ScanAvx2OneRange's blocks, or where `stop` (offset 0) holds.
template <int kCount>
__attribute__((target("avx2"))) long long ScanAvx2OneRangeOrStop(const char16_t* text, long long& p, long long end,
                                                                  const UnitProbe* probes, const UnitProbe& stop) {
  const OneRangeProbes<kCount> all(probes);
  const OneRangeProbes<1> stops(&stop);
  for (; p + 16 <= end; p += 16) {
    const unsigned mask =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(all.Holds(text + p), stops.Holds(text + p))));
    if (mask != 0) return p + __builtin_ctz(mask) / 2;
  }
  return -1;
}

__attribute__((target("avx2"), always_inline)) inline __m256i EqUnit(const char16_t* at, __m256i unit) {
  return _mm256_cmpeq_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), unit);
}

// One probe of one unit, no mask: the commonest lead (a literal's rarest unit). A compare per block and four
// blocks per round, so the scan runs at the speed the memory delivers the text.
__attribute__((target("avx2"))) long long ScanAvx2Unit(const char16_t* text, long long& p, long long end,
                                                        const UnitProbe& probe) {
  const char16_t* base = text + probe.offset;
  const __m256i unit = _mm256_set1_epi16(static_cast<short>(probe.lo[0]));
  for (; p + 64 <= end; p += 64) {
    const __m256i a = EqUnit(base + p, unit), b = EqUnit(base + p + 16, unit), c = EqUnit(base + p + 32, unit), d = EqUnit(base + p + 48, unit);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (!_mm256_testz_si256(any, any)) {
      for (int block = 0; block < 4; ++block) {
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(EqUnit(base + p + 16 * block, unit)));
        if (mask != 0) return p + 16 * block + __builtin_ctz(mask) / 2;
      }
    }
  }
  for (; p + 16 <= end; p += 16) {
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(EqUnit(base + p, unit)));
    if (mask != 0) return p + __builtin_ctz(mask) / 2;
  }
  return -1;
}

// Probes of one unit each, no mask (a literal's two rarest units, a class's fixed neighbours): a compare per
// probe and block instead of the range test's four operations, and four blocks per round as ScanAvx2Unit.
template <int kCount>
__attribute__((target("avx2"))) long long ScanAvx2Units(const char16_t* text, long long& p, long long end,
                                                         const UnitProbe* probes) {
  const char16_t* base[kCount];
  __m256i unit[kCount];
  for (int k = 0; k < kCount; ++k) {
    base[k] = text + probes[k].offset;
    unit[k] = _mm256_set1_epi16(static_cast<short>(probes[k].lo[0]));
  }
  auto block = [&](long long at) __attribute__((target("avx2"), always_inline)) {
    __m256i all = EqUnit(base[0] + at, unit[0]);
    for (int k = 1; k < kCount; ++k) all = _mm256_and_si256(all, EqUnit(base[k] + at, unit[k]));
    return all;
  };
  for (; p + 64 <= end; p += 64) {
    const __m256i a = block(p), b = block(p + 16), c = block(p + 32), d = block(p + 48);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (_mm256_testz_si256(any, any)) continue;
    const __m256i blocks[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
      const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(blocks[i]));
      if (mask != 0) return p + 16 * i + __builtin_ctz(mask) / 2;
    }
  }
  for (; p + 16 <= end; p += 16) {
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(block(p)));
    if (mask != 0) return p + __builtin_ctz(mask) / 2;
  }
  return -1;
}

bool wideVectorsAllowed = true;

bool HaveAvx512() {
  static const bool have = __builtin_cpu_supports("avx512bw");
  return have && wideVectorsAllowed;
}

// The 512-bit kernel for probes of one range each, where the processor has it: a compare of 32 units lands in
// a mask register, so the probes' masks combine without vector work; four compares per probe and round. A
// probe of one unit without a mask (kUnits: every probe is one) is a single compare, the load folded into
// it; a range or a case pair costs an or, a subtraction and an unsigned compare. Half the instructions per
// unit of the 256-bit kernels, which matters where the text comes from the caches faster than they read it.
template <int kCount, bool kUnits>
__attribute__((target("avx512bw"))) long long ScanAvx512OneRange(const char16_t* text, long long& p, long long end,
                                                                  const UnitProbe* probes) {
  const char16_t* base[kCount];
  __m512i orMask[kCount], lo[kCount], span[kCount];
  for (int k = 0; k < kCount; ++k) {
    base[k] = text + probes[k].offset;
    orMask[k] = _mm512_set1_epi16(static_cast<short>(probes[k].orMask));
    lo[k] = _mm512_set1_epi16(static_cast<short>(probes[k].lo[0]));
    span[k] = _mm512_set1_epi16(static_cast<short>(probes[k].hi[0] - probes[k].lo[0]));
  }
  auto holds = [&](int k, long long at) __attribute__((target("avx512bw"), always_inline)) {
    const __m512i v = _mm512_loadu_si512(base[k] + at);
    if constexpr (kUnits) return _mm512_cmpeq_epi16_mask(v, lo[k]);
    return _mm512_cmple_epu16_mask(_mm512_sub_epi16(_mm512_or_si512(v, orMask[k]), lo[k]), span[k]);
  };
  auto block = [&](long long at) __attribute__((target("avx512bw"), always_inline)) {
    __mmask32 all = holds(0, at);
    for (int k = 1; k < kCount; ++k) all &= holds(k, at);
    return static_cast<std::uint64_t>(all);
  };
  // A scan that ends within a few blocks (the next quote of a text, a run's end) costs a block, not a round.
  // The first block is read where the scan starts; the next ones from where the lead probe's loads fill
  // whole cache lines (at most 32 units on, all of them in the first block), since a 64-byte load that
  // straddles two lines costs two, and the scans that run on are the ones the memory feeds.
  if (p + 32 <= end) {
    const std::uint64_t mask = block(p);
    if (mask != 0) return p + __builtin_ctzll(mask);
    const auto misalign = static_cast<long long>(reinterpret_cast<std::uintptr_t>(base[0] + p) & 63) / 2;
    p += 32 - misalign;
  }
  if (p + 32 <= end) {
    const std::uint64_t mask = block(p);
    if (mask != 0) return p + __builtin_ctzll(mask);
    p += 32;
  }
  for (; p + 128 <= end; p += 128) {
    const std::uint64_t low = block(p) | block(p + 32) << 32;
    const std::uint64_t high = block(p + 64) | block(p + 96) << 32;
    if ((low | high) == 0) continue;
    return low != 0 ? p + __builtin_ctzll(low) : p + 64 + __builtin_ctzll(high);
  }
  for (; p + 32 <= end; p += 32) {
    const std::uint64_t mask = block(p);
    if (mask != 0) return p + __builtin_ctzll(mask);
  }
  return -1;
}

template <bool kUnits>
long long ScanAvx512OneRangeProbes(const char16_t* text, long long& p, long long end, const UnitProbe* probes,
                                   int count) {
  switch (count) {
    case 1: return ScanAvx512OneRange<1, kUnits>(text, p, end, probes);
    case 2: return ScanAvx512OneRange<2, kUnits>(text, p, end, probes);
    case 3: return ScanAvx512OneRange<3, kUnits>(text, p, end, probes);
    default: return ScanAvx512OneRange<4, kUnits>(text, p, end, probes);
  }
}

long long ScanAvx2OneRangeProbes(const char16_t* text, long long& p, long long end, const UnitProbe* probes,
                                 int count) {
  bool units = true;
  for (int k = 0; k < count; ++k) units = units && probes[k].orMask == 0 && probes[k].lo[0] == probes[k].hi[0];
  // The 512-bit kernel leaves fewer than 32 positions, which the 256-bit one below takes down to 16.
  if (HaveAvx512()) {
    const long long hit = units ? ScanAvx512OneRangeProbes<true>(text, p, end, probes, count)
                                : ScanAvx512OneRangeProbes<false>(text, p, end, probes, count);
    if (hit >= 0 || p + 16 > end) return hit;
  }
  if (units) {
    switch (count) {
      case 1: return ScanAvx2Unit(text, p, end, probes[0]);
      case 2: return ScanAvx2Units<2>(text, p, end, probes);
      case 3: return ScanAvx2Units<3>(text, p, end, probes);
      default: return ScanAvx2Units<4>(text, p, end, probes);
    }
  }
  switch (count) {
    case 1: return ScanAvx2OneRange<1>(text, p, end, probes);
    case 2: return ScanAvx2OneRange<2>(text, p, end, probes);
    case 3: return ScanAvx2OneRange<3>(text, p, end, probes);
    default: return ScanAvx2OneRange<4>(text, p, end, probes);
  }
}

// Probes of several ranges cost a compare per range in every block, while the rarest probe (probes[0]) alone
// rules out nearly every position: the one-range probes are scanned with the fast kernel and the others are
// checked at each position they pass. When those checks fail often (more than once per kLeadMissSpan units
// after kLeadMisses misses), the rest of the range goes to the kernel that tests every probe in every block,
// so a poor lead costs a bounded share over that kernel.
constexpr int kLeadMisses = 16;
constexpr int kLeadMissSpan = 64;

long long ScanAvx2Lead(std::u16string_view text, long long& p, long long end, const UnitProbe* probes, int count) {
  UnitProbe lead[4], rest[4];
  int leadCount = 0, restCount = 0;
  for (int k = 0; k < count; ++k) (probes[k].rangeCount == 1 ? lead[leadCount++] : rest[restCount++]) = probes[k];
  const long long from = p;
  long long misses = 0;
  while (p < end) {
    long long q = p;
    const long long hit = ScanAvx2OneRangeProbes(text.data(), q, end, lead, leadCount);
    if (hit < 0) {
      p = q;
      return -1;
    }
    if (AllHold(text, hit, rest, restCount)) return hit;
    p = hit + 1;
    if (++misses >= kLeadMisses && misses * kLeadMissSpan > p - from) return ScanAvx2(text.data(), p, end, probes, count);
  }
  return -1;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

#ifdef VELMORA_HAVE_AVX2_KERNEL
// ASCII sets: units capped at 255 and packed to bytes, so every unit from 128 up lands on a row without
// members, then two nibble lookups. (The pack saturates as signed: without the cap a unit from U+8000 up
// would become 0 and pass for U+0000.)
__attribute__((target("avx2"))) std::uint64_t MemberMaskAscii(const char16_t* at, const UnitProbe& probe) {
  const __m256i rows = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(probe.asciiRows)));
  const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64,
                                        -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i cap = _mm256_set1_epi16(0xFF);
  std::uint64_t mask = 0;
  for (int half = 0; half < 2; ++half) {
    const __m256i* p = reinterpret_cast<const __m256i*>(at + 32 * half);
    const __m256i first = _mm256_min_epu16(_mm256_loadu_si256(p), cap);
    const __m256i second = _mm256_min_epu16(_mm256_loadu_si256(p + 1), cap);
    __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
    __m256i row = _mm256_shuffle_epi8(rows, _mm256_and_si256(bytes, nibble));
    __m256i bit = _mm256_shuffle_epi8(bits, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
    __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), _mm256_setzero_si256());
    mask |= static_cast<std::uint64_t>(~static_cast<std::uint32_t>(_mm256_movemask_epi8(none))) << (32 * half);
  }
  return mask;
}

__attribute__((target("avx2"))) std::uint64_t MemberMaskAvx2(const char16_t* at, const UnitProbe& probe) {
  if (probe.ascii && probe.orMask == 0) return MemberMaskAscii(at, probe);
  const __m256i orMask = _mm256_set1_epi16(static_cast<short>(probe.orMask));
  __m256i in[4];
  for (int b = 0; b < 4; ++b) {
    __m256i v = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16 * b)), orMask);
    in[b] = _mm256_setzero_si256();
    for (int r = 0; r < probe.rangeCount; ++r) {
      __m256i d = _mm256_sub_epi16(v, _mm256_set1_epi16(static_cast<short>(probe.lo[r])));
      __m256i span = _mm256_set1_epi16(static_cast<short>(probe.hi[r] - probe.lo[r]));
      in[b] = _mm256_or_si256(in[b], _mm256_cmpeq_epi16(_mm256_min_epu16(d, span), d));
    }
  }
  // Two blocks of 16-bit lanes to bytes in order: packs interleaves the 128-bit halves, the permute undoes it.
  __m256i low = _mm256_permute4x64_epi64(_mm256_packs_epi16(in[0], in[1]), 0xD8);
  __m256i high = _mm256_permute4x64_epi64(_mm256_packs_epi16(in[2], in[3]), 0xD8);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32);
}
#endif

#ifdef VELMORA_HAVE_AVX2_KERNEL
__attribute__((target("avx2"))) long long ScanOneRangeAvx2(const char16_t* text, long long p, long long end,
                                                           const UnitProbe& probe) {
  const __m256i orMask = _mm256_set1_epi16(static_cast<short>(probe.orMask));
  const __m256i lo = _mm256_set1_epi16(static_cast<short>(probe.lo[0]));
  const __m256i span = _mm256_set1_epi16(static_cast<short>(probe.hi[0] - probe.lo[0]));
  for (; p + 16 <= end; p += 16) {
    __m256i d = _mm256_sub_epi16(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + p)), orMask), lo);
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_min_epu16(d, span), d)));
    if (mask != 0) return p + __builtin_ctz(mask) / 2;
  }
  for (; p < end; ++p) {
    const char16_t unit = text[p] | probe.orMask;
    if (static_cast<char16_t>(unit - probe.lo[0]) <= static_cast<char16_t>(probe.hi[0] - probe.lo[0])) return p;
  }
  return -1;
}

// ScanOneRangeBack's kernel over [0, end): 64 units a round from the end down, then 16; the rest (fewer than
// 16 at the text's start) is left to the caller, with end at the first position not scanned.
__attribute__((target("avx2"))) long long ScanOneRangeBackAvx2(const char16_t* text, long long& end,
                                                               const UnitProbe& probe) {
  const OneRangeProbes<1> in(&probe);
  for (; end >= 64; end -= 64) {
    const __m256i a = in.Holds(text + end - 64), b = in.Holds(text + end - 48), c = in.Holds(text + end - 32),
                  d = in.Holds(text + end - 16);
    const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
    if (_mm256_testz_si256(any, any)) continue;
    const __m256i blocks[4] = {d, c, b, a};
    for (int i = 0; i < 4; ++i) {
      const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(blocks[i]));
      if (mask != 0) return end - 16 * i - 16 + (31 - __builtin_clz(mask)) / 2;
    }
  }
  for (; end >= 16; end -= 16) {
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(in.Holds(text + end - 16)));
    if (mask != 0) return end - 16 + (31 - __builtin_clz(mask)) / 2;
  }
  return -1;
}
#endif

}  // namespace

void AllowWideVectors(bool allow) {
#ifdef VELMORA_HAVE_AVX2_KERNEL
  wideVectorsAllowed = allow;
#endif
}

int ScanOneRangeBack(std::u16string_view text, int last, const UnitProbe& probe) {
  long long end = static_cast<long long>(last) + 1;
#ifdef VELMORA_HAVE_AVX2_KERNEL
  if (HaveAvx2()) {
    const long long hit = ScanOneRangeBackAvx2(text.data(), end, probe);
    if (hit >= 0) return static_cast<int>(hit);
  }
#endif
  for (long long p = end - 1; p >= 0; --p) {
    const char16_t unit = text[p] | probe.orMask;
    if (static_cast<char16_t>(unit - probe.lo[0]) <= static_cast<char16_t>(probe.hi[0] - probe.lo[0]))
      return static_cast<int>(p);
  }
  return -1;
}

int ScanOneRange(std::u16string_view text, int from, const UnitProbe& probe) {
#ifdef VELMORA_HAVE_AVX2_KERNEL
  if (HaveAvx2()) return static_cast<int>(ScanOneRangeAvx2(text.data(), from, static_cast<long long>(text.size()), probe));
#endif
  for (std::size_t p = static_cast<std::size_t>(from); p < text.size(); ++p) {
    const char16_t unit = text[p] | probe.orMask;
    if (static_cast<char16_t>(unit - probe.lo[0]) <= static_cast<char16_t>(probe.hi[0] - probe.lo[0]))
      return static_cast<int>(p);
  }
  return -1;
}

bool MemberMasksAreVectors() {
#ifdef VELMORA_HAVE_AVX2_KERNEL
  return HaveAvx2();
#else
  return false;
#endif
}

std::uint64_t MemberMask(std::u16string_view text, long long base, const UnitProbe& probe) {
  const long long length = static_cast<long long>(text.size());
#ifdef VELMORA_HAVE_AVX2_KERNEL
  if (base + 64 <= length && HaveAvx2()) return MemberMaskAvx2(text.data() + base, probe);
#endif
  UnitProbe atZero = probe;
  atZero.offset = 0;
  atZero.outsideMatches = false;
  std::uint64_t mask = 0;
  for (int i = 0; i < 64 && base + i < length; ++i)
    if (ProbeHolds(atZero, text, base + i)) mask |= std::uint64_t{1} << i;
  return mask;
}

int ScanProbes(std::u16string_view text, int from, int last, const UnitProbe* probes, int count) {
  const long long length = static_cast<long long>(text.size());
  long long p = from;
  const long long stop = static_cast<long long>(last) + 1;
  if (p >= stop) return -1;
#ifdef VELMORA_HAVE_AVX2_KERNEL
  if (count > 0 && count <= 4 && HaveAvx2()) {
    int minOffset = 0, maxOffset = 0;
    for (int k = 0; k < count; ++k) {
      minOffset = std::min(minOffset, probes[k].offset);
      maxOffset = std::max(maxOffset, probes[k].offset);
    }
    // Vector positions: p + minOffset >= 0 and p + 15 + maxOffset < length.
    const long long vectorFrom = std::max<long long>(p, -static_cast<long long>(minOffset));
    const long long vectorEnd = std::min<long long>(stop, length - maxOffset);
    for (; p < std::min(vectorFrom, stop); ++p)
      if (AllHold(text, p, probes, count)) return static_cast<int>(p);
    if (p < vectorEnd) {
      bool oneRange = true;
      for (int k = 0; k < count; ++k) oneRange = oneRange && probes[k].rangeCount == 1;
      long long hit;
      if (oneRange) {
        hit = ScanAvx2OneRangeProbes(text.data(), p, vectorEnd, probes, count);
      } else if (probes[0].rangeCount == 1) {
        hit = ScanAvx2Lead(text, p, vectorEnd, probes, count);
      } else {
        hit = ScanAvx2(text.data(), p, vectorEnd, probes, count);
      }
      if (hit >= 0) return static_cast<int>(hit);
    }
  }
#endif
  for (; p < stop; ++p)
    if (AllHold(text, p, probes, count)) return static_cast<int>(p);
  return -1;
}

int ScanProbesOrStop(std::u16string_view text, int from, const UnitProbe* probes, int count, const UnitProbe& stop) {
  const long long length = static_cast<long long>(text.size());
  const auto holds = [&](long long q) { return ProbeHolds(stop, text, q) || AllHold(text, q, probes, count); };
  long long p = from;
#ifdef VELMORA_HAVE_AVX2_KERNEL
  bool oneRange = count >= 1 && count <= 4 && stop.rangeCount == 1 && stop.offset == 0;
  int minOffset = 0, maxOffset = 0;
  for (int k = 0; k < count && oneRange; ++k) {
    oneRange = probes[k].rangeCount == 1;
    minOffset = std::min(minOffset, probes[k].offset);
    maxOffset = std::max(maxOffset, probes[k].offset);
  }
  if (oneRange && HaveAvx2()) {
    // Vector positions: p + minOffset >= 0 and p + 15 + maxOffset < length.
    for (; p < std::min(-static_cast<long long>(minOffset), length); ++p)
      if (holds(p)) return static_cast<int>(p);
    const long long vectorEnd = length - maxOffset;
    long long hit = -1;
    switch (count) {
      case 1: hit = ScanAvx2OneRangeOrStop<1>(text.data(), p, vectorEnd, probes, stop); break;
      case 2: hit = ScanAvx2OneRangeOrStop<2>(text.data(), p, vectorEnd, probes, stop); break;
      case 3: hit = ScanAvx2OneRangeOrStop<3>(text.data(), p, vectorEnd, probes, stop); break;
      default: hit = ScanAvx2OneRangeOrStop<4>(text.data(), p, vectorEnd, probes, stop); break;
    }
    if (hit >= 0) return static_cast<int>(hit);
  }
#endif
  for (; p < length; ++p)
    if (holds(p)) return static_cast<int>(p);
  return -1;
}

}  // namespace regexp::engine
