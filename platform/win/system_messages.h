// The system message table: the texts that the Japanese system shows for the error codes that our layers
// produce (COM and automation HRESULTs, and the Win32 codes of the file and memory layers), and the two
// derived forms the toolkit uses. Entry points: SystemMessage, SysErrorMessage, OleErrorMessage.
// Tests: tests/com/system_messages_test.cpp.
//
// Codes: an HRESULT of the Win32 facility (0x8007xxxx) and the plain Win32 code xxxx name the same message, as on
// the platform. A code without an entry has no message (""); the engine component's own codes (0x800A....)
// never have one, their texts come from its error objects.
#pragma once

#include <cstdint>
#include <string>

// The message text exactly as the table holds it (with its final full stop where it has one), in CP_ACP;
// "" when the code has none.
std::string SystemMessage(std::uint32_t code);
std::u16string SystemMessageW(std::uint32_t code);

// The message with trailing blanks, control characters (code up to 32) and full stops removed, in CP_ACP;
// "" when the code has none. Full stops are the ASCII "." and the ideographic "。" (U+3002): the table's texts
// are Japanese, and the rule exists to let the error box end each message its own way. The trimming is done on
// the UTF-16 text, before narrowing, so a multi-byte character is judged as the one character it is.
std::string SysErrorMessage(std::uint32_t code);

// The message "as for creation" of an OLE error: SysErrorMessage(code), or, when that is empty,
// "OLE エラー XXXXXXXX" with the code as eight upper-case hexadecimal digits (for example "OLE エラー 800A1399").
std::string OleErrorMessage(std::int32_t code);
