// The look-ahead oracle (regexp/engine/look_oracle.cpp) through the Pike VM, against the backtracker:
// look-aheads (positive, negative, nested, with groups, inside loops) are assertions answered by the oracle,
// and the groups a positive body sets must be those of the backtracker's first success of it. Generated
// patterns on every string over {a, b, " "} up to length 5, then hand-picked ones where the priority of the
// body's paths decides the groups, then texts long enough for the records to be kept block by block. The programs are the written-out ones, as Regex::Compile builds them for
// look-aheads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "regexp/engine/look_oracle.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/program.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {
namespace {

using testing::AllMatches;
using testing::U16;
using testing::U8;

// Pike VM and backtracker on one text; returns whether they agree, and says so when they do not.
bool Same(const std::string& pattern, const Program& program, const std::u16string& text) {
  const std::vector<int> expected = AllMatches(NewBacktrackMatcher(program, text), program, text);
  const std::vector<int> actual = AllMatches(NewPikeMatcher(program, text), program, text);
  if (actual == expected) return true;
  ADD_FAILURE() << "/" << pattern << "/" << (program.flags.multiline ? "m" : "") << (program.flags.ignoreCase ? "i" : "")
                << " on \"" << U8(text.substr(0, 120)) << "\" (" << text.size() << " units): backtracker "
                << ::testing::PrintToString(expected) << ", Pike VM " << ::testing::PrintToString(actual);
  return false;
}

TEST(LookOracleTest, GeneratedLookAheadsGiveTheBacktrackersAnswers) {
  std::vector<std::u16string> texts{u""};
  for (std::size_t i = 0; texts[i].size() < 5; ++i)
    for (char16_t c : {u'a', u'b', u' '}) texts.push_back(texts[i] + c);
  testing::PatternGenerator gen(2024, true);
  int mismatches = 0, served = 0, withLooks = 0;
  for (int n = 0; n < 4000 && mismatches < 5; ++n) {
    const std::string pattern = gen.Pattern(3);
    Flags flags;
    flags.multiline = n % 5 == 0;
    flags.ignoreCase = n % 7 == 0;
    const Program program = CompileWrittenOut(Parse(U16(pattern)), flags);
    if (program.looks.empty()) continue;
    ++withLooks;
    if (!PikeSupports(program)) continue;
    ++served;
    for (const std::u16string& text : texts)
      if (!Same(pattern, program, text)) {
        ++mismatches;
        break;
      }
  }
  EXPECT_GT(withLooks, 1000);
  EXPECT_EQ(served, withLooks);  // every look-ahead the generator writes is served
}

TEST(LookOracleTest, PriorityDecidesTheGroups) {
  struct Row {
    const char* name;
    const char* pattern;
    Flags flags;
    std::vector<std::u16string> texts;
  };
  const std::vector<Row> rows = {
      {"a loop's last iteration", "(?=(y)*x)y", {}, {u"yyyx", u"yyy", u"x"}},
      {"overlapping branches", "(?=(?:(y)|(yy))*x)\\w", {}, {u"yyyyx", u"yyx y"}},
      {"lazy loop, earliest success", "(?=(a|b)*?(b))..", {}, {u"aabab", u"ba"}},
      {"nested, rewritten by later iterations", "(?=(?:(?=(a))a)*b)\\w", {}, {u"aab", u"aaa", u"b"}},
      {"nested, then the same group again", "(?=(?=(a+))(a))a", {}, {u"aaa"}},
      {"negative inside positive keeps no groups", "(?=(?!(b))(a))a", {}, {u"ab", u"ba"}},
      {"empty iteration is dropped", "(?=(?:(a?))*b)\\w", {}, {u"aab", u"b", u"ab"}},
      {"empty-checked copies", "(?=(a?){0,3}(a))\\w", {}, {u"aaaa", u"a"}},
      {"inside a loop of the pattern", "(?:(?=(\\w))\\w)+", {}, {u"ab ab", u" "}},
      {"groups set before the look-ahead stay", "(a)(?=(b)|c)\\w", {}, {u"abac"}},
      {"IgnoreCase", "(?=(A)*x)a", {.ignoreCase = true}, {u"aAax", u"AA"}},
      {"Multiline", "(?=(^a)|(b$))\\w", {.multiline = true}, {u"ab\nba\nb"}},
      {"word boundaries in the body", "(?=(\\w+)\\b)(?!(\\w)\\B)\\w", {}, {u"ab a b"}},
  };
  for (const Row& row : rows) {
    const Program program = CompileWrittenOut(Parse(U16(row.pattern)), row.flags);
    ASSERT_TRUE(PikeSupports(program)) << row.name;
    for (const std::u16string& text : row.texts) EXPECT_TRUE(Same(row.pattern, program, text)) << row.name;
  }
}

// Texts of several blocks of records (kMinLookBlock positions and more), where the global loop's scans run on
// past a match's end into the next block and the next search goes back: every block computed again from its
// checkpoint must give the records of the first pass.
TEST(LookOracleTest, LongTextsAcrossBlocks) {
  struct Row {
    const char* pattern;
    std::vector<const char*> tokens;
  };
  const std::vector<Row> rows = {
      {"(?=(y)*x)y", {"y", "yy", "x", "yyyyyyyy"}},
      {"(?=(\\w)\\w+?c)(\\w)|(?=(a+))\\w", {"a", "aaaaaaaa", "c", " ", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},
      {"(?:(?=(a|b)*?(b))\\w)+", {"a", "b", " ", "ab"}},
      {"(?=(?=(a)*b)(a|b)*c)\\w", {"a", "b", "c", "ab"}},
  };
  for (const Row& row : rows) {
    const Program program = CompileWrittenOut(Parse(U16(row.pattern)), {});
    ASSERT_TRUE(PikeSupports(program)) << row.pattern;
    std::mt19937 rng(7);
    for (int i = 0; i < 3; ++i) {
      std::u16string text;
      while (text.size() < 3 * kMinLookBlock + 100) text += U16(row.tokens[rng() % row.tokens.size()]);
      EXPECT_TRUE(Same(row.pattern, program, text));
    }
  }
}

}  // namespace
}  // namespace regexp::engine
