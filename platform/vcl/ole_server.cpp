// TOleServer and CreateComObject. Entry points: TOleServer::GetServer, CreateComObject (vcl/ole_server.h).
// Tests: tests/vcl/ole_server_test.cpp.
#include "vcl/ole_server.h"

#include "vcl/comobj.h"

TOleServer::TOleServer(TComponent* owner) : owner_(owner) {}

TOleServer::~TOleServer() = default;

ComPtr<IUnknown> CreateComObject(REFCLSID clsid) {
  ComPtr<IUnknown> object;
  OleCheck(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown, object.OutVoid()));
  if (!object) throw EOleSysError("", E_NOINTERFACE);
  return object;
}

ComPtr<IUnknown> TOleServer::GetServer() {
  // serverData_ stays null until the subclass's constructor has run Init(), so a call before that
  // raises here instead of reading a null record.
  if (!serverData_) throw EOleSysError("", E_UNEXPECTED);
  const CLSID& clsid = serverData_->ClassID;
  ComPtr<IUnknown> running;
  switch (connectKind_) {
    case ckRunningOrNew:
      // A failed lookup is no error in this mode: success without an object also falls through to
      // creating a new server.
      if (SUCCEEDED(GetActiveObject(clsid, nullptr, &running)) && running) return running;
      return CreateComObject(clsid);
    case ckNewInstance:
      return CreateComObject(clsid);
    case ckRunningInstance:
      OleCheck(GetActiveObject(clsid, nullptr, &running));
      if (!running) throw EOleSysError("", MK_E_UNAVAILABLE);
      return running;
    case ckRemote:
    case ckAttachToInterface:
      break;
  }
  // Reached by ckRemote, ckAttachToInterface and a value outside the enumeration, so no path
  // returns an empty pointer.
  throw EOleSysError("", E_NOTIMPL);
}
