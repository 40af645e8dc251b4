// The main window TfrmRegExp: every control in its designed state, the two enabling rules (rgActionClick:
// the replacement label and box are enabled exactly while Replace is the action; cobPatternChange: the Execute
// button is enabled exactly while the pattern box holds text), and the creation and close-query handlers that
// load and save the settings. A close whose save fails shows why in the error box and then asks whether to end
// without saving (いいえ, the default, keeps the window open); at the end of the desktop session it ends without
// asking, the reason on standard error.
//
// One run, from the button to the answer:
//   btnExecute click, or Enter in a combo box while btnExecute is enabled (it is the default button)
//   -> btnExecuteClick: the pattern must not be empty, nor the replacement for Replace (else a plain message
//      box and the focus on the box at fault); new texts go to the top of the histories (cobPattern->Items(),
//      cobReplace->Items(), searched with IndexOf); mmResult is emptied
//   -> DoTest / DoReplace / DoExecute by rgAction->ItemIndex() (0, 1, 2; -1 runs nothing), under the hourglass
//      (Screen->SetCursor), which is restored when the action ends, however it ends
//   -> the action: a fresh TRegExp, set up from cbGlobal, cbIgnoreCase, cbMultiLine and the pattern, one
//      operation on mmSource->Text(); the answer is a plain message box (ShowMessage), or mmResult filled
//      (SetText / Lines().Add) and PageControl1->SetActivePageIndex(1); a Replace whose result equals the
//      source asks the same object's Test whether anything matched; the engine object is released on every path
//   -> an error raised on the way is caught by nothing here: the toolkit's dispatch shows it in the error box.
// Texts: every text that a control takes or gives is CP_ACP; literal captions and messages are written as
// UTF-16 literals and converted with WideToAnsi.
// Tests: tests/ui/frm_regexp_test.cpp.
#pragma once

#include <memory>

#include "settings/settings.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TRegExp;

class TfrmRegExp : public TForm {
 public:
  TfrmRegExp();

  // Controls, owned by the form through their parents.
  TPageControl* PageControl1;
  TPanel* Panel1;
  TTabSheet* TabSheet1;
  TTabSheet* TabSheet2;
  TMemo* mmSource;
  TMemo* mmResult;
  TRadioGroup* rgAction;
  TGroupBox* GroupBox1;
  TCheckBox* cbGlobal;
  TCheckBox* cbIgnoreCase;
  TCheckBox* cbMultiLine;
  TLabel* Label1;
  TComboBox* cobPattern;
  TButton* btnExecute;
  TLabel* lblReplace;
  TComboBox* cobReplace;

  // Event handlers.
  void FormCreate(TObject* sender);
  void FormCloseQuery(TObject* sender, bool& canClose);
  void rgActionClick(TObject* sender);
  void btnExecuteClick(TObject* sender);
  void cobPatternChange(TObject* sender);

 private:
  // The controls that the settings file keeps.
  SettingsControls Settings();

  // The engine set-up with which every action begins, and the three actions that btnExecuteClick runs
  // (run_command.cpp).
  std::unique_ptr<TRegExp> SetUpEngine();
  void DoTest();
  void DoReplace();
  void DoExecute();
};

// The one main window, created at start-up by Application->CreateForm(frmRegExp).
extern TfrmRegExp* frmRegExp;
