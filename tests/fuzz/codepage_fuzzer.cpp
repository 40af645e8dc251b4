// libFuzzer target for the code-page conversions (win/codepage.h). The same bytes are taken three ways:
//   - as UTF-8: widened, compared with a plain decoder written from the Unicode table of well-formed sequences
//     (one U+FFFD per maximal invalid subpart); valid text narrows back to the same bytes; MB_ERR_INVALID_CHARS
//     fails exactly on invalid text.
//   - as UTF-16 (byte pairs): narrowed, compared with a plain encoder (a lone surrogate gives the default
//     character and sets the used-default flag); valid text widens back to the same units.
//   - as code page 932 (Shift-JIS, through iconv) both ways: what a conversion gives without replacement
//     converts back to the same thing (decode, encode, decode again is the first decoding; the code page has
//     duplicate codes for some characters, so the bytes themselves need not come back).
// Every call also keeps the length contracts: the size query equals the written size, a buffer one short fails,
// a length of -1 converts the terminator too. A finding is a crash, a sanitizer report or a broken rule above.
// Seeds: tests/fuzz/corpus-codepage. Run by fuzz_codepage.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "win/codepage.h"

namespace {

constexpr std::uint32_t kMbErrInvalidChars = 0x08;
constexpr std::uint32_t kWcErrInvalidChars = 0x80;
constexpr unsigned kShiftJis = 932;

[[noreturn]] void Finding(const char* what, unsigned codePage, std::size_t size) {
  std::fprintf(stderr, "FINDING: %s (code page %u, %zu input units)\n", what, codePage, size);
  std::abort();
}

// Well-formed UTF-8, by the table: the allowed range of each byte after the lead.
std::u16string ReferenceDecode(std::string_view bytes, bool& valid) {
  std::u16string out;
  valid = true;
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = b(i);
    int count;
    unsigned char low = 0x80, high = 0xBF;
    char32_t c;
    if (lead <= 0x7F) {
      out.push_back(lead);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      count = 2, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      count = 3, c = lead & 0x0F;
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      count = 4, c = lead & 0x07;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      out.push_back(0xFFFD), valid = false, ++i;
      continue;
    }
    std::size_t taken = 1;
    bool ok = true;
    for (int k = 1; k < count; ++k) {
      unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if (i + k >= bytes.size() || b(i + k) < lo || b(i + k) > hi) {
        ok = false;
        break;
      }
      c = (c << 6) | (b(i + k) & 0x3F);
      ++taken;
    }
    i += taken;
    if (!ok) {
      out.push_back(0xFFFD), valid = false;
    } else if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string ReferenceEncode(std::u16string_view units, bool& valid) {
  std::string out;
  valid = true;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += '?';
      valid = false;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12)), out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18)), out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)), out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Widens through the size query, the exact buffer and a buffer one short; ok is false when the call failed.
std::u16string Widen(unsigned codePage, std::uint32_t flags, std::string_view bytes, bool& ok) {
  int length = static_cast<int>(bytes.size());
  int needed = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
  ok = needed > 0;
  if (!ok) return {};
  std::u16string out(static_cast<std::size_t>(needed) + 1, u'#');
  if (MultiByteToWideChar(codePage, flags, bytes.data(), length, out.data(), needed - 1) != 0 && needed > 1) {
    Finding("widening into a buffer one short succeeded", codePage, bytes.size());
  }
  if (MultiByteToWideChar(codePage, flags, bytes.data(), length, out.data(), needed) != needed) {
    Finding("widening wrote other than the size query said", codePage, bytes.size());
  }
  if (out[static_cast<std::size_t>(needed)] != u'#') Finding("widening wrote past its size", codePage, bytes.size());
  out.resize(static_cast<std::size_t>(needed));
  // A terminated copy with length -1 gives the same units and the terminator.
  if (bytes.find('\0') == std::string_view::npos) {
    std::string terminated(bytes);
    std::u16string withEnd(out.size() + 1, u'#');
    if (MultiByteToWideChar(codePage, flags, terminated.c_str(), -1, withEnd.data(), needed + 1) != needed + 1 ||
        withEnd.substr(0, out.size()) != out || withEnd.back() != 0) {
      Finding("widening a terminated text", codePage, bytes.size());
    }
  }
  return out;
}

std::string Narrow(unsigned codePage, std::uint32_t flags, std::u16string_view units, bool& ok, bool& usedDefault) {
  int length = static_cast<int>(units.size());
  bool queriedDefault = true;
  int needed = WideCharToMultiByte(codePage, flags, units.data(), length, nullptr, 0, nullptr, &queriedDefault);
  ok = needed > 0;
  if (!ok) return {};
  std::string out(static_cast<std::size_t>(needed) + 1, '#');
  if (WideCharToMultiByte(codePage, flags, units.data(), length, out.data(), needed - 1, nullptr, nullptr) != 0 &&
      needed > 1) {
    Finding("narrowing into a buffer one short succeeded", codePage, units.size());
  }
  usedDefault = !queriedDefault;
  if (WideCharToMultiByte(codePage, flags, units.data(), length, out.data(), needed, nullptr, &usedDefault) !=
      needed) {
    Finding("narrowing wrote other than the size query said", codePage, units.size());
  }
  if (usedDefault != queriedDefault) Finding("used-default flag differs between query and write", codePage, units.size());
  if (out[static_cast<std::size_t>(needed)] != '#') Finding("narrowing wrote past its size", codePage, units.size());
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

void CheckUtf8(std::string_view bytes) {
  bool valid = false, ok = false, used = false;
  std::u16string expected = ReferenceDecode(bytes, valid);
  std::u16string wide = Widen(CP_UTF8, 0, bytes, ok);
  if (wide != expected) Finding("UTF-8 widening differs from the table", CP_UTF8, bytes.size());
  if (AnsiToWide(bytes) != expected) Finding("AnsiToWide differs from MultiByteToWideChar", CP_ACP, bytes.size());
  Widen(CP_UTF8, kMbErrInvalidChars, bytes, ok);
  if (ok != (valid && !bytes.empty())) Finding("MB_ERR_INVALID_CHARS doesn't fail exactly on invalid text", CP_UTF8, bytes.size());
  if (valid && !bytes.empty()) {
    std::string back = Narrow(CP_UTF8, kWcErrInvalidChars, wide, ok, used);
    if (!ok || used || back != bytes) Finding("valid UTF-8 doesn't come back through UTF-16", CP_UTF8, bytes.size());
  }
}

void CheckUtf16(std::u16string_view units) {
  bool valid = false, ok = false, used = false;
  std::string expected = ReferenceEncode(units, valid);
  std::string narrow = Narrow(CP_UTF8, 0, units, ok, used);
  if (narrow != expected || used == valid) Finding("UTF-16 narrowing differs from the table", CP_UTF8, units.size());
  if (WideToAnsi(units) != expected) Finding("WideToAnsi differs from WideCharToMultiByte", CP_ACP, units.size());
  Narrow(CP_UTF8, kWcErrInvalidChars, units, ok, used);
  if (ok != (valid && !units.empty())) Finding("WC_ERR_INVALID_CHARS doesn't fail exactly on lone surrogates", CP_UTF8, units.size());
  if (valid && !units.empty()) {
    std::u16string back = Widen(CP_UTF8, kMbErrInvalidChars, narrow, ok);
    if (!ok || back != units) Finding("valid UTF-16 doesn't come back through UTF-8", CP_UTF8, units.size());
  }
}

void CheckShiftJis(std::string_view bytes, std::u16string_view units) {
  bool ok = false, used = false;
  // Bytes: a decoding without replacement is stable under encode and decode.
  std::u16string wide = Widen(kShiftJis, kMbErrInvalidChars, bytes, ok);
  if (ok) {
    std::string encoded = Narrow(kShiftJis, 0, wide, ok, used);
    if (!ok || used) Finding("decoded Shift-JIS doesn't encode", kShiftJis, bytes.size());
    std::u16string again = Widen(kShiftJis, kMbErrInvalidChars, encoded, ok);
    if (!ok || again != wide) Finding("Shift-JIS decode-encode-decode differs", kShiftJis, bytes.size());
  }
  Widen(kShiftJis, 0, bytes, ok);  // invalid bytes give U+FFFD; the length contracts hold
  if (ok == bytes.empty()) Finding("Shift-JIS widening without the flag failed", kShiftJis, bytes.size());
  // Units: what encodes without the default character decodes to text that encodes to the same bytes.
  std::string narrow = Narrow(kShiftJis, 0, units, ok, used);
  if (ok == units.empty()) Finding("Shift-JIS narrowing without the flag failed", kShiftJis, units.size());
  if (ok && !used) {
    std::u16string back = Widen(kShiftJis, kMbErrInvalidChars, narrow, ok);
    if (!ok) Finding("encoded Shift-JIS doesn't decode", kShiftJis, units.size());
    std::string again = Narrow(kShiftJis, 0, back, ok, used);
    if (!ok || used || again != narrow) Finding("Shift-JIS encode-decode-encode differs", kShiftJis, units.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  CheckUtf8(bytes);
  CheckUtf16(units);
  CheckShiftJis(bytes, units);
  return 0;
}
