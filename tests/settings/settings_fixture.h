// Test support for the settings tests: a temporary folder, whole-file read and write, and a history list that
// refuses entries after a given count, as a combo box list that runs out of room does.
#pragma once

#include <string>

#include "vcl/classes.h"

class SettingsFolder {
 public:
  SettingsFolder();
  ~SettingsFolder();
  SettingsFolder(const SettingsFolder&) = delete;
  SettingsFolder& operator=(const SettingsFolder&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void WriteText(const std::string& path, const std::string& content);
std::string ReadText(const std::string& path);  // "<missing>" when there is no file

// Takes up to `room` entries; the next raises EOutOfResources("行を挿入できません").
class RefusingList : public TStringList {
 public:
  explicit RefusingList(int room) : room_(room) {}
  void Insert(int index, const std::string& text) override;

 private:
  int room_;
};

// The example of a first save: two patterns, one replacement, Global and MultiLine checked, Replace selected.
extern const char* const kExampleFile;
