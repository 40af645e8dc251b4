// The replacement template of Replace: "$$" "$&" "$`" "$'" "$n" "$nn", everything else literal. Entry point:
// ReplaceTemplate::Parse, then Append per match, or Length and Write per match to fill a block sized once.
// "$nn" is group nn when that group exists, else "$n" is group n followed by the digit when that one exists,
// else the "$" is literal; "$0", a "$" at the end and "$" before any other character stay literal. A group
// that took no part gives "". Tests: tests/engine/replace_test.cpp.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "regexp/engine/engine.h"

namespace regexp::engine {

// Copies part to out and returns the end of the copy; short parts (a word, a gap of one space) by a plain loop,
// which costs less than a call to memcpy.
inline char16_t* CopyUnits(std::u16string_view part, char16_t* out) {
  if (part.size() <= 16) {
    for (char16_t c : part) *out++ = c;
    return out;
  }
  std::memcpy(out, part.data(), part.size() * sizeof(char16_t));
  return out + part.size();
}

class ReplaceTemplate {
 public:
  static ReplaceTemplate Parse(std::u16string_view replacement, int groupCount);

  // Appends the expansion for the match held in match's group slots (2g, 2g+1; -1 when none).
  void Append(std::u16string_view text, const int* slots, std::u16string& out) const;
  // The number of code units Append would add for this match. Inline, as Write: a dense Replace calls both
  // once per match, and most pieces are a few units long.
  std::size_t Length(std::u16string_view text, const int* slots) const {
    std::size_t length = 0;
    for (const Piece& p : pieces_) length += Part(text, slots, p).size();
    return length;
  }
  // Writes the expansion at out, which has room for Length(text, slots) units; returns the end of it.
  char16_t* Write(std::u16string_view text, const int* slots, char16_t* out) const {
    for (const Piece& p : pieces_) out = CopyUnits(Part(text, slots, p), out);
    return out;
  }

 private:
  // kind >= 0: that group (0 the whole match); kLiteral: text_[begin, end); kBefore / kAfter: around the match.
  static constexpr int kLiteral = -1;
  static constexpr int kBefore = -2;
  static constexpr int kAfter = -3;
  struct Piece {
    int kind;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  // The units a piece stands for in this match (literal pieces in literal_).
  std::u16string_view Part(std::u16string_view text, const int* slots, const Piece& p) const {
    switch (p.kind) {
      case kLiteral: return std::u16string_view(literal_).substr(p.begin, p.end - p.begin);
      case kBefore: return text.substr(0, slots[0]);
      case kAfter: return text.substr(slots[1]);
      default: {
        int s = slots[2 * p.kind], e = slots[2 * p.kind + 1];
        return s >= 0 && e >= s ? text.substr(s, e - s) : std::u16string_view();
      }
    }
  }
  std::u16string literal_;
  std::vector<Piece> pieces_;
};

}  // namespace regexp::engine
