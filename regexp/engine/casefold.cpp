// The inverse of the IgnoreCase canonicalisation (casefold.h). Entry point: FoldedUnits.
// Tests: tests/engine/ignore_case_test.cpp.
#include "regexp/engine/casefold.h"

namespace regexp::engine {

const std::vector<int>& FoldedUnits(int canonical) {
  static const std::vector<std::vector<int>> inverse = [] {
    std::vector<std::vector<int>> table(65536);
    for (int u = 0; u < 65536; ++u) table[Canonicalize(static_cast<char16_t>(u))].push_back(u);
    return table;
  }();
  return inverse[canonical];
}

}  // namespace regexp::engine
