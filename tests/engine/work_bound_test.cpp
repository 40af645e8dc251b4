// The work bound, counted rather than timed: every search of a pattern without backreferences takes at most
// kC x (n + 1) x Regex::ProgramSize() steps (StepsTaken, matcher.h) on a text of n units, and it answers
// (no error). A generated family of adversarial patterns (nested and overlapping quantifiers, greedy and lazy,
// counted repeats of alternations, a look-ahead before every start, anchored and not, under IgnoreCase and
// Multiline) runs Test, global Execute and global Replace over texts of kSmall and 10 x kSmall units; a
// quadratic search passes the bound at the small size only by luck and not at the large one.
// The patterns that once broke the bound: work_bound_regressions_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_util.h"
#include "work_bound.h"
#include "regexp/engine/lazy_dfa.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {
namespace {

using namespace testing;

// The family: prefix + body(atom) + suffix, over texts with no "x" but (for the second) a last one that
// new starts reach again and again.
TEST(WorkBoundTest, AdversarialFamily) {
  const std::vector<std::string> atoms = {"a", "[ab]", "(?:a|ab|b)", "(a|b?)"};
  const std::vector<std::string> bodies = {
      "(?:@+)+",   "(?:@*)*",        "(?:@|@)*",    "(@+)*?",      "(?:@*?)+?",   "(?:@{2})*",
      "(?:@|@@){3}", "(?:@|@@){300}", "(?:@{1,3})*?", "(?:@?){20}@{20}", ".*@.*", "(?:.*@){3}",
  };
  const std::vector<std::string> prefixes = {"", "^", "(?=.*x)", "(?!(?:a|b)*$)"};
  const std::vector<std::string> suffixes = {"x", "\\b(?=x)"};
  const Flags flagSets[] = {{}, {.ignoreCase = true}, {.multiline = true}};
  const auto plain = [](std::size_t n) { return Times(u"a", n); };
  const auto mixed = [](std::size_t n) { return Times(u"abAb\naab", n) + u"!x"; };
  int index = 0;
  for (const std::string& atom : atoms) {
    for (std::string body : bodies) {
      for (std::size_t at; (at = body.find('@')) != std::string::npos;) body.replace(at, 1, atom);
      for (const std::string& prefix : prefixes) {
        for (const std::string& suffix : suffixes) {
          const std::string pattern = prefix + body + suffix;
          const Flags flags = flagSets[index++ % 3];
          ExpectBounded(pattern, flags, plain, kSmall);
          ExpectBounded(pattern, flags, mixed, kSmall);
        }
      }
    }
  }
}

// The global loop: a higher-priority branch that scans far and fails, then a short one that matches at each
// unit, so that every match of the loop is followed by a scan to the end of the text (or the line). Each
// matcher must remember what the scans found dead rather than scan again per match. The texts are built at
// sizes below and above kLazyDfaMinText, so that both the exact matchers and the lazy DFA run the loop.
TEST(WorkBoundTest, GlobalLoopFamily) {
  const std::vector<std::string> scanners = {
      "a.*b", "a[^b]*b", "(?:a|b)*c", "a(?:.|\\n)*?b", "a(?:.|\\n)*b", "(a)(?:[^c]|c[^c])*cc", "a\\w*\\bc",
      "a(?=.*b)", "a(?=(?:.|\\n)*b)",  // the backtracker alone: its memo of look-ahead bodies
  };
  const std::vector<std::string> shorts = {"a", "(a)"};
  const Flags flagSets[] = {{}, {.ignoreCase = true}, {.multiline = true}};
  const auto plain = [](std::size_t n) { return Times(u"a", n); };
  // Lines of 100 units: "." stops at each line's end, "(?:.|\n)" runs on to the text's end.
  const auto lines = [](std::size_t n) { return Times(u"aAaaaaaaAa" + Times(u"a", 90) + u"\n", n); };
  for (const std::string& scanner : scanners) {
    for (const std::string& alternative : shorts) {
      for (const Flags& flags : flagSets) {
        const std::string pattern = scanner + "|" + alternative;
        for (std::size_t small : {std::size_t{300}, kLazyDfaMinText}) {
          ExpectBounded(pattern, flags, plain, small);
          ExpectBounded(pattern, flags, lines, small);
        }
      }
    }
  }
}

// The same loop on each exact matcher alone, on the program and on its written-out form: what the strategies
// above hand a loop to must keep it linear by itself (the Pike VM's memo of dead states, the backtracker's
// runs and failed continuations).
TEST(WorkBoundTest, GlobalLoopPerMatcher) {
  const struct Row {
    const char* name;
    std::unique_ptr<Matcher> (*make)(const Program&, std::u16string_view);
    bool writtenOut;
  } matchers[] = {
      {"pike", NewPikeMatcher, false},
      {"pike written out", NewPikeMatcher, true},
      {"backtrack", [](const Program& p, std::u16string_view t) { return NewBacktrackMatcher(p, t); }, false},
      {"backtrack written out", [](const Program& p, std::u16string_view t) { return NewBacktrackMatcher(p, t); },
       true},
  };
  const char* patterns[] = {"a.*b|a", "a[^b]*b|(a)", "(?:a|b)*c|a", "a(?:.|\\n)*?b|a", "(a)(?:[^c]|c[^c])*cc|a"};
  for (const Row& m : matchers) {
    for (const char* pattern : patterns) {
      const SyntaxTree tree = Parse(U16(pattern));
      const Program program = m.writtenOut ? CompileWrittenOut(tree, {}) : CompileProgram(tree, {});
      if (m.make == NewPikeMatcher && !PikeSupports(program)) continue;
      for (std::size_t n : {std::size_t{2000}, std::size_t{20000}}) {
        const std::u16string text = Times(u"a", n);
        const std::uint64_t before = StepsTaken();
        const std::size_t slots = AllMatches(m.make(program, text), program, text).size();
        const std::uint64_t steps = StepsTaken() - before;
        EXPECT_EQ(slots, n * 2 * (program.groupCount + 1)) << m.name << " /" << pattern << "/ n=" << n;
        EXPECT_LE(steps, kC * (n + 1) * program.insts.size()) << m.name << " /" << pattern << "/ n=" << n;
      }
    }
  }
}

// The bound is only as good as the count: a strategy that reads the whole text without counting it would pass
// any bound. Each row's global Execute must read every unit (the matches are spread to the text's end), so it
// counts at least an eighth of a step per unit, whichever strategy runs it.
TEST(WorkBoundTest, EveryStrategyCounts) {
  const struct Row {
    const char* pattern;
    std::u16string text;
    const char* strategy;
  } rows[] = {
      {"abc|bcd|cde", Times(u"xyzabcxyz ", 3000), "literal-set/hand-over"},
      {"aa01|aa02|aa03|aa04|aa05|aa06|aa07|aa08|aa09|aa10|aa11|aa12|aa13|aa14|aa15|aa16|aa17|xyzq",
       Times(u"xyzqaa1aa17 ", 3000), "literal-set/hand-over"},
      {"xyzq", Times(u"abcxyzqab ", 3000), "prefix/straight"},
      {"\\w{3,}", Times(u"ab cdef gh ", 3000), "word-run"},
      {"a.*b", Times(u"xxxxxxxa\nb", 3000), "prefix/hand-over"},
      {"\\d+@(x|yy)+", Times(u"123 45 ", 7000) + Times(u"123@x 45@z ", 3000), "reverse-inner/hand-over"},
      {"[a-z]+\\s", Times(u"abcdefghij ", 33000), "lazy-dfa/straight"},
      {"[a-z]+\\s", Times(u"abcdefghij ", 3000), "straight"},
      {"a[bc]d", Times(u"xxxxxxxxxxxxxxxabd ", 300), "prefix/straight"},
      {".*c", Times(u"ab ab abc\n", 300), "hand-over"},
  };
  for (const Row& row : rows) {
    const Regex re = Regex::Compile(U16(row.pattern), {});
    EXPECT_STREQ(re.StrategyFor(row.text), row.strategy) << row.pattern;
    const Search s = engine::Run(re, Operation::kExecute, row.text);
    EXPECT_GE(s.steps, row.text.size() / 8) << row.pattern << " (" << row.strategy << ")";
  }
}

}  // namespace
}  // namespace regexp::engine
