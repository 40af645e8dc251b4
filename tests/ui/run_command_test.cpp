// The run command and the three actions with the real engine component, through the main window as a user
// drives it: texts typed into the boxes, the action chosen, btnExecute clicked. One table per concern; what
// the boxes would show is read through the recording message seam.
#include <QApplication>
#include <QCursor>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

#include "../support/gui_test_support.h"
#include "settings/settings.h"
#include "ui/frm_regexp.h"
#include "win/codepage.h"

namespace {

std::string A(std::u16string_view text) { return WideToAnsi(text); }

const std::string kMatched = A(u"パターンに一致しました。");
const std::string kNoMatch = A(u"パターンと不一致です。");
const std::string kAskPattern = A(u"正規表現を入力してください。");
const std::string kAskReplacement = A(u"置換文字列を入力してください。");

std::vector<std::string> Entries(const TStrings& list) {
  std::vector<std::string> entries;
  for (int i = 0; i < list.Count(); ++i) entries.push_back(list.Strings(i));
  return entries;
}

// What one run is given: the texts as the user typed them and the chosen action.
struct Input {
  std::string pattern;
  std::string replacement;
  std::string source;
  int action = 0;
  bool global = true, ignoreCase = true, multiLine = false;
};

class RunCommandTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Application->SetTitle("Velmora");
    std::remove(SettingsPath().c_str());
    Application->CreateForm(frmRegExp);
    form_ = frmRegExp;
  }
  void TearDown() override {
    Application->Finalize();
    std::remove(SettingsPath().c_str());
    GuiTest::TearDown();
  }

  // Fills the window as the user would and clicks btnExecute (or, with an empty pattern, where the button is
  // disabled, runs the handler as Enter would if it could).
  void Run(const Input& input) {
    TfrmRegExp& form = *form_;
    form.cobPattern->SetText(input.pattern);
    form.cobPatternChange(nullptr);  // as typing does
    form.cobReplace->SetText(input.replacement);
    form.mmSource->SetText(input.source);
    form.cbGlobal->SetChecked(input.global);
    form.cbIgnoreCase->SetChecked(input.ignoreCase);
    form.cbMultiLine->SetChecked(input.multiLine);
    form.rgAction->SetItemIndex(input.action);
    Click();
  }
  void Click() {
    auto* button = qobject_cast<QPushButton*>(form_->btnExecute->Widget());
    ASSERT_NE(button, nullptr);
    if (button->isEnabled()) {
      QTest::mouseClick(button, Qt::LeftButton);
    } else {
      form_->btnExecuteClick(nullptr);
    }
  }
  // The texts of the boxes shown since the test began, errors prefixed with "error: ".
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const ShownBox& box : messages()) {
      texts.push_back((box.kind == ShownBox::Kind::kError ? "error: " : "") + box.text);
    }
    return texts;
  }

  TfrmRegExp* form_ = nullptr;
};

TEST_F(RunCommandTest, MissingInputIsAskedForAndChangesNothingElse) {
  struct Row {
    const char* name;
    Input input;
    std::string message;
    bool focusOnReplace;
  };
  const Row rows[] = {
      {"empty pattern, Test", {"", "x", "abc", 0}, kAskPattern, false},
      {"empty pattern, Execute", {"", "", "abc", 2}, kAskPattern, false},
      {"empty pattern and replacement, Replace: the pattern is asked first", {"", "", "abc", 1}, kAskPattern, false},
      {"empty replacement, Replace", {"b", "", "abc", 1}, kAskReplacement, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    seam_.shown.clear();
    form_->mmResult->SetText("previous result");
    form_->PageControl1->SetActivePageIndex(0);
    Run(row.input);
    EXPECT_EQ(Shown(), std::vector<std::string>{row.message});
    EXPECT_EQ(form_->mmResult->Text(), "previous result");
    EXPECT_EQ(form_->cobPattern->Items().Count(), 0);
    EXPECT_EQ(form_->cobReplace->Items().Count(), 0);
    EXPECT_EQ(form_->PageControl1->ActivePageIndex(), 0);
    EXPECT_TRUE(row.focusOnReplace ? form_->cobReplace->Focused() : form_->cobPattern->Focused());
  }
}

TEST_F(RunCommandTest, HistoriesTakeEachTextOnceAtTheTop) {
  struct Step {
    Input input;
    std::vector<std::string> patterns, replacements;  // after the step
  };
  const Step steps[] = {
      {{"abc", "", "abc", 0}, {"abc"}, {}},
      {{"abc", "", "abc", 0}, {"abc"}, {}},                      // the same pattern again
      {{"ABC", "", "abc", 0}, {"abc"}, {}},                      // letter case ignored
      {{"d+", "r1", "abc", 0}, {"d+", "abc"}, {"r1"}},          // a replacement under Test is kept too
      {{"e", "r2", "abc", 2}, {"e", "d+", "abc"}, {"r2", "r1"}},
      {{"abc", "R1", "abc", 1}, {"e", "d+", "abc"}, {"r2", "r1"}},  // listed entries keep their positions
      {{" ", "", "abc", 0}, {" ", "e", "d+", "abc"}, {"r2", "r1"}},  // a blank is text
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++) + ": " + step.input.pattern);
    Run(step.input);
    EXPECT_EQ(Entries(form_->cobPattern->Items()), step.patterns);
    EXPECT_EQ(Entries(form_->cobReplace->Items()), step.replacements);
    EXPECT_EQ(form_->cobPattern->Text(), step.input.pattern);  // the edit texts stay as typed
  }
}

TEST_F(RunCommandTest, ActionsAnswerAsTheyShould) {
  struct Row {
    const char* name;
    Input input;
    std::vector<std::string> shown;
    std::string result;  // mmResult afterwards
    int page;            // active page afterwards
  };
  const Row rows[] = {
      {"Test, match", {"b+", "", "abbc", 0}, {kMatched}, "", 0},
      {"Test, no match", {"x", "", "abbc", 0}, {kNoMatch}, "", 0},
      {"Test ignores Global", {"B", "", "abc", 0, false, true}, {kMatched}, "", 0},
      {"Test, IgnoreCase off", {"B", "", "abc", 0, true, false}, {kNoMatch}, "", 0},
      {"Replace, whole text with its CR LF line breaks", {"b", "[$&]", "ab\r\ncb\r\n", 1}, {}, "a[b]\r\nc[b]\r\n", 1},
      {"Replace, first match only without Global", {"b", "x", "abcb", 1, false}, {}, "axcb", 1},
      {"Replace, no match", {"z", "x", "abc", 1}, {kNoMatch}, "", 0},
      // A Replace that matched shows its result even when it equals the source; only no match gives the message.
      {"Replace, every match by itself", {"b", "$&", "abc", 1}, {}, "abc", 1},
      {"Replace, b by b", {"b", "b", "abc", 1}, {}, "abc", 1},
      {"Replace, each word by its group", {"(\\w+)", "$1", "ab cd\r\n", 1}, {}, "ab cd\r\n", 1},
      {"Replace, no match and a replacement that would change nothing", {"z", "z", "abc", 1}, {kNoMatch}, "", 0},
      {"Execute, one line per value, match by match",
       {"(\\w)(\\d)", "", "a1 b2 c3", 2}, {}, "a\r\n1\r\nb\r\n2\r\nc\r\n3\r\n", 1},
      {"Execute, empty values as empty lines", {"(a)|(b)", "", "ab", 2}, {}, "a\r\n\r\n\r\nb\r\n", 1},
      {"Execute without capturing groups", {"b", "", "abc", 2}, {}, "", 1},
      {"Execute, no match", {"(z)", "", "abc", 2}, {kNoMatch}, "", 0},
      {"Execute, Multiline anchors on CR LF", {"^(.)", "", "ab\r\ncd", 2, true, true, true}, {}, "a\r\nc\r\n", 1},
      {"Japanese text", {"(表)", "", A(u"正規表現"), 2}, {}, A(u"表\r\n"), 1},
      {"no action selected", {"b", "", "abc", -1}, {}, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    seam_.shown.clear();
    form_->mmResult->SetText("previous result");
    form_->PageControl1->SetActivePageIndex(0);
    Run(row.input);
    EXPECT_EQ(Shown(), row.shown);
    EXPECT_EQ(form_->mmResult->Text(), row.result);
    EXPECT_EQ(form_->PageControl1->ActivePageIndex(), row.page);
  }
}

// The hourglass is up while the action runs, the arrow over a box shown in the middle of the run, and on every
// path, the error path included, the cursor is back to normal when the run has ended.
TEST_F(RunCommandTest, TheHourGlassLastsAsLongAsTheRun) {
  struct Seen {
    TCursor application;
    Qt::CursorShape shown;  // Qt::ArrowCursor also when no cursor is forced
  };
  class CursorSeam : public TMessageSeam {
   public:
    void ShowMessage(const std::string&, const std::string&) override { Record(); }
    void ShowError(const std::string&, const std::string&) override { Record(); }
    void Record() {
      const QCursor* forced = QApplication::overrideCursor();
      seen.push_back({Screen->Cursor(), forced != nullptr ? forced->shape() : Qt::ArrowCursor});
    }
    std::vector<Seen> seen;
  };
  struct Row {
    const char* name;
    Input input;
    std::vector<TCursor> atBoxes;  // the application's cursor at each box, whose own is always the arrow
  };
  const Row rows[] = {
      {"a Test's message comes during the run", {"b", "", "abc", 0}, {crHourGlass}},
      {"a Replace shows its result", {"b", "x", "abc", 1}, {}},
      {"an Execute's no-match message", {"(z)", "", "abc", 2}, {crHourGlass}},
      {"an invalid pattern's error box comes after the run", {"a(b", "", "abc", 2}, {crDefault}},
      {"a missing pattern is asked for before any run", {"", "", "abc", 0}, {crDefault}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CursorSeam seam;
    TMessageSeam* previous = Application->SetMessageSeam(&seam);
    Run(row.input);
    Application->SetMessageSeam(previous);
    ASSERT_EQ(seam.seen.size(), row.atBoxes.size());
    for (std::size_t i = 0; i < seam.seen.size(); ++i) {
      EXPECT_EQ(seam.seen[i].application, row.atBoxes[i]);
      EXPECT_EQ(seam.seen[i].shown, Qt::ArrowCursor) << "the box shows the arrow";
    }
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass outlived the run";
  }
}

TEST_F(RunCommandTest, ExecuteThenReplaceStartsFromAnEmptiedResult) {
  Run({"(b)", "", "abcb", 2});
  EXPECT_EQ(form_->mmResult->Text(), "b\r\nb\r\n");
  Run({"b", "x", "abcb", 1});
  EXPECT_EQ(form_->mmResult->Text(), "axcx");
}

TEST_F(RunCommandTest, AnInvalidPatternShowsTheEnginesErrorAndIsRemembered) {
  form_->mmResult->SetText("previous result");
  Run({"a(b", "", "abc", 2});
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0], "error: " + A(u"正規表現の中に ')' を指定してください。（2 文字目）."));
  EXPECT_EQ(Entries(form_->cobPattern->Items()), std::vector<std::string>{"a(b"});
  EXPECT_EQ(form_->mmResult->Text(), "");
  // The tool goes on: the next run works.
  seam_.shown.clear();
  Run({"b", "", "abc", 0});
  EXPECT_EQ(Shown(), std::vector<std::string>{kMatched});
}

}  // namespace
