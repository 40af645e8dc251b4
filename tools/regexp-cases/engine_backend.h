// Runs one case straight on regexp/engine: the "--via engine" road of the case runner.
// Entry point: RunViaEngine. Tests: the case-file CTest tests (tests/cases/CMakeLists.txt).
#pragma once

#include "regexp-cases/case_file.h"

namespace cases {

// The engine's answer to the case; a pattern fault or a budget comes back as an error result.
Result RunViaEngine(const Case& c);

}  // namespace cases
