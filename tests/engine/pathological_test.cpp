// Patterns that explode a plain backtracker: without backreferences they must answer (the memo makes them
// linear); with backreferences the work budget ends them with its named error. Also huge counts, and a large
// text with a million matches. Nothing here is timed: a regression shows as a test that does not finish.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_util.h"

namespace regexp::engine {
namespace {

using testing::U16;

struct Row {
  const char* name;
  const char* pattern;
  std::u16string text;
  int expectedStart;  // -1: no match
  int expectedEnd;
};

std::u16string Repeat(char16_t c, std::size_t n) { return std::u16string(n, c); }

TEST(PathologicalTest, LinearWithoutBackreferences) {
  const std::size_t n = 100000;
  const std::u16string as = Repeat(u'a', n);
  const std::vector<Row> rows = {
      {"nested plus", "(a+)+$", as + u"b", -1, -1},
      {"nested plus matches", "(a+)+b", as + u"b", 0, static_cast<int>(n + 1)},
      {"alternation of equals", "(a|a)*b", as, -1, -1},
      {"nested star", "(a*)*b", as, -1, -1},
      {"counted greedy groups", "(.*a){20}", Repeat(u'a', 20) + Repeat(u'x', n), 0, 20},
      {"counted greedy groups, no match", "(.*a){20}", Repeat(u'x', n) + Repeat(u'a', 10), -1, -1},
      {"optional chain", "(a?){30}a{30}", Repeat(u'a', 29), -1, -1},
      {"look-ahead scan", "(?=.*x)y", Repeat(u'y', n), -1, -1},
      {"negative look-ahead in a loop", "(?:(?!ab).)*c", Repeat(u'a', n), -1, -1},
      {"empty-checked loop over alternation", "(?:a|b?)*c", Repeat(u'a', n), -1, -1},
      {"huge count fails fast", "a{2147483647}", Repeat(u'a', 1000), -1, -1},
      {"huge counted group", "(?:ab){2147483647}", u"ababab", -1, -1},
  };
  for (const Row& r : rows) {
    Regex re = Regex::Compile(U16(r.pattern), {});
    MatchList m = re.Execute(r.text, false);
    if (r.expectedStart < 0) {
      EXPECT_EQ(m.Size(), 0u) << r.name << ": /" << r.pattern << "/";
    } else {
      ASSERT_EQ(m.Size(), 1u) << r.name << ": /" << r.pattern << "/";
      EXPECT_EQ(m.Start(0), r.expectedStart) << r.name;
      EXPECT_EQ(m.End(0), r.expectedEnd) << r.name;
    }
  }
}

TEST(PathologicalTest, HugeCountCompilesSmall) {
  // The program stays small, and so does the time on a short text.
  Regex re = Regex::Compile(u"a{2147483647}", {});
  EXPECT_FALSE(re.Test(u"aaaa"));
  EXPECT_TRUE(Regex::Compile(u"a{0,2147483647}b", {}).Test(u"aaab"));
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
