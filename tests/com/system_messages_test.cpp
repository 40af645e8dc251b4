// The system message table and the message "as for creation" of an OLE error.
#include "win/system_messages.h"

#include "com/objbase.h"
#include "win/codepage.h"

#include <gtest/gtest.h>

namespace {

// Looks up error texts by code in wide and ANSI form and checks the wording used when an object
// cannot be created. That wording drops the closing full stop of the table's text, and falls back
// to the code itself when the table has none. A plain Win32 code and the HRESULT that wraps it
// must lead to the same text.
TEST(SystemMessagesTest, TextsTrimmedAndFallback) {
  // The two texts differ only by the final full stop where there is one. Without a table text the
  // fallback prints eight digits, so 0xABCD appears as 0000ABCD.
  struct Row {
    const char* name;
    HRESULT code;
    std::u16string table;     // as the table holds it
    std::u16string creation;  // as for creation
  } rows[] = {
      {"class not registered", REGDB_E_CLASSNOTREG, u"クラスが登録されていません。", u"クラスが登録されていません"},
      {"no interface", E_NOINTERFACE, u"インターフェイスがサポートされていません", u"インターフェイスがサポートされていません"},
      {"unspecified", E_FAIL, u"エラーを特定できません", u"エラーを特定できません"},
      {"invalid argument, Win32 facility", E_INVALIDARG, u"引数が無効です。", u"引数が無効です"},
      {"out of memory", E_OUTOFMEMORY, u"この操作を完了するのに十分な記憶域がありません。",
       u"この操作を完了するのに十分な記憶域がありません"},
      {"unknown name", DISP_E_UNKNOWNNAME, u"名前が不明です。", u"名前が不明です"},
      {"member not found", DISP_E_MEMBERNOTFOUND, u"メンバーが見つかりません。", u"メンバーが見つかりません"},
      {"type mismatch", DISP_E_TYPEMISMATCH, u"型が一致しません。", u"型が一致しません"},
      {"bad index", DISP_E_BADINDEX, u"無効なインデックスです。", u"無効なインデックスです"},
      {"library not found", CO_E_DLLNOTFOUND, u"DLL が見つかりませんでした。", u"DLL が見つかりませんでした"},
      {"not initialised", CO_E_NOTINITIALIZED, u"CoInitialize は呼び出されていません。",
       u"CoInitialize は呼び出されていません"},
      {"component's own code: none", MakeHResult(0x800A1399u), u"", u"OLE エラー 800A1399"},
      {"unknown code: eight upper-case digits", MakeHResult(0x0000ABCDu), u"", u"OLE エラー 0000ABCD"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SystemMessageW(static_cast<std::uint32_t>(row.code)), row.table);
    // The expected ANSI text goes through the same conversion, so the rows need only the wide
    // form.
    EXPECT_EQ(SystemMessage(static_cast<std::uint32_t>(row.code)), WideToAnsi(row.table));
    EXPECT_EQ(OleErrorMessage(row.code), WideToAnsi(row.creation));
  }
}

TEST(SystemMessagesTest, Win32CodesAndTheirHResultsShareTexts) {
  // 0x80070005 is code 5 in the Win32 facility: the low 16 bits carry the code and the 7 above
  // them the facility.
  EXPECT_EQ(SysErrorMessage(5), SysErrorMessage(0x80070005u));
  EXPECT_EQ(SysErrorMessage(5), WideToAnsi(u"アクセスが拒否されました"));
  // This lookup has no fallback wording: an unknown code gives an empty text.
  EXPECT_EQ(SysErrorMessage(0x80079999u), "");
}

}  // namespace
