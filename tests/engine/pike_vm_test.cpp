// The linear-time matcher (regexp/engine/pike_vm.cpp) against the backtracker: generated patterns of every
// form it serves, over "a" and "b" with groups, alternatives, greedy and lazy repeats, empty-checked loops,
// anchors and word boundaries, must give the same global matches and groups on every string over {a, b, " "}
// up to length 6; then the patterns of the benchmark on texts of their own kind; the hand-over from the
// backtracker (exact_matcher.cpp) in the middle of a search; the memo of dead states over a window shorter than
// the text; then what it refuses.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/program.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {
namespace {

using testing::U16;
using testing::U8;
using testing::AllMatches;

// Pike VM and backtracker on one text; a failure message names both.
void ExpectSame(const std::string& pattern, const Program& program, const std::u16string& text, int& mismatches) {
  std::vector<int> expected = AllMatches(NewBacktrackMatcher(program, text), program, text);
  std::vector<int> actual = AllMatches(NewPikeMatcher(program, text), program, text);
  if (actual != expected) {
    ADD_FAILURE() << "/" << pattern << "/" << (program.flags.multiline ? "m" : "") << (program.flags.ignoreCase ? "i" : "")
                  << " on \"" << U8(text.substr(0, 120)) << "\" (" << text.size() << " units): backtracker "
                  << ::testing::PrintToString(expected) << ", Pike VM " << ::testing::PrintToString(actual);
    ++mismatches;
  }
}

TEST(PikeVmTest, GeneratedPatternsGiveTheBacktrackersAnswers) {
  std::vector<std::u16string> texts{u""};
  for (std::size_t i = 0; texts[i].size() < 6; ++i)
    for (char16_t c : {u'a', u'b', u' '}) texts.push_back(texts[i] + c);
  testing::PatternGenerator gen(424242);
  int mismatches = 0, served = 0;
  for (int n = 0; n < 3000 && mismatches < 5; ++n) {
    const std::string pattern = gen.Pattern(2);
    Flags flags;
    flags.multiline = n % 5 == 0;
    flags.ignoreCase = n % 7 == 0;
    Program program = CompileProgram(Parse(U16(pattern)), flags);
    if (!PikeSupports(program)) continue;
    ++served;
    for (const std::u16string& text : texts) {
      int before = mismatches;
      ExpectSame(pattern, program, text, mismatches);
      if (mismatches > before) break;
    }
  }
  EXPECT_GT(served, 2000);  // the generator stays mostly within what the Pike VM serves
}

TEST(PikeVmTest, BenchmarkPatternsOnTextsOfTheirKind) {
  struct Row {
    const char* pattern;
    Flags flags;
    std::vector<const char*> tokens;
  };
  const std::vector<Row> rows = {
      {"[\\w\\.+-]+@[\\w\\.-]+\\.[\\w\\.-]+", {}, {"ab", "@", ".", " ", "+", "c"}},
      {"[\\w]+://[^/\\s?#]+[^\\s?#]+(?:\\?[^\\s#]*)?(?:#[^\\s]*)?", {}, {"http", "://", "a", "/", "?", "#", " "}},
      {"(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])", {},
       {"1", "25", "255", "2", ".", "0", "9", "4"}},
      {"Sherlock Holmes", {true, false}, {"sherlock", " ", "HOLMES", "x"}},
      {"(\\w+)@(\\w+)\\.com", {}, {"ab", "@", ".com", " "}},
      {"\".*?\"", {}, {"\"", "a", "\n"}},
      {"^([^ ]+ [^ ]+) ([DIWEF])[1234]: ((?:(?:\\[[^\\]]*?\\]|\\([^\\)]*?\\)): )*)(.*?) \\{([^\\}]*)\\}$",
       {false, true}, {"d", " ", "I", "1", ":", "[x]", "(y)", "{", "}", "\n", "a"}},
      {"(a+)+$", {}, {"a", "b"}},
      {"(a|aa)*c", {}, {"a", "c", "b"}},
      {"(\\w+\\s?)*$", {}, {"abc", " ", "!"}},
      {"(.*,){3}X", {}, {"a", ",", "X"}},
      {"(z)((a+)?(b+)?(c))*", {}, {"z", "a", "b", "c"}},
  };
  int mismatches = 0;
  for (const Row& row : rows) {
    Program program = CompileProgram(Parse(U16(row.pattern)), row.flags);
    ASSERT_TRUE(PikeSupports(program)) << row.pattern;
    std::mt19937 rng(99);
    for (int i = 0; i < 300 && mismatches < 5; ++i) {
      std::u16string text;
      for (int k = 0, count = i == 299 ? 2000 : i % 30; k < count; ++k) text += U16(row.tokens[rng() % row.tokens.size()]);
      ExpectSame(row.pattern, program, text, mismatches);
    }
  }
}

// Texts on which the backtracker needs more than its linear allowance, so the exact matcher hands over to
// the Pike VM in the middle of the global loop: the answers stay the backtracker's own.
TEST(PikeVmTest, HandOverKeepsTheAnswers) {
  auto repeat = [](std::u16string_view unit, int times) {
    std::u16string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
  };
  struct Row {
    const char* pattern;
    std::u16string text;
  };
  const std::vector<Row> rows = {
      {"(.*,){12}X", repeat(u"a,", 20) + u"X" + repeat(u"a,", 1500) + u"b"},
      {"(.*,){12}X", u"X" + repeat(u"a,", 1500) + u"b"},
      {"(.*,){3}X|a", repeat(u"a,", 10) + u"X" + repeat(u"a,", 3000) + u"X" + repeat(u"b,", 50)},
      // Prefiltered: after the hand-over the later candidates go to the Pike VM as one range.
      {"Q(.*,){12}Y", repeat(u"Q" + repeat(u"a,", 1500) + u"b\n", 3) + u"Y" + u"Q" + repeat(u"a,", 13) + u"Y"},
      {"\\w+@(.*,){12}Y", repeat(u"ab@" + repeat(u"a,", 1500) + u"b\n", 3) + u"Y" + u"c@" + repeat(u"a,", 13) + u"Y"},
      // A capturing look-ahead entered at every start: the look oracle takes over with the groups.
      {"(?=(y)*x)y", repeat(u"y", 3000) + u"x" + repeat(u"y", 20)},
      {"(?=(a|b)*c)\\w|(?=(b))a", repeat(u"ab", 1500) + u"c" + repeat(u"ab", 30)},
  };
  for (const Row& row : rows) {
    Program program = CompileProgram(Parse(U16(row.pattern)), {});
    std::vector<int> expected = AllMatches(NewBacktrackMatcher(program, row.text), program, row.text);
    EXPECT_EQ(AllMatches(NewHandOverMatcher(program, row.text), program, row.text), expected) << row.pattern;
    EXPECT_EQ(testing::EngineMatches(Regex::Compile(U16(row.pattern), {}), row.text), expected) << row.pattern;
  }
}

// The memo of dead states keeps a ring of position columns that holds fewer positions than a long text when
// the program has many states: a chain of 100,000 that never starts ("c" is not in the text) makes its
// window about 1,300 positions, so the loop's searches slide it round many times, and a scan past each match
// runs far beyond the window, where its states are not remembered: the marks just after each new start, inside
// the window, must still cut the next scan. Answers as the backtracker's, and the work linear with a constant
// of the pattern without the chain.
TEST(PikeVmTest, MemoWindowShorterThanTheText) {
  constexpr int kChain = 100000;
  const struct Row {
    const char* pattern;
    const char16_t* piece;
  } rows[] = {
      {"(?:a.*b|(a)|b\\n)", u"aaab aab\naaaa\naab aaaa"},
      {"(?:a(?:.|\\n)*b|(a))", u"aaaa\naaaa "},
      {"(?:(a)(?:[^c]|c[^c])*cc|a)", u"aaaa\naaaa "},
  };
  for (const Row& row : rows) {
    const Program program = CompileWrittenOut(Parse(U16(std::string("(?:c{100000})?") + row.pattern)), {});
    ASSERT_TRUE(PikeSupports(program)) << row.pattern;
    std::u16string text;
    while (text.size() < 20000) text += row.piece;
    const std::vector<int> expected = AllMatches(NewBacktrackMatcher(program, text), program, text);
    const std::uint64_t before = StepsTaken();
    EXPECT_EQ(AllMatches(NewPikeMatcher(program, text), program, text), expected) << row.pattern;
    EXPECT_LE(StepsTaken() - before, 16 * (text.size() + 1) * (program.insts.size() - kChain)) << row.pattern;
  }
}

TEST(PikeVmTest, RefusesWhatItCannotServe) {
  for (const char* pattern : {"(a)\\1", "a(?=b{2,5000})", "a(?!(a)\\1)", "a{2,5000}", "(ab){3,2000}", "a{2,}"}) {
    EXPECT_FALSE(PikeSupports(CompileProgram(Parse(U16(pattern)), {}))) << pattern;
  }
}

}  // namespace
}  // namespace regexp::engine
