// The COM run time's initialisation, class creation (in-process class objects, then the registration file with
// a real dlopen'ed test component) and the running-object table. The registration file is always a test's own
// (VELMORA_COM_REGISTRY), never the build tree's.
#include "com/comptr.h"
#include "com/oleauto.h"
#include "test_component/test_component.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Drives class creation and the running-object table through one fixture, which initialises the
// thread, writes a private registration file and undoes both afterwards. Classes are served either
// by a counting object on the test's stack, which shows the references that the run time keeps, or
// by a library loaded through the registration file. Stack objects must be revoked before their
// test returns, since the run time holds pointers to them until then.
const CLSID kDoubleClass = GuidLiteral("{0F0E0D0C-0B0A-0908-0706-050403020100}");

// A class object and its instances in one: counts every reference, so tests see what the run time keeps.
class CountedObject final : public IClassFactory {
 public:
  explicit CountedObject(int tag) : tag_(tag) {}
  // Clears the result before the check, so a refused interface leaves null, and counts a reference
  // for each pointer handed out.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }  // owned by the test, on its stack
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    ++created;
    return QueryInterface(iid, object);  // the instance is the object itself: enough to tell which one served
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  int Tag() const { return tag_; }

  // Starts at 0 and not at 1, because the test owns the object without a reference: any other
  // value is a reference held by the run time or by a test's pointer.
  std::atomic<ULONG> references{0};
  int created = 0;

 private:
  int tag_;
};

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_OK, and not S_FALSE, also shows that the test before left this thread uninitialised.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("velmora-com-test-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    // Starts with a file that lists nothing, so a test that registers no class cannot pick one up
    // from elsewhere.
    UseRegistry("");
  }
  void TearDown() override {
    unsetenv("VELMORA_COM_REGISTRY");
    fs::remove_all(folder_);
    CoUninitialize();
    // Each successful CoInitialize in a test, S_FALSE included, needs its own CoUninitialize, or
    // the count is not back at 0 here.
    EXPECT_EQ(CoInitializeCount(), 0);
  }
  // Writes the test's registration file and points the run time at it.
  void UseRegistry(const std::string& content) {
    const fs::path file = folder_ / "com-registry";
    // The temporary stream replaces the old content and closes at the end of the statement, so the
    // file is complete before the run time is pointed at it.
    std::ofstream(file) << content;
    setenv("VELMORA_COM_REGISTRY", file.c_str(), 1);
  }
  fs::path folder_;
};

TEST_F(RuntimeTest, InitialisationCountsPerThread) {
  // The S_FALSE call counts as well: the count goes to 2, back to 1 below, and to 0 in TearDown.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "a second initialisation on the same thread";
  EXPECT_EQ(CoInitializeCount(), 2);
  CoUninitialize();
  int dummy = 0;
  // A refused call must not count, or TearDown would find 1 left over.
  EXPECT_EQ(CoInitialize(&dummy), E_INVALIDARG);
  std::thread other([] {
    EXPECT_EQ(CoInitializeCount(), 0) << "another thread starts uninitialised";
    // Starts as a non-null dummy that is never followed, so the check for null below shows that
    // the failed call cleared it.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CoCreateInstance(kDoubleClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(GetActiveObject(kDoubleClass, nullptr, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
  });
  other.join();
}

TEST_F(RuntimeTest, InProcessClassObjectsComeFirstAndTheNewestWins) {
  CountedObject first(1), second(2);
  DWORD firstCookie = 0, secondCookie = 0;
  // The two objects differ in context as well as in age, so the rows can tell a choice by context
  // from a choice by newest.
  ASSERT_EQ(CoRegisterClassObject(kDoubleClass, &first, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &firstCookie), S_OK);
  ASSERT_EQ(CoRegisterClassObject(kDoubleClass, &second, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &secondCookie), S_OK);
  EXPECT_NE(firstCookie, 0u);
  EXPECT_NE(firstCookie, secondCookie);

  struct Row {
    const char* name;
    DWORD context;
    HRESULT hr;
    int servedBy;  // tag, 0 = none
  } rows[] = {
      {"both contexts: the newest registration", CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, S_OK, 2},
      {"in-process only", CLSCTX_INPROC_SERVER, S_OK, 1},
      {"local only", CLSCTX_LOCAL_SERVER, S_OK, 2},
      {"remote only: nobody", CLSCTX_REMOTE_SERVER, REGDB_E_CLASSNOTREG, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Declared inside the loop so that each row gives its reference back; one kept longer would
    // spoil the zero count after the revocation.
    ComPtr<IClassFactory> made;
    EXPECT_EQ(CoCreateInstance(kDoubleClass, nullptr, row.context, IID_IClassFactory, made.OutVoid()), row.hr);
    // The cast holds because both registered factories are CountedObjects that return themselves
    // as the instance, so the tag tells which one served.
    EXPECT_EQ(made ? static_cast<CountedObject*>(made.Get())->Tag() : 0, row.servedBy);
  }
  ASSERT_EQ(CoRevokeClassObject(secondCookie), S_OK);
  EXPECT_EQ(second.references, 0u) << "revoking gives the run time's reference back";
  ComPtr<IUnknown> made;
  EXPECT_EQ(CoCreateInstance(kDoubleClass, nullptr, CLSCTX_ALL, IID_IUnknown, made.OutVoid()), S_OK);
  EXPECT_EQ(made.Get(), static_cast<IUnknown*>(&first)) << "the earlier registration shows again";
  // Dropped before the revocation, so that the final count shows only what the run time kept.
  made.Reset();
  EXPECT_EQ(CoRevokeClassObject(firstCookie), S_OK);
  // A cookie works once; using it again is an invalid argument.
  EXPECT_EQ(CoRevokeClassObject(firstCookie), E_INVALIDARG);
  EXPECT_EQ(first.references, 0u);
}

TEST_F(RuntimeTest, RegistrationFileNamesTheLibrary) {
  // The component is reached by an absolute path, and by a path relative to the registration file's folder.
  fs::create_directories(folder_ / "lib");
  fs::copy_file(VELMORA_TEST_COMPONENT, folder_ / "lib" / "component.so");
  const std::string clsid = GuidToString(CLSID_TestComponent);
  // The malformed row puts a short identifier and an identifier without a path before a good line:
  // bad lines are passed over and do not end the search.
  struct Row {
    const char* name;
    std::string content;
    HRESULT hr;
  } rows[] = {
      {"absolute path", clsid + " " + VELMORA_TEST_COMPONENT + "\n", S_OK},
      {"relative path", clsid + " lib/component.so\n", S_OK},
      {"comments, blanks, lower-case identifier, CR LF",
       "# components\r\n\r\n   # indented comment\r\n" + std::string("{6b1d0c1e-5a7e-4c11-9f00-3a1b2c3d4e5f}") +
           "   lib/component.so  \r\n",
       S_OK},
      {"malformed lines are skipped", "{6B1D0C1E} lib/x.so\n" + clsid + "\n" + clsid + " lib/component.so\n", S_OK},
      {"class not listed", GuidToString(kDoubleClass) + " lib/component.so\n", REGDB_E_CLASSNOTREG},
      {"commented out", "#" + clsid + " lib/component.so\n", REGDB_E_CLASSNOTREG},
      {"empty file", "", REGDB_E_CLASSNOTREG},
      {"library missing", clsid + " lib/missing.so\n", CO_E_DLLNOTFOUND},
      {"library without DllGetClassObject", clsid + " " + VELMORA_TEST_NO_EXPORT + "\n", CO_E_ERRORINDLL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows run in one process and expect different answers for the same class, so a lookup has
    // to follow the file just written and not an earlier result.
    UseRegistry(row.content);
    ComPtr<ITestComponent> component;
    EXPECT_EQ(CoCreateInstance(CLSID_TestComponent, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                               IID_ITestComponent, component.OutVoid()),
              row.hr);
    // A failed creation must leave the pointer empty, whichever error it reports.
    EXPECT_EQ(static_cast<bool>(component), row.hr == S_OK);
  }
  setenv("VELMORA_COM_REGISTRY", (folder_ / "no-such-file").c_str(), 1);
  ComPtr<IUnknown> none;
  EXPECT_EQ(CoCreateInstance(CLSID_TestComponent, nullptr, CLSCTX_ALL, IID_IUnknown, none.OutVoid()),
            REGDB_E_CLASSNOTREG)
      << "a missing registration file registers nothing";
}

TEST_F(RuntimeTest, ComponentSharesTheRunTime) {
  UseRegistry(GuidToString(CLSID_TestComponent) + " " + VELMORA_TEST_COMPONENT + "\n");
  const long strings = SysLiveStringCount();
  {
    // The inner scope releases the component and its error object before the strings are counted
    // again.
    ComPtr<ITestComponent> component;
    ASSERT_EQ(CoCreateInstance(CLSID_TestComponent, nullptr, CLSCTX_INPROC_SERVER, IID_ITestComponent,
                               component.OutVoid()),
              S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(component->GetName(&name), S_OK);
    EXPECT_EQ(std::u16string(name, SysStringLen(name)), u"test component");
    SysFreeString(name);  // allocated inside the component, freed here

    EXPECT_EQ(component->Fail(const_cast<LPOLESTR>(u"inside")), E_FAIL);
    ComPtr<IErrorInfo> info;
    // Reading the slot takes the object out of it, so info alone keeps it alive and the end of the
    // scope frees it along with its texts.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK) << "the component's error object is the thread's";
    BSTR description = nullptr;
    info->GetDescription(&description);
    EXPECT_EQ(std::u16string(description), u"inside");
    SysFreeString(description);

    std::int32_t live = 0;
    component->LiveObjects(&live);
    // Only instances are counted, not the library's static factory, so a single creation gives 1.
    EXPECT_EQ(live, 1);
  }
  EXPECT_EQ(SysLiveStringCount(), strings);
  // A second creation runs the library's code again after its last instance went; a leaked first
  // instance would make the count 2.
  ComPtr<ITestComponent> again;
  ASSERT_EQ(CoCreateInstance(CLSID_TestComponent, nullptr, CLSCTX_INPROC_SERVER, IID_ITestComponent, again.OutVoid()),
            S_OK);
  std::int32_t live = 0;
  again->LiveObjects(&live);
  EXPECT_EQ(live, 1) << "the first instance was released; the library stayed loaded";
}

TEST_F(RuntimeTest, RunningObjectTable) {
  CountedObject running(7);
  ComPtr<IUnknown> found;
  EXPECT_EQ(GetActiveObject(kDoubleClass, nullptr, &found), MK_E_UNAVAILABLE);
  DWORD registration = 0;
  ASSERT_EQ(RegisterActiveObject(&running, kDoubleClass, ACTIVEOBJECT_STRONG, &registration), S_OK);
  EXPECT_EQ(GetActiveObject(kDoubleClass, nullptr, &found), S_OK);
  EXPECT_EQ(found.Get(), static_cast<IUnknown*>(&running));
  // The reference received from the lookup is dropped first, so the count of 1 below is the
  // table's own.
  found.Reset();
  EXPECT_EQ(running.references, 1u) << "the table holds one reference";
  EXPECT_EQ(RevokeActiveObject(registration, nullptr), S_OK);
  EXPECT_EQ(running.references, 0u);
  EXPECT_EQ(GetActiveObject(kDoubleClass, nullptr, &found), MK_E_UNAVAILABLE);
  // The registration ended with the first revocation, so its number is no longer valid.
  EXPECT_EQ(RevokeActiveObject(registration, nullptr), E_INVALIDARG);
}

TEST_F(RuntimeTest, DefaultRegistrationFileSitsBesideTheRunTime) {
  // Removes the variable set by the fixture, so that the path is worked out from the place of the
  // run time's library.
  unsetenv("VELMORA_COM_REGISTRY");
  const fs::path path = ComRegistryPath();
  EXPECT_EQ(path.filename(), "com-registry");
  EXPECT_TRUE(fs::exists(path.parent_path() / "libvelmora_com.so")) << path;
  // Set but empty must give the same path as not set at all; TearDown removes the variable again.
  setenv("VELMORA_COM_REGISTRY", "", 1);
  EXPECT_EQ(fs::path(ComRegistryPath()), path) << "an empty variable does not count";
}

}  // namespace
