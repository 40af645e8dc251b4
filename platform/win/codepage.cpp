// Code-page conversions (codepage.h): a direct UTF-8 <-> UTF-16 loop for code page 65001, glibc's iconv for every
// other code page. Entry points: MultiByteToWideChar, WideCharToMultiByte, AnsiToWide, WideToAnsi, GetACP.
//
// CP_ACP is decided per call from the LC_CTYPE codeset (nl_langinfo is a pointer read), so it follows the
// application's setlocale(LC_ALL, "") however late that runs. The C locale ("ANSI_X3.4-1968") counts as 65001:
// ASCII is a subset of UTF-8, the tool's Japanese captions are UTF-8 text, and treating the C locale as a
// single-byte code page would turn every one of them into question marks. A codeset that we do not know also
// counts as 65001.
//
// Invalid input never fails a conversion unless the caller asks for that with the flag: an invalid UTF-8 sequence
// gives one U+FFFD per maximal invalid subpart (the usual Unicode practice), a byte that iconv rejects gives
// U+FFFD, and a lone surrogate or a character the code page lacks gives the default character when narrowing.
// Tests: tests/win/codepage_test.cpp.
#include "win/codepage.h"

#include <iconv.h>
#include <langinfo.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr std::uint32_t kMbErrInvalidChars = 0x08;  // MB_ERR_INVALID_CHARS
constexpr std::uint32_t kWcErrInvalidChars = 0x80;  // WC_ERR_INVALID_CHARS
constexpr char16_t kReplacement = 0xFFFD;

struct CodePageName {
  unsigned codePage;
  const char* iconvName;  // the name we open iconv with
};

// Code pages that have a name of their own in iconv; every other number n is tried as "CP<n>".
constexpr CodePageName kCodePageNames[] = {
    {932, "CP932"},       {936, "CP936"},       {949, "CP949"},      {950, "CP950"},
    {20866, "KOI8-R"},    {21866, "KOI8-U"},    {20932, "EUC-JP"},   {51932, "EUC-JP"},
    {51949, "EUC-KR"},    {51936, "EUC-CN"},    {54936, "GB18030"},  {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"}, {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"}, {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"}, {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"}, {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"}, {20127, "ASCII"},  {65000, "UTF-7"},
};

struct CodesetName {
  const char* codeset;  // as nl_langinfo(CODESET) spells it (compared ignoring case)
  unsigned codePage;
};

constexpr CodesetName kCodesets[] = {
    {"UTF-8", 65001},       {"UTF8", 65001},         {"ANSI_X3.4-1968", 65001}, {"ASCII", 65001},
    {"SHIFT_JIS", 932},     {"SJIS", 932},           {"CP932", 932},            {"WINDOWS-31J", 932},
    {"EUC-JP", 20932},      {"EUCJP", 20932},        {"GBK", 936},              {"CP936", 936},
    {"GB2312", 936},        {"GB18030", 54936},      {"BIG5", 950},             {"BIG5-HKSCS", 950},
    {"EUC-KR", 51949},      {"CP949", 949},          {"KOI8-R", 20866},         {"KOI8-U", 21866},
    {"ISO-8859-1", 28591},  {"ISO-8859-2", 28592},   {"ISO-8859-3", 28593},     {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},  {"ISO-8859-6", 28596},   {"ISO-8859-7", 28597},     {"ISO-8859-8", 28598},
    {"ISO-8859-9", 28599},  {"ISO-8859-13", 28603},  {"ISO-8859-15", 28605},    {"CP1250", 1250},
    {"CP1251", 1251},       {"CP1252", 1252},        {"CP1253", 1253},          {"CP1254", 1254},
    {"CP1255", 1255},       {"CP1256", 1256},        {"CP1257", 1257},          {"CP1258", 1258},
};

bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return *a == *b;
}

unsigned Resolve(unsigned codePage) { return codePage == CP_ACP ? GetACP() : codePage; }

std::string IconvName(unsigned codePage) {
  for (const CodePageName& entry : kCodePageNames) {
    if (entry.codePage == codePage) return entry.iconvName;
  }
  return "CP" + std::to_string(codePage);
}

bool Invalid(iconv_t descriptor) { return descriptor == reinterpret_cast<iconv_t>(-1); }

// iconv descriptors are costly to open and not safe to share between threads while in use, so each thread keeps
// its own per (code page, direction), closed when the thread ends. A descriptor that cannot be opened is
// remembered as (iconv_t)-1.
struct Descriptors {
  std::map<std::pair<unsigned, bool>, iconv_t> open;
  ~Descriptors() {
    for (auto& [key, descriptor] : open) {
      if (!Invalid(descriptor)) iconv_close(descriptor);
    }
  }
};

iconv_t Descriptor(unsigned codePage, bool toWide) {
  thread_local Descriptors cache;
  auto& descriptors = cache.open;
  auto key = std::make_pair(codePage, toWide);
  auto found = descriptors.find(key);
  if (found != descriptors.end()) {
    iconv(found->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    return found->second;
  }
  std::string name = IconvName(codePage);
  iconv_t descriptor = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
  descriptors.emplace(key, descriptor);
  return descriptor;
}

// ---- UTF-8 -> UTF-16 -------------------------------------------------------------------------------------------

// Decodes one character at text[i] (i < size). Returns the code point, or -1 for an invalid subpart, and sets
// length to the bytes consumed (the maximal subpart for an invalid sequence, at least 1).
long DecodeUtf8(const unsigned char* text, std::size_t size, std::size_t i, std::size_t& length) {
  unsigned char lead = text[i];
  length = 1;
  if (lead < 0x80) return lead;
  int needed;
  long codePoint;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= needed; ++k) {
    if (i + k >= size) return -1;
    unsigned char next = text[i + k];
    if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) return -1;
    codePoint = (codePoint << 6) | (next & 0x3F);
    length = static_cast<std::size_t>(k) + 1;
  }
  return codePoint;
}

// Widens the ASCII run that starts at text[i], sixteen bytes at a time where the processor allows; stops at the
// first byte above 0x7F or at the end.
template <bool kWrite>
void WidenAsciiRun(const unsigned char* text, std::size_t size, std::size_t& i, char16_t* out, long& units) {
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= size) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    if (_mm_movemask_epi8(block) != 0) break;
    if constexpr (kWrite) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + units), _mm_unpacklo_epi8(block, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + units + 8), _mm_unpackhi_epi8(block, zero));
    }
    i += 16;
    units += 16;
  }
#endif
  for (; i < size && text[i] < 0x80; ++i, ++units) {
    if constexpr (kWrite) out[units] = text[i];
  }
}

// Converts size bytes of UTF-8, writing into out when kWrite (the caller made room). Returns the number of
// UTF-16 units, or -1 when failOnInvalid and an invalid sequence occurs.
template <bool kWrite>
long Utf8ToUtf16(const char* input, std::size_t size, char16_t* out, bool failOnInvalid) {
  const auto* text = reinterpret_cast<const unsigned char*>(input);
  std::size_t i = 0;
  long units = 0;
  while (true) {
    WidenAsciiRun<kWrite>(text, size, i, out, units);
    if (i >= size) break;
    unsigned char lead = text[i];
    // The common three-byte form (U+1000..U+CFFF, U+E000..U+FFFF: kana, kanji, symbols) without the general path.
    if (lead >= 0xE1 && lead != 0xED && lead <= 0xEF && i + 2 < size && (text[i + 1] & 0xC0) == 0x80 &&
        (text[i + 2] & 0xC0) == 0x80) {
      if constexpr (kWrite) {
        out[units] = static_cast<char16_t>(((lead & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
      }
      ++units;
      i += 3;
      continue;
    }
    std::size_t length;
    long codePoint = DecodeUtf8(text, size, i, length);
    i += length;
    if (codePoint < 0) {
      if (failOnInvalid) return -1;
      if constexpr (kWrite) out[units] = kReplacement;
      ++units;
    } else if (codePoint >= 0x10000) {
      if constexpr (kWrite) {
        out[units] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
        out[units + 1] = static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
      }
      units += 2;
    } else {
      if constexpr (kWrite) out[units] = static_cast<char16_t>(codePoint);
      ++units;
    }
  }
  return units;
}

// ---- UTF-16 -> UTF-8 -------------------------------------------------------------------------------------------

struct Narrowing {
  long bytes = 0;  // -1: failed on a lone surrogate
  bool usedDefault = false;
};

// Narrows the run of units below 0x80 that starts at text[i], sixteen units at a time where the processor allows.
template <bool kWrite>
void NarrowAsciiRun(const char16_t* text, std::size_t size, std::size_t& i, char* out, long& bytes) {
#ifdef __SSE2__
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= size) {
    __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 8));
    __m128i above = _mm_and_si128(_mm_or_si128(first, second), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, zero)) != 0xFFFF) break;
    if constexpr (kWrite) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + bytes), _mm_packus_epi16(first, second));
    }
    i += 16;
    bytes += 16;
  }
#endif
  for (; i < size && text[i] < 0x80; ++i, ++bytes) {
    if constexpr (kWrite) out[bytes] = static_cast<char>(text[i]);
  }
}

template <bool kWrite>
Narrowing Utf16ToUtf8(const char16_t* text, std::size_t size, char* out, std::string_view defaultChar,
                      bool failOnInvalid) {
  Narrowing result;
  auto put = [&](unsigned char byte) {
    if constexpr (kWrite) out[result.bytes] = static_cast<char>(byte);
    ++result.bytes;
  };
  std::size_t i = 0;
  while (true) {
    NarrowAsciiRun<kWrite>(text, size, i, out, result.bytes);
    if (i >= size) break;
    char32_t unit = text[i];
    if (unit < 0x800) {
      put(static_cast<unsigned char>(0xC0 | (unit >> 6)));
      put(static_cast<unsigned char>(0x80 | (unit & 0x3F)));
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      if (unit <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        char32_t codePoint = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        ++i;
        put(static_cast<unsigned char>(0xF0 | (codePoint >> 18)));
        put(static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F)));
        put(static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F)));
        put(static_cast<unsigned char>(0x80 | (codePoint & 0x3F)));
      } else {
        if (failOnInvalid) return Narrowing{-1, false};
        for (char c : defaultChar) put(static_cast<unsigned char>(c));
        result.usedDefault = true;
      }
    } else {
      put(static_cast<unsigned char>(0xE0 | (unit >> 12)));
      put(static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F)));
      put(static_cast<unsigned char>(0x80 | (unit & 0x3F)));
    }
    ++i;
  }
  return result;
}

// ---- iconv -----------------------------------------------------------------------------------------------------

// Converts the whole input through iconv into a vector of output units; invalid input is replaced (or fails the
// conversion when failOnInvalid). Returns false when the conversion failed.
bool IconvToWide(unsigned codePage, const char* input, std::size_t size, bool failOnInvalid,
                 std::u16string& result) {
  iconv_t descriptor = Descriptor(codePage, true);
  if (Invalid(descriptor)) return false;
  result.clear();
  char* in = const_cast<char*>(input);
  std::size_t inLeft = size;
  std::vector<char16_t> chunk(4096);
  while (true) {
    char* out = reinterpret_cast<char*>(chunk.data());
    std::size_t outLeft = chunk.size() * sizeof(char16_t);
    std::size_t status = inLeft == 0 ? iconv(descriptor, nullptr, nullptr, &out, &outLeft)
                                     : iconv(descriptor, &in, &inLeft, &out, &outLeft);
    int error = status == static_cast<std::size_t>(-1) ? errno : 0;
    result.append(chunk.data(), (chunk.size() * sizeof(char16_t) - outLeft) / sizeof(char16_t));
    if (error == E2BIG) continue;
    if (error == EILSEQ || error == EINVAL) {
      if (failOnInvalid) return false;
      result.push_back(kReplacement);
      if (error == EINVAL) return true;  // an incomplete character ends the input: one replacement for it
      ++in;
      --inLeft;
      continue;
    }
    if (error != 0) return false;
    if (inLeft == 0) return true;
  }
}

bool IconvToNarrow(unsigned codePage, const char16_t* input, std::size_t size, std::string_view defaultChar,
                   bool failOnInvalid, std::string& result, bool& usedDefault) {
  iconv_t descriptor = Descriptor(codePage, false);
  if (Invalid(descriptor)) return false;
  result.clear();
  usedDefault = false;
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(input));
  std::size_t inLeft = size * sizeof(char16_t);
  std::vector<char> chunk(8192);
  while (true) {
    char* out = chunk.data();
    std::size_t outLeft = chunk.size();
    std::size_t status = inLeft == 0 ? iconv(descriptor, nullptr, nullptr, &out, &outLeft)
                                     : iconv(descriptor, &in, &inLeft, &out, &outLeft);
    int error = status == static_cast<std::size_t>(-1) ? errno : 0;
    result.append(chunk.data(), chunk.size() - outLeft);
    if (error == E2BIG) continue;
    if (error == EILSEQ || error == EINVAL) {
      if (failOnInvalid) return false;
      // One default character per character that the code page lacks: a whole surrogate pair, or one unit.
      std::size_t skip = sizeof(char16_t);
      char16_t unit;
      std::memcpy(&unit, in, sizeof unit);
      if (unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 2 * sizeof(char16_t)) {
        char16_t next;
        std::memcpy(&next, in + sizeof(char16_t), sizeof next);
        if (next >= 0xDC00 && next <= 0xDFFF) skip = 2 * sizeof(char16_t);
      }
      result.append(defaultChar);
      usedDefault = true;
      in += skip;
      inLeft -= skip;
      continue;
    }
    if (error != 0) return false;
    if (inLeft == 0) return true;
  }
}

// Lead-byte rules of the multi-byte code pages that AnsiCharLength walks by.
int DoubleByteLength(unsigned codePage, std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  auto twoIfRoom = [&] { return text.size() >= 2 && byte(1) != 0 ? 2 : 1; };
  switch (codePage) {
    case 932:
      return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? twoIfRoom() : 1;
    case 936:
    case 949:
    case 950:
      return lead >= 0x81 && lead <= 0xFE ? twoIfRoom() : 1;
    case 54936:
      if (lead < 0x81 || lead > 0xFE) return 1;
      if (text.size() >= 4 && byte(1) >= 0x30 && byte(1) <= 0x39) return 4;
      return twoIfRoom();
    case 20932:
    case 51932:
      if (lead == 0x8F) return text.size() >= 3 ? 3 : 1;
      return lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE) ? twoIfRoom() : 1;
    case 51949:
      return lead >= 0xA1 && lead <= 0xFE ? twoIfRoom() : 1;
    default:
      return 1;
  }
}

}  // namespace

unsigned GetACP() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return CP_UTF8;
  // Asked once per converted text (a listing converts a million), so the thread remembers its last answer: the
  // same codeset text (compared in full, since a new locale may reuse the old one's address) gives the same
  // code page without the walk through the table.
  struct LastAnswer {
    char codeset[32] = {};
    unsigned codePage = 0;
  };
  thread_local LastAnswer last;
  if (last.codePage != 0) {
    // Compared here rather than by strcmp: the names are a few bytes long, and the call would cost more.
    std::size_t i = 0;
    while (last.codeset[i] == codeset[i] && codeset[i] != '\0') ++i;
    if (last.codeset[i] == codeset[i]) return last.codePage;
  }
  unsigned codePage = CP_UTF8;
  for (const CodesetName& entry : kCodesets) {
    if (EqualsIgnoringAsciiCase(entry.codeset, codeset)) {
      codePage = entry.codePage;
      break;
    }
  }
  if (std::strlen(codeset) < sizeof last.codeset) {
    std::strcpy(last.codeset, codeset);
    last.codePage = codePage;
  }
  return codePage;
}

int MultiByteToWideChar(unsigned codePage, std::uint32_t flags, const char* multiByte, int multiByteLength,
                        char16_t* wide, int wideLength) {
  if (multiByte == nullptr || multiByteLength == 0 || multiByteLength < -1 || wideLength < 0 ||
      (wideLength > 0 && wide == nullptr)) {
    return 0;
  }
  std::size_t size = multiByteLength == -1 ? std::strlen(multiByte) + 1 : static_cast<std::size_t>(multiByteLength);
  bool failOnInvalid = (flags & kMbErrInvalidChars) != 0;
  codePage = Resolve(codePage);
  if (codePage == CP_UTF8) {
    long needed = Utf8ToUtf16<false>(multiByte, size, nullptr, failOnInvalid);
    if (needed <= 0 || needed > 0x7FFFFFFF) return 0;
    if (wideLength == 0) return static_cast<int>(needed);
    if (needed > wideLength) return 0;
    Utf8ToUtf16<true>(multiByte, size, wide, failOnInvalid);
    return static_cast<int>(needed);
  }
  std::u16string converted;
  if (!IconvToWide(codePage, multiByte, size, failOnInvalid, converted)) return 0;
  if (converted.empty() || converted.size() > 0x7FFFFFFF) return 0;
  if (wideLength == 0) return static_cast<int>(converted.size());
  if (converted.size() > static_cast<std::size_t>(wideLength)) return 0;
  std::memcpy(wide, converted.data(), converted.size() * sizeof(char16_t));
  return static_cast<int>(converted.size());
}

int WideCharToMultiByte(unsigned codePage, std::uint32_t flags, const char16_t* wide, int wideLength,
                        char* multiByte, int multiByteLength, const char* defaultChar, bool* usedDefaultChar) {
  if (usedDefaultChar != nullptr) *usedDefaultChar = false;
  if (wide == nullptr || wideLength == 0 || wideLength < -1 || multiByteLength < 0 ||
      (multiByteLength > 0 && multiByte == nullptr)) {
    return 0;
  }
  std::size_t size = 0;
  if (wideLength == -1) {
    while (wide[size] != 0) ++size;
    ++size;
  } else {
    size = static_cast<std::size_t>(wideLength);
  }
  std::string_view fallback = defaultChar != nullptr && *defaultChar != '\0' ? defaultChar : "?";
  bool failOnInvalid = (flags & kWcErrInvalidChars) != 0;
  codePage = Resolve(codePage);
  if (codePage == CP_UTF8) {
    Narrowing needed = Utf16ToUtf8<false>(wide, size, nullptr, fallback, failOnInvalid);
    if (needed.bytes <= 0 || needed.bytes > 0x7FFFFFFF) return 0;
    if (usedDefaultChar != nullptr) *usedDefaultChar = needed.usedDefault;
    if (multiByteLength == 0) return static_cast<int>(needed.bytes);
    if (needed.bytes > multiByteLength) return 0;
    Utf16ToUtf8<true>(wide, size, multiByte, fallback, failOnInvalid);
    return static_cast<int>(needed.bytes);
  }
  std::string converted;
  bool usedDefault = false;
  if (!IconvToNarrow(codePage, wide, size, fallback, failOnInvalid, converted, usedDefault)) return 0;
  if (converted.empty() || converted.size() > 0x7FFFFFFF) return 0;
  if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault;
  if (multiByteLength == 0) return static_cast<int>(converted.size());
  if (converted.size() > static_cast<std::size_t>(multiByteLength)) return 0;
  std::memcpy(multiByte, converted.data(), converted.size());
  return static_cast<int>(converted.size());
}

std::u16string AnsiToWide(std::string_view text) {
  std::u16string result;
  if (text.empty()) return result;
  unsigned codePage = GetACP();
  if (codePage == CP_UTF8) {
    // UTF-16 never needs more units than UTF-8 has bytes: one pass into room of that size.
    result.resize(text.size());
    long units = Utf8ToUtf16<true>(text.data(), text.size(), result.data(), false);
    result.resize(static_cast<std::size_t>(units));
    if (result.size() < text.size() / 2) result.shrink_to_fit();  // mostly multi-byte text: give the room back
    return result;
  }
  if (!IconvToWide(codePage, text.data(), text.size(), false, result)) result.clear();
  return result;
}

std::string WideToAnsi(std::u16string_view text) {
  std::string result;
  if (text.empty()) return result;
  unsigned codePage = GetACP();
  if (codePage == CP_UTF8) {
    // A short text (a listing's value, a caption) is narrowed in one pass into room on the stack: a unit gives at
    // most 3 bytes (a surrogate pair 4 for its two units, a lone surrogate the 1-byte default).
    constexpr std::size_t kShortUnits = 64;
    if (text.size() <= kShortUnits) {
      char buffer[kShortUnits * 3];
      Narrowing done = Utf16ToUtf8<true>(text.data(), text.size(), buffer, "?", false);
      return std::string(buffer, static_cast<std::size_t>(done.bytes));
    }
    Narrowing needed = Utf16ToUtf8<false>(text.data(), text.size(), nullptr, "?", false);
    result.resize(static_cast<std::size_t>(needed.bytes));
    Utf16ToUtf8<true>(text.data(), text.size(), result.data(), "?", false);
    return result;
  }
  bool usedDefault = false;
  if (!IconvToNarrow(codePage, text.data(), text.size(), "?", false, result, usedDefault)) result.clear();
  return result;
}

int AnsiCharLength(std::string_view text) {
  if (text.empty()) return 0;
  unsigned codePage = GetACP();
  if (codePage == CP_UTF8) {
    std::size_t length;
    long codePoint = DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0, length);
    return codePoint < 0 ? 1 : static_cast<int>(length);
  }
  return DoubleByteLength(codePage, text);
}
