// The failed-assertion error's message. Entry point: EAssertionFailed (vcl/assertions.h).
// Tests: tests/vcl/comobj_test.cpp.
#include "vcl/assertions.h"

#include "win/codepage.h"

EAssertionFailed::EAssertionFailed(const std::string& message, const std::string& sourceName, int line)
    : Exception(message + " (" + sourceName + ", " + std::to_string(line) + WideToAnsi(u" 行)")) {}
