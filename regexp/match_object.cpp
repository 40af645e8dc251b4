// One match of a match collection (match_collection.h): its text, offset, length and submatches collection.
// Tests: tests/regexp/match_collection_test.cpp.
#include "regexp/match_collection.h"

namespace regexp {
namespace {

// Works out one match's properties afresh on each call from the Start and End offsets stored at
// index_ in the shared result; the object caches none of them. CallMember picks a getter by the
// ids below and lets it write straight into the field of the result VARIANT that fits its type.
constexpr DISPID kFirstIndexId = 1;
constexpr DISPID kLengthId = 2;
constexpr DISPID kSubMatchesId = 3;

// No member here takes an argument, so CallMember leaves args unread.
constexpr DispatchMember kMembers[] = {
    {u"Value", DISPID_VALUE, 0, false},
    {u"FirstIndex", kFirstIndexId, 0, false},
    {u"Length", kLengthId, 0, false},
    {u"SubMatches", kSubMatchesId, 0, false},
};

}  // namespace

// The index is not checked here; MatchCollection::get_Item has tested it against the count.
HRESULT Match::Create(const std::shared_ptr<const ExecuteResult>& result, std::size_t index, IDispatch** object) {
  return HandOut(new Match(result, index), object);
}

std::span<const DispatchMember> Match::Members() { return kMembers; }

HRESULT Match::get_Value(BSTR* value) {
  return GuardCall([&]() -> HRESULT {
    if (!value) return Fail(E_POINTER);
    *value = nullptr;
    // End is exclusive: offsets 4 and 7 give the three units 4 to 6. An empty match at the text's
    // end has start equal to the text's size, which substr accepts.
    const int start = result_->matches.Start(index_);
    const int end = result_->matches.End(index_);
    *value = AllocText(std::u16string_view(result_->text).substr(start, end - start));
    return S_OK;
  });
}

HRESULT Match::get_FirstIndex(std::int32_t* firstIndex) {
  return GuardCall([&]() -> HRESULT {
    if (!firstIndex) return Fail(E_POINTER);
    *firstIndex = result_->matches.Start(index_);
    return S_OK;
  });
}

HRESULT Match::get_Length(std::int32_t* length) {
  return GuardCall([&]() -> HRESULT {
    if (!length) return Fail(E_POINTER);
    *length = result_->matches.End(index_) - result_->matches.Start(index_);
    return S_OK;
  });
}

HRESULT Match::get_SubMatches(IDispatch** subMatches) {
  return GuardCall([&]() -> HRESULT {
    if (!subMatches) return Fail(E_POINTER);
    *subMatches = nullptr;
    // The new object shares the result itself, so it does not need this match to stay alive.
    return SubMatches::Create(result_, index_, subMatches);
  });
}

HRESULT Match::CallMember(const DispatchMember& member, bool put, InvokeArguments& args, VARIANT* result) {
  switch (member.id) {
    case DISPID_VALUE:
      return Typed(result, VT_BSTR, get_Value(&result->bstrVal));
    case kFirstIndexId:
      return Typed(result, VT_I4, get_FirstIndex(&result->lVal));
    case kLengthId:
      return Typed(result, VT_I4, get_Length(&result->lVal));
    // Takes kSubMatchesId, the one id of kMembers without a case.
    default:
      return Typed(result, VT_DISPATCH, get_SubMatches(&result->pdispVal));
  }
}

}  // namespace regexp
