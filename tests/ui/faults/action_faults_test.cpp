// The run command and the three actions against the component's double (tests/Imports/regexp_double.h),
// registered in the process (its Scenario can fail one chosen Item call of a listing), with an empty
// registration file so that the real component cannot be reached. Through the main window as a user drives it: what every path shows,
// what it leaves in mmResult, the histories and the active page, that the engine object and every match object
// are released on every path, and what crosses to the component (flags, pattern, source, replacement).
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "../../Imports/regexp_double.h"
#include "../../support/gui_test_support.h"
#include "settings/settings.h"
#include "ui/frm_regexp.h"
#include "win/codepage.h"

namespace {

using namespace double_component;

// Expected texts are written as UTF-16 literals and converted here, because the controls, the
// message boxes and mmResult hand their texts back as narrow strings.
std::string A(std::u16string_view text) { return WideToAnsi(text); }
// What the error box shows for a message that ends in a character above the full stop.
std::string ErrorShown(std::u16string_view message) { return "error: " + A(message) + "."; }

const std::string kMatched = A(u"パターンに一致しました。");
const std::string kNoMatch = A(u"パターンと不一致です。");
// The top bit is set, so FAILED holds for it. Rows that use it supply a description too, and it is
// that description the box is expected to show.
const HRESULT kEngineError = MakeHResult(0x800A1399u);

std::vector<std::string> Entries(const TStrings& list) {
  std::vector<std::string> entries;
  for (int i = 0; i < list.Count(); ++i) entries.push_back(list.Strings(i));
  return entries;
}

// The defaults describe an ordinary run, so a row names just what differs. The member order
// matters: BoundaryRow fills this struct by position, and {"a", "", "", 0} stops before the flags,
// which then stay true, true, false and cross as -1, -1, 0.
struct Input {
  std::string pattern = "(a)";
  std::string replacement = "r";
  std::string source = "abc";
  int action = 0;
  bool global = true, ignoreCase = true, multiLine = false;
};

// One form serves all the rows of a test. Run therefore resets whatever an earlier row could have
// left, and Register and Revoke bracket it so that the class is known to COM for that run alone.
class ActionFaultsTest : public GuiTest {
 protected:
  // An empty registration file: only the in-process registration can supply the class.
  static void SetUpTestSuite() {
    // mkstemp writes the final name into this array, so it cannot be a string literal. Just the
    // empty file is wanted, hence the immediate close.
    char path[] = "/tmp/velmora-com-registry-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The array ends with this function, so the name is copied for TearDownTestSuite. setenv makes
    // a copy of its own.
    emptyRegistry_ = path;
    setenv("VELMORA_COM_REGISTRY", path, 1);
  }
  static void TearDownTestSuite() {
    // The variable goes before the file does, so that nothing later in the process is pointed at a
    // registration file that no longer exists.
    unsetenv("VELMORA_COM_REGISTRY");
    std::remove(emptyRegistry_.c_str());
  }
  void SetUp() override {
    GuiTest::SetUp();
    Application->SetTitle("Velmora");
    // Settings left by another test would otherwise be loaded when the form is created and change
    // the starting state.
    std::remove(SettingsPath().c_str());
    // CreateForm fills the global frmRegExp, so form_ can be taken only after it.
    Application->CreateForm(frmRegExp);
    form_ = frmRegExp;
  }
  void TearDown() override {
    // The scenario was a local of the test body and is gone by now. The double must let go of the
    // pointer before Finalize takes the form down.
    UseScenario(nullptr);
    Application->Finalize();
    // Removed after Finalize, so that a settings file written while the form goes down is cleared
    // as well.
    std::remove(SettingsPath().c_str());
    GuiTest::TearDown();
  }

  // The class table takes its own reference to the factory, so the local one is given back at
  // once. The cookie is what Revoke needs to end the registration.
  void Register() {
    IClassFactory* factory = NewFactory();
    ASSERT_EQ(CoRegisterClassObject(CLASS_RegExp, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
    factory->Release();
  }
  // A cookie of 0 means nothing is registered, so the loops can call this after every run,
  // including the row that never registered the class.
  void Revoke() {
    if (cookie_) CoRevokeClassObject(cookie_);
    cookie_ = 0;
  }

  // Fills the window as the user would, from a known previous state (a result on the source page), and clicks
  // btnExecute.
  void Run(const Input& input) {
    TfrmRegExp& form = *form_;
    // Boxes shown for the row before are dropped, so that Shown() can be compared with this row's
    // list alone.
    seam_.shown.clear();
    // Both histories start empty, which lets the tests expect exactly one entry in each after the
    // run.
    form.cobPattern->Items().Clear();
    form.cobReplace->Items().Clear();
    // A text no row expects: an empty mmResult afterwards proves that the run cleared it, not that
    // it was empty all along.
    form.mmResult->SetText("previous result");
    // Starting on the source page makes both outcomes visible: page 1 means the run switched, page
    // 0 that it did not.
    form.PageControl1->SetActivePageIndex(0);
    form.cobPattern->SetText(input.pattern);
    // Called by hand so that the button's state follows the new pattern whether or not setting the
    // text raises the change event. A click on a disabled button would do nothing and the row
    // would test no action.
    form.cobPatternChange(nullptr);
    form.cobReplace->SetText(input.replacement);
    form.mmSource->SetText(input.source);
    form.cbGlobal->SetChecked(input.global);
    form.cbIgnoreCase->SetChecked(input.ignoreCase);
    form.cbMultiLine->SetChecked(input.multiLine);
    form.rgAction->SetItemIndex(input.action);
    auto* button = qobject_cast<QPushButton*>(form.btnExecute->Widget());
    ASSERT_NE(button, nullptr);
    // A real mouse click, not a call of the handler, so the button's enabled state and its wiring
    // are part of what is tested.
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // Error boxes get the prefix that ErrorShown writes, other kinds stay bare. A row thus tells the
  // same text in an error box from one in a plain message.
  std::vector<std::string> Shown() const {
    std::vector<std::string> texts;
    for (const ShownBox& box : messages()) {
      texts.push_back((box.kind == ShownBox::Kind::kError ? "error: " : "") + box.text);
    }
    return texts;
  }

  static std::string emptyRegistry_;
  TfrmRegExp* form_ = nullptr;
  DWORD cookie_ = 0;
};

std::string ActionFaultsTest::emptyRegistry_;

// One path through an action: how the component answers and what the window shows and keeps afterwards.
struct PathRow {
  const char* name;
  int action;
  std::function<void(Scenario&)> arrange;
  // The boxes in the order they appeared; an empty list demands that none was shown.
  std::vector<std::string> shown;
  std::string result;  // mmResult afterwards
  int page;            // active page afterwards
  // Last and defaulted, so that rows can leave it out; the row for the unregistered class sets it
  // to false.
  bool registered = true;
};

TEST_F(ActionFaultsTest, EveryPathAnswersKeepsWhatWasDoneAndReleasesEverything) {
  // Leaves the double's defaults, under which Test reports a match and Execute returns an empty
  // collection. That is why it serves both "Test, match" and "Execute, no match".
  auto none = [](Scenario&) {};
  // Four matches leave some unread after a failure at the third Item call, so a listing that
  // carried on past it would show up in mmResult.
  auto fourMatches = [](Scenario& s) {
    for (const char16_t* value : {u"m0", u"m1", u"m2", u"m3"}) s.matches.push_back({Text(value)});
  };
  const PathRow rows[] = {
      // Answers without an error.
      {"Test, match", 0, none, {kMatched}, "", 0},
      {"Test, no match", 0, [](Scenario& s) { s.testResult = VARIANT_FALSE; }, {kNoMatch}, "", 0},
      {"Test, 1 counts as a match", 0, [](Scenario& s) { s.testResult = 1; }, {kMatched}, "", 0},
      {"Test, 0x7FFF counts as a match", 0, [](Scenario& s) { s.testResult = 0x7FFF; },
       {kMatched}, "", 0},
      {"Replace, changed", 1, [](Scenario& s) { s.replaceResult = u"x\r\ny"; }, {}, "x\r\ny", 1},
      {"Replace, unchanged and no match", 1,
       [](Scenario& s) {
         // Equal to the default source "abc", so the Replace counts as unchanged and the answer of
         // Test decides: no match gives the message and leaves mmResult empty.
         s.replaceResult = u"abc";
         s.testResult = VARIANT_FALSE;
       },
       {kNoMatch}, "", 0},
      {"Replace, unchanged but matched", 1, [](Scenario& s) { s.replaceResult = u"abc"; }, {}, "abc", 1},
      {"Replace, unchanged and the Test that follows fails", 1,
       [](Scenario& s) {
         // The Replace itself succeeds, but its text must not reach mmResult once the Test that
         // follows has failed.
         s.replaceResult = u"abc";
         s.test = {kEngineError, u"検索に失敗しました"};
       },
       {ErrorShown(u"検索に失敗しました")}, "", 0},
      {"Execute, listed", 2, [](Scenario& s) { s.matches.push_back({Text(u"a"), Empty()}); }, {},
       "a\r\n\r\n", 1},
      {"Execute, a number as text", 2, [](Scenario& s) { s.matches.push_back({Int(-42)}); }, {},
       "-42\r\n", 1},
      {"Execute, no match", 2, none, {kNoMatch}, "", 0},
      // Failures in the middle of the listing: the lines so far stay, the page does not change.
      {"Execute, the third Item call fails with an error object", 2,
       [&](Scenario& s) {
         fourMatches(s);
         s.item = {kEngineError, u"一致を取り出せません"};
         // Calls 1 and 2 deliver m0 and m1, call 3 fails: two lines stay and m3 is never listed.
         s.failingItemCall = 3;
       },
       {ErrorShown(u"一致を取り出せません")}, "m0\r\nm1\r\n", 0},
      {"Execute, the first Item call fails", 2,
       [&](Scenario& s) {
         fourMatches(s);
         s.item = {E_FAIL, u"一致を取り出せません"};
         s.failingItemCall = 1;
       },
       {ErrorShown(u"一致を取り出せません")}, "", 0},
      {"Execute, a null value in the second match", 2,
       [](Scenario& s) {
         s.matches.push_back({Text(u"a"), Text(u"b")});
         // The null stands between two good values: a, b and c are already written when it is
         // converted, and d is not reached.
         s.matches.push_back({Text(u"c"), Null(), Text(u"d")});
       },
       {ErrorShown(u"Null型から String 型へのバリアント型変換はできません")}, "a\r\nb\r\nc\r\n", 0},
      // Failures of a single engine call.
      {"Test fails", 0, [](Scenario& s) { s.test = {kEngineError, u"検索に失敗しました"}; },
       {ErrorShown(u"検索に失敗しました")}, "", 0},
      {"Replace fails", 1, [](Scenario& s) { s.replace = {kEngineError, u"置換に失敗しました"}; },
       {ErrorShown(u"置換に失敗しました")}, "", 0},
      {"Execute fails", 2, [](Scenario& s) { s.execute = {kEngineError, u"検索に失敗しました"}; },
       {ErrorShown(u"検索に失敗しました")}, "", 0},
      {"Execute succeeds without a collection", 2, [](Scenario& s) { s.executeReturnsNull = true; },
       {"error: " + A(u"コンポーネントは 'Execute' の結果を返しませんでした。.")}, "", 0},
      {"Count fails", 2,
       [](Scenario& s) {
         s.matches.push_back({Text(u"a")});
         // A match is present, so the empty mmResult comes from the failing Count and not from an
         // empty collection.
         s.count = {E_UNEXPECTED, u"数えられません"};
       },
       {ErrorShown(u"数えられません")}, "", 0},
      {"SubMatches fails", 2,
       [](Scenario& s) {
         s.matches.push_back({Text(u"a")});
         // No description is given here, so the box falls back to the system's text for the code.
         s.subMatches = {E_FAIL};
       },
       {ErrorShown(u"エラーを特定できません")}, "", 0},
      {"submatch Item fails", 2,
       [](Scenario& s) {
         s.matches.push_back({Text(u"a")});
         s.subItem = {DISP_E_MEMBERNOTFOUND};
       },
       {ErrorShown(u"メンバーが見つかりません")}, "", 0},
      // A failing set-up: the histories were already updated and mmResult emptied.
      {"class not registered", 2, none, {ErrorShown(u"クラスが登録されていません")}, "", 0, false},
      {"Global write fails", 0,
       [](Scenario& s) { s.invokeFailures[u"Global"] = DISP_E_TYPEMISMATCH; },
       {ErrorShown(u"型が一致しません")}, "", 0},
      {"Pattern write answers an exception report", 1,
       [](Scenario& s) {
         // The description ends in a full stop and a blank. The box is expected to show one full
         // stop and no blank, so the ending is trimmed before the stop is added.
         s.invokeExceptions[u"Pattern"] = {u"パターンが不正です. ", u"VBScript", u"", 0, kEngineError};
       },
       {ErrorShown(u"パターンが不正です")}, "", 0},
      {"Multiline unknown", 2, [](Scenario& s) { s.unknownNames.insert(u"Multiline"); },
       {ErrorShown(u"メソッド 'Multiline' はオートメーション オブジェクトでサポートしていません")}, "", 0},
  };
  for (const PathRow& row : rows) {
    SCOPED_TRACE(row.name);
    Scenario scenario;
    UseScenario(&scenario);
    row.arrange(scenario);
    if (row.registered) Register();
    // Counted after the registration and before the click, so a difference later can come only
    // from the run or the revocation.
    const long strings = SysLiveStringCount();
    Input input;
    input.action = row.action;
    Run(input);
    // Revoked before the counts are read, so that the class table no longer holds the factory. It
    // also keeps this registration from answering the row that expects an unregistered class.
    Revoke();
    EXPECT_EQ(Shown(), row.shown);
    EXPECT_EQ(form_->mmResult->Text(), row.result);
    EXPECT_EQ(form_->PageControl1->ActivePageIndex(), row.page);
    // Holds for failing rows too: the histories are updated before the engine is asked for
    // anything.
    EXPECT_EQ(Entries(form_->cobPattern->Items()), std::vector<std::string>{input.pattern});
    EXPECT_EQ(Entries(form_->cobReplace->Items()), std::vector<std::string>{input.replacement});
    EXPECT_EQ(LiveObjects(), 0) << "the engine object or a match object was not released";
    EXPECT_EQ(SysLiveStringCount(), strings) << "a BSTR was kept";
    IErrorInfo* stale = nullptr;
    // GetErrorInfo hands the thread's error object over and clears it, so a leftover fails this
    // row without spoiling the next, and the reference received has to be released.
    EXPECT_EQ(GetErrorInfo(0, &stale), S_FALSE) << "an error object was left on the thread";
    if (stale) stale->Release();
  }
}

// A Replace asks Test only when its result equals the source, and asks the engine object that replaced.
TEST_F(ActionFaultsTest, AnUnchangedReplaceAsksTheSameObjectsTest) {
  struct Row {
    const char* name;
    std::u16string replaceResult;
    VARIANT_BOOL testResult;
    std::vector<std::string> calls;
  };
  // The source is "abc" in all three rows. "xbc" differs from it and needs no Test; "abc" is the
  // same and leads to one, whatever that Test answers.
  const Row rows[] = {
      {"changed: no Test", u"xbc", VARIANT_TRUE, {"Replace"}},
      {"unchanged: Test, which matches", u"abc", VARIANT_TRUE, {"Replace", "Test"}},
      {"unchanged: Test, which does not match", u"abc", VARIANT_FALSE, {"Replace", "Test"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scenario scenario;
    UseScenario(&scenario);
    scenario.replaceResult = row.replaceResult;
    scenario.testResult = row.testResult;
    Register();
    Input input;
    input.action = 1;
    Run(input);
    Revoke();
    EXPECT_EQ(scenario.slotCalls, row.calls);
    EXPECT_EQ(scenario.instancesCreated, 1) << "one engine object for the Replace and its Test";
    EXPECT_EQ(scenario.sourceText, u"abc") << "the Test is asked about the same source";
    EXPECT_EQ(LiveObjects(), 0);
  }
}

// What the component receives from the window.
struct BoundaryRow {
  const char* name;
  Input input;
  // VARIANT_TRUE is -1, not 1, so a checked box is expected as -1 and an unchecked one as 0.
  VARIANT_BOOL global, ignoreCase, multiline;  // the flag values written
  std::u16string source;                      // as the component sees it
  bool sourceNull;
};

TEST_F(ActionFaultsTest, ComponentReceivesTheBoxesAsTheyStand) {
  // Brackets, $1 and the trailing blank must arrive untouched: the window neither expands nor
  // trims a replacement.
  const std::string japanese = A(u"「$1」 と ");
  const BoundaryRow rows[] = {
      {"Test, mixed flags", {"a.c", "r", "abc", 0, true, false, true}, -1, 0, -1, u"abc", false},
      {"Replace, all flags off, replacement as typed",
       {"(b)", japanese, "a\r\nb", 1, false, false, false}, 0, 0, 0, u"a\r\nb", false},
      {"Execute, all flags on", {A(u"(表)"), "", A(u"正規表現"), 2, true, true, true}, -1, -1, -1, u"正規表現", false},
      {"Test, empty source", {"a", "", "", 0}, -1, -1, 0, u"", true},
      {"Replace, empty source", {"a", "x", "", 1}, -1, -1, 0, u"", true},
      {"Execute, empty source", {"a", "", "", 2}, -1, -1, 0, u"", true},
  };
  for (const BoundaryRow& row : rows) {
    SCOPED_TRACE(row.name);
    Scenario scenario;
    UseScenario(&scenario);
    Register();
    Run(row.input);
    Revoke();
    // Stops the test here if the number differs, because the lines below index all four writes.
    ASSERT_EQ(scenario.writes.size(), 4u);
    const char16_t* names[] = {u"Global", u"IgnoreCase", u"Multiline", u"Pattern"};
    const VARIANT_BOOL flags[] = {row.global, row.ignoreCase, row.multiline};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(scenario.writes[i].name, names[i]);
      // The flags cross by reference while the pattern crosses by value, so the type tags differ.
      EXPECT_EQ(scenario.writes[i].vt, VT_BOOL | VT_BYREF);
      EXPECT_EQ(scenario.writes[i].flagValue, flags[i]) << A(names[i]);
    }
    EXPECT_EQ(scenario.writes[3].name, u"Pattern");
    EXPECT_EQ(scenario.writes[3].vt, VT_BSTR);
    EXPECT_EQ(scenario.writes[3].text, AnsiToWide(row.input.pattern));
    // True for the Replace rows as well, because the double's default result differs from their
    // sources and no Test follows.
    ASSERT_EQ(scenario.slotCalls.size(), 1u);
    const char* const calls[] = {"Test", "Replace", "Execute"};
    EXPECT_EQ(scenario.slotCalls[0], calls[row.input.action]);
    // An empty source crosses as a null BSTR. The text alone reads as empty either way, so the
    // null is checked separately.
    EXPECT_EQ(scenario.sourceWasNull, row.sourceNull);
    EXPECT_EQ(scenario.sourceText, row.source);
    if (row.input.action == 1) {
      EXPECT_EQ(scenario.replacementVt, VT_BSTR);
      EXPECT_EQ(scenario.replacementText, AnsiToWide(row.input.replacement));
    }
    EXPECT_EQ(LiveObjects(), 0);
  }
}

}  // namespace
