// The counters of each engine; contract in peers.h.
#include "peers.h"

#include <cstdint>
#include <regex>

// Must come before pcre2.h, which refuses to compile without it and takes the width of its generic
// names from it.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#include <re2/re2.h>

#include "regexp/engine/engine.h"
#include "win/codepage.h"

// Rust's regex crate (bench/rust/src/lib.rs).
extern "C" {
// An opaque handle: velmora_rust_regex_new makes it, with null for a refused pattern, and
// velmora_rust_regex_free ends it. Nothing checks these declarations against the Rust side, so
// both must be changed together.
struct RustRegex;
RustRegex* velmora_rust_regex_new(const char* pattern, std::size_t length, bool ignoreCase, bool multiline);
std::int64_t velmora_rust_regex_count(const RustRegex* regex, const char* text, std::size_t length);
void velmora_rust_regex_free(RustRegex* regex);
}

namespace bench {
namespace {

class VelmoraCounter : public Counter {
 public:
  VelmoraCounter(regexp::engine::Regex regex, const std::u16string& text) : regex_(std::move(regex)), text_(text) {}
  long Count() override {
    try {
      return static_cast<long>(regex_.CountMatches(text_));
    } catch (const regexp::engine::RegexError&) {
      return kGaveUp;
    }
  }

 private:
  regexp::engine::Regex regex_;
  // Held by reference, as in the other counters, so the BenchText given to MakeCounter must
  // outlive the counter.
  const std::u16string& text_;
};

// Owns the compiled code passed in and frees it with the match data. The match data is sized from
// the pattern once and reused by each search.
class Pcre2Counter : public Counter {
 public:
  Pcre2Counter(pcre2_code_16* code, const std::u16string& text, bool jit)
      : code_(code), text_(text), options_(jit ? 0 : PCRE2_NO_JIT) {
    data_ = pcre2_match_data_create_from_pattern_16(code_, nullptr);
  }
  ~Pcre2Counter() override {
    pcre2_match_data_free_16(data_);
    pcre2_code_free_16(code_);
  }
  long Count() override {
    const auto* subject = reinterpret_cast<PCRE2_SPTR16>(text_.data());
    const PCRE2_SIZE length = text_.size();
    PCRE2_SIZE from = 0;
    long count = 0;
    // The end offset is included because an empty match can still lie there.
    while (from <= length) {
      const int rc = pcre2_match_16(code_, subject, length, from, options_, data_, nullptr);
      // PCRE2_ERROR_NOMATCH is itself negative, so it has to be tested before the general error
      // check.
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) return kGaveUp;
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer_16(data_);
      ++count;
      // Without the extra step an empty match would be found again for ever. For x* on "ab" the
      // matches are empty at 0, 1 and 2, then from becomes 3 and the loop ends with a count of 3.
      from = ovector[1] == ovector[0] ? ovector[1] + 1 : ovector[1];
    }
    return count;
  }

 private:
  pcre2_code_16* code_;
  pcre2_match_data_16* data_ = nullptr;
  const std::u16string& text_;
  uint32_t options_;
};

class Re2Counter : public Counter {
 public:
  Re2Counter(std::unique_ptr<re2::RE2> re, const std::string& text) : re_(std::move(re)), text_(text) {}
  long Count() override {
    const re2::StringPiece subject(text_);
    std::size_t from = 0;
    long count = 0;
    re2::StringPiece match;
    // The whole text is passed with a start offset instead of a shortened text, so offsets stay
    // absolute. The bound is tested first because from can be one past the end after an empty
    // match there.
    while (from <= text_.size() && re_->Match(subject, from, text_.size(), re2::RE2::UNANCHORED, &match, 1)) {
      ++count;
      // The match is a view into text_, so the pointer difference is its byte offset.
      const std::size_t start = match.data() - text_.data();
      const std::size_t end = start + match.size();
      from = end == start ? end + 1 : end;
    }
    return count;
  }

 private:
  std::unique_ptr<re2::RE2> re_;
  const std::string& text_;
};

class RustCounter : public Counter {
 public:
  RustCounter(RustRegex* regex, const std::string& text) : regex_(regex), text_(text) {}
  ~RustCounter() override { velmora_rust_regex_free(regex_); }
  // The global loop runs on the Rust side, with the text passed as pointer and length.
  long Count() override { return static_cast<long>(velmora_rust_regex_count(regex_, text_.data(), text_.size())); }

 private:
  RustRegex* regex_;
  const std::string& text_;
};

class StdRegexCounter : public Counter {
 public:
  StdRegexCounter(std::regex re, const std::string& text) : re_(std::move(re)), text_(text) {}
  long Count() override {
    long count = 0;
    auto from = text_.begin();
    std::smatch match;
    while (from <= text_.end()) {
      // Past the beginning, match_prev_avail tells the library that the character before from may
      // be read, so ^ and \b judge the position by its real neighbour. At the beginning there is
      // no such character.
      const auto flags =
          from == text_.begin() ? std::regex_constants::match_default : std::regex_constants::match_prev_avail;
      if (!std::regex_search(from, text_.end(), match, re_, flags)) break;
      ++count;
      const auto start = match[0].first, end = match[0].second;
      if (end == start) {
        // Stepping past the end iterator is undefined, so an empty match at the end stops the loop
        // here. The loop condition alone would come too late.
        if (end == text_.end()) break;
        from = end + 1;
      } else {
        from = end;
      }
    }
    return count;
  }

 private:
  std::regex re_;
  const std::string& text_;
};

}  // namespace

const char* EngineName(Engine engine) {
  switch (engine) {
    case Engine::kVelmora:
      return "velmora";
    case Engine::kPcre2Jit:
      return "pcre2-jit";
    case Engine::kPcre2Interpreter:
      return "pcre2-interp";
    case Engine::kRe2:
      return "re2";
    case Engine::kRust:
      return "rust-regex";
    case Engine::kStdRegex:
      return "std::regex";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

// Copies the pattern in one pass, rewriting escapes by whether they stand inside a bracket class.
// For example \w+[\d\]] becomes [[:word:]]+[0-9\]]: the escaped bracket is copied as a pair and
// does not close the class.
std::string RustPattern(const std::string& pattern) {
  std::string out;
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '[' && !inClass) {
      inClass = true;
      out += c;
      // A "]" first in the class (after "^") is a literal in both dialects; the crate wants it escaped.
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') {
        out += "\\]";
        ++i;
      }
      continue;
    }
    if (c == ']' && inClass) inClass = false;
    // A lone backslash at the very end has nothing to pair with and is copied as it is.
    if (c != '\\' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    // Taking the escaped character together with its backslash keeps an escaped backslash followed
    // by w from being read as \w.
    const char e = pattern[++i];
    switch (e) {
      // Inside a class the outer brackets are already open, so only the inner form is added: [\w-]
      // becomes [[:word:]-].
      case 'w': out += inClass ? "[:word:]" : "[[:word:]]"; break;
      case 'W': out += inClass ? "[:^word:]" : "[^[:word:]]"; break;
      case 'd': out += inClass ? "0-9" : "[0-9]"; break;
      case 'D': out += inClass ? "[:^digit:]" : "[^0-9]"; break;
      case 's': out += inClass ? "[:space:]" : "[[:space:]]"; break;
      case 'S': out += inClass ? "[:^space:]" : "[^[:space:]]"; break;
      // Inside a class \b means the backspace character, not a word boundary.
      case 'b': out += inClass ? "\\x08" : "(?-u:\\b)"; break;
      case 'B': out += "(?-u:\\B)"; break;
      default:
        out += '\\';
        out += e;
        break;
    }
  }
  return out;
}

std::u16string DecodeUtf8(const std::string& utf8) {
  // MultiByteToWideChar treats a length of zero as an error, so empty text is answered here.
  // Otherwise the first call only measures and the second fills the buffer.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  std::u16string out(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), static_cast<int>(out.size()));
  return out;
}

std::unique_ptr<Counter> MakeCounter(Engine engine, const BenchCase& c, const BenchText& text, std::string& reason) {
  switch (engine) {
    case Engine::kVelmora:
      try {
        return std::make_unique<VelmoraCounter>(
            regexp::engine::Regex::Compile(DecodeUtf8(c.pattern), {c.ignoreCase, c.multiline}), text.utf16);
      } catch (const regexp::engine::RegexError& e) {
        reason = e.what();
        return nullptr;
      }
    case Engine::kPcre2Jit:
    case Engine::kPcre2Interpreter: {
      const std::u16string pattern = DecodeUtf8(c.pattern);
      pcre2_compile_context_16* context = pcre2_compile_context_create_16(nullptr);
      // Fixes the newline as LF, so that the dot and the multiline anchors do not depend on how
      // the library was built.
      pcre2_set_newline_16(context, PCRE2_NEWLINE_LF);
      int error = 0;
      PCRE2_SIZE offset = 0;
      const uint32_t options = (c.ignoreCase ? PCRE2_CASELESS : 0) | (c.multiline ? PCRE2_MULTILINE : 0);
      pcre2_code_16* code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.data()), pattern.size(), options,
                                             &error, &offset, context);
      pcre2_compile_context_free_16(context);
      if (!code) {
        reason = "rejects (compile error " + std::to_string(error) + ")";
        return nullptr;
      }
      // Without this check a failed JIT compile would go unnoticed, because pcre2_match falls back
      // to the interpreter and its time would appear under the JIT name. No counter owns the code
      // yet, so it is freed by hand.
      if (engine == Engine::kPcre2Jit && pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE) != 0) {
        pcre2_code_free_16(code);
        reason = "JIT unavailable";
        return nullptr;
      }
      return std::make_unique<Pcre2Counter>(code, text.utf16, engine == Engine::kPcre2Jit);
    }
    case Engine::kRe2: {
      re2::RE2::Options options;
      options.set_case_sensitive(!c.ignoreCase);
      // A refused pattern is reported through reason, so RE2's own log output is turned off.
      options.set_log_errors(false);
      const std::string pattern = (c.multiline ? "(?m)" : "") + c.pattern;
      auto re = std::make_unique<re2::RE2>(pattern, options);
      if (!re->ok()) {
        reason = "rejects";
        return nullptr;
      }
      return std::make_unique<Re2Counter>(std::move(re), text.utf8);
    }
    case Engine::kRust: {
      const std::string pattern = RustPattern(c.pattern);
      RustRegex* regex = velmora_rust_regex_new(pattern.data(), pattern.size(), c.ignoreCase, c.multiline);
      if (!regex) {
        reason = "rejects";
        return nullptr;
      }
      return std::make_unique<RustCounter>(regex, text.utf8);
    }
    case Engine::kStdRegex: {
      // Tested before anything is compiled, since a hang in std::regex could not be caught
      // afterwards.
      if (c.slowForStdRegex) {
        reason = "skipped (hangs)";
        return nullptr;
      }
      auto flags = std::regex::ECMAScript;
      if (c.ignoreCase) flags |= std::regex::icase;
      if (c.multiline) flags |= std::regex::multiline;
      try {
        return std::make_unique<StdRegexCounter>(std::regex(c.pattern, flags), text.utf8);
      } catch (const std::regex_error&) {
        reason = "rejects";
        return nullptr;
      }
    }
  }
  return nullptr;
}

}  // namespace bench
