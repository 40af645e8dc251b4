// The toolkit's COM errors: their messages (given, trimmed, or as for creation), the checks that raise them,
// and the assertion error's format.
#include "vcl/comobj.h"

#include "com/comptr.h"
#include "vcl/assertions.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

namespace {

std::string A(std::u16string_view text) { return WideToAnsi(text); }

// Trimming works from the end and stops at the first character that counts as text: "Bad. .
// \r\n\t.." loses all after the "d", while "a.b.c" loses nothing. The Japanese full stop counts as
// text, so only what follows it goes. A description with no text at all becomes empty, which the
// error classes below must then replace.
TEST(ComObjTest, DescriptionTrimming) {
  struct Row {
    const char* name;
    std::u16string in, out;
  } rows[] = {
      {"full stop", u"Bad pattern.", u"Bad pattern"},
      {"blanks, controls and stops mixed", u"Bad. . \r\n\t..", u"Bad"},
      {"inner stops stay", u"a.b.c", u"a.b.c"},
      {"Japanese full stop ends the trimming", u"不正です。", u"不正です。"},
      {"stops after a multi-byte character go", u"不正です。. \r\n", u"不正です。"},
      {"only punctuation", u" .\r\n.", u""},
      {"empty", u"", u""},
  };
  for (const Row& row : rows) EXPECT_EQ(TrimPunctuation(A(row.in)), A(row.out)) << row.name;
}

TEST(ComObjTest, MessagesOfTheErrorClasses) {
  // The top bit of 0x800A1399 is set, so as a signed HRESULT it is negative, which is what marks a
  // failure. It also serves as the code that has no text of its own and is shown as eight hex
  // digits.
  const HRESULT kSyntax = MakeHResult(0x800A1399u);
  struct Row {
    const char* name;
    // Held as a string of its own, because the error objects in the rows are temporaries that are
    // gone before the loop reads them.
    std::string message;
    std::u16string expected;
  } rows[] = {
      {"sys error keeps a given message", EOleSysError("given.", E_FAIL).Message(), u"given."},
      {"sys error without message: as for creation", EOleSysError("", REGDB_E_CLASSNOTREG).Message(),
       u"クラスが登録されていません"},
      {"sys error for a code without text", EOleSysError("", kSyntax).Message(), u"OLE エラー 800A1399"},
      {"exception trims its description", EOleException("不正な量指定子です. ", kSyntax, "src", "h", 3).Message(),
       u"不正な量指定子です"},
      {"exception with nothing left: as for creation", EOleException(" . ", E_FAIL, "src", "", 0).Message(),
       u"エラーを特定できません"},
      {"interface cast", EIntfCastError().Message(), u"Interface はサポートされていません"},
      {"assertion", EAssertionFailed("It is NULL.", "VBScript_RegExp_55_TLB", 123).Message(),
       u"It is NULL. (VBScript_RegExp_55_TLB, 123 行)"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.message, A(row.expected)) << row.name;

  const EOleException e("d", kSyntax, "VBScript", "vbscript.chm", 5017);
  EXPECT_EQ(e.ErrorCode(), kSyntax);
  EXPECT_EQ(e.Source(), "VBScript");
  EXPECT_EQ(e.HelpFile(), "vbscript.chm");
  EXPECT_EQ(e.HelpContext(), 5017);
  // A handler for EOleSysError therefore also catches EOleException, so a test that must tell the
  // two apart has to compare the dynamic type.
  const EOleSysError& asSysError = e;  // an exception report is also a system error
  EXPECT_EQ(asSysError.ErrorCode(), kSyntax);
}

TEST(ComObjTest, ChecksRaiseOnNegativeOnly) {
  // S_FALSE is 1, a success code, and must come back unchanged so that a caller can still tell it
  // from S_OK.
  EXPECT_EQ(OleCheck(S_FALSE), S_FALSE);
  EXPECT_EQ(SafeCallCheck(S_FALSE), S_FALSE);
  try {
    OleCheck(DISP_E_BADINDEX);
    // Reached only when nothing was thrown; without it the test would pass although the check let
    // the error through.
    ADD_FAILURE();
  } catch (const EOleSysError& e) {
    // typeid of a reference gives the dynamic type, so a derived EOleException caught here would
    // fail the comparison.
    EXPECT_EQ(typeid(e), typeid(EOleSysError));
    EXPECT_EQ(e.ErrorCode(), DISP_E_BADINDEX);
    EXPECT_EQ(e.Message(), A(u"無効なインデックスです"));
  }
}

TEST(ComObjTest, SafeCallTakesTheThreadsErrorObject) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  // The setters take non-const pointers although literals are constant, so the cast holds only as
  // long as they just read the text.
  create->SetDescription(const_cast<LPOLESTR>(u"正規表現の中に ')' を指定してください。（4 文字目）"));
  create->SetSource(const_cast<LPOLESTR>(u"VBScript"));
  create->SetHelpFile(const_cast<LPOLESTR>(u"vbscript.chm"));
  create->SetHelpContext(5020);
  ComPtr<IErrorInfo> info;
  // The object is filled through ICreateErrorInfo but handed to the thread as IErrorInfo, so the
  // second interface is asked for on the same object.
  ASSERT_EQ(create.As(IID_IErrorInfo, info), S_OK);
  SetErrorInfo(0, info.Get());
  const HRESULT kCode = MakeHResult(0x800A139Cu);
  try {
    SafeCallCheck(kCode);
    ADD_FAILURE();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), A(u"正規表現の中に ')' を指定してください。（4 文字目）"));
    EXPECT_EQ(e.ErrorCode(), kCode);
    EXPECT_EQ(e.Source(), "VBScript");
    EXPECT_EQ(e.HelpFile(), "vbscript.chm");
    EXPECT_EQ(e.HelpContext(), 5020);
  }
  // The object was taken: the next failure has none and gets the message as for creation.
  try {
    // The code is the same as before, so the different message and the empty source can come only
    // from the error object being gone.
    SafeCallCheck(kCode);
    ADD_FAILURE();
  } catch (const EOleException& e) {
    EXPECT_EQ(e.Message(), A(u"OLE エラー 800A139C"));
    EXPECT_EQ(e.Source(), "");
  }
}

}  // namespace
