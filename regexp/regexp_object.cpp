// The RegExp object (regexp_object.h): properties, the three operations, and their dispatch by name.
// Tests: tests/regexp/regexp_object_test.cpp, tests/regexp/dispatch_test.cpp.
#include "regexp/regexp_object.h"

#include "com/widestring.h"
#include "regexp/match_collection.h"

#include <new>

namespace regexp {
namespace {

enum : DISPID {
  kPatternId = 1,
  kIgnoreCaseId,
  kGlobalId,
  kMultilineId,
  kExecuteId,
  kTestId,
  kReplaceId,
};

constexpr DispatchMember kMembers[] = {
    {u"Pattern", kPatternId, 0, true},   {u"IgnoreCase", kIgnoreCaseId, 0, true},
    {u"Global", kGlobalId, 0, true},     {u"Multiline", kMultilineId, 0, true},
    {u"Execute", kExecuteId, 1, false},  {u"Test", kTestId, 1, false},
    {u"Replace", kReplaceId, 2, false},
};

VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The text with the matches of the global loop (or the leftmost one) replaced by the expanded template, built
// straight in its BSTR (engine::Regex::ReplaceInto): a 10 MB text costs one result block and the match list,
// not a string grown by doubling and a copy of it.
BSTR ReplacedText(const engine::Regex& regex, std::u16string_view text, std::u16string_view replacement,
                  bool global) {
  constexpr std::size_t kMaxLength = 0x7FFFFFF0u / sizeof(OLECHAR);
  WideString result;  // holds the block until it is handed out
  regex.ReplaceInto(text, replacement, global, [&result](std::size_t length) -> char16_t* {
    if (length > kMaxLength) throw std::bad_alloc();
    result = WideString::Attach(SysAllocStringLen(nullptr, static_cast<UINT>(length)));
    if (!result.Bstr()) throw std::bad_alloc();
    return result.Bstr();
  });
  return result.Detach();
}

HRESULT GetFlag(bool flag, VARIANT_BOOL* out) {
  return GuardCall([&]() -> HRESULT {
    if (!out) return Fail(E_POINTER);
    *out = ToVariantBool(flag);
    return S_OK;
  });
}

}  // namespace

HRESULT RegExp::Create(REFIID iid, void** object) {
  if (!object) return Fail(E_POINTER);
  *object = nullptr;
  return GuardCall([&] { return NewAs(new RegExp(), iid, object); });
}

std::span<const DispatchMember> RegExp::Members() { return kMembers; }

const engine::Regex& RegExp::Compiled() {
  if (!compiled_) compiled_ = engine::Regex::Compile(pattern_, engine::Flags{ignoreCase_, multiline_});
  return *compiled_;
}

HRESULT RegExp::get_Pattern(BSTR* pattern) {
  return GuardCall([&]() -> HRESULT {
    if (!pattern) return Fail(E_POINTER);
    *pattern = nullptr;
    *pattern = AllocText(pattern_);
    return S_OK;
  });
}

HRESULT RegExp::put_Pattern(BSTR pattern) {
  return GuardCall([&]() -> HRESULT {
    const std::u16string_view text = TextOf(pattern);
    if (text != pattern_) {
      pattern_.assign(text);
      compiled_.reset();
    }
    return S_OK;
  });
}

HRESULT RegExp::PutFlag(bool* flag, VARIANT_BOOL value, bool affectsProgram) {
  ClearError();
  const bool on = value != VARIANT_FALSE;
  if (*flag != on && affectsProgram) compiled_.reset();
  *flag = on;
  return S_OK;
}

HRESULT RegExp::get_IgnoreCase(VARIANT_BOOL* ignoreCase) { return GetFlag(ignoreCase_, ignoreCase); }
HRESULT RegExp::put_IgnoreCase(VARIANT_BOOL ignoreCase) { return PutFlag(&ignoreCase_, ignoreCase, true); }
HRESULT RegExp::get_Global(VARIANT_BOOL* global) { return GetFlag(global_, global); }
HRESULT RegExp::put_Global(VARIANT_BOOL global) { return PutFlag(&global_, global, false); }
HRESULT RegExp::get_Multiline(VARIANT_BOOL* multiline) { return GetFlag(multiline_, multiline); }
HRESULT RegExp::put_Multiline(VARIANT_BOOL multiline) { return PutFlag(&multiline_, multiline, true); }

HRESULT RegExp::Execute(BSTR source, IDispatch** matches) {
  return GuardCall([&]() -> HRESULT {
    if (!matches) return Fail(E_POINTER);
    *matches = nullptr;
    const engine::Regex& regex = Compiled();
    auto result = std::make_shared<ExecuteResult>();
    // The search runs on the caller's text and the copy that the result keeps is made afterwards, so that the
    // copy and the match list's growth never hold memory at the same time.
    result->matches = regex.Execute(TextOf(source), global_);
    result->store = WideString(TextOf(source));
    result->text = result->store.View();
    return MatchCollection::Create(std::move(result), matches);
  });
}

HRESULT RegExp::Test(BSTR source, VARIANT_BOOL* matched) {
  return GuardCall([&]() -> HRESULT {
    if (!matched) return Fail(E_POINTER);
    *matched = VARIANT_FALSE;
    *matched = ToVariantBool(Compiled().Test(TextOf(source)));
    return S_OK;
  });
}

HRESULT RegExp::Replace(BSTR source, VARIANT replacement, BSTR* result) {
  return GuardCall([&]() -> HRESULT {
    if (!result) return Fail(E_POINTER);
    *result = nullptr;
    // The replacement converts to text as any variant does (True is "-1", a number its decimal form); the
    // caller's variant stays untouched.
    struct ConvertedText {
      VARIANT v;
      ConvertedText() { VariantInit(&v); }
      ~ConvertedText() { VariantClear(&v); }
    } converted;
    std::u16string_view replacementText;
    if (replacement.vt == VT_BSTR) {
      replacementText = TextOf(replacement.bstrVal);
    } else {
      if (HRESULT hr = VariantChangeType(&converted.v, &replacement, 0, VT_BSTR); FAILED(hr)) return Fail(hr);
      replacementText = TextOf(converted.v.bstrVal);
    }
    *result = ReplacedText(Compiled(), TextOf(source), replacementText, global_);
    return S_OK;
  });
}

HRESULT RegExp::CallFlag(FlagGetter get, FlagPutter set, bool put, InvokeArguments& args, VARIANT* result) {
  if (!put) return Typed(result, VT_BOOL, (this->*get)(&result->boolVal));
  VARIANT_BOOL flag = VARIANT_FALSE;
  if (HRESULT hr = args.Bool(0, &flag); FAILED(hr)) return hr;
  return (this->*set)(flag);
}

HRESULT RegExp::CallMember(const DispatchMember& member, bool put, InvokeArguments& args, VARIANT* result) {
  BSTR text = nullptr;
  switch (member.id) {
    case kPatternId:
      if (!put) return Typed(result, VT_BSTR, get_Pattern(&result->bstrVal));
      if (HRESULT hr = args.Text(0, &text); FAILED(hr)) return hr;
      return put_Pattern(text);
    case kIgnoreCaseId:
      return CallFlag(&RegExp::get_IgnoreCase, &RegExp::put_IgnoreCase, put, args, result);
    case kGlobalId:
      return CallFlag(&RegExp::get_Global, &RegExp::put_Global, put, args, result);
    case kMultilineId:
      return CallFlag(&RegExp::get_Multiline, &RegExp::put_Multiline, put, args, result);
    case kExecuteId:
      if (HRESULT hr = args.Text(0, &text); FAILED(hr)) return hr;
      return Typed(result, VT_DISPATCH, Execute(text, &result->pdispVal));
    case kTestId:
      if (HRESULT hr = args.Text(0, &text); FAILED(hr)) return hr;
      return Typed(result, VT_BOOL, Test(text, &result->boolVal));
    default: {  // kReplaceId
      if (HRESULT hr = args.Text(0, &text); FAILED(hr)) return hr;
      VARIANT replacement = args.At(1);  // by value, as the slot takes it; still owned by the caller
      return Typed(result, VT_BSTR, Replace(text, replacement, &result->bstrVal));
    }
  }
}

}  // namespace regexp
