// Two copies of the tool closing at once with the same settings file: two processes save over and over, each
// its own complete settings (erase both histories, write every entry, the options and the action, release),
// while this one reads the file. Every read, and the file at the end, must be one whole save of one of the two,
// byte for byte, never a mixture of the two or a half-written file. Covers platform/win/profile.cpp (the save
// held in memory and renamed over the file at the release).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "profile_files.h"
#include "win/profile.h"

namespace {

constexpr int kEntries = 300;
const std::string kKept = "[Keep]\nk=v\n";

std::string Key(int entry) {
  char key[32];
  std::snprintf(key, sizeof key, "Item%.2d", entry);
  return key;
}

std::string Value(char copy, int round, int entry) {
  return std::string(1, copy) + std::to_string(round) + "-" + std::to_string(entry);
}

// The file after a whole save of copy's round: copy A keeps Global=1 and Test, copy B Global=0 and Execute.
std::string SavedFile(char copy, int round) {
  std::string content = kKept + "[Option]\nGlobal=" + (copy == 'A' ? "1" : "0") + "\nIgnoreCase=1\nMultiLine=0\n" +
                        "[Action]\nItemIndex=" + (copy == 'A' ? "0" : "2") + "\n[Pattern]\n";
  for (int i = 0; i < kEntries; ++i) content += Key(i) + "=" + Value(copy, round, i) + "\n";
  return content + "[Replace]\nItem00=" + Value(copy, round, 0) + "\n";
}

// The save of the settings, in its order, as one copy of the tool makes it at every close.
[[noreturn]] void SaveForever(const std::string& file, char copy) {
  const char* f = file.c_str();
  for (int round = 1;; ++round) {
    WritePrivateProfileStringA("Pattern", nullptr, nullptr, f);
    WritePrivateProfileStringA("Replace", nullptr, nullptr, f);
    for (int i = 0; i < kEntries; ++i) WritePrivateProfileStringA("Pattern", Key(i).c_str(), Value(copy, round, i).c_str(), f);
    WritePrivateProfileStringA("Replace", "Item00", Value(copy, round, 0).c_str(), f);
    WritePrivateProfileStringA("Option", "Global", copy == 'A' ? "1" : "0", f);
    WritePrivateProfileStringA("Option", "IgnoreCase", "1", f);
    WritePrivateProfileStringA("Option", "MultiLine", "0", f);
    WritePrivateProfileStringA("Action", "ItemIndex", copy == 'A' ? "0" : "2", f);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, f);
  }
}

// Whether content is one whole save of one copy.
bool IsOneWholeSave(const std::string& content) {
  const std::string marker = "[Pattern]\nItem00=";
  const std::size_t at = content.find(marker);
  if (at == std::string::npos || at + marker.size() >= content.size()) return false;
  const char copy = content[at + marker.size()];
  const int round = std::atoi(content.c_str() + at + marker.size() + 1);
  return (copy == 'A' || copy == 'B') && content == SavedFile(copy, round);
}

TEST(ProfileConcurrent, TwoCopiesSavingAtOnceLeaveOneWholeSaveOfOne) {
  TempFolder folder;
  const std::string file = folder.File("velmora.ini");
  WriteFile(file, SavedFile('A', 0));
  pid_t copies[2];
  for (int i = 0; i < 2; ++i) {
    copies[i] = fork();
    ASSERT_GE(copies[i], 0);
    if (copies[i] == 0) SaveForever(file, i == 0 ? 'A' : 'B');
  }
  int reads = 0;
  int mixtures = 0;
  std::string bad;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    const std::string content = ReadFile(file);
    ++reads;
    if (!IsOneWholeSave(content)) {
      ++mixtures;
      bad = content;
    }
  }
  for (pid_t copy : copies) {
    kill(copy, SIGKILL);
    waitpid(copy, nullptr, 0);
  }
  EXPECT_EQ(mixtures, 0) << "of " << reads << " reads; the last one:\n" << bad.substr(0, 2000);
  EXPECT_TRUE(IsOneWholeSave(ReadFile(file))) << ReadFile(file).substr(0, 2000);
  EXPECT_GT(reads, 10);
}

}  // namespace
