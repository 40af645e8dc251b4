// Test support for the profile-layer tests: a fresh temporary folder per test, and whole-file read and write.
#pragma once

#include <string>

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
// The whole content; "<missing>" when the file doesn't exist.
std::string ReadFile(const std::string& path);
// The names in a folder (without "." and ".."), sorted.
std::string ListFolder(const std::string& path);
