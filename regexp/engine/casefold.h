// IgnoreCase canonicalisation of one UTF-16 code unit. Entry points: Canonicalize, FoldedUnits.
// Two units match under IgnoreCase exactly when their canonical forms are equal. The table behind it is
// generated at build time from Unicode's data (gen/casefold_gen.cpp documents the rule).
// Tests: tests/engine/ignore_case_test.cpp.
#pragma once

#include <vector>

namespace regexp::engine {

char16_t Canonicalize(char16_t unit) noexcept;

// Every unit whose canonical form is `canonical` (empty when `canonical` is no unit's canonical form), from
// an inverse table built on first use.
const std::vector<int>& FoldedUnits(int canonical);

}  // namespace regexp::engine
