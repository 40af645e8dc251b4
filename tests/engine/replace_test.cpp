// Replace: the template's tokens, non-participating groups, and the global loop's treatment of empty matches.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_test_util.h"

namespace regexp::engine {
namespace {

using testing::U16;
using testing::U8;

struct Row {
  const char* name;
  const char* pattern;
  const char* text;
  const char* replacement;
  bool global;
  const char* expected;
};

TEST(ReplaceTest, Template) {
  const std::vector<Row> rows = {
      {"dollar dollar", "b", "abc", "[$$]", false, "a[$]c"},
      {"whole match", "b+", "abbc", "<$&>", false, "a<bb>c"},
      {"before and after", "b", "abc", "[$`|$']", false, "a[a|c]c"},
      {"before is from the text's start", "b", "abab", "($`)", true, "a(a)a(aba)"},
      {"$1", "(a)(b)", "ab", "$2$1", false, "ba"},
      {"$nn when that group exists", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "abcdefghijk", "$11", false, "k"},
      {"$nn falls back to $n then a digit", "(a)(b)", "ab", "$12", false, "a2"},
      {"$01 is group 1", "(a)", "a", "[$01]", false, "[a]"},
      {"$n without that group is literal", "(a)", "a", "$2", false, "$2"},
      {"$0 literal", "a", "a", "$0", false, "$0"},
      {"trailing $", "a", "a", "x$", false, "x$"},
      {"$ before another character", "a", "a", "$x$-", false, "$x$-"},
      {"no backslash escapes", "a", "a", "\\n\\$", false, "\\n\\$"},
      {"group that took no part", "(x)?a", "a", "[$1]", false, "[]"},
      {"leftmost only", "o", "foo", "0", false, "f0o"},
      {"global", "o", "foo", "0", true, "f00"},
      {"empty pattern global", "", "xxx", "y", true, "yxyxyxy"},
      {"empty after non-empty", "a*", "baa", "-", true, "-b--"},
      {"no match", "z", "abc", "-", true, "abc"},
  };
  for (const Row& r : rows) {
    Regex re = Regex::Compile(U16(r.pattern), {});
    EXPECT_EQ(U8(re.Replace(U16(r.text), U16(r.replacement), r.global)), r.expected)
        << r.name << ": /" << r.pattern << "/ on \"" << r.text << "\" by \"" << r.replacement << "\"";
  }
}

// The result is filled in blocks of 16 units wherever a part has that much room behind it, and unit by unit
// near the ends of the text, the template and the result: long random texts with matches of every length
// from 0 to past 16, templates of long and short literals, groups, "$`" and "$'", against the same text put
// together piece by piece from Execute's matches.
TEST(ReplaceTest, LongTextsGiveTheResultOfTheirMatches) {
  struct Case {
    const char* pattern;
    const char* replacement;
  };
  const Case cases[] = {{"\\w+", "<$&>"},           {"(a+)(b*)", "$2-$1"},
                        {"x*", "[$&]"},               {"b", "a long literal of more than sixteen units"},
                        {"(c)|d", "$1$1$$"},          {"\\s", "$`"},
                        {"ab", "$'"},                 {"q", ""}};
  std::mt19937 rng(7);
  const std::u16string alphabet = u"aabbcdx  \nq";
  for (const Case& c : cases) {
    const Regex re = Regex::Compile(U16(c.pattern), {});
    const std::u16string replacement = U16(c.replacement);
    for (int round = 0; round < 6; ++round) {
      std::u16string text;
      const int length = round < 3 ? 40 + round : 300 + 97 * round;
      for (int i = 0; i < length; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
      if (replacement == u"$`" && length > 200) continue;  // quadratic: short texts only
      const MatchList matches = re.Execute(text, true);
      std::u16string expected;
      std::size_t copied = 0;
      for (std::size_t m = 0; m < matches.Size(); ++m) {
        expected.append(text, copied, matches.Start(m) - copied);
        for (std::size_t i = 0; i < replacement.size(); ++i) {  // the template's tokens that the cases use
          const char16_t next = i + 1 < replacement.size() ? replacement[i + 1] : 0;
          if (replacement[i] != u'$' || next == 0) {
            expected.push_back(replacement[i]);
            continue;
          }
          ++i;
          if (next == u'$') expected.push_back(u'$');
          else if (next == u'&') expected.append(text, matches.Start(m), matches.End(m) - matches.Start(m));
          else if (next == u'`') expected.append(text, 0, matches.Start(m));
          else if (next == u'\'') expected.append(text, matches.End(m), std::u16string::npos);
          else if (matches.Start(m, next - u'0') >= 0)
            expected.append(text, matches.Start(m, next - u'0'), matches.End(m, next - u'0') - matches.Start(m, next - u'0'));
        }
        copied = matches.End(m);
      }
      expected.append(text, copied, std::u16string::npos);
      EXPECT_TRUE(re.Replace(text, replacement, true) == expected)
          << "/" << c.pattern << "/ by \"" << c.replacement << "\" on a text of " << length << " units";
    }
  }
}

}  // namespace
}  // namespace regexp::engine
