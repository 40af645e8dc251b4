// UnitSet: a set of UTF-16 code units, one bit per unit. The one set type of the engine: the compiled
// program's classes, first units, follow and branch sets, the prefilters' facts and the analysis
// (analysis.h) all use it. Header only.
// Tests: tests/engine/prefilter_test.cpp (the probes built from sets), and every matching test.
#pragma once

#include <cstdint>
#include <vector>

namespace regexp::engine {

// Invariant: words_ holds exactly kWords words; unit u is bit (u & 63) of word u >> 6. The words live on the
// heap, so a set is cheap to move and a program with many of them stays small to hold.
class UnitSet {
 public:
  static constexpr int kWords = 1024;

  UnitSet() : words_(kWords, 0) {}
  static UnitSet All() {
    UnitSet set;
    set.Fill();
    return set;
  }

  void Clear() { words_.assign(kWords, 0); }
  void Fill() { words_.assign(kWords, ~std::uint64_t{0}); }

  bool Has(int u) const { return (words_[u >> 6] >> (u & 63)) & 1; }
  void Add(int u) { words_[u >> 6] |= std::uint64_t{1} << (u & 63); }
  void Remove(int u) { words_[u >> 6] &= ~(std::uint64_t{1} << (u & 63)); }
  void AddAll(const UnitSet& other) {
    for (int w = 0; w < kWords; ++w) words_[w] |= other.words_[w];
  }
  void Invert() {
    for (std::uint64_t& w : words_) w = ~w;
  }
  bool Intersects(const UnitSet& other) const {
    for (int w = 0; w < kWords; ++w)
      if (words_[w] & other.words_[w]) return true;
    return false;
  }
  bool IsFull() const {
    for (std::uint64_t w : words_)
      if (w != ~std::uint64_t{0}) return false;
    return true;
  }
  // Calls f(u) for every member, in increasing order.
  template <typename F>
  void ForEach(F&& f) const {
    for (int w = 0; w < kWords; ++w)
      for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) f(w * 64 + __builtin_ctzll(bits));
  }

  std::uint64_t Word(int w) const { return words_[w]; }
  const std::uint64_t* Words() const { return words_.data(); }

  friend bool operator==(const UnitSet& a, const UnitSet& b) { return a.words_ == b.words_; }
  friend bool operator<(const UnitSet& a, const UnitSet& b) { return a.words_ < b.words_; }

 private:
  std::vector<std::uint64_t> words_;
};

}  // namespace regexp::engine
