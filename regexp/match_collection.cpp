// The match collection that Execute returns (match_collection.h): Count, and Item making a match on demand.
// Tests: tests/regexp/match_collection_test.cpp.
#include "regexp/match_collection.h"

namespace regexp {
// Serves the matches of one shared result by index and keeps no match objects itself, so asking
// twice for the same index makes two separate objects over the same ExecuteResult. CallMember
// turns a dispatch id into a call of the same getters that direct callers use.
HRESULT MatchCollection::Create(std::shared_ptr<const ExecuteResult> result, IDispatch** object) {
  return HandOut(new MatchCollection(std::move(result)), object);
}

std::span<const DispatchMember> MatchCollection::Members() { return kCollectionMembers; }

HRESULT MatchCollection::get_Item(std::int32_t index, IDispatch** match) {
  return GuardCall([&]() -> HRESULT {
    if (!match) return Fail(E_POINTER);
    *match = nullptr;
    // Indexes count from 0: with count_ 3, index 2 is the last match and 3 gives DISP_E_BADINDEX,
    // with *match already null.
    if (index < 0 || static_cast<std::size_t>(index) >= count_) return Fail(DISP_E_BADINDEX);
    return Match::Create(result_, static_cast<std::size_t>(index), match);
  });
}

HRESULT MatchCollection::get_Count(std::int32_t* count) {
  return GuardCall([&]() -> HRESULT {
    if (!count) return Fail(E_POINTER);
    *count = static_cast<std::int32_t>(count_);
    return S_OK;
  });
}

HRESULT MatchCollection::get__NewEnum(IUnknown** enumerator) {
  ClearError();
  if (enumerator) *enumerator = nullptr;
  return Fail(E_NOTIMPL);
}

HRESULT MatchCollection::CallMember(const DispatchMember& member, bool put, InvokeArguments& args,
                                    VARIANT* result) {
  switch (member.id) {
    case DISPID_VALUE: {
      std::int32_t index = 0;
      if (HRESULT hr = args.Int(0, &index); FAILED(hr)) return hr;
      return Typed(result, VT_DISPATCH, get_Item(index, &result->pdispVal));
    }
    case kCollectionCountId:
      return Typed(result, VT_I4, get_Count(&result->lVal));
    // Only _NewEnum is left of kCollectionMembers; a member added to that table needs its own
    // case, or it would land here.
    default:
      return get__NewEnum(&result->punkVal);
  }
}

}  // namespace regexp
