// TfrmRegExp's design (the constructor), its enabling rules and its creation and close-query handlers.
// The run command (btnExecuteClick) and its actions are in run_command.cpp.
// Tests: tests/ui/frm_regexp_test.cpp.
#include "ui/frm_regexp.h"

#include <cstdio>

#include "vcl/inifiles.h"
#include "win/codepage.h"

TfrmRegExp* frmRegExp = nullptr;

TfrmRegExp::TfrmRegExp() {
  SetCaption("Velmora");
  SetClientSize(402, 355);  // the outer size is this plus the frame that the window manager draws
  // After the designed face, Japanese faces that draw U+005C as a backslash, not as a yen sign: in a pattern the
  // backslash is the character that matters most.
  SetFont({"MS UI Gothic", "Noto Sans CJK JP", "IPAPGothic"}, 12);
  OnCreate = [this](TObject* sender) { FormCreate(sender); };
  OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };

  // Alignment: the panel keeps its height at the top, the tabbed area takes the rest.
  Panel1 = new TPanel(this);
  Panel1->SetBounds(0, 0, 402, 208);
  Panel1->SetAlign(TAlign::alTop);
  Panel1->SetTabOrder(0);

  PageControl1 = new TPageControl(this);
  PageControl1->SetBounds(0, 208, 402, 147);
  PageControl1->SetAlign(TAlign::alClient);
  PageControl1->SetTabOrder(1);

  TabSheet1 = new TTabSheet(PageControl1);
  TabSheet1->SetCaption(WideToAnsi(u"対象文字列"));
  mmSource = new TMemo(TabSheet1);
  mmSource->SetAlign(TAlign::alClient);
  mmSource->SetTabOrder(0);

  TabSheet2 = new TTabSheet(PageControl1);
  TabSheet2->SetCaption(WideToAnsi(u"実行結果"));
  mmResult = new TMemo(TabSheet2);
  mmResult->SetAlign(TAlign::alClient);
  mmResult->SetTabOrder(0);
  PageControl1->SetActivePageIndex(0);

  Label1 = new TLabel(Panel1);
  Label1->SetBounds(9, 9, 50, 12);
  Label1->SetCaption(WideToAnsi(u"正規表現:"));

  cobPattern = new TComboBox(Panel1);
  cobPattern->SetBounds(9, 24, 301, 20);
  cobPattern->SetDropDownCount(8);
  cobPattern->SetTabOrder(0);
  cobPattern->OnChange = [this](TObject* sender) { cobPatternChange(sender); };

  btnExecute = new TButton(Panel1);
  btnExecute->SetBounds(318, 21, 75, 25);
  btnExecute->SetCaption(WideToAnsi(u"実行"));
  btnExecute->SetEnabled(false);
  btnExecute->SetDefault(true);
  btnExecute->SetTabOrder(4);
  btnExecute->OnClick = [this](TObject* sender) { btnExecuteClick(sender); };

  lblReplace = new TLabel(Panel1);
  lblReplace->SetBounds(9, 51, 62, 12);
  lblReplace->SetCaption(WideToAnsi(u"置換文字列:"));
  lblReplace->SetEnabled(false);

  cobReplace = new TComboBox(Panel1);
  cobReplace->SetBounds(9, 66, 300, 20);
  cobReplace->SetDropDownCount(8);
  cobReplace->SetEnabled(false);
  cobReplace->SetTabOrder(1);

  GroupBox1 = new TGroupBox(Panel1);
  GroupBox1->SetBounds(9, 96, 256, 103);
  GroupBox1->SetCaption(WideToAnsi(u"オプション"));
  GroupBox1->SetTabOrder(2);

  cbGlobal = new TCheckBox(GroupBox1);
  cbGlobal->SetBounds(12, 21, 130, 17);
  cbGlobal->SetCaption(WideToAnsi(u"Global（全文対象）"));
  cbGlobal->SetChecked(true);
  cbGlobal->SetTabOrder(0);

  cbIgnoreCase = new TCheckBox(GroupBox1);
  cbIgnoreCase->SetBounds(12, 45, 238, 17);
  cbIgnoreCase->SetCaption(WideToAnsi(u"IgnoreCase（大文字と小文字を区別しない）"));
  cbIgnoreCase->SetChecked(true);
  cbIgnoreCase->SetTabOrder(1);

  cbMultiLine = new TCheckBox(GroupBox1);
  cbMultiLine->SetBounds(12, 69, 202, 17);
  cbMultiLine->SetCaption(WideToAnsi(u"MultiLine（行単位でのマッチング）"));
  cbMultiLine->SetChecked(false);
  cbMultiLine->SetTabOrder(2);

  rgAction = new TRadioGroup(Panel1);
  rgAction->SetBounds(273, 96, 121, 103);
  rgAction->SetCaption(WideToAnsi(u"アクション"));
  rgAction->Items().Add(WideToAnsi(u"Test（テスト）"));
  rgAction->Items().Add(WideToAnsi(u"Replace（置換）"));
  rgAction->Items().Add(WideToAnsi(u"Execute（実行）"));
  rgAction->SetItemIndex(0);  // the designed selection, which agrees with the replacement rule
  rgAction->SetTabOrder(3);
  rgAction->OnClick = [this](TObject* sender) { rgActionClick(sender); };
}

SettingsControls TfrmRegExp::Settings() {
  return SettingsControls{cobPattern->Items(), cobReplace->Items(), *cbGlobal, *cbIgnoreCase, *cbMultiLine,
                          *rgAction};
}

void TfrmRegExp::FormCreate(TObject* sender) {
  LoadSettings(Settings());
  // From now on the window may grow but not shrink below its size at creation (scaled, where it was).
  Constraints().SetMinWidth(Width());
  Constraints().SetMinHeight(Height());
}

void TfrmRegExp::FormCloseQuery(TObject* sender, bool& canClose) {
  try {
    SaveSettings(Settings());
  } catch (const EIniFileException& error) {
    // A settings file that cannot be written must never trap the user in the window. At the end of the desktop
    // session nobody is there to answer: the window closes without saving and says why on standard error.
    if (Application->EndingSession()) {
      std::fprintf(stderr, "velmora: %s; closing without saving the settings\n", error.Message().c_str());
      return;
    }
    // Otherwise the user reads why and chooses; いいえ keeps the window, with its histories, open as before.
    Application->ShowException(error.Message());
    canClose = Application->AskYesNo(WideToAnsi(u"設定を保存せずに終了しますか？"));
  }
}

void TfrmRegExp::rgActionClick(TObject* sender) {
  lblReplace->SetEnabled(rgAction->ItemIndex() == 1);
  cobReplace->SetEnabled(lblReplace->Enabled());
}

void TfrmRegExp::cobPatternChange(TObject* sender) { btnExecute->SetEnabled(!cobPattern->Text().empty()); }
