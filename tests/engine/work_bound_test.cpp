// The work bound, counted rather than timed: every search of a pattern without backreferences takes at most
// kC x (n + 1) x Regex::ProgramSize() steps (StepsTaken, matcher.h) on a text of n units, and it answers
// (no error). A generated family of adversarial patterns (nested and overlapping quantifiers, greedy and lazy,
// counted repeats of alternations, a look-ahead before every start, anchored and not, under IgnoreCase and
// Multiline) runs Test, global Execute and global Replace over texts of kSmall and 10 x kSmall units; a
// quadratic search passes the bound at the small size only by luck and not at the large one.
// Also the patterns that once broke the bound, at their full sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_util.h"
#include "regexp/engine/lazy_dfa.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {
namespace {

using testing::AllMatches;
using testing::U16;

constexpr std::uint64_t kC = 16;
constexpr std::size_t kSmall = 300;

struct Search {
  std::uint64_t steps;
  std::string error;  // empty when the search answered
};

enum class Operation { kTest, kExecute, kReplace };

Search Run(const Regex& re, Operation op, const std::u16string& text) {
  const std::uint64_t before = StepsTaken();
  try {
    switch (op) {
      case Operation::kTest: re.Test(text); break;
      case Operation::kExecute: re.Execute(text, true); break;
      case Operation::kReplace: re.Replace(text, u"<$&>", true); break;
    }
  } catch (const RegexError& e) {
    return {StepsTaken() - before, "error " + std::to_string(static_cast<int>(e.Code()))};
  }
  return {StepsTaken() - before, ""};
}

const char* OperationName(Operation op) {
  return op == Operation::kTest ? "Test" : op == Operation::kExecute ? "Execute" : "Replace";
}

// Checks the bound for every operation at both sizes; text(n) builds a text of about n units.
template <typename MakeText>
void ExpectBounded(const std::string& pattern, Flags flags, MakeText&& text, std::size_t small) {
  const Regex re = Regex::Compile(U16(pattern), flags);
  for (std::size_t n : {small, 10 * small}) {
    const std::u16string t = text(n);
    const std::uint64_t bound = kC * (t.size() + 1) * re.ProgramSize();
    for (Operation op : {Operation::kTest, Operation::kExecute, Operation::kReplace}) {
      const Search s = Run(re, op, t);
      EXPECT_EQ(s.error, "") << "/" << pattern << "/ " << OperationName(op) << " n=" << t.size();
      EXPECT_LE(s.steps, bound) << "/" << pattern << "/ i=" << flags.ignoreCase << " m=" << flags.multiline
                                << " " << OperationName(op) << " n=" << t.size() << " size=" << re.ProgramSize();
    }
  }
}

std::u16string Times(std::u16string_view piece, std::size_t units) {
  std::u16string out;
  while (out.size() < units) out += piece;
  return out;
}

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
      {"\\w{3,}", Times(u"ab cdef gh ", 3000), "word-run"},
      {"a.*b", Times(u"xxxxxxxa\nb", 3000), "prefix/hand-over"},
      {"\\d+@(x|yy)+", Times(u"123@x 45@z ", 300), "inner-literal/hand-over"},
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

// Patterns that once broke the bound, at sizes where a quadratic search shows at once.
TEST(WorkBoundTest, Regressions) {
  const struct Row {
    const char* name;
    const char* pattern;
    std::u16string (*text)(std::size_t);
    std::size_t small;
    bool matches;  // Test's answer at the small size
  } rows[] = {
      // A look-ahead entered at every start reached the states of its loop again unmemoised (quadratic).
      {"look-ahead before every start", "(?=.*x)y", [](std::size_t n) { return Times(u"y", n); }, 10000, false},
      // A split with one viable branch skipped the memo; every start rescanned the pairs (quadratic).
      {"pairs reached from every start", "(?:[a-c]{2})*x",
       [](std::size_t n) { return Times(u"ab", n) + u"!x"; }, 4000, true},
      // A look-ahead body walking the text held one frame per position: out of frames (a false out-of-memory
      // error) past 2M units.
      {"look-ahead scanning a long text", "(?=.*x)y", [](std::size_t n) { return Times(u"y", n) + u"x"; }, 220000,
       true},
      {"look-ahead repeating over a long text", "(?=y+x)y", [](std::size_t n) { return Times(u"y", n) + u"x"; },
       220000, true},
      // The same with a choice left at every unit: the second body's greedy loop held two frames per unit.
      {"look-ahead with a choice at every unit", "(?=.*x)(?=.*y)y",
       [](std::size_t n) { return Times(u"y", n) + u"x"; }, 220000, true},
      // A counted loop was not memoised: exponential, then a false budget error.
      {"counted alternation", "(?:a|aa){300}c", [](std::size_t n) { return Times(u"a", n) + u"c"; }, 100, false},
      // A star of a one-unit repeat ran out of frames on a long text: a false out-of-memory error.
      {"pairs over a long text", "(?:[ab]{2})*c", [](std::size_t n) { return Times(u"ab", n) + u"a!c"; },
       300000, true},
      // Exponential for a plain backtracker.
      {"nested plus", "(a+)+$", [](std::size_t n) { return Times(u"a", n) + u"b"; }, 10000, false},
      {"nested plus matches", "(a+)+b", [](std::size_t n) { return Times(u"a", n) + u"b"; }, 10000, true},
      {"alternation of equals", "(a|a)*b", [](std::size_t n) { return Times(u"a", n); }, 10000, false},
      {"nested star", "(a*)*b", [](std::size_t n) { return Times(u"a", n); }, 10000, false},
      {"optional chain", "(a?){30}a{30}", [](std::size_t n) { return Times(u"a", n); }, 29, false},
      {"negative look-ahead in a loop", "(?:(?!ab).)*c", [](std::size_t n) { return Times(u"a", n); }, 10000,
       false},
      {"empty-checked loop over alternation", "(?:a|b?)*c", [](std::size_t n) { return Times(u"a", n); }, 10000,
       false},
      {"counted greedy groups", "(.*a){20}", [](std::size_t n) { return Times(u"a", 20) + Times(u"x", n); },
       10000, true},
      {"counted greedy groups, no match", "(.*a){20}",
       [](std::size_t n) { return Times(u"x", n) + Times(u"a", 10); }, 10000, false},
      {"huge count", "a{2147483647}", [](std::size_t n) { return Times(u"a", n); }, 1000, false},
      // A C*B from each A of a run that lacks B: every candidate scanned the rest of the run again.
      {"greedy run without its end", "a.*b", [](std::size_t n) { return Times(u"a", n) + u"\nb"; }, 4000, false},
      {"run stopped before its end", "a[a-z]*;", [](std::size_t n) { return Times(u"a", n) + u"!;"; }, 4000,
       false},
      // Searches that need no exact matcher count their scans too.
      {"literal alternation", "abc|bcd|cde", [](std::size_t n) { return Times(u"abcab", n); }, 4000, true},
      {"word run", "\\w{3,}", [](std::size_t n) { return Times(u"ab ", n); }, 4000, false},
      {"inner literal", "[a-z]{2,8}ing", [](std::size_t n) { return Times(u"abcdefghin", n); }, 4000, false},
      // A positive look-ahead whose body sets a group did not remember its successes: entered at every start
      // it walked the rest of the text again (quadratic); without the "x" its loop ran out of frames.
      {"capturing look-ahead before every start", "(?=(y)*x)y", [](std::size_t n) { return Times(u"y", n) + u"x"; },
       10000, true},
      {"capturing look-ahead over a long text", "(?=(y)*x)y", [](std::size_t n) { return Times(u"y", n); }, 100000,
       false},
      // Its loop's two branch points held frames along the whole path: out of frames past about 2M units.
      {"look-ahead with overlapping branches over a long text", "(?=(?:y|yy)*x)y",
       [](std::size_t n) { return Times(u"y", n); }, 300000, false},
      {"capturing alternation in a look-ahead", "(?=(a|b)*c)\\w", [](std::size_t n) { return Times(u"ab", n) + u"c"; },
       5000, true},
      {"nested look-aheads", "(?=(?=(a)*b)(a|b)*c)\\w", [](std::size_t n) { return Times(u"ab", n) + u"c"; }, 5000,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectBounded(row.pattern, {}, row.text, row.small);
    const std::u16string text = row.text(row.small);
    EXPECT_EQ(Regex::Compile(U16(row.pattern), {}).Test(text), row.matches) << row.pattern;
  }
}

// The reverse-inner search where each occurrence's forward run or window fails only at the same far unit: the
// runs would read the rest of the text again for every occurrence. The literal is rare in the text's first
// units (so the chooser takes the search), and frequent after them.
TEST(WorkBoundTest, ReverseInnerRunsThatFailFarAway) {
  const struct Row {
    const char* name;
    const char* pattern;
    const char16_t* piece;
  } rows[] = {
      {"forward runs from each start", "\\b[a-z]+@xy[^Z]*Y", u"a@xy "},
      {"windows before each occurrence", "\\w+ing[^Z]*Y", u"sing "},
  };
  for (const Row& row : rows) {
    const auto text = [&row](std::size_t n) { return Times(u"b ", 4096) + Times(row.piece, n) + u"ZY"; };
    const std::string strategy = Regex::Compile(U16(row.pattern), {}).StrategyFor(text(kSmall));
    EXPECT_EQ(strategy.rfind("reverse-inner", 0), 0u) << row.name << ": " << strategy;
    SCOPED_TRACE(row.name);
    ExpectBounded(row.pattern, {}, text, 2000);
  }
}

}  // namespace
}  // namespace regexp::engine
