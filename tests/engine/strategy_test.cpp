// Which strategy ChooseStrategy picks (through Regex::StrategyFor), one row per rule of strategy.cpp; that
// each strategy answers right is held by the matching, prefilter and work-bound tests.
#include <gtest/gtest.h>

#include "engine_test_util.h"

namespace regexp::engine {
namespace {

using testing::U16;

TEST(StrategyTest, EachRuleInItsPlace) {
  static const std::u16string kLongA = std::u16string(400, u'a') + u"c";  // longer than every match of {300}
  const struct Row {
    const char* name;
    const char* pattern;
    const char16_t* text;
    const char* strategy;
  } rows[] = {
      {"no unit the pattern needs", "(a|aa)*c", u"aaaa", "no-match"},
      {"not the end every match needs", "ab$", u"abx", "no-match"},
      {"shorter than every match", "(?:[ab]{2}){3}(?=x)|a{7}", u"ababa", "no-match"},
      {"as long as the shortest match", "(?:[ab]{2}){3}(?=x)|a{7}", u"ababab", "prefix/hand-over"},
      {"a whole run", "\\w+", u"ab cd", "word-run"},
      {"a literal prefix before choices", "ab(c|dd)*e", u"abce", "prefix/hand-over"},
      {"no choice at all", "a\\d\\d", u"a12", "prefix/straight"},
      {"look-ahead", "(?=.*x)(.|y)", u"yx", "hand-over"},
      {"backreference", "(a|bb)*\\1", u"aa", "backtrack"},
      {"counted alternation", "(?:.|..){300}c", kLongA.c_str(), "hand-over"},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(Regex::Compile(U16(r.pattern), {}).StrategyFor(r.text), r.strategy) << r.name << ": /" << r.pattern << "/";
  }
}

// On texts long enough for the lazy DFA: dense prefix candidates go to it when its graph is small, and to the
// prefix sets when a written-out counted repeat makes the graph large.
TEST(StrategyTest, DenseCandidatesTakeTheDfaOnlyWhenItsGraphIsSmall) {
  std::u16string words;
  while (words.size() < 20000) words += u"abcdefghijkl a b c d zab\n";  // a space or line end in four units
  const struct Row {
    const char* name;
    const char* pattern;
    const char* strategy;
  } rows[] = {
      {"small graph", "[a-z]{10}\\s", "lazy-dfa/straight"},
      {"written-out gap", "[a-z]{10}\\s+[\\s\\S]{0,100}zab[\\s\\S]{0,100}\\s+[a-z]{10}", "prefix/hand-over"},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(Regex::Compile(U16(r.pattern), {}).StrategyFor(words), r.strategy) << r.name << ": /" << r.pattern << "/";
  }
}

// A literal past the start goes to the reverse-inner search when it is rare in the text and the part before
// it is small; a frequent one, or a written-out gap before it, keeps the strategy it had.
TEST(StrategyTest, RareInnerLiteralsTakeTheReverseInnerSearch) {
  std::u16string rare, frequent;
  while (rare.size() < 20000)
    rare += u"the walking man and a dog in the park sat down by the old gate, then the dog ran off to the river "
            u"and the man went after it as far as the bridge, where the two of them sat down to rest for a while\n";
  while (frequent.size() < 20000) frequent += u"a walking dog\n";
  const std::u16string rareAt = rare + u"mail@host 12@x\n";
  std::u16string oneInForty;  // each literal below once in about forty units
  while (oneInForty.size() < 20000) oneInForty += u"write to ab@cd.org, the walking desk\n";
  const struct Row {
    const char* name;
    const char* pattern;
    const std::u16string& text;
    const char* strategy;
  } rows[] = {
      {"a suffix after a word run", "\\w+ing\\b", rare, "reverse-inner/hand-over"},
      {"a word before it", "\\b[a-z]+ walking\\b", rare, "reverse-inner/straight"},
      {"a one-unit literal", "\\b[a-z]+@[a-z]+", rareAt, "reverse-inner/straight"},
      {"a run before a literal", "\\d+@(x|yy)+", rareAt, "reverse-inner/hand-over"},
      {"a frequent suffix", "\\w+ing\\b", frequent, "lazy-dfa/hand-over"},
      // Denser occurrences still pay for a literal that the part before it cannot read, not for the others.
      {"a literal after a run that cannot read it", "[\\w.+-]+@[\\w.-]+\\.[\\w.-]+", oneInForty,
       "reverse-inner/hand-over"},
      {"a suffix that the run before it can read", "\\w+ing\\b", oneInForty, "lazy-dfa/hand-over"},
      {"a written-out gap before it", "[a-z]{3}\\s+[\\s\\S]{0,100}walking", rare, "prefix/hand-over"},
  };
  for (const Row& r : rows) {
    EXPECT_STREQ(Regex::Compile(U16(r.pattern), {}).StrategyFor(r.text), r.strategy) << r.name << ": /" << r.pattern << "/";
  }
}

}  // namespace
}  // namespace regexp::engine
