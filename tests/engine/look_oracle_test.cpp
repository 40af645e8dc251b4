// The look-ahead oracle (regexp/engine/look_oracle.cpp) through the Pike VM, against the backtracker:
// look-aheads (positive, negative, nested, with groups, inside loops) are assertions answered by the oracle,
// and the groups a positive body sets must be those of the backtracker's first success of it. Generated
// patterns on every string over {a, b, " "} up to length 5, then hand-picked ones where the priority of the
// body's paths decides the groups, then long texts, and the records kept block by block against those of
// every position. The programs are the written-out ones, as Regex::Compile builds them for
// look-aheads.
#include <gtest/gtest.h>

#include <algorithm>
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

// Texts of thousands of units, where the global loop's scans run on past a match's end and the next search
// goes back.
TEST(LookOracleTest, LongTexts) {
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
      while (text.size() < 3000) text += U16(row.tokens[rng() % row.tokens.size()]);
      EXPECT_TRUE(Same(row.pattern, program, text));
    }
  }
}

// Records kept block by block (as on texts of millions of units) against the records of every position,
// asked for in the global loop's order: starts that never move back, each followed by a forward scan of
// any length, some of them past several blocks.
TEST(LookOracleTest, BlocksGiveTheRecordsOfEveryPosition) {
  for (const char* pattern : {"(?=(y)*x)y", "(?=(?=(a)*(b))(a|b)*c)\\w|(?=(a)|(b))", "(?=(?:(a)|(b)|c)*?x)"}) {
    const Program program = CompileWrittenOut(Parse(U16(pattern)), {});
    ASSERT_TRUE(LookOracleSupports(program)) << pattern;
    std::mt19937 rng(11);
    std::u16string text;
    while (text.size() < 6 * kMinLookBlock) text += u"yyabcx"[rng() % 6];
    const int length = static_cast<int>(text.size());
    for (int from : {0, 1500}) {
      LookOracle whole(program, text), blocks(program, text, 0);
      whole.Compute(from);
      blocks.Compute(from);
      int mismatches = 0;
      for (int start = from; start <= length && mismatches == 0; start += static_cast<int>(rng() % 700)) {
        const int end = std::min(length, start + static_cast<int>(rng() % 4000));
        for (int pos = start; pos <= end; ++pos) {
          for (int look = 0; look < static_cast<int>(program.looks.size()); ++look) {
            const auto inside = [&](const LookInfo& outer) {
              return outer.look < program.looks[look].look && program.looks[look].look < outer.end;
            };
            if (std::any_of(program.looks.begin(), program.looks.end(), inside)) continue;  // not outermost
            if (whole.GroupCount(look) == 0) continue;
            ASSERT_EQ(whole.Holds(look, pos), blocks.Holds(look, pos));
            if (!whole.Holds(look, pos)) continue;  // no record: the Pike VM reads one only where it holds
            const int width = 2 * whole.GroupCount(look);
            const std::vector<int> a(whole.Outcome(look, pos), whole.Outcome(look, pos) + width);
            const std::vector<int> b(blocks.Outcome(look, pos), blocks.Outcome(look, pos) + width);
            if (a != b && mismatches++ == 0)
              ADD_FAILURE() << pattern << " from " << from << " at " << pos << ": " << ::testing::PrintToString(a)
                            << " against blocks " << ::testing::PrintToString(b);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace regexp::engine
