// A search for many short literals at once over UTF-16 code units, in the manner of the "Teddy" searcher: up
// to four units of every literal, at offsets common to all of them, are hashed to one byte each, and two
// 16-entry nibble tables per offset give, for 64 (or 32) text positions at a time, the buckets (of eight)
// whose literals may start there; only those candidates are compared unit by unit. Four offsets are hashed
// past sixteen literals, where buckets are shared by three or more. Entry point: MultiLiteralSearcher::Find.
//
// A literal is a sequence of small unit sets (a unit, its case-folded forms, a small class), so one searcher
// serves IgnoreCase and alternations such as "agg[act]taaa". The hash of a unit mixes its high byte into its
// low one and marks every unit above 0xFF, so that Cyrillic or Japanese units do not share a fingerprint with
// the ASCII spaces and punctuation between them; where every literal's units at the hashed offsets are ASCII,
// the hash is the unit itself and every other unit one value that no literal has. The nibble tables only rule
// positions out; every answer is checked exactly, so the vector kernels (AVX-512 or AVX2, chosen at run time)
// and the portable one (a byte table per offset, for processors without a byte shuffle) give the same answers.
// Work: linear in the text, with each candidate's check bounded by the summed lengths of its bucket's literals.
// Tests: tests/engine/multi_literal_test.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace regexp::engine {

// The units a literal accepts at one offset: 1..kMaxUnitsPerOffset of them, in no particular order.
inline constexpr int kMaxUnitsPerOffset = 8;
struct LiteralUnits {
  int count = 0;
  std::array<char16_t, kMaxUnitsPerOffset> units{};
  bool Has(char16_t u) const {
    for (int i = 0; i < count; ++i)
      if (units[i] == u) return true;
    return false;
  }
};
using Literal = std::vector<LiteralUnits>;

// The one-byte hashes of a unit that both kernels use: LiteralHash for any window, AsciiHash where every
// literal's unit there is ASCII (the unit itself; every other unit becomes kAsciiHashCap, which no literal has).
inline std::uint8_t LiteralHash(char16_t u) {
  const unsigned hi = u >> 8;
  return static_cast<std::uint8_t>((u ^ hi ^ (hi != 0 ? 0x80 : 0)) & 0xFF);
}
inline constexpr char16_t kAsciiHashCap = 0x80;
inline std::uint8_t AsciiHash(char16_t u) { return static_cast<std::uint8_t>(u < kAsciiHashCap ? u : kAsciiHashCap); }

class MultiLiteralSearcher {
 public:
  static constexpr int kMaxLiterals = 64;
  static constexpr int kMaxLength = 64;
  // kBest: the widest vector kernel the processor has; k256: the 256-bit one even where a wider one runs.
  enum class Kernel { kBest, k256, kPortable };

  // The searcher for 1..kMaxLiterals literals, each 1..kMaxLength units, every offset with at least one
  // unit; null otherwise. Literals keep their index: the order in which a position's matches are preferred.
  static std::unique_ptr<const MultiLiteralSearcher> Build(std::vector<Literal> literals);

  struct Hit {
    int position = -1;  // -1: none
    int literal = -1;
    std::uint64_t units = 0;  // the search's work: positions passed plus units compared (StepsTaken counts / 8)
  };
  // The first position p in [from, last] at which some literal occurs whole inside the text, and the lowest
  // index among the literals that occur at p. from >= 0.
  Hit Find(std::u16string_view text, int from, int last, Kernel kernel = Kernel::kBest) const;

  // The loop over whole matches, when each literal is a match of its own: the first hit from `from`, then the
  // first from its end, and so on, up to `capacity` of them, each match's start and end at slots[i * stride]
  // and slots[i * stride + 1]; no match starts after last. Returns how many; adds the work to `units` (as
  // Hit::units). The kernels go on past each match themselves, without a call per match.
  int FindWholeMatches(std::u16string_view text, int from, int last, int* slots, int stride, int capacity,
                       std::uint64_t& units, Kernel kernel = Kernel::kBest) const;

  const Literal& LiteralAt(int index) const { return literals_[index]; }
  int MinLength() const { return minLength_; }

 private:
  MultiLiteralSearcher() = default;
  // The kernels walk the positions p..last of the hashed window's first unit (last + fingerprint_ <= the
  // text's length) and return the first one whose literal verifies, with that literal, or -1; the vector one
  // stops early, leaving p at the first position it did not look at.
  // Both add the units that Verify compared to `compared`.
  // A kernel with a batch records each verified start there and goes on from the match's end (resume, in
  // positions of the hashed window) until the batch is full; it returns a position only then.
  struct Batch {
    int* slots;
    int stride;
    int capacity;
    int count;
    long long resume;
  };
  // Whether the kernel returns the verified hit at `at`: always without a batch; with one, after recording it,
  // when the batch is full.
  bool Taken(long long at, int literal, Batch* batch) const;
  long long FindPortable(const char16_t* text, long long textLength, long long p, long long last, int& literal,
                         std::uint64_t& compared, Batch* batch) const;
  long long FindVector(const char16_t* text, long long textLength, long long& p, long long last, int& literal,
                       std::uint64_t& compared, bool wide, Batch* batch) const;
  template <int kFingerprint, bool kAscii>
  long long FindVectorFor(const char16_t* text, long long textLength, long long& p, long long last, int& literal,
                          std::uint64_t& compared, Batch* batch) const;
  template <int kFingerprint, bool kAscii>
  long long FindVector512For(const char16_t* text, long long textLength, long long& p, long long last, int& literal,
                             std::uint64_t& compared, Batch* batch) const;
  std::uint8_t Hash(char16_t u) const { return asciiHash_ ? AsciiHash(u) : LiteralHash(u); }
  // The lowest index of the literals of the given buckets that occur whole with their hashed window at `at`,
  // or -1; adds the units it compared to `compared`.
  int Verify(const char16_t* text, long long textLength, long long at, unsigned buckets,
             std::uint64_t& compared) const;

  std::vector<Literal> literals_;
  // Per literal, its first kQuickUnits offsets as one 64-bit test of the text's units there: (word & mask) ==
  // value, a lane checking its unit, or the unit without the one bit in which a case pair differs, or nothing
  // (an offset of other units, past the literal's end). It rules out most of a shared bucket's literals
  // without the unit-by-unit compare.
  static constexpr int kQuickUnits = 4;
  struct QuickCheck {
    std::uint64_t mask = 0, value = 0;
  };
  std::vector<QuickCheck> quick_;
  int minLength_ = 0;
  static constexpr int kMaxFingerprint = 4;
  int fingerprint_ = 0;  // offsets hashed: 1..kMaxFingerprint, at most minLength_
  bool asciiHash_ = false;  // every unit of the window's offsets is below kAsciiHashCap: AsciiHash, else LiteralHash
  int offset_ = 0;       // the first of them: offset_ + fingerprint_ <= minLength_
  // Per bucket, its literals in index order.
  std::array<std::vector<int>, 8> buckets_;
  // Bit b of nibbleLo_[k][h & 15] and nibbleHi_[k][h >> 4]: some literal of bucket b may have a unit of hash
  // h at offset k. byteTable_[k][h]: the same for the whole hash (the portable kernel).
  alignas(32) std::uint8_t nibbleLo_[kMaxFingerprint][32] = {};
  alignas(32) std::uint8_t nibbleHi_[kMaxFingerprint][32] = {};
  std::uint8_t byteTable_[kMaxFingerprint][256] = {};
};

}  // namespace regexp::engine
