// The binding TRegExp against the component's double (regexp_double.h), registered in the process with
// CoRegisterClassObject: what crosses the boundary, the connect order, every failure with its class and message,
// and that every reference and BSTR handed out comes back on every path (checked after each test).
#include "Imports/VBScript_RegExp_55_TLB.h"

#include "regexp_double.h"
#include "vcl/assertions.h"
#include "vcl/variants.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <typeinfo>

#include <unistd.h>

namespace {

using namespace double_component;

// Gives each test a registered class factory of the double and a fresh scenario_. The test writes
// the double's answers into the scenario and reads back what the double recorded there. TearDown
// checks objects and the thread's error object; string counts are checked by the tests themselves,
// through ExpectNoStringLeft or a count of their own.
class RegExpBindingTest : public ::testing::Test {
 protected:
  // An empty registration file, so that only the in-process registration can supply the class (the build tree's
  // own file registers the real component).
  static void SetUpTestSuite() {
    // A writable array, because mkstemp puts the generated name in place of the X's. Only the
    // file's existence and path matter, so the descriptor is closed at once.
    char path[] = "/tmp/velmora-com-registry-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    emptyRegistry_ = path;
    setenv("VELMORA_COM_REGISTRY", path, 1);
  }
  static void TearDownTestSuite() {
    unsetenv("VELMORA_COM_REGISTRY");
    std::remove(emptyRegistry_.c_str());
  }
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // The double keeps working on this object through the pointer, so a test may change the
    // scenario at any time before the call it concerns.
    UseScenario(&scenario_);
    // Counted before the test body runs, so strings that a test puts into the scenario come on
    // top; ScenarioStrings accounts for those.
    liveStrings_ = SysLiveStringCount();
    IClassFactory* factory = NewFactory();
    ASSERT_EQ(CoRegisterClassObject(CLASS_RegExp, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_), S_OK);
    // The registration holds its own reference; giving up this one leaves the factory's life to
    // CoRevokeClassObject.
    factory->Release();
  }
  void TearDown() override {
    // Revoking comes before the object count, since the registration keeps the factory alive and
    // would show as one leaked object. A cookie of 0 means that the test has already revoked the
    // class.
    if (cookie_) CoRevokeClassObject(cookie_);
    IErrorInfo* stale = nullptr;
    // GetErrorInfo hands over the thread's error object and clears it, so one left behind is
    // reported here, released, and cannot reach the next test.
    EXPECT_EQ(GetErrorInfo(0, &stale), S_FALSE) << "an error object was left on the thread";
    if (stale) stale->Release();
    EXPECT_EQ(LiveObjects(), 0) << "a reference of the component was not released";
    CoUninitialize();
  }
  // BSTRs are compared once the scenario's own values are gone.
  void ExpectNoStringLeft() { EXPECT_EQ(SysLiveStringCount(), liveStrings_ + ScenarioStrings()); }
  // Counts the strings that the scenario itself owns as submatch values. A match of Text(u"a") and
  // Empty() adds 1; a null BSTR is no allocation and adds nothing.
  long ScenarioStrings() const {
    long n = 0;
    for (const auto& values : scenario_.matches)
      for (const VARIANT& v : values) n += v.vt == VT_BSTR && v.bstrVal;
    return n;
  }
  // The engine set-up of every action.
  static void SetUpEngine(TRegExp& e, VARIANT_BOOL global, VARIANT_BOOL ignoreCase, VARIANT_BOOL multiline,
                          const std::u16string& pattern) {
    // The three flags go first and the pattern last, the same order that the write test expects in
    // the scenario's record.
    e.Set_Global(global);
    e.Set_IgnoreCase(ignoreCase);
    e.Set_Multiline(multiline);
    e.Set_Pattern(pattern);
  }

  static inline std::string emptyRegistry_;
  Scenario scenario_;
  // Zero while the class is not registered. Tests that revoke it must reset this, as TearDown and
  // the failure loop decide by it.
  DWORD cookie_ = 0;
  long liveStrings_ = 0;
};

// ---- What crosses the boundary ----------------------------------------------------------------------------

TEST_F(RegExpBindingTest, PropertyWritesGoByNameWithTheirArgumentForms) {
  struct Row {
    const char* name;
    VARIANT_BOOL global, ignoreCase, multiline;
  } rows[] = {
      {"all true", VARIANT_TRUE, VARIANT_TRUE, VARIANT_TRUE},
      {"all false", VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE},
      {"mixed", VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The scenario lasts for the whole test, so the record and the counter start afresh for each
    // row; otherwise the second row would find eight writes.
    scenario_.writes.clear();
    scenario_.instancesCreated = 0;
    auto e = std::make_unique<TRegExp>(nullptr);
    // A named string that outlives the call, so that its address can be compared with the pointer
    // the double received.
    const WideString pattern(u"a+b");
    e->Set_Global(row.global);
    e->Set_IgnoreCase(row.ignoreCase);
    e->Set_Multiline(row.multiline);
    e->Set_Pattern(pattern);
    // Must stop the test when it fails, because the loop below indexes four entries.
    ASSERT_EQ(scenario_.writes.size(), 4u);
    const std::u16string names[] = {u"Global", u"IgnoreCase", u"Multiline", u"Pattern"};
    const VARIANT_BOOL flags[] = {row.global, row.ignoreCase, row.multiline};
    for (int i = 0; i < 4; ++i) {
      const PropertyWrite& w = scenario_.writes[i];
      EXPECT_EQ(w.name, names[i]);
      EXPECT_EQ(w.nameCount, 1u);
      EXPECT_TRUE(w.lookupIid == GUID_NULL);
      // The name look-up passes the thread's locale while the Invoke that follows passes 0; the
      // two are recorded and checked apart.
      EXPECT_EQ(w.lookupLocale, GetThreadLocale());
      EXPECT_EQ(w.invokeLocale, 0u);
      EXPECT_EQ(w.flags, DISPATCH_PROPERTYPUT);
      EXPECT_EQ(w.argCount, 1u);
      // A property write through IDispatch::Invoke carries its value as one argument named
      // DISPID_PROPERTYPUT.
      EXPECT_EQ(w.namedCount, 1u);
      EXPECT_EQ(w.namedId, DISPID_PROPERTYPUT);
      EXPECT_TRUE(w.hadExcepInfo);
      EXPECT_FALSE(w.hadResult);
      if (i < 3) {
        // Flags travel by reference, so the argument holds a pointer and flagValue is compared to
        // see what it pointed to. The pattern in the other branch travels by value as a plain
        // VT_BSTR.
        EXPECT_EQ(w.vt, VT_BOOL | VT_BYREF);
        EXPECT_EQ(w.flagValue, flags[i]);
      } else {
        EXPECT_EQ(w.vt, VT_BSTR);
        EXPECT_EQ(w.bstr, pattern.Bstr()) << "the pattern must be the caller's BSTR itself";
        EXPECT_EQ(w.text, u"a+b");
      }
    }
    // Four writes and still one instance: the object connects once and keeps its interface.
    EXPECT_EQ(scenario_.instancesCreated, 1) << "one component per engine object";
  }
  ExpectNoStringLeft();
}

TEST_F(RegExpBindingTest, SourceTextsAndResultsPassUnchanged) {
  struct Row {
    const char* name;
    std::u16string source;
    // The answers 1 and 0x4000 are neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a binding
    // that normalised the result to a boolean would fail these rows.
    VARIANT_BOOL componentAnswer;
    // S_FALSE is a non-negative HRESULT: a check that compares with S_OK instead of testing the
    // sign would raise here.
    HRESULT hr;
  } rows[] = {
      {"empty source travels as null BSTR", u"", VARIANT_FALSE, S_OK},
      {"true as -1", u"abc", VARIANT_TRUE, S_OK},
      {"any non-zero passed through", u"abc", 1, S_OK},
      {"another non-zero", u"abc", 0x4000, S_OK},
      {"S_FALSE is success", u"abc", VARIANT_TRUE, S_FALSE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    scenario_.testResult = row.componentAnswer;
    scenario_.test.hr = row.hr;
    TRegExp e(nullptr);
    SetUpEngine(e, VARIANT_TRUE, VARIANT_FALSE, VARIANT_FALSE, u"b");
    // Kept in a variable so that its BSTR is still alive when the address is compared after the
    // call.
    const WideString source(row.source);
    EXPECT_EQ(e.Test(source), row.componentAnswer);
    // An empty WideString holds no block, so the double sees a null pointer for the empty row and
    // only for that one.
    EXPECT_EQ(scenario_.sourceWasNull, row.source.empty());
    EXPECT_EQ(scenario_.sourceSeen, source.Bstr()) << "the source must not be copied";
    EXPECT_EQ(scenario_.sourceText, row.source);
  }
  ExpectNoStringLeft();
}

TEST_F(RegExpBindingTest, EmptyPatternTravelsAsNullBstr) {
  TRegExp e(nullptr);
  e.Set_Pattern(std::u16string());
  ASSERT_EQ(scenario_.writes.size(), 1u);
  EXPECT_EQ(scenario_.writes[0].vt, VT_BSTR);
  // By COM convention a null BSTR means the same as an empty string, so no block has to be
  // allocated for an empty pattern.
  EXPECT_TRUE(scenario_.writes[0].textWasNull);
}

TEST_F(RegExpBindingTest, ReplaceCopiesTheReplacementAndLeavesTheCallersVariantAlone) {
  struct Row {
    const char* name;
    HRESULT hr;
    bool throws;
  } rows[] = {{"success", S_OK, false}, {"failure", MakeHResult(0x800A1399u), true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both outcomes go through the same checks below, since the copy of the replacement has to be
    // freed when the call raises as well as when it returns.
    scenario_.replace.hr = row.hr;
    VARIANT replacement;
    VariantInit(&replacement);
    replacement.vt = VT_BSTR;
    replacement.bstrVal = SysAllocString(u"[$1]");
    const BSTR original = replacement.bstrVal;
    // Taken after the replacement was allocated, so that string belongs to the baseline and any
    // surplus afterwards comes from the call.
    const long stringsBefore = SysLiveStringCount();
    {
      // The inner block destroys the engine object and the returned text before the strings are
      // counted.
      TRegExp e(nullptr);
      SetUpEngine(e, VARIANT_TRUE, VARIANT_FALSE, VARIANT_FALSE, u"(a)");
      if (row.throws) {
        EXPECT_THROW(e.Replace(u"xay", replacement), EOleException);
      } else {
        EXPECT_EQ(e.Replace(u"xay", replacement).ToU16String(), u"replaced");
      }
    }
    EXPECT_EQ(scenario_.replacementVt, VT_BSTR);
    EXPECT_EQ(scenario_.replacementText, u"[$1]");
    // Only addresses are compared; the copy may be freed by now, so its text was recorded during
    // the call. The original is still allocated, which is why a different address proves a
    // separate block.
    EXPECT_NE(scenario_.replacementBstr, original) << "the component must get a copy";
    EXPECT_EQ(replacement.vt, VT_BSTR);
    EXPECT_EQ(replacement.bstrVal, original);
    EXPECT_EQ(std::u16string(replacement.bstrVal), u"[$1]");
    EXPECT_EQ(SysLiveStringCount(), stringsBefore) << "the copy and the result must be freed";
    // The fixture's baseline is older than this string, so it has to go before ExpectNoStringLeft.
    VariantClear(&replacement);
  }
  ExpectNoStringLeft();
}

TEST_F(RegExpBindingTest, ConnectTakesARunningObjectFirstAndElseANewInstance) {
  {
    // Nothing is registered as running yet, so the first write has to create an instance, which
    // brings the counter to 1.
    TRegExp e(nullptr);
    e.Set_Global(VARIANT_TRUE);
    EXPECT_EQ(scenario_.instancesCreated, 1);
  }
  // Made directly, and the counter is expected to stay at 1 afterwards; a second creation by the
  // binding would therefore show as 2.
  IRegExp2* running = NewRegExp();
  DWORD registration = 0;
  ASSERT_EQ(RegisterActiveObject(running, CLASS_RegExp, ACTIVEOBJECT_STRONG, &registration), S_OK);
  {
    TRegExp e(nullptr);
    e.Set_Global(VARIANT_TRUE);
    EXPECT_EQ(scenario_.instancesCreated, 1) << "a running object must be used before creating one";
    // The counter alone would not tell which object was taken, so the interface pointer is
    // compared with the running object too.
    EXPECT_EQ(e.DefaultInterface().Get(), running);
  }
  // A strong registration holds a reference besides the test's own. Both have to be given up, or
  // TearDown counts the object as leaked.
  RevokeActiveObject(registration, nullptr);
  running->Release();
}

TEST_F(RegExpBindingTest, ExecuteWalksMatchesAndSubmatchesInOrder) {
  // Two matches of two submatches each. An Empty value and an empty string both become "", and the
  // integer 5 becomes "5", so the walk yields "a", "", "", "5" in match order, then submatch
  // order.
  scenario_.matches.push_back({Text(u"a"), Empty()});
  scenario_.matches.push_back({Text(u""), Int(5)});
  std::vector<std::string> lines;
  {
    TRegExp e(nullptr);
    SetUpEngine(e, VARIANT_TRUE, VARIANT_FALSE, VARIANT_FALSE, u"(.)(.)?");
    ComPtr<IMatchCollection2> collection = MatchCollectionOf(e.Execute(u"src"));
    for (std::int32_t i = 0, n = MatchCount(collection); i < n; ++i) {
      // The match is a temporary that goes at the end of this statement; the submatches are then
      // read without it.
      ComPtr<ISubMatches> subMatches = SubMatchesOf(MatchItem(collection, i));
      for (std::int32_t j = 0, m = SubMatchCount(subMatches); j < m; ++j) lines.push_back(SubMatchText(subMatches, j));
    }
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "", "5"}));
  // Four properties were written before, yet Execute is the only slot call expected: property
  // writes go by name through Invoke.
  EXPECT_EQ(scenario_.slotCalls, (std::vector<std::string>{"Execute"}));
  ExpectNoStringLeft();
}

TEST_F(RegExpBindingTest, MatchCollectionMayOutliveTheEngineObject) {
  scenario_.matches.push_back({Text(u"x")});
  // Declared outside the block so that the collection is still held when the engine object is
  // destroyed; its count is read only afterwards.
  ComPtr<IDispatch> matches;
  {
    TRegExp e(nullptr);
    matches = e.Execute(u"x");
  }
  EXPECT_EQ(MatchCount(MatchCollectionOf(matches)), 1);
}

// ---- Failures ---------------------------------------------------------------------------------------------

enum class Action { kSetUp, kTest, kReplace, kExecute, kWalk };

// One row of the failure table: how to break the double, which action to run, and what must be
// raised. The constructor lets rows leave out the code and the source. A missing code skips the
// code check, but the source is compared for every EOleException, so a row without one expects an
// empty source.
struct Failure {
  Failure(const char* name, std::function<void(Scenario&, DWORD&)> arrange, Action action,
          const std::type_info& raised, std::u16string message, std::optional<HRESULT> code = std::nullopt,
          std::string source = "")
      : name(name), arrange(std::move(arrange)), action(action), raised(raised), message(std::move(message)),
        code(code), source(std::move(source)) {}
  const char* name;
  std::function<void(Scenario&, DWORD& cookie)> arrange;  // may revoke the class (and set cookie to 0)
  Action action;
  const std::type_info& raised;
  std::u16string message;  // exact; for the assertion, the text before the line number
  std::optional<HRESULT> code;
  std::string source;
};

// Runs one action on an engine object of its own. The four property writes come first for every
// action, so a set-up failure needs nothing more. When a call raises, the engine object and
// interface pointers are released during unwinding, before the caller's handler runs, which lets
// the caller count leaks right after.
void RunAction(Action action) {
  TRegExp e(nullptr);
  e.Set_Global(VARIANT_TRUE);
  e.Set_IgnoreCase(VARIANT_FALSE);
  e.Set_Multiline(VARIANT_FALSE);
  e.Set_Pattern(u"(a)(b)");
  switch (action) {
    case Action::kSetUp: return;
    case Action::kTest: e.Test(u"ab"); return;
    case Action::kReplace: e.Replace(u"ab", OleVariant(std::u16string_view(u"x"))); return;
    case Action::kExecute: e.Execute(u"ab"); return;
    case Action::kWalk: {
      ComPtr<IMatchCollection2> collection = MatchCollectionOf(e.Execute(u"ab"));
      for (std::int32_t i = 0, n = MatchCount(collection); i < n; ++i) {
        ComPtr<ISubMatches> subMatches = SubMatchesOf(MatchItem(collection, i));
        // The text is dropped on purpose: reading and converting the value is what may raise, as
        // with a Null submatch.
        for (std::int32_t j = 0, m = SubMatchCount(subMatches); j < m; ++j) SubMatchText(subMatches, j);
      }
      return;
    }
  }
}

TEST_F(RegExpBindingTest, EveryFailureRaisesItsClassAndMessage) {
  // 0x1399 is 5017, so this is the component's code for error 5017 on the base 0x800A0000.
  const HRESULT kSyntax = MakeHResult(0x800A1399u);
  const Failure rows[] = {
      {"class not registered", [](Scenario&, DWORD& cookie) { CoRevokeClassObject(cookie); cookie = 0; },
       Action::kSetUp, typeid(EOleSysError), u"クラスが登録されていません", REGDB_E_CLASSNOTREG},
      {"no IRegExp2", [](Scenario& s, DWORD&) { s.regExp2 = RegExp2Answer::kRefuse; }, Action::kSetUp,
       typeid(EIntfCastError), u"Interface はサポートされていません"},
      {"connect ends without an interface", [](Scenario& s, DWORD&) { s.regExp2 = RegExp2Answer::kNullSuccess; },
       Action::kSetUp, typeid(EAssertionFailed),
       u"DefaultInterface が NULL です。コンポーネントはサーバーに接続できませんでした。操作を始める前に 'Connect' "
       u"または 'ConnectTo' を呼ぶ必要があります。 (VBScript_RegExp_55_TLB, "},
      {"unknown name", [](Scenario& s, DWORD&) { s.unknownNames.insert(u"Multiline"); }, Action::kSetUp,
       typeid(EOleError), u"メソッド 'Multiline' はオートメーション オブジェクトでサポートしていません"},
      {"other name look-up failure", [](Scenario& s, DWORD&) { s.lookupFailures[u"Global"] = E_OUTOFMEMORY; },
       Action::kSetUp, typeid(EOleSysError), u"この操作を完了するのに十分な記憶域がありません", E_OUTOFMEMORY},
      {"write answered with an exception report",
       [kSyntax](Scenario& s, DWORD&) {
         // The description ends in a full stop, a blank and a line break, and the expected message
         // has none of them: the binding trims the tail. A later row shows that the Japanese full
         // stop stays.
         s.invokeExceptions[u"Pattern"] = {u"パターンが不正です. \r\n", u"VBScript", u"vbs.chm", 7, kSyntax};
       },
       Action::kSetUp, typeid(EOleException), u"パターンが不正です", kSyntax, "VBScript"},
      {"exception report without description",
       [kSyntax](Scenario& s, DWORD&) { s.invokeExceptions[u"Pattern"] = {u"", u"VBScript", u"", 0, kSyntax}; },
       Action::kSetUp, typeid(EOleException), u"OLE エラー 800A1399", kSyntax, "VBScript"},
      {"write failing otherwise", [](Scenario& s, DWORD&) { s.invokeFailures[u"IgnoreCase"] = DISP_E_TYPEMISMATCH; },
       Action::kSetUp, typeid(EOleSysError), u"型が一致しません", DISP_E_TYPEMISMATCH},
      {"Test negative with error object",
       [kSyntax](Scenario& s, DWORD&) { s.test = {kSyntax, u"正規表現で構文エラーが発生しました。（3 文字目）"}; },
       Action::kTest, typeid(EOleException), u"正規表現で構文エラーが発生しました。（3 文字目）", kSyntax, "VBScript"},
      {"Test negative without error object", [](Scenario& s, DWORD&) { s.test = {E_FAIL}; }, Action::kTest,
       typeid(EOleException), u"エラーを特定できません", E_FAIL},
      {"error description ending in a full stop keeps the Japanese one",
       [kSyntax](Scenario& s, DWORD&) { s.replace = {kSyntax, u"文字セットの範囲が不正です。..  "}; }, Action::kReplace,
       typeid(EOleException), u"文字セットの範囲が不正です。", kSyntax, "VBScript"},
      {"Execute negative", [kSyntax](Scenario& s, DWORD&) { s.execute = {kSyntax}; }, Action::kExecute,
       typeid(EOleException), u"OLE エラー 800A1399", kSyntax},
      {"Execute success without collection", [](Scenario& s, DWORD&) { s.executeReturnsNull = true; },
       Action::kExecute, typeid(EOleError), u"コンポーネントは 'Execute' の結果を返しませんでした。"},
      {"collection without its interface", [](Scenario& s, DWORD&) { s.collectionRefusesInterface = true; },
       Action::kWalk, typeid(EIntfCastError), u"Interface はサポートされていません"},
      {"Count negative", [](Scenario& s, DWORD&) { s.count = {E_UNEXPECTED, u"数えられません"}; }, Action::kWalk,
       typeid(EOleException), u"数えられません", E_UNEXPECTED, "VBScript"},
      {"Item negative", [](Scenario& s, DWORD&) { s.item = {DISP_E_BADINDEX}; }, Action::kWalk,
       typeid(EOleException), u"無効なインデックスです", DISP_E_BADINDEX},
      {"Item success without match", [](Scenario& s, DWORD&) { s.itemReturnsNull = true; }, Action::kWalk,
       typeid(EOleError), u"コンポーネントは 'Item' の結果を返しませんでした。"},
      {"match without its interface", [](Scenario& s, DWORD&) { s.matchRefusesInterface = true; }, Action::kWalk,
       typeid(EIntfCastError), u"Interface はサポートされていません"},
      {"SubMatches negative", [](Scenario& s, DWORD&) { s.subMatches = {E_FAIL}; }, Action::kWalk,
       typeid(EOleException), u"エラーを特定できません", E_FAIL},
      {"SubMatches success without collection", [](Scenario& s, DWORD&) { s.subMatchesReturnsNull = true; },
       Action::kWalk, typeid(EOleError), u"コンポーネントは 'SubMatches' の結果を返しませんでした。"},
      {"submatches without their interface", [](Scenario& s, DWORD&) { s.subMatchesRefuseInterface = true; },
       Action::kWalk, typeid(EIntfCastError), u"Interface はサポートされていません"},
      {"submatch Item negative", [](Scenario& s, DWORD&) { s.subItem = {DISP_E_MEMBERNOTFOUND}; }, Action::kWalk,
       typeid(EOleException), u"メンバーが見つかりません", DISP_E_MEMBERNOTFOUND},
      {"null submatch value", [](Scenario& s, DWORD&) { VariantClear(&s.matches[0][1]); s.matches[0][1] = Null(); }, Action::kWalk,
       typeid(EVariantTypeCastError), u"Null型から String 型へのバリアント型変換はできません"},
  };
  for (const Failure& row : rows) {
    SCOPED_TRACE(row.name);
    // A scenario per row, so one row's failure settings cannot reach the next.
    Scenario scenario;
    UseScenario(&scenario);
    // Filled before arrange runs, because the Null row replaces the second value of this match.
    // The walks also need one match to get as far as Item and the submatches.
    scenario.matches.push_back({Text(u"a"), Text(u"b")});
    row.arrange(scenario, cookie_);
    // Counted after the row's arrangement, so strings held by the scenario are in the baseline.
    const long strings = SysLiveStringCount();
    std::string caught;
    try {
      RunAction(row.action);
      // Not a fatal failure, so the leak checks and the re-registration below still run for this
      // row.
      ADD_FAILURE() << "nothing raised";
    } catch (const Exception& error) {
      // typeid gives the exact class of the caught object; a class merely derived from the
      // expected one does not pass.
      EXPECT_EQ(typeid(error), row.raised) << "raised " << typeid(error).name();
      caught = error.Message();
      if (row.code) {
        // Rows with a code expect either EOleSysError or EOleException, and this cast accepts
        // both.
        const auto* sysError = dynamic_cast<const EOleSysError*>(&error);
        ASSERT_NE(sysError, nullptr);
        EXPECT_EQ(sysError->ErrorCode(), *row.code);
      }
      if (const auto* oleException = dynamic_cast<const EOleException*>(&error)) {
        EXPECT_EQ(oleException->Source(), row.source);
      }
    }
    // Exception messages are in the ANSI code page, so the expected UTF-16 text is converted
    // before comparing.
    const std::string expected = WideToAnsi(row.message);
    // An assertion message carries a source line number that moves with every edit of the binding.
    // So only the text up to the file name and the closing characters after the number are
    // compared.
    if (row.raised == typeid(EAssertionFailed)) {
      EXPECT_EQ(caught.substr(0, expected.size()), expected);
      EXPECT_EQ(caught.substr(caught.size() - std::string(" 行)").size()), WideToAnsi(u" 行)"));
    } else {
      EXPECT_EQ(caught, expected);
    }
    IErrorInfo* stale = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &stale), S_FALSE) << "the error object must be taken by the binding";
    if (stale) stale->Release();
    // The registration keeps one object, the factory, alive. In the row that revoked the class
    // even that is gone, so the expected count is 0.
    EXPECT_EQ(LiveObjects(), cookie_ ? 1 : 0) << "a reference was kept on the failure path (the factory aside)";
    EXPECT_EQ(SysLiveStringCount(), strings) << "a BSTR was kept on the failure path";
    if (!cookie_) {  // the row took the class away: put it back for the next one
      IClassFactory* factory = NewFactory();
      CoRegisterClassObject(CLASS_RegExp, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
      factory->Release();
    }
  }
  // The last row's scenario is destroyed by now; the double must not keep pointing at it.
  UseScenario(&scenario_);
}

TEST_F(RegExpBindingTest, WithoutRegistrationEachRunFailsAndTheNextTriesAfresh) {
  CoRevokeClassObject(cookie_);
  // Tells TearDown that this registration is gone; a later registration in this test sets it
  // again.
  cookie_ = 0;
  for (int run = 0; run < 2; ++run) {
    // A new engine object for each run, as the tool would make one. The second run shows that a
    // failed connect leaves no state behind that changes the next error.
    TRegExp e(nullptr);
    try {
      e.Set_Global(VARIANT_TRUE);
      ADD_FAILURE() << "the first write must fail";
    } catch (const EOleSysError& error) {
      EXPECT_EQ(error.ErrorCode(), REGDB_E_CLASSNOTREG);
    }
    EXPECT_TRUE(scenario_.writes.empty()) << "the component saw nothing";
  }
  IClassFactory* factory = NewFactory();
  CoRegisterClassObject(CLASS_RegExp, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
  factory->Release();
  TRegExp e(nullptr);
  e.Set_Global(VARIANT_TRUE);
  // One write exactly: the two that failed earlier were not kept and sent again once the class
  // became available.
  EXPECT_EQ(scenario_.writes.size(), 1u);
}

TEST_F(RegExpBindingTest, ServerDescriptionAndStartSettings) {
  TRegExp e(nullptr);
  ASSERT_NE(e.ServerData(), nullptr);
  EXPECT_EQ(GuidToString(e.ServerData()->ClassID), "{3F4DACA4-160D-11D2-A8E9-00104B365C9F}");
  EXPECT_EQ(GuidToString(e.ServerData()->IntfIID), "{3F4DACB0-160D-11D2-A8E9-00104B365C9F}");
  // GUID_NULL here means that the server description names no event interface.
  EXPECT_TRUE(e.ServerData()->EventIID == GUID_NULL);
  EXPECT_EQ(e.ConnectKind(), ckRunningOrNew);
  EXPECT_FALSE(e.AutoConnect());
  EXPECT_EQ(e.RemoteMachineName(), "");
  // Reading the description and the settings above must not connect either. With AutoConnect false
  // the component is created only at first use, such as a property write.
  EXPECT_EQ(scenario_.instancesCreated, 0) << "creation alone does not connect";
}

}  // namespace
