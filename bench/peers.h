// The engines measured side by side: ours (regexp/engine on UTF-16), PCRE2 16-bit with and without JIT (on the
// same UTF-16 text, code-unit mode), RE2 (UTF-8), Rust's regex crate (UTF-8 bytes, Unicode on, bench/rust) and
// std::regex (ECMAScript on UTF-8 bytes).
//
// Entry point: MakeCounter, one per engine and case. Every counter counts all non-overlapping leftmost matches
// of the global loop: the next search starts where the last match ended, one code unit later after an empty
// match. Used by velmora_bench.cpp; no tests (a benchmark checks itself by comparing the engines' counts).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace bench {

struct BenchText {
  std::string utf8;      // byte-order mark removed
  std::u16string utf16;  // the same text decoded
};

struct BenchCase {
  std::string name;
  std::string textName;
  std::string pattern;  // UTF-8
  bool ignoreCase = false;
  bool multiline = false;
  bool slowForStdRegex = false;  // std::regex hangs or takes far too long: not measured
};

inline constexpr long kGaveUp = -1;  // the engine stopped at a limit of its own (match limit, budget)

class Counter {
 public:
  virtual ~Counter() = default;
  // The number of matches in the whole text, or kGaveUp.
  virtual long Count() = 0;
};

enum class Engine { kVelmora, kPcre2Jit, kPcre2Interpreter, kRe2, kRust, kStdRegex };
inline constexpr Engine kEngines[] = {Engine::kVelmora, Engine::kPcre2Jit, Engine::kPcre2Interpreter, Engine::kRe2,
                                      Engine::kRust, Engine::kStdRegex};

const char* EngineName(Engine engine);

// A counter for the case on the text, or nullptr with the reason when the engine refuses the pattern.
std::unique_ptr<Counter> MakeCounter(Engine engine, const BenchCase& c, const BenchText& text, std::string& reason);

// The pattern in the Rust crate's syntax with our meaning: its \w, \d, \s and \b are Unicode-wide, ours ASCII,
// so they become the crate's ASCII classes ([[:word:]], [0-9], [[:space:]], (?-u:\b)).
std::string RustPattern(const std::string& pattern);

// UTF-8 to UTF-16 through the code-page layer (an invalid sequence gives U+FFFD).
std::u16string DecodeUtf8(const std::string& utf8);

}  // namespace bench
