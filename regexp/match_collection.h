// The component's result objects: the match collection that Execute returns, a match, and a match's
// submatches collection. Entry points: MatchCollection::Create (called by RegExp::Execute); the collection
// creates the matches (Item), a match its submatches collection (SubMatches).
// Tests: tests/regexp/match_collection_test.cpp.
//
// Storage is compact: one ExecuteResult per Execute holds the searched text and the engine's flat match list,
// shared by the collection and by every match and submatches object made from it; those objects are made on
// demand and hold only the shared result and an index. So any of them may outlive the others and the RegExp
// object that made them, and a million matches cost the engine's million slot records, not a million objects.
// A walk makes and drops a match and a submatches object per match; their blocks are reused (recycled.h).
#pragma once

#include "com/widestring.h"
#include "regexp/dispatch_object.h"
#include "regexp/recycled.h"
#include "Imports/VBScript_RegExp_55_interfaces.h"

#include <memory>
#include <string>

namespace regexp {

// The members of both collections: Item (the default member), Count, _NewEnum.
inline constexpr DISPID kCollectionCountId = 1;
inline constexpr DispatchMember kCollectionMembers[] = {
    {u"Item", DISPID_VALUE, 1, false},
    {u"Count", kCollectionCountId, 0, false},
    {u"_NewEnum", DISPID_NEWENUM, 0, false},
};

// Immutable once built. Every Start/End of matches is an offset into text, or -1 for a group that took no part.
struct ExecuteResult {
  WideString store;          // the searched text's copy; a BSTR block, so a long one lies in huge pages (bstr.cpp)
  std::u16string_view text;  // store.View(), or empty
  engine::MatchList matches;
};

class MatchCollection final : public DispatchObject<MatchCollection, IMatchCollection2> {
 public:
  // A new collection over result, with one reference taken by *object (the IDispatch of the collection).
  static HRESULT Create(std::shared_ptr<const ExecuteResult> result, IDispatch** object);

  HRESULT get_Item(std::int32_t index, IDispatch** match) override;                // slot 7
  HRESULT get_Count(std::int32_t* count) override;                                 // slot 8
  HRESULT get__NewEnum(IUnknown** enumerator) override;                    // slot 9: E_NOTIMPL

  static const IID& InterfaceId() { return IID_IMatchCollection2; }
  static std::span<const DispatchMember> Members();
  HRESULT CallMember(const DispatchMember& member, bool put, InvokeArguments& args, VARIANT* result);

 private:
  explicit MatchCollection(std::shared_ptr<const ExecuteResult> result)
      : result_(std::move(result)), count_(result_->matches.Size()) {}
  std::shared_ptr<const ExecuteResult> result_;
  std::size_t count_;  // result_->matches.Size(), taken once: Size() divides, and Item asks on every call
};

class Match final : public DispatchObject<Match, IMatch2>, public Recycled<Match> {
 public:
  // index < result->matches.Size().
  static HRESULT Create(const std::shared_ptr<const ExecuteResult>& result, std::size_t index, IDispatch** object);

  HRESULT get_Value(BSTR* value) override;               // slot 7: the matched text (default member)
  HRESULT get_FirstIndex(std::int32_t* firstIndex) override;     // slot 8: its offset in the text, from 0
  HRESULT get_Length(std::int32_t* length) override;             // slot 9
  HRESULT get_SubMatches(IDispatch** subMatches) override;  // slot 10

  static const IID& InterfaceId() { return IID_IMatch2; }
  static std::span<const DispatchMember> Members();
  HRESULT CallMember(const DispatchMember& member, bool put, InvokeArguments& args, VARIANT* result);

 private:
  Match(const std::shared_ptr<const ExecuteResult>& result, std::size_t index) : result_(result), index_(index) {}
  std::shared_ptr<const ExecuteResult> result_;
  std::size_t index_;
};

// One item per capturing group, in the order of the groups' opening parentheses: VT_EMPTY for a group that took
// no part in the match, else a VT_BSTR (a non-null one, also for a group that matched the empty text).
class SubMatches final : public DispatchObject<SubMatches, ISubMatches>, public Recycled<SubMatches> {
 public:
  // match < result->matches.Size().
  static HRESULT Create(const std::shared_ptr<const ExecuteResult>& result, std::size_t match, IDispatch** object);

  HRESULT get_Item(std::int32_t index, VARIANT* value) override;  // slot 7
  HRESULT get_Count(std::int32_t* count) override;                // slot 8
  HRESULT get__NewEnum(IUnknown** enumerator) override;   // slot 9: E_NOTIMPL

  static const IID& InterfaceId() { return IID_ISubMatches; }
  static std::span<const DispatchMember> Members();
  HRESULT CallMember(const DispatchMember& member, bool put, InvokeArguments& args, VARIANT* result);

 private:
  SubMatches(const std::shared_ptr<const ExecuteResult>& result, std::size_t match)
      : result_(result), match_(match) {}
  std::shared_ptr<const ExecuteResult> result_;
  std::size_t match_;
};

}  // namespace regexp
