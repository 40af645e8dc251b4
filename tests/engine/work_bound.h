// The work bound's check, shared by the families (work_bound_test.cpp) and the regression rows
// (work_bound_regressions_test.cpp): every search of a pattern without backreferences takes at most
// kC x (n + 1) x Regex::ProgramSize() steps (StepsTaken, matcher.h) on a text of n units, and it answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine_test_util.h"

namespace regexp::engine::testing {

constexpr std::uint64_t kC = 16;
constexpr std::size_t kSmall = 300;

struct Search {
  std::uint64_t steps;
  std::string error;  // empty when the search answered
};

enum class Operation { kTest, kExecute, kReplace };

inline Search Run(const Regex& re, Operation op, const std::u16string& text) {
  const std::uint64_t before = StepsTaken();
  try {
    switch (op) {
      case Operation::kTest: re.Test(text); break;
      case Operation::kExecute: re.Execute(text, true); break;
      case Operation::kReplace: re.Replace(text, u"<$&>", true); break;
    }
  } catch (const RegexError& e) {
    return {StepsTaken() - before, "error " + std::to_string(static_cast<int>(e.Code()))};
  }
  return {StepsTaken() - before, ""};
}

inline const char* OperationName(Operation op) {
  return op == Operation::kTest ? "Test" : op == Operation::kExecute ? "Execute" : "Replace";
}

// Checks the bound for every operation at both sizes; text(n) builds a text of about n units.
template <typename MakeText>
void ExpectBounded(const std::string& pattern, Flags flags, MakeText&& text, std::size_t small) {
  const Regex re = Regex::Compile(U16(pattern), flags);
  for (std::size_t n : {small, 10 * small}) {
    const std::u16string t = text(n);
    const std::uint64_t bound = kC * (t.size() + 1) * re.ProgramSize();
    for (Operation op : {Operation::kTest, Operation::kExecute, Operation::kReplace}) {
      const Search s = Run(re, op, t);
      EXPECT_EQ(s.error, "") << "/" << pattern << "/ " << OperationName(op) << " n=" << t.size();
      EXPECT_LE(s.steps, bound) << "/" << pattern << "/ i=" << flags.ignoreCase << " m=" << flags.multiline
                                << " " << OperationName(op) << " n=" << t.size() << " size=" << re.ProgramSize();
    }
  }
}

inline std::u16string Times(std::u16string_view piece, std::size_t units) {
  std::u16string out;
  while (out.size() < units) out += piece;
  return out;
}

}  // namespace regexp::engine::testing
