// The lazy DFA (regexp/engine/lazy_dfa.cpp) against the backtracker: generated patterns over every string
// of a tiny alphabet with line breaks and a capital, under IgnoreCase and Multiline; a table of the cases where
// a DFA most easily goes wrong (priority, empty matches, anchors at CR LF, counted units, groups); Test's early
// answer; accelerated states (vector scans over runs, forward and reverse); a pattern whose states do not fit
// the cache (resets, the hand-over); the work bound and the units the scans count; and the engine's own
// choice of it on long texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "regexp/engine/lazy_dfa.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/prefilter.h"
#include "regexp/engine/program.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {
namespace {

using testing::AllMatches;
using testing::CompiledForDfa;
using testing::U16;
using testing::U8;

std::string Describe(const std::string& pattern, const Program& program, std::u16string_view text) {
  std::string out = "/" + pattern + "/" + (program.flags.multiline ? "m" : "") + (program.flags.ignoreCase ? "i" : "");
  std::string shown;
  for (char16_t c : text.substr(0, 80)) shown += c == u'\n' ? "\\n" : c == u'\r' ? "\\r" : U8(std::u16string(1, c));
  return out + " on \"" + shown + "\" (" + std::to_string(text.size()) + " units)";
}

// The DFA and the backtracker on one text: the global matches with every group, and Test.
bool Same(const std::string& pattern, const Program& program, std::u16string_view text) {
  const std::vector<int> expected = AllMatches(NewBacktrackMatcher(program, text), program, text);
  const std::vector<int> actual = AllMatches(NewLazyDfaMatcher(program, text), program, text);
  std::vector<int> slots(2 * (program.groupCount + 1));
  const bool any = NewLazyDfaMatcher(program, text)->FindAny(0, slots.data());
  if (actual == expected && any == !expected.empty()) return true;
  ADD_FAILURE() << Describe(pattern, program, text) << ": backtracker " << ::testing::PrintToString(expected)
                << ", DFA " << ::testing::PrintToString(actual) << ", Test " << any;
  return false;
}

TEST(LazyDfaTest, GeneratedPatternsGiveTheBacktrackersAnswers) {
  // Every string up to 4 units over {a, B, space, CR, LF}, and longer random ones.
  const std::u16string alphabet = u"aB \r\n";
  std::vector<std::u16string> texts{u""};
  for (std::size_t i = 0; texts[i].size() < 4; ++i)
    for (char16_t c : alphabet) texts.push_back(texts[i] + c);
  std::mt19937 rng(7);
  for (int i = 0; i < 60; ++i) {
    std::u16string text;
    for (int k = 0, n = 5 + static_cast<int>(rng() % 20); k < n; ++k) text += alphabet[rng() % alphabet.size()];
    texts.push_back(text);
  }
  testing::PatternGenerator gen(1717);
  int failures = 0, served = 0;
  for (int n = 0; n < 1200 && failures < 5; ++n) {
    const std::string pattern = gen.Pattern(2);
    Flags flags;
    flags.multiline = n % 3 == 0;
    flags.ignoreCase = n % 4 == 0;
    const Program program = CompiledForDfa(pattern, flags);
    if (!DfaPlanOf(program)) continue;
    ++served;
    for (const std::u16string& text : texts)
      if (!Same(pattern, program, text)) {
        ++failures;
        break;
      }
  }
  EXPECT_GT(served, 950);  // the generator stays mostly within what the DFA serves
}

TEST(LazyDfaTest, CasesWhereAutomataGoWrong) {
  struct Row {
    const char* name;
    const char* pattern;
    Flags flags;
    const char* text;
  };
  const std::vector<Row> rows = {
      {"first alternative wins, not the longest", "a|ab|abc", {}, "abc abd"},
      {"leftmost-first across a greedy loop", "(a|ab)(c|bcd)(d*)", {}, "abcd abcdd"},
      {"lazy stops at the first quote", "\".*?\"", {}, "x \"a\" \"bc\" \"\n\""},
      {"empty match after a non-empty one", "a*", {}, "baaca"},
      {"empty pattern", "", {}, "ab\r\n"},
      {"empty-checked loop", "(a*)*b|(a|)+c", {}, "aab aac c b"},
      {"multiline anchors on both sides of CR LF", "^.*$", {false, true}, "ab\r\ncd\n\rx\r"},
      {"multiline empty lines", "^$", {false, true}, "\r\n\n\r\r"},
      {"text anchors without multiline", "^a|b$", {}, "ab\nab"},
      {"word boundaries at the edges", "\\b\\w+\\b|\\B", {}, "ab  c_d!e"},
      {"bounded unit repeat", "[A-Za-z]{3,5}", {}, "abcdefgh ab abc Zzzzzzz"},
      {"unbounded unit repeat after a minimum", "\\b[0-9A-Za-z_]{4,}\\b", {}, "abc abcd abcdefgh! _x9y"},
      {"lazy unit repeat with counts", "a{2,4}?b?", {}, "aaaaab aab a"},
      {"nested stars", ".*.*=.*", {}, "a=b\nc==d\n=\n"},
      {"case folding of classes and units", "[a-c]+x|\xC3\xA9t\xC3\xA9", {true, false},
       "ABCX abx \xC3\x89T\xC3\x89 \xC3\xA9t\xC3\xA9"},
      {"groups narrowed to the match", "(\\w+)@(\\w+)\\.com|(x)", {}, "a@b.com x ab@cd.com"},
      {"groups in a repeated group keep their last iteration", "(z)((a+)?(b+)?(c))*", {}, "zaacbbbcac zc"},
      {"a match at the very end", "b?$", {}, "ab"},
      // Regression: a class part inside the word units was split from them only in part, so "x" after
      // ".com" counted as no word unit.
      {"classes split by the word units", "[\\w.+-]+@[\\w.-]+\\.com\\b", {}, "b@x.ycomb.comx a@b.com"},
  };
  for (const Row& row : rows) {
    const Program program = CompiledForDfa(row.pattern, row.flags);
    ASSERT_TRUE(DfaPlanOf(program)) << row.name;
    EXPECT_TRUE(Same(row.pattern, program, U16(row.text))) << row.name;
  }
}

// States that return to themselves on most units are passed with vector scans (forward: a run before a
// literal, a match that runs on to a line's or the text's end; reverse: the run back to a match's start).
// Runs of every length around the scans' 64-unit blocks, ending at text edges, beside \b, ^, $ and under
// IgnoreCase: the answers stay the backtracker's, and the scans did pass units.
TEST(LazyDfaTest, AcceleratedStatesKeepTheAnswers) {
  struct Row {
    const char* name;
    const char* pattern;
    Flags flags;
    std::vector<const char*> tokens;  // the text: tokens, each followed by a run of 'x' of random length
  };
  const std::vector<Row> rows = {
      {"a run before a literal, a match to the line's end", ".*.*=.*", {}, {"=", "\n", "", "=="}},
      {"a match that runs to the text's end", "a[^\n]*", {}, {"\n", "a", ""}},
      {"quoted runs, reverse to the opening quote", "\"[^\"]*\"", {}, {"\"", "\"\"", "", "\n"}},
      {"a class run back from a suffix", "[a-z]+ing", {}, {"ing", " ", "I", "ing!"}},
      {"word boundaries after a long word", "\\b[0-9A-Za-z_]{12,}\\b", {}, {" ", "!", "_", ""}},
      {"a match that ends one unit before the run's end", "\\w+\\B", {}, {" ", "!"}},
      {"a match that starts one unit after the run's start", "\\B\\w+", {}, {" ", "!"}},
      {"multiline lines between CR and LF", "^.*$", {false, true}, {"\r\n", "\n", "\r", ""}},
      {"case-blind stop units", "q[^q]*q", {true, false}, {"q", "Q", "\n", ""}},
  };
  for (const Row& row : rows) {
    const Program program = CompiledForDfa(row.pattern, row.flags);
    ASSERT_TRUE(DfaPlanOf(program)) << row.name;
    std::mt19937 rng(11);
    for (int round = 0; round < 6; ++round) {
      std::u16string text;
      while (text.size() < 3000) {
        text += U16(row.tokens[rng() % row.tokens.size()]);
        text.append(rng() % 4 == 0 ? 60 + rng() % 10 : rng() % 140, u'x');
      }
      if (round % 2 == 1) text.erase(0, text.find(u'x'));  // a run at the text's start
      ASSERT_TRUE(Same(row.pattern, program, text)) << row.name;
      std::unique_ptr<Matcher> dfa = NewLazyDfaMatcher(program, text);
      std::vector<int> slots(2 * (program.groupCount + 1));
      for (int from = 0; from <= static_cast<int>(text.size()) && dfa->Find(from, slots.data());)
        from = slots[1] == slots[0] ? slots[1] + 1 : slots[1];
      const DfaStats stats = LazyDfaStatsOf(*dfa);
      EXPECT_GT(stats.acceleratedUnits, text.size() / 4) << row.name;
      EXPECT_FALSE(stats.handedOver) << row.name;  // the answers were the automata's own
    }
  }
}

// With few classes the forward automaton steps two units a load once it has seen both steps; long texts
// over a small alphabet reuse those pairs everywhere, with matches that end after either unit of a pair and
// match states met on the pair's second step.
TEST(LazyDfaTest, TwoUnitStepsKeepTheAnswers) {
  const std::vector<std::pair<const char*, Flags>> rows = {
      {"ab", {}},          {"a[ab]{3}b", {}},  {"(?:ab|ba)+", {}}, {"[ab]*c", {}},         {"b{2,5}", {}},
      {"\\bab\\b", {}}, {"^a.b$", {false, true}}, {"[AB]{2}c?", {true, false}},
  };
  const std::u16string alphabet = u"ab c\n";
  std::mt19937 rng(23);
  for (const auto& [pattern, flags] : rows) {
    const Program program = CompiledForDfa(pattern, flags);
    ASSERT_TRUE(DfaPlanOf(program)) << pattern;
    for (int round = 0; round < 4; ++round) {
      std::u16string text;
      for (int i = 0; i < 2000; ++i) text += alphabet[rng() % (round < 2 ? 2 : alphabet.size())];
      EXPECT_TRUE(Same(pattern, program, text)) << pattern;
    }
  }
}

TEST(LazyDfaTest, RefusesWhatItCannotServe) {
  for (const char* pattern : {"(a)\\1", "a(?=b)", "a(?!b)", "(ab){3,2000}", "a{5000}"})
    EXPECT_FALSE(DfaPlanOf(CompiledForDfa(pattern, {}))) << pattern;
}

// States that hardly repeat ([ab]*a[ab]{n}: one per last n + 1 units) overflow the cache: it is reset, and
// when the resets come too often the exact matcher finishes; the answers stay the backtracker's.
TEST(LazyDfaTest, CacheResetsAndHandOverKeepTheAnswers) {
  struct Row {
    const char* pattern;
    int length;
    bool handsOver;
  };
  for (const Row& row : {Row{"[ab]*a[ab]{16}c", 40000, false},
                         Row{"(?:[ab]*a[ab]{20}c|[ab]{30}b[ab]{24}c)", 400000, true}}) {
    std::mt19937 rng(3);
    std::u16string text;
    for (int i = 0; i < row.length; ++i) text += (rng() & 1) ? u'a' : u'b';
    text[text.size() - 21] = text[text.size() - 17] = u'a';  // a match of either pattern ends at the c
    text += u"c";
    const Program program = CompiledForDfa(row.pattern, {});
    ASSERT_TRUE(DfaPlanOf(program)) << row.pattern;
    std::unique_ptr<Matcher> dfa = NewLazyDfaMatcher(program, text);
    std::vector<int> slots(2), expected(2);
    ASSERT_TRUE(dfa->Find(0, slots.data())) << row.pattern;
    ASSERT_TRUE(NewBacktrackMatcher(program, text)->Find(0, expected.data()));
    EXPECT_EQ(slots, expected) << row.pattern;
    const DfaStats stats = LazyDfaStatsOf(*dfa);
    EXPECT_GT(stats.resets, 0u) << row.pattern;
    EXPECT_EQ(stats.handedOver, row.handsOver) << row.pattern << ", " << stats.resets << " resets";
  }
}

// steps <= C x (n + 1) x program size at n and 10n, on patterns that make backtrackers and Pike VMs work.
TEST(LazyDfaTest, WorkIsLinearInTheText) {
  constexpr double kC = 4;
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"(a+)+$", "a"}, {"(a|aa)*c", "a"}, {"(.*,){3}X", "a,"}, {"(?:a*)*b", "a"}, {"\\b(\\w+\\s?)*$", "ab "},
      {"[ab]*a[ab]{12}c", "ab"}, {"(x+x+)+y", "x"}, {"^(a?){20}a{20}$", "a"}, {".*.*=.*", "=a"},
      // Each match ends after one unit while an accelerated run reads on to the text's end.
      {"a[^\\n]*b|a", "a"},
  };
  for (const auto& [pattern, unit] : rows) {
    const Program program = CompiledForDfa(pattern, {});
    ASSERT_TRUE(DfaPlanOf(program)) << pattern;
    for (int n : {2000, 20000}) {
      std::u16string text;
      while (static_cast<int>(text.size()) < n) text += U16(unit);
      text += u"!";
      std::unique_ptr<Matcher> counted = NewLazyDfaMatcher(program, text);
      std::vector<int> slots(2 * (program.groupCount + 1));
      for (int from = 0; from <= static_cast<int>(text.size()) && counted->Find(from, slots.data());)
        from = slots[1] == slots[0] ? slots[1] + 1 : slots[1];
      const double bound = kC * (text.size() + 1) * program.insts.size();
      const double steps = static_cast<double>(LazyDfaStatsOf(*counted).steps);
      EXPECT_GT(steps, 0) << pattern;
      EXPECT_LE(steps, bound) << pattern << " at n = " << n << ": " << steps / bound * kC << " x (n+1) x size";
    }
  }
}

// The units an accelerated state's scan passes count as steps like the units of a table step: a count pass
// of ".*.*=.*" over one long line reads it forward and back.
TEST(LazyDfaTest, AcceleratedScansCountTheirUnits) {
  const Program program = CompiledForDfa(".*.*=.*", {});
  ASSERT_TRUE(DfaPlanOf(program));
  const std::u16string text = u"x=" + std::u16string(20000, u'x');
  std::unique_ptr<Matcher> dfa = NewLazyDfaMatcher(program, text);
  std::vector<int> slots(2);
  ASSERT_TRUE(dfa->Find(0, slots.data()));
  EXPECT_EQ(slots, (std::vector<int>{0, static_cast<int>(text.size())}));
  const DfaStats stats = LazyDfaStatsOf(*dfa);
  EXPECT_GT(stats.acceleratedUnits, 3 * text.size() / 2);
  EXPECT_GE(stats.steps, 2 * text.size());
}

// The engine chooses the DFA on long texts for patterns without a prefilter that narrows the starts much: its
// Execute (groups through the exact matcher at the start found), Test, CountMatches and Replace agree with
// the backtracker.
TEST(LazyDfaTest, EngineChoosesItOnLongTexts) {
  struct Row {
    const char* pattern;
    Flags flags;
    std::vector<const char*> tokens;
  };
  const std::vector<Row> rows = {
      {"[A-Za-z]{8,13}", {}, {"abcd", "EFG", " ", "1"}},
      {".*.*=.*", {}, {"x", "=", "\n", "ab"}},
      {"([a-c]+)x?\\b", {true, false}, {"ab", "C", "x", " ", "!"}},
      {"(a|b)*?$", {false, true}, {"a", "b", "\n", "\r\n", " "}},
      // A prefilter whose candidates are almost everywhere: word starts before long words.
      {"\\b[0-9A-Za-z_]{12,}\\b", {}, {"I ", "went ", "to ", "a ", "jail\n", "elephantine ", "abcdefghijklmn, "}},
  };
  for (const Row& row : rows) {
    const Regex regex = Regex::Compile(U16(row.pattern), row.flags);
    Program program = CompiledForDfa(row.pattern, row.flags);
    program.prefilter = BuildPrefilter(program);
    std::mt19937 rng(5);
    std::u16string text;
    while (text.size() < 2 * kLazyDfaMinText) text += U16(row.tokens[rng() % row.tokens.size()]);
    std::vector<int> slots(2 * (program.groupCount + 1));
    std::unique_ptr<Matcher> chosen = NewMatcher(program, text);
    chosen->Find(0, slots.data());
    EXPECT_GT(LazyDfaStatsOf(*chosen).steps, 0u) << row.pattern << ": not given to the DFA";
    const std::vector<int> expected = AllMatches(NewBacktrackMatcher(program, text), program, text);
    EXPECT_EQ(testing::EngineMatches(regex, text), expected) << row.pattern;
    EXPECT_EQ(regex.CountMatches(text), expected.size() / slots.size()) << row.pattern;
    EXPECT_EQ(regex.Test(text), !expected.empty()) << row.pattern;
    std::u16string marked;  // a Replace without groups runs the pattern without its groups
    std::size_t copied = 0;
    for (std::size_t m = 0; m < expected.size(); m += slots.size()) {
      const std::size_t start = static_cast<std::size_t>(expected[m]), end = static_cast<std::size_t>(expected[m + 1]);
      marked.append(text, copied, start - copied).append(u"<").append(text, start, end - start).append(u">");
      copied = end;
    }
    marked.append(text, copied);
    EXPECT_EQ(regex.Replace(text, u"<$&>", true), marked) << row.pattern;
  }
}

}  // namespace
}  // namespace regexp::engine
