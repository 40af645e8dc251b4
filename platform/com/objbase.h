// The COM run time's core: HRESULT and its codes, GUID, IUnknown, IClassFactory, apartment initialisation, the
// running-object table and class creation. Entry points: CoInitialize, CoCreateInstance, GetActiveObject.
// Automation types (BSTR, VARIANT, IDispatch, error objects) are in com/oleauto.h, which includes this header.
// Tests: tests/com/runtime_test.cpp (initialisation, class objects, the registration file, the running-object
// table), tests/com/guid_test.cpp.
//
// The run time is one shared library per process (libvelmora_com.so), linked by the tool and by every component
// it loads, so that class objects, running objects, error objects and BSTRs are shared across the boundary.
//
// Interfaces are abstract classes whose virtual functions stand in slot order: IUnknown takes slots 0-2, every
// derived interface appends its own after its base's. So an interface declares no virtual destructor (that would
// take slots); objects die through Release. All methods return HRESULT unless the slot is AddRef/Release.
//
// Class creation (CoCreateInstance, CoGetClassObject) looks in this order:
//   1. class objects registered in this process with CoRegisterClassObject (tests register doubles there);
//   2. the class registration file, a plain UTF-8 text file of lines
//          {CLSID} <library path>
//      Blank lines and lines whose first non-blank character is '#' are ignored; the path is the rest of the line
//      with surrounding blanks removed and may contain blanks; a relative path is taken relative to the folder of
//      the registration file. The file is <folder of libvelmora_com.so>/com-registry, or the file that the
//      environment variable VELMORA_COM_REGISTRY names when that is set and not empty. It is read afresh at every
//      creation, so a class registered while the process runs is found at the next creation.
//      The library is loaded with dlopen and stays loaded for the rest of the process; it must export
//          extern "C" HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object);
//      Failures: class in neither place -> REGDB_E_CLASSNOTREG; library that does not load -> CO_E_DLLNOTFOUND;
//      library without that export -> CO_E_ERRORINDLL; whatever DllGetClassObject or the factory's
//      CreateInstance answers otherwise is passed on.
// Creation and the running-object table need CoInitialize on the calling thread; without it they answer
// CO_E_NOTINITIALIZED, as the platform does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// ---- Basic types ------------------------------------------------------------------------------------------
using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using UINT = std::uint32_t;
using USHORT = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = std::int32_t;
using LCID = std::uint32_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// ---- HRESULT ----------------------------------------------------------------------------------------------
// Negative = failure; zero and positive (S_FALSE included) = success.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT MakeHResult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
constexpr std::uint32_t kFacilityWin32 = 7;
// A Win32 error code as an HRESULT (0x8007xxxx); 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t code) {
  return code == 0 ? 0 : MakeHResult((code & 0xFFFFu) | (kFacilityWin32 << 16) | 0x80000000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHResult(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111u);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0u);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);
constexpr HRESULT MK_E_UNAVAILABLE = MakeHResult(0x800401E3u);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(0x80010106u);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000Bu);
constexpr HRESULT DISP_E_UNKNOWNLCID = MakeHResult(0x8002000Cu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(0x8002000Du);
constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000Eu);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHResult(0x8002000Fu);
constexpr HRESULT DISP_E_BADCALLEE = MakeHResult(0x80020010u);
constexpr HRESULT DISP_E_NOTACOLLECTION = MakeHResult(0x80020011u);

// ---- GUID -------------------------------------------------------------------------------------------------
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

namespace com_detail {
constexpr int HexDigit(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of either case); false for anything else.
constexpr bool ParseGuid(std::string_view text, GUID& out) {
  if (text.size() != 38 || text[0] != '{' || text[37] != '}') return false;
  if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return false;
  std::uint8_t bytes[16] = {};
  int n = 0;
  for (std::size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) continue;
    int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
    ++i;
  }
  out.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
  out.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  out.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) out.Data4[i] = bytes[8 + i];
  return true;
}
}  // namespace com_detail

// A GUID from its registry form, at compile time where the argument is a literal: a malformed literal fails to
// compile (the throw is not a constant expression).
consteval GUID GuidLiteral(std::string_view text) {
  GUID g{};
  if (!com_detail::ParseGuid(text, g)) throw "malformed GUID literal";
  return g;
}
// Run-time parsing of the registry form; false (and *out untouched) when text is not exactly that form.
bool GuidFromString(std::string_view text, GUID* out);
// The registry form with upper-case hex digits: "{3F4DACA4-160D-11D2-A8E9-00104B365C9F}".
std::string GuidToString(const GUID& guid);
// The platform's wide forms of the same two: CLSIDFromString answers CO_E_CLASSSTRING for a malformed text;
// StringFromGUID2 writes 39 units (terminator included) and returns that count, or 0 when size is too small.
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
int StringFromGUID2(const GUID& guid, LPOLESTR buffer, int size);

inline constexpr GUID GUID_NULL = {};
inline constexpr IID IID_NULL = {};
inline constexpr CLSID CLSID_NULL = {};
inline constexpr IID IID_IUnknown = GuidLiteral("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = GuidLiteral("{00000001-0000-0000-C000-000000000046}");

// ---- Interfaces -------------------------------------------------------------------------------------------
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;  // slot 0
  virtual ULONG AddRef() = 0;                                      // slot 1
  virtual ULONG Release() = 0;                                     // slot 2

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;  // slot 3
  virtual HRESULT LockServer(BOOL lock) = 0;                                      // slot 4

 protected:
  ~IClassFactory() = default;
};

// ---- Apartment --------------------------------------------------------------------------------------------
// Per-thread count: the first CoInitialize on a thread answers S_OK, every further one S_FALSE; each successful
// call (S_OK or S_FALSE) must be matched by one CoUninitialize. reserved must be null (E_INVALIDARG otherwise).
HRESULT CoInitialize(void* reserved);
void CoUninitialize();
// The current thread's initialisation count (0 when CoInitialize has not been called); for tests and asserts.
int CoInitializeCount();

// ---- Class creation ---------------------------------------------------------------------------------------
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// *object is set to null on every failure. outer is passed to the factory, which decides about aggregation.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid, void** object);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void* serverInfo, REFIID iid, void** object);
// Registers classObject (AddRef'ed; released by CoRevokeClassObject) for clsid in the given contexts; a later
// registration of the same class hides an earlier one until it is revoked. *cookie is never 0 on success.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsContext, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);  // E_INVALIDARG for an unknown cookie

// The class registration file that creation reads (see the opening comment); empty when none can be named.
std::string ComRegistryPath();

// ---- Running-object table ---------------------------------------------------------------------------------
constexpr DWORD ACTIVEOBJECT_STRONG = 0;
constexpr DWORD ACTIVEOBJECT_WEAK = 1;
// RegisterActiveObject keeps a counted reference (strong or weak alike, which is enough for one process) until
// RevokeActiveObject. GetActiveObject answers MK_E_UNAVAILABLE when the class has no running object, and
// otherwise an AddRef'ed IUnknown of the most recent registration.
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* registration);
HRESULT RevokeActiveObject(DWORD registration, void* reserved);
HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** object);
