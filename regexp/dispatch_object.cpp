// IDispatch by name for the component's objects: name look-up, the checks of an Invoke's shape, argument
// coercion, and the hand-over of a failing slot's error object into EXCEPINFO (dispatch_object.h).
// Tests: tests/regexp/dispatch_test.cpp.
#include "regexp/dispatch_object.h"

#include "com/comptr.h"

#include <cstring>

namespace regexp {
namespace {

// Only A to Z fold. Every other unit is returned as it is, so units outside ASCII must be equal to
// match.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// A null name becomes the empty view, because building a string_view from a null pointer is
// undefined.
std::u16string_view Terminated(const OLECHAR* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

// The failures that describe the call's shape rather than the member's work: they go back as they are.
bool IsShapeFailure(HRESULT hr) {
  return hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW || hr == DISP_E_BADPARAMCOUNT ||
         hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_NONAMEDARGS || hr == DISP_E_PARAMNOTFOUND;
}

// Moves the failing slot's error object into *excepInfo (the thread keeps it too) and answers DISP_E_EXCEPTION.
HRESULT ReportException(HRESULT hr, EXCEPINFO* excepInfo) {
  // The old contents are overwritten, not freed, so the struct may arrive uninitialised.
  std::memset(excepInfo, 0, sizeof *excepInfo);
  excepInfo->scode = hr;
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the object off the thread, which is why it is set again below once its
  // texts have been read.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    info->GetSource(&excepInfo->bstrSource);
    info->GetDescription(&excepInfo->bstrDescription);
    SetErrorInfo(0, info.Get());
  }
  return DISP_E_EXCEPTION;
}

}  // namespace

// The result points into the members table, so it lives only as long as that table.
const DispatchMember* FindMember(std::span<const DispatchMember> members, std::u16string_view name) {
  for (const DispatchMember& member : members)
    if (SameName(member.name, name)) return &member;
  return nullptr;
}

InvokeArguments::~InvokeArguments() {
  for (VARIANT& v : converted_) VariantClear(&v);
}

// Each argument has its own slot, so converting the same index again frees the earlier value and
// any text borrowed from it. The index must be below cArgs, which InvokeMember keeps within
// kMaxArguments.
HRESULT InvokeArguments::Convert(UINT index, VARTYPE vt, VARIANT** converted) {
  VARIANT& slot = converted_[index];
  VariantClear(&slot);
  const HRESULT hr = VariantChangeType(&slot, &At(index), 0, vt);
  if (FAILED(hr)) {
    // rgvarg holds the arguments last to first: of two arguments, index 0 from the left is
    // reported as 2 - 1 - 0 = 1.
    if (argError_) *argError_ = params_.cArgs - 1 - index;  // position in rgvarg
    return Fail(hr);
  }
  *converted = &slot;
  return S_OK;
}

HRESULT InvokeArguments::Text(UINT index, BSTR* text) {
  const VARIANT& arg = At(index);
  // No copy is made here: the caller's own BSTR is lent out, and it may be null, which TextOf
  // reads as empty text.
  if (arg.vt == VT_BSTR) {
    *text = arg.bstrVal;
    return S_OK;
  }
  if (arg.vt == (VT_BSTR | VT_BYREF) && arg.pbstrVal) {
    *text = *arg.pbstrVal;
    return S_OK;
  }
  VARIANT* converted = nullptr;
  if (HRESULT hr = Convert(index, VT_BSTR, &converted); FAILED(hr)) return hr;
  *text = converted->bstrVal;
  return S_OK;
}

HRESULT InvokeArguments::Bool(UINT index, VARIANT_BOOL* value) {
  VARIANT* converted = nullptr;
  if (HRESULT hr = Convert(index, VT_BOOL, &converted); FAILED(hr)) return hr;
  *value = converted->boolVal;
  return S_OK;
}

HRESULT InvokeArguments::Int(UINT index, std::int32_t* value) {
  VARIANT* converted = nullptr;
  if (HRESULT hr = Convert(index, VT_I4, &converted); FAILED(hr)) return hr;
  *value = converted->lVal;
  return S_OK;
}

HRESULT GetMemberIds(std::span<const DispatchMember> members, REFIID iid, LPOLESTR* names, UINT nameCount,
                     DISPID* dispIds) {
  // This path does not run inside GuardCall, so it clears the error object itself.
  ClearError();
  if (!names || !dispIds) return Fail(E_POINTER);
  if (!(iid == IID_NULL)) return Fail(DISP_E_UNKNOWNINTERFACE);
  if (nameCount == 0) return S_OK;
  // names[0] is the member; any further names would be its parameters, and no member takes named arguments.
  const DispatchMember* member = FindMember(members, Terminated(names[0]));
  // The ids are written even when the call fails, so a caller can see which names were unknown.
  dispIds[0] = member ? member->id : DISPID_UNKNOWN;
  for (UINT i = 1; i < nameCount; ++i) dispIds[i] = DISPID_UNKNOWN;
  return member && nameCount == 1 ? S_OK : Fail(DISP_E_UNKNOWNNAME);
}

HRESULT InvokeMember(std::span<const DispatchMember> members, void* self, MemberCall call, DISPID id,
                     REFIID iid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                     UINT* argError) {
  return GuardCall([&]() -> HRESULT {
    if (!(iid == IID_NULL)) return Fail(DISP_E_UNKNOWNINTERFACE);
    const DispatchMember* member = nullptr;
    for (const DispatchMember& m : members)
      if (m.id == id) member = &m;
    if (!member) return Fail(DISP_E_MEMBERNOTFOUND);

    static const DISPPARAMS noArguments = {nullptr, nullptr, 0, 0};
    const DISPPARAMS& shape = params ? *params : noArguments;
    bool put = false;
    // Reading is tested first, so flags that combine a get with a put are handled as a get.
    if (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) {
      if (shape.cNamedArgs != 0) return Fail(DISP_E_NONAMEDARGS);
      if (shape.cArgs != member->argCount) return Fail(DISP_E_BADPARAMCOUNT);
    } else if (flags & DISPATCH_PROPERTYPUT) {
      if (!member->writable) return Fail(DISP_E_MEMBERNOTFOUND);
      if (shape.cArgs != 1) return Fail(DISP_E_BADPARAMCOUNT);
      // A put may leave its value unnamed or name it DISPID_PROPERTYPUT; any other name is
      // refused.
      if (shape.cNamedArgs > 1 || (shape.cNamedArgs == 1 && shape.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
        return Fail(DISP_E_NONAMEDARGS);
      put = true;
    } else {
      return Fail(DISP_E_MEMBERNOTFOUND);  // DISPATCH_PROPERTYPUTREF or no flag: nothing here takes that
    }
    // This bound keeps Convert inside its fixed array of slots, and the null check protects At.
    if (shape.cArgs > InvokeArguments::kMaxArguments || (shape.cArgs != 0 && !shape.rgvarg))
      return Fail(DISP_E_BADPARAMCOUNT);

    VARIANT discarded;
    VariantInit(&discarded);
    VARIANT* out = result ? result : &discarded;
    // VariantInit does not free what the caller's variant held; it only makes it VT_EMPTY.
    if (result) VariantInit(result);
    InvokeArguments args(shape, argError);
    const HRESULT hr = call(self, *member, put, args, out);
    // Frees a value the caller did not ask for; when result was given, this variant is still
    // empty.
    VariantClear(&discarded);
    // With excepInfo, a slot's E_INVALIDARG comes back as DISP_E_EXCEPTION with E_INVALIDARG in
    // scode; without it, the slot's code is returned directly.
    if (FAILED(hr) && excepInfo && !IsShapeFailure(hr)) return ReportException(hr, excepInfo);
    return hr;
  });
}

}  // namespace regexp
