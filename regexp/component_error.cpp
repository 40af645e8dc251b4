// The component's error objects and its BSTR allocation (component_error.h).
// Tests: tests/regexp/regexp_object_test.cpp, tests/regexp/dispatch_test.cpp.
#include "regexp/component_error.h"

#include "com/comptr.h"

namespace regexp {
namespace {

struct KnownFailure {
  HRESULT hr;
  std::u16string_view description;
};

constexpr std::u16string_view kUnexpected = u"予期しないエラーが発生しました。";

// The component's descriptions of the failures that are not engine errors.
constexpr KnownFailure kKnownFailures[] = {
    {E_POINTER, u"結果を受け取るポインターが NULL です。"},
    {E_INVALIDARG, u"引数が不正です。"},
    {E_NOTIMPL, u"この操作はサポートされていません。"},
    {DISP_E_BADINDEX, u"インデックスが範囲外です。"},
    {DISP_E_TYPEMISMATCH, u"型が一致しません。"},
    {DISP_E_OVERFLOW, u"オーバーフローしました。"},
    {DISP_E_UNKNOWNNAME, u"この名前のメンバーはありません。"},
    {DISP_E_MEMBERNOTFOUND, u"メンバーが見つからないか、この呼び出し方はできません。"},
    {DISP_E_BADPARAMCOUNT, u"引数の数が正しくありません。"},
    {DISP_E_NONAMEDARGS, u"名前付き引数はサポートされていません。"},
    {DISP_E_UNKNOWNINTERFACE, u"インターフェイス識別子は GUID_NULL でなければなりません。"},
    {CLASS_E_NOAGGREGATION, u"このクラスは集約をサポートしていません。"},
    {CLASS_E_CLASSNOTAVAILABLE, u"このクラスはこのライブラリにありません。"},
};

}  // namespace

HRESULT Fail(HRESULT hr, std::u16string_view description) noexcept {
  try {
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(&create))) return hr;  // the failure itself still reaches the caller
    // SetSource / SetDescription take terminated texts.
    std::u16string source(kErrorSource), text(description);
    create->SetSource(source.data());
    create->SetDescription(text.data());
    ComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.As(IID_IErrorInfo, info))) SetErrorInfo(0, info.Get());
  } catch (...) {  // no memory for the texts: the code alone
  }
  return hr;
}

HRESULT Fail(HRESULT hr) noexcept {
  for (const KnownFailure& known : kKnownFailures)
    if (known.hr == hr) return Fail(hr, known.description);
  return Fail(hr, kUnexpected);
}

HRESULT FailWithRegexError(const engine::RegexError& error) noexcept {
  try {
    return Fail(HResultOf(error.Code()), error.Description());
  } catch (...) {  // no memory left even for the description: the code alone
    return HResultOf(error.Code());
  }
}

BSTR AllocText(std::u16string_view text) {
  BSTR result = SysAllocStringLen(text.empty() ? u"" : text.data(), static_cast<UINT>(text.size()));
  if (!result) throw std::bad_alloc();
  return result;
}

}  // namespace regexp
