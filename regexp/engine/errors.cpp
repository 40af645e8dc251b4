// The texts of the engine's errors: RegexError::Description and what(). Entry points: the two members below.
// The Japanese texts are the ones the component reports; a position is appended as "（N 文字目）".
// Tests: tests/engine/errors_test.cpp.
#include <string>

#include "regexp/engine/engine.h"

namespace regexp::engine {
namespace {

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      extra = 1;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      cp = c & 0x07;
      extra = 3;
    }
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (utf8[i] & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

const char* BaseText(ErrorCode code) {
  switch (code) {
    case ErrorCode::kOutOfMemory: return "メモリが不足しています。";
    case ErrorCode::kSyntax: return "正規表現で構文エラーが発生しました。";
    case ErrorCode::kUnexpectedQuantifier: return "文字の繰り返しを表す正規表現演算子が不正です。";
    case ErrorCode::kExpectedBracket: return "正規表現の中に ']' を指定してください。";
    case ErrorCode::kExpectedParen: return "正規表現の中に ')' を指定してください。";
    case ErrorCode::kInvalidRange: return "文字セットの範囲が不正です。";
    case ErrorCode::kWorkBudgetExceeded:
      return "このテキストではバックトラックが多すぎるため照合を中止しました。";
    case ErrorCode::kPatternTooLarge: return "正規表現が大きすぎます。";
  }
  return "正規表現で構文エラーが発生しました。";
}

std::string DescriptionUtf8(ErrorCode code, int position) {
  std::string text = BaseText(code);
  if (position > 0) text += "（" + std::to_string(position) + " 文字目）";
  return text;
}

}  // namespace

std::u16string RegexError::Description() const { return Utf8ToUtf16(DescriptionUtf8(code_, position_)); }

const char* RegexError::what() const noexcept {
  try {
    if (what_.empty()) what_ = DescriptionUtf8(code_, position_);
    return what_.c_str();
  } catch (...) {
    return "regular expression error";
  }
}

}  // namespace regexp::engine
