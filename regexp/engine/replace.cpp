// The replacement template: parsing once, expanding per match. Entry point: ReplaceTemplate (replace.h).
// Tests: tests/engine/replace_test.cpp.
#include "regexp/engine/replace.h"

namespace regexp::engine {

// Scans the replacement once from left to right, gathering literal text in one string and
// recording each piece as offsets into it, which stay valid as the string grows; group numbers are
// checked against groupCount here, because Part indexes the slots without a check.
ReplaceTemplate ReplaceTemplate::Parse(std::u16string_view r, int groupCount) {
  ReplaceTemplate t;
  auto literal = [&](std::u16string_view s) {
    // Neighbouring literals extend the last piece, so "a$$b" becomes one piece "a$b".
    if (!t.pieces_.empty() && t.pieces_.back().kind == kLiteral && t.pieces_.back().end == t.literal_.size()) {
      t.literal_ += s;
      t.pieces_.back().end = t.literal_.size();
      return;
    }
    std::size_t begin = t.literal_.size();
    t.literal_ += s;
    t.pieces_.push_back(Piece{kLiteral, begin, t.literal_.size()});
  };
  auto digit = [&](std::size_t i) { return i < r.size() && r[i] >= u'0' && r[i] <= u'9'; };
  for (std::size_t i = 0; i < r.size();) {
    if (r[i] != u'$' || i + 1 >= r.size()) {
      literal(r.substr(i, 1));
      ++i;
      continue;
    }
    char16_t c = r[i + 1];
    if (c == u'$') {
      literal(u"$");
      i += 2;
    } else if (c == u'&') {
      t.pieces_.push_back(Piece{0});
      i += 2;
    } else if (c == u'`') {
      t.pieces_.push_back(Piece{kBefore});
      i += 2;
    } else if (c == u'\'') {
      t.pieces_.push_back(Piece{kAfter});
      i += 2;
    } else if (digit(i + 1)) {
      int n = c - u'0';
      // With 3 groups, "$12" gives nn = 12, which is too large, so group 1 is taken and "2" is
      // read next as a literal.
      int nn = digit(i + 2) ? n * 10 + (r[i + 2] - u'0') : -1;
      if (nn >= 1 && nn <= groupCount) {
        t.pieces_.push_back(Piece{nn});
        i += 3;
      } else if (n >= 1 && n <= groupCount) {
        t.pieces_.push_back(Piece{n});
        i += 2;
      } else {
        literal(u"$");
        ++i;
      }
    } else {
      literal(u"$");
      ++i;
    }
  }
  // Appended last, so no piece's range includes it.
  t.literal_.append(kLiteralSlack, u'\0');
  return t;
}


}  // namespace regexp::engine
