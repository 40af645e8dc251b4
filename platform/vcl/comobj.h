// The toolkit's COM errors and the checks that raise them: EOleError, EOleSysError, EOleException,
// EIntfCastError; OleCheck (a run-time call), SafeCallCheck (a slot call of a dual interface),
// DispatchPropertyPut (a property write by name through IDispatch). Qt-free.
// Tests: tests/vcl/comobj_test.cpp.
//
// Messages are in CP_ACP. "As for creation" (OleErrorMessage in win/system_messages.h): the system's message
// for the code with trailing blanks, control characters and full stops removed, or "OLE エラー XXXXXXXX".
#pragma once

#include "com/oleauto.h"
#include "vcl/sysutils.h"

#include <string>

class EOleError : public Exception {
 public:
  using Exception::Exception;
};

// A failed HRESULT. An empty message is replaced by the message as for creation of errorCode.
class EOleSysError : public EOleError {
 public:
  EOleSysError(const std::string& message, HRESULT errorCode, int helpContext = 0);
  HRESULT ErrorCode() const { return errorCode_; }
  int HelpContext() const { return helpContext_; }

 private:
  HRESULT errorCode_;
  int helpContext_;
};

// A failure that the server described (an error object or an exception report). The description loses its
// trailing characters with codes up to 32 and its trailing ASCII full stops; a final multi-byte character (by its
// lead byte) ends the trimming, so a Japanese "。" stays. If nothing remains, the message is as for creation.
class EOleException : public EOleSysError {
 public:
  EOleException(const std::string& message, HRESULT errorCode, const std::string& source,
                const std::string& helpFile, int helpContext);
  const std::string& Source() const { return source_; }
  const std::string& HelpFile() const { return helpFile_; }

 private:
  std::string source_;
  std::string helpFile_;
};

// An object that does not offer the interface asked for. Message "Interface はサポートされていません".
class EIntfCastError : public Exception {
 public:
  EIntfCastError();
};

// The description trimming of EOleException, on its own (CP_ACP text in, CP_ACP text out).
std::string TrimPunctuation(const std::string& text);

// Raises EOleSysError("", hr) when hr is negative; returns hr (S_FALSE included) otherwise.
HRESULT OleCheck(HRESULT hr);
// A slot call's result: raises EOleException when hr is negative, with the description, source, help file and
// help context of the thread's error object (taken with GetErrorInfo, so the slot is empty afterwards); without
// an error object, the message is as for creation. Returns hr (S_FALSE included) otherwise.
HRESULT SafeCallCheck(HRESULT hr);
[[noreturn]] void SafeCallError(HRESULT hr);

// Writes one property by name, as late binding does:
//   1. GetIDsOfNames: one name (name widened from CP_ACP), GUID_NULL, GetThreadLocale();
//      DISP_E_UNKNOWNNAME -> EOleError "メソッド '<name>' はオートメーション オブジェクトでサポートしていません";
//      any other failure -> EOleSysError (as for creation).
//   2. Invoke: that identifier, GUID_NULL, locale 0, DISPATCH_PROPERTYPUT, one argument (value, passed as it is,
//      by reference forms included) named DISPID_PROPERTYPUT, no result, an EXCEPINFO;
//      DISP_E_EXCEPTION -> EOleException from the report (deferred fill-in run first; error code = its scode, or
//      DISP_E_EXCEPTION when the report gives none); any other failure -> EOleSysError (as for creation).
// The report's texts are freed on every path. value is not changed or freed.
void DispatchPropertyPut(IDispatch* dispatch, const std::string& name, const VARIANT& value);
