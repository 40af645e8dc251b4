// The run command behind btnExecute and the three actions it dispatches to: DoTest, DoReplace, DoExecute.
//
// btnExecuteClick checks the input, records the texts in the histories, empties mmResult and runs the action
// that rgAction selects. Every action begins with the same engine set-up (SetUpEngine): a fresh TRegExp,
// created before the protected block so that a failure there leaves nothing to release, then Global,
// IgnoreCase, Multiline and Pattern, the first of which connects it to the component. The engine object is a
// std::unique_ptr, so it is released on every path, the error path included. Nothing here catches an error:
// the toolkit's dispatch shows it in the error box, and what was done before it stays done.
// Tests: tests/ui/run_command_test.cpp.
#include "ui/frm_regexp.h"

#include "Imports/VBScript_RegExp_55_TLB.h"
#include "com/olevariant.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "win/codepage.h"

#include <memory>
#include <new>

namespace {

const std::string& NoMatchMessage() {
  static const std::string message = WideToAnsi(u"パターンと不一致です。");
  return message;
}

VARIANT_BOOL AsFlag(const TCheckBox* box) { return box->Checked() ? VARIANT_TRUE : VARIANT_FALSE; }

// The source text as the wide string handed to the engine, converted straight into its BSTR: a 10 MB source
// then costs one wide copy of itself, not a std::u16string and a BSTR copied from it.
WideString SourceAsWide(std::string_view source) {
  if (source.empty() || source.size() > 0x7FFFFFFF) return WideString(AnsiToWide(source));
  const int size = static_cast<int>(source.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, source.data(), size, nullptr, 0);
  if (units <= 0) return WideString(AnsiToWide(source));
  WideString wide = WideString::Attach(SysAllocStringLen(nullptr, static_cast<UINT>(units)));
  if (!wide.Bstr()) throw std::bad_alloc();
  MultiByteToWideChar(CP_ACP, 0, source.data(), size, wide.Bstr(), units);
  return wide;
}

class HourGlass {
 public:
  HourGlass() : saved_(Screen->Cursor()) { Screen->SetCursor(crHourGlass); }
  ~HourGlass() { Screen->SetCursor(saved_); }
  HourGlass(const HourGlass&) = delete;
  HourGlass& operator=(const HourGlass&) = delete;

 private:
  TCursor saved_;
};

// Puts text at the top of a history unless it is empty or already listed (letter case ignored); a listed
// entry keeps its position.
void RecordInHistory(TStrings& history, const std::string& text) {
  if (!text.empty() && history.IndexOf(text) < 0) history.Insert(0, text);
}

}  // namespace

void TfrmRegExp::btnExecuteClick(TObject* sender) {
  const std::string pattern = cobPattern->Text();
  if (pattern.empty()) {
    ShowMessage(WideToAnsi(u"正規表現を入力してください。"));
    cobPattern->SetFocus();
    return;
  }
  const std::string replacement = cobReplace->Text();
  if (replacement.empty() && rgAction->ItemIndex() == 1) {
    ShowMessage(WideToAnsi(u"置換文字列を入力してください。"));
    cobReplace->SetFocus();
    return;
  }
  RecordInHistory(cobPattern->Items(), pattern);
  RecordInHistory(cobReplace->Items(), replacement);
  mmResult->Clear();
  // The hourglass over the window while the action runs (a search over megabytes takes seconds), restored on
  // every path: also when an error passes, before the error box shows it.
  const HourGlass hourGlass;
  switch (rgAction->ItemIndex()) {
    case 0: DoTest(); break;
    case 1: DoReplace(); break;
    case 2: DoExecute(); break;
    default: break;  // no action selected: nothing further
  }
}

std::unique_ptr<TRegExp> TfrmRegExp::SetUpEngine() {
  auto regExp = std::make_unique<TRegExp>(nullptr);
  regExp->Set_Global(AsFlag(cbGlobal));
  regExp->Set_IgnoreCase(AsFlag(cbIgnoreCase));
  regExp->Set_Multiline(AsFlag(cbMultiLine));
  regExp->Set_Pattern(AnsiToWide(cobPattern->Text()));
  return regExp;
}

void TfrmRegExp::DoTest() {
  std::unique_ptr<TRegExp> regExp = SetUpEngine();
  std::string buffer;
  if (regExp->Test(SourceAsWide(mmSource->HeldText(buffer))) != VARIANT_FALSE) {
    ShowMessage(WideToAnsi(u"パターンに一致しました。"));
  } else {
    ShowMessage(NoMatchMessage());
  }
}

void TfrmRegExp::DoReplace() {
  std::unique_ptr<TRegExp> regExp = SetUpEngine();
  const OleVariant replacement(AnsiToWide(cobReplace->Text()));  // VT_BSTR; the binding passes its own copy
  // The source is read once, in place, and serves the comparison too: nothing runs between the call and the
  // comparison that could change mmSource (one thread, no events), and a second read would cost another pass
  // over it. Each big temporary is given back as soon as the next step has what it needs: at most the source's
  // wide form and the wide result live at once, never the narrowed result beside them.
  std::string buffer;  // holds the source only while mmSource's document, not its store, has it
  const std::string_view source = mmSource->HeldText(buffer);
  WideString replaced;
  {
    const WideString wideSource = SourceAsWide(source);
    replaced = regExp->Replace(wideSource, replacement);
  }
  std::string result = WideToAnsi(replaced.View());
  replaced = WideString();
  // A result equal to the source does not tell whether the pattern matched: b -> b over abc, or (\w+) -> $1,
  // replace every match by itself. Only then is the same engine object asked, by a Test on the same text.
  const bool shown = result != source || regExp->Test(SourceAsWide(source)) != VARIANT_FALSE;
  std::string().swap(buffer);
  if (shown) {
    mmResult->SetText(std::move(result));  // a large result becomes the area's store as it is
    PageControl1->SetActivePageIndex(1);
  } else {
    ShowMessage(NoMatchMessage());
  }
}

void TfrmRegExp::DoExecute() {
  std::unique_ptr<TRegExp> regExp = SetUpEngine();
  std::string buffer;
  ComPtr<IDispatch> found = regExp->Execute(SourceAsWide(mmSource->HeldText(buffer)));
  std::string().swap(buffer);
  ComPtr<IMatchCollection2> matches = MatchCollectionOf(found);
  const std::int32_t count = MatchCount(matches);
  if (count < 1) {
    ShowMessage(NoMatchMessage());
    return;
  }
  TStrings& lines = mmResult->Lines();
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<ISubMatches> subMatches = SubMatchesOf(MatchItem(matches, i));
    const std::int32_t values = SubMatchCount(subMatches);
    for (std::int32_t j = 0; j < values; ++j) lines.Add(SubMatchText(subMatches, j));
  }
  PageControl1->SetActivePageIndex(1);
}
