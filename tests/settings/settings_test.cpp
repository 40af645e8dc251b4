// LoadSettings and SaveSettings on lists and controls of their own, against files in a temporary folder: the
// settings path rule, load and save tables, round trips, a refusing list, an unwritable file. Covers
// settings/settings.cpp (the main window's own use is in form_test.cpp).
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "settings_fixture.h"
#include "vcl/extctrls.h"
#include "vcl/inifiles.h"
#include "vcl/stdctrls.h"

namespace {

using Texts = std::vector<std::string>;

// Copies the list into a vector, so that one EXPECT_EQ compares count, order and texts and prints
// both sides when they differ.
Texts Entries(const TStrings& list) {
  Texts texts;
  for (int i = 0; i < list.Count(); ++i) texts.push_back(list.Strings(i));
  return texts;
}

// Replaces whatever the list held; order, duplicates and empty texts are kept as given.
void Fill(TStrings& list, const Texts& texts) {
  list.Clear();
  for (const std::string& text : texts) list.Add(text);
}

TEST(SettingsPathFor, Table) {
  struct Row {
    const char* executable;
    const char* settings;
  };
  // Only the last extension of the file name gives way: a.b.bin becomes a.b.ini, the dot in the
  // folder tools.old is left alone, a bare trailing dot counts as an empty extension, and a name
  // without a dot gets .ini appended.
  const Row rows[] = {
      {"/opt/velmora/velmora", "/opt/velmora/velmora.ini"},
      {"/home/u/tools.old/velmora", "/home/u/tools.old/velmora.ini"},
      {"/home/u/a.b.bin", "/home/u/a.b.ini"},
      {"/home/u/tester.", "/home/u/tester.ini"},
      {"/home/u/c:tester", "/home/u/c:tester.ini"},
      {"/home/u/パターン.exe", "/home/u/パターン.ini"},
      {"tester", "tester.ini"},
  };
  for (const Row& row : rows) EXPECT_EQ(SettingsPathFor(row.executable), row.settings) << row.executable;
  std::string own = SettingsPath();
  // The expected name follows from the name of the test executable, so renaming that target means
  // changing this text. Only the part from the last slash on is compared, as the folder depends on
  // the build.
  EXPECT_EQ(own.substr(own.rfind('/')), "/settings_settings.ini") << own;
}

// The window's controls in their designed state: Global and IgnoreCase checked, MultiLine not, Test selected;
// clicks counts the runs of the action group's click handler (rgActionClick).
struct Window {
  Window() {
    for (const char* item : {"Test", "Replace", "Execute"}) action.Items().Add(item);
    action.SetItemIndex(0);
    global.SetChecked(true);
    ignoreCase.SetChecked(true);
    // Attached last, so that selecting entry 0 above cannot add to clicks. The handler holds this,
    // so a Window has to stay where it was constructed.
    action.OnClick = [this](TObject*) { ++clicks; };
  }
  // Reads the patterns pointer at the time of the call, so a test that swaps the list must do so
  // before it asks for the controls.
  SettingsControls Controls() { return SettingsControls{*patterns, replaces, global, ignoreCase, multiLine, action}; }

  TStringList patternList;
  // Points to the window's own list unless a test puts another one in its place, as the refusing
  // list test does; that list must then outlive the use of the controls.
  TStrings* patterns = &patternList;
  TStringList replaces;
  TCheckBox global{nullptr};
  TCheckBox ignoreCase{nullptr};
  TCheckBox multiLine{nullptr};
  TRadioGroup action{nullptr};
  int clicks = 0;
};

class SettingsTest : public testing::Test {
 protected:
  SettingsFolder folder_;
  // Built from folder_, so it must stay declared after it. The file itself does not exist until a
  // test writes or saves it.
  std::string path_ = folder_.File("velmora.ini");
};

TEST(SettingsLoad, Table) {
  struct Row {
    const char* name;
    std::string file;  // "<missing>": no file
    Texts patterns;
    Texts replaces;
    bool global, ignoreCase, multiLine;
    int itemIndex;
    int clicks;  // runs of rgActionClick
  };
  // Repeats the designed option values and ends inside [Action], so a row only appends its
  // ItemIndex line and nothing but that line can change the outcome.
  const std::string kept = "[Option]\nGlobal=1\nIgnoreCase=1\nMultiLine=0\n[Action]\n";
  // The click count tells a changed selection from an unchanged one: index 5 is brought down to
  // the last entry, 2, and clicks once, index 0 is already selected and does not click, and -3
  // ends as -1 without a click. For the options, 0 and a blank-padded 00 uncheck, while true, yes,
  // $1 and 0x1 check.
  const Row rows[] = {
      {"no file: the designed state", "<missing>", {}, {}, true, true, false, 0, 0},
      {"the example file", kExampleFile, {"\\d+", "[a-z]+"}, {"$1-$2"}, true, false, true, 1, 1},
      {"keys in file order whatever their names", "[Pattern]\nzeta=z\nalpha=a\nItem00=0\n", {"z", "a", "0"}, {},
       true, true, false, 0, 0},
      {"duplicates and empty values", "[Replace]\nItem00=x\nItem01=x\nItem02=\n", {}, {"x", "x", ""}, true, true,
       false, 0, 0},
      {"a 3,001-character entry comes back whole", "[Pattern]\nItem00=" + std::string(3001, 'p') + "\n",
       {std::string(3001, 'p')}, {}, true, true, false, 0, 0},
      {"two keys of one name give their own values", "[Pattern]\nItem00=a\nitem00=b\n", {"a", "b"}, {}, true, true,
       false, 0, 0},
      {"option texts", "[Option]\nGlobal=0\nIgnoreCase=true\nMultiLine=$1\n", {}, {}, false, true, true, 0, 0},
      {"options with blanks", "[Option]\nGlobal=   00\nIgnoreCase=yes\nMultiLine=0x1\n", {}, {}, false, true, true,
       0, 0},
      {"ItemIndex 5 selects Execute", kept + "ItemIndex=5\n", {}, {}, true, true, false, 2, 1},
      {"ItemIndex -3 clears the selection", kept + "ItemIndex=-3\n", {}, {}, true, true, false, -1, 0},
      {"ItemIndex abc keeps it", kept + "ItemIndex=abc\n", {}, {}, true, true, false, 0, 0},
      {"ItemIndex 0 changes nothing", kept + "ItemIndex=0\n", {}, {}, true, true, false, 0, 0},
      {"ItemIndex 1 runs the click", kept + "ItemIndex=1\n", {}, {}, true, true, false, 1, 1},
  };
  for (const Row& row : rows) {
    SettingsFolder folder;
    std::string path = folder.File("velmora.ini");
    Window window;  // every row starts from the designed state
    if (row.file != "<missing>") WriteText(path, row.file);
    LoadSettings(window.Controls(), path);
    EXPECT_EQ(Entries(*window.patterns), row.patterns) << row.name;
    EXPECT_EQ(Entries(window.replaces), row.replaces) << row.name;
    EXPECT_EQ(window.global.Checked(), row.global) << row.name;
    EXPECT_EQ(window.ignoreCase.Checked(), row.ignoreCase) << row.name;
    EXPECT_EQ(window.multiLine.Checked(), row.multiLine) << row.name;
    EXPECT_EQ(window.action.ItemIndex(), row.itemIndex) << row.name;
    EXPECT_EQ(window.clicks, row.clicks) << row.name;
    // ReadText gives "<missing>" for an absent file, the same text the row uses, so this also
    // proves that a load does not create the file.
    EXPECT_EQ(ReadText(path), row.file) << row.name << ": the load writes nothing";
  }
}

TEST(SettingsSave, Table) {
  struct Row {
    const char* name;
    std::string before;  // "<missing>": no file
    Texts patterns;
    Texts replaces;
    bool global, ignoreCase, multiLine;
    int itemIndex;
    std::string after;
  };
  // The last row shows how an existing file is updated: Global changes in its place, missing
  // option keys go after Extra, foreign lines and the CRLF line ends survive, and the old
  // [Pattern] section is dropped and written anew at the end. An empty history leaves no section
  // behind.
  const Row rows[] = {
      {"first close with empty histories", "<missing>", {}, {}, true, true, false, 0,
       "[Option]\nGlobal=1\nIgnoreCase=1\nMultiLine=0\n[Action]\nItemIndex=0\n"},
      {"the example, byte for byte", "<missing>", {"\\d+", "[a-z]+"}, {"$1-$2"}, true, false, true, 1,
       kExampleFile},
      {"empty histories erase both sections", kExampleFile, {}, {}, true, false, true, -1,
       "[Option]\nGlobal=1\nIgnoreCase=0\nMultiLine=1\n[Action]\nItemIndex=-1\n"},
      {"other sections and keys stay", "; mine\r\n[Pattern]\r\nItem00=old\r\n[Mine]\r\na=b\r\n[Option]\r\n"
       "Global=0\r\nExtra=9\r\n[Action]\r\nItemIndex=2\r\n",
       {"new", ""}, {}, true, true, false, 0,
       "; mine\r\n[Mine]\r\na=b\r\n[Option]\r\nGlobal=1\r\nExtra=9\r\nIgnoreCase=1\r\nMultiLine=0\r\n[Action]\r\n"
       "ItemIndex=0\r\n[Pattern]\r\nItem00=new\r\nItem01=\r\n"},
  };
  for (const Row& row : rows) {
    SettingsFolder folder;
    std::string path = folder.File("velmora.ini");
    Window window;
    if (row.before != "<missing>") WriteText(path, row.before);
    Fill(*window.patterns, row.patterns);
    Fill(window.replaces, row.replaces);
    window.global.SetChecked(row.global);
    window.ignoreCase.SetChecked(row.ignoreCase);
    window.multiLine.SetChecked(row.multiLine);
    window.action.SetItemIndex(row.itemIndex);
    SaveSettings(window.Controls(), path);
    EXPECT_EQ(ReadText(path), row.after) << row.name;
  }
}

TEST_F(SettingsTest, HistoriesRoundTripInOrder) {
  Texts patterns;
  // The texts count down from p100 to p0 while the key numbers count up, so entry 99 is p1 and
  // entry 100 is p0. A load that sorted by key name would put Item100 before Item11 and fail the
  // comparison below.
  for (int i = 0; i < 101; ++i) patterns.push_back("p" + std::to_string(100 - i));
  Window window;
  Fill(*window.patterns, patterns);
  Fill(window.replaces, {"same", "same", ""});
  SaveSettings(window.Controls(), path_);
  std::string file = ReadText(path_);
  // Also pins the key format, two digits that grow to three at 100, and that [Replace] follows
  // directly after the last pattern.
  EXPECT_NE(file.find("\nItem99=p1\nItem100=p0\n[Replace]\n"), std::string::npos) << file.substr(0, 200);

  // A fresh window starts with empty lists, so whatever is compared here can only have come from
  // the file.
  Window next;
  LoadSettings(next.Controls(), path_);
  EXPECT_EQ(Entries(*next.patterns), patterns);
  EXPECT_EQ(Entries(next.replaces), (Texts{"same", "same", ""}));
}

// However many and however long, the entries of both histories come back whole and in order at the next
// load, and again after a second save and load.
TEST(SettingsRoundTrip, HistoriesComeBackWhole) {
  auto numbered = [](int count, std::size_t length) {
    Texts texts;
    for (int i = 0; i < count; ++i) {
      std::string text = std::to_string(count - i) + ":";
      // Pads with x but never cuts, so the leading number stays whole and each text is distinct:
      // numbered(5000, 8) starts with "5000:xxx", and with length 3 the first text stays "5000:"
      // while the last is "1:x".
      text.resize(std::max(text.size(), length), 'x');
      texts.push_back(text);
    }
    return texts;
  };
  struct Row {
    const char* name;
    Texts patterns;
    Texts replaces;
  };
  const Row rows[] = {
      {"a 3,001-character entry", {std::string(3001, 'p'), "short"}, {std::string(3001, 'r')}},
      {"entries around the first value room", {std::string(2047, 'a'), std::string(2048, 'b'), std::string(4096, 'c')},
       {}},
      {"1,943 entries, one beyond the first listing room", numbered(1943, 1), {"r"}},
      {"5,000 entries in each history", numbered(5000, 8), numbered(5000, 3)},
      {"100 entries of 10,000 characters", numbered(100, 10000), {}},
  };
  for (const Row& row : rows) {
    SettingsFolder folder;
    const std::string path = folder.File("velmora.ini");
    Window window;
    Fill(*window.patterns, row.patterns);
    Fill(window.replaces, row.replaces);
    SaveSettings(window.Controls(), path);
    Window next;
    LoadSettings(next.Controls(), path);
    // Compared whole but not printed: a failure names the row and the first entry that differs.
    auto expectSame = [&row](const Texts& got, const Texts& want, const char* what) {
      // The form with both end iterators stops at the shorter list, so lists of different length
      // are fine: if only the first 3 of 5 entries came back, the difference is reported at 3.
      const auto differs = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
      EXPECT_TRUE(got == want) << row.name << ": " << what << " has " << got.size() << " of " << want.size()
                               << " entries, the first difference at " << (differs.first - got.begin());
    };
    expectSame(Entries(*next.patterns), row.patterns, "the pattern history");
    expectSame(Entries(next.replaces), row.replaces, "the replacement history");
    // Saves what was loaded rather than the first window, and onto a file that already has the
    // sections, so replacing long histories is covered as well as creating them.
    SaveSettings(next.Controls(), path);  // and once more: nothing is lost on the second round either
    Window third;
    LoadSettings(third.Controls(), path);
    expectSame(Entries(*third.patterns), row.patterns, "the pattern history after a second round");
    expectSame(Entries(third.replaces), row.replaces, "the replacement history after a second round");
  }
}

TEST_F(SettingsTest, ARefusingListEndsTheLoad) {
  WriteText(path_, std::string(kExampleFile) + "[Pattern]\nItem02=third\n");
  // The example holds two patterns, so with room for one the load already fails at the second,
  // [a-z]+.
  RefusingList refusing(1);
  Window window;
  window.patterns = &refusing;
  try {
    LoadSettings(window.Controls(), path_);
    // FAIL returns from the test, so the checks after the handler run only when the expected
    // exception was caught.
    FAIL() << "no exception";
  } catch (const EOutOfResources& error) {
    EXPECT_EQ(error.Message(), "行を挿入できません");
  }
  EXPECT_EQ(Entries(refusing), Texts{"\\d+"}) << "what was loaded stays";
  EXPECT_TRUE(Entries(window.replaces).empty()) << "the rest of the load is skipped";
  // The file says MultiLine=1 and ItemIndex=1, so finding the designed values unchecked and 0
  // shows that the load stopped before reaching them.
  EXPECT_FALSE(window.multiLine.Checked());
  EXPECT_EQ(window.action.ItemIndex(), 0);
}

TEST_F(SettingsTest, AnUnwritableFileEndsTheSaveWithTheFullPath) {
  WriteText(path_, kExampleFile);
  // Only the file loses its write permission while the folder stays writable, so the refusal has
  // to come from the mode of the file itself.
  chmod(path_.c_str(), 0444);
  Window window;
  Fill(*window.patterns, {"x"});
  try {
    SaveSettings(window.Controls(), path_);
    FAIL() << "no exception";
  } catch (const EIniFileException& error) {
    EXPECT_EQ(error.Message(), path_ + " に書き込めません");
  }
  // A refused save must leave the previous settings complete, not cut short or partly rewritten.
  EXPECT_EQ(ReadText(path_), kExampleFile);
  chmod(path_.c_str(), 0644);
  SaveSettings(window.Controls(), path_);  // once the file can be written, the save goes through
  // Both old history sections are gone: the one pattern is written to a new section at the end,
  // and the empty replacement list writes none. The option values are those of the designed state,
  // not of the example.
  EXPECT_EQ(ReadText(path_),
            "[Option]\nGlobal=1\nIgnoreCase=1\nMultiLine=0\n[Action]\nItemIndex=0\n[Pattern]\nItem00=x\n");
}

}  // namespace
