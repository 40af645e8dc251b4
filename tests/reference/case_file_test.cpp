// Runs every case of tests/cases/*.jsonl through the naive reference matcher, so that each hand-written
// expectation is confirmed by a second, independent derivation; also checks the case-file loader itself
// (tools/regexp-cases/case_file.h) on malformed lines, lone surrogates and comparisons.
#include "regexp-cases/case_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "reference_matcher.h"

namespace {

using cases::Case;
using cases::Result;

// Looks at UTF-16 code units, so either half of a surrogate pair already makes the text non-ASCII;
// empty text counts as ASCII.
bool IsAscii(std::u16string_view s) {
  for (char16_t c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Puts the reference's outcome into the form that Compare takes. A ReferenceError, from compiling
// or from matching, becomes an error Result with its code and position, so a case that expects an
// error is compared like any other.
Result RunViaReference(const Case& c) {
  try {
    const auto regex = reference::ReferenceRegex::Compile(c.pattern, c.ignoreCase, c.multiline);
    Result r;
    switch (c.op) {
      case cases::Op::kCompile:
        r.kind = Result::Kind::kCompileOk;
        break;
      case cases::Op::kTest:
        r.kind = Result::Kind::kBool;
        r.boolean = regex.Test(c.input);
        break;
      case cases::Op::kReplace:
        r.kind = Result::Kind::kText;
        r.text = regex.Replace(c.input, c.replacement, c.global);
        break;
      case cases::Op::kExecute:
        r.kind = Result::Kind::kMatches;
        for (const reference::ReferenceMatch& m : regex.Execute(c.input, c.global)) {
          cases::MatchResult match;
          match.index = m.Start();
          match.value = c.input.substr(m.Start(), m.End() - m.Start());
          // Starts at 1 because subs lists only the submatches: for (a)?(b?) a case expects two
          // entries.
          for (std::size_t g = 1; g < m.groups.size(); ++g) {
            // A negative start marks a group that took no part in the match. It must stay apart
            // from a group that matched empty text, since Compare tells null from "".
            if (m.groups[g].first < 0) {
              match.subs.push_back(std::nullopt);
            } else {
              // Groups hold start and end, while substr wants a length: a group from 2 to 5 is
              // read as substr(2, 3).
              match.subs.push_back(c.input.substr(m.groups[g].first, m.groups[g].second - m.groups[g].first));
            }
          }
          r.matches.push_back(std::move(match));
        }
        break;
    }
    return r;
  } catch (const reference::ReferenceError& e) {
    return Result::Error(e.code, e.position);
  }
}

TEST(CaseFile, EveryCaseAgreesWithTheReference) {
  int checked = 0, unsupported = 0, files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VELMORA_CASES_DIR)) {
    if (entry.path().extension() != ".jsonl") continue;
    ++files;
    for (const cases::CaseLine& line : cases::LoadCaseFile(entry.path().string())) {
      const std::string where = entry.path().filename().string() + ":" + std::to_string(line.line);
      // A malformed line fails the test but doesn't stop the run; the continue also keeps the
      // empty value from being dereferenced below.
      if (!line.value) {
        ADD_FAILURE() << where << ": malformed case: " << line.error;
        continue;
      }
      const Case& c = *line.value;
      // Budget cases need the engine's budget, linear cases are sized beyond a naive matcher; non-ASCII case
      // folding needs Unicode's data file.
      const bool needsData = c.ignoreCase && !(IsAscii(c.pattern) && IsAscii(c.input));
      // Skipped cases are counted, not failed. An ignoreCase case with "é" in its pattern or input
      // runs only if CanonicalizeIsComplete() says so.
      if (c.HasTag("budget") || c.HasTag("linear") || (needsData && !reference::CanonicalizeIsComplete())) {
        ++unsupported;
        continue;
      }
      // The try sits inside the loop, so a pattern the reference can't handle costs only its own
      // case. The throw skips the increment of checked, so no case is counted twice.
      try {
        if (auto mismatch = cases::Compare(c, RunViaReference(c))) {
          ADD_FAILURE() << where << ": " << c.id << " (pattern " << cases::Quote(c.pattern) << ", input "
                        << cases::Quote(c.input) << "): " << *mismatch;
        }
        ++checked;
      } catch (const reference::ReferenceUnsupported&) {
        ++unsupported;
      }
    }
  }
  // Without these two lower bounds the test would pass on a folder with no case files, or with
  // nearly every case skipped.
  EXPECT_GT(files, 0);
  EXPECT_GT(checked, 100);
  std::printf("reference checked %d cases, %d left to the engine's own runs\n", checked, unsupported);
}

struct LineRow {
  const char* name;
  const char* line;
  bool wellFormed;
};

TEST(CaseFile, MalformedLinesAreRefused) {
  const LineRow rows[] = {
      {"minimal test", R"j({"id":"a","pattern":"a","op":"test","input":"a","expect":true})j", true},
      {"not json", R"j({"id":"a",)", false},
      {"unknown field", R"j({"id":"a","pattern":"a","op":"test","input":"a","expect":true,"multline":true})j",
       false},
      {"unknown op", R"j({"id":"a","pattern":"a","op":"match","input":"a","expect":true})j", false},
      {"test without input", R"j({"id":"a","pattern":"a","op":"test","expect":true})j", false},
      {"replace without replacement", R"j({"id":"a","pattern":"a","op":"replace","input":"a","expect":""})j", false},
      {"execute expecting a bool", R"j({"id":"a","pattern":"a","op":"execute","input":"a","expect":true})j", false},
      {"match without subs",
       R"j({"id":"a","pattern":"a","op":"execute","input":"a","expect":[{"index":0,"value":"a"}]})j", false},
      {"flag as a string", R"j({"id":"a","pattern":"a","global":"yes","op":"test","input":"a","expect":true})j", false},
      {"error at run time", R"j({"id":"a","pattern":"(","op":"test","input":"a","expect":{"error":5020}})j", true},
      {"compile error, any", R"j({"id":"a","pattern":"(","op":"compile","expect":"error"})j", true},
  };
  // Only a std::runtime_error counts as a refusal; an exception of an unrelated type leaves the
  // loop and fails the test.
  for (const LineRow& row : rows) {
    bool parsed = true;
    try {
      cases::ParseCaseLine(row.line, 1);
    } catch (const std::runtime_error&) {
      parsed = false;
    }
    EXPECT_EQ(parsed, row.wellFormed) << row.name;
  }
}

TEST(CaseFile, EscapesAreSingleCodeUnitsLoneSurrogatesIncluded) {
  const Case c = cases::ParseCaseLine(
      R"j({"id":"s","pattern":"\\uD800\uD800\\\\u0041","op":"test","input":"\uD83D\uDE00\uDC00x\u00e9","expect":true})j",
      1);
  EXPECT_EQ(c.pattern, u"\\uD800\xD800\\\\u0041");
  EXPECT_EQ(c.input, std::u16string(u"\xD83D\xDE00\xDC00x\u00e9"));
  // Quote writes the pair D83D DE00 as one four-byte UTF-8 character, but spells out the lone DC00
  // as an escape, as it has no UTF-8 form.
  EXPECT_EQ(cases::Quote(c.input), "\"\xF0\x9F\x98\x80\\uDC00x\xC3\xA9\"");
}

TEST(CaseFile, ComparisonHonoursLeftOutErrorFields) {
  Case c = cases::ParseCaseLine(R"j({"id":"e","pattern":"a**","op":"compile","expect":{"error":5018}})j", 1);
  // Compare returns nothing on agreement, so EXPECT_FALSE means a match: with no position in the
  // case, 3 is accepted.
  EXPECT_FALSE(cases::Compare(c, Result::Error(5018, 3)));
  EXPECT_TRUE(cases::Compare(c, Result::Error(5017, 3)));
  c = cases::ParseCaseLine(R"j({"id":"e","pattern":"a**","op":"compile","expect":{"error":5018,"position":3}})j", 1);
  EXPECT_TRUE(cases::Compare(c, Result::Error(5018, 2)));
  Result ok;
  ok.kind = Result::Kind::kCompileOk;
  EXPECT_TRUE(cases::Compare(c, ok));
}

TEST(CaseFile, NullAndEmptySubmatchesDiffer) {
  const Case c = cases::ParseCaseLine(
      R"j({"id":"n","pattern":"(a)?(b?)","op":"execute","input":"","expect":[{"index":0,"value":"","subs":[null,""]}]})j",
      1);
  Result actual;
  actual.kind = Result::Kind::kMatches;
  actual.matches.push_back({0, u"", {std::nullopt, u""}});
  EXPECT_FALSE(cases::Compare(c, actual));
  // Only the first submatch really changes, from null to empty, and that alone must be a mismatch.
  actual.matches[0].subs = {u"", u""};
  EXPECT_TRUE(cases::Compare(c, actual));
}

}  // namespace
