// The replacement template of Replace: "$$" "$&" "$`" "$'" "$n" "$nn", everything else literal. Entry point:
// ReplaceTemplate::Parse, then Append per match.
// "$nn" is group nn when that group exists, else "$n" is group n followed by the digit when that one exists,
// else the "$" is literal; "$0", a "$" at the end and "$" before any other character stay literal. A group
// that took no part gives "". Tests: tests/engine/replace_test.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "regexp/engine/engine.h"

namespace regexp::engine {

class ReplaceTemplate {
 public:
  static ReplaceTemplate Parse(std::u16string_view replacement, int groupCount);

  // Appends the expansion for the match held in match's group slots (2g, 2g+1; -1 when none).
  void Append(std::u16string_view text, const int* slots, std::u16string& out) const;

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
  std::u16string literal_;
  std::vector<Piece> pieces_;
};

}  // namespace regexp::engine
