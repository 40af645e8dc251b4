// The patterns that once broke the work bound (work_bound.h), each at sizes where a quadratic search shows at
// once, and the reverse-inner search's runs that fail far away.
#include <gtest/gtest.h>

#include <string>

#include "engine_test_util.h"
#include "work_bound.h"

namespace regexp::engine {
namespace {

using namespace testing;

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
      {"one word of occurrences, each run to its end", "\\w+ing\\b", u"ing"},
      {"a one-unit literal", "\\b[a-z]+@[^Z]*Y", u"ab@ "},
  };
  for (const Row& row : rows) {
    const auto text = [&row](std::size_t n) { return Times(u"b ", 4096) + Times(row.piece, n) + u"ZY"; };
    const std::string strategy = Regex::Compile(U16(row.pattern), {}).StrategyFor(text(kSmall));
    EXPECT_EQ(strategy.rfind("reverse-inner", 0), 0u) << row.name << ": " << strategy;
    SCOPED_TRACE(row.name);
    ExpectBounded(row.pattern, {}, text, 2000);
  }
}

// A look-ahead after a leading run: the backtracker runs the pattern with its one-unit repeats, so a start that
// fails skips the rest of its run, one start per word of the text rather than one per unit (the written-out
// form, which the Pike VM takes over with, tries every unit of the run as a start), and a positive
// look-ahead's first units are what may follow the run, so only the units where its body can start are tried
// (a step a unit with either gone: 5 and 2 a unit here, against about 0.2 to 0.7 with both).
TEST(WorkBoundTest, LookAheadAfterARunStartsOncePerRun) {
  const std::u16string text = Times(u"abcdefghijk ", 10000);
  for (const char* pattern : {"\\w+(?=,)", "\\w+(?=\\s+the)", "[a-z]+(?=[ij] )"}) {
    const Regex regex = Regex::Compile(U16(pattern), {});
    const std::uint64_t before = StepsTaken();
    EXPECT_EQ(regex.CountMatches(text), 0u) << pattern;
    const std::uint64_t steps = StepsTaken() - before;
    EXPECT_LE(steps, text.size()) << pattern;
  }
}

}  // namespace
}  // namespace regexp::engine
