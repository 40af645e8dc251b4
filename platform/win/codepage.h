// Code-page conversions of the Windows platform, over glibc's iconv.
//
// CP_ACP is the code page that the process's locale names (nl_langinfo(CODESET) after setlocale(LC_ALL, "")):
// 65001 (UTF-8) on every current Linux system, so nothing is lost; other code pages, 932 (Shift-JIS) among them,
// convert through iconv. CP_ACP is decided at each call, so it follows a setlocale that runs late; the C locale
// ("ANSI_X3.4-1968") and any codeset we don't know count as 65001, so that UTF-8 captions still show.
// The two functions keep the platform's contracts: a source length of -1 means a terminated source whose
// terminator is converted too; a destination size of 0 asks for the needed size; the result is the number of
// units written (or needed), 0 on failure. Narrowing writes the default character "?"
// (or the caller's) for what the code page cannot hold and reports that through *usedDefaultChar.
// Tests: tests/win/codepage_test.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_UTF8 = 65001;

// The code page that CP_ACP stands for in this process (65001 for a UTF-8 locale, 932 for ja_JP.SJIS, ...).
unsigned GetACP();

int MultiByteToWideChar(unsigned codePage, std::uint32_t flags, const char* multiByte, int multiByteLength,
                        char16_t* wide, int wideLength);
int WideCharToMultiByte(unsigned codePage, std::uint32_t flags, const char16_t* wide, int wideLength,
                        char* multiByte, int multiByteLength, const char* defaultChar, bool* usedDefaultChar);

// The whole-string forms that the tool uses at the engine's boundary: CP_ACP, no flags, no default character.
std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

// Length in bytes of the character that starts at text[0] in the CP_ACP code page (1 for ASCII and for a byte
// that starts no valid character; 2 for a Shift-JIS double-byte character; 1 to 4 in UTF-8). This is what
// "a multi-byte character counts by its lead byte" rules walk by.
int AnsiCharLength(std::string_view text);
