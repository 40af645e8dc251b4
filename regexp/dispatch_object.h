// The common part of the component's COM objects: exact reference counting, QueryInterface, and IDispatch by
// name over a table of members. Entry point: DispatchObject<Derived, Interface>, which Derived inherits
// (UnknownObject, com/unknown_object.h, alone for the class factory).
// Tests: tests/regexp/dispatch_test.cpp (names, flags, argument coercion, exceptions), and every other test in
// tests/regexp through the objects built on it.
//
// Derived supplies:
//   static const IID& InterfaceId();                    the identifier of Interface
//   static std::span<const DispatchMember> Members();   its members by name
//   HRESULT CallMember(const DispatchMember&, bool put, InvokeArguments&, VARIANT* result);
// Invoke checks the call's shape against the member (flags, argument count, named arguments) before CallMember
// runs, so CallMember only coerces the arguments and calls the slot; result is never null there (VT_EMPTY on
// entry). A failing slot reaches an Invoke caller as DISP_E_EXCEPTION with the error object's source and
// description in EXCEPINFO and the slot's HRESULT as its scode; failures of the call's shape (unknown member,
// wrong argument count or type) come back as their DISP_E_ code with *argError naming the argument.
//
// Counting and QueryInterface come from UnknownObject (com/unknown_object.h), whose invariants hold here.
#pragma once

#include "com/oleauto.h"
#include "com/unknown_object.h"
#include "regexp/component_error.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace regexp {

// One member reachable through IDispatch. Reading (DISPATCH_METHOD or DISPATCH_PROPERTYGET) takes argCount
// arguments; a writable member also takes DISPATCH_PROPERTYPUT with its one value argument.
struct DispatchMember {
  std::u16string_view name;
  DISPID id;
  UINT argCount;
  bool writable;
};

// The member called name, compared without regard to case (the names are ASCII); null when there is none.
const DispatchMember* FindMember(std::span<const DispatchMember> members, std::u16string_view name);

// The positional arguments of one Invoke, counted from the left, with a script host's coercions. Converted
// values live in the object until it goes away.
class InvokeArguments {
 public:
  static constexpr UINT kMaxArguments = 2;  // no member takes more
  InvokeArguments(const DISPPARAMS& params, UINT* argError) : params_(params), argError_(argError) {}
  ~InvokeArguments();
  InvokeArguments(const InvokeArguments&) = delete;
  InvokeArguments& operator=(const InvokeArguments&) = delete;

  // The argument itself (by reference or not), as the caller passed it.
  const VARIANT& At(UINT index) const { return params_.rgvarg[params_.cArgs - 1 - index]; }
  // A BSTR argument as it is; anything else converted to text as a variant converts ("-1" for True). The
  // result is borrowed: valid while this object lives.
  HRESULT Text(UINT index, BSTR* text);
  // Any non-zero number or "True" is true.
  HRESULT Bool(UINT index, VARIANT_BOOL* value);
  HRESULT Int(UINT index, std::int32_t* value);

 private:
  HRESULT Convert(UINT index, VARTYPE vt, VARIANT** converted);
  const DISPPARAMS& params_;
  UINT* argError_;
  VARIANT converted_[kMaxArguments] = {};
};

// The parts of Invoke that do not depend on the object. call runs the member once the shape has been checked.
using MemberCall = HRESULT (*)(void* self, const DispatchMember&, bool put, InvokeArguments&, VARIANT* result);
HRESULT InvokeMember(std::span<const DispatchMember> members, void* self, MemberCall call, DISPID id,
                     REFIID iid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                     UINT* argError);
HRESULT GetMemberIds(std::span<const DispatchMember> members, REFIID iid, LPOLESTR* names, UINT nameCount,
                     DISPID* dispIds);

// For CallMember: marks *result as holding vt once the slot that filled its value has succeeded, so that a failed
// call leaves it VT_EMPTY. Used as Typed(result, VT_I4, get_Count(&result->lVal)).
inline HRESULT Typed(VARIANT* result, VARTYPE vt, HRESULT hr) {
  if (SUCCEEDED(hr)) result->vt = vt;
  return hr;
}

template <class Derived, class Interface>
class DispatchObject : public UnknownObject<Derived, Interface> {
 public:
  void* Find(REFIID iid) {
    return iid == IID_IDispatch || iid == Derived::InterfaceId() ? static_cast<Interface*>(this) : nullptr;
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    ClearError();
    if (!count) return Fail(E_POINTER);
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    ClearError();
    if (info) *info = nullptr;
    return Fail(E_NOTIMPL);
  }
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale, DISPID* dispIds) override {
    return GetMemberIds(Derived::Members(), iid, names, nameCount, dispIds);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argError) override {
    return InvokeMember(Derived::Members(), this, &CallThunk, id, iid, flags, params, result, excepInfo, argError);
  }

 protected:
  DispatchObject() = default;
  ~DispatchObject() = default;

 private:
  static HRESULT CallThunk(void* self, const DispatchMember& member, bool put, InvokeArguments& args,
                           VARIANT* result) {
    return static_cast<Derived*>(static_cast<DispatchObject*>(self))->CallMember(member, put, args, result);
  }
};

}  // namespace regexp
