// The multi-literal searcher (multi_literal.h). Entry point: MultiLiteralSearcher::Find.
// Tests: tests/engine/multi_literal_test.cpp.
#include "regexp/engine/multi_literal.h"

#include <algorithm>
#include <climits>
#include <numeric>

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
  const int fingerprint = std::min(3, minLength);
  searcher->fingerprint_ = fingerprint;
  // The offsets hashed are the window, common to every literal, with the fewest unit combinations summed over
  // the literals: "[acg]ttaccct" under IgnoreCase allows 24 at its first three offsets and 8 at the next ones.
  long long fewest = -1;
  for (int offset = 0; offset + fingerprint <= minLength; ++offset) {
    long long combinations = 0;
    for (const Literal& literal : literals) {
      long long product = 1;
      for (int k = 0; k < fingerprint; ++k) product *= literal[offset + k].count;
      combinations += product;
    }
    if (fewest < 0 || combinations < fewest) {
      fewest = combinations;
      searcher->offset_ = offset;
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
          const std::uint8_t h = LiteralHash(at.units[i]);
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
  searcher->literals_ = std::move(literals);
  return searcher;
}

int MultiLiteralSearcher::Verify(const char16_t* text, long long textLength, long long at, unsigned buckets,
                                 std::uint64_t& compared) const {
  const long long p = at - offset_;
  int best = INT_MAX;
  for (; buckets != 0; buckets &= buckets - 1) {
    for (int index : buckets_[__builtin_ctz(buckets)]) {
      if (index >= best) break;
      const Literal& literal = literals_[index];
      const long long length = static_cast<long long>(literal.size());
      if (length > textLength - p) continue;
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

long long MultiLiteralSearcher::FindPortable(const char16_t* text, long long textLength, long long p, long long last,
                                             int& literal, std::uint64_t& compared) const {
  for (; p <= last; ++p) {
    unsigned buckets = byteTable_[0][LiteralHash(text[p])];
    for (int k = 1; k < fingerprint_ && buckets != 0; ++k) buckets &= byteTable_[k][LiteralHash(text[p + k])];
    if (buckets == 0) continue;
    literal = Verify(text, textLength, p, buckets, compared);
    if (literal >= 0) return p;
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

// The hashes of 32 units from `at`, one byte each, in text order.
__attribute__((target("avx2"), always_inline)) inline __m256i Hashes32(const char16_t* at) {
  const __m256i a = Hashes16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
  const __m256i b = Hashes16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16)));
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

// Bytes j of `now` moved up by n (1 or 2): byte j is now[j - n], or earlier[32 + j - n] for j < n.
template <int n>
__attribute__((target("avx2"), always_inline)) inline __m256i ShiftIn(__m256i now, __m256i earlier) {
  return _mm256_alignr_epi8(now, _mm256_permute2x128_si256(earlier, now, 0x21), 16 - n);
}

}  // namespace

// Each block of 32 units is hashed once; a start's offsets k lie in this block or the one before, so the
// offset tables' answers for the earlier offsets are shifted in from the previous block's. Block b tests the
// starts b - (fingerprint_ - 1) + j, j < 32; the first block's "previous" answers are empty, so it tests
// nothing before the `p` it was given.
__attribute__((target("avx2"))) long long MultiLiteralSearcher::FindVector(const char16_t* text, long long textLength,
                                                                          long long& p, long long last,
                                                                          int& literal,
                                                                          std::uint64_t& compared) const {
  __m256i lo[3], hi[3];
  for (int k = 0; k < fingerprint_; ++k) {
    lo[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(nibbleLo_[k]));
    hi[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(nibbleHi_[k]));
  }
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const int shift = fingerprint_ - 1;
  __m256i earlier0 = _mm256_setzero_si256(), earlier1 = _mm256_setzero_si256();
  alignas(32) std::uint8_t buckets[32];
  long long block = p;
  for (; block + 32 <= textLength && block - shift <= last; block += 32) {
    const __m256i h = Hashes32(text + block);
    const __m256i hl = _mm256_and_si256(h, nibble);
    const __m256i hh = _mm256_and_si256(_mm256_srli_epi16(h, 4), nibble);
    const __m256i r0 = Buckets(lo[0], hi[0], hl, hh);
    __m256i all = r0;
    if (shift == 1) {
      all = _mm256_and_si256(Buckets(lo[1], hi[1], hl, hh), ShiftIn<1>(r0, earlier0));
    } else if (shift == 2) {
      const __m256i r1 = Buckets(lo[1], hi[1], hl, hh);
      all = _mm256_and_si256(_mm256_and_si256(Buckets(lo[2], hi[2], hl, hh), ShiftIn<1>(r1, earlier1)), ShiftIn<2>(r0, earlier0));
      earlier1 = r1;
    }
    earlier0 = r0;
    unsigned mask = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, _mm256_setzero_si256())));
    if (mask == 0) continue;
    _mm256_store_si256(reinterpret_cast<__m256i*>(buckets), all);
    for (; mask != 0; mask &= mask - 1) {
      const int j = __builtin_ctz(mask);
      const long long start = block + j - shift;
      if (start > last) {
        p = last + 1;
        return -1;
      }
      literal = Verify(text, textLength, start, buckets[j], compared);
      if (literal >= 0) {
        p = start;
        return start;
      }
    }
  }
  p = std::max(p, block - shift);
  return -1;
}
#endif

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
  if (kernel == Kernel::kBest && HaveAvx2()) at = FindVector(text.data(), length, p, lastAt, hit.literal, compared);
#endif
  if (at < 0 && p <= lastAt) at = FindPortable(text.data(), length, p, lastAt, hit.literal, compared);
  hit.units = static_cast<std::uint64_t>((at < 0 ? lastAt + 1 : at) - first) + compared;
  if (at < 0) {
    hit.literal = -1;
    return hit;
  }
  hit.position = static_cast<int>(at - offset_);
  return hit;
}

}  // namespace regexp::engine
