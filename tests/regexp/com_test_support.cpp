// Test support for the RegExp component (com_test_support.h).
#include "com_test_support.h"

#include "com/comptr.h"

#include <algorithm>
#include <vector>

namespace regexp_test {

// Carries the plumbing that the RegExp tests share: fixtures with leak checks, BSTR and VARIANT
// helpers, and calls through IDispatch. The live BSTR count is compared after the thread's error
// object is cleared, since that object may hold strings. The derived fixture nests inside the base
// one: it creates its object after the base SetUp and releases it before the base TearDown, so
// strings held by the object are gone when the count is taken.
void ComTest::SetUp() {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  SetErrorInfo(0, nullptr);
  liveStrings_ = SysLiveStringCount();
}

void ComTest::TearDown() {
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(SysLiveStringCount(), liveStrings_) << "BSTRs were not freed";
  CoUninitialize();
}

void RegExpObjectTest::SetUp() {
  ComTest::SetUp();
  regExp_ = NewRegExp();
  ASSERT_NE(regExp_, nullptr);
}

void RegExpObjectTest::TearDown() {
  // gtest runs TearDown even after a fatal failure in SetUp, so the pointer may still be null.
  if (regExp_) {
    EXPECT_EQ(regExp_->Release(), 0u) << "the test holds the only reference";
  }
  ComTest::TearDown();
}

IRegExp2* NewRegExp() {
  void* object = nullptr;
  const HRESULT hr = CoCreateInstance(CLASS_RegExp, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                      IID_IRegExp2, &object);
  EXPECT_EQ(hr, S_OK) << "registry: " << ComRegistryPath();
  return static_cast<IRegExp2*>(object);
}

// Empty text becomes a null BSTR, not an allocated one of length 0.
Bstr::Bstr(std::u16string_view text)
    : text_(text.empty() ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}

std::u16string TakeText(BSTR text) {
  // SysStringLen gives the length, so embedded nulls survive; it answers 0 for a null BSTR.
  std::u16string result(text ? text : u"", SysStringLen(text));
  SysFreeString(text);
  return result;
}

// The result must not go to VariantClear while text has another owner, or the string is freed
// twice.
VARIANT TextVariant(BSTR text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text;
  return v;
}

VARIANT BoolVariant(VARIANT_BOOL value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value;
  return v;
}

VARIANT IntVariant(std::int32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

ThreadError TakeThreadError() {
  ThreadError error;
  ComPtr<IErrorInfo> info;
  // GetErrorInfo answers S_FALSE when there is no error object, which SUCCEEDED would let through.
  if (GetErrorInfo(0, &info) != S_OK || !info) return error;
  error.present = true;
  BSTR text = nullptr;
  if (SUCCEEDED(info->GetSource(&text))) error.source = TakeText(text);
  text = nullptr;
  if (SUCCEEDED(info->GetDescription(&text))) error.description = TakeText(text);
  return error;
}

DISPID IdOf(IDispatch* object, std::u16string_view name, HRESULT* hr) {
  // A view need not be null-terminated, and GetIDsOfNames wants writable, terminated names.
  std::u16string terminated(name);
  LPOLESTR names[] = {terminated.data()};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT result = object->GetIDsOfNames(IID_NULL, names, 1, GetThreadLocale(), &id);
  if (hr) *hr = result;
  return id;
}

HRESULT InvokeByName(IDispatch* object, std::u16string_view name, WORD flags, std::initializer_list<VARIANT> args,
                     VARIANT* result, EXCEPINFO* excepInfo) {
  HRESULT hr = S_OK;
  const DISPID id = IdOf(object, name, &hr);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> rgvarg(args);  // rgvarg runs from the last argument to the first
  // For Replace(source, with), rgvarg[0] ends up as with.
  std::reverse(rgvarg.begin(), rgvarg.end());
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params = {rgvarg.data(), nullptr, static_cast<UINT>(rgvarg.size()), 0};
  if (flags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  UINT argError = 0;
  return object->Invoke(id, IID_NULL, 0, flags, &params, result, excepInfo, &argError);
}

void ClearExcepInfo(EXCEPINFO* excepInfo) {
  SysFreeString(excepInfo->bstrSource);
  SysFreeString(excepInfo->bstrDescription);
  SysFreeString(excepInfo->bstrHelpFile);
  excepInfo->bstrSource = excepInfo->bstrDescription = excepInfo->bstrHelpFile = nullptr;
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    // A surrogate pair is joined and its second unit skipped: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600. A lone surrogate falls through to the three-byte form.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace regexp_test
