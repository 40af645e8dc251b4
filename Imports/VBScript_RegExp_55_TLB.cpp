// The binding class TRegExp and the checked walkers of the match collection. Entry points: TRegExp's writes and
// operations, MatchCollectionOf / MatchItem / SubMatchesOf / SubMatchText (Imports/VBScript_RegExp_55_TLB.h,
// whose opening comment is the contract). Tests: tests/Imports/regexp_binding_test.cpp.
#include "Imports/VBScript_RegExp_55_TLB.h"

#include "vcl/assertions.h"
#include "vcl/variants.h"
#include "win/codepage.h"

namespace {

constexpr char kSourceName[] = "VBScript_RegExp_55_TLB";

// One record for all engine objects; no events are connected.
const TServerData kRegExpServerData = {CLASS_RegExp, IID_IRegExp2, GUID_NULL, nullptr, 0, 0};

// Clears a variant when the block ends, whichever way it ends.
struct VariantGuard {
  // The variant must have gone through VariantInit before the guard is declared, since
  // VariantClear reads its type field. The guard only borrows the pointer, so the variant must be
  // declared first and outlive it.
  VARIANT* v;
  ~VariantGuard() { VariantClear(v); }
};

// A slot call that succeeded without handing back its interface: a fault of the component, reported by name.
[[noreturn]] void NoResult(const char16_t* member) {
  throw EOleError(WideToAnsi(u"コンポーネントは '") + WideToAnsi(member) + WideToAnsi(u"' の結果を返しませんでした。"));
}

// Takes over the reference in object, so the caller must not release it. It is attached before the
// checks, so that each throw below gives it back.
template <class T>
ComPtr<T> Require(IDispatch* object, REFIID iid, const char16_t* member) {
  auto holder = ComPtr<IDispatch>::Attach(object);
  if (!holder) NoResult(member);
  ComPtr<T> result = QueryOrCastError<T>(holder.Get(), iid);
  // QueryOrCastError has already thrown on a failed query, so this catches a success that came
  // with a null interface.
  if (!result) throw EIntfCastError();
  return result;
}

}  // namespace

TRegExp::TRegExp(TComponent* owner) : TOleServer(owner) { Init(); }

TRegExp::~TRegExp() { Disconnect(); }

void TRegExp::InitServerData() { serverData_ = &kRegExpServerData; }

void TRegExp::Connect() {
  // An interface already held is kept, so calling this again is harmless and does not look for
  // another server.
  if (intf_) return;
  ComPtr<IUnknown> server = GetServer();
  intf_ = QueryOrCastError<IRegExp2>(server.Get(), IID_IRegExp2);
}  // the IUnknown reference goes here; only the IRegExp2 one is kept

void TRegExp::ConnectTo(IRegExp2* svrIntf) {
  Disconnect();
  intf_ = ComPtr<IRegExp2>(svrIntf);
}

void TRegExp::Disconnect() { intf_.Reset(); }

// Returns a counted copy, so the interface a caller is using stays alive until its local variable
// goes, even if Disconnect runs meanwhile. Connect throws on its own failures, which leaves the
// assertion to catch a connect that ended without an interface.
ComPtr<IRegExp2> TRegExp::DefaultInterface() {
  if (!intf_) Connect();
  Assert(static_cast<bool>(intf_),
         WideToAnsi(u"DefaultInterface が NULL です。コンポーネントはサーバーに接続できませんでした。"
                    u"操作を始める前に 'Connect' または 'ConnectTo' を呼ぶ必要があります。"),
         kSourceName, __LINE__);
  return intf_;
}

void TRegExp::SetProperty(const char* name, const VARIANT& value) {
  ComPtr<IRegExp2> intf = DefaultInterface();
  VARIANT interfaceVariant;
  VariantInit(&interfaceVariant);
  VariantGuard guard{&interfaceVariant};
  interfaceVariant.vt = VT_DISPATCH;
  interfaceVariant.pdispVal = intf.Get();
  // VariantClear releases a VT_DISPATCH value, so the variant needs a reference of its own.
  // Without this AddRef the guard would release the one that belongs to intf.
  interfaceVariant.pdispVal->AddRef();
  DispatchPropertyPut(interfaceVariant.pdispVal, name, value);
}

void TRegExp::SetFlag(const char* name, VARIANT_BOOL value) {
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_BOOL | VT_BYREF;
  // The variant points at this function's own parameter, which lives until SetProperty has
  // returned. A by-reference variant owns nothing, so it needs no guard.
  argument.pboolVal = &value;
  SetProperty(name, argument);
}

void TRegExp::Set_Pattern(const WideString& pattern) {
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_BSTR;
  argument.bstrVal = pattern.Bstr();  // lent, not owned: never cleared here
  SetProperty("Pattern", argument);
}

void TRegExp::Set_IgnoreCase(VARIANT_BOOL ignoreCase) { SetFlag("IgnoreCase", ignoreCase); }
void TRegExp::Set_Global(VARIANT_BOOL global) { SetFlag("Global", global); }
void TRegExp::Set_Multiline(VARIANT_BOOL multiline) { SetFlag("Multiline", multiline); }

VARIANT_BOOL TRegExp::Test(const WideString& sourceString) {
  ComPtr<IRegExp2> intf = DefaultInterface();
  // Preset so that the answer is defined, as no match, even if a successful call leaves it
  // unwritten.
  VARIANT_BOOL match = VARIANT_FALSE;
  SafeCallCheck(intf->Test(sourceString.Bstr(), &match));
  return match;
}

WideString TRegExp::Replace(const WideString& sourceString, const VARIANT& replaceVar) {
  ComPtr<IRegExp2> intf = DefaultInterface();
  VARIANT replacement;
  VariantInit(&replacement);
  VariantGuard guard{&replacement};
  OleCheck(VariantCopy(&replacement, &replaceVar));
  // Starts as null because the Attach below runs before the result is checked and would otherwise
  // take over a random pointer.
  BSTR raw = nullptr;
  const HRESULT hr = intf->Replace(sourceString.Bstr(), replacement, &raw);
  WideString result = WideString::Attach(raw);  // freed on the failure path too
  SafeCallCheck(hr);
  return result;
}

ComPtr<IDispatch> TRegExp::Execute(const WideString& sourceString) {
  ComPtr<IRegExp2> intf = DefaultInterface();
  ComPtr<IDispatch> matches;
  SafeCallCheck(intf->Execute(sourceString.Bstr(), &matches));
  if (!matches) NoResult(u"Execute");
  return matches;
}

ComPtr<IMatchCollection2> MatchCollectionOf(const ComPtr<IDispatch>& matches) {
  // An empty argument is reported as a missing result of Execute. The reference is only borrowed
  // here, so nothing is attached, unlike in MatchItem and SubMatchesOf.
  if (!matches) NoResult(u"Execute");
  ComPtr<IMatchCollection2> collection = QueryOrCastError<IMatchCollection2>(matches.Get(), IID_IMatchCollection2);
  if (!collection) throw EIntfCastError();
  return collection;
}

std::int32_t MatchCount(const ComPtr<IMatchCollection2>& collection) {
  if (!collection) throw EIntfCastError();
  std::int32_t count = 0;
  SafeCallCheck(collection->get_Count(&count));
  return count;
}

// The index is not checked against MatchCount; the component's HRESULT decides whether it is
// valid.
ComPtr<IMatch2> MatchItem(const ComPtr<IMatchCollection2>& collection, std::int32_t index) {
  if (!collection) throw EIntfCastError();
  IDispatch* match = nullptr;
  const HRESULT hr = collection->get_Item(index, &match);
  auto holder = ComPtr<IDispatch>::Attach(match);  // released on the failure path too
  // The HRESULT is checked before the pointer, so a failed call keeps its own error and only a
  // success with a null pointer becomes NoResult in Require. Detach then passes the single
  // reference on, so it is released once.
  SafeCallCheck(hr);
  return Require<IMatch2>(holder.Detach(), IID_IMatch2, u"Item");
}

ComPtr<ISubMatches> SubMatchesOf(const ComPtr<IMatch2>& match) {
  if (!match) throw EIntfCastError();
  IDispatch* subMatches = nullptr;
  const HRESULT hr = match->get_SubMatches(&subMatches);
  auto holder = ComPtr<IDispatch>::Attach(subMatches);
  SafeCallCheck(hr);
  return Require<ISubMatches>(holder.Detach(), IID_ISubMatches, u"SubMatches");
}

std::int32_t SubMatchCount(const ComPtr<ISubMatches>& subMatches) {
  if (!subMatches) throw EIntfCastError();
  std::int32_t count = 0;
  SafeCallCheck(subMatches->get_Count(&count));
  return count;
}

// The variant must be initialised on entry. It is cleared first because get_Item treats it as an
// out-value and would overwrite a held string without freeing it. After a failure it is cleared
// again before the error is raised, so the caller gets back an empty variant.
void SubMatchValue(const ComPtr<ISubMatches>& subMatches, std::int32_t index, VARIANT* value) {
  if (!subMatches) throw EIntfCastError();
  VariantClear(value);
  const HRESULT hr = subMatches->get_Item(index, value);
  if (FAILED(hr)) {
    VariantClear(value);
    SafeCallError(hr);
  }
}

std::string SubMatchText(const ComPtr<ISubMatches>& subMatches, std::int32_t index) {
  VARIANT value;
  VariantInit(&value);
  // Clears the value after VarToStr has built the returned string, and also when the fetch or the
  // conversion throws.
  VariantGuard guard{&value};
  SubMatchValue(subMatches, index, &value);
  return VarToStr(value);
}
