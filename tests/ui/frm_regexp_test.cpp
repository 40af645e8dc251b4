// The main window TfrmRegExp: its designed state (captions, geometry, states, tab order), the two enabling
// rules, the minimum size and the resizing by alignment, Enter and Tab, and a close whose save fails.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/gui_test_support.h"
#include "settings/settings.h"
#include "ui/frm_regexp.h"
#include "win/codepage.h"

namespace {

// toStdString yields UTF-8, so the comparison with an item's text relies on the controls holding
// their texts in UTF-8 too.
std::string ButtonText(const QRadioButton* button) { return button->text().toStdString(); }

// SetUp stops short of creating the form, so that a test can write a settings file first and then
// call Create, as the one for the stored Replace does.
class FrmRegExpTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Application->SetTitle("Velmora");
    std::remove(SettingsPath().c_str());  // a first start: no settings file
  }
  void TearDown() override {
    // The form goes down before the file is removed, so that settings saved on the way out do not
    // reach the next test.
    Application->Finalize();
    std::remove(SettingsPath().c_str());
    GuiTest::TearDown();
  }
  TfrmRegExp& Create() {
    Application->CreateForm(frmRegExp);
    return *frmRegExp;
  }
  // Asked anew at each use, because the key events in the tests move the focus.
  static QWidget* FocusWidget() { return QApplication::focusWidget(); }
  // Finds the radio button by its caption, since the order in which findChildren returns widgets
  // is not tied here to the item index.
  static void ClickAction(TfrmRegExp& form, int index) {
    QRadioButton* button = nullptr;
    for (QRadioButton* candidate : form.rgAction->Widget()->findChildren<QRadioButton*>()) {
      if (ButtonText(candidate) == form.rgAction->Items().Strings(index)) button = candidate;
    }
    ASSERT_NE(button, nullptr);
    // Six pixels from the left edge at mid height lands on the indicator. The middle of a wide
    // button could lie to the right of a short caption, where a click does not count.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
};

// The texts areas' and combo boxes' own menus come from Qt's Japanese translation, as the window's texts do.
TEST_F(FrmRegExpTest, ContextMenusAreInJapanese) {
  TfrmRegExp& form = Create();
  form.Show();
  struct Row {
    const char* name;
    TControl* control;
  };
  const Row rows[] = {{"the source area", form.mmSource}, {"the pattern box", form.cobPattern}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A right click as the window system delivers it: a context menu event to the widget under the mouse.
    QWidget* area = row.control->Widget();
    const QPoint centre(area->width() / 2, area->height() / 2);
    // An editor's text surface, or the edit field of a combo box, is a child widget, and the
    // window system would deliver the event there. Without a child at the centre the control
    // itself takes it.
    QWidget* target = area->childAt(centre) != nullptr ? area->childAt(centre) : area;
    // The event wants its position in the target's own coordinates, not in those of the area.
    const QPoint at = target->mapFrom(area, centre);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    // The editors pop their menu up and return; it is open now.
    QStringList texts;
    // A popup menu is a window of its own, so it is found among the top-level widgets and not
    // below the control.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* menu = qobject_cast<QMenu*>(widget);
      if (menu == nullptr || !menu->isVisible()) continue;
      for (QAction* action : menu->actions()) texts << action->text();
      // Closed so that the next row does not collect this menu's texts and pass on them.
      menu->close();
    }
    const std::string shown = texts.join(u'|').toStdString();
    // Searched as a part of the text, because an action's text can also carry a mnemonic or a
    // shortcut.
    EXPECT_NE(shown.find(WideToAnsi(u"貼り付け")), std::string::npos) << shown;
    EXPECT_NE(shown.find(WideToAnsi(u"元に戻す")), std::string::npos) << shown;
  }
}

// The window's face draws U+005C as a backslash: Noto Sans CJK JP, installed with the tool, comes right after
// the designed MS UI Gothic, which Linux does not have.
TEST_F(FrmRegExpTest, TheFaceIsOneWithABackslash) {
  TfrmRegExp& form = Create();
  // QFontInfo names the font really in use, where QFont would repeat the requested family even if
  // it is not installed. startsWith accepts a family name that continues after JP.
  const QString family = QFontInfo(form.cobPattern->Widget()->font()).family();
  EXPECT_TRUE(family.startsWith(QLatin1String("Noto Sans CJK JP")) || family == QLatin1String("MS UI Gothic"))
      << family.toStdString();
}

TEST_F(FrmRegExpTest, DesignedStateOnAFirstStart) {
  // The values are read before Show, so they are those of creation. Focus and position need a
  // visible window and come last.
  TfrmRegExp& form = Create();
  EXPECT_EQ(form.Caption(), "Velmora");
  EXPECT_EQ(form.ClientWidth(), 402);
  EXPECT_EQ(form.ClientHeight(), 355);
  EXPECT_EQ(form.FontPixelHeight(), 12);

  struct Row {
    const char* name;
    const TControl* control;
    // Compared with shown for all rows. Controls without a caption pass "" on both sides, while
    // the combo boxes and memos pass their Text and so prove that they start empty.
    std::u16string caption;  // as designed
    std::string shown;       // what the control shows
    int left, top, width, height;  // width and height -1: sized to the caption
    bool enabled;
    int tabOrder;  // -1: takes no focus
  };
  // Positions are relative to the parent: cbGlobal at 12, 21 lies inside GroupBox1. The two
  // aligned parts fill the client area, 208 + 147 = 355 high, and the page is 8 narrower than its
  // PageControl1, 394 against 402.
  const Row rows[] = {
      {"Panel1", form.Panel1, u"", "", 0, 0, 402, 208, true, 0},
      {"PageControl1", form.PageControl1, u"", "", 0, 208, 402, 147, true, 1},
      {"Label1", form.Label1, u"正規表現:", form.Label1->Caption(), 9, 9, -1, -1, true, -1},
      {"cobPattern", form.cobPattern, u"", form.cobPattern->Text(), 9, 24, 301, 20, true, 0},
      {"btnExecute", form.btnExecute, u"実行", form.btnExecute->Caption(), 318, 21, 75, 25, false, 4},
      {"lblReplace", form.lblReplace, u"置換文字列:", form.lblReplace->Caption(), 9, 51, -1, -1, false, -1},
      {"cobReplace", form.cobReplace, u"", form.cobReplace->Text(), 9, 66, 300, 20, false, 1},
      {"GroupBox1", form.GroupBox1, u"オプション", form.GroupBox1->Caption(), 9, 96, 256, 103, true, 2},
      {"rgAction", form.rgAction, u"アクション", form.rgAction->Caption(), 273, 96, 121, 103, true, 3},
      {"cbGlobal", form.cbGlobal, u"Global（全文対象）", form.cbGlobal->Caption(), 12, 21, 130, 17, true, 0},
      {"cbIgnoreCase", form.cbIgnoreCase, u"IgnoreCase（大文字と小文字を区別しない）", form.cbIgnoreCase->Caption(), 12,
       45, 238, 17, true, 1},
      {"cbMultiLine", form.cbMultiLine, u"MultiLine（行単位でのマッチング）", form.cbMultiLine->Caption(), 12, 69, 202,
       17, true, 2},
      {"TabSheet1", form.TabSheet1, u"対象文字列", form.TabSheet1->Caption(), 0, 0, 394, 120, true, -1},
      {"mmSource", form.mmSource, u"", form.mmSource->Text(), 0, 0, 394, 120, true, 0},
      {"mmResult", form.mmResult, u"", form.mmResult->Text(), 0, 0, 394, 120, true, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.shown, WideToAnsi(row.caption)) << row.name;
    EXPECT_EQ(row.control->Left(), row.left) << row.name;
    EXPECT_EQ(row.control->Top(), row.top) << row.name;
    if (row.width >= 0) {
      EXPECT_EQ(row.control->Width(), row.width) << row.name;
      EXPECT_EQ(row.control->Height(), row.height) << row.name;
    } else {
      // The size of a label depends on the font found, so a lower bound is checked: four
      // characters of 12 pixels, 48 wide, and one line of 12 high. Both captions are longer than
      // four characters.
      EXPECT_GE(row.control->Width(), 12 * 4) << row.name;
      EXPECT_GE(row.control->Height(), 12) << row.name;
    }
    EXPECT_EQ(row.control->Enabled(), row.enabled) << row.name;
    // TabOrder is read through TWinControl, so the cast filters out controls of other kinds; -1
    // skips the tab sheet as well.
    if (const auto* win = dynamic_cast<const TWinControl*>(row.control); win && row.tabOrder >= 0) {
      EXPECT_EQ(win->TabOrder(), row.tabOrder) << row.name;
    }
  }
  EXPECT_EQ(form.TabSheet2->Caption(), WideToAnsi(u"実行結果"));

  EXPECT_TRUE(form.cbGlobal->Checked());
  EXPECT_TRUE(form.cbIgnoreCase->Checked());
  EXPECT_FALSE(form.cbMultiLine->Checked());
  EXPECT_EQ(form.rgAction->ItemIndex(), 0);
  ASSERT_EQ(form.rgAction->Items().Count(), 3);
  EXPECT_EQ(form.rgAction->Items().Strings(0), WideToAnsi(u"Test（テスト）"));
  EXPECT_EQ(form.rgAction->Items().Strings(1), WideToAnsi(u"Replace（置換）"));
  EXPECT_EQ(form.rgAction->Items().Strings(2), WideToAnsi(u"Execute（実行）"));
  EXPECT_EQ(form.PageControl1->ActivePageIndex(), 0);
  EXPECT_EQ(form.PageControl1->ActivePage(), form.TabSheet1);
  EXPECT_EQ(form.cobPattern->Items().Count(), 0);
  EXPECT_EQ(form.cobReplace->Items().Count(), 0);
  EXPECT_EQ(form.cobPattern->DropDownCount(), 8);
  EXPECT_EQ(form.cobReplace->DropDownCount(), 8);
  EXPECT_EQ(form.DefaultButton(), form.btnExecute);
  // The smallest size is the outer size at creation, frame included, and not the client size
  // checked above.
  EXPECT_EQ(form.Constraints().MinWidth(), form.Width());
  EXPECT_EQ(form.Constraints().MinHeight(), form.Height());
  // A missing settings file is a normal first start and must not raise a box.
  EXPECT_TRUE(messages().empty());

  form.Show();
  // A widget gets the keyboard focus only in an active window, so the focus check has to wait for
  // this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
  VCL_TRY_EXPECT(form.cobPattern->Focused());
  const QPoint screenCentre = form.Widget()->screen()->availableGeometry().center();
  const QPoint windowCentre = form.Widget()->frameGeometry().center();
  // manhattanLength adds the horizontal and vertical distances: 3 across and 5 down still pass.
  // The slack covers rounding and the window frame.
  EXPECT_LE((screenCentre - windowCentre).manhattanLength(), 8) << "centred on the screen";
}

TEST_F(FrmRegExpTest, ExecuteButtonIsEnabledExactlyWhilePatternHoldsText) {
  TfrmRegExp& form = Create();
  QWidget* combo = form.cobPattern->Widget();
  struct Row {
    const char* name;
    std::vector<int> keys;
    bool enabled;
  };
  // The rows build on each other: the box holds "a", nothing, a blank, and nothing again. The
  // blank shows that the text is not trimmed before the rule is applied.
  const Row rows[] = {
      {"one character", {Qt::Key_A}, true},
      {"deleted again", {Qt::Key_Backspace}, false},
      {"a single blank", {Qt::Key_Space}, true},
      {"deleted again", {Qt::Key_Backspace}, false},
  };
  for (const Row& row : rows) {
    for (int key : row.keys) QTest::keyClick(combo, static_cast<Qt::Key>(key));
    EXPECT_EQ(form.btnExecute->Enabled(), row.enabled) << row.name;
  }
  // The box is empty at this point, so an enabled button could come only from the new list entry.
  form.cobPattern->Items().Add("\\d+");
  EXPECT_FALSE(form.btnExecute->Enabled()) << "adding to the list is no edit";
  // With one entry in the list, Down selects it and puts it into the box. Such a pick has to
  // enable the button just as typing does.
  QTest::keyClick(combo, Qt::Key_Down);  // a pick from the list
  EXPECT_EQ(form.cobPattern->Text(), "\\d+");
  EXPECT_TRUE(form.btnExecute->Enabled());
}

TEST_F(FrmRegExpTest, ReplacementBoxIsEnabledExactlyForReplace) {
  TfrmRegExp& form = Create();
  // Set while the box is still disabled; the rows check that no change of action clears it.
  form.cobReplace->SetText("$1");
  struct Row {
    const char* name;
    int click;
    bool enabled;
  };
  // Order matters, since each row starts from the action the one before selected. The repeated
  // clicks hit an item already selected and must not toggle the state.
  const Row rows[] = {
      {"Replace", 1, true},
      {"Replace again: nothing changes", 1, true},
      {"Execute", 2, false},
      {"Replace", 1, true},
      {"Test", 0, false},
      {"Test again", 0, false},
  };
  for (const Row& row : rows) {
    ClickAction(form, row.click);
    EXPECT_EQ(form.rgAction->ItemIndex(), row.click) << row.name;
    EXPECT_EQ(form.lblReplace->Enabled(), row.enabled) << row.name;
    EXPECT_EQ(form.cobReplace->Enabled(), row.enabled) << row.name;
    EXPECT_EQ(form.cobReplace->Text(), "$1") << row.name << ": the replacement text stays";
  }
  // The last row left Test selected and the box disabled, so setting index 1 from code has to
  // enable it. Going to -1 must leave it enabled; a click handler run for -1 would have disabled
  // it.
  form.rgAction->SetItemIndex(1);
  form.rgAction->SetItemIndex(-1);
  EXPECT_TRUE(form.cobReplace->Enabled()) << "clearing the selection runs no click";
}

TEST_F(FrmRegExpTest, StoredReplaceComesUpWithTheReplacementBoxEnabled) {
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before Create reads it.
  std::ofstream(SettingsPath()) << "[Action]\nItemIndex=1\n";
  TfrmRegExp& form = Create();
  EXPECT_EQ(form.rgAction->ItemIndex(), 1);
  EXPECT_TRUE(form.lblReplace->Enabled());
  EXPECT_TRUE(form.cobReplace->Enabled());
}

TEST_F(FrmRegExpTest, WindowGrowsByItsTextAreasAndShrinksNoFurtherThanItsCreationSize) {
  TfrmRegExp& form = Create();
  form.Show();
  const int minClientWidth = form.ClientWidth();
  const int minClientHeight = form.ClientHeight();
  // Both sides are below the minimum and have to be brought back to the creation size.
  form.SetClientSize(200, 150);
  EXPECT_EQ(form.ClientWidth(), minClientWidth);
  EXPECT_EQ(form.ClientHeight(), minClientHeight);
  // 200 wider and 100 higher than the designed 402 by 355. The panel keeps its height of 208, so
  // the page control takes 455 - 208 = 247 and mmSource grows from 394 by 120 to 594 by 220.
  form.SetClientSize(602, 455);
  VCL_TRY_EXPECT(form.PageControl1->Width() == 602);
  EXPECT_EQ(form.Panel1->Width(), 602);
  EXPECT_EQ(form.Panel1->Height(), 208);
  EXPECT_EQ(form.PageControl1->Top(), 208);
  EXPECT_EQ(form.PageControl1->Height(), 247);
  EXPECT_EQ(form.mmSource->Width(), 594);
  EXPECT_EQ(form.mmSource->Height(), 220);
  // Controls inside the panel neither move nor stretch; the extra width goes to the panel itself
  // and to the text areas.
  EXPECT_EQ(form.btnExecute->Left(), 318);
  EXPECT_EQ(form.rgAction->Left(), 273);
  EXPECT_EQ(form.cobPattern->Width(), 301);
}

TEST_F(FrmRegExpTest, EnterRunsTheExecuteButtonFromEitherComboBoxOnlyWhileItIsEnabled) {
  TfrmRegExp& form = Create();
  int runs = 0;
  // Replaces the form's own handler, so Enter is counted and no regular expression engine is
  // needed.
  form.btnExecute->OnClick = [&](TObject*) { ++runs; };
  // The key goes to the combo box, not to the button, so a run can come only by way of the form's
  // default button.
  QTest::keyClick(form.cobPattern->Widget(), Qt::Key_Return);
  EXPECT_EQ(runs, 0) << "disabled";
  QTest::keyClick(form.cobPattern->Widget(), Qt::Key_A);
  QTest::keyClick(form.cobPattern->Widget(), Qt::Key_Return);
  EXPECT_EQ(runs, 1);
  // cobReplace is disabled until Replace is selected, and a disabled box would not take the key.
  ClickAction(form, 1);
  QTest::keyClick(form.cobReplace->Widget(), Qt::Key_Return);
  EXPECT_EQ(runs, 2);
}

TEST_F(FrmRegExpTest, TabFollowsTheTabOrderAndTheTextAreasTakeEnter) {
  TfrmRegExp& form = Create();
  form.Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
  VCL_TRY_EXPECT(form.cobPattern->Focused());
  // cobReplace and btnExecute are disabled in the design, so Tab passes them by.
  const std::vector<std::pair<const char*, const TWinControl*>> order = {
      {"cbGlobal", form.cbGlobal}, {"cbIgnoreCase", form.cbIgnoreCase}, {"cbMultiLine", form.cbMultiLine},
      {"rgAction (its selected item only)", form.rgAction}, {"PageControl1", form.PageControl1},
      {"mmSource", form.mmSource}, {"cobPattern", form.cobPattern},
  };
  // Each Tab starts from the control the previous one reached, so a wrong stop makes the later
  // entries fail too. The closing cobPattern shows that the order wraps around.
  for (const auto& [name, control] : order) {
    QTest::keyClick(FocusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(control->Focused()) << name << ", focus on " << FocusWidget()->metaObject()->className();
  }
  // In the action group the arrow keys move the selection, which runs rgActionClick.
  form.rgAction->SetFocus();
  // The focus is on the selected item, index 0, so one Down selects index 1, Replace.
  QTest::keyClick(FocusWidget(), Qt::Key_Down);
  EXPECT_EQ(form.rgAction->ItemIndex(), 1);
  EXPECT_TRUE(form.cobReplace->Enabled());

  auto* source = static_cast<QPlainTextEdit*>(form.mmSource->Widget());
  QTest::keyClicks(source, "a");
  QTest::keyClick(source, Qt::Key_Return);
  QTest::keyClicks(source, "b");
  // The editor holds the break as a new paragraph; Text() returns it as CR LF.
  EXPECT_EQ(form.mmSource->Text(), "a\r\nb");
  // mmResult lies on the second page, which has to be the active one for its editor to be visible.
  form.PageControl1->SetActivePageIndex(1);
  auto* result = static_cast<QPlainTextEdit*>(form.mmResult->Widget());
  QTest::keyClick(result, Qt::Key_Return);
  // The result area starts empty and accepts typing, so one Return leaves exactly one line break.
  EXPECT_EQ(form.mmResult->Text(), "\r\n");
}

}  // namespace
