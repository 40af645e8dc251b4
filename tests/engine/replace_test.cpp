// Replace: the template's tokens, non-participating groups, and the global loop's treatment of empty matches.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace regexp::engine
