// Test support for the settings tests (settings_fixture.h).
#include "settings_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "vcl/sysutils.h"

// Gives the settings tests real files and a failing list to work with: a folder that lives as long
// as its object, text helpers that open in binary mode so that line ends are compared byte for
// byte, and a list whose insert throws once it is full.
const char* const kExampleFile =
    "[Pattern]\n"
    "Item00=\\d+\n"
    "Item01=[a-z]+\n"
    "[Replace]\n"
    "Item00=$1-$2\n"
    "[Option]\n"
    "Global=1\n"
    "IgnoreCase=0\n"
    "MultiLine=1\n"
    "[Action]\n"
    "ItemIndex=1\n";

SettingsFolder::SettingsFolder() {
  // mkdtemp replaces the six X in place, so it needs this writable copy, and path_ is taken only
  // after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-settings-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

SettingsFolder::~SettingsFolder() {
  // The overload with an error code reports a failed removal without throwing, which a destructor
  // must not do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteText(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void RefusingList::Insert(int index, const std::string& text) {
  // Checked before the base insert, so a refused entry leaves the list as it was: with room 1 the
  // second insert throws and Count() stays 1.
  if (Count() >= room_) throw EOutOfResources("行を挿入できません");
  TStringList::Insert(index, text);
}
