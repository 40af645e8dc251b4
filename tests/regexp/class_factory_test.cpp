// The component's door: creation through the build tree's class registration, the class factory, the exported
// DllGetClassObject, QueryInterface identity and exact reference counts.
#include "com_test_support.h"

#include <dlfcn.h>

namespace regexp_test {
namespace {

using DllGetClassObjectFn = HRESULT (*)(const CLSID&, const IID&, void**);

// Reaches RegExp objects by several routes (CoCreateInstance, QueryInterface on a live object, the
// class factory, the library's raw export) and pins down the HRESULTs and reference counts on the
// way. Out-pointers are often preloaded with 0x1 before a refusal, so a null afterwards proves
// that the call cleared them. A final Release answering 0 is the leak check for objects; the
// ComTest base does the same for BSTRs and keeps COM initialised around the test body.
class ClassFactoryTest : public ComTest {};

TEST_F(ClassFactoryTest, CreatesThroughTheRegistrationForEachInterfaceItServes) {
  const struct {
    const char* name;
    const IID& iid;
    HRESULT expected;
  } kCases[] = {
      {"IUnknown", IID_IUnknown, S_OK},
      {"IDispatch", IID_IDispatch, S_OK},
      {"IRegExp2", IID_IRegExp2, S_OK},
      {"IMatch2 (not a RegExp interface)", IID_IMatch2, E_NOINTERFACE},
      {"IClassFactory", IID_IClassFactory, E_NOINTERFACE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
    const HRESULT hr = CoCreateInstance(CLASS_RegExp, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, c.iid,
                                        reinterpret_cast<void**>(&object));
    EXPECT_EQ(hr, c.expected) << "registry: " << ComRegistryPath();
    if (SUCCEEDED(hr)) {
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object->Release(), 0u) << "the caller holds the only reference";
    } else {
      EXPECT_EQ(object, nullptr);
    }
  }
}

TEST_F(ClassFactoryTest, QueryInterfaceKeepsIdentityAndCountsExactly) {
  IRegExp2* regExp = NewRegExp();
  ASSERT_NE(regExp, nullptr);
  IUnknown* unknown = nullptr;
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(regExp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  ASSERT_EQ(regExp->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  // Compared as void* so that the raw addresses count, with no pointer adjustment by the compiler.
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(regExp)) << "one object, one IUnknown";
  EXPECT_EQ(static_cast<void*>(dispatch), static_cast<void*>(regExp));
  void* none = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(regExp->QueryInterface(IID_IErrorInfo, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(regExp->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  // Creation gives 1 and the two successful queries make 3; the refused ones add nothing, so this
  // makes 4. The releases below then count down through whichever pointer is used.
  EXPECT_EQ(regExp->AddRef(), 4u);
  EXPECT_EQ(regExp->Release(), 3u);
  EXPECT_EQ(dispatch->Release(), 2u);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(regExp->Release(), 0u);
}

TEST_F(ClassFactoryTest, FactoryRefusesAggregationAndCountsExactly) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLASS_RegExp, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  ASSERT_NE(factory, nullptr);
  // A 2 here means that CoGetClassObject left the caller with the sole reference; a class cache
  // keeping one would make it 3.
  EXPECT_EQ(factory->AddRef(), 2u);
  EXPECT_EQ(factory->Release(), 1u);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);

  IRegExp2* outerStandIn = NewRegExp();  // any IUnknown will do as the would-be outer object
  ASSERT_NE(outerStandIn, nullptr);
  void* object = reinterpret_cast<void*>(0x1);
  // IID_IUnknown is the one interface COM permits when aggregating, so the refusal must come from
  // the outer object and not from the interface asked for.
  EXPECT_EQ(factory->CreateInstance(outerStandIn, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(TakeThreadError().present) << "the refusal leaves an error object";
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IRegExp2, nullptr), E_POINTER);

  IRegExp2* regExp = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IRegExp2, reinterpret_cast<void**>(&regExp)), S_OK);
  EXPECT_EQ(factory->Release(), 0u) << "the object made does not hold its factory";
  EXPECT_EQ(regExp->Release(), 0u);
  EXPECT_EQ(outerStandIn->Release(), 0u);
}

TEST_F(ClassFactoryTest, ExportsOnlyItsClassObject) {
  void* library = dlopen(VELMORA_REGEXP_LIBRARY, RTLD_NOW);
  ASSERT_NE(library, nullptr) << dlerror();
  auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(library, "DllGetClassObject"));
  ASSERT_NE(getClassObject, nullptr);
  // This is the mangled name of regexp::RegExp::Create(const GUID&, void**); it must follow any
  // change of that signature, or the null says nothing about visibility.
  EXPECT_EQ(dlsym(library, "_ZN6regexp6RegExp6CreateERK4GUIDPPv"), nullptr) << "internals stay hidden";

  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(getClassObject(IID_IRegExp2, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE)
      << "an identifier that is not the RegExp class";
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(getClassObject(CLASS_RegExp, IID_IRegExp2, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(getClassObject(CLASS_RegExp, IID_IUnknown, &object), S_OK);
  // Released before dlclose, because the object's code may be unmapped afterwards.
  EXPECT_EQ(static_cast<IUnknown*>(object)->Release(), 0u);
  dlclose(library);
}

}  // namespace
}  // namespace regexp_test
