// Error objects and the thread's locale. Entry points: CreateErrorInfo, SetErrorInfo, GetErrorInfo,
// GetThreadLocale (com/oleauto.h). Tests: tests/com/error_info_test.cpp.
//
// The thread's error object lives in a thread_local slot of this one shared library, so an error set inside a
// component is the one the tool reads. GetErrorInfo hands the slot's reference over and leaves the slot empty:
// an error is read once, and a stale one never describes a later failure.
#include "com/oleauto.h"
#include "com/unknown_object.h"

#include <new>
#include <string>
#include <utility>

namespace {

class ErrorObject final : public UnknownObject<ErrorObject, IErrorInfo, ICreateErrorInfo> {
 public:
  void* Find(REFIID iid) {
    if (iid == IID_IErrorInfo) return static_cast<IErrorInfo*>(this);
    if (iid == IID_ICreateErrorInfo) return static_cast<ICreateErrorInfo*>(this);
    return nullptr;
  }

  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* source) override { return Hand(source_, source); }
  HRESULT GetDescription(BSTR* description) override { return Hand(description_, description); }
  HRESULT GetHelpFile(BSTR* helpFile) override { return Hand(helpFile_, helpFile); }
  HRESULT GetHelpContext(DWORD* helpContext) override {
    if (!helpContext) return E_INVALIDARG;
    *helpContext = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPOLESTR source) override { return Take(source, &source_); }
  HRESULT SetDescription(LPOLESTR description) override { return Take(description, &description_); }
  HRESULT SetHelpFile(LPOLESTR helpFile) override { return Take(helpFile, &helpFile_); }
  HRESULT SetHelpContext(DWORD helpContext) override {
    helpContext_ = helpContext;
    return S_OK;
  }

 private:
  friend UnknownObject;
  ~ErrorObject() = default;

  // Texts come back as fresh BSTRs that the caller frees; an empty text as a null BSTR.
  static HRESULT Hand(const std::u16string& text, BSTR* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (text.empty()) return S_OK;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  static HRESULT Take(LPOLESTR text, std::u16string* into) {
    into->assign(text ? text : u"");
    return S_OK;
  }

  GUID guid_{};
  std::u16string source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

// The thread's error object. Every call of a component clears it first, so this is read on every slot call: a
// plain pointer (no initialisation guard on access) in the initial-exec model (one load off the thread pointer,
// no __tls_get_addr); this library is loaded with the program, or by a component that links it, before any
// thread needs the slot, and one pointer fits the static TLS reserve even when it is loaded later.
[[gnu::tls_model("initial-exec")]] thread_local IErrorInfo* errorObject = nullptr;

// Releases the thread's error object when the thread ends. Armed (touched) only where an object is stored, so
// the hot path of clearing an empty slot never pays for the thread_local's guard.
struct SlotRelease {
  bool armed = false;
  ~SlotRelease() {
    if (IErrorInfo* left = std::exchange(errorObject, nullptr)) left->Release();
  }
};
thread_local SlotRelease slotRelease;
thread_local LCID threadLocale = kLocaleJapanese;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo) {
  if (!errorInfo) return E_INVALIDARG;
  *errorInfo = new (std::nothrow) ErrorObject;
  return *errorInfo ? S_OK : E_OUTOFMEMORY;
}

namespace {

// The store behind SetErrorInfo, kept out of line so that clearing an empty slot stays a leaf call.
[[gnu::noinline]] HRESULT StoreErrorObject(IErrorInfo* errorInfo, IErrorInfo* old) {
  if (errorInfo) {
    errorInfo->AddRef();
    slotRelease.armed = true;
  }
  errorObject = errorInfo;
  if (old) old->Release();
  return S_OK;
}

}  // namespace

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* errorInfo) {
  if (reserved != 0) return E_INVALIDARG;
  IErrorInfo* old = errorObject;
  if (!errorInfo && !old) return S_OK;  // clearing an empty slot: the common case, at every component call
  return StoreErrorObject(errorInfo, old);
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** errorInfo) {
  if (!errorInfo) return E_INVALIDARG;
  *errorInfo = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *errorInfo = std::exchange(errorObject, nullptr);
  return *errorInfo ? S_OK : S_FALSE;
}

LCID GetThreadLocale() { return threadLocale; }

BOOL SetThreadLocale(LCID locale) {
  threadLocale = locale;
  return TRUE;
}
