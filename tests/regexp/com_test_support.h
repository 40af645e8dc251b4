// Test support for the RegExp component: a fixture that initialises COM and proves that no BSTR leaks, a
// RegExp object made through CoCreateInstance, owned BSTRs and variants, and IDispatch calls by name.
// Used by every test in tests/regexp.
#pragma once

#include "com/oleauto.h"
#include "Imports/VBScript_RegExp_55_interfaces.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace regexp_test {

// COM initialised for the test's thread; at the end every BSTR allocated during the test must be freed.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  long liveStrings_ = 0;
};

// ComTest with a new RegExp object in regExp_, whose last reference the test gives back at the end: Release
// must answer 0 then, so every reference taken during the test has been released.
class RegExpObjectTest : public ComTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  IRegExp2* regExp_ = nullptr;
};

// A new RegExp object through CoCreateInstance (the real class registration), asked for IRegExp2; null (and a
// test failure) when creation fails.
IRegExp2* NewRegExp();

// A BSTR owned by the test.
class Bstr {
 public:
  explicit Bstr(std::u16string_view text);
  ~Bstr() { SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR Get() const { return text_; }

 private:
  BSTR text_;
};

// The text of a BSTR, not taken (a null BSTR is the empty text).
inline std::u16string_view TextOf(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }
// The text of a BSTR that the test received, which it frees.
std::u16string TakeText(BSTR text);

// A variant owned by the test (cleared at the end).
struct Variant {
  VARIANT v;
  Variant() { VariantInit(&v); }
  ~Variant() { VariantClear(&v); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};
VARIANT TextVariant(BSTR text);  // VT_BSTR borrowing text
VARIANT BoolVariant(VARIANT_BOOL value);
VARIANT IntVariant(std::int32_t value);

// The thread's error object, taken (so the thread has none afterwards).
struct ThreadError {
  bool present = false;
  std::u16string source;
  std::u16string description;
};
ThreadError TakeThreadError();

// The dispatch identifier of name, or DISPID_UNKNOWN (the HRESULT of GetIDsOfNames into *hr when given).
DISPID IdOf(IDispatch* object, std::u16string_view name, HRESULT* hr = nullptr);
// Invoke of member name with the arguments left to right (a property write passes its value as a named
// DISPID_PROPERTYPUT argument). excepInfo may be null.
HRESULT InvokeByName(IDispatch* object, std::u16string_view name, WORD flags, std::initializer_list<VARIANT> args,
                     VARIANT* result, EXCEPINFO* excepInfo = nullptr);
// Frees the three BSTRs of an EXCEPINFO.
void ClearExcepInfo(EXCEPINFO* excepInfo);

// For failure messages: UTF-16 as UTF-8.
std::string Utf8(std::u16string_view text);

}  // namespace regexp_test
