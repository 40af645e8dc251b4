// Code-page conversions: UTF-8 round trips, the length contracts (-1 terminated, 0 asks for the size), invalid
// input, lone surrogates, and code page 932 through iconv (the test locale is C.UTF-8, so 932 is asked for by
// number). Covers platform/win/codepage.cpp.
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Checks conversions between byte text and UTF-16 in both directions, for valid, damaged and
// unrepresentable input. Widen and Narrow follow the two-step calling pattern: a first call
// without an output buffer asks for the size, a second fills a string of exactly that size, and
// the test fails if the two counts differ. The UTF-8 tables put the same rows through these
// helpers and through AnsiToWide or WideToAnsi, so both routes must agree. Edge cases of length,
// room and flags call the platform-style functions directly.
std::u16string Widen(unsigned codePage, const std::string& text, std::uint32_t flags = 0) {
  int needed = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string result(static_cast<std::size_t>(needed), u'\0');
  if (needed > 0) {
    int written = MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), result.data(),
                                      needed);
    EXPECT_EQ(written, needed);
  }
  return result;
}

std::string Repeat(std::string_view piece, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += piece;
  return result;
}

std::u16string Repeat16(std::u16string_view piece, int times) {
  std::u16string result;
  for (int i = 0; i < times; ++i) result += piece;
  return result;
}

// Both calls receive usedDefault, so the flag seen by the caller comes from the second call, or
// from the first when the size was 0. A size of 0 stands for failure as well as for empty text,
// and either way the result is an empty string.
std::string Narrow(unsigned codePage, const std::u16string& text, bool* usedDefault = nullptr,
                   std::uint32_t flags = 0) {
  int needed = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   usedDefault);
  std::string result(static_cast<std::size_t>(needed), '\0');
  if (needed > 0) {
    int written = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), result.data(),
                                      needed, nullptr, usedDefault);
    EXPECT_EQ(written, needed);
  }
  return result;
}

TEST(CodePage, TheTestLocaleIsUtf8AndSoIsTheCLocale) {
  std::setlocale(LC_ALL, "");
  EXPECT_EQ(GetACP(), CP_UTF8);
  std::setlocale(LC_ALL, "C");  // ANSI_X3.4-1968: still 65001, so Japanese captions survive
  EXPECT_EQ(GetACP(), CP_UTF8);
  EXPECT_EQ(AnsiToWide("パターン"), u"パターン");
  // setlocale acts on the whole process, so the environment's locale is set again for the tests
  // that follow.
  std::setlocale(LC_ALL, "");
}

TEST(CodePage, Utf8RoundTrips) {
  // At the limit, 64 units of three bytes give 192 bytes. The 32 surrogate pairs are also 64 units
  // but give only 128 bytes, four per pair. The row with an embedded NUL passes its length, as the
  // string constructors would otherwise stop at the NUL.
  struct Row {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  const Row rows[] = {
      {"ascii", "abc 123", u"abc 123"},
      {"two and three bytes", "é\xE3\x83\x91ターン", u"é\u30D1ターン"},
      {"surrogate pair", "a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"long ascii run then multibyte", std::string(37, 'x') + "\xC3\xA9", std::u16string(37, u'x') + u"\u00E9"},
      {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      // Short texts are narrowed in one pass into a fixed buffer of 3 bytes a unit: its fullest case and just past it.
      {"64 three-byte units", Repeat("パ", 64), std::u16string(64, u'パ')},
      {"65 three-byte units", Repeat("パ", 65), std::u16string(65, u'パ')},
      {"32 surrogate pairs", Repeat("\xF0\x9F\x98\x80", 32), Repeat16(u"\U0001F600", 32)},
      {"long runs around multi-byte characters",
       std::string(20, 'a') + "パ" + std::string(17, 'b') + "\xF0\x9F\x98\x80" + std::string(16, 'c'),
       std::u16string(20, u'a') + u"パ" + std::u16string(17, u'b') + u"\U0001F600" + std::u16string(16, u'c')},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Widen(CP_UTF8, row.utf8), row.utf16) << row.name;
    EXPECT_EQ(Narrow(CP_UTF8, row.utf16), row.utf8) << row.name;
    EXPECT_EQ(AnsiToWide(row.utf8), row.utf16) << row.name;
    EXPECT_EQ(WideToAnsi(row.utf16), row.utf8) << row.name;
  }
}

TEST(CodePage, InvalidUtf8GivesOneReplacementPerMaximalSubpart) {
  // A maximal subpart is the longest run that could still begin a valid sequence. E3 83 could, so
  // the two bytes share one U+FFFD. C0 can never start a sequence, and ED cannot be followed by
  // A0, nor F4 by 90, so in those rows each byte gets its own replacement.
  struct Row {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  const Row rows[] = {
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated three-byte", "a\xE3\x83z", u"a\uFFFDz"},
      {"truncated at the end", "a\xE3\x83", u"a\uFFFD"},
      {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead", "\xFF", u"\uFFFD"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Widen(CP_UTF8, row.utf8), row.utf16) << row.name;
    EXPECT_EQ(AnsiToWide(row.utf8), row.utf16) << row.name;
    // The strict flag must already fail the size query, before any output buffer is involved.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0x08, row.utf8.data(), static_cast<int>(row.utf8.size()), nullptr, 0), 0)
        << row.name << ": MB_ERR_INVALID_CHARS fails the call";
  }
}

TEST(CodePage, LoneSurrogatesNarrowToTheDefaultCharacter) {
  struct Row {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  };
  const Row rows[] = {
      {"lone high", u"a\xD800z", "a?z"},
      {"lone low", u"a\xDC00z", "a?z"},
      {"high at the end", u"a\xD83D", "a?"},
      {"reversed pair", u"\xDE00\xD83D", "??"},
      {"64 lone surrogates, a short text", std::u16string(64, u'\xD800'), std::string(64, '?')},
      {"inside long runs", std::u16string(20, u'x') + u"\xD800" + std::u16string(17, u'y'),
       std::string(20, 'x') + "?" + std::string(17, 'y')},
  };
  for (const Row& row : rows) {
    // Reset for each row, so that a true below can only come from this row's conversion.
    bool usedDefault = false;
    EXPECT_EQ(Narrow(CP_UTF8, row.utf16, &usedDefault), row.utf8) << row.name;
    EXPECT_TRUE(usedDefault) << row.name;
    EXPECT_EQ(WideToAnsi(row.utf16), row.utf8) << row.name;
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0x80, row.utf16.data(), static_cast<int>(row.utf16.size()), nullptr, 0,
                                  nullptr, nullptr),
              0)
        << row.name << ": WC_ERR_INVALID_CHARS fails the call";
  }
  // Zeroed because a conversion with an explicit length of 1 writes one byte and no terminator,
  // while the string comparison below needs one.
  char out[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\xD800", 1, out, sizeof out, "*", nullptr), 1);
  EXPECT_STREQ(out, "*") << "the caller's default character";
}

TEST(CodePage, LengthContracts) {
  char16_t wide[16];
  // -1: the terminator is converted and counted.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xC3\xA9", -1, nullptr, 0), 4);
  // Four bytes and the terminator go in; a, b, é and the terminator come out, so 4 units.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xC3\xA9", -1, wide, 16), 4);
  EXPECT_EQ(std::u16string(wide), u"ab\u00E9");
  EXPECT_EQ(wide[3], u'\0');
  // An explicit length converts no terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 2, wide, 16), 2);
  // Room too small, length 0, negative lengths: failure.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 16), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -2, wide, 16), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 3, wide, 16), 0);

  char narrow[16];
  // One byte for a, two for é and one for the terminator make 4.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u00E9", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u00E9", -1, narrow, 16, nullptr, nullptr), 4);
  EXPECT_STREQ(narrow, "a\xC3\xA9");
  // Needs 3 bytes but has room for 2: the call returns 0, not the count of what would fit.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u00E9", 2, narrow, 2, nullptr, nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a", 0, narrow, 16, nullptr, nullptr), 0);
  // A length of 0 is a failure for the calls above, yet the string helpers must turn empty text
  // into empty text.
  EXPECT_EQ(AnsiToWide(""), u"");
  EXPECT_EQ(WideToAnsi(u""), "");
}

TEST(CodePage, ShiftJisThroughIconv) {
  const std::string sjis = "\x83\x70\x83\x5E\x81\x5B\x83\x93\x5C";  // パターン and a backslash (0x5C)
  const std::u16string wide = u"パターン\\";
  EXPECT_EQ(Widen(932, sjis), wide);
  // Starts as true, so the false expected below proves that the conversion wrote the flag.
  bool usedDefault = true;
  EXPECT_EQ(Narrow(932, wide, &usedDefault), sjis);
  EXPECT_FALSE(usedDefault);
  // What code page 932 cannot hold: one default character per character, a surrogate pair counting once.
  EXPECT_EQ(Narrow(932, u"a\U0001F600b\u00E9", &usedDefault), "a?b?");
  EXPECT_TRUE(usedDefault);
  // A lead byte without its trail byte at the end; an invalid byte in the middle.
  EXPECT_EQ(Widen(932, "a\x83"), u"a\uFFFD");
  EXPECT_EQ(Widen(932, "a\xA0z"), u"a\uFFFDz");
  // The strict flag has to work for iconv's code pages too, not only for UTF-8.
  EXPECT_EQ(MultiByteToWideChar(932, 0x08, "a\x83", 2, nullptr, 0), 0);
  // Terminated input through iconv.
  char16_t out[8];
  // The two bytes of one character plus the terminator give 2 units.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "\x83\x70", -1, out, 8), 2);
  EXPECT_EQ(out[0], u'パ');
  EXPECT_EQ(out[1], u'\0');
  // A code page that iconv doesn't know fails.
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, out, 8), 0);
}

// The length lets a caller step through text one character at a time: "\xC3\xA9." gives 2, then
// the rest gives 1. A lead byte that promises more bytes than remain counts as 1, so a step never
// passes the end. Only empty text gives 0, so a loop has to test for the end itself.
TEST(CodePage, AnsiCharLengthWalksByLeadByte) {
  struct Row {
    const char* name;
    std::string text;
    int length;
  };
  const Row rows[] = {
      {"empty", "", 0},
      {"ascii", "a.", 1},
      {"two bytes", "\xC3\xA9.", 2},
      {"three bytes", "\xE3\x83\x91", 3},
      {"four bytes", "\xF0\x9F\x98\x80", 4},
      {"truncated", "\xE3\x83", 1},
      {"stray continuation", "\x80", 1},
  };
  for (const Row& row : rows) EXPECT_EQ(AnsiCharLength(row.text), row.length) << row.name;
}

}  // namespace
