// TOleServer: its start settings, and where GetServer finds the server object for each connection kind.
#include "vcl/ole_server.h"

#include "vcl/comobj.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

namespace {

const CLSID kServerClass = GuidLiteral("{A1B2C3D4-0000-4000-8000-00000000AB01}");
// Must stay below kServerClass: globals of one source file are initialised in order of
// declaration, and this one uses that value.
const TServerData kServerData = {kServerClass, IID_IUnknown, GUID_NULL, nullptr, 0, 0};

// A class object, or a running object: counts references, and creations of its (static) instance.
class Server final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    // The reference belongs to the caller, who must release it; the tests check that the count
    // returns to 0.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references; }
  // Never deletes, since the tests keep these objects as locals. The count is unsigned, so one
  // release too many wraps to a huge number and fails the comparison with 0.
  ULONG Release() override { return --references; }
  HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
    ++created;
    return instance_.QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  ULONG references = 0;
  int created = 0;

 private:
  // Lives inside its Server, so its reference counts are constant and control nothing.
  class Instance final : public IUnknown {
   public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
      *object = iid == IID_IUnknown ? this : nullptr;
      return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
  };
  Instance instance_;
};

// Makes GetServer reachable through Connect and keeps the result, so that a test can see which
// object came back.
class Probe final : public TOleServer {
 public:
  // Init is called here rather than left to the base constructor, where a virtual call would not
  // yet reach this class's InitServerData.
  Probe() : TOleServer(nullptr) { Init(); }
  ~Probe() override { Disconnect(); }
  void Connect() override { server_ = GetServer(); }
  void Disconnect() override { server_.Reset(); }
  IUnknown* Held() const { return server_.Get(); }

 protected:
  void InitServerData() override { serverData_ = &kServerData; }

 private:
  ComPtr<IUnknown> server_;
};

class OleServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    // With a registry path that does not exist, only classes a test registers itself can be found,
    // whatever the machine has installed.
    setenv("VELMORA_COM_REGISTRY", "/nonexistent/com-registry", 1);
  }
  void TearDown() override {
    unsetenv("VELMORA_COM_REGISTRY");
    CoUninitialize();
  }
};

TEST_F(OleServerTest, StartSettings) {
  Probe p;
  EXPECT_EQ(p.ConnectKind(), ckRunningOrNew);
  EXPECT_FALSE(p.AutoConnect());
  EXPECT_EQ(p.RemoteMachineName(), "");
  EXPECT_EQ(p.ServerData(), &kServerData);
  EXPECT_EQ(p.Owner(), nullptr);
  EXPECT_EQ(p.Held(), nullptr) << "construction does not connect";
}

TEST_F(OleServerTest, ConnectionKinds) {
  // Two objects of one type: the address held tells whether the running object or a created
  // instance was returned.
  Server factory, running;
  DWORD cookie = 0, registration = 0;
  ASSERT_EQ(CoRegisterClassObject(kServerClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  struct Row {
    const char* name;
    TConnectKind kind;
    bool runningRegistered;
    bool usesRunning;
    HRESULT raised;  // S_OK: nothing raised
  } rows[] = {
      {"running or new, with a running object", ckRunningOrNew, true, true, S_OK},
      {"running or new, without", ckRunningOrNew, false, false, S_OK},
      {"new instance ignores the running object", ckNewInstance, true, false, S_OK},
      {"running instance", ckRunningInstance, true, true, S_OK},
      {"running instance, none running", ckRunningInstance, false, false, MK_E_UNAVAILABLE},
      {"remote", ckRemote, false, false, E_NOTIMPL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A strong registration holds a reference until it is revoked.
    if (row.runningRegistered) RegisterActiveObject(&running, kServerClass, ACTIVEOBJECT_STRONG, &registration);
    // The factory serves all rows and its counter keeps growing, so each row compares the
    // difference.
    const int createdBefore = factory.created;
    Probe p;
    p.SetConnectKind(row.kind);
    try {
      p.Connect();
      // Reached only when Connect did not throw, so a row that expects an error fails here.
      EXPECT_EQ(row.raised, S_OK);
      EXPECT_EQ(p.Held() == static_cast<IUnknown*>(&running), row.usesRunning);
      EXPECT_EQ(factory.created - createdBefore, row.usesRunning ? 0 : 1);
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), row.raised);
    }
    p.Disconnect();
    if (row.runningRegistered) RevokeActiveObject(registration, nullptr);
    // Zero only once both the probe and the running-object registration have let go, hence the
    // check after Disconnect and the revocation.
    EXPECT_EQ(running.references, 0u);
  }
  CoRevokeClassObject(cookie);
  EXPECT_EQ(factory.references, 0u);
}

TEST_F(OleServerTest, CreationFailureIsASystemError) {
  Probe p;
  try {
    // Nothing is registered or running, so the default kind, running or new, falls through to
    // creation, which fails.
    p.Connect();
    ADD_FAILURE();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(e.Message(), WideToAnsi(u"クラスが登録されていません"));
  }
}

}  // namespace
