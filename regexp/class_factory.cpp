// The component's door: DllGetClassObject, which the COM run time calls after loading this library, and the
// class factory of the RegExp class {3F4DACA4-160D-11D2-A8E9-00104B365C9F}.
// Tests: tests/regexp/class_factory_test.cpp (through CoCreateInstance and the build tree's registration).
//
// Each DllGetClassObject call hands out a factory of its own with exact reference counting (it goes away at
// its last Release); the RegExp objects it makes do not depend on it. Aggregation is refused.
#include "Imports/VBScript_RegExp_55_interfaces.h"
#include "regexp/regexp_object.h"

namespace regexp {
namespace {

class ClassFactory final : public UnknownObject<ClassFactory, IClassFactory> {
 public:
  void* Find(REFIID iid) { return iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr; }

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    ClearError();
    if (!object) return Fail(E_POINTER);
    *object = nullptr;
    if (outer) return Fail(CLASS_E_NOAGGREGATION);
    return RegExp::Create(iid, object);
  }
  // The library stays loaded for the life of the process, so there is nothing to lock.
  HRESULT LockServer(BOOL lock) override {
    ClearError();
    return S_OK;
  }
};

}  // namespace
}  // namespace regexp

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid,
                                                                           void** object) {
  using namespace regexp;
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!(clsid == CLASS_RegExp)) return CLASS_E_CLASSNOTAVAILABLE;
  return GuardCall([&] { return NewAs(new ClassFactory(), iid, object); });
}
