// The INI-file object: the integer-text rule (a table), and each operation against a real file in a temporary
// folder: open touches nothing, values and listings whole beyond their first rooms, the section read, Booleans and integers both ways, the write error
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
#include <vector>

#include "vcl/classes.h"

namespace {

// ParseIntegerText answers std::nullopt for a text that is no integer, so a failed parse stays
// distinct from a parsed 0. Spaces may lead but a tab may not, and nothing may follow the digits.
// The limits differ by base: hex may fill all 32 bits, so $FFFFFFFF is -1, while decimal must lie
// in the signed range, so 2147483648 fails.
TEST(IniFileIntegerText, Table) {
  struct Row {
    const char* text;
    std::optional<int> value;
  };
  // The hex limit is on the value, not on the digit count: $000000001 has nine digits and gives 1,
  // while $100000000 needs a 33rd bit and fails. The lowest int is spelled -2147483647 - 1 because
  // 2147483648 does not fit an int.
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
  // The quotes make leading and trailing blanks of a failing row visible.
  for (const Row& row : rows) EXPECT_EQ(ParseIntegerText(row.text), row.value) << '"' << row.text << '"';
}

// Gives each test a folder of its own. Only the folder exists at the start: path_ names a file
// that is missing until Write or the object under test creates it.
class IniFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable buffer and
    // holds the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-ini-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/tester.ini";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next statement opens it. Binary mode keeps them as given.
  void Write(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
  // The marker keeps a file that was never created apart from one that is empty, which reads as
  // "".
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
    // The inner scope destroys the object before Read looks, so the destructor too is shown to
    // create no file.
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
  // zeta's 3,000 bytes exceed the 2,048-byte first room. The Option values cover three cases of
  // ReadBool: 0x1 parses to 1 and is true, 00 parses to 0 and is false, and yes is no integer.
  Write("[Pattern]\nzeta=" + std::string(3000, 'z') + "\nalpha=\nalpha=second\n[Option]\nGlobal=0x1\n"
        "IgnoreCase=00\nMultiLine=yes\n[Action]\nItemIndex=$FFFFFFFF\n");
  TIniFile ini(path_);
  TStringList names;
  ini.ReadSection("Pattern", names);
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(names.Strings(0), "zeta");
  EXPECT_EQ(names.Strings(1), "alpha");
  EXPECT_EQ(names.Strings(2), "alpha");
  EXPECT_EQ(ini.ReadString("Pattern", "zeta", ""), std::string(3000, 'z')) << "whole, beyond the first room";
  EXPECT_EQ(ini.ReadString("Pattern", "alpha", "d"), "") << "the first of two keys, empty";
  EXPECT_TRUE(ini.ReadBool("Option", "Global", false));
  EXPECT_FALSE(ini.ReadBool("Option", "IgnoreCase", true));
  EXPECT_TRUE(ini.ReadBool("Option", "MultiLine", true)) << "no integer: the default";
  EXPECT_FALSE(ini.ReadBool("Option", "MultiLine", false));
  EXPECT_EQ(ini.ReadInteger("Action", "ItemIndex", 0), -1);
}

// Values and listings come back whole whatever their size: around the first rooms (2,048 bytes for a value,
// 16,384 for a listing) and far beyond them.
TEST_F(IniFileTest, ValuesAndListingsComeBackWhole) {
  struct Row {
    const char* name;
    int keys;         // Item00, Item01, ... in [Pattern]
    std::size_t valueBytes;
  };
  // The 1,942 names, each with one terminator, take 100 x 7 + 900 x 8 + 942 x 9 = 16,378 of the
  // listing's 16,384 bytes; one more name makes 16,387 and no longer fits.
  const Row rows[] = {
      {"a value one short of the first room", 1, 2046},
      {"a value that fills the first room", 1, 2047},
      {"a value one beyond it", 1, 2048},
      {"a 3,001-byte value", 1, 3001},
      {"a 1 MB value", 1, 1 << 20},
      {"1,942 keys: the listing's first room", 1942, 1},
      {"1,943 keys", 1943, 1},
      {"5,000 keys", 5000, 3},
      {"100,000 keys", 100000, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string content = "[Pattern]\n";
    char key[32];
    for (int i = 0; i < row.keys; ++i) {
      // At least two digits, more when needed: Item07, Item100.
      std::snprintf(key, sizeof key, "Item%.2d", i);
      std::string value = std::to_string(i);
      // Pads or cuts the number to the row's size: with 3 bytes, 7 becomes 7vv and 4999 becomes
      // 499. The check below must build its expected value in the same way.
      value.resize(row.valueBytes, 'v');
      content += std::string(key) + "=" + value + "\n";
    }
    Write(content);
    TIniFile ini(path_);
    TStringList names, values;
    ini.ReadSection("Pattern", names);
    ini.ReadSectionValues("Pattern", values);
    ASSERT_EQ(names.Count(), row.keys);
    ASSERT_EQ(values.Count(), row.keys);
    // First, middle and last entry; with a single key all three are index 0.
    for (int i : {0, row.keys / 2, row.keys - 1}) {
      std::snprintf(key, sizeof key, "Item%.2d", i);
      std::string value = std::to_string(i);
      value.resize(row.valueBytes, 'v');
      EXPECT_EQ(names.Strings(i), key);
      EXPECT_EQ(values.Strings(i), std::string(key) + "=" + value);
      EXPECT_EQ(ini.ReadString("Pattern", key, ""), value);
    }
  }
}

// A section read gives every key line its own value, where a read by name gives the first key of that name.
TEST_F(IniFileTest, SectionValuesKeepEveryKeyLine) {
  // Blanks around the name and the value are dropped, and only the first equals sign splits a
  // line, so x has the value a=b.
  Write("[Pattern]\n  b = 2 \nB=second b\nempty=\nx=a=b\n[Other]\nk=v\n");
  TIniFile ini(path_);
  TStringList values;
  values.Add("stale");
  // The lower-case name still finds [Pattern], as section names match without regard to case.
  ini.ReadSectionValues("pattern", values);
  std::vector<std::string> got;
  for (int i = 0; i < values.Count(); ++i) got.push_back(values.Strings(i));
  EXPECT_EQ(got, (std::vector<std::string>{"b=2", "B=second b", "empty=", "x=a=b"}));
  // Key names ignore case as well, so B finds the earlier line b and gives 2, not the value of the
  // line spelled B.
  EXPECT_EQ(ini.ReadString("Pattern", "B", ""), "2");
  ini.ReadSectionValues("Missing", values);
  EXPECT_EQ(values.Count(), 0);
}

TEST_F(IniFileTest, WritesAndTheRelease) {
  Write("; mine\n[Other]\nk=v\n[Pattern]\nItem00=old\n");
  {
    // The scope ends before the file is compared, so the destructor has run by then.
    TIniFile ini(path_);
    ini.EraseSection("Pattern");
    // The file has no such section, and the final text shows that erasing it adds nothing.
    ini.EraseSection("Replace");
    ini.WriteString("Pattern", "Item00", "\\d+");
    ini.WriteBool("Option", "Global", true);
    ini.WriteBool("Option", "IgnoreCase", false);
    ini.WriteInteger("Action", "ItemIndex", -1);
    ini.WriteInteger("Action", "Big", -2147483647 - 1);
    EXPECT_EQ(ini.ReadString("Pattern", "Item00", ""), "\\d+") << "this process sees its writes at once";
  }
  // The comment line and [Other] survive untouched. Missing sections and keys are added in the
  // order of the writes, and Booleans are stored as 1 and 0.
  EXPECT_EQ(Read(),
            "; mine\n[Other]\nk=v\n[Pattern]\nItem00=\\d+\n[Option]\nGlobal=1\nIgnoreCase=0\n"
            "[Action]\nItemIndex=-1\nBig=-2147483648\n");
}

TEST_F(IniFileTest, AFailedWriteRaisesWithTheFullPath) {
  Write("[Pattern]\nItem00=a\n");
  // The failure relies on permission bits being enforced, which they are not for root.
  chmod(path_.c_str(), 0444);
  TIniFile ini(path_);
  const std::string message = path_ + " に書き込めません";
  try {
    ini.EraseSection("Pattern");
    // FAIL returns from the test, so a missing exception also skips the steps below.
    FAIL() << "no exception";
  } catch (const EIniFileException& error) {
    EXPECT_EQ(error.Message(), message);
  }
  try {
    // The same object is used after its first failure, and this time the error is caught through
    // the base class Exception.
    ini.WriteString("Option", "Global", "1");
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), message);
  }
  ini.EraseSection("Replace");  // nothing to erase: no change, no failure
  // Runs before ini is destroyed at the end of the test, so its release meets a writable file.
  chmod(path_.c_str(), 0644);
}

}  // namespace
