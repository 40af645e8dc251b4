// The engine against the naive reference matcher on generated inputs: every small pattern over a tiny alphabet
// (atoms a A b . [ab] [^a] ^ $ \b \B \1; groups, lookaheads, alternation, greedy and lazy quantifiers) times
// every short text over {a, b, "\n"} plus a few with CR and upper case, under every flag combination. Compared:
// the compile outcome (error number and position), Test, Execute with and without Global (indexes and every
// group), and Replace with and without Global. A mismatch prints a case-file line that reproduces it, with the
// reference's answer as the expectation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "reference_matcher.h"
#include "regexp-cases/case_file.h"
#include "regexp/engine/engine.h"

namespace {

namespace eng = regexp::engine;
using cases::Result;

constexpr int kMaxReportedMismatches = 20;
// Instrumented builds (sanitizers, fuzzing) run several times slower and draw fewer of the larger patterns.
#ifdef VELMORA_DIFFERENTIAL_SAMPLE
constexpr std::size_t kSampledPatterns = VELMORA_DIFFERENTIAL_SAMPLE;
#else
constexpr std::size_t kSampledPatterns = 3500;
#endif

const std::vector<std::u16string> kAtoms = {u"a", u"A", u"b",   u".",   u"[ab]", u"[^a]",
                                            u"^", u"$", u"\\b", u"\\B", u"\\1"};

// Every way of growing one pattern by one node.
std::vector<std::u16string> Wrapped(const std::u16string& p) {
  return {u"(" + p + u")", u"(?:" + p + u")", u"(?=" + p + u")", u"(?!" + p + u")", p + u"*",  p + u"+",
          p + u"?",        p + u"{1,2}",      p + u"*?",         p + u"+?",         p + u"??", p + u"{0,2}?"};
}

// Patterns by number of nodes: level[n] holds the patterns of n nodes (deduplicated across levels).
std::vector<std::vector<std::u16string>> PatternLevels(int maxNodes) {
  std::vector<std::vector<std::u16string>> level(maxNodes + 1);
  std::set<std::u16string> seen;
  auto add = [&](int n, const std::u16string& p) {
    if (seen.insert(p).second) level[n].push_back(p);
  };
  for (const auto& a : kAtoms) add(1, a);
  for (int n = 2; n <= maxNodes; ++n) {
    for (const auto& p : level[n - 1]) {
      for (const auto& w : Wrapped(p)) add(n, w);
    }
    for (int left = 1; left + 1 < n; ++left) {
      const int right = n - 1 - left;
      for (const auto& l : level[left]) {
        for (const auto& r : level[right]) {
          add(n, l + r);
          add(n, l + u"|" + r);
        }
      }
    }
  }
  return level;
}

std::vector<std::u16string> Texts(std::size_t maxLength) {
  std::vector<std::u16string> texts = {u""};
  std::vector<std::u16string> frontier = {u""};
  for (std::size_t len = 1; len <= maxLength; ++len) {
    std::vector<std::u16string> next;
    for (const auto& t : frontier) {
      for (char16_t c : {u'a', u'b', u'\n'}) next.push_back(t + c);
    }
    texts.insert(texts.end(), next.begin(), next.end());
    frontier = std::move(next);
  }
  for (const char16_t* extra : {u"A", u"aA", u"Ab\n", u"a\r\nb", u"\r", u"ab\rA", u"\r\n\r\n"}) {
    texts.push_back(extra);
  }
  return texts;
}

Result FromEngine(const eng::MatchList& list, std::u16string_view text) {
  Result r;
  r.kind = Result::Kind::kMatches;
  for (std::size_t m = 0; m < list.Size(); ++m) {
    cases::MatchResult match;
    match.index = list.Start(m);
    match.value = std::u16string(text.substr(list.Start(m), list.End(m) - list.Start(m)));
    for (int g = 1; g <= list.GroupCount(); ++g) {
      if (list.Start(m, g) < 0) {
        match.subs.push_back(std::nullopt);
      } else {
        match.subs.push_back(std::u16string(text.substr(list.Start(m, g), list.End(m, g) - list.Start(m, g))));
      }
    }
    r.matches.push_back(std::move(match));
  }
  return r;
}

Result FromReference(const std::vector<reference::ReferenceMatch>& list, std::u16string_view text) {
  Result r;
  r.kind = Result::Kind::kMatches;
  for (const auto& m : list) {
    cases::MatchResult match;
    match.index = m.Start();
    match.value = std::u16string(text.substr(m.Start(), m.End() - m.Start()));
    for (std::size_t g = 1; g < m.groups.size(); ++g) {
      if (m.groups[g].first < 0) {
        match.subs.push_back(std::nullopt);
      } else {
        match.subs.push_back(std::u16string(text.substr(m.groups[g].first, m.groups[g].second - m.groups[g].first)));
      }
    }
    r.matches.push_back(std::move(match));
  }
  return r;
}

Result Text(std::u16string s) {
  Result r;
  r.kind = Result::Kind::kText;
  r.text = std::move(s);
  return r;
}

Result Bool(bool b) {
  Result r;
  r.kind = Result::Kind::kBool;
  r.boolean = b;
  return r;
}

bool Same(const Result& a, const Result& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Result::Kind::kBool:
      return a.boolean == b.boolean;
    case Result::Kind::kText:
      return a.text == b.text;
    case Result::Kind::kCompileOk:
      return true;
    case Result::Kind::kError:
      return a.errorCode == b.errorCode && a.errorPosition == b.errorPosition;
    case Result::Kind::kMatches:
      if (a.matches.size() != b.matches.size()) return false;
      for (std::size_t i = 0; i < a.matches.size(); ++i) {
        if (a.matches[i].index != b.matches[i].index || a.matches[i].value != b.matches[i].value ||
            a.matches[i].subs != b.matches[i].subs) {
          return false;
        }
      }
      return true;
  }
  return false;
}

class Differential {
 public:
  // Compares everything for one pattern under one flag combination over every text.
  void Check(const std::u16string& pattern, bool ignoreCase, bool multiline, const std::vector<std::u16string>& texts) {
    std::optional<reference::ReferenceRegex> ref;
    std::optional<eng::Regex> engine;
    Result refCompile, engCompile;
    try {
      ref = reference::ReferenceRegex::Compile(pattern, ignoreCase, multiline);
    } catch (const reference::ReferenceError& e) {
      refCompile = Result::Error(e.code, e.position);
    } catch (const reference::ReferenceUnsupported&) {
      return;
    }
    try {
      engine = eng::Regex::Compile(pattern, eng::Flags{ignoreCase, multiline});
    } catch (const eng::RegexError& e) {
      engCompile = Result::Error(static_cast<int>(e.Code()), e.Position());
    }
    ++patterns_;
    if (!ref || !engine) {
      if (!Same(refCompile, engCompile))
        Report(pattern, ignoreCase, multiline, false, "compile", u"", u"", refCompile, engCompile);
      return;
    }
    for (const auto& text : texts) {
      // The reference's answers first: a text beyond its step budget is no comparison at all.
      Result test, execute[2], replace[2];
      try {
        test = Bool(ref->Test(text));
        for (bool global : {false, true}) {
          execute[global] = FromReference(ref->Execute(text, global), text);
          replace[global] = Text(ref->Replace(text, kTemplate, global));
        }
      } catch (const reference::ReferenceUnsupported&) {
        continue;
      }
      ++comparisons_;
      Compare(pattern, ignoreCase, multiline, false, "test", text, u"", test, [&] { return Bool(engine->Test(text)); });
      for (bool global : {false, true}) {
        Compare(pattern, ignoreCase, multiline, global, "execute", text, u"", execute[global],
                [&] { return FromEngine(engine->Execute(text, global), text); });
        Compare(pattern, ignoreCase, multiline, global, "replace", text, kTemplate, replace[global],
                [&] { return Text(engine->Replace(text, kTemplate, global)); });
      }
    }
  }

  int Mismatches() const { return mismatches_; }
  long Patterns() const { return patterns_; }
  long Comparisons() const { return comparisons_; }

 private:
  static constexpr const char16_t* kTemplate = u"<$&|$1|$`>";

  template <typename EngineRun>
  void Compare(const std::u16string& pattern, bool ignoreCase, bool multiline, bool global, const char* op,
               const std::u16string& text, std::u16string_view replacement, const Result& expected, EngineRun&& run) {
    Result actual;
    try {
      actual = run();
    } catch (const eng::RegexError& e) {
      actual = Result::Error(static_cast<int>(e.Code()), e.Position());
    }
    if (!Same(expected, actual)) {
      Report(pattern, ignoreCase, multiline, global, op, text, replacement, expected, actual);
    }
  }

  void Report(const std::u16string& pattern, bool ignoreCase, bool multiline, bool global, const char* op,
              std::u16string_view text, std::u16string_view replacement, const Result& expected, const Result& actual) {
    if (++mismatches_ > kMaxReportedMismatches) return;
    std::string row =
        "{\"id\": \"differential-" + std::to_string(mismatches_) + "\", \"pattern\": " + cases::Quote(pattern);
    if (global) row += ", \"global\": true";
    if (ignoreCase) row += ", \"ignoreCase\": true";
    if (multiline) row += ", \"multiline\": true";
    row += std::string(", \"op\": \"") + op + "\"";
    if (std::string(op) != "compile") row += ", \"input\": " + cases::Quote(text);
    if (std::string(op) == "replace") row += ", \"replacement\": " + cases::Quote(replacement);
    row += ", \"expect\": " + cases::Describe(expected) + "}";
    ADD_FAILURE() << "engine and reference differ; reference's answer as a case:\n"
                  << row << "\nengine gave: " << cases::Describe(actual);
  }

  int mismatches_ = 0;
  long patterns_ = 0;
  long comparisons_ = 0;
};

// A pattern that fails to compile is compared once, not per text, and the reference gives up on texts beyond its
// step budget; together they leave about half the pattern-text pairs today (58% and 48% in the two tests below).
// Far fewer would mean the oracle has stopped answering, and the test compares little while it passes.
void ExpectMostAnswered(const Differential& d, const std::vector<std::u16string>& texts) {
  EXPECT_GT(d.Comparisons(), d.Patterns() * static_cast<long>(texts.size()) * 2 / 5);
}

void RunAllFlags(Differential& d, const std::u16string& pattern, const std::vector<std::u16string>& texts) {
  for (bool ignoreCase : {false, true}) {
    for (bool multiline : {false, true}) d.Check(pattern, ignoreCase, multiline, texts);
  }
}

TEST(Differential, EverySmallPatternOnEveryShortText) {
  const auto levels = PatternLevels(3);
  const auto texts = Texts(4);
  Differential d;
  for (const auto& level : levels) {
    for (const auto& pattern : level) RunAllFlags(d, pattern, texts);
  }
  std::printf("%ld patterns x flags, %ld pattern-text pairs compared\n", d.Patterns(), d.Comparisons());
  EXPECT_EQ(d.Mismatches(), 0);
  ExpectMostAnswered(d, texts);
}

// Larger patterns, drawn with a fixed seed from the next levels, on texts up to five units.
TEST(Differential, SampledLargerPatternsOnLongerTexts) {
  const auto levels = PatternLevels(4);
  std::vector<std::u16string> pool = levels[4];
  std::mt19937 random(20261222);
  std::shuffle(pool.begin(), pool.end(), random);
  pool.resize(std::min<std::size_t>(pool.size(), kSampledPatterns));
  // Two-group patterns so that \1 and $1 refer to something in more of them.
  for (const char16_t* p : {u"(a)(b)?\\1", u"(a|b)\\1", u"(a*)b\\1", u"(?=(a))\\1b", u"(a)|\\1b", u"((a)|b)+\\2",
                            u"(a*?)\\1$", u"^(a+)\\1$", u"(?:(a)|b)*\\1", u"(.)(?!\\1)."}) {
    pool.push_back(p);
  }
  const auto texts = Texts(5);
  Differential d;
  for (const auto& pattern : pool) RunAllFlags(d, pattern, texts);
  std::printf("%ld patterns x flags, %ld pattern-text pairs compared\n", d.Patterns(), d.Comparisons());
  EXPECT_EQ(d.Mismatches(), 0);
  ExpectMostAnswered(d, texts);
}

}  // namespace
