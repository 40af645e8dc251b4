// The INI-file object: the integer-text rule (a table), and each operation against a real file in a temporary
// folder: open touches nothing, the listing and the value room, Booleans and integers both ways, the write error
// with the full path, the release in the destructor. Covers platform/vcl/inifiles.cpp.
#include "vcl/inifiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "vcl/classes.h"

namespace {

TEST(IniFileIntegerText, Table) {
  struct Row {
    const char* text;
    std::optional<int> value;
  };
  const Row rows[] = {
      {"1", 1},
      {"2", 2},
      {"-1", -1},
      {"+7", 7},
      {"   1", 1},
      {"0", 0},
      {"00", 0},
      {"0x1", 1},
      {"0X1f", 31},
      {"$1", 1},
      {"$0", 0},
      {"x10", 16},
      {"XfF", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"$000000001", 1},
      {"-$10", 16},  // the sign before a hex prefix has no effect
      {"+0x10", 16},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"", std::nullopt},
      {"true", std::nullopt},
      {"yes", std::nullopt},
      {"1 ", std::nullopt},
      {"\t1", std::nullopt},
      {"- 1", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$G", std::nullopt},
      {"1x", std::nullopt},
      {"--1", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(ParseIntegerText(row.text), row.value) << '"' << row.text << '"';
}

class IniFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-ini-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/tester.ini";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void Write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
  std::string Read() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::string folder_;
  std::string path_;
};

TEST_F(IniFileTest, OpenAndReadTouchNoFile) {
  {
    TIniFile ini(path_);
    EXPECT_EQ(ini.FileName(), path_);
    EXPECT_EQ(ini.ReadString("Pattern", "Item00", "none"), "none");
    TStringList names;
    names.Add("stale");
    ini.ReadSection("Pattern", names);
    EXPECT_EQ(names.Count(), 0) << "the listing empties the target list";
    EXPECT_TRUE(ini.ReadBool("Option", "Global", true));
    EXPECT_EQ(ini.ReadInteger("Action", "ItemIndex", -1), -1);
  }
  EXPECT_EQ(Read(), "<missing>");
}

TEST_F(IniFileTest, ReadsThroughTheRoom) {
  Write("[Pattern]\nzeta=" + std::string(3000, 'z') + "\nalpha=\nalpha=second\n[Option]\nGlobal=0x1\n"
        "IgnoreCase=00\nMultiLine=yes\n[Action]\nItemIndex=$FFFFFFFF\n");
  TIniFile ini(path_);
  TStringList names;
  ini.ReadSection("Pattern", names);
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names.Strings(0), "zeta");
  EXPECT_EQ(names.Strings(1), "alpha");
  EXPECT_EQ(names.Strings(2), "alpha");
  EXPECT_EQ(ini.ReadString("Pattern", "zeta", ""), std::string(2047, 'z'));
  EXPECT_EQ(ini.ReadString("Pattern", "alpha", "d"), "") << "the first of two keys, empty";
  EXPECT_TRUE(ini.ReadBool("Option", "Global", false));
  EXPECT_FALSE(ini.ReadBool("Option", "IgnoreCase", true));
  EXPECT_TRUE(ini.ReadBool("Option", "MultiLine", true)) << "no integer: the default";
  EXPECT_FALSE(ini.ReadBool("Option", "MultiLine", false));
  EXPECT_EQ(ini.ReadInteger("Action", "ItemIndex", 0), -1);
}

// The listing room holds Item00 to Item1941 of the keys that a save writes, and never a cut name after them.
TEST_F(IniFileTest, ListingRoomHolds1942SavedKeys) {
  std::string content = "[Pattern]\n";
  char key[32];
  for (int i = 0; i < 2000; ++i) {
    std::snprintf(key, sizeof key, "Item%.2d", i);
    content += std::string(key) + "=v\n";
  }
  Write(content);
  TIniFile ini(path_);
  TStringList names;
  ini.ReadSection("Pattern", names);
  ASSERT_EQ(names.Count(), 1942);
  EXPECT_EQ(names.Strings(1941), "Item1941");
}

TEST_F(IniFileTest, WritesAndTheRelease) {
  Write("; mine\n[Other]\nk=v\n[Pattern]\nItem00=old\n");
  {
    TIniFile ini(path_);
    ini.EraseSection("Pattern");
    ini.EraseSection("Replace");
    ini.WriteString("Pattern", "Item00", "\\d+");
    ini.WriteBool("Option", "Global", true);
    ini.WriteBool("Option", "IgnoreCase", false);
    ini.WriteInteger("Action", "ItemIndex", -1);
    ini.WriteInteger("Action", "Big", -2147483647 - 1);
    EXPECT_EQ(ini.ReadString("Pattern", "Item00", ""), "\\d+") << "this process sees its writes at once";
  }
  EXPECT_EQ(Read(),
            "; mine\n[Other]\nk=v\n[Pattern]\nItem00=\\d+\n[Option]\nGlobal=1\nIgnoreCase=0\n"
            "[Action]\nItemIndex=-1\nBig=-2147483648\n");
}

TEST_F(IniFileTest, AFailedWriteRaisesWithTheFullPath) {
  Write("[Pattern]\nItem00=a\n");
  chmod(path_.c_str(), 0444);
  TIniFile ini(path_);
  const std::string message = path_ + " に書き込めません";
  try {
    ini.EraseSection("Pattern");
    FAIL() << "no exception";
  } catch (const EIniFileException& error) {
    EXPECT_EQ(error.Message(), message);
  }
  try {
    ini.WriteString("Option", "Global", "1");
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), message);
  }
  ini.EraseSection("Replace");  // nothing to erase: no change, no failure
  chmod(path_.c_str(), 0644);
}

}  // namespace
