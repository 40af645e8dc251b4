// The multi-literal searcher (multi_literal.h). Entry point: MultiLiteralSearcher::Find.
// Tests: tests/engine/multi_literal_test.cpp.
#include "regexp/engine/multi_literal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <numeric>

#include "regexp/engine/analysis.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_HAVE_AVX2_KERNEL 1
#endif

namespace regexp::engine {

std::unique_ptr<const MultiLiteralSearcher> MultiLiteralSearcher::Build(std::vector<Literal> literals) {
  if (literals.empty() || literals.size() > static_cast<std::size_t>(kMaxLiterals)) return nullptr;
  int minLength = INT_MAX;
  for (const Literal& literal : literals) {
    if (literal.empty() || literal.size() > static_cast<std::size_t>(kMaxLength)) return nullptr;
    for (const LiteralUnits& at : literal)
      if (at.count < 1 || at.count > kMaxUnitsPerOffset) return nullptr;
    minLength = std::min(minLength, static_cast<int>(literal.size()));
  }
  std::unique_ptr<MultiLiteralSearcher> searcher(new MultiLiteralSearcher);
  searcher->minLength_ = minLength;
  // Past sixteen literals (three or more to a bucket) the nibble tables fill up: a fourth offset rules out the
  // positions that three let through (64 case-blind words let most positions of a text through three); with
  // fewer it costs more than the checks it spares.
  const int fingerprint = std::min(literals.size() > 16 ? kMaxFingerprint : 3, minLength);
  searcher->fingerprint_ = fingerprint;
  // The offsets hashed are the window, common to every literal, where the literals' units are rarest: the
  // share of text positions a bucket's tables let through, summed over the literals, each the product over
  // the window of its units' shares in ordinary text (UnitShare; a case pair or a small class adds its
  // units' shares): "Sherlock Holmes" is hashed at "k H", not at "She", and "agggtaaa" where its g's are.
  // A window of ASCII units only counts half: its hash is the unit itself, with every other unit on one value
  // no literal has, which the kernel computes in a quarter of the operations (the case-folded "s" and "k"
  // bring U+017F and U+212A into a case-blind literal's window).
  double fewest = -1;
  for (int offset = 0; offset + fingerprint <= minLength; ++offset) {
    double passing = 0;
    bool ascii = true;
    for (const Literal& literal : literals) {
      double product = 1;
      for (int k = 0; k < fingerprint; ++k) {
        const LiteralUnits& at = literal[offset + k];
        double share = 0;
        for (int i = 0; i < at.count; ++i) {
          share += UnitShare(at.units[i]);
          ascii = ascii && at.units[i] < kAsciiHashCap;
        }
        product *= share;
      }
      passing += product;
    }
    const double cost = ascii ? passing : 2 * passing;
    if (fewest < 0 || cost < fewest) {
      fewest = cost;
      searcher->offset_ = offset;
      searcher->asciiHash_ = ascii;
    }
  }
  const int first = searcher->offset_;

  // Up to eight literals get a bucket each; more are sorted by their first units, so that literals sharing a
  // start share a bucket, and cut into eight runs. A bucket keeps its literals in index order.
  std::vector<int> order(literals.size());
  std::iota(order.begin(), order.end(), 0);
  if (literals.size() > 8) {
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      for (int k = first; k < first + fingerprint; ++k) {
        const char16_t ua = literals[a][k].units[0], ub = literals[b][k].units[0];
        if (ua != ub) return ua < ub;
      }
      return false;
    });
  }
  const std::size_t perBucket = (literals.size() + 7) / 8;
  for (std::size_t i = 0; i < order.size(); ++i) searcher->buckets_[i / perBucket].push_back(order[i]);
  for (int b = 0; b < 8; ++b) {
    std::sort(searcher->buckets_[b].begin(), searcher->buckets_[b].end());
    for (int index : searcher->buckets_[b]) {
      for (int k = 0; k < fingerprint; ++k) {
        const LiteralUnits& at = literals[index][first + k];
        for (int i = 0; i < at.count; ++i) {
          const std::uint8_t h = searcher->Hash(at.units[i]);
          const std::uint8_t bit = static_cast<std::uint8_t>(1u << b);
          searcher->nibbleLo_[k][h & 15] |= bit;
          searcher->nibbleLo_[k][16 + (h & 15)] |= bit;
          searcher->nibbleHi_[k][h >> 4] |= bit;
          searcher->nibbleHi_[k][16 + (h >> 4)] |= bit;
          searcher->byteTable_[k][h] |= bit;
        }
      }
    }
  }
  for (const Literal& literal : literals) {
    QuickCheck quick;
    for (int k = 0; k < kQuickUnits && k < static_cast<int>(literal.size()); ++k) {
      const LiteralUnits& at = literal[k];
      std::uint64_t laneMask = 0, laneValue = 0;
      if (at.count == 1) {
        laneMask = 0xFFFF;
        laneValue = at.units[0];
      } else if (at.count == 2 && __builtin_popcount(at.units[0] ^ at.units[1]) == 1) {
        laneMask = 0xFFFF & ~static_cast<unsigned>(at.units[0] ^ at.units[1]);
        laneValue = at.units[0] & laneMask;
      }
      quick.mask |= laneMask << (16 * k);
      quick.value |= laneValue << (16 * k);
    }
    searcher->quick_.push_back(quick);
  }
  searcher->literals_ = std::move(literals);
  return searcher;
}

int MultiLiteralSearcher::Verify(const char16_t* text, long long textLength, long long at, unsigned buckets,
                                 std::uint64_t& compared) const {
  const long long p = at - offset_;
  int best = INT_MAX;
  // The first kQuickUnits units at p as one word, when they lie in the text.
  std::uint64_t word = 0;
  const bool quick = p + kQuickUnits <= textLength;
  if (quick) std::memcpy(&word, text + p, sizeof word);
  for (; buckets != 0; buckets &= buckets - 1) {
    for (int index : buckets_[__builtin_ctz(buckets)]) {
      if (index >= best) break;
      const Literal& literal = literals_[index];
      const long long length = static_cast<long long>(literal.size());
      if (length > textLength - p) continue;
      if (quick && (word & quick_[index].mask) != quick_[index].value) {
        ++compared;
        continue;
      }
      long long k = 0;
      while (k < length && literal[k].Has(text[p + k])) ++k;
      compared += static_cast<std::uint64_t>(k) + 1;
      if (k == length) {
        best = index;
        break;
      }
    }
  }
  return best == INT_MAX ? -1 : best;
}

bool MultiLiteralSearcher::Taken(long long at, int literal, Batch* batch) const {
  if (!batch) return true;
  const long long start = at - offset_;
  int* slots = batch->slots + static_cast<std::ptrdiff_t>(batch->count) * batch->stride;
  slots[0] = static_cast<int>(start);
  slots[1] = static_cast<int>(start + static_cast<long long>(literals_[literal].size()));
  batch->resume = at + static_cast<long long>(literals_[literal].size());
  return ++batch->count == batch->capacity;
}

long long MultiLiteralSearcher::FindPortable(const char16_t* text, long long textLength, long long p, long long last,
                                             int& literal, std::uint64_t& compared, Batch* batch) const {
  for (; p <= last; ++p) {
    unsigned buckets = byteTable_[0][Hash(text[p])];
    for (int k = 1; k < fingerprint_ && buckets != 0; ++k) buckets &= byteTable_[k][Hash(text[p + k])];
    if (buckets == 0) continue;
    literal = Verify(text, textLength, p, buckets, compared);
    if (literal < 0) continue;
    if (Taken(p, literal, batch)) return p;
    p = batch->resume - 1;
  }
  return -1;
}

#ifdef VELMORA_HAVE_AVX2_KERNEL
namespace {

// LiteralHash of 16 units, in the low byte of each lane (the high bytes clear).
__attribute__((target("avx2"), always_inline)) inline __m256i Hashes16(__m256i x) {
  const __m256i hi = _mm256_srli_epi16(x, 8);
  const __m256i mark = _mm256_andnot_si256(_mm256_cmpeq_epi16(hi, _mm256_setzero_si256()), _mm256_set1_epi16(0x80));
  return _mm256_and_si256(_mm256_xor_si256(_mm256_xor_si256(x, hi), mark), _mm256_set1_epi16(0x00FF));
}

// The hashes of 32 units from `at`, one byte each, in text order: LiteralHash, or with kAscii the unit
// capped at kAsciiHashCap (the cap is below 0x100, so the pack's saturation never changes a lane).
template <bool kAscii>
__attribute__((target("avx2"), always_inline)) inline __m256i Hashes32(const char16_t* at) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16));
  if constexpr (kAscii) {
    const __m256i cap = _mm256_set1_epi16(kAsciiHashCap);
    a = _mm256_min_epu16(a, cap);
    b = _mm256_min_epu16(b, cap);
  } else {
    a = Hashes16(a);
    b = Hashes16(b);
  }
  // The pack interleaves the two inputs by 128-bit lane; the permutation puts the bytes back in order.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

// The buckets whose literals may have each of 32 hashed units at one offset, from its two nibble tables.
__attribute__((target("avx2"), always_inline)) inline __m256i Buckets(__m256i lo, __m256i hi, __m256i hashLow,
                                                                     __m256i hashHigh) {
  return _mm256_and_si256(_mm256_shuffle_epi8(lo, hashLow), _mm256_shuffle_epi8(hi, hashHigh));
}

// Bytes j of `now` moved up by n (1..3): byte j is now[j - n], or earlier[32 + j - n] for j < n.
template <int n>
__attribute__((target("avx2"), always_inline)) inline __m256i ShiftIn(__m256i now, __m256i earlier) {
  return _mm256_alignr_epi8(now, _mm256_permute2x128_si256(earlier, now, 0x21), 16 - n);
}

// The candidates' buckets of the 32 starts that end their window in this block: offset k's answers moved up
// by fingerprint - 1 - k, the earlier ones' missing bytes taken from the block before (earlier[k]).
template <int kFingerprint>
__attribute__((target("avx2"), always_inline)) inline __m256i Starts(const __m256i* now, const __m256i* earlier) {
  __m256i all = now[kFingerprint - 1];
  if constexpr (kFingerprint >= 2) all = _mm256_and_si256(all, ShiftIn<1>(now[kFingerprint - 2], earlier[kFingerprint - 2]));
  if constexpr (kFingerprint >= 3) all = _mm256_and_si256(all, ShiftIn<2>(now[kFingerprint - 3], earlier[kFingerprint - 3]));
  if constexpr (kFingerprint >= 4) all = _mm256_and_si256(all, ShiftIn<3>(now[kFingerprint - 4], earlier[kFingerprint - 4]));
  return all;
}

bool HaveAvx512() {
  static const bool have = __builtin_cpu_supports("avx512bw");
  return have;
}

// GCC 12's headers give several 512-bit intrinsics an undefined vector as their unused pass-through, which its
// own -Wuninitialized then reports at every use; nothing here reads such a vector.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// LiteralHash of 32 units, narrowed to bytes in order.
__attribute__((target("avx512bw"), always_inline)) inline __m256i Hashes32Of512(__m512i x) {
  const __m512i hi = _mm512_srli_epi16(x, 8);
  const __m512i mark = _mm512_maskz_mov_epi16(_mm512_test_epi16_mask(hi, hi), _mm512_set1_epi16(0x80));
  return _mm512_cvtepi16_epi8(_mm512_xor_si512(_mm512_xor_si512(x, hi), mark));
}

// The 512-bit forms, 64 units a block: the units narrowed to bytes in order by one instruction per 32 (for an
// ASCII window the unsigned saturation is the hash: every unit from 0x80 up lands on 0x80..0xFF, rows no
// literal has), the nibble lookups per 128-bit lane as before, and the shift across blocks over 64-byte lanes.
template <bool kAscii>
__attribute__((target("avx512bw"), always_inline)) inline __m512i Hashes64(const char16_t* at) {
  __m512i a = _mm512_loadu_si512(at), b = _mm512_loadu_si512(at + 32);
  __m256i low, high;
  if constexpr (kAscii) {
    low = _mm512_cvtusepi16_epi8(a);
    high = _mm512_cvtusepi16_epi8(b);
  } else {
    low = Hashes32Of512(a);
    high = Hashes32Of512(b);
  }
  return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

template <int n>
__attribute__((target("avx512bw"), always_inline)) inline __m512i ShiftIn512(__m512i now, __m512i earlier) {
  // Each 128-bit lane of `now` preceded by the lane before it in text order (the first by earlier's last).
  return _mm512_alignr_epi8(now, _mm512_alignr_epi64(now, earlier, 6), 16 - n);
}

template <int kFingerprint>
__attribute__((target("avx512bw"), always_inline)) inline __m512i Starts512(const __m512i* now, const __m512i* earlier) {
  __m512i all = now[kFingerprint - 1];
  if constexpr (kFingerprint >= 2) all = _mm512_and_si512(all, ShiftIn512<1>(now[kFingerprint - 2], earlier[kFingerprint - 2]));
  if constexpr (kFingerprint >= 3) all = _mm512_and_si512(all, ShiftIn512<2>(now[kFingerprint - 3], earlier[kFingerprint - 3]));
  if constexpr (kFingerprint >= 4) all = _mm512_and_si512(all, ShiftIn512<3>(now[kFingerprint - 4], earlier[kFingerprint - 4]));
  return all;
}

}  // namespace

// FindVectorFor's blocks of 64 units with 512-bit operations; the same starts, the same answers.
template <int kFingerprint, bool kAscii>
__attribute__((target("avx512bw"))) long long MultiLiteralSearcher::FindVector512For(const char16_t* text,
                                                                                    long long textLength,
                                                                                    long long& p, long long last,
                                                                                    int& literal,
                                                                                    std::uint64_t& compared, Batch* batch) const {
  __m512i lo[kFingerprint], hi[kFingerprint], earlier[kFingerprint];
  for (int k = 0; k < kFingerprint; ++k) {
    lo[k] = _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(nibbleLo_[k])));
    hi[k] = _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(nibbleHi_[k])));
    earlier[k] = _mm512_setzero_si512();
  }
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  constexpr int kShift = kFingerprint - 1;
  alignas(64) std::uint8_t buckets[64];
  long long block = p;
  for (; block + 64 <= textLength && block - kShift <= last; block += 64) {
    const __m512i h = Hashes64<kAscii>(text + block);
    const __m512i hl = _mm512_and_si512(h, nibble);
    const __m512i hh = _mm512_and_si512(_mm512_srli_epi16(h, 4), nibble);
    __m512i now[kFingerprint];
    for (int k = 0; k < kFingerprint; ++k)
      now[k] = _mm512_and_si512(_mm512_shuffle_epi8(lo[k], hl), _mm512_shuffle_epi8(hi[k], hh));
    const __m512i all = Starts512<kFingerprint>(now, earlier);
    for (int k = 0; k < kFingerprint; ++k) earlier[k] = now[k];
    std::uint64_t mask = _mm512_test_epi8_mask(all, all);
    if (mask == 0) continue;
    _mm512_store_si512(buckets, all);
    for (; mask != 0; mask &= mask - 1) {
      const int j = __builtin_ctzll(mask);
      const long long start = block + j - kShift;
      if (start > last) {
        p = last + 1;
        return -1;
      }
      if (batch && start < batch->resume) continue;  // inside the batch's last match
      literal = Verify(text, textLength, start, buckets[j], compared);
      if (literal >= 0 && Taken(start, literal, batch)) {
        p = start;
        return start;
      }
    }
  }
  p = std::max(p, block - kShift);
  if (batch) p = std::max(p, batch->resume);
  return -1;
}

#pragma GCC diagnostic pop

// Each block of 32 units is hashed once; a start's offsets k lie in this block or the one before, so the
// offset tables' answers for the earlier offsets are shifted in from the previous block's. Block b tests the
// starts b - (fingerprint_ - 1) + j, j < 32; the first block's "previous" answers are empty, so it tests
// nothing before the `p` it was given.
template <int kFingerprint, bool kAscii>
__attribute__((target("avx2"))) long long MultiLiteralSearcher::FindVectorFor(const char16_t* text,
                                                                             long long textLength, long long& p,
                                                                             long long last, int& literal,
                                                                             std::uint64_t& compared, Batch* batch) const {
  __m256i lo[kFingerprint], hi[kFingerprint], earlier[kFingerprint];
  for (int k = 0; k < kFingerprint; ++k) {
    lo[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(nibbleLo_[k]));
    hi[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(nibbleHi_[k]));
    earlier[k] = _mm256_setzero_si256();
  }
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  constexpr int kShift = kFingerprint - 1;
  alignas(32) std::uint8_t buckets[32];
  long long block = p;
  for (; block + 32 <= textLength && block - kShift <= last; block += 32) {
    const __m256i h = Hashes32<kAscii>(text + block);
    const __m256i hl = _mm256_and_si256(h, nibble);
    const __m256i hh = _mm256_and_si256(_mm256_srli_epi16(h, 4), nibble);
    __m256i now[kFingerprint];
    for (int k = 0; k < kFingerprint; ++k) now[k] = Buckets(lo[k], hi[k], hl, hh);
    const __m256i all = Starts<kFingerprint>(now, earlier);
    for (int k = 0; k < kFingerprint; ++k) earlier[k] = now[k];
    unsigned mask = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, _mm256_setzero_si256())));
    if (mask == 0) continue;
    _mm256_store_si256(reinterpret_cast<__m256i*>(buckets), all);
    for (; mask != 0; mask &= mask - 1) {
      const int j = __builtin_ctz(mask);
      const long long start = block + j - kShift;
      if (start > last) {
        p = last + 1;
        return -1;
      }
      if (batch && start < batch->resume) continue;  // inside the batch's last match
      literal = Verify(text, textLength, start, buckets[j], compared);
      if (literal >= 0 && Taken(start, literal, batch)) {
        p = start;
        return start;
      }
    }
  }
  p = std::max(p, block - kShift);
  if (batch) p = std::max(p, batch->resume);
  return -1;
}

long long MultiLiteralSearcher::FindVector(const char16_t* text, long long textLength, long long& p, long long last,
                                           int& literal, std::uint64_t& compared, bool wide, Batch* batch) const {
  using Kernel = long long (MultiLiteralSearcher::*)(const char16_t*, long long, long long&, long long, int&,
                                                     std::uint64_t&, Batch*) const;
  static constexpr Kernel kKernels[2][kMaxFingerprint] = {
      {&MultiLiteralSearcher::FindVectorFor<1, false>, &MultiLiteralSearcher::FindVectorFor<2, false>,
       &MultiLiteralSearcher::FindVectorFor<3, false>, &MultiLiteralSearcher::FindVectorFor<4, false>},
      {&MultiLiteralSearcher::FindVectorFor<1, true>, &MultiLiteralSearcher::FindVectorFor<2, true>,
       &MultiLiteralSearcher::FindVectorFor<3, true>, &MultiLiteralSearcher::FindVectorFor<4, true>}};
  static constexpr Kernel kKernels512[2][kMaxFingerprint] = {
      {&MultiLiteralSearcher::FindVector512For<1, false>, &MultiLiteralSearcher::FindVector512For<2, false>,
       &MultiLiteralSearcher::FindVector512For<3, false>, &MultiLiteralSearcher::FindVector512For<4, false>},
      {&MultiLiteralSearcher::FindVector512For<1, true>, &MultiLiteralSearcher::FindVector512For<2, true>,
       &MultiLiteralSearcher::FindVector512For<3, true>, &MultiLiteralSearcher::FindVector512For<4, true>}};
  // The 512-bit kernel leaves the text's last 64 units or fewer to the 256-bit one.
  if (wide && HaveAvx512()) {
    const long long hit =
        (this->*kKernels512[asciiHash_][fingerprint_ - 1])(text, textLength, p, last, literal, compared, batch);
    if (hit >= 0 || p > last) return hit;
  }
  return (this->*kKernels[asciiHash_][fingerprint_ - 1])(text, textLength, p, last, literal, compared, batch);
}
#endif

int MultiLiteralSearcher::FindWholeMatches(std::u16string_view text, int from, int last, int* slots, int stride,
                                           int capacity, std::uint64_t& units, Kernel kernel) const {
  const long long length = static_cast<long long>(text.size());
  const long long lastAt = std::min<long long>(last, length - minLength_) + offset_;
  long long p = static_cast<long long>(from) + offset_;
  if (p > lastAt || capacity <= 0) return 0;
  Batch batch{slots, stride, capacity, 0, p};
  const long long first = p;
  std::uint64_t compared = 0;
  int literal = -1;
  long long at = -1;
#ifdef VELMORA_HAVE_AVX2_KERNEL
  if (kernel != Kernel::kPortable && HaveAvx2())
    at = FindVector(text.data(), length, p, lastAt, literal, compared, kernel == Kernel::kBest, &batch);
#endif
  if (at < 0) {
    p = std::max(p, batch.resume);
    if (p <= lastAt) at = FindPortable(text.data(), length, p, lastAt, literal, compared, &batch);
  }
  units += static_cast<std::uint64_t>((at < 0 ? lastAt + 1 : batch.resume) - first) + compared;
  return batch.count;
}

MultiLiteralSearcher::Hit MultiLiteralSearcher::Find(std::u16string_view text, int from, int last,
                                                     Kernel kernel) const {
  const long long length = static_cast<long long>(text.size());
  // The kernels walk the positions of the hashed window: a literal starting at s has it at s + offset_.
  const long long lastAt = std::min<long long>(last, length - minLength_) + offset_;
  long long p = static_cast<long long>(from) + offset_;
  Hit hit;
  if (p > lastAt) return hit;
  long long at = -1;
  const long long first = p;
  std::uint64_t compared = 0;
#ifdef VELMORA_HAVE_AVX2_KERNEL
  if (kernel != Kernel::kPortable && HaveAvx2())
    at = FindVector(text.data(), length, p, lastAt, hit.literal, compared, kernel == Kernel::kBest, nullptr);
#endif
  if (at < 0 && p <= lastAt) at = FindPortable(text.data(), length, p, lastAt, hit.literal, compared, nullptr);
  hit.units = static_cast<std::uint64_t>((at < 0 ? lastAt + 1 : at) - first) + compared;
  if (at < 0) {
    hit.literal = -1;
    return hit;
  }
  hit.position = static_cast<int>(at - offset_);
  return hit;
}

}  // namespace regexp::engine
