// Runs one case through the COM run time and the registered RegExp component, the way the tool reaches it: the
// class registration and CoCreateInstance (after GetActiveObject), the four property writes by name through
// IDispatch (flags as VT_BOOL by reference, Pattern as a BSTR), then the slot calls of IRegExp2 and of the
// match collection, match and submatches objects. The "--via com" road of the case runner.
// Entry point: RunViaCom. Tests: the cases_*_com CTest tests (tests/cases/CMakeLists.txt).
#pragma once

#include "regexp-cases/case_file.h"

namespace cases {

// The component's answer to the case. A failing call comes back as an error result: the number is the HRESULT
// less 0x800A0000, the position is read from the error object's description ("（N 文字目）"). A failure outside
// the component's own numbers (creation, a missing interface) throws std::runtime_error naming the call.
Result RunViaCom(const Case& c);

}  // namespace cases
