// The application object and the form: the error box's full-stop rule, the plain message box, errors in the
// creation handler and in the close query, the session manager's question, minimum size, scaling, and Enter.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "../support/gui_test_support.h"
#include "com/objbase.h"
#include "vcl/dialogs.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"
#include "vcl/sysutils.h"
#include "win/codepage.h"

namespace {

// The last character is compared by its code with the full stop, 0x2E, and only a greater one gets
// a stop appended. So "/" at 0x2F is the first to get one, while a comma, a hyphen, a blank and a
// line feed lie below and are left alone. The Japanese full stop is a greater character too, which
// is why its message ends in both stops.
TEST(ErrorBoxText, AppendsAFullStopAfterCharactersAboveTheFullStop) {
  struct Row {
    const char* name;
    std::u16string message;
    std::u16string shown;
  };
  const Row rows[] = {
      {"Japanese full stop", u"書き込めません。", u"書き込めません。."},
      {"full stop", u"Failed.", u"Failed."},
      {"blank", u"Failed ", u"Failed "},
      {"empty", u"", u""},
      {"letter", u"Failed", u"Failed."},
      {"digit", u"code 5", u"code 5."},
      {"comma (0x2C)", u"a,", u"a,"},
      {"hyphen (0x2D)", u"a-", u"a-"},
      {"slash (0x2F)", u"a/", u"a/."},
      {"a multi-byte character counts by its lead byte", u"エラー", u"エラー."},
      {"line break", u"a\r\n", u"a\r\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorBoxText(WideToAnsi(row.message)), WideToAnsi(row.shown)) << row.name;
  }
}

class FormTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The boxes take their caption from this title, and the tests compare against it.
    Application->SetTitle("Velmora");
  }
};

TEST_F(FormTest, PlainMessageBoxShowsTheTextAsItIsUnderTheTitle) {
  ShowMessage("no full stop added");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].kind, ShownBox::Kind::kMessage);
  EXPECT_EQ(messages()[0].caption, "Velmora");
  EXPECT_EQ(messages()[0].text, "no full stop added");
}

// What a Qt message box showed, read while it was up; then its OK button is clicked.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  bool modal = false;
};

// A modal box keeps show() from returning while it runs its own event loop, so the box can be read
// and closed only from a timer that fires inside that loop. Clicking OK ends the loop, show()
// returns, and the values read are handed back. If no box appears, the result keeps its defaults.
SeenBox ShowAndDismiss(const std::function<void()>& show) {
  SeenBox seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      // Other top-level widgets, such as forms, and boxes that are not on screen are passed over;
      // the next tick looks again.
      if (box == nullptr || !box->isVisible()) continue;
      // Everything is copied before the click, because the click closes the box.
      seen = {box->windowTitle(), box->text(), box->icon(), static_cast<int>(box->buttons().size()),
              box->isModal()};
      box->button(QMessageBox::Ok)->click();
    }
  });
  poll.start(10);
  show();
  return seen;
}

TEST_F(FormTest, QtBoxesCarryTheTitleAndOneOkButtonTheErrorBoxTheStopIcon) {
  // Without a seam the boxes are real Qt ones instead of records, so each must be dismissed or the
  // test would hang in it.
  Application->SetMessageSeam(nullptr);
  const SeenBox message = ShowAndDismiss([] { ShowMessage("plain"); });
  EXPECT_EQ(message.title, "Velmora");
  EXPECT_EQ(message.text, "plain");
  EXPECT_EQ(message.icon, QMessageBox::NoIcon);
  EXPECT_EQ(message.buttons, 1);
  EXPECT_TRUE(message.modal);
  // The error path goes through the full-stop rule, so "broken" is shown as "broken.", whereas the
  // plain message above stays as given.
  const SeenBox error = ShowAndDismiss([] { Application->ShowException("broken"); });
  EXPECT_EQ(error.title, "Velmora");
  EXPECT_EQ(error.text, "broken.");
  EXPECT_EQ(error.icon, QMessageBox::Critical);
  EXPECT_EQ(error.buttons, 1);
}

TEST_F(FormTest, ComIsInitialisedForTheThreadAndUninitialisedByFinalize) {
  // The count is compared with its value at the start rather than with fixed numbers, so other
  // initialisations on the thread do not matter. Finalize must give back exactly one, and
  // Initialize must take it again.
  const int before = CoInitializeCount();
  ASSERT_TRUE(Application->ComInitialized());
  EXPECT_GE(before, 1);
  Application->Finalize();
  EXPECT_FALSE(Application->ComInitialized());
  EXPECT_EQ(CoInitializeCount(), before - 1);
  Application->Initialize();
  EXPECT_TRUE(Application->ComInitialized());
  EXPECT_EQ(CoInitializeCount(), before);
}

class CreatingForm : public TForm {
 public:
  CreatingForm() {
    // The handler is set in the constructor because CreateForm builds the object itself; the
    // caller gets no chance to attach one before the creation event runs.
    OnCreate = [this](TObject*) {
      throw Exception("load failed");
      created = true;  // the rest of the handler is skipped
    };
  }
  bool created = false;
};

TEST_F(FormTest, ErrorInTheCreationHandlerIsShownAndTheFormStillCreated) {
  CreatingForm* form = nullptr;
  Application->CreateForm(form);
  // The caller's pointer must be set even though the handler threw: the error is shown as a box
  // instead of leaving CreateForm, and the form still becomes the main form.
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(Application->MainForm(), form);
  EXPECT_FALSE(form->created);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].kind, ShownBox::Kind::kError);
  EXPECT_EQ(messages()[0].text, "load failed.");
  Application->Finalize();
  EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST_F(FormTest, CloseQueryThatRaisesKeepsTheWindowOpenAndALaterOneRunsAgain) {
  TForm form;
  int queries = 0;
  bool fail = true;
  // The handler leaves canClose at true, so only the exception can be what keeps the window open
  // the first time.
  form.OnCloseQuery = [&](TObject*, bool& canClose) {
    ++queries;
    EXPECT_TRUE(canClose) << "canClose comes in true";
    if (fail) throw Exception("cannot write");
  };
  form.Show();
  form.Close();
  // Close does not let the exception out: it is shown as an error box and counts as a refusal.
  EXPECT_TRUE(form.Showing());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text, "cannot write.");
  fail = false;
  form.Close();
  EXPECT_FALSE(form.Showing());
  // The second Close asks again, so a query that failed must leave no state behind that would
  // block or skip the next one.
  EXPECT_EQ(queries, 2);
}

TEST_F(FormTest, CloseQueryThatSaysNoKeepsTheWindowOpen) {
  TForm form;
  form.OnCloseQuery = [](TObject*, bool& canClose) { canClose = false; };
  form.Show();
  form.Close();
  EXPECT_TRUE(form.Showing());
  // A refusal through canClose is an ordinary answer, so unlike an exception it brings up no box.
  EXPECT_TRUE(messages().empty());
}

// The handler does not touch canClose, so once fail is false the close is allowed by the value it
// comes in with.
class QueryForm : public TForm {
 public:
  QueryForm() {
    OnCloseQuery = [this](TObject*, bool&) {
      if (fail) throw Exception("cannot write");
    };
  }
  bool fail = true;
};

TEST_F(FormTest, SessionEndIsRefusedWhileTheCloseQueryRaises) {
  QueryForm* form = nullptr;
  Application->CreateForm(form);
  // The session question runs the main form's close query: the exception becomes one error box and
  // the answer is no. With fail cleared the same form agrees.
  EXPECT_FALSE(Application->QueryEndSession());
  EXPECT_EQ(messages().size(), 1u);
  form->fail = false;
  EXPECT_TRUE(Application->QueryEndSession());
  Application->Finalize();
}

TEST_F(FormTest, MinimumSizeKeepsTheWindowFromShrinking) {
  TForm form;
  form.SetClientSize(402, 355);
  // The minimums are outer sizes, taken while the client area is 402 by 355. Asking for a client
  // area of 200 by 100 therefore stops at 402 by 355, while 600 by 500 lies above the limit and is
  // taken as given.
  form.Constraints().SetMinWidth(form.Width());
  form.Constraints().SetMinHeight(form.Height());
  form.SetClientSize(200, 100);
  EXPECT_EQ(form.ClientWidth(), 402);
  EXPECT_EQ(form.ClientHeight(), 355);
  form.SetClientSize(600, 500);
  EXPECT_EQ(form.ClientWidth(), 600);
  EXPECT_EQ(form.ClientHeight(), 500);
}

TEST_F(FormTest, ScalingMovesEdgesSoNeighboursStayFlush) {
  TForm form;
  form.SetClientSize(402, 355);
  auto* panel = new TPanel(&form);
  panel->SetBounds(0, 0, 402, 208);
  panel->SetAlign(TAlign::alTop);
  auto* box = new TCheckBox(panel);
  box->SetBounds(9, 24, 301, 20);
  // Edges are scaled and rounded by 15/12, and sizes are the differences between them. The box's
  // left edge 9 becomes 11.25, so 11, and its right edge 310 becomes 387.5, so 388, giving a width
  // of 377. Scaling the width 301 by itself would give 376 and could open a gap to a neighbour.
  form.ScaleBy(15, 12);
  EXPECT_EQ(form.ClientWidth(), 503);
  EXPECT_EQ(form.ClientHeight(), 444);
  EXPECT_EQ(panel->Height(), 260);
  EXPECT_EQ(panel->Width(), 503);
  EXPECT_EQ(box->Left(), 11);
  EXPECT_EQ(box->Top(), 30);
  EXPECT_EQ(box->Width(), 388 - 11);
  EXPECT_EQ(box->Height(), 55 - 30);
}

TEST_F(FormTest, AtTheDesignResolutionScalingChangesNothing) {
  TForm form;
  form.SetFont({"MS UI Gothic", "IPAPGothic"}, 12);
  form.SetClientSize(402, 355);
  // The expected values hold only where the screen has the design resolution, at which a 12 pixel
  // font stays 12 pixels high.
  form.ScaleToScreen();
  EXPECT_EQ(form.FontPixelHeight(), 12);
  EXPECT_EQ(form.ClientWidth(), 402);
  EXPECT_EQ(form.ClientHeight(), 355);
}

TEST_F(FormTest, AtAHigherResolutionTheFontAndThenTheWindowScale) {
  TForm form;
  form.SetFont({"IPAPGothic"}, 12);
  form.SetClientSize(402, 355);
  auto* box = new TCheckBox(&form);
  box->SetBounds(12, 21, 130, 17);
  // The scale is taken from the font's new height, so text and window grow alike. The box's top 21
  // becomes 26.25, so 26, and its bottom 38 becomes 47.5, so 48: the height is 22, not the 21 that
  // scaling 17 alone would give.
  form.ScaleToDpi(120);  // font 15 pixels high: everything by 15 / 12
  EXPECT_EQ(form.FontPixelHeight(), 15);
  EXPECT_EQ(form.ClientWidth(), 503);
  EXPECT_EQ(form.ClientHeight(), 444);
  EXPECT_EQ(box->Left(), 15);
  EXPECT_EQ(box->Top(), 26);
  EXPECT_EQ(box->Width(), 178 - 15);
  EXPECT_EQ(box->Height(), 48 - 26);
}

TEST_F(FormTest, EnterInACheckBoxClicksTheDefaultButton) {
  TForm form;
  auto* box = new TCheckBox(&form);
  auto* button = new TButton(&form);
  button->SetDefault(true);
  int clicks = 0;
  button->OnClick = [&](TObject*) { ++clicks; };
  // The key is sent straight to the check box's widget, so the form need not be shown or active.
  QTest::keyClick(box->Widget(), Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
  // Enter must be passed on to the default button and not toggle the box as well.
  EXPECT_FALSE(box->Checked());
}

}  // namespace
