// TCustomIniFile and TIniFile over the profile functions (inifiles.h); ParseIntegerText.
// Tests: tests/vcl/inifiles_test.cpp.
#include "vcl/inifiles.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "vcl/classes.h"
#include "win/profile.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int> ParseIntegerText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view rest = text.substr(i);
  std::size_t prefix = 0;
  if (rest.substr(0, 2) == "0x" || rest.substr(0, 2) == "0X") {
    prefix = 2;
  } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    prefix = 1;
  }
  if (prefix > 0) {
    std::string_view digits = rest.substr(prefix);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
      int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<int>(static_cast<std::uint32_t>(value));  // a 32-bit pattern; the sign has no effect
  }
  if (rest.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > limit) return std::nullopt;
  }
  return negative ? static_cast<int>(-static_cast<std::int64_t>(value)) : static_cast<int>(value);
}

int TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident, int defaultValue) {
  return ParseIntegerText(ReadString(section, ident, "")).value_or(defaultValue);
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident, int value) {
  WriteString(section, ident, std::to_string(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool defaultValue) {
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

TIniFile::~TIniFile() { UpdateFile(); }

std::string TIniFile::ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) {
  // A value that fills the room (room - 1 bytes came back) may have been cut: ask again with twice the room.
  std::string value(kValueRoom, '\0');
  while (true) {
    const unsigned room = static_cast<unsigned>(value.size());
    const unsigned length = GetPrivateProfileStringA(section.c_str(), ident.c_str(), defaultValue.c_str(),
                                                     value.data(), room, FileName().c_str());
    if (length + 1 < room || room > kMaxRoom / 2) {
      value.resize(length);
      return value;
    }
    value.assign(std::size_t{room} * 2, '\0');
  }
}

void TIniFile::WriteString(const std::string& section, const std::string& ident, const std::string& value) {
  if (WritePrivateProfileStringA(section.c_str(), ident.c_str(), value.c_str(), FileName().c_str()) == 0) {
    RaiseWriteError();
  }
}

namespace {

// One listing of the profile layer, asked again with twice the room while it comes back cut (room - 2), then
// split into its terminated entries, up to the first empty one and never past the room.
template <typename Ask>
void ReadList(Ask ask, TStrings& strings, std::size_t firstRoom = TIniFile::kSectionRoom) {
  strings.Clear();
  // Not cleared first: the profile layer terminates what it copies, and a room of megabytes would otherwise be
  // written once for nothing.
  std::size_t room = std::min<std::size_t>(firstRoom, TIniFile::kMaxRoom);
  std::unique_ptr<char[]> buffer;
  unsigned length = 0;
  while (true) {
    buffer.reset(new char[room]);
    length = ask(buffer.get(), static_cast<unsigned>(room));
    if (length + 2 != room || room > TIniFile::kMaxRoom / 2) break;
    room *= 2;
  }
  if (length == 0) return;
  const char* end = buffer.get() + length + 1;  // the entries and the terminator of the last one
  for (const char* entry = buffer.get(); entry < end && *entry != '\0';) {
    const char* stop = std::find(entry, end, '\0');
    strings.Add(std::string(entry, stop));
    entry = stop + 1;
  }
}

}  // namespace

void TIniFile::ReadSection(const std::string& section, TStrings& strings) {
  ReadList([&](char* buffer, unsigned room) {
    return GetPrivateProfileStringA(section.c_str(), nullptr, nullptr, buffer, room, FileName().c_str());
  }, strings);
}

void TIniFile::ReadSectionValues(const std::string& section, TStrings& strings) {
  // A section's entries are never longer than the file's lines ("name=value" and a terminator, where the line
  // had its line end), so a room of the file's size and the final terminator holds them in one call.
  std::error_code error;
  const std::uintmax_t fileSize = std::filesystem::file_size(FileName(), error);
  ReadList([&](char* buffer, unsigned room) {
    return GetPrivateProfileSectionA(section.c_str(), buffer, room, FileName().c_str());
  }, strings, error ? kSectionRoom : std::max<std::uintmax_t>(kSectionRoom, fileSize + 2));
}

void TIniFile::EraseSection(const std::string& section) {
  if (WritePrivateProfileStringA(section.c_str(), nullptr, nullptr, FileName().c_str()) == 0) RaiseWriteError();
}

void TIniFile::UpdateFile() { WritePrivateProfileStringA(nullptr, nullptr, nullptr, FileName().c_str()); }

void TIniFile::RaiseWriteError() const { throw EIniFileException(FileName() + " に書き込めません"); }
