// LoadSettings on settings files that no save of ours writes: cut at every byte, binary, enormous (50 MB, 100,000
// sections, a 10 MB line), with lone CRs and mixed line ends. The load must end, quickly and without a crash,
// with what the readable part of the file says: every entry whole, and the options and action where they can be
// read. Not timed; the largest row loads in
// well under a second in the plain build; so does a save among 100,000 other sections. Covers settings/settings.cpp over vcl/inifiles.cpp and win/profile.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings_fixture.h"
#include "vcl/extctrls.h"
#include "vcl/inifiles.h"
#include "vcl/stdctrls.h"

namespace {

using Texts = std::vector<std::string>;

Texts Entries(const TStrings& list) {
  Texts texts;
  for (int i = 0; i < list.Count(); ++i) texts.push_back(list.Strings(i));
  return texts;
}

struct Controls {
  Controls() {
    for (const char* item : {"Test", "Replace", "Execute"}) action.Items().Add(item);
    action.SetItemIndex(0);
    global.SetChecked(true);
    ignoreCase.SetChecked(true);
  }
  SettingsControls Get() { return SettingsControls{patterns, replaces, global, ignoreCase, multiLine, action}; }

  TStringList patterns;
  TStringList replaces;
  TCheckBox global{nullptr};
  TCheckBox ignoreCase{nullptr};
  TCheckBox multiLine{nullptr};
  TRadioGroup action{nullptr};
};

std::string Keys(const std::string& section, int count, const std::string& value) {
  std::string text = "[" + section + "]\n";
  for (int i = 0; i < count; ++i) text += "Item" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "=" + value + "\n";
  return text;
}

// Bytes of every value 0..255 from a fixed generator, so that NULs, CRs, "[", "=" and UTF-8 lead bytes all occur.
std::string Binary(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

const std::string kTail = "[Option]\nGlobal=0\nMultiLine=1\n[Action]\nItemIndex=2\n";

struct Row {
  const char* name;
  std::function<std::string()> file;
  std::function<void(const Controls&)> check;  // of what the load left in the controls
};

void ExpectTail(const Controls& c, const char* name) {
  EXPECT_FALSE(c.global.Checked()) << name;
  EXPECT_TRUE(c.ignoreCase.Checked()) << name;
  EXPECT_TRUE(c.multiLine.Checked()) << name;
  EXPECT_EQ(c.action.ItemIndex(), 2) << name;
}

TEST(SettingsHostileFile, LoadEndsWithWhatCanBeRead) {
  const Row rows[] = {
      {"100,000 sections before the histories, which hold more keys than the listing's first room",
       [] {
         std::string text;
         for (int i = 0; i < 100000; ++i) text += "[S" + std::to_string(i) + "]\nk=v\n";
         return text + Keys("Pattern", 3000, "p") + Keys("Replace", 3000, "r") + kTail;
       },
       [](const Controls& c) {
         EXPECT_EQ(Entries(c.patterns), Texts(3000, "p"));
         EXPECT_EQ(Entries(c.replaces), Texts(3000, "r"));
         ExpectTail(c, "100,000 sections");
       }},
      {"a 10 MB value and a 10 MB line without line end",
       [] { return Keys("Pattern", 1, std::string(10 << 20, 'x')) + kTail + "[" + std::string(10 << 20, 'y'); },
       [](const Controls& c) {
         EXPECT_EQ(Entries(c.patterns), Texts{std::string(10 << 20, 'x')});
         ExpectTail(c, "10 MB lines");
       }},
      {"50 MB in all: 100,000 sections of 500-byte values, the histories at the end",
       [] {
         std::string text;
         const std::string value(500, 'v');
         for (int i = 0; i < 100000; ++i) text += "[Pattern]\nItem" + std::to_string(i) + "=" + value + "\n";
         return text + kTail;
       },
       [](const Controls& c) {
         EXPECT_EQ(c.patterns.Count(), 100000) << "the sections of one name count as one";
         EXPECT_EQ(c.patterns.Strings(99999), std::string(500, 'v'));
         ExpectTail(c, "50 MB");
       }},
      {"lone CRs: the whole file is one header line", [] { return "[Pattern]\rItem00=a\rItem01=b\r\n" + kTail; },
       [](const Controls& c) {
         EXPECT_TRUE(Entries(c.patterns).empty());
         ExpectTail(c, "lone CRs");
       }},
      {"mixed line ends and a CR that starts a key name",
       [] { return "[Pattern]\r\nItem00=a\n\rItem01=b\r\nItem02=c\r\r\n[Option]\r\nGlobal=0\nMultiLine=1\r\n"
                   "[Action]\nItemIndex=2\r"; },
       [](const Controls& c) {
         EXPECT_EQ(Entries(c.patterns), (Texts{"a", "b", "c\r"}));
         ExpectTail(c, "mixed line ends");
       }},
      {"8 MB of binary bytes", [] { return Binary(8 << 20); }, [](const Controls&) {}},
      {"binary bytes between the sections",
       [] { return Keys("Pattern", 2, "p") + Binary(1 << 20) + "\n" + Keys("Replace", 1, "r") + kTail; },
       [](const Controls& c) {
         EXPECT_EQ(Entries(c.replaces), Texts{"r"});
         ExpectTail(c, "binary between");
       }},
      {"4 MB of NULs", [] { return std::string(4 << 20, '\0'); },
       [](const Controls& c) { EXPECT_TRUE(Entries(c.patterns).empty()); }},
      {"5,000,000 empty lines", [] { return std::string(5000000, '\n') + kTail; },
       [](const Controls& c) { ExpectTail(c, "empty lines"); }},
  };
  for (const Row& row : rows) {
    SettingsFolder folder;
    std::string path = folder.File("velmora.ini");
    std::string content = row.file();
    WriteText(path, content);
    Controls controls;
    LoadSettings(controls.Get(), path);
    row.check(controls);
    EXPECT_EQ(ReadText(path).size(), content.size()) << row.name << ": the load writes nothing";
  }
}

// The save's thousands of writes into a file of 100,000 other sections: every section stays, and the histories
// come back whole.
TEST(SettingsHostileFile, SaveAmongManySections) {
  SettingsFolder folder;
  std::string path = folder.File("velmora.ini");
  std::string others;
  for (int i = 0; i < 100000; ++i) others += "[S" + std::to_string(i) + "]\nk=v\n";
  WriteText(path, others + Keys("Pattern", 3, "old"));
  Texts patterns;
  for (int i = 0; i < 1900; ++i) patterns.push_back("p" + std::to_string(i));
  Controls controls;
  for (const std::string& text : patterns) controls.patterns.Add(text);
  controls.replaces.Add("r");
  SaveSettings(controls.Get(), path);
  std::string saved = ReadText(path);
  EXPECT_EQ(saved.substr(0, others.size()), others) << "the other sections stay, byte for byte";
  Controls next;
  LoadSettings(next.Get(), path);
  EXPECT_EQ(Entries(next.patterns), patterns);
  EXPECT_EQ(Entries(next.replaces), Texts{"r"});
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("S99999", "k", ""), "v");
}

TEST(SettingsHostileFile, CutAtEveryByte) {
  const std::string full = std::string("\xEF\xBB\xBF") + kExampleFile;
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SettingsFolder folder;
    std::string path = folder.File("velmora.ini");
    WriteText(path, full.substr(0, length));
    Controls controls;
    LoadSettings(controls.Get(), path);
    // A cut file gives a part of each history, and a cut value is a start of the whole one.
    Texts patterns = Entries(controls.patterns), whole = {"\\d+", "[a-z]+"};
    ASSERT_LE(patterns.size(), whole.size()) << length;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      EXPECT_EQ(whole[i].substr(0, patterns[i].size()), patterns[i]) << "cut at " << length;
    }
    EXPECT_LE(controls.replaces.Count(), 1) << length;
    int index = controls.action.ItemIndex();
    EXPECT_TRUE(index == 0 || index == 1) << "cut at " << length;
  }
}

}  // namespace
