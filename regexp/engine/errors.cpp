// The texts of the engine's errors: RegexError::Description and what(). Entry points: the two members below.
// The Japanese texts are the ones the component reports; a position is appended as "（N 文字目）".
// Tests: tests/engine/errors_test.cpp.
#include <string>

#include "regexp/engine/engine.h"

namespace regexp::engine {
namespace {

// Each text is written once and kept in both forms: UTF-16 for the component's description, UTF-8 for what().
struct Text {
  const char* utf8;
  const char16_t* utf16;
};
#define VELMORA_ERROR_TEXT(literal) \
  Text { literal, u##literal }

Text BaseText(ErrorCode code) {
  switch (code) {
    case ErrorCode::kOutOfMemory: return VELMORA_ERROR_TEXT("メモリが不足しています。");
    case ErrorCode::kSyntax: break;  // the text after the switch, which also serves any other code
    case ErrorCode::kUnexpectedQuantifier: return VELMORA_ERROR_TEXT("文字の繰り返しを表す正規表現演算子が不正です。");
    case ErrorCode::kExpectedBracket: return VELMORA_ERROR_TEXT("正規表現の中に ']' を指定してください。");
    case ErrorCode::kExpectedParen: return VELMORA_ERROR_TEXT("正規表現の中に ')' を指定してください。");
    case ErrorCode::kInvalidRange: return VELMORA_ERROR_TEXT("文字セットの範囲が不正です。");
    case ErrorCode::kWorkBudgetExceeded:
      return VELMORA_ERROR_TEXT("このテキストではバックトラックが多すぎるため照合を中止しました。");
    case ErrorCode::kPatternTooLarge: return VELMORA_ERROR_TEXT("正規表現が大きすぎます。");
  }
  return VELMORA_ERROR_TEXT("正規表現で構文エラーが発生しました。");
}
#undef VELMORA_ERROR_TEXT

// "（N 文字目）" after the text when the error has a position.
template <class String>
String WithPosition(String text, int position, const typename String::value_type* open,
                    const typename String::value_type* close) {
  if (position <= 0) return text;
  text += open;
  for (char digit : std::to_string(position)) text.push_back(static_cast<typename String::value_type>(digit));
  text += close;
  return text;
}

}  // namespace

std::u16string RegexError::Description() const {
  return WithPosition<std::u16string>(BaseText(code_).utf16, position_, u"（", u" 文字目）");
}

const char* RegexError::what() const noexcept {
  try {
    if (what_.empty()) what_ = WithPosition<std::string>(BaseText(code_).utf8, position_, "（", " 文字目）");
    return what_.c_str();
  } catch (...) {
    return "regular expression error";
  }
}

}  // namespace regexp::engine
