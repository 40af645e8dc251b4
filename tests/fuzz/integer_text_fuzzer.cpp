// libFuzzer target for the integer text of the INI-file object (ParseIntegerText, vcl/inifiles.h), against a
// second reading written straight from the rule: leading spaces, an optional sign, then a hexadecimal number
// ("$", "x", "X", "0x" or "0X" and at least one digit, at most 32 bits, the bit pattern taken as it is, the sign
// ignored) or a decimal one (-2147483648 to 2147483647), and nothing after. The reading works on the digits as
// text, not as a growing number, so that it shares no overflow logic with the code under test. The fuzzed bytes
// are taken as they are and also mapped onto the alphabet that matters ("0", "9", "a", "F", "x", "$", sign,
// blank, tab), so that long runs of valid digits are common. Seeds: tests/fuzz/corpus-integer-text. Run by
// fuzz_integer_text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "vcl/inifiles.h"

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view WithoutLeadingZeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

// Compares digit strings of equal base as numbers (leading zeros dropped first).
bool NotAbove(std::string_view digits, std::string_view limit) {
  digits = WithoutLeadingZeros(digits);
  if (digits.size() != limit.size()) return digits.size() < limit.size();
  for (std::size_t i = 0; i < digits.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(digits[i]) != lower(limit[i])) return lower(digits[i]) < lower(limit[i]);  // '0'-'9' < 'a'-'f'
  }
  return true;
}

std::optional<int> Reference(std::string_view text) {
  std::size_t blanks = text.find_first_not_of(' ');
  if (blanks == std::string_view::npos) return std::nullopt;
  text.remove_prefix(blanks);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string_view digits;
  bool hex = false;
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (text.substr(0, prefix.size()) == prefix) {
      digits = text.substr(prefix.size());
      hex = true;
      break;
    }
  }
  if (hex) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
      if (!IsHex(c)) return std::nullopt;
    }
    if (!NotAbove(digits, "ffffffff")) return std::nullopt;
    std::uint32_t bits = static_cast<std::uint32_t>(std::stoull(std::string(WithoutLeadingZeros(digits)), nullptr, 16));
    return static_cast<int>(bits);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
  }
  if (!NotAbove(text, negative ? "2147483648" : "2147483647")) return std::nullopt;
  long long magnitude = std::stoll(std::string(WithoutLeadingZeros(text)));
  return static_cast<int>(negative ? -magnitude : magnitude);
}

void Check(std::string_view text) {
  std::optional<int> got = ParseIntegerText(text);
  std::optional<int> expected = Reference(text);
  if (got != expected) {
    std::fprintf(stderr, "FINDING: \"%.*s\" parses to %s, the rule gives %s\n", static_cast<int>(text.size()),
                 text.data(), got ? std::to_string(*got).c_str() : "nothing",
                 expected ? std::to_string(*expected).c_str() : "nothing");
    std::abort();
  }
}

constexpr char kAlphabet[16] = {'0', '0', '1', '9', 'a', 'F', 'f', 'x', 'X', '$', '+', '-', ' ', '\t', 'g', '7'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  Check(raw);
  std::string mapped;
  for (std::uint8_t byte : raw) mapped.push_back(kAlphabet[byte & 0x0F]);
  Check(mapped);
  // Every value comes back from the decimal text that WriteInteger writes.
  if (size >= 4) {
    std::int32_t value;
    __builtin_memcpy(&value, data, sizeof value);
    if (ParseIntegerText(std::to_string(value)) != value) {
      std::fprintf(stderr, "FINDING: the decimal text of %d doesn't read back\n", value);
      std::abort();
    }
  }
  return 0;
}
