// The engine case file: loading its JSON Lines into cases, and comparing what a consumer produced with what a
// case expects.
//
// Entry points: LoadCaseFile (one CaseLine per non-blank, non-comment line, a malformed line carrying its
// reason) and Compare (empty when the result is what the case expects, else a one-line description of both).
// Used by tools/regexp-cases (the runner) and tests/reference/case_file_test.cpp, which covers this file too.
//
// Text: strings are UTF-16. JSON "\uXXXX" escapes are single UTF-16 code units, lone surrogates included; the
// JSON library refuses lone surrogates, so each one is carried through it as a code point of plane 15's private
// use area (U+F0000 + offset) and turned back into its unit afterwards. A case file therefore cannot hold the
// characters U+F0000..U+F07FF themselves; no case needs them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cases {

enum class Op { kTest, kExecute, kReplace, kCompile };

struct MatchResult {
  int index = 0;
  std::u16string value;
  std::vector<std::optional<std::u16string>> subs;  // nullopt: the group took no part (Empty)
};

// An expected or an actual result of one case. For an expected kError, a missing code or position matches any;
// an actual kError always carries the code, and the position (0 when the error has none).
struct Result {
  enum class Kind { kBool, kMatches, kText, kCompileOk, kError };
  Kind kind = Kind::kCompileOk;
  bool boolean = false;
  std::vector<MatchResult> matches;
  std::u16string text;
  std::optional<int> errorCode;
  std::optional<int> errorPosition;

  static Result Error(int code, int position) {
    Result r;
    r.kind = Kind::kError;
    r.errorCode = code;
    r.errorPosition = position;
    return r;
  }
};

struct Case {
  std::string id;
  int line = 0;
  std::u16string pattern;
  bool global = false;
  bool ignoreCase = false;
  bool multiline = false;
  Op op = Op::kTest;
  std::u16string input;
  std::u16string replacement;
  Result expect;
  std::vector<std::string> tags;
  std::string note;

  bool HasTag(std::string_view tag) const;
};

struct CaseLine {
  int line = 0;
  std::optional<Case> value;  // empty for a malformed line
  std::string error;          // why the line is malformed
};

// Reads every case of the file. A file that cannot be opened gives one malformed line numbered 0.
std::vector<CaseLine> LoadCaseFile(const std::string& path);
// Parses one line (no blank or comment line); throws std::runtime_error with the reason when malformed.
Case ParseCaseLine(const std::string& line, int lineNumber);

// Empty when actual is what the case expects; otherwise "expected X, got Y".
std::optional<std::string> Compare(const Case& c, const Result& actual);
// A result in the case file's own notation, for messages.
std::string Describe(const Result& r);

std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-8 for printing: lone surrogates and control characters come out as JSON-style \uXXXX escapes.
std::string Quote(std::u16string_view text);

}  // namespace cases
