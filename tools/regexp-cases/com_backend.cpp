// The "--via com" road of the case runner; contract in com_backend.h.
#include "regexp-cases/com_backend.h"

#include <cstdio>
#include <stdexcept>

#include "com/comptr.h"
#include "com/oleauto.h"
#include "Imports/VBScript_RegExp_55_interfaces.h"

namespace cases {
namespace {

// Runs one case through the component and turns its answer into a Result. RunViaCom connects an
// object, writes the flags and the pattern by name, then makes the single call the operation
// needs. Check sorts failures along the way: the component's own numbers travel as ComError and
// become an error result at the end of RunViaCom, while other failures leave it as
// std::runtime_error. Strings cross the boundary as BSTRs, each freed by its owner here.
constexpr std::uint32_t kComponentFacility = 0x800A0000u;

// A BSTR owned for one call; the empty text travels as a null BSTR.
class OwnedBstr {
 public:
  // The length is passed explicitly, so a NUL inside the text does not cut it short.
  explicit OwnedBstr(std::u16string_view text)
      : value_(text.empty() ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  OwnedBstr() = default;
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  ~OwnedBstr() { SysFreeString(value_); }
  BSTR Get() const { return value_; }
  // Frees the held string first, because a callee overwrites an out parameter without releasing
  // what was there.
  BSTR* Out() {
    SysFreeString(value_);
    value_ = nullptr;
    return &value_;
  }
  // Takes the length from the BSTR itself, so embedded NULs survive; null reads as empty text.
  std::u16string Text() const { return value_ ? std::u16string(value_, SysStringLen(value_)) : std::u16string(); }

 private:
  BSTR value_ = nullptr;
};

class ComError : public std::runtime_error {
 public:
  ComError(HRESULT hr, int position) : std::runtime_error("component error"), hr_(hr), position_(position) {}
  HRESULT Hr() const { return hr_; }
  int Position() const { return position_; }

 private:
  HRESULT hr_;
  int position_;
};

// Returns the exception instead of throwing it, so the throw stays visible at the call site.
std::runtime_error Failure(const char* call, HRESULT hr) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s failed with HRESULT 0x%08X", call, static_cast<unsigned>(hr));
  return std::runtime_error(buffer);
}

// The position the component put into its description as "（N 文字目）", 0 when there is none.
int PositionFromErrorObject() {
  ComPtr<IErrorInfo> info;
  // GetErrorInfo answers S_FALSE, a success code, when there is no error object, hence the
  // comparison with S_OK and not FAILED. The call also takes the object off the thread, so it can
  // be read only once per failure.
  if (GetErrorInfo(0, &info) != S_OK || !info) return 0;
  OwnedBstr description;
  if (FAILED(info->GetDescription(description.Out()))) return 0;
  const std::u16string text = description.Text();
  // Searches from the end, so that bracketed text earlier in the description is not taken for the
  // position. With "（12 文字目）" the loop below goes 1, then 1 * 10 + 2 = 12; a non-digit in between
  // gives 0.
  const std::size_t suffix = text.rfind(u" 文字目）");
  const std::size_t open = text.rfind(u'（', suffix);
  if (suffix == std::u16string::npos || open == std::u16string::npos) return 0;
  int position = 0;
  for (std::size_t i = open + 1; i < suffix; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return 0;
    position = position * 10 + (text[i] - u'0');
  }
  return position;
}

// A slot call's HRESULT: the component's own failures become ComError, anything else a runtime_error.
void Check(const char* call, HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  // The mask keeps the upper half of the HRESULT: 0x800A0005 becomes 0x800A0000 and counts as the
  // component's own, 0x80004005 becomes 0x80000000 and does not. The position is read at once,
  // before another COM call can replace the error object.
  if ((static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == kComponentFacility)
    throw ComError(hr, PositionFromErrorObject());
  throw Failure(call, hr);
}

class ComApartment {
 public:
  ComApartment() {
    const HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) throw Failure("CoInitialize", hr);
  }
  // Needs no condition: CoInitialize must be balanced even when it returns S_FALSE, and a
  // constructor that threw never gets here.
  ~ComApartment() { CoUninitialize(); }
};

ComPtr<IRegExp2> Connect() {
  ComPtr<IUnknown> unknown;
  // An instance already registered as running is preferred; a new one is created only when there
  // is none. A shared instance may hold earlier settings, so RunViaCom writes all four properties
  // for every case.
  if (FAILED(GetActiveObject(CLASS_RegExp, nullptr, &unknown))) {
    const HRESULT hr = CoCreateInstance(CLASS_RegExp, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                        unknown.OutVoid());
    if (FAILED(hr)) throw Failure("CoCreateInstance of RegExp", hr);
  }
  ComPtr<IRegExp2> regExp;
  if (FAILED(unknown.As(IID_IRegExp2, regExp)) || !regExp) throw std::runtime_error("RegExp offers no IRegExp2");
  return regExp;
}

// Only borrows value; whatever it holds stays with the caller. A failure here is a plain
// runtime_error even for a component number, so it never turns into a case's error result.
void PutProperty(IRegExp2* regExp, const char16_t* name, VARIANT& value) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = regExp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) throw Failure("GetIDsOfNames", hr);
  // IDispatch requires the new value of a property put to be passed as an argument named
  // DISPID_PROPERTYPUT.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  EXCEPINFO exception{};
  UINT argError = 0;
  hr = regExp->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, &exception, &argError);
  // The caller of Invoke owns these strings. They are freed before hr is checked, since the throw
  // would leak them; null is harmless.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  if (FAILED(hr)) throw Failure("a property write", hr);
}

void PutFlag(IRegExp2* regExp, const char16_t* name, bool on) {
  VARIANT_BOOL flag = on ? VARIANT_TRUE : VARIANT_FALSE;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BOOL | VT_BYREF;
  // The variant points at the local flag, which therefore has to live until PutProperty returns.
  value.pboolVal = &flag;
  PutProperty(regExp, name, value);
}

template <class T>
ComPtr<T> Query(IDispatch* object, REFIID iid, const char* what) {
  if (!object) throw std::runtime_error(std::string(what) + " returned no object");
  ComPtr<T> result;
  if (FAILED(object->QueryInterface(iid, result.OutVoid())) || !result) {
    throw std::runtime_error(std::string(what) + " does not offer its interface");
  }
  return result;
}

std::vector<MatchResult> Matches(IDispatch* matches) {
  const ComPtr<IMatchCollection2> collection = Query<IMatchCollection2>(matches, IID_IMatchCollection2, "Execute");
  std::int32_t count = 0;
  Check("IMatchCollection2::Count", collection->get_Count(&count));
  std::vector<MatchResult> results;
  for (std::int32_t i = 0; i < count; ++i) {
    ComPtr<IDispatch> item;
    Check("IMatchCollection2::Item", collection->get_Item(i, &item));
    const ComPtr<IMatch2> match = Query<IMatch2>(item.Get(), IID_IMatch2, "IMatchCollection2::Item");
    MatchResult result;
    OwnedBstr value;
    Check("IMatch2::Value", match->get_Value(value.Out()));
    result.value = value.Text();
    Check("IMatch2::FirstIndex", match->get_FirstIndex(&result.index));
    ComPtr<IDispatch> subDispatch;
    Check("IMatch2::SubMatches", match->get_SubMatches(&subDispatch));
    const ComPtr<ISubMatches> subs = Query<ISubMatches>(subDispatch.Get(), IID_ISubMatches, "IMatch2::SubMatches");
    std::int32_t subCount = 0;
    Check("ISubMatches::Count", subs->get_Count(&subCount));
    for (std::int32_t j = 0; j < subCount; ++j) {
      VARIANT sub;
      VariantInit(&sub);
      Check("ISubMatches::Item", subs->get_Item(j, &sub));
      // Empty and a null BSTR differ: the first is a group that took no part, the second a group
      // that matched empty text.
      if (sub.vt == VT_EMPTY) {
        result.subs.push_back(std::nullopt);
      } else if (sub.vt == VT_BSTR) {
        result.subs.push_back(sub.bstrVal ? std::u16string(sub.bstrVal, SysStringLen(sub.bstrVal)) : u"");
      } else {
        VariantClear(&sub);
        throw std::runtime_error("a submatch is neither Empty nor a string");
      }
      // The text has been copied, so the BSTR that get_Item handed over is released here.
      VariantClear(&sub);
    }
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace

Result RunViaCom(const Case& c) {
  static ComApartment apartment;  // the runner's one thread, initialised once
  Result r;
  try {
    const ComPtr<IRegExp2> regExp = Connect();
    PutFlag(regExp.Get(), u"Global", c.global);
    PutFlag(regExp.Get(), u"IgnoreCase", c.ignoreCase);
    PutFlag(regExp.Get(), u"Multiline", c.multiline);
    const OwnedBstr pattern(c.pattern);
    VARIANT patternValue;
    VariantInit(&patternValue);
    patternValue.vt = VT_BSTR;
    // Borrowed from pattern, which frees it; calling VariantClear on patternValue would free it
    // twice.
    patternValue.bstrVal = pattern.Get();
    PutProperty(regExp.Get(), u"Pattern", patternValue);

    const OwnedBstr source(c.input);
    switch (c.op) {
      case Op::kCompile: {
        // The component compiles when an operation needs the pattern: Test on the empty text shows it.
        VARIANT_BOOL found = VARIANT_FALSE;
        Check("IRegExp2::Test", regExp->Test(nullptr, &found));
        r.kind = Result::Kind::kCompileOk;
        break;
      }
      case Op::kTest: {
        VARIANT_BOOL found = VARIANT_FALSE;
        Check("IRegExp2::Test", regExp->Test(source.Get(), &found));
        r.kind = Result::Kind::kBool;
        // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE.
        r.boolean = found != VARIANT_FALSE;
        break;
      }
      case Op::kReplace: {
        VARIANT replacement;
        VariantInit(&replacement);
        replacement.vt = VT_BSTR;
        replacement.bstrVal = c.replacement.empty()
                                  ? nullptr
                                  : SysAllocStringLen(c.replacement.data(), static_cast<UINT>(c.replacement.size()));
        OwnedBstr replaced;
        // hr is kept until the replacement, which this variant owns, has been cleared, because
        // Check may throw.
        const HRESULT hr = regExp->Replace(source.Get(), replacement, replaced.Out());
        VariantClear(&replacement);
        Check("IRegExp2::Replace", hr);
        r.kind = Result::Kind::kText;
        r.text = replaced.Text();
        break;
      }
      case Op::kExecute: {
        ComPtr<IDispatch> matches;
        Check("IRegExp2::Execute", regExp->Execute(source.Get(), &matches));
        r.kind = Result::Kind::kMatches;
        r.matches = Matches(matches.Get());
        break;
      }
    }
  } catch (const ComError& e) {
    // The subtraction leaves the component's number: 0x800A0005 gives 5.
    return Result::Error(static_cast<int>(static_cast<std::uint32_t>(e.Hr()) - kComponentFacility), e.Position());
  }
  return r;
}

}  // namespace cases
