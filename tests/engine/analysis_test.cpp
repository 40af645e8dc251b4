// The program analysis (regexp/engine/analysis.h) checked directly: every fact it finds must hold for every
// match the plain backtracker finds, at every start of every short text. The matching tests see a fact only
// where a matcher happens to use it; here a fact that is too narrow fails even when no strategy reads it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "regexp/engine/analysis.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/program.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {
namespace {

using testing::U16;
using testing::U8;

struct Facts {
  PrefixSets prefix;
  std::optional<UnitSet> before, last, required;
};

// The first fact that the match [s, e) of the program breaks, or empty when it keeps them all.
std::string BrokenFact(const Program& program, const Facts& facts, std::u16string_view text, int s, int e) {
  const int length = static_cast<int>(text.size());
  if (program.anchored && s != 0) return "anchored";
  if (program.firstUnits && (s >= length || !program.firstUnits->Has(text[s]))) return "first units";
  if (e - s < facts.prefix.minLength) return "minimum length";
  for (std::size_t k = 0; k < facts.prefix.offsetSets.size(); ++k)
    if (!facts.prefix.offsetSets[k].Has(text[s + k])) return "prefix set at offset " + std::to_string(k);
  if (facts.before && s > 0 && !facts.before->Has(text[s - 1])) return "unit before the start";
  if (facts.last && (e != length || e == 0 || !facts.last->Has(text[e - 1]))) return "last unit";
  if (facts.required) {
    bool found = false;
    for (int p = s; p < e && !found; ++p) found = facts.required->Has(text[p]);
    if (!found) return "required unit";
  }
  return "";
}

// Every pattern against every text over the alphabet up to four units long, at every start.
void ExpectFactsHold(const std::vector<std::string>& patterns, Flags flags) {
  const std::u16string alphabet = u"aAb \n";
  std::vector<std::u16string> texts{u""};
  for (std::size_t i = 0; texts[i].size() < 4; ++i)
    for (char16_t c : alphabet) texts.push_back(texts[i] + c);
  int failures = 0;
  for (const std::string& pattern : patterns) {
    const SyntaxTree tree = Parse(U16(pattern));
    const Program program = CompileProgram(tree, flags);
    const Program plain = CompileProgram(tree, flags, true);
    Facts facts{FindPrefixSets(program), std::nullopt, std::nullopt, RequiredUnits(program)};
    facts.before = UnitsBeforeStart(program, facts.prefix.offsetSets);
    if (!flags.multiline && !program.hasBackRefs) facts.last = LastUnits(program);
    std::vector<int> slots(2 * (program.groupCount + 1));
    for (const std::u16string& text : texts) {
      std::unique_ptr<Matcher> reference = NewBacktrackMatcher(plain, text);
      for (int start = 0; start <= static_cast<int>(text.size()); ++start) {
        if (!reference->FindStartingBy(start, start, slots.data())) continue;
        const std::string broken = BrokenFact(program, facts, text, slots[0], slots[1]);
        if (broken.empty()) continue;
        ADD_FAILURE() << "/" << pattern << "/" << (flags.ignoreCase ? "i" : "") << (flags.multiline ? "m" : "")
                      << " breaks the " << broken << " on the match at " << slots[0] << ".." << slots[1] << " of \""
                      << U8(text) << "\"";
        if (++failures >= 5) return;
      }
    }
  }
}

TEST(AnalysisTest, FactsHoldForEveryMatchOfChosenShapes) {
  // Each row takes one walk through a construct it must see through or stop at.
  const std::vector<std::string> patterns = {
      "ab|Ab", "a*b", "a*?b", "a+b", "a{2,3}b", "(?:ab){2}", "a{0,2}b", "(a|b)*A",       // repeats, choices
      "b(?=a)a", "(?=A)\\w", "(?!a)b", "a(?=b*)\\s", "(?=(a))\\1b",                       // look-aheads
      "(a)\\1", "(a|b)\\1b", "(a*)\\1b", "(?:(a)|b)\\1",                                 // backreferences
      "^a", "^\\w", "a$", "b\\s*$", "\\ba\\w*", "\\b\\w", "\\Ba", "(?:^|b)a", "a\\b", "\\b\\s",  // assertions
      "(?:a|b){300}", "(?:ab|a){2,1200}b", "(?:a?){3}b",                                 // counted loops
      "[^a]b", ".b", "[aA]+", "(?:a|)b", "()a", "a|", "(a)|b\\1",
  };
  for (bool ignoreCase : {false, true})
    for (bool multiline : {false, true}) ExpectFactsHold(patterns, Flags{ignoreCase, multiline});
}

TEST(AnalysisTest, FactsHoldForEveryMatchOfGeneratedPatterns) {
  testing::PatternGenerator generator(11);
  std::vector<std::string> patterns;
  for (int i = 0; i < 150; ++i) patterns.push_back(generator.Pattern(2));
  ExpectFactsHold(patterns, Flags{});
  ExpectFactsHold(patterns, Flags{true, true});
}

}  // namespace
}  // namespace regexp::engine
