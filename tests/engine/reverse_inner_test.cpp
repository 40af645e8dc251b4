// The reverse-inner search (regexp/engine/reverse_inner.cpp) against the backtracker: generated patterns with a
// literal between generated parts, over random texts that hold it often, both kinds of literal (one that the
// part before it can read, and one it cannot); a table of the shapes where going back from a literal most
// easily goes wrong (a match that starts before one occurrence and ends at a later one, literals that
// overlap themselves, groups, IgnoreCase, anchors); a run of one class before the literal; the choice among
// several cut literals; and the engine's answers through it on long texts.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "regexp/engine/dfa_plan.h"
#include "regexp/engine/program.h"
#include "regexp/engine/reverse_inner.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {
namespace {

using testing::AllMatches;
using testing::CompiledForDfa;
using testing::U16;
using testing::U8;

const ReverseInner* InnerOf(const Program& program) {
  const DfaPlan* plan = DfaPlanOf(program);
  return plan ? plan->reverseInner.get() : nullptr;
}

// The reverse-inner matcher and the backtracker on one text: the global matches with every group.
bool Same(const std::string& pattern, const Program& program, std::u16string_view text) {
  const std::vector<int> expected = AllMatches(NewBacktrackMatcher(program, text), program, text);
  const std::vector<int> actual =
      AllMatches(NewReverseInnerMatcher(program, *InnerOf(program), text, INT_MAX), program, text);
  if (actual == expected) return true;
  ADD_FAILURE() << "/" << pattern << "/" << (program.flags.ignoreCase ? "i" : "") << " on \"" << U8(text)
                << "\": backtracker " << ::testing::PrintToString(expected) << ", reverse-inner "
                << ::testing::PrintToString(actual);
  return false;
}

TEST(ReverseInnerTest, GeneratedPatternsGiveTheBacktrackersAnswers) {
  // Texts over the literals' units, so that occurrences are many and close together.
  const std::u16string alphabet = u"aab b\n";
  std::mt19937 rng(11);
  std::vector<std::u16string> texts;
  for (int i = 0; i < 80; ++i) {
    std::u16string text;
    for (int k = 0, n = 3 + static_cast<int>(rng() % 30); k < n; ++k) text += alphabet[rng() % alphabet.size()];
    texts.push_back(text);
  }
  const char* const literals[] = {"bab", "aab", "a b", "bbb", "ab\\b"};
  testing::PatternGenerator gen(2024);
  int failures = 0, crossFree = 0, reading = 0;
  for (int n = 0; n < 900 && failures < 5; ++n) {
    const std::string pattern = "(?:" + gen.Pattern(1) + ")" + literals[n % 5] + "(?:" + gen.Pattern(1) + ")";
    Flags flags;
    flags.ignoreCase = n % 4 == 0;
    flags.multiline = n % 3 == 0;
    const Program program = CompiledForDfa(pattern, flags);
    const ReverseInner* inner = InnerOf(program);
    if (!inner) continue;
    ++(inner->crossFree ? crossFree : reading);
    for (const std::u16string& text : texts)
      if (!Same(pattern, program, text)) {
        ++failures;
        break;
      }
  }
  // Both kinds of search ran often.
  EXPECT_GT(crossFree, 100);
  EXPECT_GT(reading, 300);
}

TEST(ReverseInnerTest, ShapesThatGoWrongMostEasily) {
  const struct Row {
    const char* name;
    const char* pattern;
    const char* text;
    bool ignoreCase;
    bool crossFree;  // what the analysis must find
  } rows[] = {
      {"a start before one occurrence, its end at the next", "(?:x.{4}|b)cde", "xbcdebcde", false, false},
      {"the same when the later occurrence fails", "(?:x.{4}|b)cde!", "xbcdeXcde! bcde!", false, false},
      {"the part before reads the literal", "\\w+ing\\b", "tingling singer walking ring", false, false},
      {"the part before cannot read it", "[a-z]+@example", "ab@example x@exampl y@example", false, true},
      {"the literal overlaps itself", "b+aaa", "baaaa bbaaaaaa", false, false},
      {"the forward run fails, the next occurrence matches", "[a-z]+ dollars\\b", "a dollarsx bb dollars", false,
       true},
      {"groups", "(\\d+) dollars(\\w*)", "1 dollars 22 dollarsx 3 pounds", false, true},
      {"IgnoreCase", "\\d+ DOLLARS", "5 dollars 6 DoLlArS", true, true},
      {"anchors", "^x+end$", "xxend\nend", false, true},
      {"a class of few units in the literal", "[0-9]+k[gG]s", "12kgs 3kGs 4kxs", false, true},
      {"a one-unit literal", "\\b[a-z.]+@[a-z]+\\.[a-z]+", "a@b.c @x.y z@ q.r@s.t@u.v", false, true},
      {"a one-unit literal the part before reads", "\\w+?x\\d", "axxx1 x2 bx", false, false},
      {"a word boundary before a literal of word and non-word units", "[a-z ]+\\b[x-]y", "ab-y ab xy -y a xy b-y", false,
       false},
  };
  for (const Row& r : rows) {
    const Program program = CompiledForDfa(r.pattern, {.ignoreCase = r.ignoreCase});
    const ReverseInner* inner = InnerOf(program);
    ASSERT_NE(inner, nullptr) << r.name;
    EXPECT_EQ(inner->crossFree, r.crossFree) << r.name << ": /" << r.pattern << "/";
    Same(r.pattern, program, U16(r.text));
  }
}

// A run of one class before the literal, the shape the search serves without a path of its own: the
// reverse-inner matcher (where the analysis finds a cut) and the engine give the backtracker's matches and
// groups on random texts of the row's tokens (occurrences close together, runs that end without the literal)
// and on its edge texts.
TEST(ReverseInnerTest, LeadingRunsBeforeALiteral) {
  const struct Row {
    const char* name;
    const char* pattern;
    bool cut;  // the analysis finds a literal past the start
    std::vector<const char*> tokens;
    std::vector<const char*> edges;
  } rows[] = {
      {"email", "[\\w\\.+-]+@[\\w\\.-]+\\.[\\w\\.-]+", true, {"ab", "@", ".", "c", " ", "+", "@@"},
       {"@", "a@b.c", "@a.b", "a@b", "x a.b@c.d.e"}},
      {"uri", "[\\w]+://[^/\\s?#]+[^\\s?#]+(?:\\?[^\\s#]*)?(?:#[^\\s]*)?", true,
       {"http", "://", "a", "/", "?", "#", " ", ":"}, {"http://a/b?c#d", "://x", "a:://b/c"}},
      {"groups around the run", "(\\w+)@(\\w+)\\.com", true, {"ab", "@", ".com", ".", " "},
       {"a@b.com", "@b.com", "a@@b.com"}},
      {"bounded run", "\\w{2,3}@x", true, {"a", "@", "x", " "}, {"aaaa@x", "a@x", "aa@x"}},
      // The run may be empty: the literal can open a match, so it is no cut past the start.
      {"lazy optional run", "\\w*?@", false, {"a", "@", "b", "-"}, {"@", "aa@", "-a@@"}},
  };
  std::mt19937 rng(12345);
  for (const Row& r : rows) {
    std::vector<std::u16string> texts;
    for (const char* edge : r.edges) texts.push_back(U16(edge));
    for (int i = 0; i < 300; ++i) {
      std::u16string text;
      for (int k = 0; k < i % 24; ++k) text += U16(r.tokens[rng() % r.tokens.size()]);
      texts.push_back(text);
    }
    std::u16string longText;  // long enough for the chooser's automata
    while (longText.size() < 6000) longText += U16(r.tokens[rng() % r.tokens.size()]);
    texts.push_back(longText);
    const Program program = CompiledForDfa(r.pattern, {});
    const Regex regex = Regex::Compile(U16(r.pattern), {});
    ASSERT_EQ(InnerOf(program) != nullptr, r.cut) << r.name;
    for (const std::u16string& text : texts) {
      if (r.cut && !Same(r.pattern, program, text)) break;
      const std::vector<int> expected = AllMatches(NewBacktrackMatcher(program, text), program, text);
      if (testing::EngineMatches(regex, text) != expected) {
        ADD_FAILURE() << r.name << ": the engine on \"" << U8(text) << "\"";
        break;
      }
    }
  }
}

// A program with several cut literals: the search takes the rarest in the text's first units, the longest of
// equally rare ones, and none when every one is frequent.
TEST(ReverseInnerTest, TheRarestCutLiteralIsSearchedFor) {
  const Program program = CompiledForDfa("\\b(\\w+)@(\\w+)\\.com", {});
  const ReverseInner* inner = InnerOf(program);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(inner->next, nullptr);
  const auto textOf = [](std::u16string_view piece) {
    std::u16string text;
    while (text.size() < 40000) text += piece;
    return text;
  };
  const struct Row {
    const char* name;
    std::u16string text;
    int literalLength;  // of the literal taken; 0: none
  } rows[] = {
      {"few at-signs, many domains",
       textOf(u"see www.example.com and www.other.com, then ask mail@host.com or look at home.com again\n"
              u"the page of the firm is at www.firm.com, the shop at shop.com, and the blog at blog.com too\n"
              u"and the news are at news.com, the maps at maps.com, and the weather at weather.com today\n"),
       1},
      {"many at-signs, few domains", textOf(u"a@b c@d e@f g@h i@j k@l m@n o@p q@r s@t ") + u"x@y.com", 4},
      {"both everywhere", textOf(u"a@b.com "), 0},
  };
  for (const Row& r : rows) {
    const ReverseInner* taken = PayingReverseInner(*inner, nullptr, r.text);
    EXPECT_EQ(taken ? static_cast<int>(taken->literal.size()) : 0, r.literalLength) << r.name;
    if (taken) {
      const std::vector<int> expected = AllMatches(NewBacktrackMatcher(program, r.text), program, r.text);
      EXPECT_EQ(AllMatches(NewReverseInnerMatcher(program, *taken, r.text, INT_MAX), program, r.text), expected)
          << r.name;
    }
  }
}

// Through the engine on long texts, where the chooser takes the search and bounds its starts by the last
// unit a match needs: Execute's matches and groups are the backtracker's.
TEST(ReverseInnerTest, TheEngineGivesTheBacktrackersAnswersOnLongTexts) {
  std::mt19937 rng(3);
  const char* const words[] = {"the", "walking", "sing", "Singer", "7", "ring", "old", "gate", "ingot", "a"};
  std::u16string text;
  while (text.size() < 30000) {
    text += U16(words[rng() % 10]);
    if (rng() % 40 == 0) text += u" dollars";
    if (rng() % 50 == 0) text += u"@x7";
    text += rng() % 9 == 0 ? u'\n' : u' ';
  }
  // The literals rare in the text's first units, so that the chooser takes the search.
  for (std::size_t at; (at = text.find(u"ing")) < 6000;) text[at] = u'o';
  for (std::size_t at; (at = text.find(u" dollars")) < 6000;) text[at] = u'_';
  for (std::size_t at; (at = text.find(u"@")) < 6000;) text[at] = u'_';
  const char* const patterns[] = {"\\w+ing\\b", "\\b[a-z]+ walking\\b", "\\b(\\w+) dollars( \\w+)?", "^\\w+ing$",
                                  "\\b(\\w+)@(\\w)\\d"};
  for (const char* pattern : patterns) {
    const Flags flags{.multiline = true};
    const Regex regex = Regex::Compile(U16(pattern), flags);
    const std::string strategy = regex.StrategyFor(text);
    EXPECT_EQ(strategy.rfind("reverse-inner", 0), 0u) << pattern << ": " << strategy;
    const Program program = CompiledForDfa(pattern, flags);
    EXPECT_EQ(testing::EngineMatches(regex, text), AllMatches(NewBacktrackMatcher(program, text), program, text))
        << pattern;
  }
}

}  // namespace
}  // namespace regexp::engine
