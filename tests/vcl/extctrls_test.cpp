// The radio group's selected-index rules and the tabbed pages.
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include "../support/gui_test_support.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

namespace {

class RadioGroupTest : public GuiTest {
 protected:
  // The constructor runs before SetUp, so nothing here may depend on what SetUp prepares. The
  // member form is already built at this point, because members are initialised before the body.
  RadioGroupTest() {
    group = new TRadioGroup(&form);
    group->SetBounds(0, 0, 121, 103);
    for (const char* item : {"zero", "one", "two"}) group->Items().Add(item);
    // The index is read inside the handler, so the log also shows that ItemIndex already has its
    // new value when OnClick runs.
    group->OnClick = [this](TObject*) { clicks.push_back(group->ItemIndex()); };
  }
  // The outer loop goes by caption, so the result is in item order whatever order findChildren
  // returns. ClickItem and CheckedStates use positions in this vector as item indexes.
  std::vector<QRadioButton*> Buttons() {
    std::vector<QRadioButton*> buttons;
    for (const char* name : {"zero", "one", "two"}) {
      for (QRadioButton* button : group->Widget()->findChildren<QRadioButton*>()) {
        if (button->text() == QLatin1String(name)) buttons.push_back(button);
      }
    }
    return buttons;
  }
  // A click on the button's indicator, where a radio button takes clicks.
  void ClickItem(int index) {
    QRadioButton* button = Buttons()[static_cast<std::size_t>(index)];
    // Six pixels from the left edge at half height lands on the indicator; the middle of a wide
    // button might miss the part that reacts.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
  std::vector<bool> CheckedStates() {
    std::vector<bool> states;
    for (QRadioButton* button : Buttons()) states.push_back(button->isChecked());
    return states;
  }

  TForm form;
  // Owned by the form, its parent, so the fixture does not delete it.
  TRadioGroup* group;
  std::vector<int> clicks;
};

TEST_F(RadioGroupTest, SetItemIndexClampsAndRunsOnClickOnlyForAMoveToAnItem) {
  struct Row {
    const char* name;
    int start;
    int set;
    int expected;
    bool runsOnClick;
  };
  const Row rows[] = {
      {"to another item", 0, 2, 2, true},
      {"to the same item", 1, 1, 1, false},
      {"clearing", 1, -1, -1, false},
      {"below -1 is -1", 1, -7, -1, false},
      {"from none to an item", -1, 0, 0, true},
      {"at the count is the last item", 0, 3, 2, true},
      {"far above is the last item", 0, 99, 2, true},
      {"far above when the last is selected", 2, 99, 2, false},
  };
  for (const Row& row : rows) {
    group->SetItemIndex(row.start);
    // Moving to the start index may itself run OnClick, so the log is emptied before the step
    // under test.
    clicks.clear();
    group->SetItemIndex(row.set);
    EXPECT_EQ(group->ItemIndex(), row.expected) << row.name;
    // One call is expected at most, and it carries the clamped index. Setting 99 from item 0
    // clamps to 2 and logs {2}; from item 2 the clamped index is no move, so the log stays empty.
    EXPECT_EQ(clicks, row.runsOnClick ? std::vector<int>{row.expected} : std::vector<int>{}) << row.name;
    std::vector<bool> expectedStates(3, false);
    // For -1 all three entries stay false: with nothing selected, no button may be left checked.
    if (row.expected >= 0) expectedStates[static_cast<std::size_t>(row.expected)] = true;
    EXPECT_EQ(CheckedStates(), expectedStates) << row.name;
  }
}

TEST_F(RadioGroupTest, UserClicksRunOnClickOnlyForAnotherItem) {
  group->SetItemIndex(0);
  clicks.clear();
  ClickItem(0);
  EXPECT_TRUE(clicks.empty()) << "a click on the selected item";
  EXPECT_EQ(CheckedStates(), (std::vector<bool>{true, false, false}));
  ClickItem(1);
  EXPECT_EQ(clicks, std::vector<int>{1});
  EXPECT_EQ(CheckedStates(), (std::vector<bool>{false, true, false}));
}

TEST_F(RadioGroupTest, ItemsAreOneColumnInsideTheFrame) {
  const auto buttons = Buttons();
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(group->Items().Strings(1), "one");
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_EQ(buttons[i]->text(), QString::fromLatin1(group->Items().Strings(static_cast<int>(i)).c_str()));
    // Equal left edges together with strictly growing tops are what make the buttons one column;
    // the bottom check then keeps the last of them within the frame.
    EXPECT_EQ(buttons[i]->x(), buttons[0]->x());
    if (i > 0) EXPECT_GT(buttons[i]->y(), buttons[i - 1]->y());
    EXPECT_LE(buttons[i]->geometry().bottom(), group->Height());
  }
}

TEST_F(GuiTest, PageControlSwitchesPagesAndFillsThemWithAlignedControls) {
  TForm form;
  form.SetClientSize(402, 147);
  auto* pages = new TPageControl(&form);
  pages->SetBounds(0, 0, 402, 147);
  auto* first = new TTabSheet(pages);
  first->SetCaption("first");
  auto* memo = new TMemo(first);
  memo->SetAlign(TAlign::alClient);
  auto* second = new TTabSheet(pages);
  second->SetCaption("second");
  EXPECT_EQ(pages->PageCount(), 2);
  // The first sheet becomes active without being asked for, and adding a second one does not
  // change that.
  EXPECT_EQ(pages->ActivePageIndex(), 0);
  // The aligned memo gets the page control's size less a fixed margin: 402 - 8 = 394 wide and 147
  // - 27 = 120 high. The resize at the end takes off the same margins, 500 - 8 = 492 and 200 - 27
  // = 173.
  EXPECT_EQ(memo->Width(), 394);
  EXPECT_EQ(memo->Height(), 120);
  pages->SetActivePageIndex(1);
  EXPECT_EQ(pages->ActivePageIndex(), 1);
  EXPECT_EQ(pages->ActivePage(), second);
  auto* bar = pages->Widget()->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->tabText(1), "second");
  EXPECT_EQ(bar->currentIndex(), 1);
  // This drives the opposite direction from SetActivePageIndex: the bar changes first and the page
  // control has to follow its signal.
  bar->setCurrentIndex(0);  // as the user's click on a tab does
  EXPECT_EQ(pages->ActivePageIndex(), 0);
  pages->SetBounds(0, 0, 500, 200);
  EXPECT_EQ(memo->Width(), 492);
  EXPECT_EQ(memo->Height(), 173);
}

}  // namespace
