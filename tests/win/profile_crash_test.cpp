// Crash safety of the profile layer's saves: a child process saves 2,000 history entries over and over (erase the
// section, write every key, release), and is killed (SIGKILL) at random moments. After every kill the file must
// be the one before some save or after some save, byte for byte, never a mixture; the next save removes the
// temporary file that the killed process left. Covers platform/win/profile.cpp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "profile_files.h"
#include "win/profile.h"

namespace {

constexpr int kEntries = 2000;
const std::string kKept = "; kept\n[Keep]\nk=v\n";

std::string Value(int round, int entry) { return std::to_string(round) + "-" + std::to_string(entry); }

// The file after a whole save of the given round.
std::string SavedFile(int round) {
  std::string content = kKept + "[Pattern]\n";
  char key[32];
  for (int i = 0; i < kEntries; ++i) {
    std::snprintf(key, sizeof key, "Item%.2d", i);
    content += std::string(key) + "=" + Value(round, i) + "\n";
  }
  return content;
}

[[noreturn]] void SaveForever(const std::string& file) {
  char key[32];
  for (int round = 1;; ++round) {
    WritePrivateProfileStringA("Pattern", nullptr, nullptr, file.c_str());
    for (int i = 0; i < kEntries; ++i) {
      std::snprintf(key, sizeof key, "Item%.2d", i);
      WritePrivateProfileStringA("Pattern", key, Value(round, i).c_str(), file.c_str());
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
  }
}

// The round whose whole save the content is, or -1.
int RoundOf(const std::string& content) {
  std::string marker = "Item00=";
  std::size_t at = content.find(marker);
  if (at == std::string::npos) return -1;
  int round = std::atoi(content.c_str() + at + marker.size());
  return content == SavedFile(round) ? round : -1;
}

TEST(ProfileCrash, AKilledSaveLeavesTheOldOrTheNewFile) {
  TempFolder folder;
  std::string file = folder.File("velmora.ini");
  WriteFile(file, SavedFile(0));
  std::mt19937 random(12345);
  int lastRound = 0;
  int newer = 0;
  for (int kill = 0; kill < 60; ++kill) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) SaveForever(file);
    // The first child is killed only after its first whole save, so that a slow build (the sanitizers, a loaded
    // machine: a save can take longer than the kill window) still shows a save that got through.
    for (int waited = 0; kill == 0 && RoundOf(ReadFile(file)) == 0 && waited < 20000; ++waited) usleep(1000);
    usleep(1000 + random() % 60000);
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    std::string content = ReadFile(file);
    int round = RoundOf(content);
    ASSERT_GE(round, 0) << "kill " << kill << " left a broken file:\n" << content;
    if (round != lastRound) ++newer;
    lastRound = round;
  }
  EXPECT_GT(newer, 0) << "no save completed before a kill: the test proved nothing";
  // The next save of this process removes what the killed ones left behind.
  ASSERT_EQ(WritePrivateProfileStringA("Keep", "k", "w", file.c_str()), 1);
  ASSERT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()), 1);
  EXPECT_EQ(ListFolder(folder.Path()), "velmora.ini;");
}

}  // namespace
