// The submatches collection of one match (match_collection.h): one item per capturing group.
// Tests: tests/regexp/match_collection_test.cpp.
#include "regexp/match_collection.h"

namespace regexp {
HRESULT SubMatches::Create(const std::shared_ptr<const ExecuteResult>& result, std::size_t match,
                           IDispatch** object) {
  return HandOut(new SubMatches(result, match), object);
}

std::span<const DispatchMember> SubMatches::Members() { return kCollectionMembers; }

HRESULT SubMatches::get_Item(std::int32_t index, VARIANT* value) {
  return GuardCall([&]() -> HRESULT {
    if (!value) return Fail(E_POINTER);
    // Made Empty before the index is checked, so a bad index or a group that took no part leaves a
    // variant that can be cleared.
    VariantInit(value);
    const engine::MatchList& matches = result_->matches;
    if (index < 0 || index >= matches.GroupCount()) return Fail(DISP_E_BADINDEX);
    // Items count from 0 and capturing groups from 1: item 0 is group 1.
    const int group = index + 1;
    const int start = matches.Start(match_, group);
    if (start < 0) return S_OK;  // the group took no part: Empty
    const int end = matches.End(match_, group);
    // The end is exclusive: start 2 and end 5 give three characters, and start equal to end gives
    // a zero-length string rather than Empty. The type is set last, so that an exception from the
    // allocation leaves the variant Empty.
    value->bstrVal = AllocText(std::u16string_view(result_->text).substr(start, end - start));
    value->vt = VT_BSTR;
    return S_OK;
  });
}

HRESULT SubMatches::get_Count(std::int32_t* count) {
  return GuardCall([&]() -> HRESULT {
    if (!count) return Fail(E_POINTER);
    *count = result_->matches.GroupCount();
    return S_OK;
  });
}

HRESULT SubMatches::get__NewEnum(IUnknown** enumerator) {
  ClearError();
  if (enumerator) *enumerator = nullptr;
  return Fail(E_NOTIMPL);
}

HRESULT SubMatches::CallMember(const DispatchMember& member, bool put, InvokeArguments& args, VARIANT* result) {
  switch (member.id) {
    case DISPID_VALUE: {
      std::int32_t index = 0;
      if (HRESULT hr = args.Int(0, &index); FAILED(hr)) return hr;
      // No Typed here: get_Item sets the variant's type itself, as it may be VT_BSTR or Empty.
      return get_Item(index, result);
    }
    case kCollectionCountId:
      return Typed(result, VT_I4, get_Count(&result->lVal));
    default:
      return get__NewEnum(&result->punkVal);
  }
}

}  // namespace regexp
