// The straight matcher (one pass per start, no stack) against the plain backtracker: which programs it takes,
// then generated patterns of the atoms it serves (runs, fixed and bounded counts, lazy tails, groups,
// backreferences before and after their group, anchors, word boundaries) under every flag, on every short
// text over a small alphabet and on long random ones, through the engine's own choice of matcher.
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

TEST(StraightMatcherTest, TakesTheProgramsWithoutChoices) {
  struct Row {
    const char* pattern;
    bool ignoreCase;
    bool straight;
    bool multiline = false;
  };
  const Row rows[] = {
      // \s+ before \1 ends where its run ends only because \1 starts with a word unit (its group's first).
      {"\\b(\\w+)\\s+\\1\\b", false, true},
      {"\\b(\\w+)\\s+\\1\\b", true, true},
      {"(\\w+)@(\\w+)\\.com", false, true},
      {"(a\\1)b", false, true},           // a backreference inside its group matches empty
      {"a*", false, true},                // the tail cannot fail: the longest run
      {"x[ab]*?", false, true},           // the tail cannot fail: the shortest
      {"a{3}b{2,4}c", false, true},
      {"a+a", false, false},              // the run may have to give one back
      {"\\w+\\d", false, false},
      {"(a*)\\1b", false, false},         // the group may be empty, so \1 may start with b
      {"(?:(a)|b)\\1a", false, false},    // a split; also \1 may be unset
      {"a(?=b)", false, false},
      {"(a)*\\1", false, false},
      // A tail of assertions that only the run's end can satisfy.
      {"^.*$", false, true, true},       // "." stops only at a line break, before which "$" holds
      {"^(.*)$", true, true, true},
      {"^[^\\r]*$", false, true, true},
      {"^.*$", false, true},             // without Multiline "$" holds only at the text's end, after the run
      {"\\w+$", false, true, true},       // no line break in the run: "$" fails inside it
      {"^[^x]*$", false, false, true},   // the run may end at an "x", and hold a "\r" before which "$" holds
      {"^.{0,9}$", false, false, true},  // a capped run may end before a unit of its own ("\r")
      {"\\w+\\b", false, true},
      {"[a-z]+\\b", false, false},        // the run may end before a digit
      {"a.*\\b", false, false},
  };
  for (const Row& r : rows) {
    Flags flags;
    flags.ignoreCase = r.ignoreCase;
    flags.multiline = r.multiline;
    EXPECT_EQ(StraightSupports(CompileProgram(Parse(U16(r.pattern)), flags)), r.straight) << r.pattern;
  }
}

// Shapes the generator below rarely builds.
TEST(StraightMatcherTest, EdgeCases) {
  struct Row {
    const char* pattern;
    const char* text;
    const char* expected;
  };
  const Row rows[] = {
      // A failed pass at 0 set group 1; the pass at 1 must still see it unset inside the group.
      {"(a\\1)b", "aab", "1\"ab\"{a}"},
      // A capped run leaves a unit of its own where the continuation must start; a later start fits.
      {"a{2,3}b", "aaaab", "1\"aaab\""},
      {"\\b(\\w+) \\1\\b", "the the then then", "0\"the the\"{the} 8\"then then\"{then}"},
      {"x *?", "x  x", "0\"x\" 3\"x\""},
  };
  for (const Row& r : rows) EXPECT_EQ(testing::Run(r.pattern, r.text, true), r.expected) << r.pattern;
}

class StraightGenerator {
 public:
  explicit StraightGenerator(unsigned seed) : rng_(seed) {}

  std::string Pattern() {
    std::string out;
    groups_ = 0;
    const int items = 1 + Pick(5);
    for (int i = 0; i < items; ++i) {
      if (Pick(4) == 0) {
        ++groups_;
        out += "(" + Atom() + Atom() + ")";
      } else if (Pick(6) == 0) {
        out += "\\" + std::to_string(1 + Pick(2));  // a unit when no such group comes before it
      } else {
        out += Atom();
      }
    }
    return out;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string Atom() {
    static const char* const kAtoms[] = {"a", "b", " ", "[ab]", "\\w+", "\\s+", "a+", "b*", "[ab]{2}", "a{1,2}",
                                         " *?", "b+?", "\\b", "\\B", "^", "$", "A", "a{0,3}", "\\W*", ".*",
                                         "[^\\r]+"};
    return kAtoms[Pick(sizeof kAtoms / sizeof kAtoms[0])];
  }

  std::mt19937 rng_;
  int groups_ = 0;
};

TEST(StraightMatcherTest, SameAnswersAsThePlainBacktracker) {
  std::vector<std::u16string> texts{u""};
  const std::u16string alphabet = u"abA ";
  for (std::size_t i = 0; texts[i].size() < 5; ++i)
    for (char16_t c : alphabet) texts.push_back(texts[i] + c);
  std::mt19937 rng(7);
  for (int i = 0; i < 20; ++i) {
    std::u16string text;
    for (int k = 0; k < 400; ++k) text.push_back(alphabet[rng() % alphabet.size()]);
    texts.push_back(text);
  }
  // Line breaks, which end the runs of "." and "[^\r]" and before which "$" holds under Multiline.
  const std::u16string withBreaks = u"ab \n\r";
  for (const char16_t* t : {u"\n", u"a\n", u"a\r\nb", u"\r\r", u"ab\r", u"\na \rb\n"}) texts.push_back(t);
  for (int i = 0; i < 10; ++i) {
    std::u16string text;
    for (int k = 0; k < 200; ++k) text.push_back(withBreaks[rng() % withBreaks.size()]);
    texts.push_back(text);
  }
  StraightGenerator gen(20261222);
  int straight = 0, mismatches = 0;
  for (int n = 0; n < 3000 && mismatches < 5; ++n) {
    const std::string pattern = gen.Pattern();
    Flags flags;
    flags.ignoreCase = n % 3 == 0;
    flags.multiline = n % 5 == 0;
    SyntaxTree tree = Parse(U16(pattern));
    Program program = CompileProgram(tree, flags);
    if (!StraightSupports(program)) continue;
    ++straight;
    Regex regex = Regex::Compile(U16(pattern), flags);
    Program plain = CompileProgram(tree, flags, true);
    for (const std::u16string& text : texts) {
      const std::vector<int> expected = testing::AllMatches(NewBacktrackMatcher(plain, text), plain, text);
      if (testing::EngineMatches(regex, text) != expected) {
        ADD_FAILURE() << "/" << pattern << "/" << (flags.ignoreCase ? "i" : "") << (flags.multiline ? "m" : "")
                      << " on \"" << U8(text) << "\"";
        ++mismatches;
        break;
      }
    }
  }
  EXPECT_GT(straight, 500) << "the generator no longer makes straight programs";
}

}  // namespace
}  // namespace regexp::engine
