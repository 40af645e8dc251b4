// The memo against the plain backtracker: every generated small pattern (a tiny grammar over "a" and "b" with
// groups, alternatives, every quantifier form incl. counted loops, look-aheads and anchors) must give the
// same global Execute result, captures included, with and without the memo and one-unit repeats, on every
// string over {a, b} up to length 6; then lazy runs scanned ahead, and a windowed memo. A mismatch prints the
// pattern and the text.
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

// The backtracker's matches of program over text.
std::vector<int> AllMatches(const Program& program, std::u16string_view text) {
  return testing::AllMatches(NewBacktrackMatcher(program, text), program, text);
}

class PatternGenerator {
 public:
  explicit PatternGenerator(unsigned seed) : rng_(seed) {}

  std::string Pattern(int depth) {
    std::string out = Sequence(depth);
    if (Chance(4)) out += "|" + Sequence(depth);
    return out;
  }

 private:
  bool Chance(int oneIn) { return std::uniform_int_distribution<int>(0, oneIn - 1)(rng_) == 0; }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string Sequence(int depth) {
    std::string out;
    int items = 1 + Pick(3);
    for (int i = 0; i < items; ++i) out += depth > 0 && Chance(3) ? Group(depth - 1) : Atom();
    return out;
  }

  std::string Atom() {
    static const char* const kAtoms[] = {"a", "b", ".", "[ab]", "a*", "b+", "a?", "[ab]*?", "a{2}", "b{0,2}",
                                         "^", "$", "\\b", "\\B", "a+?", "[^a]"};
    return kAtoms[Pick(sizeof kAtoms / sizeof kAtoms[0])];
  }

  std::string Group(int depth) {
    static const char* const kOpen[] = {"(", "(?:", "(?=", "(?!"};
    static const char* const kQuantifiers[] = {"", "*", "+", "?", "*?", "+?", "??", "{2}", "{0,2}", "{1,}",
                                               "{2,3}?", "{0,700}", "{3,900}?"};
    int open = Pick(4);
    std::string out = std::string(kOpen[open]) + Pattern(depth) + ")";
    out += kQuantifiers[Pick(sizeof kQuantifiers / sizeof kQuantifiers[0])];
    return out;
  }

  std::mt19937 rng_;
};

TEST(MemoTest, SameAnswersAsThePlainBacktracker) {
  std::vector<std::u16string> texts{u""};
  for (std::size_t i = 0; texts[i].size() < 6; ++i) {
    texts.push_back(texts[i] + u"a");
    texts.push_back(texts[i] + u"b");
  }
  PatternGenerator gen(20261222);
  constexpr int kPatterns = 2500;
  int mismatches = 0;
  long compared = 0;
  for (int n = 0; n < kPatterns && mismatches < 5; ++n) {
    std::string pattern = gen.Pattern(2);
    Flags flags;
    flags.multiline = n % 7 == 0;
    SyntaxTree tree = Parse(testing::U16(pattern));
    Program memo = CompileProgram(tree, flags);
    Program plain = CompileProgram(tree, flags, true);
    for (const std::u16string& text : texts) {
      std::vector<int> expected;
      try {
        expected = AllMatches(plain, text);
      } catch (const RegexError&) {
        continue;  // the plain backtracker ran out of budget: nothing to compare
      }
      ++compared;
      if (AllMatches(memo, text) != expected) {
        ADD_FAILURE() << "/" << pattern << "/ on \"" << testing::U8(text) << "\"";
        ++mismatches;
        break;
      }
    }
  }
  // The plain backtracker answers every pair today; a budget that made it give up on many would hollow the test.
  EXPECT_GE(compared, static_cast<long>(kPatterns * texts.size() * 95 / 100));
}

// A program with many memo rows on a long text keeps only a window of memo columns (the memo's memory budget);
// the answers stay those of the plain backtracker.
TEST(MemoTest, WindowedMemoGivesTheSameAnswers) {
  std::u16string text;
  unsigned x = 1;
  while (text.size() < 1200000) {
    x = x * 1103515245 + 12345;
    text.push_back(u"abcab xyz\n"[(x >> 16) % 10]);
  }
  SyntaxTree tree = Parse(u"(?:ab|b|c ){0,80}(?=x)");
  Program memo = CompileProgram(tree, {});
  ASSERT_GT(static_cast<std::size_t>(memo.memoRows) * (text.size() + 1), std::size_t{256} << 20)
      << "the window (kMemoBits, backtrack.cpp) is not exercised";
  std::vector<int> expected = AllMatches(CompileProgram(tree, {}, true), text);
  EXPECT_EQ(AllMatches(memo, text), expected);
  EXPECT_GT(expected.size(), 100000u);
}

// A lazy run of a unit whose non-members are one range, before a literal, is scanned only up to its next try
// or its end; its later tries resume that scan, and once later tries of the same unit are known to fail (a
// loop around the run) it is measured and skipped as before. Every text over {a, b, space, newline} up to
// length 6, with and without Multiline, against the plain backtracker.
TEST(MemoTest, LazyRunsScannedAheadGiveTheSameAnswers) {
  const char* const patterns[] = {
      ".*?a+b",        ".+?ab",       "(?:.*?a)+b",     "(?:.*?a ?)*\\n", "(.*?a){2}b",   ".*?a.*?b",
      "^.*?b$",        "(.*?)a(b|a)", "[^a]*?b+a",      "[^ ]+? .*?b",    "(?:[^ ]*? )+a", "\\b.*?ba\\b",
      "(?=.*?b).*?ab", "(a|.*?b)+ab", "a.*?b|.*?a b",   "(?:a.*?b)*a$"};
  std::vector<std::u16string> texts{u""};
  for (std::size_t i = 0; texts[i].size() < 6; ++i)
    for (char16_t c : {u'a', u'b', u' ', u'\n'}) texts.push_back(texts[i] + c);
  for (const char* pattern : patterns) {
    for (const bool multiline : {false, true}) {
      Flags flags;
      flags.multiline = multiline;
      const SyntaxTree tree = Parse(testing::U16(pattern));
      const Program runs = CompileProgram(tree, flags);
      const Program plain = CompileProgram(tree, flags, true);
      for (const std::u16string& text : texts) {
        if (AllMatches(runs, text) != AllMatches(plain, text)) {
          ADD_FAILURE() << "/" << pattern << "/" << (multiline ? "m" : "") << " on \"" << testing::U8(text) << "\"";
          break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace regexp::engine
