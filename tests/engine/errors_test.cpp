// The errors' descriptions: the Japanese text per code, with "（N 文字目）" only when there is a position.
#include <gtest/gtest.h>

#include <vector>

#include "engine_test_util.h"

namespace regexp::engine {
namespace {

// A position of 0 means the error has no place in the pattern, so expected then ends without the
// parenthesised suffix; any other value appears in it as a decimal number.
struct Row {
  ErrorCode code;
  int position;
  const char* expected;
};

TEST(ErrorsTest, Descriptions) {
  const std::vector<Row> rows = {
      {ErrorCode::kSyntax, 3, "正規表現で構文エラーが発生しました。（3 文字目）"},
      {ErrorCode::kUnexpectedQuantifier, 1, "文字の繰り返しを表す正規表現演算子が不正です。（1 文字目）"},
      {ErrorCode::kExpectedBracket, 12, "正規表現の中に ']' を指定してください。（12 文字目）"},
      {ErrorCode::kExpectedParen, 2, "正規表現の中に ')' を指定してください。（2 文字目）"},
      {ErrorCode::kInvalidRange, 5, "文字セットの範囲が不正です。（5 文字目）"},
      {ErrorCode::kWorkBudgetExceeded, 0, "このテキストではバックトラックが多すぎるため照合を中止しました。"},
      {ErrorCode::kPatternTooLarge, 0, "正規表現が大きすぎます。"},
      {ErrorCode::kOutOfMemory, 0, "メモリが不足しています。"},
  };
  for (const Row& r : rows) {
    RegexError e(r.code, r.position);
    EXPECT_EQ(testing::U8(e.Description()), r.expected) << static_cast<int>(r.code);
    // what() has to carry the same text as Description(), already in UTF-8; STREQ compares the
    // characters, where EXPECT_EQ would compare two pointers.
    EXPECT_STREQ(e.what(), r.expected) << static_cast<int>(r.code);
  }
}

TEST(ErrorsTest, CompileReportsThePosition) {
  try {
    // The group opened by the third character, counting from one, is never closed, hence the 3
    // expected below.
    Regex::Compile(u"ab(c", {});
    FAIL() << "compiled";
  } catch (const RegexError& e) {
    EXPECT_EQ(testing::U8(e.Description()), "正規表現の中に ')' を指定してください。（3 文字目）");
  }
}

}  // namespace
}  // namespace regexp::engine
