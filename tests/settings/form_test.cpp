// The settings through the main window itself: FormCreate loads the file beside this test executable (the
// settings path of a running program), the close query saves it, and a read-only file there gives way to the
// per-user file. (A save that fails and the question that follows: tests/ui/close_query_test.cpp.) Covers settings/settings.cpp as ui/frm_regexp.cpp uses it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "settings_fixture.h"
#include "../support/gui_test_support.h"
#include "ui/frm_regexp.h"
#include "vcl/forms.h"

namespace {

// Runs the real main form against a settings file on disk and compares the controls and the file's
// text. A test prepares the file, calls FormCreate itself to load it, checks the controls, then
// calls CloseQuery and reads back what was saved. The fixture installs a seam that records
// messages and errors in lists for the tests to inspect. The tests share the one path that
// SettingsPath returns, so they must not run at the same time; the file is removed before and
// after each.
class RecordingSeam : public TMessageSeam {
 public:
  void ShowMessage(const std::string& caption, const std::string& text) override { messages.push_back(text); }
  void ShowError(const std::string& caption, const std::string& text) override { errors.push_back(text); }
  std::vector<std::string> messages;
  std::vector<std::string> errors;
};

std::vector<std::string> Entries(const TStrings& list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list.Count(); ++i) texts.push_back(list.Strings(i));
  return texts;
}

class FormSettings : public testing::Test {
 protected:
  void SetUp() override {
    // A run that ended early may have left a file behind, and the first test depends on there
    // being none.
    std::remove(path_.c_str());
    previous_ = Application->SetMessageSeam(&seam_);
  }
  void TearDown() override {
    // Application outlives the fixture, so it must not keep a pointer to seam_, which goes away
    // with it.
    Application->SetMessageSeam(previous_);
    // One test makes the file read-only, so the normal mode is put back before the file is
    // removed.
    chmod(path_.c_str(), 0644);
    std::remove(path_.c_str());
  }

  const std::string path_ = SettingsPath();
  RecordingSeam seam_;
  TMessageSeam* previous_ = nullptr;
};

TEST_F(FormSettings, WithoutAFileTheDesignedStateAndTheFirstCloseWritesOptionAndAction) {
  TfrmRegExp form;
  form.FormCreate(&form);
  EXPECT_EQ(form.cobPattern->Items().Count(), 0);
  EXPECT_TRUE(form.cbGlobal->Checked());
  EXPECT_TRUE(form.cbIgnoreCase->Checked());
  EXPECT_FALSE(form.cbMultiLine->Checked());
  EXPECT_EQ(form.rgAction->ItemIndex(), 0);
  EXPECT_FALSE(form.cobReplace->Enabled());
  EXPECT_EQ(form.Constraints().MinWidth(), form.Width()) << "the rest of FormCreate ran";
  EXPECT_TRUE(form.CloseQuery());
  // Both histories are empty, and an empty history writes no section, so only Option and Action
  // appear.
  EXPECT_EQ(ReadText(path_), "[Option]\nGlobal=1\nIgnoreCase=1\nMultiLine=0\n[Action]\nItemIndex=0\n");
}

TEST_F(FormSettings, TheExampleFileComesBackAndIsSavedByteForByte) {
  WriteText(path_, kExampleFile);
  TfrmRegExp form;
  form.FormCreate(&form);
  EXPECT_EQ(Entries(form.cobPattern->Items()), (std::vector<std::string>{"\\d+", "[a-z]+"}));
  EXPECT_EQ(Entries(form.cobReplace->Items()), (std::vector<std::string>{"$1-$2"}));
  EXPECT_EQ(form.cobPattern->Text(), "") << "the edit fields are not touched";
  EXPECT_EQ(form.cobReplace->Text(), "");
  EXPECT_TRUE(form.cbGlobal->Checked());
  EXPECT_FALSE(form.cbIgnoreCase->Checked());
  EXPECT_TRUE(form.cbMultiLine->Checked());
  EXPECT_EQ(form.rgAction->ItemIndex(), 1);
  EXPECT_TRUE(form.lblReplace->Enabled()) << "rgActionClick ran for the stored Replace";
  EXPECT_TRUE(form.cobReplace->Enabled());
  // With the loaded file gone, the text compared below can only have been written by the save from
  // the controls. A save that did nothing would otherwise pass.
  std::remove(path_.c_str());
  EXPECT_TRUE(form.CloseQuery());
  EXPECT_EQ(ReadText(path_), kExampleFile);
}

TEST_F(FormSettings, AReadOnlyFileBesideIsReadUntilThePerUserFileExistsAndNeverWritten) {
  SettingsFolder config;
  // Sends the per-user file into a temporary folder, so the test does not touch the settings of
  // whoever runs it.
  ScopedVariable xdg("XDG_CONFIG_HOME", config.Path().c_str());
  const std::string user = config.File("velmora/velmora.ini");
  WriteText(path_, kExampleFile);
  chmod(path_.c_str(), 0444);  // an administrator's defaults
  {
    TfrmRegExp form;
    form.FormCreate(&form);
    EXPECT_EQ(Entries(form.cobPattern->Items()), (std::vector<std::string>{"\\d+", "[a-z]+"}));
    // Inserting at 0 makes the new entry Item00 and moves the two loaded ones to Item01 and Item02
    // in the saved file.
    form.cobPattern->Items().Insert(0, "new");
    EXPECT_TRUE(form.CloseQuery()) << "the per-user file takes the save";
    EXPECT_TRUE(seam_.errors.empty());
  }
  EXPECT_EQ(ReadText(path_), kExampleFile) << "the file beside is never written";
  EXPECT_EQ(ReadText(user),
            "[Pattern]\nItem00=new\nItem01=\\d+\nItem02=[a-z]+\n[Replace]\nItem00=$1-$2\n[Option]\nGlobal=1\n"
            "IgnoreCase=0\nMultiLine=1\n[Action]\nItemIndex=1\n")
      << "the folder is created on the first save";
  // This file has no Action section, while the one beside stores ItemIndex=1. The 0 expected below
  // shows that the two files are not merged.
  WriteText(user, "[Pattern]\nItem00=mine\n");
  TfrmRegExp again;
  again.FormCreate(&again);
  EXPECT_EQ(Entries(again.cobPattern->Items()), std::vector<std::string>{"mine"}) << "now the per-user file is read";
  EXPECT_EQ(again.rgAction->ItemIndex(), 0) << "and the defaults beside are not";
}

}  // namespace
