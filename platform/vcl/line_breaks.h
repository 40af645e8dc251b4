// The text areas' line-break rule for text that a person types or pastes: CR LF, a lone CR and a lone LF are
// each one break. One primitive, NextBreak, finds the next break and its length; every place in the toolkit
// that splits such text into lines goes through it, for CP_ACP bytes and for UTF-16 alike. CR and LF are
// single units in every code page the tool knows, never part of a longer character, so splitting bytes and
// splitting their UTF-16 form give the same lines. Private to the toolkit. Tests: tests/vcl/memo_test.cpp.
#pragma once

#include <cstddef>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vcl_detail {

struct LineBreak {
  std::size_t at;      // where the break starts: text.size() when there is none
  std::size_t length;  // 2 for CR LF, 1 for a lone CR or LF, 0 when there is none
};

// The first CR or LF at or after from, or text.size().
template <class Char>
std::size_t FindCrOrLf(std::basic_string_view<Char> text, std::size_t from) {
  const Char* data = text.data();
  const std::size_t size = text.size();
#ifdef __SSE2__
  if constexpr (sizeof(Char) == 1) {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    while (from + 16 <= size) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
      const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
      if (mask != 0) return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      from += 16;
    }
  }
#endif
  while (from < size && data[from] != Char('\r') && data[from] != Char('\n')) ++from;
  return from;
}

// The next break at or after from.
template <class Char>
LineBreak NextBreak(std::basic_string_view<Char> text, std::size_t from) {
  const std::size_t at = FindCrOrLf(text, from);
  if (at == text.size()) return {at, 0};
  const bool crLf = text[at] == Char('\r') && at + 1 < text.size() && text[at + 1] == Char('\n');
  return {at, crLf ? std::size_t{2} : std::size_t{1}};
}

// Calls line(piece) for each piece of text between breaks and breakAfter() after each break, in order.
template <class Char, class Line, class Break>
void ForEachLine(std::basic_string_view<Char> text, Line&& line, Break&& breakAfter) {
  for (std::size_t from = 0;;) {
    const LineBreak found = NextBreak(text, from);
    line(text.substr(from, found.at - from));
    if (found.length == 0) return;
    breakAfter();
    from = found.at + found.length;
  }
}

}  // namespace vcl_detail
