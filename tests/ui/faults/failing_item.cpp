// The decorating factory of tests/ui/faults/failing_item.h. Each decorator holds one reference to the double's
// object it stands for and gives it back when its own count reaches zero, so the double's LiveObjects still
// proves that the form released everything it was handed.
#include "failing_item.h"

#include "../../Imports/regexp_double.h"

#include <atomic>

namespace item_fault {
namespace {

// Raised by the Decorator constructor and lowered by its destructor, so it returns to 0 once all
// wrappers have been released.
std::atomic<int> liveDecorators{0};

// IUnknown and IDispatch of a decorator over inner: the interface's own IID, IUnknown and IDispatch give the
// decorator; the dispatch calls go to inner.
template <class Interface>
class Decorator : public Interface {
 public:
  // Takes over the caller's reference to inner without an AddRef; the destructor gives it back.
  // ownIid is kept as a reference, so it has to be a constant that outlives the object.
  Decorator(Interface* inner, const IID& ownIid, const Plan* plan) : inner_(inner), ownIid_(ownIid), plan_(plan) {
    ++liveDecorators;
  }
  Decorator(const Decorator&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Other interfaces are refused, not forwarded: inner would answer with itself and the caller
    // would then bypass the decorator.
    if (!(iid == IID_IUnknown || iid == IID_IDispatch || iid == ownIid_)) return E_NOINTERFACE;
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The count is kept in a local because the member is gone after delete this.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* count) override { return inner_->GetTypeInfoCount(count); }
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return inner_->GetTypeInfo(index, locale, info);
  }
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
    return inner_->GetIDsOfNames(iid, names, count, locale, ids);
  }
  HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT* argError) override {
    // Late-bound calls go straight to inner, so the plan affects only calls made through the
    // interface's own methods.
    return inner_->Invoke(id, iid, locale, flags, params, result, info, argError);
  }

 protected:
  // Virtual because Release deletes through the base class while the object is a Collection or a
  // RegExp.
  virtual ~Decorator() {
    inner_->Release();
    --liveDecorators;
  }
  Interface* inner_;  // one reference, the decorator's

 private:
  const IID& ownIid_;

 protected:
  // Not owned and not copied; it is read when a call arrives.
  const Plan* plan_;

 private:
  // Starts at 1, the reference of whoever called new.
  std::atomic<ULONG> references_{1};
};

class Collection final : public Decorator<IMatchCollection2> {
 public:
  using Decorator::Decorator;
  HRESULT get_Item(std::int32_t index, IDispatch** match) override {
    // The count rises before the comparison, so the first call is 1 and a plan of 0 never matches.
    // With 3, calls 1 and 2 are forwarded, the third fails without reaching inner, and a fourth
    // would be forwarded again.
    if (++itemCalls_ == plan_->failingItemCall) {
      *match = nullptr;
      ICreateErrorInfo* create = nullptr;
      CreateErrorInfo(&create);
      // SetDescription takes a non-const pointer, hence the cast.
      create->SetDescription(const_cast<LPOLESTR>(plan_->description.c_str()));
      IErrorInfo* info = nullptr;
      create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
      // The thread keeps its own reference to the error object, so both local ones are released
      // below.
      SetErrorInfo(0, info);
      info->Release();
      create->Release();
      return plan_->hr;
    }
    return inner_->get_Item(index, match);
  }
  HRESULT get_Count(std::int32_t* count) override { return inner_->get_Count(count); }
  HRESULT get__NewEnum(IUnknown** enumerator) override { return inner_->get__NewEnum(enumerator); }

 private:
  // Belongs to one collection, and each successful Execute wraps a new one, so counting starts
  // afresh with every listing.
  int itemCalls_ = 0;
};

// Forwards everything as it is except Execute, whose collection has to be wrapped for the plan to
// take effect.
class RegExp final : public Decorator<IRegExp2> {
 public:
  using Decorator::Decorator;
  HRESULT get_Pattern(BSTR* v) override { return inner_->get_Pattern(v); }
  HRESULT put_Pattern(BSTR v) override { return inner_->put_Pattern(v); }
  HRESULT get_IgnoreCase(VARIANT_BOOL* v) override { return inner_->get_IgnoreCase(v); }
  HRESULT put_IgnoreCase(VARIANT_BOOL v) override { return inner_->put_IgnoreCase(v); }
  HRESULT get_Global(VARIANT_BOOL* v) override { return inner_->get_Global(v); }
  HRESULT put_Global(VARIANT_BOOL v) override { return inner_->put_Global(v); }
  HRESULT get_Multiline(VARIANT_BOOL* v) override { return inner_->get_Multiline(v); }
  HRESULT put_Multiline(VARIANT_BOOL v) override { return inner_->put_Multiline(v); }
  HRESULT Test(BSTR source, VARIANT_BOOL* match) override { return inner_->Test(source, match); }
  HRESULT Replace(BSTR source, VARIANT replacement, BSTR* result) override {
    return inner_->Replace(source, replacement, result);
  }
  // The collection is decorated when the double offers its interface; otherwise it goes out as it came, so that
  // the double's own refusals still reach the form.
  HRESULT Execute(BSTR source, IDispatch** matches) override {
    const HRESULT hr = inner_->Execute(source, matches);
    // A failure, or a success without a collection, has nothing to wrap and goes back unchanged.
    if (FAILED(hr) || !*matches) return hr;
    IMatchCollection2* collection = nullptr;
    // The reference gained here passes to the Collection. The one Execute returned is then
    // released, so the double's object is held once, by its wrapper.
    if (FAILED((*matches)->QueryInterface(IID_IMatchCollection2, reinterpret_cast<void**>(&collection))) ||
        !collection) {
      return hr;
    }
    (*matches)->Release();
    *matches = new Collection(collection, IID_IMatchCollection2, plan_);
    return hr;
  }
};

class Factory final : public IClassFactory {
 public:
  explicit Factory(const Plan* plan) : plan_(plan) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    // Aggregation is refused, as COM lets a class do.
    if (outer) return CLASS_E_NOAGGREGATION;
    // The reference from NewRegExp passes to the decorator.
    IRegExp2* regExp = new RegExp(double_component::NewRegExp(), IID_IRegExp2, plan_);
    const HRESULT hr = regExp->QueryInterface(iid, object);
    // Drops the creation reference. After a successful QueryInterface the caller's remains; after
    // a failed one this destroys the decorator and, with it, its hold on the double.
    regExp->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  // Private, so that a Factory can end only through Release.
  ~Factory() = default;
  const Plan* plan_;
  std::atomic<ULONG> references_{1};
};

}  // namespace

int LiveDecorators() { return liveDecorators; }
IClassFactory* NewDecoratingFactory(const Plan* plan) { return new Factory(plan); }

}  // namespace item_fault
