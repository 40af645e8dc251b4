// A component for the registration-file path of CoCreateInstance (tests/com/runtime_test.cpp): exports
// DllGetClassObject for CLSID_TestComponent and serves ITestComponent (test_component.h).
#include "test_component.h"

#include "com/unknown_object.h"

#include <atomic>

namespace {

// Serves one class from a loadable library: the exported function hands out a static factory, and
// the factory makes counted instances. The number of living instances is shared by the whole
// library and changes only in their constructor and destructor, so a test can see whether
// releasing the last pointer really destroyed the object.
std::atomic<int> live{0};

class Component final : public UnknownObject<Component, ITestComponent> {
 public:
  Component() { ++live; }
  // Returns the pointer already cast to the requested interface, or null for an identifier that it
  // does not know.
  void* Find(REFIID iid) { return iid == IID_ITestComponent ? static_cast<ITestComponent*>(this) : nullptr; }
  HRESULT GetName(BSTR* name) override {
    *name = SysAllocString(u"test component");
    return S_OK;
  }
  HRESULT Fail(LPOLESTR description) override {
    ICreateErrorInfo* create = nullptr;
    CreateErrorInfo(&create);
    create->SetDescription(description);
    IErrorInfo* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    // The slot takes a reference of its own, so both local ones are released afterwards and the
    // object lives on for the caller to fetch.
    SetErrorInfo(0, info);
    info->Release();
    create->Release();
    return E_FAIL;
  }
  HRESULT LiveObjects(std::int32_t* count) override {
    *count = live;
    return S_OK;
  }

 private:
  // The destructor is private so that outside code cannot delete an instance directly; the base
  // class needs friendship to do it.
  friend UnknownObject;
  ~Component() { --live; }
};

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // The counts are fixed values, since the factory lives as long as the library; QueryInterface
  // can therefore skip AddRef.
  ULONG AddRef() override { return 2; }  // a static object: never freed
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    // Aggregation is refused before anything is created, with the result already set to null.
    if (outer) return CLASS_E_NOAGGREGATION;
    return NewAs(new Component, iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

// C linkage and default visibility keep the plain name exported, which is how the run time finds
// the function after loading the library.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid,
                                                                             void** object) {
  *object = nullptr;
  if (!(clsid == CLSID_TestComponent)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, object);
}
