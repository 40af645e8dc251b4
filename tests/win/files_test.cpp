// The file-system probes of the settings path rule and the folder creation of the first per-user save, on real
// files in a temporary folder. Covers platform/win/files.cpp.
#include "win/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "profile_files.h"

namespace {

// Runs the file-system probes and the folder creation against real files, folders and permission
// bits inside a temporary folder. Each probe row asks three separate questions about one path:
// whether it exists, whether it is a writable file and whether it is a writable folder. The
// creation test covers both success and refusal, then reads back the permissions of a folder it
// made.
TEST(Files, Probes) {
  TempFolder folder;
  const std::string writable = folder.File("writable.ini");
  const std::string readOnly = folder.File("read-only.ini");
  const std::string locked = folder.File("locked");
  WriteFile(writable, "x");
  WriteFile(readOnly, "x");
  chmod(readOnly.c_str(), 0444);
  mkdir(locked.c_str(), 0555);
  // Root passes the kernel's permission checks, so the expected answer for the locked folder
  // depends on who runs the test. The read-only file must be refused even for root, which a plain
  // access() check would not do.
  const bool root = geteuid() == 0;
  struct Row {
    const char* name;
    std::string path;
    bool exists;
    bool fileWritable;
    bool folderWritable;
  };
  const Row rows[] = {
      {"a writable file", writable, true, true, false},
      {"a file without write bits (read-only also for root)", readOnly, true, false, false},
      {"a folder", folder.Path(), true, false, true},
      {"a folder without write bits (root writes it anyway)", locked, true, false, root},
      {"nothing", folder.File("missing"), false, false, false},
      {"a path through a file", writable + "/x", false, false, false},
      {"the empty path", "", false, false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FileExists(row.path), row.exists) << row.name;
    EXPECT_EQ(FileIsWritable(row.path), row.fileWritable) << row.name;
    EXPECT_EQ(FolderIsWritable(row.path), row.folderWritable) << row.name;
  }
  chmod(locked.c_str(), 0755);
}

TEST(Files, ForceDirectoriesCreatesEveryMissingParentOrSaysItCannot) {
  TempFolder folder;
  // A plain file standing where a folder would be needed, so nothing can be created at or below
  // it.
  WriteFile(folder.File("file"), "x");
  struct Row {
    const char* name;
    std::string path;
    bool made;
  };
  const Row rows[] = {
      {"three levels", folder.File("a/b/c"), true},
      {"an existing folder", folder.Path(), true},
      {"a trailing slash", folder.File("d/e/"), true},
      {"below a file", folder.File("file/velmora"), false},
      {"a file itself", folder.File("file"), false},
      {"longer than the system's limit", folder.File(std::string(5000, 'x')), false},
      {"the empty path", "", false},
  };
  for (const Row& row : rows) EXPECT_EQ(ForceDirectories(row.path), row.made) << row.name;
  struct stat info;
  // Looks at a/b, a parent made on the way to a/b/c, so the private mode must hold for
  // intermediate folders too.
  ASSERT_EQ(stat(folder.File("a/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "a created folder is private to its user";
}

}  // namespace
