// The replacement template of Replace: "$$" "$&" "$`" "$'" "$n" "$nn", everything else literal. Entry point:
// ReplaceTemplate::Parse, then Length and Write per match to fill a block sized once (Regex::ReplaceInto).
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

// Copies part, which lies in a buffer readable up to srcEnd, to out, writable up to outEnd; returns the end of
// the copy. A part of up to 16 units with 16 readable units from its start and 16 writable ones from out moves
// as one 32-byte block (what it writes past its end, the pieces after it write over): a dense Replace copies
// two or three parts per match, and a loop of a new length each time costs a mispredicted branch per part.
inline char16_t* CopyUnits(std::u16string_view part, const char16_t* srcEnd, char16_t* out, const char16_t* outEnd) {
  const std::size_t n = part.size();
  if (n == 0) return out;
  if (n <= 16) {
    if (part.data() + 16 <= srcEnd && out + 16 <= outEnd) {
      std::memcpy(out, part.data(), 16 * sizeof(char16_t));
    } else {
      for (char16_t c : part) *out++ = c;
      return out;
    }
    return out + n;
  }
  std::memcpy(out, part.data(), n * sizeof(char16_t));
  return out + n;
}

class ReplaceTemplate {
 public:
  static ReplaceTemplate Parse(std::u16string_view replacement, int groupCount);

  // The number of code units of the expansion for the match held in the group slots (2g, 2g+1; -1 when
  // none). Inline, as Write: a dense Replace calls both once per match, and most pieces are a few units long.
  std::size_t Length(std::u16string_view text, const int* slots) const {
    std::size_t length = 0;
    for (const Piece& p : pieces_) length += Part(text, slots, p).size();
    return length;
  }
  // Whether a piece stands for a capturing group ("$n"): without one, the expansion needs only where the match
  // starts and ends.
  bool UsesGroups() const {
    for (const Piece& p : pieces_)
      if (p.kind > 0) return true;
    return false;
  }
  // Writes the expansion at out, which has room for Length(text, slots) units (the buffer ends at outEnd);
  // returns the end of it.
  char16_t* Write(std::u16string_view text, const int* slots, char16_t* out, const char16_t* outEnd) const {
    const char16_t* textEnd = text.data() + text.size();
    const char16_t* literalEnd = literal_.data() + literal_.size();
    for (const Piece& p : pieces_)
      out = CopyUnits(Part(text, slots, p), p.kind == kLiteral ? literalEnd : textEnd, out, outEnd);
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
        const int s = slots[2 * p.kind], e = slots[2 * p.kind + 1];
        return s >= 0 && e >= s ? std::u16string_view(text.data() + s, static_cast<std::size_t>(e - s))
                                : std::u16string_view();
      }
    }
  }
  std::u16string literal_;  // the literal pieces, then kLiteralSlack units of room for CopyUnits' block reads
  std::vector<Piece> pieces_;
  static constexpr std::size_t kLiteralSlack = 16;
};

}  // namespace regexp::engine
