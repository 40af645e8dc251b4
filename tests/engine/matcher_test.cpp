// Expected-value tables for matching: the search and global loop, escapes and \num, classes, anchors,
// quantifiers, groups and look-ahead, captures in repeated groups, IgnoreCase. Each row sets its own pattern,
// flags and text and holds the whole rendered Execute result (engine_test_util.h explains the rendering).
// Then the searches that need only the matches' bounds against Execute.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_test_util.h"

namespace regexp::engine {
namespace {

using testing::Run;
using testing::U16;

// Rows are filled by position, so a new field belongs at the end with a default, or the existing
// rows shift. In expected, a match is its start, its text in quotes and its groups in braces split
// by "|": "-" is a group that took no part, nothing at all is a group that matched empty, as the
// last one in {a|bcd|}. An empty string expects no match.
struct Row {
  const char* name;
  const char* pattern;
  const char* text;
  const char* expected;
  // To turn on multiline alone a row must still spell out the two before it: false, false, true.
  bool global = false;
  bool ignoreCase = false;
  bool multiline = false;
};

void RunTable(const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    Flags flags;
    flags.ignoreCase = r.ignoreCase;
    flags.multiline = r.multiline;
    // EXPECT rather than ASSERT, so one failing row does not hide those after it.
    EXPECT_EQ(Run(r.pattern, r.text, r.global, flags), r.expected)
        << r.name << ": /" << r.pattern << "/ on \"" << r.text << "\"" << (r.global ? " g" : "")
        << (r.ignoreCase ? " i" : "") << (r.multiline ? " m" : "");
  }
}

constexpr bool kG = true;

// After an empty match the loop must step on by one unit or it would find the same one again, yet
// an empty match may begin where a non-empty one ended: a* on "baa" gives "" at 0, "aa" at 1 and
// "" at 3, the text's end being a start too.
TEST(MatcherTest, SearchAndGlobalLoop) {
  RunTable({
      {"leftmost", "b+", "abbcbbb", "1\"bb\""},
      {"every match", "b+", "abbcbbb", "1\"bb\" 4\"bbb\"", kG},
      {"empty right after non-empty", "a*", "baa", "0\"\" 1\"aa\" 3\"\"", kG},
      {"empty pattern", "", "test", "0\"\" 1\"\" 2\"\" 3\"\" 4\"\"", kG},
      {"empty text", "a*", "", "0\"\"", kG},
      {"no match", "x", "abc", "", kG},
      {"alternatives left to right", "a|ab", "ab", "0\"a\""},
      {"lazy plus", "a+?", "aaa", "0\"a\" 1\"a\" 2\"a\"", kG},
      {"lazy star takes none", "a*?", "aa", "0\"\" 1\"\" 2\"\"", kG},
      {"greedy backs off", "a.*b", "axbyb", "0\"axbyb\""},
      {"lazy grows", "a.*?b", "axbyb", "0\"axb\""},
      {"end of text is a start", "$", "ab", "2\"\"", kG},
      {"dot stops at LF only", ".+", "a\rb\nc", "0\"a\rb\" 4\"c\"", kG},
  });
}

TEST(MatcherTest, Escapes) {
  RunTable({
      {"unknown letter is literal", "\\q\\%", "q%", "0\"q%\""},
      {"controls", "\\f\\n\\r\\t\\v", "\f\n\r\t\v", "0\"\f\n\r\t\v\""},
      {"\\cX", "\\cA\\cz", "\x01\x1a", "0\"\x01\x1a\""},
      {"\\c without letter is c", "\\c1", "c1", "0\"c1\""},
      {"\\xHH", "\\x41\\x6a", "Aj", "0\"Aj\""},
      {"\\x with one digit", "\\x4", "x4", "0\"x4\""},
      {"\\x with a non-hex", "\\x4g", "x4g", "0\"x4g\""},
      {"\\uHHHH", "\\u0041\\u3042", "Aあ", "0\"Aあ\""},
      {"\\u with three digits", "\\u004", "u004", "0\"u004\""},
      {"escaped specials", "\\$\\(\\)\\*\\+\\.\\[\\]\\?\\\\\\^\\{\\|", "$()*+.[]?\\^{|", "0\"$()*+.[]?\\^{|\""},
      {"lone ] and }", "]}", "]}", "0\"]}\""},
      {"{ not a quantifier", "a{x}|{,2}|a{1,b}", "a{x}", "0\"a{x}\""},
      {"{ at start", "{a", "{a", "0\"{a\""},
      {"{ without digits after comma", "a{,2}", "a{,2}", "0\"a{,2}\""},
  });
}

// Only groups opened to the left of the escape count, so \1 in front of (a) is octal. Digits are
// taken while the value stays within 255: \400 would be 256, so it is \40 (32, a space) and then
// "0". Expected strings such as "\x01" "a" are split because a C++ hex escape would take the
// following a as one more digit.
TEST(MatcherTest, BackreferenceOrOctal) {
  RunTable({
      {"\\1 after a group", "(a)\\1", "aa", "0\"aa\"{a}"},
      {"\\1 before any group is octal", "\\1(a)", "\x01" "a", "0\"\x01" "a\"{a}"},
      {"\\2 with one group is octal", "(a)\\2", "a\x02", "0\"a\x02\"{a}"},
      {"\\8 and \\9 literal", "\\8\\9", "89", "0\"89\""},
      {"\\11 with one group: \\1 then 1", "(a)\\11", "aa1", "0\"aa1\"{a}"},
      {"\\11 without groups is octal 9", "\\11", "\t", "0\"\t\""},
      {"\\101 is A", "\\101", "A", "0\"A\""},
      {"\\400 over 255: two digits", "\\400", " 0", "0\" 0\""},
      {"\\18 is octal 1 then 8", "\\18", "\x01" "8", "0\"\x01" "8\""},
      {"\\10 with ten groups", "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", "abcdefghijj",
       "0\"abcdefghijj\"{a|b|c|d|e|f|g|h|i|j}"},
      {"\\1 to a group still open is empty", "(a\\1)", "a", "0\"a\"{a}"},
      {"\\1 to a group that took no part", "(a)|\\1b", "b", "0\"b\"{-}"},
      {"inside a class \\1 is octal", "(a)[\\1]", "a\x01", "0\"a\x01\"{a}"},
      {"repeated group refers to the last iteration", "(?:(a|b)\\1)+", "aabb", "0\"aabb\"{b}"},
      {"backreference case-folded", "(a)\\1", "aA", "0\"aA\"{a}", false, true},
  });
}

// In []a] and [^]a] the first ] is a member, not the end of the class. The rows for \d, \w and \s
// with an empty expectation hold a non-ASCII digit, letter and space, which must not match.
TEST(MatcherTest, Classes) {
  RunTable({
      {"] first is literal", "[]a]+", "a]", "0\"a]\""},
      {"negated ] first", "[^]a]", "]ab", "2\"b\""},
      {"- first and last", "[-a][a-]", "-a--", "0\"-a\" 2\"--\"", kG},
      {"range", "[b-d]+", "abcde", "1\"bcd\""},
      {"[\\b] is backspace", "[\\b]", "\b", "0\"\b\""},
      {"escapes keep working", "[\\]\\-\\\\]+", "]-\\", "0\"]-\\\""},
      {"\\d in a class", "[\\dx]+", "1x2", "0\"1x2\""},
      {"\\D \\W \\S in a class", "[\\D][\\W][\\S]", "a!b", "0\"a!b\""},
      {"class escape ends no range", "[\\d-z]+", "1-z", "0\"1-z\""},
      {"\\d is ASCII only", "\\d", "１", ""},
      {"\\w is ASCII only", "\\w", "é", ""},
      {"\\s is ASCII only", "\\s", "\xE3\x80\x80", ""},
      {"\\s members", "\\s+", " \f\n\r\t\v", "0\" \f\n\r\t\v\""},
      {"^ later is literal", "[a^]+", "^a", "0\"^a\""},
  });
}

// With multiline, ^ and $ hold at CR as well as LF, but the dot stops at LF only. On "ab\r\ncd"
// the greedy ^.*$ therefore runs over the CR and ends at 3, before the LF, while the lazy form
// ends at 2, before the CR. Both then find the empty line at 3, between CR and LF.
TEST(MatcherTest, Anchors) {
  RunTable({
      {"^ without multiline", "^b", "a\nb", ""},
      {"^ after LF with multiline", "^b", "a\nb", "2\"b\"", false, false, true},
      {"$ has no final-newline rule", "a$", "a\n", ""},
      {"$ before LF with multiline", "a$", "a\n", "0\"a\"", false, false, true},
      {"CR LF lines", "^.*$", "ab\r\ncd", "0\"ab\r\" 3\"\" 4\"cd\"", kG, false, true},
      {"lazy lines end at CR too", "^.*?$", "ab\r\ncd\rx", "0\"ab\" 3\"\" 4\"cd\" 7\"x\"", kG, false, true},
      {"^ after CR", "^c", "a\rc", "2\"c\"", false, false, true},
      {"\\b", "\\bfoo\\b", "afoo foo", "5\"foo\""},
      {"\\B", "\\Boo", "foo", "1\"oo\""},
      {"\\b by ASCII \\w", "\\b", "é", ""},
  });
}

// An optional iteration that matches empty is dropped and leaves its group unset, {-}, whereas the
// required first iteration of a plus is kept and sets it to empty, {}. Groups are not cleared
// between iterations: in the row on "zaacbbbcac" the last round takes "ac", yet group 4 still
// holds the "bbb" of the round before, where ECMAScript would clear it.
TEST(MatcherTest, QuantifiersAndGroups) {
  RunTable({
      {"{n}", "a{2}", "aaaaa", "0\"aa\" 2\"aa\"", kG},
      {"{n,}", "a{2,}", "aaaaa", "0\"aaaaa\""},
      {"{n,m}", "a{1,2}", "aaa", "0\"aa\" 2\"a\"", kG},
      {"{n,m} lazy", "a{1,2}?", "aa", "0\"a\" 1\"a\"", kG},
      {"{0}", "ab{0}c", "ac", "0\"ac\""},
      {"empty iteration ends a star", "(a*)*", "b", "0\"\"{-}"},
      {"first iteration of a plus may be empty", "(a*)+", "b", "0\"\"{}"},
      {"empty iteration after a real one", "(a*)*b", "aab", "0\"aab\"{aa}"},
      {"empty optional iteration fails", "(a*)?", "b", "0\"\"{-}"},
      {"alternatives with groups", "(a|ab)(c|bcd)(d*)", "abcd", "0\"abcd\"{a|bcd|}"},
      {"captures kept from earlier iterations", "(z)((a+)?(b+)?(c))*", "zaacbbbcac",
       "0\"zaacbbbcac\"{z|ac|a|bbb|c}"},
      {"last iteration", "(a|b)*", "ab", "0\"ab\"{b}"},
      {"group that took no part", "(a)|b", "b", "0\"b\"{-}"},
      {"non-capturing", "(?:a|b)+(c)", "abc", "0\"abc\"{c}"},
      {"counted loop with a group", "(ab){3}", "abababab", "0\"ababab\"{ab}"},
      {"large counts", "(?:ab|cd){1000,}x", "abcdx", ""},
      // Regression: empty iterations below a counted minimum were skipped at once, losing the choice of
      // the last iteration ("a" here), so this found no match.
      {"choices of each empty iteration", "^(?:\\b|a){100000}b", "ab", "0\"ab\""},
  });
}

// Once its body has succeeded, a look-ahead is not entered again for another choice. In the atomic
// row, at 0 the group takes "aaa", and after one "a" the backreference needs three more where two
// are left; a shorter capture would match but is not tried, and the later starts fail alike.
TEST(MatcherTest, LookAhead) {
  RunTable({
      {"positive keeps its captures", "(?=(a+))", "baaabac", "1\"\"{aaa}"},
      {"look-ahead then backreference", "(?=(a+))a*b\\1", "baaabac", "3\"aba\"{a}"},
      {"negative keeps none", "(.*?)a(?!(a+)b\\2c)\\2(.*)", "baaabaac", "0\"baaabaac\"{ba|-|abaac}"},
      {"negative fails", "a(?!b)", "abac", "2\"a\""},
      {"quantified look-ahead", "(?=a)+a", "a", "0\"a\""},
      {"atomic", "(?=(a+))a\\1", "aaa", ""},
      {"nested", "(?=a(?!b))\\w+", "ab ac", "3\"ac\""},
      // A run before a look-ahead, whose body's first units are what may follow the run.
      {"run before a look-ahead", "\\w+(?=,)", "ab cd, e", "3\"cd\""},
      {"run backing off to the body's units", "[a-z]+(?=[ij] )", "abij x", "0\"abi\""},
      {"body that may match empty", "a+(?=b*)", "aac", "0\"aa\""},
      {"negative after a run", "\\w+(?!,)", "ab,", "0\"a\""},
      {"run to the text's end", "\\w+(?=,)", "ab", ""},
      {"lazy run before a look-ahead", "a+?(?=b)", "aaab", "0\"aaa\""},
  });
}

// A non-ASCII unit does not fold to an ASCII one here, so the long s, dotless i and Kelvin sign
// rows expect nothing. A negated class folds before it negates: [^a] rejects "A" and first matches
// at 1.
TEST(MatcherTest, IgnoreCase) {
  RunTable({
      {"ASCII", "abc", "xAbC", "1\"AbC\"", false, true},
      {"non-ASCII", "é", "É", "0\"É\"", false, true},
      {"range by canonical form", "[A-Z]+", "qQ", "0\"qQ\"", false, true},
      {"negated class folds first", "[^a]", "Ab", "1\"b\"", false, true},
      {"long s stays itself", "s", "ſ", "", false, true},
      {"dotless i stays itself", "i", "ı", "", false, true},
      {"Kelvin sign is not k", "[a-z]", "\xE2\x84\xAA", "", false, true},
      {"sharp s: multi-unit upper case", "ß", "ẞ", "", false, true},
      {"Greek", "σ", "Σ", "0\"Σ\"", false, true},
      {"Cyrillic range", "[а-я]+", "ШЕРЛОК", "0\"ШЕРЛОК\"", false, true},
  });
}

TEST(MatcherTest, NulIsAnOrdinaryUnit) {
  std::u16string text = u"a";
  // The NUL is appended as a unit because a string built from a plain literal would end at it.
  text.push_back(0);
  text += u"b";
  Regex re = Regex::Compile(u"a\\0b|[\\0]", {});
  MatchList m = re.Execute(text, true);
  // Exactly one match, ending at 3, shows that the first alternative ran across the NUL; had it
  // failed there, [\0] would have matched the NUL alone.
  ASSERT_EQ(m.Size(), 1u);
  EXPECT_EQ(m.End(0), 3);
  EXPECT_TRUE(Regex::Compile(u".", {}).Test(std::u16string(1, u'\0')));
}

// A listing of millions of matches: its storage grows through blocks mapped in huge pages (large_blocks.h),
// and every match stays where it was found.
TEST(MatcherTest, MillionsOfMatchesKeepTheirPlaces) {
  // The text is "aa " repeated 400,000 times, so match m covers 3m to 3m + 2 and its group 1 ends
  // at 3m + 1.
  std::u16string text;
  for (int i = 0; i < 1'200'000; ++i) text += i % 3 == 2 ? u' ' : u'a';
  const MatchList matches = Regex::Compile(u"(a)a?", {}).Execute(text, true);
  ASSERT_EQ(matches.Size(), 400'000u);  // 16 bytes a match, 6.4 MB: it grows from one mapped block into another
  // The samples are both ends of the list and the two neighbours at 262,144 matches, which at 16
  // bytes each is exactly 4 MiB.
  for (const std::size_t m : {0u, 1u, 262'143u, 262'144u, 399'999u}) {
    EXPECT_EQ(matches.Start(m), static_cast<int>(3 * m)) << m;
    EXPECT_EQ(matches.End(m), static_cast<int>(3 * m + 2)) << m;
    EXPECT_EQ(matches.End(m, 1), static_cast<int>(3 * m + 1)) << m;
  }
}

// Test, CountMatches and a Replace whose template names no group search a copy of the pattern without its
// capturing groups; they must find the matches Execute finds with them: groups under repeats with empty
// iterations, alternatives of different lengths, lazy counts, captures inside look-ahead, under every flag.
TEST(MatcherTest, SearchesForBoundsOnlyFindExecutesMatches) {
  const char* patterns[] = {"(a|ab)(c|bcd)?(d*)", "((a)|b)+",          "(a*)*b",        "(a*?){2,3}?c|(b)",
                            "(?=(a+))a*b",       "(?!(a))\\w+",       "^(\\w+) (\\w+)$", "\\b(\\w)(\\w*)\\b",
                            "(a|b)*?c",          "([^ ]+ [^ ]+) (A|b)"};
  // The seed is fixed, so failures repeat, but all patterns draw from this one generator: adding
  // or moving a pattern changes the texts of those after it.
  std::mt19937 rng(11);
  // The doubled a and b make matches likelier, "A" gives IgnoreCase something to fold, and the
  // newline gives Multiline a line to break.
  const std::u16string alphabet = u"aabbcdA \n";
  for (const char* p : patterns) {
    for (int f = 0; f < 4; ++f) {
      // Bit 0 is ignoreCase and bit 1 multiline, in the order of the members of Flags.
      const Flags flags{(f & 1) != 0, (f & 2) != 0};
      const Regex re = Regex::Compile(U16(p), flags);
      for (int round = 0; round < 20; ++round) {
        std::u16string text;
        // Rounds 0 to 14 use that many units, starting with the empty text, and the last five use
        // 200.
        const int length = round < 15 ? round : 200;
        for (int i = 0; i < length; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
        const MatchList all = re.Execute(text, true);
        // The expected Replace result is built by hand from Execute's bounds: (a*)*b on "cab"
        // matches 1 to 3, which gives "c<ab>".
        std::u16string marked;
        int copied = 0;
        for (std::size_t m = 0; m < all.Size(); ++m) {
          marked += text.substr(copied, all.Start(m) - copied) + u"<" +
                    text.substr(all.Start(m), all.End(m) - all.Start(m)) + u">";
          // The next gap is copied from here, which relies on matches coming in order and without
          // overlap.
          copied = all.End(m);
        }
        marked += text.substr(copied);
        const std::string where = std::string("/") + p + "/ flags " + std::to_string(f) + " on \"" +
                                  testing::U8(text) + "\"";
        EXPECT_EQ(re.Test(text), all.Size() > 0) << where;
        EXPECT_EQ(re.CountMatches(text), all.Size()) << where;
        // The template uses only $&, the whole match, so it names no group and takes the search
        // without captures.
        EXPECT_TRUE(re.Replace(text, u"<$&>", true) == marked) << where;
      }
    }
  }
}

}  // namespace
}  // namespace regexp::engine
