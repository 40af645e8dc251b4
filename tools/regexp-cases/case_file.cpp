// Loading and comparing engine cases; the contract is in case_file.h. Tests: tests/reference/case_file_test.cpp.
#include "regexp-cases/case_file.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

namespace cases {
namespace {

using nlohmann::json;

// Loads test cases for a regular-expression engine, one JSON object per line, and compares
// expected with actual results. LoadCaseFile gives each line that is neither blank nor a comment
// to ParseCaseLine, which checks the fields and leaves "expect" to ParseExpectation; a bad line
// becomes an entry with an error and loading goes on. Texts are kept as UTF-16. A lone surrogate,
// which valid UTF-8 can't hold, passes through the JSON library as a carrier code point that
// Utf8ToUtf16 turns back. Compare judges a result and uses Describe to word a mismatch.
constexpr char32_t kLoneSurrogateCarrier = 0xF0000;  // U+F0000 + (unit - 0xD800) stands for a lone surrogate

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Chooses one to four bytes by the size of the code point, which the caller must keep within
// U+10FFFF. The first carrier, U+F0000, becomes F3 B0 80 80.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Rewrites each JSON escape of a lone surrogate into the UTF-8 of its carrier code point. A backslash occurs
// only inside JSON strings, and "\\" is consumed as a pair, so an escaped backslash before "u" is left alone.
std::string CarryLoneSurrogates(const std::string& line) {
  // Matches a backslash, "u" and four hex digits at i, and sets value just in that case. The
  // length test comes first, so i may lie past the end; the digit test keeps stoul from throwing.
  auto escapeAt = [&](std::size_t i, unsigned& value) {
    if (i + 6 > line.size() || line[i] != '\\' || line[i + 1] != 'u') return false;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      if (!IsHexDigit(line[k])) return false;
    }
    value = static_cast<unsigned>(std::stoul(line.substr(i + 2, 4), nullptr, 16));
    return true;
  };
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    unsigned v = 0;
    // A lone backslash at the end of the line doesn't enter here; it is copied as it is, like a
    // malformed escape, and the JSON parser reports it.
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] != 'u') {
      out.append(line, i, 2);
      i += 2;
      continue;
    }
    if (!escapeAt(i, v)) {
      out.push_back(line[i++]);
      continue;
    }
    unsigned low = 0;
    // D83D followed by DE00 is copied as 12 characters. D83D followed by 0041 is lone: it becomes
    // U+F003D, and the loop goes on at the second escape, which may itself start a pair.
    if (v >= 0xD800 && v <= 0xDBFF && escapeAt(i + 6, low) && low >= 0xDC00 && low <= 0xDFFF) {
      out.append(line, i, 12);  // a proper pair: the library decodes it
      i += 12;
    } else if (v >= 0xD800 && v <= 0xDFFF) {
      AppendUtf8(out, kLoneSurrogateCarrier + (v - 0xD800));
      i += 6;
    } else {
      out.append(line, i, 6);
      i += 6;
    }
  }
  return out;
}

// The field name serves the error message alone.
std::u16string Text(const json& j, const char* field) {
  if (!j.is_string()) throw std::runtime_error(std::string("\"") + field + "\" must be a string");
  return Utf8ToUtf16(j.get<std::string>());
}

// An absent flag means false; a value of another type is an error and isn't converted.
bool Flag(const json& object, const char* field) {
  if (!object.contains(field)) return false;
  if (!object[field].is_boolean()) throw std::runtime_error(std::string("\"") + field + "\" must be true or false");
  return object[field].get<bool>();
}

// A number that isn't given stays unset, and Compare then accepts whatever the engine reports for
// it.
Result ParseError(const json& e) {
  Result r;
  r.kind = Result::Kind::kError;
  if (e.contains("error")) {
    if (!e["error"].is_number_integer()) throw std::runtime_error("\"error\" must be an error number");
    r.errorCode = e["error"].get<int>();
  }
  if (e.contains("position")) {
    if (!e["position"].is_number_integer()) throw std::runtime_error("\"position\" must be a number");
    r.errorPosition = e["position"].get<int>();
  }
  // Refuses other names, since a misspelled "position" would otherwise be dropped and the case
  // would pass at every position.
  for (const auto& [key, value] : e.items()) {
    if (key != "error" && key != "position") throw std::runtime_error("unknown field in an error: " + key);
  }
  return r;
}

// The two error forms are recognized before the operation is looked at, so each operation can
// expect a failure. For a replace, the bare string "error" therefore means a failure and not a
// resulting text.
Result ParseExpectation(const json& e, Op op) {
  if (e.is_string() && e.get<std::string>() == "error") {
    Result r;
    r.kind = Result::Kind::kError;
    return r;
  }
  if (e.is_object() && e.contains("error")) return ParseError(e);
  Result r;
  switch (op) {
    case Op::kTest:
      if (!e.is_boolean()) throw std::runtime_error("a test expects true or false");
      r.kind = Result::Kind::kBool;
      r.boolean = e.get<bool>();
      break;
    case Op::kReplace:
      r.kind = Result::Kind::kText;
      r.text = Text(e, "expect");
      break;
    case Op::kCompile:
      if (e.is_string() && e.get<std::string>() == "ok") {
        r.kind = Result::Kind::kCompileOk;
      } else if (e.is_object()) {
        // Objects with "error" have returned above, so this one has at most a position, and it
        // accepts every error number.
        r = ParseError(e);
      } else {
        throw std::runtime_error("a compile expects \"ok\", \"error\" or an error object");
      }
      break;
    case Op::kExecute:
      if (!e.is_array()) throw std::runtime_error("an execute expects an array of matches");
      r.kind = Result::Kind::kMatches;
      for (const json& m : e) {
        // The contains tests must stay in front: on a const json object, [] with an absent key is
        // undefined behavior.
        if (!m.is_object() || !m.contains("index") || !m["index"].is_number_integer() || !m.contains("value") ||
            !m.contains("subs") || !m["subs"].is_array()) {
          throw std::runtime_error("a match needs \"index\", \"value\" and \"subs\"");
        }
        MatchResult match;
        match.index = m["index"].get<int>();
        match.value = Text(m["value"], "value");
        for (const json& s : m["subs"]) {
          // null and "" stay distinct, as an unset and an empty submatch, and Compare treats them
          // as different.
          if (s.is_null()) {
            match.subs.push_back(std::nullopt);
          } else {
            match.subs.push_back(Text(s, "subs"));
          }
        }
        r.matches.push_back(std::move(match));
      }
      break;
  }
  return r;
}

void AppendQuoted(std::string& out, std::u16string_view text) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 10000 + F400 + 200 = 1F600 in hex.
      AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      // A lone surrogate is written as an escape, because its direct UTF-8 form would be invalid.
      // The shifts 12, 8, 4, 0 always give four digits, so 1F becomes 001F.
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    } else {
      AppendUtf8(out, c);
    }
  }
  out.push_back('"');
}

}  // namespace

bool Case::HasTag(std::string_view tag) const {
  for (const std::string& t : tags) {
    if (t == tag) return true;
  }
  return false;
}

// Expects valid UTF-8, as the JSON parser delivers it: the lead byte sets the number of further
// bytes, and those aren't checked for their form. The loop bound stops a cut sequence at the end
// of the text.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t cp = 0;
    int extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else {
      cp = b & 0x07;
      extra = 3;
    }
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    // Must be tested before the general branch below, which would turn a carrier into a pair. As a
    // result, U+F0000 to U+F07FF can't stand for themselves in a case.
    if (cp >= kLoneSurrogateCarrier && cp < kLoneSurrogateCarrier + 0x800) {
      out.push_back(static_cast<char16_t>(0xD800 + (cp - kLoneSurrogateCarrier)));
    } else if (cp >= 0x10000) {
      // The reverse of the joining in AppendQuoted: 1F600 less 10000 is F600, whose upper ten bits
      // give D83D and lower ten DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Quote(std::u16string_view text) {
  std::string out;
  AppendQuoted(out, text);
  return out;
}

Case ParseCaseLine(const std::string& line, int lineNumber) {
  json j;
  try {
    // The rewriting has to come before the parse, since the library rejects an escape of a lone
    // surrogate.
    j = json::parse(CarryLoneSurrogates(line));
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("not JSON: ") + e.what());
  }
  if (!j.is_object()) throw std::runtime_error("a case must be a JSON object");
  // A new field must be entered here as well, or each line that uses it is refused.
  static const std::set<std::string> kFields = {"id",    "pattern",     "global", "ignoreCase", "multiline", "op",
                                                "input", "replacement", "expect", "tags",       "note"};
  for (const auto& [key, value] : j.items()) {
    if (!kFields.count(key)) throw std::runtime_error("unknown field \"" + key + "\"");
  }
  for (const char* required : {"id", "pattern", "op", "expect"}) {
    if (!j.contains(required)) throw std::runtime_error(std::string("missing \"") + required + "\"");
  }
  Case c;
  c.line = lineNumber;
  if (!j["id"].is_string()) throw std::runtime_error("\"id\" must be a string");
  c.id = j["id"].get<std::string>();
  c.pattern = Text(j["pattern"], "pattern");
  c.global = Flag(j, "global");
  c.ignoreCase = Flag(j, "ignoreCase");
  c.multiline = Flag(j, "multiline");
  const std::string op = j["op"].is_string() ? j["op"].get<std::string>() : "";
  if (op == "test")
    c.op = Op::kTest;
  else if (op == "execute")
    c.op = Op::kExecute;
  else if (op == "replace")
    c.op = Op::kReplace;
  else if (op == "compile")
    c.op = Op::kCompile;
  else
    throw std::runtime_error("\"op\" must be test, execute, replace or compile");
  // A compile case needs no input; one that is given passes the field check and is ignored.
  if (c.op != Op::kCompile) {
    if (!j.contains("input")) throw std::runtime_error("missing \"input\"");
    c.input = Text(j["input"], "input");
  }
  if (c.op == Op::kReplace) {
    if (!j.contains("replacement")) throw std::runtime_error("missing \"replacement\"");
    c.replacement = Text(j["replacement"], "replacement");
  }
  c.expect = ParseExpectation(j["expect"], c.op);
  if (j.contains("tags")) {
    if (!j["tags"].is_array()) throw std::runtime_error("\"tags\" must be an array of strings");
    for (const json& t : j["tags"]) {
      if (!t.is_string()) throw std::runtime_error("\"tags\" must be an array of strings");
      c.tags.push_back(t.get<std::string>());
    }
  }
  // Unlike the tags, a note of another type is skipped without an error.
  if (j.contains("note") && j["note"].is_string()) c.note = j["note"].get<std::string>();
  return c;
}

std::vector<CaseLine> LoadCaseFile(const std::string& path) {
  std::vector<CaseLine> lines;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    lines.push_back({0, std::nullopt, "cannot open " + path});
    return lines;
  }
  std::set<std::string> ids;
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    ++number;
    // Binary mode keeps the CR of a CR LF line end, so it is removed here.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::size_t first = text.find_first_not_of(" \t");
    // Skipped lines have already been counted, so the reported numbers match those in an editor.
    if (first == std::string::npos || text.compare(first, 2, "//") == 0) continue;
    CaseLine entry;
    entry.line = number;
    try {
      Case c = ParseCaseLine(text, number);
      // The first case with an id keeps it and later ones become errors. A line that failed to
      // parse never gets here, so it reserves no id.
      if (!ids.insert(c.id).second) throw std::runtime_error("duplicate id \"" + c.id + "\"");
      entry.value = std::move(c);
    } catch (const std::exception& e) {
      entry.error = e.what();
    }
    lines.push_back(std::move(entry));
  }
  return lines;
}

// Made for people to read: the result looks like the notation of the case file, but an unset error
// number appears as a bare any, which isn't JSON.
std::string Describe(const Result& r) {
  std::string out;
  switch (r.kind) {
    case Result::Kind::kBool:
      return r.boolean ? "true" : "false";
    case Result::Kind::kText:
      return Quote(r.text);
    case Result::Kind::kCompileOk:
      return "\"ok\"";
    case Result::Kind::kError:
      out = "{\"error\": ";
      out += r.errorCode ? std::to_string(*r.errorCode) : "any";
      if (r.errorPosition) out += ", \"position\": " + std::to_string(*r.errorPosition);
      return out + "}";
    case Result::Kind::kMatches:
      out = "[";
      for (std::size_t i = 0; i < r.matches.size(); ++i) {
        const MatchResult& m = r.matches[i];
        if (i) out += ", ";
        out += "{\"index\": " + std::to_string(m.index) + ", \"value\": " + Quote(m.value) + ", \"subs\": [";
        for (std::size_t s = 0; s < m.subs.size(); ++s) {
          if (s) out += ", ";
          out += m.subs[s] ? Quote(*m.subs[s]) : "null";
        }
        out += "]}";
      }
      return out + "]";
  }
  return out;
}

// Returns nothing on a match, otherwise the text of the mismatch. Results of different kinds never
// match.
std::optional<std::string> Compare(const Case& c, const Result& actual) {
  const Result& e = c.expect;
  bool same = e.kind == actual.kind;
  if (same) {
    switch (e.kind) {
      case Result::Kind::kBool:
        same = e.boolean == actual.boolean;
        break;
      case Result::Kind::kText:
        same = e.text == actual.text;
        break;
      case Result::Kind::kCompileOk:
        break;
      case Result::Kind::kError:
        // Just the expected side may leave values open: code 5 without a position accepts code 5
        // at position 3, but an expected position fails against a result that has none.
        same = (!e.errorCode || e.errorCode == actual.errorCode) &&
               (!e.errorPosition || e.errorPosition == actual.errorPosition);
        break;
      case Result::Kind::kMatches:
        same = e.matches.size() == actual.matches.size();
        // Starting from the size comparison, same in the condition keeps the index within both
        // lists and ends the loop at the first difference.
        for (std::size_t i = 0; same && i < e.matches.size(); ++i) {
          same = e.matches[i].index == actual.matches[i].index && e.matches[i].value == actual.matches[i].value &&
                 e.matches[i].subs == actual.matches[i].subs;
        }
        break;
    }
  }
  if (same) return std::nullopt;
  return "expected " + Describe(e) + ", got " + Describe(actual);
}

}  // namespace cases
