// TOleServer: the toolkit's wrapper of one COM server object, the base of generated binding classes such as
// TRegExp. Entry points: the constructor (which calls InitServerData), GetServer, Connect / Disconnect. Qt-free.
// Tests: tests/vcl/ole_server_test.cpp.
//
// Settings start as ConnectKind = ckRunningOrNew, AutoConnect = false, RemoteMachineName = "". A subclass
// supplies, in this slot order, InitServerData (installs its static server description; called by the
// constructor), Connect and Disconnect; its destructor must call Disconnect itself (the base's cannot reach the
// subclass's slot any more).
#pragma once

#include "com/comptr.h"
#include "com/oleauto.h"

#include <string>

class TComponent;

enum TConnectKind { ckRunningOrNew, ckNewInstance, ckRunningInstance, ckRemote, ckAttachToInterface };

// The identity of a server class. One static record per binding class; EventIID GUID_NULL means no events.
struct TServerData {
  CLSID ClassID;
  IID IntfIID;
  IID EventIID;
  const void* LicenseKey;
  int Version;
  int InstanceCount;
};

class TOleServer {
 public:
  // owner: none in this tool (nullptr); kept for the toolkit's construction form.
  explicit TOleServer(TComponent* owner);
  virtual ~TOleServer();
  TOleServer(const TOleServer&) = delete;
  TOleServer& operator=(const TOleServer&) = delete;

  virtual void Connect() = 0;
  virtual void Disconnect() = 0;

  TConnectKind ConnectKind() const { return connectKind_; }
  void SetConnectKind(TConnectKind kind) { connectKind_ = kind; }
  bool AutoConnect() const { return autoConnect_; }
  void SetAutoConnect(bool value) { autoConnect_ = value; }
  const std::string& RemoteMachineName() const { return remoteMachineName_; }
  void SetRemoteMachineName(const std::string& name) { remoteMachineName_ = name; }
  const TServerData* ServerData() const { return serverData_; }
  TComponent* Owner() const { return owner_; }

 protected:
  // Must set serverData_; run through Init() from the subclass's constructor.
  virtual void InitServerData() = 0;
  void Init() { InitServerData(); }

  // An IUnknown of the server object according to ConnectKind (never empty; failures raise):
  //   ckRunningOrNew:     GetActiveObject(ClassID); if that fails for any reason, CoCreateInstance;
  //   ckNewInstance:      CoCreateInstance;
  //   ckRunningInstance:  GetActiveObject, failure -> EOleSysError;
  //   ckRemote, ckAttachToInterface: EOleSysError(E_NOTIMPL): there is no remote machine on this platform, and
  //                       attaching is the caller's business (ConnectTo in the subclass).
  // CoCreateInstance is asked with no outer object, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER and IID_IUnknown;
  // its failure raises EOleSysError with the HRESULT (message as for creation).
  virtual ComPtr<IUnknown> GetServer();

  const TServerData* serverData_ = nullptr;

 private:
  TComponent* owner_;
  TConnectKind connectKind_ = ckRunningOrNew;
  bool autoConnect_ = false;
  std::string remoteMachineName_;
};

// CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown), raising
// EOleSysError on failure; a server that answers success without an object raises EOleSysError(E_NOINTERFACE).
ComPtr<IUnknown> CreateComObject(REFCLSID clsid);
