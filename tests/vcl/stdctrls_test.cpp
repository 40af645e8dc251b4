// The combo box (its list as TStrings, the change event, inline completion, Enter and the default button), and
// the check box and button events.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "../support/gui_test_support.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"
#include "win/codepage.h"

namespace {

// Drives a combo box, check boxes and buttons both through their program interface and through
// simulated Qt key and mouse events, then compares text, selection and event counts. A small form
// with one combo box and one default button adds up its change and click events in plain integers,
// which the combo tests read between steps. Each combo test gets a form of its own from the
// fixture, and the completion table builds one per row, so no count or selection carries over.
// Keys are sent to the underlying Qt widget and so take the user's path, while SetText and Items
// take the program's.
class ComboForm : public TForm {
 public:
  ComboForm() {
    SetClientSize(300, 100);
    combo = new TComboBox(this);
    combo->SetBounds(8, 8, 200, 20);
    // The handlers capture this, so they count into this very object; a copied form would still
    // raise the original's counters.
    combo->OnChange = [this](TObject*) { ++changes; };
    button = new TButton(this);
    button->SetBounds(210, 8, 75, 25);
    button->SetDefault(true);
    button->OnClick = [this](TObject*) { ++clicks; };
  }
  TComboBox* combo;
  TButton* button;
  int changes = 0;
  int clicks = 0;
};

class ComboBoxTest : public GuiTest {
 protected:
  // The cast is unchecked and holds only while the widget behind TComboBox is a QComboBox.
  QComboBox* Combo() { return static_cast<QComboBox*>(form.combo->Widget()); }
  void Fill(std::initializer_list<const char*> entries) {
    for (const char* entry : entries) form.combo->Items().Add(entry);
  }
  ComboForm form;
};

TEST_F(ComboBoxTest, ListChangesLeaveTheEditTextAloneAndRunNoChangeEvent) {
  form.combo->SetText("typed");
  form.combo->Items().Add("first");  // Qt would show the first entry of an empty list
  form.combo->Items().Insert(0, "top");
  // The list holds two entries here, so index 2 equals the count and appends: the highest index
  // that Insert must accept.
  form.combo->Items().Insert(2, "end");
  EXPECT_EQ(form.combo->Text(), "typed");
  EXPECT_EQ(form.combo->ItemIndex(), -1);
  EXPECT_EQ(form.changes, 0);
  ASSERT_EQ(form.combo->Items().Count(), 3);
  EXPECT_EQ(form.combo->Items().Strings(0), "top");
  EXPECT_EQ(form.combo->Items().Strings(1), "first");
  EXPECT_EQ(form.combo->Items().Strings(2), "end");
  EXPECT_EQ(form.combo->DropDownCount(), 8);
}

TEST_F(ComboBoxTest, InsertOutsideTheListRaisesOutOfResources) {
  Fill({"a"});
  try {
    form.combo->Items().Insert(5, "x");
    // FAIL returns from the test at once, so the count below is compared only after the expected
    // exception.
    FAIL() << "no error";
  } catch (const EOutOfResources& error) {
    EXPECT_EQ(error.Message(), WideToAnsi(u"行を挿入できません"));
  }
  EXPECT_EQ(form.combo->Items().Count(), 1);
}

TEST_F(ComboBoxTest, IndexOfIgnoresCaseAndNeedsTheWholeText) {
  Fill({"Alpha", "beta", "ÉTÉ"});
  EXPECT_EQ(form.combo->Items().IndexOf("alpha"), 0);
  EXPECT_EQ(form.combo->Items().IndexOf("BETA"), 1);
  // "ÉTÉ" against "été" needs case folding beyond ASCII; comparing bytes with only A to Z folded
  // would miss it.
  EXPECT_EQ(form.combo->Items().IndexOf(WideToAnsi(u"été")), 2);
  EXPECT_EQ(form.combo->Items().IndexOf("alph"), -1);
}

TEST_F(ComboBoxTest, UserEditsRunTheChangeEventProgramEditsDoNot) {
  form.combo->SetText("set by program");
  EXPECT_EQ(form.changes, 0);
  // Empties the field so that the typed key alone makes up the text; the count of 1 below also
  // shows that this call ran no event.
  form.combo->SetText("");
  QTest::keyClick(Combo(), Qt::Key_X);
  EXPECT_EQ(form.combo->Text(), "x");
  EXPECT_EQ(form.changes, 1);
  QTest::keyClick(Combo(), Qt::Key_Backspace);
  EXPECT_EQ(form.combo->Text(), "");
  EXPECT_EQ(form.changes, 2);
}

TEST_F(ComboBoxTest, APickRunsTheChangeEventEvenWhenTheTextWasEqual) {
  Fill({"same", "other"});
  form.combo->SetText("same");
  QTest::keyClick(Combo(), Qt::Key_Down);  // picks the first entry
  // Index 0, not 1: SetText did not select the equal entry, so Down starts from no selection.
  EXPECT_EQ(form.combo->ItemIndex(), 0);
  EXPECT_EQ(form.combo->Text(), "same");
  EXPECT_EQ(form.changes, 1);
  QTest::keyClick(Combo(), Qt::Key_Down);
  EXPECT_EQ(form.combo->Text(), "other");
  EXPECT_EQ(form.changes, 2);
}

// The typed part ends at selStart and the completed rest is selected, so the next key overwrites
// it. Typing a gives "abc" with "bc" selected (1, 2); b replaces that and completes again (2, 1);
// d replaces "c", and "abd" fits the second entry in full, leaving nothing selected (3, 0).
// Backspace must not complete again, or the removed rest would come straight back; the item index
// stays 0 even once the text is empty.
TEST_F(ComboBoxTest, InlineCompletionFromTheFirstMatchingEntry) {
  struct Row {
    const char* name;
    std::vector<int> keys;  // Qt key codes, typed in order
    const char* text;
    int selStart;
    int selLength;
    int itemIndex;
  };
  const Row rows[] = {
      {"one letter completes the first entry", {Qt::Key_A}, "abc", 1, 2, 0},
      {"the next letter replaces the completed rest", {Qt::Key_A, Qt::Key_B}, "abc", 2, 1, 0},
      {"a later entry when the first no longer fits", {Qt::Key_A, Qt::Key_B, Qt::Key_D}, "abd", 3, 0, 1},
      {"letter case of the typed text is kept", {Qt::Key_X}, "xyz", 1, 2, 2},
      {"no entry fits: plain typing", {Qt::Key_Q}, "q", 1, 0, -1},
      {"Backspace removes the selected rest", {Qt::Key_A, Qt::Key_Backspace}, "a", 1, 0, 0},
      {"a second Backspace the character before the caret", {Qt::Key_A, Qt::Key_Backspace, Qt::Key_Backspace},
       "", 0, 0, 0},
  };
  for (const Row& row : rows) {
    ComboForm fresh;
    for (const char* entry : {"abc", "abd", "Xyz"}) fresh.combo->Items().Add(entry);
    auto* combo = static_cast<QComboBox*>(fresh.combo->Widget());
    for (int key : row.keys) QTest::keyClick(combo, static_cast<Qt::Key>(key));
    EXPECT_EQ(fresh.combo->Text(), row.text) << row.name;
    EXPECT_EQ(fresh.combo->SelStart(), row.selStart) << row.name;
    EXPECT_EQ(fresh.combo->SelLength(), row.selLength) << row.name;
    EXPECT_EQ(fresh.combo->ItemIndex(), row.itemIndex) << row.name;
    // A lower bound only, because a key whose completion picks a new entry runs the event twice.
    EXPECT_GE(fresh.changes, static_cast<int>(row.keys.size())) << row.name;
    EXPECT_FALSE(combo->view()->isVisible()) << row.name << ": the list dropped down";
  }
}

TEST_F(ComboBoxTest, CompletionThatPicksANewEntryCountsAsAPick) {
  Fill({"abc"});
  QTest::keyClick(Combo(), Qt::Key_A);
  EXPECT_EQ(form.changes, 2);  // the typed character, then the pick of "abc"
  QTest::keyClick(Combo(), Qt::Key_B);
  EXPECT_EQ(form.changes, 3);  // "abc" stays the selection: no further pick
}

TEST_F(ComboBoxTest, EnterClicksTheDefaultButtonOnlyWhileItIsEnabled) {
  QTest::keyClick(Combo(), Qt::Key_Return);
  EXPECT_EQ(form.clicks, 1);
  // Qt reports the keypad's Enter as a key code of its own, so it needs a check apart from Return.
  QTest::keyClick(Combo(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(form.clicks, 2);
  form.button->SetEnabled(false);
  QTest::keyClick(Combo(), Qt::Key_Return);
  EXPECT_EQ(form.clicks, 2);
  EXPECT_TRUE(messages().empty());
}

TEST_F(ComboBoxTest, EditFieldHasNoLengthLimit) {
  // Well above QLineEdit's default limit of 32767 characters, which would otherwise cut the text.
  const std::string longText(100000, 'x');
  form.combo->SetText(longText);
  EXPECT_EQ(form.combo->Text(), longText);
}

TEST_F(GuiTest, CheckBoxProgramChangesRunOnClickOnlyOnAChange) {
  TForm form;
  auto* box = new TCheckBox(&form);
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  box->SetChecked(true);
  box->SetChecked(true);
  box->SetChecked(false);
  // Three calls but two changes: unchecked to checked, then back; the repeated true runs nothing.
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(box->Checked());
}

TEST_F(GuiTest, CheckBoxCaptionTooWideForItsBoxIsCondensedNotCut) {
  TForm form;
  form.SetFont({"IPAPGothic"}, 12);
  auto* box = new TCheckBox(&form);
  box->SetBounds(0, 0, 1000, 17);
  box->SetCaption("A caption of some length");
  // Measured while the box is 1000 wide, so this is the width of the caption before any
  // condensing.
  const int natural = box->Widget()->sizeHint().width();
  // Leaves 92 percent of the room, for example 184 for a natural width of 200, so the caption has
  // to shrink a little.
  box->SetBounds(0, 0, natural * 92 / 100, 17);
  EXPECT_LE(box->Widget()->sizeHint().width(), box->Width());
  EXPECT_EQ(box->Caption(), "A caption of some length");
  box->SetBounds(0, 0, natural + 10, 17);
  EXPECT_EQ(box->Widget()->sizeHint().width(), natural) << "room enough: the caption is set as designed";
}

TEST_F(GuiTest, ButtonClickErrorGoesToTheErrorBox) {
  Application->SetTitle("Title");
  TForm form;
  auto* button = new TButton(&form);
  button->OnClick = [](TObject*) { throw Exception("failed"); };
  QTest::mouseClick(button->Widget(), Qt::LeftButton);
  // An ASSERT, since the lines below index the first message and must not run on an empty list.
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].kind, ShownBox::Kind::kError);
  EXPECT_EQ(messages()[0].caption, "Title");
  // The error box adds the closing period to the exception's "failed".
  EXPECT_EQ(messages()[0].text, "failed.");
  EXPECT_THROW(button->Click(), Exception) << "a program's Click lets the error reach its caller";
}

}  // namespace
