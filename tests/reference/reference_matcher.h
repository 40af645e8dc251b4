// A deliberately naive reference matcher for the engine's dialect, used only by tests and the fuzzer.
//
// Entry point: ReferenceRegex::Compile, then Execute / Replace / Test. It has its own tiny recursive-descent
// parser and a plain continuation-passing backtracking interpreter written straight from the dialect's rules
// (ECMAScript 3 matching, captures kept across iterations, Microsoft's \num rule, ASCII \d \w \s, upper-case
// canonicalisation for IgnoreCase). It shares nothing with regexp/engine, so that a fault in the engine's parser
// or matchers cannot hide in the oracle as well.
// Tests: tests/reference/case_file_test.cpp (against the case file), tests/reference/differential_test.cpp
// (against the engine), tests/fuzz/engine_fuzzer.cpp.
//
// Simplicity over speed: the interpreter recurses once per matched step and copies the capture vector at every
// step, so the pattern length is bounded (kMaxPatternLength), counted repetitions are bounded
// (kMaxRepeatCount), and every search has a step budget. Anything beyond those bounds throws
// ReferenceUnsupported, which callers count as "not checked", never as a result.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

inline constexpr std::size_t kMaxPatternLength = 300;
inline constexpr int kMaxRepeatCount = 200;  // {n,m} bounds above this (other than "no upper bound")
inline constexpr std::size_t kMaxTextLength = 2000;
inline constexpr std::uint64_t kStepBudget = 20'000'000;  // interpreter steps per search, by default

// A pattern fault: the component's error number and the 1-based position of the fault.
struct ReferenceError {
  int code;
  int position;
};

// The input lies outside what the reference handles (too long, too many steps, a construct it leaves out).
class ReferenceUnsupported : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One match: groups[0] is the whole match, groups[g] capturing group g; {-1, -1} for a group that took no part.
struct ReferenceMatch {
  std::vector<std::pair<int, int>> groups;
  int Start() const { return groups[0].first; }
  int End() const { return groups[0].second; }
};

struct Node;

class ReferenceRegex {
 public:
  // Throws ReferenceError for a bad pattern, ReferenceUnsupported beyond the bounds above.
  static ReferenceRegex Compile(std::u16string_view pattern, bool ignoreCase, bool multiline);

  int GroupCount() const { return groupCount_; }
  // Steps allowed per search before ReferenceUnsupported (the fuzzer keeps it small).
  void SetStepBudget(std::uint64_t steps) { stepBudget_ = steps; }
  bool Test(std::u16string_view text) const;
  std::vector<ReferenceMatch> Execute(std::u16string_view text, bool global) const;
  std::u16string Replace(std::u16string_view text, std::u16string_view replacement, bool global) const;

 private:
  ReferenceRegex() = default;
  bool MatchAt(std::u16string_view text, int start, ReferenceMatch& match) const;

  std::shared_ptr<const Node> root_;
  int groupCount_ = 0;
  bool ignoreCase_ = false;
  bool multiline_ = false;
  std::uint64_t stepBudget_ = kStepBudget;
};

// The upper-case canonicalisation of one code unit, from Unicode's own data read at run time: the simple
// upper-case mapping, except that a unit is kept when its mapping is outside the 16-bit range or maps a
// non-ASCII unit to ASCII. Without the data file only ASCII letters are mapped; CanonicalizeIsComplete says so.
char16_t Canonicalize(char16_t unit);
bool CanonicalizeIsComplete();

}  // namespace reference
