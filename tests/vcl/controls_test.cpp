// The control tree: alignment over the parent's client area, the tab chain from the tab orders, focus, and
// ownership (a parent deletes its children; a deleted child leaves its parent).
#include <QApplication>
#include <QTest>

#include "../support/gui_test_support.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

namespace {

TEST_F(GuiTest, AlignedControlsFollowTheClientArea) {
  TForm form;
  form.SetClientSize(400, 300);
  auto* top = new TPanel(&form);
  top->SetBounds(5, 5, 100, 50);
  // Aligning overrides the left, top and width set just before; of (5, 5, 100, 50) only the height
  // of 50 survives.
  top->SetAlign(TAlign::alTop);
  auto* rest = new TPanel(&form);
  rest->SetAlign(TAlign::alClient);
  auto* fixed = new TButton(top);
  fixed->SetBounds(10, 10, 75, 25);
  struct Row {
    int width, height;
  };
  // Growing and then shrinking shows that the alignment is redone on each resize. At 640 by 480
  // the client panel gets 480 - 50 = 430 in height, at 300 by 100 only 50.
  for (const Row& row : {Row{400, 300}, Row{640, 480}, Row{300, 100}}) {
    form.SetClientSize(row.width, row.height);
    EXPECT_EQ(top->Left(), 0);
    EXPECT_EQ(top->Top(), 0);
    EXPECT_EQ(top->Width(), row.width);
    EXPECT_EQ(top->Height(), 50) << "alTop keeps its height";
    EXPECT_EQ(rest->Top(), 50);
    EXPECT_EQ(rest->Width(), row.width);
    EXPECT_EQ(rest->Height(), row.height - 50);
    EXPECT_EQ(fixed->Left(), 10) << "unaligned controls keep their place";
    EXPECT_EQ(fixed->Width(), 75);
  }
}

TEST_F(GuiTest, TabChainFollowsTabOrdersDepthFirstTiesInCreationOrder) {
  TForm form;
  // The controls are created in an order that differs from their tab orders, so a chain built from
  // creation order alone would not match.
  auto* panel = new TPanel(&form);
  panel->SetTabOrder(1);
  auto* later = new TButton(&form);
  later->SetTabOrder(2);
  auto* first = new TButton(&form);
  first->SetTabOrder(0);
  auto* inner2 = new TCheckBox(panel);
  inner2->SetTabOrder(1);
  auto* inner1 = new TCheckBox(panel);
  inner1->SetTabOrder(0);
  auto* tie = new TCheckBox(panel);
  tie->SetTabOrder(1);
  std::vector<QWidget*> chain;
  // The panel itself is not in the chain; its children take its place at order 1, between first
  // (0) and later (2). Among them inner2 and tie share order 1, and inner2 comes first because it
  // was created first.
  form.CollectTabChain(chain);
  const std::vector<QWidget*> expected = {first->Widget(), inner1->Widget(), inner2->Widget(), tie->Widget(),
                                          later->Widget()};
  EXPECT_EQ(chain, expected);
}

TEST_F(GuiTest, FocusGoesWhereSetFocusSaysAndTabFollowsTheChain) {
  TForm form;
  auto* a = new TCheckBox(&form);
  a->SetBounds(0, 0, 80, 20);
  a->SetTabOrder(1);
  auto* b = new TCheckBox(&form);
  b->SetBounds(0, 30, 80, 20);
  // Tab orders run against creation order, so the initial focus on b shows which of the two
  // decides.
  b->SetTabOrder(0);
  form.Show();
  // Qt reports a focus widget only for an active window, so the focus checks have to wait for the
  // activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
  VCL_TRY_EXPECT(b->Focused());  // the first in tab order gets the focus when shown
  // The key goes to whatever holds the focus, as a real key press would, rather than to b by name.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  VCL_TRY_EXPECT(a->Focused());
  b->SetFocus();
  VCL_TRY_EXPECT(b->Focused());
  EXPECT_FALSE(a->Focused());
}

TEST_F(GuiTest, DeletedChildLeavesItsParent) {
  TForm form;
  auto* panel = new TPanel(&form);
  auto* label = new TLabel(panel);
  new TLabel(panel);
  ASSERT_EQ(panel->Controls().size(), 2u);
  // Deleting a child directly must also take it off its parent's list; otherwise the parent would
  // later delete it a second time.
  delete label;
  EXPECT_EQ(panel->Controls().size(), 1u);
  // The panel still owns the unnamed label, which goes with it, and the form must then list no
  // children.
  delete panel;
  EXPECT_TRUE(form.Controls().empty());
}

}  // namespace
