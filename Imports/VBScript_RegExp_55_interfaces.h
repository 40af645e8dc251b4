// The interfaces of the VBScript Regular Expressions 5.5 type library, as both sides compile them: the
// identifiers of the library, the RegExp class and its four interfaces, and the interfaces themselves with
// their slots in order. Declarations only, depending on nothing but the COM run time's types, so that the
// tool's binding (VBScript_RegExp_55_TLB.h) and the component that serves the class (regexp/) share one
// vtable layout from one source.
// Tests: tests/Imports (the binding against doubles), tests/regexp (the component through these declarations).
#pragma once

#include "com/oleauto.h"

#include <cstdint>

inline constexpr GUID LIBID_VBScript_RegExp_55 = GuidLiteral("{3F4DACA7-160D-11D2-A8E9-00104B365C9F}");
inline constexpr CLSID CLASS_RegExp = GuidLiteral("{3F4DACA4-160D-11D2-A8E9-00104B365C9F}");
inline constexpr IID IID_IRegExp2 = GuidLiteral("{3F4DACB0-160D-11D2-A8E9-00104B365C9F}");
inline constexpr IID IID_IMatch2 = GuidLiteral("{3F4DACB1-160D-11D2-A8E9-00104B365C9F}");
inline constexpr IID IID_IMatchCollection2 = GuidLiteral("{3F4DACB2-160D-11D2-A8E9-00104B365C9F}");
inline constexpr IID IID_ISubMatches = GuidLiteral("{3F4DACB3-160D-11D2-A8E9-00104B365C9F}");

// The component's interfaces: dual, derived from IDispatch (slots 0-6), own slots from 7 in the order below.
// Out-values are the caller's: BSTRs to free, interfaces to release, variants to clear.
struct IRegExp2 : IDispatch {
  virtual HRESULT get_Pattern(BSTR* pattern) = 0;                                       // 7
  virtual HRESULT put_Pattern(BSTR pattern) = 0;                                        // 8
  virtual HRESULT get_IgnoreCase(VARIANT_BOOL* ignoreCase) = 0;                         // 9
  virtual HRESULT put_IgnoreCase(VARIANT_BOOL ignoreCase) = 0;                          // 10
  virtual HRESULT get_Global(VARIANT_BOOL* global) = 0;                                 // 11
  virtual HRESULT put_Global(VARIANT_BOOL global) = 0;                                  // 12
  virtual HRESULT get_Multiline(VARIANT_BOOL* multiline) = 0;                           // 13
  virtual HRESULT put_Multiline(VARIANT_BOOL multiline) = 0;                            // 14
  virtual HRESULT Execute(BSTR sourceString, IDispatch** matches) = 0;                  // 15
  virtual HRESULT Test(BSTR sourceString, VARIANT_BOOL* match) = 0;                     // 16
  virtual HRESULT Replace(BSTR sourceString, VARIANT replaceVar, BSTR* destString) = 0;  // 17

 protected:
  ~IRegExp2() = default;
};

struct IMatchCollection2 : IDispatch {
  virtual HRESULT get_Item(std::int32_t index, IDispatch** match) = 0;  // 7
  virtual HRESULT get_Count(std::int32_t* count) = 0;                   // 8
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;              // 9

 protected:
  ~IMatchCollection2() = default;
};

struct IMatch2 : IDispatch {
  virtual HRESULT get_Value(BSTR* value) = 0;                    // 7
  virtual HRESULT get_FirstIndex(std::int32_t* firstIndex) = 0;  // 8
  virtual HRESULT get_Length(std::int32_t* length) = 0;          // 9
  virtual HRESULT get_SubMatches(IDispatch** subMatches) = 0;    // 10

 protected:
  ~IMatch2() = default;
};

struct ISubMatches : IDispatch {
  virtual HRESULT get_Item(std::int32_t index, VARIANT* value) = 0;  // 7
  virtual HRESULT get_Count(std::int32_t* count) = 0;                // 8
  virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;           // 9

 protected:
  ~ISubMatches() = default;
};
