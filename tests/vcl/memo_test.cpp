// The multi-line text area: CR LF in its whole text, its lines as TStrings with appends batched per event,
// Enter and Tab, and texts of tens of megabytes.
#include <QPlainTextEdit>
#include <QTest>

#include "../support/gui_test_support.h"
#include "vcl/stdctrls.h"

namespace {

class MemoForm : public TForm {
 public:
  MemoForm() {
    SetClientSize(300, 300);
    first = new TMemo(this);
    first->SetBounds(0, 0, 300, 150);
    first->SetTabOrder(0);
    second = new TMemo(this);
    second->SetBounds(0, 150, 300, 150);
    second->SetTabOrder(1);
  }
  TMemo* first;
  TMemo* second;
};

class MemoTest : public GuiTest {
 protected:
  MemoForm form;
  TMemo& memo = *form.first;
  QPlainTextEdit* Edit() { return static_cast<QPlainTextEdit*>(memo.Widget()); }
};

TEST_F(MemoTest, TextAndLinesAgree) {
  struct Row {
    const char* name;
    std::string set;
    std::string text;  // Text() afterwards
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"empty", "", "", {}},
      {"one line", "abc", "abc", {"abc"}},
      {"CR LF", "a\r\nb", "a\r\nb", {"a", "b"}},
      {"a final break starts no line", "a\r\nb\r\n", "a\r\nb\r\n", {"a", "b"}},
      {"empty lines count", "\r\n\r\nx", "\r\n\r\nx", {"", "", "x"}},
      {"lone LF and lone CR break lines too", "a\nb\rc", "a\r\nb\r\nc", {"a", "b", "c"}},
  };
  for (const Row& row : rows) {
    memo.SetText(row.set);
    EXPECT_EQ(memo.Text(), row.text) << row.name;
    ASSERT_EQ(memo.Lines().Count(), static_cast<int>(row.lines.size())) << row.name;
    for (std::size_t i = 0; i < row.lines.size(); ++i) {
      EXPECT_EQ(memo.Lines().Strings(static_cast<int>(i)), row.lines[i]) << row.name << " line " << i;
    }
  }
}

TEST_F(MemoTest, AddAppendsALineEndingWithCrLf) {
  EXPECT_EQ(memo.Lines().Add("one"), 0);
  EXPECT_EQ(memo.Lines().Add(""), 1);
  EXPECT_EQ(memo.Lines().Add("two\r\nlines"), 2);
  EXPECT_EQ(memo.Text(), "one\r\n\r\ntwo\r\nlines\r\n");
  memo.SetText("open end");
  memo.Lines().Add("next");
  EXPECT_EQ(memo.Text(), "open end\r\nnext\r\n");
  memo.Lines().Insert(0, "head");
  EXPECT_EQ(memo.Text(), "head\r\nopen end\r\nnext\r\n");
  memo.Clear();
  EXPECT_EQ(memo.Text(), "");
  EXPECT_EQ(memo.Lines().Count(), 0);
}

TEST_F(MemoTest, AddedLinesReachTheWidgetWhenControlReturnsToTheLoop) {
  memo.Lines().Add("a");
  memo.Lines().Add("b");
  EXPECT_TRUE(Edit()->document()->isEmpty()) << "each Add went to the widget at once";
  VCL_TRY_EXPECT(Edit()->toPlainText() == "a\nb\n");
}

TEST_F(MemoTest, ClearDropsLinesNotYetShown) {
  memo.Lines().Add("gone");
  memo.Clear();
  QCoreApplication::processEvents();
  EXPECT_EQ(memo.Text(), "");
}

TEST_F(MemoTest, EnterBreaksTheLineTabMovesTheFocusOn) {
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
  memo.SetFocus();
  VCL_TRY_EXPECT(memo.Focused());
  QTest::keyClicks(Edit(), "ab");
  QTest::keyClick(Edit(), Qt::Key_Return);
  QTest::keyClicks(Edit(), "c");
  EXPECT_EQ(memo.Text(), "ab\r\nc");
  QTest::keyClick(Edit(), Qt::Key_Tab);
  EXPECT_EQ(memo.Text(), "ab\r\nc");
  VCL_TRY_EXPECT(form.second->Focused());
}

TEST_F(MemoTest, FiftyMegabyteTextRoundTrips) {
  std::string line(48, 'x');
  line += "\r\n";
  std::string text;
  text.reserve(50u << 20);
  while (text.size() + line.size() <= (50u << 20)) text += line;
  memo.SetText(text);
  const std::string back = memo.Text();
  EXPECT_EQ(back.size(), text.size());
  EXPECT_TRUE(back == text);
}

TEST_F(MemoTest, AMillionAddedLinesAllArrive) {
  constexpr int kLines = 1000000;
  for (int i = 0; i < kLines; ++i) memo.Lines().Add(std::to_string(i));
  EXPECT_EQ(memo.Lines().Count(), kLines);
  EXPECT_EQ(memo.Lines().Strings(0), "0");
  EXPECT_EQ(memo.Lines().Strings(kLines - 1), std::to_string(kLines - 1));
}

}  // namespace
