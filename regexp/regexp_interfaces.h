// The interfaces that the RegExp component serves, as the component sees them: IRegExp2, IMatchCollection2,
// IMatch2, ISubMatches with their identifiers, and the class identifier of RegExp. Declarations only.
// Tests: every test in tests/regexp calls the component through these declarations.
//
// The tool's binding (Imports/VBScript_RegExp_55_TLB.h) declares the same four interfaces with the same
// identifiers and the same slots in the same order, so both sides share one vtable layout; the binding's header
// pulls in the window toolkit, which a component must not depend on, hence this second, plain declaration.
// Keep the two identical: dual interfaces derived from IDispatch (slots 0-6), own slots from 7 as below.
#pragma once

#include "com/oleauto.h"

#include <cstdint>

inline constexpr CLSID CLSID_RegExp = GuidLiteral("{3F4DACA4-160D-11D2-A8E9-00104B365C9F}");
inline constexpr IID IID_IRegExp2 = GuidLiteral("{3F4DACB0-160D-11D2-A8E9-00104B365C9F}");
inline constexpr IID IID_IMatch2 = GuidLiteral("{3F4DACB1-160D-11D2-A8E9-00104B365C9F}");
inline constexpr IID IID_IMatchCollection2 = GuidLiteral("{3F4DACB2-160D-11D2-A8E9-00104B365C9F}");
inline constexpr IID IID_ISubMatches = GuidLiteral("{3F4DACB3-160D-11D2-A8E9-00104B365C9F}");

struct IRegExp2 : IDispatch {
  virtual HRESULT get_Pattern(BSTR* pattern) = 0;                                        // 7
  virtual HRESULT put_Pattern(BSTR pattern) = 0;                                         // 8
  virtual HRESULT get_IgnoreCase(VARIANT_BOOL* ignoreCase) = 0;                          // 9
  virtual HRESULT put_IgnoreCase(VARIANT_BOOL ignoreCase) = 0;                           // 10
  virtual HRESULT get_Global(VARIANT_BOOL* global) = 0;                                  // 11
  virtual HRESULT put_Global(VARIANT_BOOL global) = 0;                                   // 12
  virtual HRESULT get_Multiline(VARIANT_BOOL* multiline) = 0;                            // 13
  virtual HRESULT put_Multiline(VARIANT_BOOL multiline) = 0;                             // 14
  virtual HRESULT Execute(BSTR sourceString, IDispatch** matches) = 0;                   // 15
  virtual HRESULT Test(BSTR sourceString, VARIANT_BOOL* match) = 0;                      // 16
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
