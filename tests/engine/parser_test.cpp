// Pattern faults: the error code and the 1-based position of the first fault from the left (syntax.h states
// which character each error points at), and patterns at the edge of the rules that must compile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_util.h"

namespace regexp::engine {
namespace {

using testing::U16;

// Checks pattern compilation from four sides: a table of faulty patterns with the exact error
// expected, a list of odd patterns that must compile, every pattern of up to three units from a
// small alphabet, and groups nested 100,000 deep. Each case goes through Regex::Compile, which
// reports a fault by throwing RegexError. The tests share no state. Only the exhaustive and the
// deep tests also run what they compiled.
struct ErrorRow {
  const char* name;
  const char* pattern;
  ErrorCode code;
  // Counts units of the pattern after C++ unescaping: "ab\\" is three units long, so its trailing
  // backslash is at 3.
  int position;
};

TEST(ParserTest, Errors) {
  // A missing closer is reported at its opener, and only once the end is reached. In "((a)" the
  // inner group closes, leaving the opener at 1; in "(a**" the second star at 4 comes first.
  const std::vector<ErrorRow> rows = {
      {"lookbehind", "a(?<=b)", ErrorCode::kSyntax, 2},
      {"named group", "(?<n>a)", ErrorCode::kSyntax, 1},
      {"inline flags", "(?i)a", ErrorCode::kSyntax, 1},
      {"atomic group", "(?>a)", ErrorCode::kSyntax, 1},
      {"(? at the end", "ab(?", ErrorCode::kSyntax, 3},
      {"stray )", "ab)c", ErrorCode::kSyntax, 3},
      {"backslash at the end", "ab\\", ErrorCode::kSyntax, 3},
      {"backslash at the end of a class", "[a\\", ErrorCode::kSyntax, 3},
      {"{n,m} with m < n", "xa{3,2}", ErrorCode::kSyntax, 3},
      {"star at the start", "*a", ErrorCode::kUnexpectedQuantifier, 1},
      {"plus after (", "(+a)", ErrorCode::kUnexpectedQuantifier, 2},
      {"? after |", "a|?", ErrorCode::kUnexpectedQuantifier, 3},
      {"{n} at the start", "{2}", ErrorCode::kUnexpectedQuantifier, 1},
      {"doubled star", "a**", ErrorCode::kUnexpectedQuantifier, 3},
      {"doubled braces", "a{2}{3}", ErrorCode::kUnexpectedQuantifier, 5},
      {"after a lazy quantifier", "a+?+", ErrorCode::kUnexpectedQuantifier, 4},
      {"on ^", "^*", ErrorCode::kUnexpectedQuantifier, 2},
      {"on $", "a$+", ErrorCode::kUnexpectedQuantifier, 3},
      {"on \\b", "\\b{2}", ErrorCode::kUnexpectedQuantifier, 3},
      {"on \\B", "a\\B?", ErrorCode::kUnexpectedQuantifier, 4},
      {"[ without ]", "a[bc", ErrorCode::kExpectedBracket, 2},
      {"[] alone", "[]", ErrorCode::kExpectedBracket, 1},
      {"[^] alone", "x[^]", ErrorCode::kExpectedBracket, 2},
      {"( without )", "a(b", ErrorCode::kExpectedParen, 2},
      {"leftmost open (", "((a)", ErrorCode::kExpectedParen, 1},
      {"look-ahead without )", "(?=a", ErrorCode::kExpectedParen, 1},
      {"range out of order", "[a-cz-b]", ErrorCode::kInvalidRange, 5},
      {"range out of order by escapes", "[\\x41-\\x40]", ErrorCode::kInvalidRange, 2},
      // First fault from the left, in scan order.
      {"quantifier before missing )", "(a**", ErrorCode::kUnexpectedQuantifier, 4},
      {"stray ) before bad range", "a)[b-a]", ErrorCode::kSyntax, 2},
      {"bad range inside an unclosed class", "[b-a", ErrorCode::kInvalidRange, 2},
      {"unclosed class swallows )", "([a)", ErrorCode::kExpectedBracket, 2},
  };
  for (const ErrorRow& r : rows) {
    try {
      // Returning normally is the failure here. ADD_FAILURE is not fatal, so the remaining rows
      // still run.
      Regex::Compile(U16(r.pattern), {});
      ADD_FAILURE() << r.name << ": /" << r.pattern << "/ compiled";
    } catch (const RegexError& e) {
      EXPECT_EQ(e.Code(), r.code) << r.name << ": /" << r.pattern << "/";
      EXPECT_EQ(e.Position(), r.position) << r.name << ": /" << r.pattern << "/";
    }
  }
}

TEST(ParserTest, AcceptedEdges) {
  // Braces that form no complete quantifier are accepted, as is a ] placed first in a class,
  // although "[]" alone is an error. Look-aheads may be repeated, unlike ^, $ and \b. The count
  // 99999999999 exceeds 2147483647 and must not be rejected for it. "[--/]" is a range from U+002D
  // to U+002F, so it is in order.
  const std::vector<const char*> patterns = {
      "", "|", "()", "(?:)", "a||b", "[]]", "[^]]", "[a-]", "[-]", "[--/]", "]", "}", "a{", "a{1", "a{1,",
      "a{1,2", "{", "x{a}", "(?=a)*", "(?!a){2}", "a{0,0}", "a{2147483647}", "a{99999999999}", "\\c", "\\x",
      "\\u", "[\\b-\\n]",
  };
  for (const char* p : patterns) {
    EXPECT_NO_THROW(Regex::Compile(U16(p), {})) << "/" << p << "/";
  }
}

// Every pattern of up to three units from the special characters and a few others either compiles and runs or
// fails with a pattern error: nothing else escapes, nothing crashes.
TEST(ParserTest, EveryShortPatternCompilesOrFailsCleanly) {
  const std::u16string alphabet = u"()[]{}|*+?^$\\.-,:=!012ab";
  const std::u16string text = u"ab(0)-{1,2}\\";
  std::vector<std::u16string> patterns{u""};
  // The list grows while it is walked, hence the index instead of iterators. Entries are in order
  // of length, so the first one of three units ends the loop: 1 + 24 + 576 + 13,824 = 14,425
  // patterns.
  for (std::size_t i = 0; i < patterns.size() && patterns[i].size() < 3; ++i)
    for (char16_t c : alphabet) patterns.push_back(patterns[i] + c);
  int compiled = 0;
  for (const std::u16string& p : patterns) {
    try {
      Regex re = Regex::Compile(p, {});
      // Running stays inside the try, so an error thrown while matching must meet the same bounds
      // below; a work budget error, which carries position 0, would fail them.
      re.Execute(text, true);
      re.Replace(text, u"$1$&", true);
      ++compiled;
    } catch (const RegexError& e) {
      // Compares numeric values, so renumbering ErrorCode affects this test.
      EXPECT_GE(static_cast<int>(e.Code()), 5017) << testing::U8(p);
      EXPECT_LE(static_cast<int>(e.Code()), 5021) << testing::U8(p);
      EXPECT_GE(e.Position(), 1) << testing::U8(p);
      // With the lower bound of 1, this leaves no valid position for the empty pattern, which
      // therefore has to compile.
      EXPECT_LE(e.Position(), static_cast<int>(p.size())) << testing::U8(p);
    }
  }
  // Without this, a compiler that rejected nearly everything would pass.
  EXPECT_GT(compiled, 500);
}

TEST(ParserTest, DeepNestingNeedsNoStack) {
  // Deep enough that one call frame per group would be likely to overflow the stack, which would
  // kill the whole test process instead of failing one test.
  constexpr int kDepth = 100000;
  std::u16string capturing(kDepth, u'(');
  capturing += u"a";
  capturing += std::u16string(kDepth, u')');
  std::u16string plain;
  for (int i = 0; i < kDepth; ++i) plain += u"(?:";
  plain += u"a";
  plain += std::u16string(kDepth, u')');
  // Either outcome is accepted: a correct match, or a refusal with kPatternTooLarge.
  for (const std::u16string& p : {capturing, plain}) {
    try {
      Regex re = Regex::Compile(p, {});
      MatchList m = re.Execute(u"xa", false);
      // Fatal on purpose: Start(0) must not be read from an empty list.
      ASSERT_EQ(m.Size(), 1u);
      // Match offsets are 0-based, unlike error positions, so 1 is the "a" in "xa".
      EXPECT_EQ(m.Start(0), 1);
    } catch (const RegexError& e) {
      EXPECT_EQ(e.Code(), ErrorCode::kPatternTooLarge);
    }
  }
  // Unclosed: the error, found without recursion.
  try {
    Regex::Compile(std::u16string(kDepth, u'('), {});
    ADD_FAILURE() << "compiled";
  } catch (const RegexError& e) {
    EXPECT_EQ(e.Code(), ErrorCode::kExpectedParen);
    // All 100,000 groups are open at the end; the leftmost is the one reported.
    EXPECT_EQ(e.Position(), 1);
  }
}

}  // namespace
}  // namespace regexp::engine
