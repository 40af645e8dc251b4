// UnknownObject: exact reference counting and QueryInterface, the IUnknown part that every object served here
// shares: the run time's error object, the engine component's objects and the tests' doubles. Entry point: a
// class Derived inherits UnknownObject<Derived, Interface, More...> and says which interfaces it answers.
// Tests: tests/com/error_info_test.cpp (the run time's error object), tests/regexp (the component's objects).
//
// Derived supplies:
//   void* Find(REFIID iid);   the interface that answers iid (never asked for IID_IUnknown), or null
// Invariants: `new` hands its creator the first reference (the count starts at 1); the object deletes itself
// when Release brings the count to 0; AddRef and Release answer the new count. QueryInterface answers
// IID_IUnknown with Interface, so every interface of one object gives the same IUnknown, and each interface it
// hands out carries a reference of its own.
#pragma once

#include "com/objbase.h"

#include <atomic>

template <class Derived, class Interface, class... More>
class UnknownObject : public Interface, public More... {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = iid == IID_IUnknown ? static_cast<Interface*>(this) : static_cast<Derived*>(this)->Find(iid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG count = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) delete static_cast<Derived*>(this);
    return count;
  }

 protected:
  UnknownObject() = default;
  ~UnknownObject() = default;
  UnknownObject(const UnknownObject&) = delete;
  UnknownObject& operator=(const UnknownObject&) = delete;

 private:
  std::atomic<ULONG> count_{1};
};

// Hands a new object's first reference to an out-parameter.
template <class T, class Out>
HRESULT HandOut(T* object, Out** out) {
  *out = object;
  return S_OK;
}

// Hands a new object to *out as the interface iid; the object goes away again when it does not answer iid
// (E_NOINTERFACE, *out null).
template <class T>
HRESULT NewAs(T* object, REFIID iid, void** out) {
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}
