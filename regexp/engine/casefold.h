// IgnoreCase canonicalisation of one UTF-16 code unit. Entry point: Canonicalize.
// Two units match under IgnoreCase exactly when their canonical forms are equal. The table behind it is
// generated at build time from Unicode's data (gen/casefold_gen.cpp documents the rule).
// Tests: tests/engine/ignore_case_test.cpp.
#pragma once

namespace regexp::engine {

char16_t Canonicalize(char16_t unit) noexcept;

}  // namespace regexp::engine
