// The RegExp object of the component: the pattern, the three flags, and Test, Execute and Replace on the engine.
// Entry point: RegExp::Create (the class factory's CreateInstance).
// Tests: tests/regexp/regexp_object_test.cpp, tests/regexp/dispatch_test.cpp.
//
// A new object has Pattern "" and every flag false. Writing Pattern never fails: the pattern is compiled at the
// first Test, Execute or Replace after Pattern, IgnoreCase or Multiline changed, so a bad pattern fails there,
// with the engine's error number and description; the compiled pattern is kept until one of those three changes
// (Global only steers the search). Test ignores Global; with Global false Execute reports at most the leftmost
// match and Replace replaces only that one.
#pragma once

#include "regexp/dispatch_object.h"
#include "Imports/VBScript_RegExp_55_interfaces.h"

#include <optional>
#include <string>

namespace regexp {

class RegExp final : public DispatchObject<RegExp, IRegExp2> {
 public:
  // A new object answering iid; *object is null on failure.
  static HRESULT Create(REFIID iid, void** object);

  HRESULT get_Pattern(BSTR* pattern) override;                                    // slot 7
  HRESULT put_Pattern(BSTR pattern) override;                                     // slot 8
  HRESULT get_IgnoreCase(VARIANT_BOOL* ignoreCase) override;                      // slot 9
  HRESULT put_IgnoreCase(VARIANT_BOOL ignoreCase) override;                       // slot 10
  HRESULT get_Global(VARIANT_BOOL* global) override;                              // slot 11
  HRESULT put_Global(VARIANT_BOOL global) override;                               // slot 12
  HRESULT get_Multiline(VARIANT_BOOL* multiline) override;                        // slot 13
  HRESULT put_Multiline(VARIANT_BOOL multiline) override;                         // slot 14
  HRESULT Execute(BSTR source, IDispatch** matches) override;                     // slot 15
  HRESULT Test(BSTR source, VARIANT_BOOL* matched) override;                      // slot 16
  HRESULT Replace(BSTR source, VARIANT replacement, BSTR* result) override;       // slot 17

  static const IID& InterfaceId() { return IID_IRegExp2; }
  static std::span<const DispatchMember> Members();
  HRESULT CallMember(const DispatchMember& member, bool put, InvokeArguments& args, VARIANT* result);

 private:
  RegExp() = default;
  // The compiled pattern, compiling it first when needed; throws engine::RegexError for a bad pattern.
  const engine::Regex& Compiled();
  HRESULT PutFlag(bool* flag, VARIANT_BOOL value, bool affectsProgram);
  using FlagGetter = HRESULT (RegExp::*)(VARIANT_BOOL*);
  using FlagPutter = HRESULT (RegExp::*)(VARIANT_BOOL);
  HRESULT CallFlag(FlagGetter get, FlagPutter set, bool put, InvokeArguments& args, VARIANT* result);

  std::u16string pattern_;
  bool ignoreCase_ = false;
  bool global_ = false;
  bool multiline_ = false;
  std::optional<engine::Regex> compiled_;  // empty until compiled, and after every change that affects it
};

}  // namespace regexp
