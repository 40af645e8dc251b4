// The toolkit's INI-file object: TCustomIniFile and TIniFile, which pass every access on to the profile
// functions (win/profile.h), and EIniFileException. Opening keeps the path and touches no file; the destructor is
// the release call, which writes out what the profile layer holds for the file (its result is not looked at).
//   Values and key listings come back whole, however long: the profile layer is asked with a room of 2,048
// bytes for a value and 16,384 for the key names of a section, and again with twice the room while the answer
// fills it (a value of room - 1 bytes, a listing cut short), up to a room of 2 GiB. A section's keys with their
// values come in one call of the profile layer (GetPrivateProfileSectionA), the same way. Integers are read by the integer-text rule of ParseIntegerText; Booleans as
// integers (default 1 or 0), true when not 0; written as decimal text and as "1" / "0". A write or an erasure
// that the profile layer reports as failed raises EIniFileException("<path> に書き込めません").
// Tests: tests/vcl/inifiles_test.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vcl/sysutils.h"

class TStrings;

class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

// The integer that text stands for as a whole, or nothing. The form: any number of leading spaces; an optional
// "+" or "-"; then either a hexadecimal number (prefix "$", "x", "X", "0x" or "0X", at least one hex digit, a
// value that fits in 32 bits, taken as a 32-bit pattern so that $FFFFFFFF is -1; a sign in front has no effect)
// or a decimal number from -2,147,483,648 to 2,147,483,647 (negated after "-"); nothing after the last digit.
std::optional<int> ParseIntegerText(std::string_view text);

class TCustomIniFile {
 public:
  explicit TCustomIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  virtual ~TCustomIniFile() = default;
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }

  virtual std::string ReadString(const std::string& section, const std::string& ident,
                                 const std::string& defaultValue) = 0;
  virtual void WriteString(const std::string& section, const std::string& ident, const std::string& value) = 0;
  // Empties strings, then appends the key names of section in file order.
  virtual void ReadSection(const std::string& section, TStrings& strings) = 0;
  // Empties strings, then appends every key of section as "name=value", in file order, read in one piece.
  virtual void ReadSectionValues(const std::string& section, TStrings& strings) = 0;
  virtual void EraseSection(const std::string& section) = 0;
  virtual void UpdateFile() = 0;

  int ReadInteger(const std::string& section, const std::string& ident, int defaultValue);
  void WriteInteger(const std::string& section, const std::string& ident, int value);
  bool ReadBool(const std::string& section, const std::string& ident, bool defaultValue);
  void WriteBool(const std::string& section, const std::string& ident, bool value);

 private:
  std::string fileName_;
};

class TIniFile : public TCustomIniFile {
 public:
  static constexpr unsigned kValueRoom = 2048;      // the first room asked with
  static constexpr unsigned kSectionRoom = 16384;   // the same for a listing
  static constexpr unsigned kMaxRoom = 1u << 31;    // no room beyond this is asked for

  using TCustomIniFile::TCustomIniFile;
  ~TIniFile() override;  // the release call

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& defaultValue) override;
  void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
  void ReadSection(const std::string& section, TStrings& strings) override;
  void ReadSectionValues(const std::string& section, TStrings& strings) override;
  void EraseSection(const std::string& section) override;
  // Asks the profile layer to write out what it holds for the file; the result is not looked at.
  void UpdateFile() override;

 private:
  [[noreturn]] void RaiseWriteError() const;
};
