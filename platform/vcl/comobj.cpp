// The toolkit's COM errors and checks. Entry points: EOleSysError, EOleException, OleCheck, SafeCallCheck,
// DispatchPropertyPut (vcl/comobj.h). Tests: tests/vcl/comobj_test.cpp.
#include "vcl/comobj.h"

#include "com/comptr.h"
#include "win/codepage.h"
#include "win/system_messages.h"

namespace {

std::string Narrow(BSTR text) { return text ? WideToAnsi(std::u16string_view(text, SysStringLen(text))) : std::string(); }

// Takes the three texts of an exception report and frees them, whatever happens next.
struct ExcepInfoTexts {
  std::string source, description, helpFile;
  explicit ExcepInfoTexts(EXCEPINFO& info) {
    source = Narrow(info.bstrSource);
    description = Narrow(info.bstrDescription);
    helpFile = Narrow(info.bstrHelpFile);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    info.bstrSource = info.bstrDescription = info.bstrHelpFile = nullptr;
  }
};

}  // namespace

EOleSysError::EOleSysError(const std::string& message, HRESULT errorCode, int helpContext)
    : EOleError(message.empty() ? OleErrorMessage(errorCode) : message), errorCode_(errorCode), helpContext_(helpContext) {}

EOleException::EOleException(const std::string& message, HRESULT errorCode, const std::string& source,
                             const std::string& helpFile, int helpContext)
    : EOleSysError(TrimPunctuation(message), errorCode, helpContext), source_(source), helpFile_(helpFile) {}

EIntfCastError::EIntfCastError() : Exception(WideToAnsi(u"Interface はサポートされていません")) {}

std::string TrimPunctuation(const std::string& text) {
  // Walk forward by characters, remembering where the kept text ends: going backwards cannot tell a
  // multi-byte character's trail byte from a single-byte character.
  std::size_t keep = 0;
  for (std::size_t i = 0; i < text.size();) {
    const int length = AnsiCharLength(std::string_view(text).substr(i));
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t step = length > 0 ? static_cast<std::size_t>(length) : 1;
    i += step;
    if (step > 1 || !(c <= 32 || c == '.')) keep = i;
  }
  return text.substr(0, keep);
}

HRESULT OleCheck(HRESULT hr) {
  if (FAILED(hr)) throw EOleSysError("", hr);
  return hr;
}

void SafeCallError(HRESULT hr) {
  std::string description, source, helpFile;
  DWORD helpContext = 0;
  IErrorInfo* raw = nullptr;
  if (GetErrorInfo(0, &raw) == S_OK && raw) {
    auto info = ComPtr<IErrorInfo>::Attach(raw);
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text))) description = Narrow(text);
    SysFreeString(text);
    text = nullptr;
    if (SUCCEEDED(info->GetSource(&text))) source = Narrow(text);
    SysFreeString(text);
    text = nullptr;
    if (SUCCEEDED(info->GetHelpFile(&text))) helpFile = Narrow(text);
    SysFreeString(text);
    if (FAILED(info->GetHelpContext(&helpContext))) helpContext = 0;
  }
  throw EOleException(description, hr, source, helpFile, static_cast<int>(helpContext));
}

HRESULT SafeCallCheck(HRESULT hr) {
  if (FAILED(hr)) SafeCallError(hr);
  return hr;
}

void DispatchPropertyPut(IDispatch* dispatch, const std::string& name, const VARIANT& value) {
  if (!dispatch) throw EOleSysError("", E_POINTER);
  std::u16string wideName = AnsiToWide(name);
  LPOLESTR names[1] = {wideName.data()};
  DISPID dispId = DISPID_UNKNOWN;
  const HRESULT lookup = dispatch->GetIDsOfNames(GUID_NULL, names, 1, GetThreadLocale(), &dispId);
  if (lookup == DISP_E_UNKNOWNNAME)
    throw EOleError(WideToAnsi(u"メソッド '") + name + WideToAnsi(u"' はオートメーション オブジェクトでサポートしていません"));
  OleCheck(lookup);

  VARIANT argument = value;  // a shallow view: the callee does not own its arguments
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&argument, &named, 1, 1};
  EXCEPINFO report{};
  UINT argError = 0;
  const HRESULT hr = dispatch->Invoke(dispId, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, &report, &argError);
  if (hr == DISP_E_EXCEPTION) {
    if (report.pfnDeferredFillIn) report.pfnDeferredFillIn(&report);
    ExcepInfoTexts texts(report);
    throw EOleException(texts.description, report.scode != 0 ? report.scode : DISP_E_EXCEPTION, texts.source,
                        texts.helpFile, static_cast<int>(report.dwHelpContext));
  }
  // A callee may fill a report without answering DISP_E_EXCEPTION; its texts are still ours to free.
  ExcepInfoTexts unused(report);
  OleCheck(hr);
}
