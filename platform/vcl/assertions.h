// The toolkit's failed-assertion error. Entry points: EAssertionFailed, Assert. Qt-free.
// Tests: tests/vcl/comobj_test.cpp.
#pragma once

#include "vcl/sysutils.h"

#include <string>

// Message: "<message> (<source name>, <line> 行)", all in CP_ACP.
class EAssertionFailed : public Exception {
 public:
  EAssertionFailed(const std::string& message, const std::string& sourceName, int line);
};

// Raises EAssertionFailed(message, sourceName, line) when condition is false.
inline void Assert(bool condition, const std::string& message, const std::string& sourceName, int line) {
  if (!condition) throw EAssertionFailed(message, sourceName, line);
}
