// The engine component's double (tests/Imports/regexp_double.h). Every object counts its references and the
// live objects of the whole double, so a test can prove that the binding gave back all it was handed.
#include "regexp_double.h"

#include "com/unknown_object.h"

#include <atomic>

namespace double_component {
namespace {

// Raised and lowered in the constructors and destructors of both Object and Factory, so a factory
// that is still held shows up in LiveObjects too. BSTRs handed out are not counted.
std::atomic<int> liveObjects{0};
Scenario* current = nullptr;

// There is no null check, so UseScenario must have run before any object is queried or called.
// Objects keep no copy of the scenario: switching it changes how the ones already alive answer.
Scenario& S() { return *current; }

// IDispatch plumbing shared by every object of the double; the counting is UnknownObject's.
template <class Interface>
class Object : public UnknownObject<Object<Interface>, Interface> {
 public:
  Object() { ++liveObjects; }

  void* Find(REFIID iid) {
    return iid == IID_IDispatch || iid == OwnIid() ? static_cast<Interface*>(this) : nullptr;
  }
  // A scenario may have the double refuse its own interface, or claim success and hand out nothing.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    // Only the object's own IID is intercepted. A request for IDispatch still succeeds, so a
    // caller can hold the object and yet be refused its specific interface. Refusal wins if both
    // answers are set.
    if (object && iid == OwnIid() && (Refuse() || NullSuccess())) {
      *object = nullptr;
      return Refuse() ? E_NOINTERFACE : S_OK;
    }
    return UnknownObject<Object, Interface>::QueryInterface(iid, object);
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 protected:
  virtual ~Object() { --liveObjects; }
  virtual const IID& OwnIid() const = 0;
  virtual bool Refuse() const { return false; }
  virtual bool NullSuccess() const { return false; }

 private:
  friend UnknownObject<Object, Interface>;
};

// Without a description the thread's error object is left as it was, not cleared. With one, it is
// set whatever the HRESULT, even a success code.
HRESULT Answer(const SlotAnswer& answer) {
  if (answer.errorDescription) {
    ICreateErrorInfo* create = nullptr;
    CreateErrorInfo(&create);
    create->SetDescription(const_cast<LPOLESTR>(answer.errorDescription->c_str()));
    create->SetSource(const_cast<LPOLESTR>(answer.errorSource.c_str()));
    create->SetHelpFile(const_cast<LPOLESTR>(u"vbscript.chm"));
    create->SetHelpContext(5017);
    IErrorInfo* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    // The thread keeps its own reference to the error object, so both local references are
    // released afterwards.
    SetErrorInfo(0, info);
    info->Release();
    create->Release();
  }
  return answer.hr;
}

// The BSTR's stored length is used, so embedded nulls survive. A null and an empty BSTR both come
// out as an empty string, which is why callers record nullness or the pointer separately.
std::u16string TextOf(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

class SubMatches final : public Object<ISubMatches> {
 public:
  explicit SubMatches(std::size_t match) : match_(match) {}
  HRESULT get_Item(std::int32_t index, VARIANT* value) override {
    // A scripted failure comes before the range check, so it wins even for a bad index, and the
    // caller's value stays untouched.
    if (FAILED(S().subItem.hr)) return Answer(S().subItem);
    const auto& values = S().matches.at(match_);
    if (index < 0 || static_cast<std::size_t>(index) >= values.size()) return DISP_E_BADINDEX;
    // VariantCopy clears its destination first, so the caller's possibly uninitialised VARIANT has
    // to be made empty before it. The copy owns its own BSTR; the scenario keeps the original.
    VariantInit(value);
    return VariantCopy(value, &values[index]);
  }
  HRESULT get_Count(std::int32_t* count) override {
    *count = static_cast<std::int32_t>(S().matches.at(match_).size());
    // The count has already been written, so a failing answer still leaves the real number in the
    // out parameter.
    return Answer(S().subCount);
  }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }

 private:
  const IID& OwnIid() const override { return IID_ISubMatches; }
  bool Refuse() const override { return S().subMatchesRefuseInterface; }
  std::size_t match_;
};

class Match final : public Object<IMatch2> {
 public:
  explicit Match(std::size_t index) : index_(index) {}
  HRESULT get_Value(BSTR* value) override {
    *value = nullptr;
    return S_OK;
  }
  HRESULT get_FirstIndex(std::int32_t* v) override { return *v = 0, S_OK; }
  HRESULT get_Length(std::int32_t* v) override { return *v = 0, S_OK; }
  HRESULT get_SubMatches(IDispatch** subMatches) override {
    *subMatches = nullptr;
    if (FAILED(S().subMatches.hr)) return Answer(S().subMatches);
    if (!S().subMatchesReturnsNull) *subMatches = new SubMatches(index_);
    // Success codes are returned without Answer, so an error description takes effect here only
    // with a failing HRESULT. With subMatchesReturnsNull the caller gets success and a null
    // pointer.
    return S().subMatches.hr;
  }

 private:
  const IID& OwnIid() const override { return IID_IMatch2; }
  bool Refuse() const override { return S().matchRefusesInterface; }
  std::size_t index_;
};

class Matches final : public Object<IMatchCollection2> {
 public:
  HRESULT get_Item(std::int32_t index, IDispatch** match) override {
    *match = nullptr;
    // Counted before any outcome is decided, so failed and out-of-range calls count too. With
    // failingItemCall = 2, calls 1 and 3 return S_OK for valid indexes and call 2 returns item.hr;
    // with 0 every call takes item's answer.
    const int call = ++S().itemCalls;
    const bool answers = S().failingItemCall == 0 || S().failingItemCall == call;
    if (answers && FAILED(S().item.hr)) return Answer(S().item);
    if (index < 0 || static_cast<std::size_t>(index) >= S().matches.size()) return DISP_E_BADINDEX;
    if (!S().itemReturnsNull) *match = new Match(static_cast<std::size_t>(index));
    return answers ? S().item.hr : S_OK;
  }
  HRESULT get_Count(std::int32_t* count) override {
    *count = static_cast<std::int32_t>(S().matches.size());
    return Answer(S().count);
  }
  HRESULT get__NewEnum(IUnknown**) override { return E_NOTIMPL; }

 private:
  const IID& OwnIid() const override { return IID_IMatchCollection2; }
  bool Refuse() const override { return S().collectionRefusesInterface; }
};

// Properties can be written only by name, through GetIDsOfNames and then Invoke; the direct put_
// methods answer E_NOTIMPL.
class RegExp final : public Object<IRegExp2> {
 public:
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT nameCount, LCID locale, DISPID* ids) override {
    PropertyWrite write;
    write.name = names[0];
    write.lookupIid = iid;
    write.lookupLocale = locale;
    write.nameCount = nameCount;
    // Recorded before the failure checks, so a refused lookup also leaves an entry and uses up a
    // position. If the third lookup succeeds it returns id 3, and Invoke then fills writes[2].
    S().writes.push_back(write);
    if (S().unknownNames.count(write.name)) return DISP_E_UNKNOWNNAME;
    if (auto it = S().lookupFailures.find(write.name); it != S().lookupFailures.end()) return it->second;
    ids[0] = static_cast<DISPID>(S().writes.size());  // the write's position, so Invoke finds its record
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                 UINT*) override {
    // Throws std::out_of_range for an id that no lookup gave out, such as 0. The reference stays
    // valid because nothing is added to writes during Invoke.
    PropertyWrite& write = S().writes.at(static_cast<std::size_t>(id) - 1);
    write.invokeLocale = locale;
    write.flags = flags;
    write.argCount = params->cArgs;
    write.namedCount = params->cNamedArgs;
    write.namedId = params->cNamedArgs ? params->rgdispidNamedArgs[0] : 0;
    write.hadExcepInfo = info != nullptr;
    write.hadResult = result != nullptr;
    // The caller must pass at least one argument.
    const VARIANT& arg = params->rgvarg[0];
    write.vt = arg.vt;
    if (arg.vt == (VT_BOOL | VT_BYREF)) write.flagValue = *arg.pboolVal;
    if (arg.vt == VT_BSTR) {
      // The pointer is kept for comparison only; the text is copied now because the caller may
      // free the BSTR after the call.
      write.bstr = arg.bstrVal;
      write.text = TextOf(arg.bstrVal);
      write.textWasNull = arg.bstrVal == nullptr;
    }
    // An exception report takes precedence over a plain failure for the same name, and needs a
    // caller that supplied an EXCEPINFO.
    if (auto it = S().invokeExceptions.find(write.name); it != S().invokeExceptions.end()) {
      *info = {};
      // These strings pass to the caller, who has to free them.
      info->bstrDescription = SysAllocString(it->second.description.c_str());
      info->bstrSource = SysAllocString(it->second.source.c_str());
      info->bstrHelpFile = SysAllocString(it->second.helpFile.c_str());
      info->dwHelpContext = it->second.helpContext;
      info->scode = it->second.scode;
      return DISP_E_EXCEPTION;
    }
    if (auto it = S().invokeFailures.find(write.name); it != S().invokeFailures.end()) return it->second;
    return S_OK;
  }

  HRESULT get_Pattern(BSTR* v) override { return *v = nullptr, E_NOTIMPL; }
  HRESULT put_Pattern(BSTR) override { return E_NOTIMPL; }
  HRESULT get_IgnoreCase(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_IgnoreCase(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_Global(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_Global(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT get_Multiline(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT put_Multiline(VARIANT_BOOL) override { return E_NOTIMPL; }

  HRESULT Execute(BSTR source, IDispatch** matches) override {
    See("Execute", source);
    *matches = nullptr;
    if (FAILED(S().execute.hr)) return Answer(S().execute);
    if (!S().executeReturnsNull) *matches = new Matches;
    return S().execute.hr;
  }
  HRESULT Test(BSTR source, VARIANT_BOOL* match) override {
    See("Test", source);
    *match = S().testResult;
    // The result is stored before the answer is given, so a failing Test still writes testResult.
    return Answer(S().test);
  }
  HRESULT Replace(BSTR source, VARIANT replacement, BSTR* result) override {
    See("Replace", source);
    // For anything but a VT_BSTR only the type is updated; the recorded pointer and text keep
    // their earlier values.
    S().replacementVt = replacement.vt;
    if (replacement.vt == VT_BSTR) {
      S().replacementBstr = replacement.bstrVal;
      S().replacementText = TextOf(replacement.bstrVal);
    }
    *result = nullptr;
    if (FAILED(S().replace.hr)) return Answer(S().replace);
    *result = SysAllocString(S().replaceResult.c_str());
    return S().replace.hr;
  }

 private:
  const IID& OwnIid() const override { return IID_IRegExp2; }
  bool Refuse() const override { return S().regExp2 == RegExp2Answer::kRefuse; }
  bool NullSuccess() const override { return S().regExp2 == RegExp2Answer::kNullSuccess; }
  // Runs before the call's answer is chosen, so failing calls are recorded too. slotCalls
  // accumulates, while the source fields describe only the latest call.
  void See(const char* call, BSTR source) {
    S().slotCalls.push_back(call);
    S().sourceSeen = source;
    S().sourceWasNull = source == nullptr;
    S().sourceText = TextOf(source);
  }
};

class Factory final : public UnknownObject<Factory, IClassFactory> {
 public:
  Factory() { ++liveObjects; }
  void* Find(REFIID iid) { return iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Counts creations, even when the interface request below is then refused.
    ++S().instancesCreated;
    IRegExp2* regExp = NewRegExp();
    const HRESULT hr = regExp->QueryInterface(iid, object);
    // Drops the creation reference. After a successful query the caller's reference keeps the
    // object alive; after a refusal this was the last one and the object goes away.
    regExp->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  friend UnknownObject;
  ~Factory() { --liveObjects; }
};

VARIANT Make(VARTYPE vt) {
  VARIANT v{};  // value zeroed too: a VT_BSTR made here holds the null BSTR
  v.vt = vt;
  return v;
}

}  // namespace

// Frees the BSTRs held by the submatch values, so one VARIANT must not be stored in two places in
// matches.
Scenario::~Scenario() {
  for (auto& values : matches)
    for (VARIANT& v : values) VariantClear(&v);
}

int LiveObjects() { return liveObjects; }
// The scenario is borrowed, not owned: it must outlive every call made on the double's objects.
void UseScenario(Scenario* scenario) { current = scenario; }
IRegExp2* NewRegExp() { return new RegExp; }
IClassFactory* NewFactory() { return new Factory; }

VARIANT Text(std::u16string_view text) {
  VARIANT v = Make(VT_BSTR);
  // The explicit length means the view needs no terminator and may contain nulls. An empty view
  // gives an empty BSTR, not a null one.
  v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return v;
}
VARIANT Empty() { return Make(VT_EMPTY); }
VARIANT Null() { return Make(VT_NULL); }
VARIANT Int(std::int32_t value) {
  VARIANT v = Make(VT_I4);
  v.lVal = value;
  return v;
}

}  // namespace double_component
