// Module VBScript_RegExp_55_TLB: the binding to the engine component, the RegExp class of the VBScript Regular
// Expressions 5.5 type library. Entry point: TRegExp. Tests: tests/Imports/regexp_binding_test.cpp (set-up,
// operations, failures, references) against doubles of the component registered in the process.
//
// How an action uses it (texts are widened from / narrowed to CP_ACP by the caller, win/codepage.h):
//
//   auto regExp = std::make_unique<TRegExp>(nullptr);     // unconnected; nothing to release if this throws
//   regExp->Set_Global(checked ? VARIANT_TRUE : VARIANT_FALSE);   // the first write connects
//   regExp->Set_IgnoreCase(...);  regExp->Set_Multiline(...);
//   regExp->Set_Pattern(AnsiToWide(pattern));             // WideString, built from std::u16string implicitly
//   VARIANT_BOOL found = regExp->Test(AnsiToWide(source));          // any non-zero = match
//   OleVariant replacement(AnsiToWide(replacementText));  // com/olevariant.h: VT_BSTR, cleared by its holder
//   WideString replaced = regExp->Replace(AnsiToWide(source), replacement);   // takes const VARIANT&
//   std::string result = WideToAnsi(replaced.View());
//   ComPtr<IDispatch> matches = regExp->Execute(AnsiToWide(source));
//   // walking the matches: the checked helpers at the end of this header
//   ComPtr<IMatchCollection2> collection = MatchCollectionOf(matches);
//   for (int32_t i = 0, n = MatchCount(collection); i < n; ++i) {
//     ComPtr<ISubMatches> subMatches = SubMatchesOf(MatchItem(collection, i));
//     for (int32_t j = 0, m = SubMatchCount(subMatches); j < m; ++j) AppendLine(SubMatchText(subMatches, j));
//   }
//
// Every operation connects first when the object holds no interface: GetActiveObject of the class, and when
// that fails for any reason CoCreateInstance (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown), then
// QueryInterface for IRegExp2. Failures (nothing is caught or retried):
//   creating the component fails                      EOleSysError(HRESULT), message as for creation
//   no IRegExp2 / a collection, match or submatches
//     collection without its interface                EIntfCastError "Interface はサポートされていません"
//   connecting ends without an interface              EAssertionFailed "DefaultInterface が NULL です。…
//                                                     (VBScript_RegExp_55_TLB, <line> 行)"
//   property name unknown (DISP_E_UNKNOWNNAME)        EOleError "メソッド '<name>' はオートメーション オブジェクトで
//                                                     サポートしていません"
//   other name look-up failure                        EOleSysError(HRESULT)
//   property write answers DISP_E_EXCEPTION           EOleException(report's description, scode, source, ...)
//   property write fails otherwise                    EOleSysError(HRESULT)
//   a slot call returns a negative HRESULT            EOleException from the thread's error object
//                                                     (GetErrorInfo), as for creation without one
//   a slot call succeeds without its interface        EOleError "コンポーネントは '<member>' の結果を返しません
//   (Execute, Item, SubMatches)                       でした。" (a component fault; never a crash)
// A non-negative HRESULT, S_FALSE included, is success.
#pragma once

#include "com/comptr.h"
#include "Imports/VBScript_RegExp_55_interfaces.h"
#include "com/oleauto.h"
#include "com/olevariant.h"
#include "com/widestring.h"
#include "vcl/comobj.h"
#include "vcl/ole_server.h"

#include <cstdint>
#include <string>

// The engine object. Holds one counted reference to the component's IRegExp2, empty until the first write or
// operation connects, released by Disconnect and on destruction.
class TRegExp : public TOleServer {
 public:
  explicit TRegExp(TComponent* owner);
  ~TRegExp() override;

  void Connect() override;
  // Uses svrIntf (AddRef'ed) instead of connecting; a held interface is released first.
  void ConnectTo(IRegExp2* svrIntf);
  void Disconnect() override;
  // A counted reference to the connected interface, connecting first; EAssertionFailed when none results.
  ComPtr<IRegExp2> DefaultInterface();

  // Property writes by name through IDispatch. The flags go as VT_BOOL | VT_BYREF pointing at the value,
  // Pattern as VT_BSTR by value (the caller's BSTR itself; an empty text is a null BSTR).
  void Set_Pattern(const WideString& pattern);
  void Set_IgnoreCase(VARIANT_BOOL ignoreCase);
  void Set_Global(VARIANT_BOOL global);
  void Set_Multiline(VARIANT_BOOL multiline);

  // Slot calls; the caller's source BSTR is passed as it is, not copied.
  VARIANT_BOOL Test(const WideString& sourceString);  // the component's value, unchanged
  // The replacement is copied (its string duplicated), passed by value and cleared on every path; the caller's
  // variant is untouched.
  WideString Replace(const WideString& sourceString, const VARIANT& replaceVar);
  // The match collection's IDispatch (never empty).
  ComPtr<IDispatch> Execute(const WideString& sourceString);

 protected:
  void InitServerData() override;

 private:
  void SetFlag(const char* name, VARIANT_BOOL value);
  void SetProperty(const char* name, const VARIANT& value);

  ComPtr<IRegExp2> intf_;
};

// Checked walking of what Execute returns: each call checks the slot's HRESULT as a slot call, rejects a
// success without an interface (EOleError naming the member), and queries the interface of the table
// (EIntfCastError when it is not offered). Indices are zero-based.
ComPtr<IMatchCollection2> MatchCollectionOf(const ComPtr<IDispatch>& matches);
std::int32_t MatchCount(const ComPtr<IMatchCollection2>& collection);
ComPtr<IMatch2> MatchItem(const ComPtr<IMatchCollection2>& collection, std::int32_t index);
ComPtr<ISubMatches> SubMatchesOf(const ComPtr<IMatch2>& match);
std::int32_t SubMatchCount(const ComPtr<ISubMatches>& subMatches);
// The submatch value turned into text by VarToStr (vcl/variants.h; a null value raises EVariantTypeCastError);
// the value is cleared on every path.
std::string SubMatchText(const ComPtr<ISubMatches>& subMatches, std::int32_t index);
// The same value itself, for callers that convert it their own way; the caller clears it.
void SubMatchValue(const ComPtr<ISubMatches>& subMatches, std::int32_t index, VARIANT* value);

// Queries object for iid, raising EIntfCastError when it is not offered. A server that answers success with a
// null interface gives an empty result; the caller decides what that means.
template <class T>
ComPtr<T> QueryOrCastError(IUnknown* object, REFIID iid) {
  ComPtr<T> result;
  if (!object || FAILED(object->QueryInterface(iid, result.OutVoid()))) throw EIntfCastError();
  return result;
}
