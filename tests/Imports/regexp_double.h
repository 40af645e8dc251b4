// A double of the engine component for the binding's tests: a RegExp object, its class factory, the match
// collection, match and submatches collection, every one counting its references, and a Scenario that says how
// each call answers and records what each call received. Entry points: Scenario, RegExpFactory, LiveObjects.
// Used by tests/Imports/regexp_binding_test.cpp.
#pragma once

#include "Imports/VBScript_RegExp_55_TLB.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace double_component {

// Objects of the double alive right now; 0 after a test means every reference handed out came back.
int LiveObjects();

// How the double's RegExp answers a QueryInterface for IRegExp2.
enum class RegExp2Answer { kOffer, kRefuse, kNullSuccess };

struct ExceptionReport {
  std::u16string description, source, helpFile;
  DWORD helpContext = 0;
  SCODE scode = 0;
};

// One slot call's answer: its HRESULT and, when set, an error object put on the thread before returning.
struct SlotAnswer {
  SlotAnswer() = default;
  SlotAnswer(HRESULT hr, std::optional<std::u16string> errorDescription = std::nullopt)
      : hr(hr), errorDescription(std::move(errorDescription)) {}
  HRESULT hr = S_OK;
  std::optional<std::u16string> errorDescription;  // set -> SetErrorInfo with this description
  std::u16string errorSource = u"VBScript";
};

// One property write as the double received it.
struct PropertyWrite {
  std::u16string name;
  IID lookupIid = IID_IUnknown;  // overwritten by the call; starts non-null so GUID_NULL is really sent
  LCID lookupLocale = 0;
  UINT nameCount = 0;
  LCID invokeLocale = 1;
  WORD flags = 0;
  UINT argCount = 0, namedCount = 0;
  DISPID namedId = 0;
  bool hadExcepInfo = false;
  bool hadResult = false;
  VARTYPE vt = VT_EMPTY;
  VARIANT_BOOL flagValue = 0;  // for VT_BOOL|VT_BYREF
  BSTR bstr = nullptr;          // for VT_BSTR: the pointer received (compared, never read after the call)
  std::u16string text;          // for VT_BSTR: the text received
  bool textWasNull = false;
};

struct Scenario {
  // Connecting.
  RegExp2Answer regExp2 = RegExp2Answer::kOffer;
  // Property writes by name.
  std::set<std::u16string> unknownNames;
  std::map<std::u16string, HRESULT> lookupFailures;
  std::map<std::u16string, HRESULT> invokeFailures;
  std::map<std::u16string, ExceptionReport> invokeExceptions;
  // Slot calls.
  SlotAnswer test, replace, execute, count, item, subMatches, subCount, subItem;
  // 0: `item` answers every Item call of the match collection; N: only the Nth call does (counted from 1 over
  // the whole scenario) and the others succeed, so that a listing can fail in its middle.
  int failingItemCall = 0;
  VARIANT_BOOL testResult = VARIANT_TRUE;
  std::u16string replaceResult = u"replaced";
  bool executeReturnsNull = false, itemReturnsNull = false, subMatchesReturnsNull = false;
  bool collectionRefusesInterface = false, matchRefusesInterface = false, subMatchesRefuseInterface = false;
  // Matches: one entry per match, each the values of its submatches collection (owned by the scenario).
  std::vector<std::vector<VARIANT>> matches;

  // What the double saw.
  std::vector<PropertyWrite> writes;
  std::vector<std::string> slotCalls;  // "Test", "Replace", "Execute", in order
  int itemCalls = 0;                   // Item calls of the match collection
  BSTR sourceSeen = nullptr;
  bool sourceWasNull = false;
  std::u16string sourceText;
  VARTYPE replacementVt = VT_EMPTY;
  BSTR replacementBstr = nullptr;
  std::u16string replacementText;
  int instancesCreated = 0;

  Scenario() = default;
  Scenario(const Scenario&) = delete;
  ~Scenario();
};

// The scenario that every object of the double reads; tests point it at their own for the test's length.
void UseScenario(Scenario* scenario);

// A new RegExp object of the double (one reference, the caller's).
IRegExp2* NewRegExp();
// The class factory of the double (one reference, the caller's); CreateInstance makes a NewRegExp.
IClassFactory* NewFactory();

// A submatch value holding a fresh BSTR (owned by the scenario, which clears it).
VARIANT Text(std::u16string_view text);
VARIANT Empty();
VARIANT Null();
VARIANT Int(std::int32_t value);

}  // namespace double_component
