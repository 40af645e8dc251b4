// The profile functions, as golden files: a table of (file before, one call, file after, return value) for the
// writes and of (file, one read, bytes delivered, return value) for the reads, then the failures (read-only file,
// missing folder, full disk), a save reaching the file at the release call, and the cache staying coherent with
// other writers.
// Covers platform/win/profile.cpp and platform/win/ini_text.cpp.
#include "win/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "profile_files.h"

namespace {

// Runs the private-profile calls on real files in fresh temporary folders and compares the bytes
// that end up on disk or in the caller's buffer. The table tests loop over rows holding a start
// file, the arguments of one call and the expected outcome; the other tests script longer
// sequences. A successful write may still be held in the process, so a test makes the release
// call, with null section, key and value, before it expects the new text in the file. The marker
// for an absent file is the text ReadFile returns for one, so a row can state absence before and
// after.
constexpr const char* kMissing = "<missing>";

// A null key erases the whole section, a null value deletes one key. The result is what the write
// itself returns; the release after it is expected to return 1 for each row, even where the write
// was refused.
struct WriteRow {
  const char* name;
  std::string before;  // kMissing: no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;
  int result;
};

TEST(ProfileWrite, GoldenFiles) {
  // The byte order mark rows rely on "[" following \xBF: a hex escape runs on as long as hex
  // digits follow, so a letter from a to f there would become part of it.
  const WriteRow rows[] = {
      {"new file", kMissing, "Option", "Global", "1", "[Option]\nGlobal=1\n", 1},
      {"new key after the section's last key, comments and blanks stay after it",
       "; settings\n[A]\nx=1\n\n; about B\n[B]\ny=2\n", "A", "z", "3",
       "; settings\n[A]\nx=1\nz=3\n\n; about B\n[B]\ny=2\n", 1},
      {"new section at the end", "[A]\nx=1\n\n", "B", "y", "2", "[A]\nx=1\n\n[B]\ny=2\n", 1},
      {"section without keys gets its first key after the header", "[A]\n[B]\nk=v\n", "a", "x", "1",
       "[A]\nx=1\n[B]\nk=v\n", 1},
      {"existing key: names ignore case, spelling and blanks before the value stay", "[sec]\n  Key =  old  \n",
       "SEC", "KEY", "new", "[sec]\n  Key =  new\n", 1},
      {"same value: nothing changes", "[A]\r\nx = 1 \r\n", "A", "x", "1", "[A]\r\nx = 1 \r\n", 1},
      {"CR LF kept for a changed key", "[A]\r\nx=1\r\n", "A", "x", "2", "[A]\r\nx=2\r\n", 1},
      {"CR LF for new lines", "[A]\r\nx=1\r\n", "B", "y", "2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n", 1},
      {"missing final line end: a new key", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n", 1},
      {"missing final line end: a new section", "[A]\nx=1", "B", "y", "2", "[A]\nx=1\n[B]\ny=2\n", 1},
      {"byte order mark kept", "\xEF\xBB\xBF[A]\nx=1\n", "A", "x", "2", "\xEF\xBB\xBF[A]\nx=2\n", 1},
      {"empty value", "[A]\nx=1\n", "A", "x", "", "[A]\nx=\n", 1},
      {"value cut at its first line break", "[A]\n", "A", "x", "one\r\ntwo=2", "[A]\nx=one\n", 1},
      {"Japanese text passes unchanged", kMissing, "Pattern", "Item00", "パターン\\d+",
       "[Pattern]\nItem00=パターン\\d+\n", 1},
      {"a second section of the same name takes the new key", "[A]\nx=1\n[B]\n[a]\ny=2\n", "A", "z", "3",
       "[A]\nx=1\n[B]\n[a]\ny=2\nz=3\n", 1},
      {"keys before the first section belong to none", "x=0\n[A]\n", "A", "x", "1", "x=0\n[A]\nx=1\n", 1},
      {"erase: the section with every line in it", "; top\n[Pattern]\nItem00=a\n; inner\n\n[Other]\nk=v\n",
       "Pattern", nullptr, nullptr, "; top\n[Other]\nk=v\n", 1},
      {"erase: every section of that name", "[P]\na=1\n[Q]\nb=2\n[p]\nc=3\n", "P", nullptr, nullptr,
       "[Q]\nb=2\n", 1},
      {"erase: the last section", "[A]\nx=1\n[B]\ny=2", "B", nullptr, nullptr, "[A]\nx=1\n", 1},
      {"erase: missing section", "[A]\nx=1\n", "B", nullptr, nullptr, "[A]\nx=1\n", 1},
      {"erase: missing file creates none", kMissing, "Pattern", nullptr, nullptr, kMissing, 1},
      {"null value deletes the key", "[A]\nx=1\ny=2\n", "A", "X", nullptr, "[A]\ny=2\n", 1},
      // Regressions.
      {"blank and comment lines around edits stay byte for byte", "[A]\n\n; c\r\nx=1\n\n\n[B]\n\n; end", "B", "y",
       "2", "[A]\n\n; c\r\nx=1\n\n\n[B]\ny=2\n\n; end", 1},
      {"a new section after trailing comment lines", "[A]\nx=1\n; a\n\n; b", "C", "y", "2",
       "[A]\nx=1\n; a\n\n; b\n[C]\ny=2\n", 1},
      {"a final lone CR is a cut CR LF: completed, the value unchanged", "[A]\rx=1\r[B]\nk=v\r", "C", "y", "2",
       "[A]\rx=1\r[B]\nk=v\r\n[C]\ny=2\n", 1},
      {"key with = can't be stored", "[A]\n", "A", "a=b", "1", "[A]\n", 0},
      {"section with ] can't be stored", "[A]\n", "A]", "k", "1", "[A]\n", 0},
  };
  for (const WriteRow& row : rows) {
    TempFolder folder;
    std::string file = folder.File("t.ini");
    // Compares text, since before is a std::string. A row marked missing starts with an empty
    // folder, so a file found afterwards was made by the calls.
    if (row.before != kMissing) WriteFile(file, row.before);
    EXPECT_EQ(WritePrivateProfileStringA(row.section, row.key, row.value, file.c_str()), row.result) << row.name;
    // Writes out what the call above holds. Without it ReadFile would still see the old content.
    EXPECT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()), 1) << row.name;
    EXPECT_EQ(ReadFile(file), row.after) << row.name;
    // A file written beside the original and not moved or deleted would show up here as a second
    // name. A row that must not create a file expects an empty listing.
    EXPECT_EQ(ListFolder(folder.Path()), row.after == kMissing ? "" : "t.ini;") << row.name << ": no leftovers";
  }
}

// A null key asks for the section's key names, a null section for the section names. The expected
// bytes are built with an explicit length because they hold NULs: "hello world" is 11 characters,
// 12 with its terminator, and the result counts 11.
struct ReadRow {
  const char* name;
  std::string content;  // kMissing: no file
  const char* section;
  const char* key;
  const char* defaultValue;
  unsigned size;
  std::string delivered;  // the buffer's first bytes, terminators included
  unsigned result;
};

TEST(ProfileRead, GoldenFiles) {
  // Section A appears twice, as [A] and [a], and its listing must join both. The comment, the line
  // without "=" and the line with an empty name give no entry, which leaves z, alpha, z, last.
  const std::string listed = "[A]\nz=1\n; c\nalpha=2\n\nnot a key\nz=3\n=empty name\n[B]\nq=1\n[a]\nlast=4\n";
  // A complete listing returns its length without the closing NUL: 2 + 6 + 2 + 5 = 15 for the 16
  // bytes of z, alpha, z, last. A cut one returns the size minus 2. So with size 7 the same bytes,
  // aa and bb, give 6 when they are the whole list and 5 when cc was dropped.
  const ReadRow rows[] = {
      {"value with blanks around =", "[A]\r\n  x =  hello world  \r\n", "a", "X", "d", 64, std::string("hello world\0", 12), 11},
      {"first of two equal keys", "[A]\nx=1\nx=2\n", "A", "x", "", 64, std::string("1\0", 2), 1},
      {"quotes are kept", "[A]\nx=\"q\"\n", "A", "x", "", 64, std::string("\"q\"\0", 4), 3},
      {"empty value, not the default", "[A]\nx=\n", "A", "x", "d", 64, std::string("\0", 1), 0},
      {"missing key gives the default", "[A]\nx=1\n", "A", "y", "dflt", 64, std::string("dflt\0", 5), 4},
      {"missing section gives the default", "[A]\nx=1\n", "B", "x", "dflt", 64, std::string("dflt\0", 5), 4},
      {"missing file gives the default", kMissing, "A", "x", "dflt", 64, std::string("dflt\0", 5), 4},
      {"null default is empty", kMissing, "A", "x", nullptr, 64, std::string("\0", 1), 0},
      {"value cut to the room", "[A]\nx=abcdef\n", "A", "x", "", 4, std::string("abc\0", 4), 3},
      {"default cut to the room", kMissing, "A", "x", "abcdef", 3, std::string("ab\0", 3), 2},
      {"byte order mark and no final line end", "\xEF\xBB\xBF[A]\nx=1", "A", "x", "", 64, std::string("1\0", 2), 1},
      {"a key after a section in another case", "[a]\nx=1\n", "A", "x", "", 64, std::string("1\0", 2), 1},
      {"listing: file order, duplicates, merged sections", listed, "A", nullptr, nullptr, 64,
       std::string("z\0alpha\0z\0last\0\0", 16), 15},
      {"listing: missing section", listed, "C", nullptr, nullptr, 64, std::string("\0\0", 2), 0},
      {"listing: missing file", kMissing, "A", nullptr, nullptr, 64, std::string("\0\0", 2), 0},
      {"listing: section without keys", "[A]\n[B]\nx=1\n", "A", nullptr, nullptr, 64, std::string("\0\0", 2), 0},
      {"listing cut: whole names only", "[A]\naa=1\nbb=2\ncc=3\n", "A", nullptr, nullptr, 8,
       std::string("aa\0bb\0\0\0", 8), 6},
      {"listing cut one byte shorter", "[A]\naa=1\nbb=2\ncc=3\n", "A", nullptr, nullptr, 7,
       std::string("aa\0bb\0\0", 7), 5},
      {"listing exactly fits", "[A]\naa=1\nbb=2\n", "A", nullptr, nullptr, 7, std::string("aa\0bb\0\0", 7), 6},
      {"listing: no name fits", "[A]\nlong=1\n", "A", nullptr, nullptr, 4, std::string("\0\0\0\0", 4), 2},
      {"section names", "x=0\n[One]\n[Two]\n[one]\n", nullptr, nullptr, nullptr, 64,
       std::string("One\0Two\0\0", 9), 8},
      // Regressions.
      {"a key before the first section is in none", "x=1\n[A]\n", "A", "x", "d", 64, std::string("d\0", 2), 1},
      {"the section with an empty name", "=a\n[]\nk=v\n[B]\nk=w\n", "", "k", "", 64, std::string("v\0", 2), 1},
      {"a key after blank and comment lines", "[A]\n\n; c\n\nx=1\n", "A", "x", "", 64, std::string("1\0", 2), 1},
      {"a final lone CR is a cut CR LF, not part of the value (a line added after it completes the CR LF)",
       "[A]\nk=v\r", "A", "k", "", 64, std::string("v\0", 2), 1},
      {"section names: an empty one is left out, it would end the listing", "[]\nx=1\n[ ]\n[One]\n", nullptr,
       nullptr, nullptr, 64, std::string("One\0\0", 5), 4},
      {"section names: one holding a NUL is left out", std::string("[S]\n[\0]\n[a\0b]\n[T]\n", 18), nullptr,
       nullptr, nullptr, 64, std::string("S\0T\0\0", 5), 4},
      {"listing: a key name holding a NUL is left out", std::string("[A]\nx=1\n\0=2\nk\0y=3\nz=4\n", 22), "A",
       nullptr, nullptr, 64, std::string("x\0z\0\0", 5), 4},
  };
  for (const ReadRow& row : rows) {
    TempFolder folder;
    std::string file = folder.File("t.ini");
    if (row.content != kMissing) WriteFile(file, row.content);
    // Filled with a visible character, so a terminator the call fails to write shows up as "#"
    // instead of passing as a zero that was there before.
    std::string buffer(row.size, '#');
    EXPECT_EQ(GetPrivateProfileStringA(row.section, row.key, row.defaultValue, buffer.data(), row.size,
                                       file.c_str()),
              row.result)
        << row.name;
    // Checks just as many bytes as the row lists; what lies behind them is left open. The rows for
    // cut listings list the full size, so their padding is checked to the end.
    EXPECT_EQ(buffer.substr(0, row.delivered.size()), row.delivered) << row.name;
  }
}

// A section in one piece: "name=value" per key line in file order, each with its own value, cut to whole
// entries as the listing is.
TEST(ProfileReadSection, GoldenFiles) {
  struct Row {
    const char* name;
    std::string content;
    const char* section;
    unsigned size;
    std::string delivered;
    unsigned result;
  };
  // z and Z name the same key in different case, yet each entry must carry its own value, 1 and 3.
  // A lookup by name for each entry would give the first value twice.
  const std::string listed = "[A]\n z = 1 \n; c\nalpha=\nZ=3\n[B]\nq=1\n[a]\nlast=x=y\n";
  // The first row's entries take 4 + 7 + 4 + 9 = 24 bytes with their NULs, and the closing NUL
  // makes 25. The cut row returns 10 - 2 = 8 and the exact fit 9 - 1 = 8, so the result has to be
  // read together with the size.
  const Row rows[] = {
      {"file order, blanks dropped, duplicates with their own values, merged sections", listed, "a", 64,
       std::string("z=1\0alpha=\0Z=3\0last=x=y\0\0", 25), 24},
      {"missing section", listed, "C", 64, std::string("\0\0", 2), 0},
      {"missing file", kMissing, "A", 64, std::string("\0\0", 2), 0},
      {"cut: whole entries only", "[A]\na=1\nb=2\nc=3\n", "A", 10, std::string("a=1\0b=2\0\0\0", 10), 8},
      {"exactly fits", "[A]\na=1\nb=2\n", "A", 9, std::string("a=1\0b=2\0\0", 9), 8},
      {"a value is cut at a NUL byte, a name holding one is left out",
       std::string("[A]\nv=a\0b\nk\0y=3\nz=4\n", 20), "A", 64, std::string("v=a\0z=4\0\0", 9), 8},
  };
  for (const Row& row : rows) {
    TempFolder folder;
    std::string file = folder.File("t.ini");
    if (row.content != kMissing) WriteFile(file, row.content);
    // The same "#" filling as in the key reads, so missing NULs at the end of the entries can't go
    // unnoticed.
    std::string buffer(row.size, '#');
    EXPECT_EQ(GetPrivateProfileSectionA(row.section, buffer.data(), row.size, file.c_str()), row.result) << row.name;
    EXPECT_EQ(buffer.substr(0, row.delivered.size()), row.delivered) << row.name;
  }
}

// Members are built in declaration order, so folder_ must stay above file_, whose initializer uses
// it. GoogleTest makes a new fixture object for each test, so the tests share no folder.
class ProfileFailure : public testing::Test {
 protected:
  TempFolder folder_;
  std::string file_ = folder_.File("t.ini");
};

TEST_F(ProfileFailure, ReadOnlyFileIsRefusedEvenToRoot) {
  const std::string before = "[Pattern]\nItem00=a\n[Option]\nGlobal=1\n";
  WriteFile(file_, before);
  // Root passes the permission checks of open, and replacing a file by rename needs rights on the
  // folder, not on the file. A refusal that holds for root too therefore has to come from looking
  // at the mode bits.
  chmod(file_.c_str(), 0444);
  // Both changes must be refused by the write call itself; no release is made before the results
  // are checked.
  EXPECT_EQ(WritePrivateProfileStringA("Pattern", nullptr, nullptr, file_.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringA("Option", "Global", "0", file_.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringA("Option", "Global", "1", file_.c_str()), 1) << "no change, no write";
  EXPECT_EQ(ReadFile(file_), before);
  EXPECT_EQ(ListFolder(folder_.Path()), "t.ini;");
  char value[8];
  // Item00 is "a", so the length is 1. Had the refused erase changed the text in memory, the read
  // would deliver the empty default and return 0.
  EXPECT_EQ(GetPrivateProfileStringA("Pattern", "Item00", "", value, sizeof value, file_.c_str()), 1u)
      << "the failed erase left the cached text as the file is";
  // Writable again: the next write goes through.
  chmod(file_.c_str(), 0644);
  EXPECT_EQ(WritePrivateProfileStringA("Pattern", nullptr, nullptr, file_.c_str()), 1);
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file_.c_str()), 1);
  EXPECT_EQ(ReadFile(file_), "[Option]\nGlobal=1\n");
  // A new file moved over the old one brings its own mode, so the old bits have to be carried
  // over. The mask 0777 drops the file-type bits that st_mode also holds.
  struct stat status {};
  stat(file_.c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0644u) << "the replacement keeps the permission bits";
}

// The folders are not created on demand, and the failure must come from the write call, not from a
// later release. An erase with nothing to erase counts as done even when the folder is absent. The
// last call passes a directory as the file.
TEST_F(ProfileFailure, MissingFolderAndFileThatIsAFolder) {
  std::string inMissing = folder_.File("no/such/t.ini");
  EXPECT_EQ(WritePrivateProfileStringA("Option", "Global", "1", inMissing.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringA("Pattern", nullptr, nullptr, inMissing.c_str()), 1) << "nothing to erase";
  EXPECT_EQ(WritePrivateProfileStringA("Option", "Global", "1", folder_.Path().c_str()), 0);
}

TEST_F(ProfileFailure, FullDiskLeavesTheOldFile) {
  // 4 + 2 + 100 + 1 = 107 bytes, well above the limit of 50 set in the child, so the changed text
  // can't be written in full.
  const std::string before = "[A]\nx=" + std::string(100, 'a') + "\n";
  WriteFile(file_, before);
  // The lowered limit and the ignored signal apply to the child alone and end with it; the test
  // process must still be able to write files.
  pid_t child = fork();
  if (child == 0) {
    // The file-size limit stands in for a full disk: a write past it fails (EFBIG) like one past the last block.
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit, in bytes. It is set after the old file was written, since it would have
    // stopped that write as well.
    struct rlimit limit {50, 50};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit ends the child without running exit handlers or the rest of the test program copied by
    // the fork. The exit code 0 means the write returned 0, as expected.
    _exit(WritePrivateProfileStringA("A", "y", "1", file_.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Fails if a signal ended the child, as SIGXFSZ would by default; its exit code would then mean
  // nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reported failure";
  EXPECT_EQ(ReadFile(file_), before);
  EXPECT_EQ(ListFolder(folder_.Path()), "t.ini;") << "the temporary file is gone";
}

// The writes up to a release are one save: this process reads them at once, the file gets them at the release.
TEST(ProfileRelease, ASaveReachesTheFileAtTheRelease) {
  TempFolder folder;
  std::string file = folder.File("t.ini");
  WriteFile(file, "[Keep]\nk=v\n[A]\nx=0\n");
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()), 1) << "nothing held";
  // The erase and the two writes that follow build on each other in memory: [A] goes away with x=0
  // and comes back with x=1 and y=2.
  EXPECT_EQ(WritePrivateProfileStringA("A", nullptr, nullptr, file.c_str()), 1);
  EXPECT_EQ(WritePrivateProfileStringA("A", "x", "1", file.c_str()), 1);
  EXPECT_EQ(WritePrivateProfileStringA("A", "y", "2", file.c_str()), 1);
  char names[16];
  EXPECT_EQ(GetPrivateProfileStringA("A", nullptr, nullptr, names, sizeof names, file.c_str()), 4u);
  // Compares one byte more than the returned 4, to include the NUL that closes the list.
  EXPECT_EQ(std::string(names, 5), std::string("x\0y\0\0", 5));
  // The read above already delivered the new names, while the file still has the old text.
  EXPECT_EQ(ReadFile(file), "[Keep]\nk=v\n[A]\nx=0\n");
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()), 1);
  EXPECT_EQ(ReadFile(file), "[Keep]\nk=v\n[A]\nx=1\ny=2\n");
  EXPECT_EQ(ListFolder(folder.Path()), "t.ini;");
  // A null section alone doesn't make a release: with a key given, the call is refused. So is a
  // write without a file name.
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, "x", nullptr, file.c_str()), 0) << "a key without a section";
  EXPECT_EQ(WritePrivateProfileStringA("A", "x", "1", nullptr), 0);
}

// A process that ends without the release still writes its save out; a forked child leaves the parent's alone.
TEST(ProfileRelease, AtExitAndAcrossFork) {
  TempFolder folder;
  std::string file = folder.File("t.ini");
  pid_t child = fork();
  if (child == 0) {
    WritePrivateProfileStringA("A", "x", "child", file.c_str());
    // std::exit runs the exit handlers, which _exit would skip, and no release call was made. The
    // parent waits for the child before it looks at the file.
    std::exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(ReadFile(file), "[A]\nx=child\n");

  ASSERT_EQ(WritePrivateProfileStringA("A", "x", "parent", file.c_str()), 1);
  child = fork();
  // This child has a copy of the parent's held save in its memory and runs the exit handlers too.
  // It must write nothing: the file keeps the first child's value until the parent's own release.
  if (child == 0) std::exit(0);
  waitpid(child, &status, 0);
  EXPECT_EQ(ReadFile(file), "[A]\nx=child\n") << "the child wrote nothing of the parent's save";
  ASSERT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()), 1);
  EXPECT_EQ(ReadFile(file), "[A]\nx=parent\n");
  EXPECT_EQ(ListFolder(folder.Path()), "t.ini;");
}

// Another writer between two calls: one that replaces the file (as another copy of the tool does) and one that
// rewrites it in place. Either way the next call sees the file as it is.
TEST(ProfileCache, FollowsOtherWriters) {
  TempFolder folder;
  std::string file = folder.File("t.ini");
  char value[16];
  ASSERT_EQ(WritePrivateProfileStringA("A", "x", "1", file.c_str()), 1);
  ASSERT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()), 1);
  // Reads once after the release, so the text is known to this process before other writers step
  // in.
  ASSERT_EQ(GetPrivateProfileStringA("A", "x", "", value, sizeof value, file.c_str()), 1u);

  std::string replacement = folder.File("other");
  // Exactly as long as the text it replaces, 8 bytes, so a check of the file size alone would miss
  // the change. The rename puts a different inode under the name.
  WriteFile(replacement, "[A]\nx=2\n");
  ASSERT_EQ(std::rename(replacement.c_str(), file.c_str()), 0);
  EXPECT_EQ(GetPrivateProfileStringA("A", "x", "", value, sizeof value, file.c_str()), 1u);
  EXPECT_STREQ(value, "2");

  WriteFile(file, "[A]\nx=three\n");  // in place: same inode
  EXPECT_EQ(GetPrivateProfileStringA("A", "x", "", value, sizeof value, file.c_str()), 5u);
  EXPECT_STREQ(value, "three");
  // The edit must start from the other writer's text: x=three has to survive next to the new y=4.
  ASSERT_EQ(WritePrivateProfileStringA("A", "y", "4", file.c_str()), 1);
  ASSERT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()), 1);
  EXPECT_EQ(ReadFile(file), "[A]\nx=three\ny=4\n");

  // Once the file is gone, the remembered text must not answer: the read gives the default "gone",
  // 4 characters.
  std::remove(file.c_str());
  EXPECT_EQ(GetPrivateProfileStringA("A", "x", "gone", value, sizeof value, file.c_str()), 4u);
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()), 1);
}

TEST(ProfileWrite, SymbolicLinkKeepsTheLink) {
  TempFolder folder;
  std::string target = folder.File("real.ini");
  std::string link = folder.File("t.ini");
  WriteFile(target, "[A]\n");
  // A relative link target is resolved from the link's own folder, so this finds real.ini whatever
  // the working directory is.
  ASSERT_EQ(symlink("real.ini", link.c_str()), 0);
  EXPECT_EQ(WritePrivateProfileStringA("A", "x", "1", link.c_str()), 1);
  EXPECT_EQ(WritePrivateProfileStringA(nullptr, nullptr, nullptr, link.c_str()), 1);
  struct stat status {};
  // lstat describes the link itself, where stat would follow it. A rename onto the link's path
  // would have left a regular file there and real.ini unchanged.
  lstat(link.c_str(), &status);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(ReadFile(target), "[A]\nx=1\n");
}

}  // namespace
