// Apartment initialisation, class creation and the running-object table. Entry points: CoInitialize,
// CoCreateInstance, CoGetClassObject, CoRegisterClassObject, GetActiveObject, RegisterActiveObject
// (com/objbase.h, whose opening comment is the contract). Tests: tests/com/runtime_test.cpp.
//
// Registered class objects and running objects are process-wide tables behind one mutex; the initialisation
// count is per thread. The lock is never held while calling into an object (AddRef excepted), since an object's
// code may call back into the run time.
#include "com/objbase.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Each thread counts its own CoInitialize calls, so a thread that has made none gets
// CO_E_NOTINITIALIZED from the lookups below even while other threads are initialised.
thread_local int initCount = 0;

// The table owns one reference to object, taken in CoRegisterClassObject and given back in
// CoRevokeClassObject. An entry erased without that Release would leak the object.
struct ClassEntry {
  DWORD cookie;
  CLSID clsid;
  DWORD context;
  IUnknown* object;
};
struct RunningEntry {
  DWORD registration;
  CLSID clsid;
  IUnknown* object;
};

std::mutex tableLock;
std::vector<ClassEntry> classObjects;  // newest last
std::vector<RunningEntry> runningObjects;
// Only successful loads are stored. Since handles are never closed, code and vtables from these
// libraries stay mapped for as long as objects made by them may live.
std::map<std::string, void*> loadedLibraries;  // by path; never unloaded
// One counter serves both tables, so a class cookie and a running-object registration do not share
// a number. It is read and advanced only under tableLock.
DWORD nextCookie = 1;

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Gives "/opt/app" for "/opt/app/x.so", "/" for "/x.so" (the root slash is kept) and "." for a
// bare "x.so".
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The library that serves clsid according to the registration file, or "" when the class is not there.
std::string RegisteredLibrary(REFCLSID clsid) {
  const std::string file = ComRegistryPath();
  if (file.empty()) return {};
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    // A usable line is a class id, blanks, then a path. The path runs to the end of the line, so
    // it may itself contain blanks.
    const auto blank = line.find_first_of(" \t");
    if (blank == std::string::npos) continue;
    GUID id;
    // A line whose id cannot be parsed is skipped like one for another class, so one bad line does
    // not hide those after it. The first match in the file wins.
    if (!GuidFromString(line.substr(0, blank), &id) || !(id == clsid)) continue;
    std::string library = Trim(line.substr(blank));
    if (library.empty()) continue;
    // A relative path is taken from the registration file's folder, not the current directory:
    // "libx.so" listed in /opt/app/com-registry becomes /opt/app/libx.so.
    if (library[0] != '/') library = FolderOf(file) + "/" + library;
    return library;
  }
  return {};
}

HRESULT LoadClassFactory(const std::string& library, REFCLSID clsid, REFIID iid, void** object) {
  void* handle = nullptr;
  {
    std::lock_guard lock(tableLock);
    auto it = loadedLibraries.find(library);
    if (it != loadedLibraries.end()) handle = it->second;
  }
  if (!handle) {
    // Loading runs the library's static initialisers, which may call back into this run time, so
    // tableLock must not be held here. Two threads may both get this far for one path; dlopen then
    // gives both the same handle, and emplace keeps the first entry.
    handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return CO_E_DLLNOTFOUND;
    std::lock_guard lock(tableLock);
    loadedLibraries.emplace(library, handle);
  }
  using GetClassObjectFn = HRESULT (*)(const CLSID&, const IID&, void**);
  auto entry = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (!entry) return CO_E_ERRORINDLL;
  return entry(clsid, iid, object);
}

}  // namespace

HRESULT CoInitialize(void* reserved) {
  if (reserved) return E_INVALIDARG;
  // The count rises on S_FALSE as well, so each successful call, whichever of the two codes it
  // returned, needs its own CoUninitialize.
  return initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (initCount > 0) --initCount;
}

int CoInitializeCount() { return initCount; }

std::string ComRegistryPath() {
  if (const char* overridden = std::getenv("VELMORA_COM_REGISTRY"); overridden && *overridden) return overridden;
  // dladdr names the binary that contains this very function, so the default registration file is
  // looked for beside that binary, wherever the process was started.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ComRegistryPath), &info) || !info.dli_fname) return {};
  return FolderOf(info.dli_fname) + "/com-registry";
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsContext, DWORD flags,
                              DWORD* cookie) {
  if (!cookie) return E_INVALIDARG;
  *cookie = 0;
  if (!classObject) return E_INVALIDARG;
  classObject->AddRef();
  std::lock_guard lock(tableLock);
  *cookie = nextCookie++;
  classObjects.push_back({*cookie, clsid, clsContext, classObject});
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* object = nullptr;
  {
    std::lock_guard lock(tableLock);
    for (auto it = classObjects.begin(); it != classObjects.end(); ++it) {
      if (it->cookie == cookie) {
        // The reference moves from the table to this local. Release waits until the lock is gone,
        // because it may run the object's destructor, which could call back in here and block on
        // the same mutex.
        object = it->object;
        classObjects.erase(it);
        break;
      }
    }
  }
  if (!object) return E_INVALIDARG;
  object->Release();
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void* serverInfo, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (initCount == 0) return CO_E_NOTINITIALIZED;
  IUnknown* registered = nullptr;
  {
    std::lock_guard lock(tableLock);
    // Searching from the back lets the newest registration of a class win; revoking it brings the
    // older one back into effect. One context bit in common is enough for a match.
    for (auto it = classObjects.rbegin(); it != classObjects.rend(); ++it) {
      if (it->clsid == clsid && (it->context & clsContext)) {
        registered = it->object;
        // This extra reference keeps the object alive once the lock is dropped, when another
        // thread may revoke it before QueryInterface runs.
        registered->AddRef();
        break;
      }
    }
  }
  if (registered) {
    const HRESULT hr = registered->QueryInterface(iid, object);
    registered->Release();
    return hr;
  }
  // Registered objects were tried first; the registration file is consulted only for callers that
  // accept an in-process server.
  if (!(clsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  const std::string library = RegisteredLibrary(clsid);
  if (library.empty()) return REGDB_E_CLASSNOTREG;
  const HRESULT hr = LoadClassFactory(library, clsid, iid, object);
  // A failing server may have left something in the out-parameter; callers get null with every
  // failure.
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  IClassFactory* factory = nullptr;
  // The check that this thread is initialised happens inside this call, so its CO_E_NOTINITIALIZED
  // comes back unchanged.
  HRESULT hr = CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;  // a server that claimed success without a factory
  hr = factory->CreateInstance(outer, iid, object);
  // The factory is needed only for the one creation, so its reference is dropped whether or not
  // that succeeded.
  factory->Release();
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* registration) {
  if (!object || !registration) return E_INVALIDARG;
  *registration = 0;
  if (initCount == 0) return CO_E_NOTINITIALIZED;
  object->AddRef();
  std::lock_guard lock(tableLock);
  *registration = nextCookie++;
  runningObjects.push_back({*registration, clsid, object});
  return S_OK;
}

HRESULT RevokeActiveObject(DWORD registration, void* reserved) {
  IUnknown* object = nullptr;
  {
    std::lock_guard lock(tableLock);
    for (auto it = runningObjects.begin(); it != runningObjects.end(); ++it) {
      if (it->registration == registration) {
        object = it->object;
        runningObjects.erase(it);
        break;
      }
    }
  }
  if (!object) return E_INVALIDARG;
  object->Release();
  return S_OK;
}

HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (initCount == 0) return CO_E_NOTINITIALIZED;
  std::lock_guard lock(tableLock);
  for (auto it = runningObjects.rbegin(); it != runningObjects.rend(); ++it) {
    if (it->clsid == clsid) {
      *object = it->object;
      (*object)->AddRef();
      return S_OK;
    }
  }
  return MK_E_UNAVAILABLE;
}
