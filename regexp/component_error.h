// How the RegExp component reports failures and moves text across its boundary. Entry points: Fail,
// FailWithRegexError, GuardCall, TextOf, AllocText.
// Tests: tests/regexp/regexp_object_test.cpp (error objects, HRESULTs), tests/regexp/dispatch_test.cpp.
//
// Every failing call of the component (QueryInterface, AddRef and Release aside) leaves a COM error object on
// the calling thread with the component's source and a Japanese description, and every call clears the thread's
// error object first, so a caller that reads GetErrorInfo after a failure reads the description of that failure
// and never a stale one. Engine errors come back as 0x800A0000 + the engine's error number. No C++ exception
// leaves the component: GuardCall turns every one into an HRESULT with its error object.
#pragma once

#include "com/oleauto.h"
#include "regexp/engine/engine.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace regexp {

inline constexpr std::u16string_view kErrorSource = u"Velmora RegExp";

// 0x800A0000 + the engine's error number.
constexpr HRESULT HResultOf(engine::ErrorCode code) {
  return MakeHResult(0x800A0000u + static_cast<std::uint32_t>(code));
}

// Sets the thread's error object (kErrorSource, description) and returns hr.
HRESULT Fail(HRESULT hr, std::u16string_view description) noexcept;
// As Fail with the component's own description of hr (pointer, index, type, dispatch and class errors).
HRESULT Fail(HRESULT hr) noexcept;
HRESULT FailWithRegexError(const engine::RegexError& error) noexcept;
// Clears the thread's error object; every entry point calls it first, so it is inline: the run time's check of
// an empty slot is the whole cost.
inline void ClearError() noexcept { SetErrorInfo(0, nullptr); }

// Runs body (a callable returning HRESULT) with the thread's error object cleared, turning every exception into
// a failing HRESULT with an error object: RegexError by its number, bad_alloc as the engine's out-of-memory error.
template <class Body>
HRESULT GuardCall(Body&& body) noexcept {
  ClearError();
  try {
    return body();
  } catch (const engine::RegexError& error) {
    return FailWithRegexError(error);
  } catch (const std::bad_alloc&) {
    return FailWithRegexError(engine::RegexError(engine::ErrorCode::kOutOfMemory, 0));
  } catch (...) {
    return Fail(E_UNEXPECTED);
  }
}

// The text of a BSTR (a null BSTR is the empty text), without copying.
inline std::u16string_view TextOf(BSTR text) { return {text ? text : u"", SysStringLen(text)}; }
// A new BSTR holding text; never null (an empty text is an allocated empty string, so that a caller sees VT_BSTR
// with a real string). Throws bad_alloc when memory runs out.
BSTR AllocText(std::u16string_view text);

}  // namespace regexp
