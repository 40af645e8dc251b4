// The close of the main window when its settings cannot be saved: the error box names the file, then the
// question "設定を保存せずに終了しますか？"; いいえ (the default) keeps the window open with nothing lost and the
// next close after the cause is gone saves and ends; はい ends without saving; at the end of the desktop session
// the window ends without asking and says why on standard error. The settings go to the per-user file here:
// the file beside this test executable is made unusable (a folder stands in its place).
// Covers ui/frm_regexp.cpp (FormCloseQuery) with the toolkit's close and session query (vcl/forms.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "../support/gui_test_support.h"
#include "settings/settings.h"
#include "ui/frm_regexp.h"

namespace {

const std::string kQuestion = "設定を保存せずに終了しますか？";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return in ? content.str() : "<missing>";
}

class CloseQueryTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Application->SetTitle("Velmora");
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-close-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    scratch_ = pattern;
    std::remove(SettingsPath().c_str());
    ASSERT_EQ(mkdir(SettingsPath().c_str(), 0700), 0) << "a folder where the file beside would go";
  }
  void TearDown() override {
    Application->Finalize();
    rmdir(SettingsPath().c_str());
    std::error_code ignored;
    std::filesystem::permissions(scratch_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(scratch_, ignored);
    GuiTest::TearDown();
  }
  TfrmRegExp& Open() {
    Application->CreateForm(frmRegExp);
    frmRegExp->cobPattern->Items().Add("kept");
    frmRegExp->Show();
    return *frmRegExp;
  }
  std::string scratch_;
};

TEST_F(CloseQueryTest, NoKeepsTheWindowOpenUntilTheCauseIsGoneThenTheCloseSaves) {
  struct Row {
    const char* name;
    // Makes the cause and returns the XDG_CONFIG_HOME that meets it.
    std::function<std::string(const std::string& scratch)> cause;
    // Removes the cause; returns the XDG_CONFIG_HOME to use from then on.
    std::function<std::string(const std::string& scratch)> cure;
    bool needsUnprivileged;  // root writes into any folder
  };
  const Row rows[] = {
      {"XDG_CONFIG_HOME is a file",
       [](const std::string& scratch) {
         std::ofstream(scratch + "/config") << "not a folder";
         return scratch + "/config";
       },
       [](const std::string& scratch) {
         std::remove((scratch + "/config").c_str());
         return scratch + "/config";
       },
       false},
      {"XDG_CONFIG_HOME is a folder the user cannot write",
       [](const std::string& scratch) {
         mkdir((scratch + "/config").c_str(), 0500);
         return scratch + "/config";
       },
       [](const std::string& scratch) {
         chmod((scratch + "/config").c_str(), 0700);
         return scratch + "/config";
       },
       true},
      {"XDG_CONFIG_HOME is longer than the system's limit",
       [](const std::string& scratch) { return scratch + "/" + std::string(5000, 'x'); },
       [](const std::string& scratch) { return scratch + "/config"; }, false},
  };
  for (const Row& row : rows) {
    if (row.needsUnprivileged && geteuid() == 0) {
      std::printf("skipped for root (tests/e2e/installed_e2e.sh runs it as a user): %s\n", row.name);
      continue;
    }
    seam_.shown.clear();
    std::filesystem::remove_all(scratch_ + "/config");
    const std::string xdg = row.cause(scratch_);
    ScopedVariable variable("XDG_CONFIG_HOME", xdg.c_str());
    const std::string file = xdg + "/velmora/velmora.ini";
    TfrmRegExp& form = Open();
    form.Close();
    EXPECT_TRUE(form.Showing()) << row.name << ": いいえ keeps the window open";
    ASSERT_EQ(messages().size(), 2u) << row.name;
    EXPECT_EQ(messages()[0].kind, ShownBox::Kind::kError) << row.name;
    EXPECT_EQ(messages()[0].text, file + " に書き込めません.") << row.name;
    EXPECT_EQ(messages()[1].kind, ShownBox::Kind::kQuestion) << row.name;
    EXPECT_EQ(messages()[1].caption, "Velmora") << row.name;
    EXPECT_EQ(messages()[1].text, kQuestion) << row.name;
    EXPECT_EQ(form.cobPattern->Items().Count(), 1) << row.name << ": nothing lost";

    const std::string cured = row.cure(scratch_);
    ScopedVariable cure("XDG_CONFIG_HOME", cured.c_str());
    form.Close();
    EXPECT_FALSE(form.Showing()) << row.name << ": the save after the cure ends";
    EXPECT_EQ(messages().size(), 2u) << row.name << ": no box for a save that succeeds";
    EXPECT_NE(ReadFile(cured + "/velmora/velmora.ini").find("Item00=kept"), std::string::npos) << row.name;
    Application->Finalize();
  }
}

TEST_F(CloseQueryTest, YesEndsWithoutSaving) {
  const std::string xdg = scratch_ + "/config";
  std::ofstream(xdg) << "not a folder";
  ScopedVariable variable("XDG_CONFIG_HOME", xdg.c_str());
  seam_.answer = true;
  TfrmRegExp& form = Open();
  form.Close();
  EXPECT_FALSE(form.Showing());
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[1].kind, ShownBox::Kind::kQuestion);
  EXPECT_EQ(ReadFile(xdg), "not a folder");
}

TEST_F(CloseQueryTest, AtTheEndOfTheSessionAFailedSaveEndsWithoutAskingAndSaysWhyOnStandardError) {
  const std::string xdg = scratch_ + "/config";
  std::ofstream(xdg) << "not a folder";
  ScopedVariable variable("XDG_CONFIG_HOME", xdg.c_str());
  Open();
  testing::internal::CaptureStderr();
  const bool agreed = Application->QueryEndSession();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(agreed) << "the failed save does not block the logout";
  EXPECT_TRUE(messages().empty()) << "nobody is asked";
  EXPECT_EQ(said, "velmora: " + xdg + "/velmora/velmora.ini に書き込めません; closing without saving the settings\n");
  EXPECT_FALSE(Application->EndingSession()) << "a later close asks again";
}

}  // namespace
