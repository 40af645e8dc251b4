// The system message table and its trimmed forms. Entry points: SystemMessage, SysErrorMessage,
// OleErrorMessage (win/system_messages.h). Tests: tests/com/system_messages_test.cpp.
//
// One table of (code, text); texts are UTF-16 literals so that they narrow correctly into whatever code page
// CP_ACP names, Shift-JIS included.
#include "win/system_messages.h"

#include "win/codepage.h"

#include <cstdio>

namespace {

struct MessageEntry {
  std::uint32_t code;
  const char16_t* text;
};

// HRESULTs of the COM run time and of automation, then Win32 codes (also reached as 0x8007xxxx).
constexpr MessageEntry kMessages[] = {
    {0x00000000u, u"この操作を正しく終了しました。"},
    {0x80004001u, u"実装されていません"},                        // E_NOTIMPL
    {0x80004002u, u"インターフェイスがサポートされていません"},  // E_NOINTERFACE
    {0x80004003u, u"無効なポインターです"},                      // E_POINTER
    {0x80004004u, u"操作は中止されました"},                      // E_ABORT
    {0x80004005u, u"エラーを特定できません"},                    // E_FAIL
    {0x8000FFFFu, u"致命的なエラーです"},                        // E_UNEXPECTED
    {0x80040110u, u"クラスは集合の一部として作成できません。"},  // CLASS_E_NOAGGREGATION
    {0x80040111u, u"ClassFactory は要求されたクラスを提供できません"},  // CLASS_E_CLASSNOTAVAILABLE
    {0x80040154u, u"クラスが登録されていません。"},              // REGDB_E_CLASSNOTREG
    {0x800401E3u, u"操作は使用できません。"},                    // MK_E_UNAVAILABLE
    {0x800401F0u, u"CoInitialize は呼び出されていません。"},     // CO_E_NOTINITIALIZED
    {0x800401F3u, u"クラス文字列が無効です"},                    // CO_E_CLASSSTRING
    {0x800401F8u, u"DLL が見つかりませんでした。"},              // CO_E_DLLNOTFOUND
    {0x800401F9u, u"DLL のイメージにエラーがあります。"},        // CO_E_ERRORINDLL
    {0x80010106u, u"設定モードの変更後は、このモードを変更できません。"},  // RPC_E_CHANGED_MODE
    {0x80020001u, u"インターフェイスが不明です。"},              // DISP_E_UNKNOWNINTERFACE
    {0x80020003u, u"メンバーが見つかりません。"},                // DISP_E_MEMBERNOTFOUND
    {0x80020004u, u"パラメーターが見つかりません。"},            // DISP_E_PARAMNOTFOUND
    {0x80020005u, u"型が一致しません。"},                        // DISP_E_TYPEMISMATCH
    {0x80020006u, u"名前が不明です。"},                          // DISP_E_UNKNOWNNAME
    {0x80020007u, u"名前付き引数はありません。"},                // DISP_E_NONAMEDARGS
    {0x80020008u, u"バリアント型が正しくありません。"},          // DISP_E_BADVARTYPE
    {0x80020009u, u"例外が発生しました。"},                      // DISP_E_EXCEPTION
    {0x8002000Au, u"オーバーフローしました。"},                  // DISP_E_OVERFLOW
    {0x8002000Bu, u"無効なインデックスです。"},                  // DISP_E_BADINDEX
    {0x8002000Cu, u"不明な言語です。"},                          // DISP_E_UNKNOWNLCID
    {0x8002000Du, u"メモリはロックされています。"},              // DISP_E_ARRAYISLOCKED
    {0x8002000Eu, u"パラメーターの数が無効です。"},              // DISP_E_BADPARAMCOUNT
    {0x8002000Fu, u"パラメーターは省略可能ではありません。"},    // DISP_E_PARAMNOTOPTIONAL
    {0x80020010u, u"呼び出し先が無効です。"},                    // DISP_E_BADCALLEE
    {0x80020011u, u"コレクションをサポートしていません。"},      // DISP_E_NOTACOLLECTION
    // Win32 codes.
    {2u, u"指定されたファイルが見つかりません。"},               // ERROR_FILE_NOT_FOUND
    {3u, u"指定されたパスが見つかりません。"},                   // ERROR_PATH_NOT_FOUND
    {5u, u"アクセスが拒否されました。"},                         // ERROR_ACCESS_DENIED (E_ACCESSDENIED)
    {6u, u"ハンドルが無効です。"},                               // ERROR_INVALID_HANDLE (E_HANDLE)
    {8u, u"このコマンドを実行するのに十分な記憶域がありません。"},  // ERROR_NOT_ENOUGH_MEMORY
    {14u, u"この操作を完了するのに十分な記憶域がありません。"},  // ERROR_OUTOFMEMORY (E_OUTOFMEMORY)
    {32u, u"プロセスはファイルにアクセスできません。別のプロセスが使用中です。"},  // ERROR_SHARING_VIOLATION
    {87u, u"引数が無効です。"},                                  // ERROR_INVALID_PARAMETER (E_INVALIDARG)
    {112u, u"ディスクに十分な空き領域がありません。"},           // ERROR_DISK_FULL
    {183u, u"既に存在するファイルを作成することはできません。"},  // ERROR_ALREADY_EXISTS
};

const char16_t* Lookup(std::uint32_t code) {
  // 0x8007xxxx is the Win32 code xxxx wrapped as an HRESULT.
  if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFFu;
  for (const MessageEntry& entry : kMessages)
    if (entry.code == code) return entry.text;
  return nullptr;
}

bool IsTrimmed(char16_t c) { return c <= 32 || c == u'.' || c == u'。'; }

}  // namespace

std::u16string SystemMessageW(std::uint32_t code) {
  const char16_t* text = Lookup(code);
  return text ? std::u16string(text) : std::u16string();
}

std::string SystemMessage(std::uint32_t code) { return WideToAnsi(SystemMessageW(code)); }

std::string SysErrorMessage(std::uint32_t code) {
  std::u16string text = SystemMessageW(code);
  while (!text.empty() && IsTrimmed(text.back())) text.pop_back();
  return WideToAnsi(text);
}

std::string OleErrorMessage(std::int32_t code) {
  std::string text = SysErrorMessage(static_cast<std::uint32_t>(code));
  if (!text.empty()) return text;
  char digits[9];
  std::snprintf(digits, sizeof digits, "%.8X", static_cast<unsigned>(code));
  return WideToAnsi(u"OLE エラー ") + digits;
}
