// Patterns that explode a plain backtracker: with backreferences the work budget ends them with its named
// error (without them, work_bound_test.cpp counts their work). Also huge counts, and a large text with a
// million matches. Nothing here is timed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_util.h"

namespace regexp::engine {
namespace {

using testing::U16;

std::u16string Repeat(char16_t c, std::size_t n) { return std::u16string(n, c); }

TEST(PathologicalTest, HugeCountCompilesSmall) {
  // The program stays small, and so does the time on a short text.
  Regex re = Regex::Compile(u"a{2147483647}", {});
  EXPECT_FALSE(re.Test(u"aaaa"));
  EXPECT_TRUE(Regex::Compile(u"a{0,2147483647}b", {}).Test(u"aaab"));
  // A counted group too large to write out stays a counted loop, outside the linear class (engine.h).
  EXPECT_FALSE(Regex::Compile(u"(?:ab){2147483647}", {}).Test(u"ababab"));
}

TEST(PathologicalTest, HugeMinimumOfAnEmptyBodyEndsWithABudget) {
  // 2^31-1 empty iterations must each be taken (each keeps its own choices), so this one runs out of its
  // frame stack or its work budget, whichever comes first; the same loop with a minimum of 100,000 answers.
  try {
    Regex::Compile(u"(?:b*|a){2147483647,}c", {}).Test(u"aaac");
    ADD_FAILURE() << "finished";
  } catch (const RegexError& e) {
    EXPECT_TRUE(e.Code() == ErrorCode::kWorkBudgetExceeded || e.Code() == ErrorCode::kOutOfMemory)
        << static_cast<int>(e.Code());
  }
  MatchList m = Regex::Compile(u"(?:b*|a){100000,}c", {}).Execute(u"aaac", false);
  ASSERT_EQ(m.Size(), 1u);
  EXPECT_EQ(m.End(0), 4);
}

TEST(PathologicalTest, BackreferenceBudgetEndsWithItsError) {
  const std::u16string as = Repeat(u'a', 200000);
  const struct {
    const char* pattern;
    std::u16string text;
  } rows[] = {
      // Exponential in the length without a memo; backreferences switch the memo off.
      {"^(a|aa)*\\1b", Repeat(u'a', 5000)},
      // No choice anywhere, but each start compares its long group again: quadratic in the length.
      {"(a*)b\\1c", as + u"b" + as},
  };
  for (const auto& row : rows) {
    try {
      Regex::Compile(U16(row.pattern), {}).Test(row.text);
      ADD_FAILURE() << row.pattern << " finished";
    } catch (const RegexError& e) {
      EXPECT_EQ(e.Code(), ErrorCode::kWorkBudgetExceeded) << row.pattern;
      EXPECT_EQ(e.Position(), 0);
    }
  }
}

// A search that ends in its budget error has still counted its steps (StepsTaken): the hand-over that
// follows it and the work-bound tests read them, so at least the limit it ran into.
TEST(PathologicalTest, SearchEndedByItsBudgetCountsItsSteps) {
  std::u16string commas;
  for (int i = 0; i < 1500; ++i) commas += u"a,";
  const struct {
    const char* pattern;
    std::u16string text;
  } rows[] = {
      {"^(a|aa)*\\1b", Repeat(u'a', 5000)},  // backreferences: no memo
      {"(.*,){12}X", commas + u"b"},         // one-unit repeats inside a counted group
  };
  constexpr std::uint64_t kLimit = 200000;
  for (const auto& row : rows) {
    const Program program = CompileProgram(Parse(U16(row.pattern)), {});
    std::vector<int> slots(2 * (program.groupCount + 1));
    const std::uint64_t before = StepsTaken();
    try {
      NewBacktrackMatcher(program, row.text, kLimit)->Find(0, slots.data());
      ADD_FAILURE() << row.pattern << " finished";
    } catch (const RegexError& e) {
      EXPECT_EQ(e.Code(), ErrorCode::kWorkBudgetExceeded) << row.pattern;
    }
    EXPECT_GE(StepsTaken() - before, kLimit) << row.pattern;
  }
}

TEST(PathologicalTest, OrdinaryBackreferencesStayWithinBudget) {
  // A doubled word per line over a 600 KB text.
  std::u16string text;
  while (text.size() < 600000) text += u"the quick brown fox fox jumps over the the lazy dog\r\n";
  Regex re = Regex::Compile(u"\\b(\\w+)\\s+\\1\\b", {});
  std::size_t lines = text.size() / 53;
  EXPECT_EQ(re.CountMatches(text), 2 * lines);
}

TEST(PathologicalTest, MillionMatchesInTenMegabytes) {
  std::u16string text;
  text.reserve(10u << 20);
  while (text.size() + 10 <= (10u << 20)) text += u"abc 12345 ";
  const std::size_t words = text.size() / 10;
  Regex re = Regex::Compile(u"\\d+", {});
  MatchList m = re.Execute(text, true);
  ASSERT_EQ(m.Size(), words);
  EXPECT_GE(m.Size(), 1000000u);
  EXPECT_EQ(m.Start(m.Size() - 1), static_cast<int>(text.size() - 6));
  EXPECT_EQ(re.CountMatches(text), words);
  // A pattern that can match empty, over the same text.
  EXPECT_EQ(Regex::Compile(u"[a-c]*", {}).CountMatches(text), 8 * words + 1);
}

}  // namespace
}  // namespace regexp::engine
