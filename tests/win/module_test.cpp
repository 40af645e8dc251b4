// The executable's own path: the whole path from /proc/self/exe, also beyond 260 characters (the test runs a copy
// of itself from a deep folder), and the platform-style call with its cut and failure conventions.
// Covers platform/win/module.cpp.
#include "win/module.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "profile_files.h"

namespace {

// A copy of this executable started with VELMORA_PRINT_MODULE set prints its own path and ends.
const bool kPrintAndExit = [] {
  if (std::getenv("VELMORA_PRINT_MODULE") != nullptr) {
    std::fputs(GetModuleFileNameA().c_str(), stdout);
    std::fflush(stdout);
    _exit(0);
  }
  return false;
}();

TEST(Module, OwnPath) {
  std::string path = GetModuleFileNameA();
  EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(path.substr(path.rfind('/')), "/win_module");

  char room[4096];
  EXPECT_EQ(GetModuleFileNameA(nullptr, room, sizeof room), path.size());
  EXPECT_EQ(std::string(room), path);
  char small[5];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u) << "a cut path returns the room";
  EXPECT_EQ(std::string(small), path.substr(0, 4));
  int other = 0;
  EXPECT_EQ(GetModuleFileNameA(&other, room, sizeof room), 0u) << "only the process's own module is known";
  EXPECT_EQ(GetModuleFileNameA(nullptr, room, 0), 0u);
}

TEST(Module, NoCutBeyond260Characters) {
  TempFolder folder;
  std::filesystem::path deep = folder.Path();
  for (int i = 0; i < 3; ++i) deep /= std::string(100, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  std::filesystem::path copy = deep / "velmora.bin";
  std::filesystem::copy_file(GetModuleFileNameA(), copy);
  ASSERT_GT(copy.string().size(), 300u);

  std::string command = "VELMORA_PRINT_MODULE=1 '" + copy.string() + "'";
  FILE* output = popen(command.c_str(), "r");
  ASSERT_NE(output, nullptr);
  char buffer[2048] = {};
  std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, output);
  pclose(output);
  EXPECT_EQ(std::string(buffer, got), copy.string());
}

}  // namespace
