// The multi-line text area: CR LF in its whole text, a program's lone CR or LF and a listed value's own breaks
// kept as characters, its lines as TStrings with appends batched per event, Enter and Tab, and texts of tens of
// megabytes; a large text shown and edited without Qt's document (caret, selection, copy, typing, paste, undo),
// its context menu, and what assistive technology reads of it.
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTest>

#include <functional>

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

struct TextRow {
  const char* name;
  std::string set;
  std::string text;  // Text() afterwards
  std::vector<std::string> lines;
};

const TextRow kTextRows[] = {
    {"empty", "", "", {}},
    {"one line", "abc", "abc", {"abc"}},
    {"CR LF", "a\r\nb", "a\r\nb", {"a", "b"}},
    {"a final break starts no line", "a\r\nb\r\n", "a\r\nb\r\n", {"a", "b"}},
    {"empty lines count", "\r\n\r\nx", "\r\n\r\nx", {"", "", "x"}},
    {"a lone LF or CR is a character of its line", "a\nb\rc\r\n", "a\nb\rc\r\n", {"a\nb\rc"}},
    {"a CR before a CR LF is the line's", "b\r\r\n\n", "b\r\r\n\n", {"b\r", "\n"}},
};

// Lines numbered "line N 日本" (two UTF-16 units at the end that are six bytes), joined by CR LF, no final
// break: enough of them for the text to be shown without the editor's document.
constexpr int kLargeLines = 20000;
std::vector<std::string> LargeLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < kLargeLines; ++i) lines.push_back("line " + std::to_string(i) + " 日本");
  return lines;
}
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
  return text;
}

TEST_F(MemoTest, TextAndLinesAgree) {
  for (const TextRow& row : kTextRows) {
    memo.SetText(row.set);
    EXPECT_EQ(memo.Text(), row.text) << row.name;
    std::string buffer;
    EXPECT_EQ(memo.HeldText(buffer), row.text) << row.name;
    ASSERT_EQ(memo.Lines().Count(), static_cast<int>(row.lines.size())) << row.name;
    for (std::size_t i = 0; i < row.lines.size(); ++i) {
      EXPECT_EQ(memo.Lines().Strings(static_cast<int>(i)), row.lines[i]) << row.name << " line " << i;
    }
  }
}

// The same texts behind a large head, so that they are held by the view instead of the document.
TEST_F(MemoTest, LargeTextsKeepTextAndLinesWithoutTheDocument) {
  const std::vector<std::string> head = LargeLines();
  const std::string headText = Joined(head) + "\r\n";
  for (const TextRow& row : kTextRows) {
    // A text given up (taken over by the view's store when its breaks are all CR LF) and a text lent.
    const std::string set = headText + row.set;
    for (const bool givenUp : {true, false}) {
      const std::string name = std::string(row.name) + (givenUp ? ", given up" : ", lent");
      if (givenUp) memo.SetText(std::string(set));
      else memo.SetText(set);
      EXPECT_TRUE(Edit()->document()->isEmpty()) << name << ": the document was built";
      EXPECT_EQ(memo.Text(), headText + row.text) << name;
      std::string buffer;
      EXPECT_EQ(memo.HeldText(buffer), headText + row.text) << name;
      EXPECT_TRUE(buffer.empty()) << name << ": the held text was copied";
      ASSERT_EQ(memo.Lines().Count(), kLargeLines + static_cast<int>(row.lines.size())) << name;
      EXPECT_EQ(memo.Lines().Strings(kLargeLines - 1), head.back()) << name;
      for (std::size_t i = 0; i < row.lines.size(); ++i) {
        EXPECT_EQ(memo.Lines().Strings(kLargeLines + static_cast<int>(i)), row.lines[i]) << name << " line " << i;
      }
    }
  }
  memo.SetText(Joined(head));  // open end: Add breaks the line first
  memo.Lines().Add("added");
  memo.Lines().Insert(1, "inserted");
  EXPECT_EQ(memo.Lines().Count(), kLargeLines + 2);
  EXPECT_EQ(memo.Lines().Strings(1), "inserted");
  EXPECT_EQ(memo.Lines().Strings(2), head[1]);
  EXPECT_EQ(memo.Lines().Strings(kLargeLines + 1), "added");
  EXPECT_EQ(memo.Text().substr(memo.Text().size() - 20), head.back().substr(head.back().size() - 11) + "\r\nadded\r\n");
  memo.Clear();
  EXPECT_EQ(memo.Text(), "");
  EXPECT_EQ(memo.Lines().Count(), 0);
  memo.SetText("small again");
  EXPECT_EQ(Edit()->toPlainText(), "small again");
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

// A listing shows what the action produced: each value a line, its own CR and LF characters of that line
// (drawn as marks), so lines and values stay in step; the text is the values and the listing's CR LFs.
TEST_F(MemoTest, AListedValueKeepsItsOwnBreaksAsCharacters) {
  struct Row {
    const char* name;
    std::vector<std::string> values;
    std::string text;
    std::string shown;  // the area's text as assistive technology reads it: the marks, "\n" between lines
  };
  const Row rows[] = {
      {"a value ending in CR", {"b\r"}, "b\r\r\n", "b\u240D\n"},
      {"a CR and an LF, two values", {"\r", "\n"}, "\r\r\n\n\r\n", "\u240D\n\u240A\n"},
      {"a value with a CR LF of its own", {"x\r\ny", "z"}, "x\r\ny\r\nz\r\n", "x\u240D\u240Ay\nz\n"},
      {"plain values stay in the document", {"a", "b"}, "a\r\nb\r\n", "a\nb\n"},
  };
  for (const Row& row : rows) {
    memo.Clear();
    for (const std::string& value : row.values) memo.Lines().Add(value);
    EXPECT_EQ(memo.Text(), row.text) << row.name;
    ASSERT_EQ(memo.Lines().Count(), static_cast<int>(row.values.size())) << row.name;
    for (std::size_t i = 0; i < row.values.size(); ++i) {
      EXPECT_EQ(memo.Lines().Strings(static_cast<int>(i)), row.values[i]) << row.name << " line " << i;
    }
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(Edit())->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), row.shown) << row.name;
  }
}

// What assistive technology reads, from the view (a million lines; once, the area read 0 characters from some
// 20,000 lines on) and from the document alike.
TEST_F(MemoTest, AssistiveTechnologyReadsLinesCaretAndSelection) {
  struct Row {
    const char* name;
    int lines;
  };
  for (const Row& row : {Row{"the document", 50}, Row{"the view", 1000000}}) {
    memo.Clear();
    std::vector<long long> starts;  // where each line starts, counting one unit for each "\n"
    long long units = 0;
    for (int i = 0; i < row.lines; ++i) {
      const std::string line = "n" + std::to_string(i) + "日";
      starts.push_back(units);
      units += static_cast<long long>(QString::fromStdString(line).size()) + 1;
      memo.Lines().Add(line);
    }
    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(Edit());
    QAccessibleTextInterface* text = area->textInterface();
    ASSERT_NE(text, nullptr) << row.name;
    EXPECT_EQ(text->characterCount(), units) << row.name;
    EXPECT_EQ(Edit()->document()->isEmpty(), row.lines > 10000) << row.name;
    for (const int line : {0, row.lines / 2, row.lines - 1}) {
      int start = -1, end = -1;
      const QString got = text->textAtOffset(static_cast<int>(starts[line]) + 1, QAccessible::LineBoundary, &start, &end);
      EXPECT_EQ(got.toStdString(), "n" + std::to_string(line) + "日\n") << row.name << " line " << line;
      EXPECT_EQ(start, starts[line]) << row.name << " line " << line;
      EXPECT_EQ(end, line + 1 < row.lines ? starts[line + 1] : units) << row.name << " line " << line;
    }
    const int middle = static_cast<int>(starts[row.lines / 2]);
    EXPECT_EQ(text->text(middle - 3, middle + 2).toStdString(),
              std::to_string(row.lines / 2 - 1).substr(std::to_string(row.lines / 2 - 1).size() - 1) + "日\nn" +
                  std::to_string(row.lines / 2).substr(0, 1))
        << row.name;
    EXPECT_EQ(text->cursorPosition(), 0) << row.name;
    text->setCursorPosition(middle);
    EXPECT_EQ(text->cursorPosition(), middle) << row.name;
    text->setSelection(0, middle, middle + 2);
    int from = -1, to = -1;
    text->selection(0, &from, &to);
    EXPECT_EQ(std::make_pair(from, to), std::make_pair(middle, middle + 2)) << row.name;
    EXPECT_EQ(text->selectionCount(), 1) << row.name;
  }
}

class LargeMemoTest : public MemoTest {
 protected:
  void SetUp() override {
    MemoTest::SetUp();
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
    memo.SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo.Focused(); }, 5000));
  }
  void Show(const std::vector<std::string>& lines) {
    memo.SetText(Joined(lines));
    ASSERT_TRUE(Edit()->document()->isEmpty());
    QCoreApplication::processEvents();
  }
  QWidget* View() { return Edit()->findChild<QAbstractScrollArea*>()->viewport(); }
  // A point at the left of row's text (the view scrolled to its top).
  QPoint RowStart(int row) {
    const int height = QFontMetrics(View()->font()).lineSpacing();
    return QPoint(1, 4 + row * height + height / 2);
  }
};

TEST_F(LargeMemoTest, EditsStayInTheViewAndUndoRestoresTheText) {
  struct Press {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  };
  struct Row {
    const char* name;
    std::vector<Press> keys;
    std::function<void(std::vector<std::string>&)> change;
  };
  const Row rows[] = {
      {"end of text, left over one character, type",
       {{Qt::Key_End, Qt::ControlModifier}, {Qt::Key_Left}, {Qt::Key_X}},
       [](auto& lines) { lines.back() = "line 19999 日x本"; }},
      {"down twice keeps the column, end, backspace",
       {{Qt::Key_Right}, {Qt::Key_Down}, {Qt::Key_Down}, {Qt::Key_End}, {Qt::Key_Backspace}},
       [](auto& lines) { lines[2] = "line 2 日"; }},
      {"shift+down selects a line, delete removes it",
       {{Qt::Key_Down, Qt::ShiftModifier}, {Qt::Key_Delete}},
       [](auto& lines) { lines.erase(lines.begin()); }},
      {"enter at the start breaks the line", {{Qt::Key_Return}},
       [](auto& lines) { lines.insert(lines.begin(), ""); }},
      {"select all, then typing replaces everything",
       {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Q}},
       [](auto& lines) { lines.assign(1, "q"); }},
  };
  for (const Row& row : rows) {
    std::vector<std::string> lines = LargeLines();
    Show(lines);
    for (const Press& press : row.keys) QTest::keyClick(Edit(), press.key, press.modifiers);
    row.change(lines);
    EXPECT_TRUE(Edit()->document()->isEmpty()) << row.name << ": the edit built the document";
    EXPECT_TRUE(memo.Text() == Joined(lines)) << row.name << ", last line now: " << memo.Lines().Strings(memo.Lines().Count() - 1);
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_EQ(memo.Text().size(), Joined(lines).size() + 2) << row.name;
    // Each row made one change (typed characters count as one) and Enter another.
    for (int i = 0; i < 2; ++i) QTest::keyClick(Edit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(memo.Text() == Joined(LargeLines())) << row.name << ": undo did not restore the text";
    QTest::keyClick(Edit(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(memo.Text() == Joined(lines)) << row.name << ": redo did not make the change again";
  }
}

TEST_F(LargeMemoTest, MouseSelectsCopyCopiesTabMovesTheFocusWithoutEditing) {
  const std::vector<std::string> lines = LargeLines();
  Show(lines);
  QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier, RowStart(1));
  QTest::mouseClick(View(), Qt::LeftButton, Qt::ShiftModifier, RowStart(3));
  QTest::keyClick(Edit(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), lines[1] + "\n" + lines[2] + "\n");

  QTest::keyClick(Edit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(Edit(), Qt::Key_C, Qt::ControlModifier);
  const QString all = QGuiApplication::clipboard()->text();
  EXPECT_EQ(all.size(), static_cast<qsizetype>(QString::fromStdString(Joined(lines)).size()) - (kLargeLines - 1));
  EXPECT_TRUE(all.startsWith("line 0 日本\nline 1 ") && all.endsWith("\nline 19999 日本"));

  QTest::keyClick(Edit(), Qt::Key_Tab);
  VCL_TRY_EXPECT(form.second->Focused());
  EXPECT_TRUE(Edit()->document()->isEmpty()) << "moving, selecting and copying built the document";
  EXPECT_TRUE(memo.Text() == Joined(lines));

  // A selection made with the mouse is the one the first edit replaces.
  QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier, RowStart(1));
  VCL_TRY_EXPECT(memo.Focused());
  QTest::mouseClick(View(), Qt::LeftButton, Qt::ShiftModifier, RowStart(3));
  QTest::keyClicks(Edit(), "Q");
  std::vector<std::string> edited = lines;
  edited.erase(edited.begin() + 1, edited.begin() + 3);
  edited[1] = "Q" + edited[1];
  EXPECT_TRUE(memo.Text() == Joined(edited)) << memo.Lines().Strings(1);
}

// One row of over a megabyte: measured by its characters' advances, scrolled to its end, edited there.
TEST_F(LargeMemoTest, ARowOfMegabytesIsEditedAtItsEnd) {
  const std::string row = std::string((1u << 20) + 1000, 'a') + "日本";
  Show({row});
  QTest::keyClick(Edit(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(Edit(), Qt::Key_Left, Qt::ShiftModifier);
  QTest::keyClick(Edit(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "本");
  QTest::keyClick(Edit(), Qt::Key_X);
  EXPECT_TRUE(memo.Text() == row.substr(0, row.size() - 3) + "x");
}

// A large paste goes into the view, not the document, its breaks made CR LF; one undo takes it out again.
TEST_F(LargeMemoTest, ALargePasteGoesIntoTheView) {
  QString pasted;
  for (int i = 0; i < kLargeLines; ++i) pasted += QStringLiteral("p%1%2").arg(i).arg(i % 2 ? "\n" : "\r");
  QGuiApplication::clipboard()->setText(pasted);
  QTest::keyClicks(Edit(), "ab");
  QTest::keyClick(Edit(), Qt::Key_Left);
  QTest::keyClick(Edit(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(Edit()->document()->isEmpty()) << "the paste built the document";
  const std::string text = memo.Text();
  EXPECT_EQ(text.substr(0, 11), "ap0\r\np1\r\np2");
  EXPECT_EQ(text.substr(text.size() - 9), "p19999\r\nb");
  EXPECT_EQ(memo.Lines().Count(), kLargeLines + 1);
  QTest::keyClick(Edit(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(memo.Text(), "ab");
}

// Japanese typed through an input method: composed at the caret, committed into the view, and the input method
// told where the caret is (its candidate window goes there), not where the empty document's caret would be.
TEST_F(LargeMemoTest, InputMethodTextIsComposedAndCommittedInTheView) {
  std::vector<std::string> lines = LargeLines();
  Show(lines);
  for (int i = 0; i < 3; ++i) QTest::keyClick(Edit(), Qt::Key_Down);
  QInputMethodEvent composing(QStringLiteral("にほん"), {});
  QCoreApplication::sendEvent(Edit(), &composing);
  EXPECT_TRUE(memo.Text() == Joined(lines)) << "composed text went into the text";
  // As the platform's input context asks: a query event to the focus widget.
  auto ask = [this](Qt::InputMethodQuery query) {
    QInputMethodQueryEvent event(query);
    QCoreApplication::sendEvent(Edit(), &event);
    return event.value(query);
  };
  const QRect caret = ask(Qt::ImCursorRectangle).toRect();
  EXPECT_GE(caret.top(), 3 * QFontMetrics(View()->font()).lineSpacing()) << "the caret's row is not the fourth";
  EXPECT_EQ(ask(Qt::ImSurroundingText).toString().toStdString(), lines[3]);
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("日本"));
  QCoreApplication::sendEvent(Edit(), &commit);
  lines[3] = "日本" + lines[3];
  EXPECT_TRUE(Edit()->document()->isEmpty()) << "input-method text built the document";
  EXPECT_EQ(memo.Lines().Strings(3), lines[3]);
}

// The context menu is the toolkit's own over the view too: its paste reaches the view, and while it is open it is
// the text area's child for assistive technology.
TEST_F(LargeMemoTest, TheContextMenuEditsTheViewAndIsInTheAccessibilityTree) {
  const std::vector<std::string> lines = LargeLines();
  Show(lines);
  QGuiApplication::clipboard()->setText("P");
  QContextMenuEvent event(QContextMenuEvent::Mouse, RowStart(0), View()->mapToGlobal(RowStart(0)));
  QCoreApplication::sendEvent(View(), &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr) << "no menu opened";
  QAccessibleInterface* area = QAccessible::queryAccessibleInterface(Edit());
  ASSERT_EQ(area->childCount(), 1);
  EXPECT_EQ(area->child(0)->object(), menu);
  QAction* paste = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text().endsWith(QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText))) paste = action;
  }
  ASSERT_NE(paste, nullptr);
  paste->trigger();
  menu->close();
  EXPECT_TRUE(Edit()->document()->isEmpty()) << "the menu's paste built the document";
  EXPECT_EQ(memo.Lines().Strings(0), "P" + lines[0]);
  VCL_TRY_EXPECT(area->childCount() == 0);
}

}  // namespace
