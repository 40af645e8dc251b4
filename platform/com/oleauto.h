// Automation: BSTR, VARIANT, IDispatch with DISPPARAMS and EXCEPINFO, error objects (IErrorInfo,
// ICreateErrorInfo, SetErrorInfo / GetErrorInfo), the thread's locale. Includes com/objbase.h.
// Tests: tests/com/bstr_variant_test.cpp, tests/com/error_info_test.cpp.
//
// BSTR: a pointer to UTF-16 text preceded by its length in bytes (32 bits) and followed by a 0 unit, allocated by
// the run time only (SysAllocString*), freed by SysFreeString. A null BSTR is the empty text: SysStringLen(nullptr)
// is 0 and SysFreeString(nullptr) does nothing. The text may hold 0 units; its length is the prefix, not a search.
//
// VARIANT: 16 bytes, vt then three reserved words then the value. Kinds handled by the functions below:
// VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_R8, VT_BOOL, VT_BSTR, VT_UI1, VT_ERROR, VT_DISPATCH, VT_UNKNOWN, and each
// of those except VT_EMPTY/VT_NULL with VT_BYREF, plus VT_VARIANT|VT_BYREF. A variant owns its BSTR and its
// interface reference (VariantClear frees / releases them); a VT_BYREF variant owns nothing.
// VARIANT_BOOL: 16 bits, VARIANT_TRUE = -1 (all bits set), VARIANT_FALSE = 0; readers count any non-zero as true.
#pragma once

#include "com/objbase.h"

#include <cstddef>

// ---- BSTR -------------------------------------------------------------------------------------------------
using BSTR = OLECHAR*;
// nullptr text gives nullptr (the empty text) for SysAllocString; SysAllocStringLen(nullptr, n) gives n
// uninitialised units (0 terminated). Both return nullptr when memory runs out.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
// How many BSTRs are allocated and not yet freed in this process: lets tests prove that nothing leaks.
long SysLiveStringCount();

// ---- VARIANT ----------------------------------------------------------------------------------------------
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using DATE = double;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_TYPEMASK = 0x0FFF,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

struct IDispatch;
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    std::int32_t lVal;
    std::int16_t iVal;
    BYTE bVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    std::int32_t* plVal;
    std::int16_t* piVal;
    BYTE* pbVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
  };
};
static_assert(sizeof(VARIANT) == 16, "VARIANT is 16 bytes");
using VARIANTARG = VARIANT;

// VariantInit: vt = VT_EMPTY, nothing freed. VariantClear: frees what the variant owns, then VT_EMPTY;
// DISP_E_BADVARTYPE (and nothing changed) for a kind it does not know.
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
// dest is cleared first; a BSTR is duplicated, an interface AddRef'ed; a VT_BYREF variant is copied as the
// reference itself. On failure dest is left VT_EMPTY.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);
// As VariantCopy, but a VT_BYREF source is copied as the value it points at.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source);

// Flags of VariantChangeType.
constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
constexpr USHORT VARIANT_ALPHABOOL = 0x2;
// Converts source (by reference or not) to kind vt into dest (dest may equal source). Targets: VT_EMPTY,
// VT_BSTR, VT_I2, VT_I4, VT_R8, VT_BOOL. To text: integers in decimal, reals with 15 significant digits
// ("%.15G": 1.5 -> "1.5", 1e20 -> "1E+20"), booleans "-1"/"0" ("True"/"False" with VARIANT_ALPHABOOL), VT_EMPTY "", VT_NULL
// fails with DISP_E_TYPEMISMATCH. From text: decimal numbers; "True"/"False" (any case) or a number to VT_BOOL.
// Out of range -> DISP_E_OVERFLOW; not convertible -> DISP_E_TYPEMISMATCH. dest is untouched on failure.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE vt);

// ---- IDispatch --------------------------------------------------------------------------------------------
using DISPID = std::int32_t;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// Arguments run from last to first: rgvarg[0] is the last argument; named arguments come first in rgvarg.
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// Filled by Invoke when it answers DISP_E_EXCEPTION; the caller owns the three BSTRs. Either wCode or scode is
// non-zero; scode is the status code that describes the failure.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

struct ITypeInfo;  // type information is not offered by any of our objects; GetTypeInfo answers E_NOTIMPL

struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;                                            // slot 3
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;                   // slot 4
  virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale,
                                DISPID* dispIds) = 0;                                           // slot 5
  virtual HRESULT Invoke(DISPID dispId, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepInfo, UINT* argError) = 0;            // slot 6

 protected:
  ~IDispatch() = default;
};
inline constexpr IID IID_IDispatch = GuidLiteral("{00020400-0000-0000-C000-000000000046}");

// ---- Error objects ----------------------------------------------------------------------------------------
struct IErrorInfo : IUnknown {
  virtual HRESULT GetGUID(GUID* guid) = 0;                // slot 3
  virtual HRESULT GetSource(BSTR* source) = 0;            // slot 4
  virtual HRESULT GetDescription(BSTR* description) = 0;  // slot 5
  virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;        // slot 6
  virtual HRESULT GetHelpContext(DWORD* helpContext) = 0; // slot 7

 protected:
  ~IErrorInfo() = default;
};
struct ICreateErrorInfo : IUnknown {
  virtual HRESULT SetGUID(REFGUID guid) = 0;                 // slot 3
  virtual HRESULT SetSource(LPOLESTR source) = 0;            // slot 4
  virtual HRESULT SetDescription(LPOLESTR description) = 0;  // slot 5
  virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;        // slot 6
  virtual HRESULT SetHelpContext(DWORD helpContext) = 0;     // slot 7

 protected:
  ~ICreateErrorInfo() = default;
};
inline constexpr IID IID_IErrorInfo = GuidLiteral("{1CF2B120-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ICreateErrorInfo = GuidLiteral("{22F03340-547D-101B-8E65-08002B2BD119}");
inline constexpr IID IID_ISupportErrorInfo = GuidLiteral("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

// A fresh error object (empty texts, GUID_NULL, context 0) that answers both ICreateErrorInfo and IErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** errorInfo);
// The calling thread's error object. SetErrorInfo(0, e) replaces it (AddRef'ing e; null clears it).
// GetErrorInfo(0, &e) hands it over to the caller and clears the thread's slot: S_OK with the object, or S_FALSE
// with *e = nullptr when there is none. reserved must be 0 (E_INVALIDARG otherwise).
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* errorInfo);
HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** errorInfo);

// ---- Locale -----------------------------------------------------------------------------------------------
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID kLocaleJapanese = 0x0411;
// The calling thread's locale: Japanese (0x0411), the language of the tool's user interface, until
// SetThreadLocale changes it for that thread.
LCID GetThreadLocale();
BOOL SetThreadLocale(LCID locale);
