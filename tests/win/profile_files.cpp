// Test support for the profile-layer tests (profile_files.h).
#include "profile_files.h"


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

// Gives each test a private folder under the system's temporary directory, deleted with its
// content when the TempFolder goes out of scope, and whole-file helpers that open in binary mode,
// so that line ends reach a comparison unchanged.
TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-win-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Gives the owner full rights back first, since a folder without write permission can't be
  // emptied; failures land in ignored, so a failed cleanup doesn't throw out of the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string ListFolder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::string result;
  for (const std::string& name : names) result += name + ";";
  return result;
}
