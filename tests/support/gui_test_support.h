// For widget tests: the application object started once over the test run's QApplication (see
// gui_test_main.cpp), and a message seam that records the boxes instead of showing them.
// VCL_TRY_EXPECT waits for a condition that the event loop brings about.
// Use: derive the fixture from GuiTest; messages() lists what the plain message box and the error box would
// have shown since the test began; seam_.answer is the answer to a question.
#pragma once

#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "vcl/forms.h"

// Waits (processing events, up to 5 s) until condition holds; a gtest failure otherwise. Instead of sleeps.
#define VCL_TRY_EXPECT(condition) EXPECT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 5000)) << #condition

struct ShownBox {
  enum class Kind { kMessage, kError, kQuestion };
  Kind kind;
  std::string caption;
  std::string text;
};

class RecordingMessageSeam : public TMessageSeam {
 public:
  void ShowMessage(const std::string& caption, const std::string& text) override {
    shown.push_back({ShownBox::Kind::kMessage, caption, text});
  }
  void ShowError(const std::string& caption, const std::string& text) override {
    shown.push_back({ShownBox::Kind::kError, caption, text});
  }
  bool AskYesNo(const std::string& caption, const std::string& text) override {
    shown.push_back({ShownBox::Kind::kQuestion, caption, text});
    return answer;
  }
  std::vector<ShownBox> shown;
  bool answer = false;  // what the user answers a question: いいえ, the default, unless a test says はい
};

// Sets an environment variable (or unsets it, for nullptr) for its own lifetime, then restores what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedVariable() { previous_ ? setenv(name_, previous_->c_str(), 1) : unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();  // once per process in effect: the QApplication exists, COM is initialised once
    previous_ = Application->SetMessageSeam(&seam_);
  }
  void TearDown() override { Application->SetMessageSeam(previous_); }

  const std::vector<ShownBox>& messages() const { return seam_.shown; }

  RecordingMessageSeam seam_;

 private:
  TMessageSeam* previous_ = nullptr;
};
