// The naive reference matcher: a recursive-descent parser into a small tree and a continuation-passing
// backtracking interpreter over it, both written for obviousness, not speed. Entry point and bounds:
// reference_matcher.h. Tests: tests/reference/case_file_test.cpp, tests/reference/differential_test.cpp.
#include "reference_matcher.h"

#include <array>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

namespace reference {
namespace {

// ReferenceError carries these numbers, and the differential test compares them and the position
// with what the engine reports, so changing a value turns up as a compile mismatch.
constexpr int kSyntax = 5017;
constexpr int kUnexpectedQuantifier = 5018;
constexpr int kExpectedBracket = 5019;
constexpr int kExpectedParen = 5020;
constexpr int kInvalidRange = 5021;

// ---- canonicalisation -------------------------------------------------------------------------------------

struct CaseTables {
  // Indexed by code unit; maps a unit to the value that stands for it when case is ignored, or to
  // itself.
  std::array<char16_t, 65536> canon{};
  std::vector<std::vector<char16_t>> inverse;  // canonical value -> every unit with that canonical value
  // True once at least one mapping from the data file was accepted.
  bool complete = false;
};

// Built on the first call and read-only afterwards; the function-local static makes that first
// call thread-safe. The steps depend on their order: identity, then file mappings, then the ASCII
// fallback, and the inverse last because it reads the finished canon.
const CaseTables& Tables() {
  static const CaseTables tables = [] {
    CaseTables t;
    for (int u = 0; u < 65536; ++u) t.canon[u] = static_cast<char16_t>(u);
    // If the file can't be opened, the read loop runs zero times and the fallback below takes
    // over.
    std::ifstream data("/usr/share/unicode/UnicodeData.txt");
    std::string line;
    while (std::getline(data, line)) {
      std::vector<std::string> fields;
      std::stringstream in(line);
      std::string field;
      while (std::getline(in, field, ';')) fields.push_back(field);
      // Field 12 of UnicodeData.txt is the simple uppercase mapping: the row for 0061 has 0041
      // there. Rows without one keep the identity set above.
      if (fields.size() < 13 || fields[12].empty()) continue;
      const unsigned long code = std::stoul(fields[0], nullptr, 16);
      const unsigned long upper = std::stoul(fields[12], nullptr, 16);
      if (code > 0xFFFF || upper > 0xFFFF) continue;  // a mapping outside 16 bits keeps the unit
      // For example 017F has uppercase 0053; accepting it would make "s" and U+017F match each
      // other when case is ignored.
      if (code >= 128 && upper < 128) continue;       // non-ASCII to ASCII keeps the unit
      t.canon[code] = static_cast<char16_t>(upper);
      t.complete = true;
    }
    if (!t.complete) {
      for (int u = 'a'; u <= 'z'; ++u) t.canon[u] = static_cast<char16_t>(u - 'a' + 'A');
    }
    t.inverse.resize(65536);
    // Each unit lands in exactly one list, so inverse[canon[c]] contains at least c itself. For
    // "a", canon gives 0x41 and the list there holds both 0x41 and 0x61.
    for (int u = 0; u < 65536; ++u) t.inverse[t.canon[u]].push_back(static_cast<char16_t>(u));
    return t;
  }();
  return tables;
}

// ASCII only, and not case-folded: \b and \B call this directly, whatever the flags.
bool IsWordUnit(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsDigitUnit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsSpaceUnit(char16_t c) { return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v'; }
bool IsHex(char16_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Requires IsHex(c); any other unit falls through to the last line and gives a meaningless number.
int HexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// ---- the tree ---------------------------------------------------------------------------------------------

enum class Kind { kSet, kSeq, kAlt, kGroup, kLook, kRepeat, kBol, kEol, kWordBoundary, kNotWordBoundary, kBackRef };

// A set of code units: the listed ranges and class escapes ('d' 'D' 'w' 'W' 's' 'S'), or every unit but "\n"
// for dot; negate inverts the answer after the (case-folded) membership test, as a [^...] class does.
struct CharSet {
  // Both ends are inclusive, and ParseClass rejects lo > hi before adding a pair.
  std::vector<std::pair<char16_t, char16_t>> ranges;
  std::vector<char> escapes;
  bool dot = false;
  bool negate = false;

  // Answers for the raw unit and leaves negate out, since SetMatches may ask about several case
  // variants before it inverts the result once.
  bool HasMember(char16_t c) const {
    if (dot) return c != '\n';
    for (const auto& [lo, hi] : ranges) {
      if (c >= lo && c <= hi) return true;
    }
    for (char e : escapes) {
      switch (e) {
        case 'd':
          if (IsDigitUnit(c)) return true;
          break;
        case 'D':
          if (!IsDigitUnit(c)) return true;
          break;
        case 'w':
          if (IsWordUnit(c)) return true;
          break;
        case 'W':
          if (!IsWordUnit(c)) return true;
          break;
        case 's':
          if (IsSpaceUnit(c)) return true;
          break;
        case 'S':
          if (!IsSpaceUnit(c)) return true;
          break;
      }
    }
    return false;
  }
};

}  // namespace

// kind decides which of the other fields mean anything. The parser fills the tree and the
// interpreter reads it through const references, so one tree serves repeated matches.
struct Node {
  Kind kind = Kind::kSeq;
  CharSet set;                              // kSet
  std::vector<std::shared_ptr<Node>> kids;  // kSeq, kAlt; one child for kGroup, kLook, kRepeat
  int group = 0;                            // kGroup: capture number, 0 for (?: ); kBackRef: the group
  bool positive = true;                     // kLook
  int min = 0, max = -1;                    // kRepeat; max -1 = no upper bound
  bool greedy = true;                       // kRepeat
};

namespace {

using NodePtr = std::shared_ptr<Node>;

// The defaults carry meaning: a fresh kGroup is non-capturing, a fresh kLook is positive and a
// fresh kRepeat is greedy, so the parser sets just the exceptions.
NodePtr MakeNode(Kind kind) {
  auto n = std::make_shared<Node>();
  n->kind = kind;
  return n;
}
// A literal is a one-unit set, so it goes through the same case folding in SetMatches as a class
// does.
NodePtr MakeChar(char16_t c) {
  auto n = MakeNode(Kind::kSet);
  n->set.ranges.push_back({c, c});
  return n;
}

// ---- the parser -------------------------------------------------------------------------------------------

class Parser {
 public:
  // Keeps a view, not a copy: the pattern must outlive the parser. The finished tree holds no
  // reference to it.
  explicit Parser(std::u16string_view p) : p_(p) {}

  NodePtr ParseAll() {
    NodePtr root = ParseAlternatives();
    if (i_ < p_.size()) Fail(kSyntax, i_);  // only a stray ")" stops the top level early
    return root;
  }
  // The total is final only after ParseAll has returned; Compile reads it in that order.
  int Groups() const { return groups_; }

 private:
  // Indexes inside the parser are 0-based while reported positions are 1-based, hence the + 1.
  [[noreturn]] void Fail(int code, std::size_t index) { throw ReferenceError{code, static_cast<int>(index) + 1}; }
  bool At(char16_t c) const { return i_ < p_.size() && p_[i_] == c; }

  // A branch may be empty: "a|" yields two kids, the second an empty sequence that matches the
  // empty string. A pattern without "|" still gets a kAlt with one kid.
  NodePtr ParseAlternatives() {
    auto alt = MakeNode(Kind::kAlt);
    alt->kids.push_back(ParseSequence());
    while (At('|')) {
      ++i_;
      alt->kids.push_back(ParseSequence());
    }
    return alt;
  }

  // Does {digits}, {digits,} or {digits,digits} start at j? Fills the bounds and the index after "}".
  bool BracesAt(std::size_t j, int& min, int& max, std::size_t& after) const {
    if (j >= p_.size() || p_[j] != '{') return false;
    std::size_t k = j + 1;
    // Reads digits from k onwards and returns false if there were none, having still written 0 to
    // out.
    auto number = [&](int& out) {
      std::size_t start = k;
      long long v = 0;
      while (k < p_.size() && IsDigitUnit(p_[k])) {
        // Saturates instead of overflowing on long digit runs; such a count is then far over the
        // bound checked in ParseSequence.
        v = std::min<long long>(v * 10 + (p_[k] - '0'), 0x7FFFFFFF);
        ++k;
      }
      out = static_cast<int>(v);
      return k > start;
    };
    if (!number(min)) return false;
    max = min;
    if (k < p_.size() && p_[k] == ',') {
      ++k;
      // "{2,}" has no second number, so max becomes -1 for unbounded; "{2}" skips this block and
      // keeps max equal to min.
      if (!number(max)) max = -1;
    }
    // Anything malformed, such as "{2" or "{,5}", is no quantifier, and the brace is then parsed
    // as an ordinary character.
    if (k >= p_.size() || p_[k] != '}') return false;
    after = k + 1;
    return true;
  }

  // Only looks ahead and leaves i_ alone, so it can be used both to reject a quantifier and to
  // decide whether to parse one.
  bool QuantifierAt(std::size_t j) const {
    if (j >= p_.size()) return false;
    if (p_[j] == '*' || p_[j] == '+' || p_[j] == '?') return true;
    int a, b;
    std::size_t after;
    return BracesAt(j, a, b, after);
  }

  // Stops in front of "|" or ")" without consuming it; ParseAlternatives, ParseAtom or ParseAll
  // decides what that character means.
  NodePtr ParseSequence() {
    auto seq = MakeNode(Kind::kSeq);
    while (i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
      // Catches a quantifier with nothing before it, as in "*a" or "a|+".
      if (QuantifierAt(i_)) Fail(kUnexpectedQuantifier, i_);
      bool quantifiable = true;
      NodePtr atom = ParseAtom(quantifiable);
      if (QuantifierAt(i_)) {
        // The error points at the quantifier, not the atom: "^*" reports position 2.
        if (!quantifiable) Fail(kUnexpectedQuantifier, i_);
        auto rep = MakeNode(Kind::kRepeat);
        if (p_[i_] == '*') {
          rep->min = 0;
          rep->max = -1;
          ++i_;
        } else if (p_[i_] == '+') {
          rep->min = 1;
          rep->max = -1;
          ++i_;
        } else if (p_[i_] == '?') {
          rep->min = 0;
          rep->max = 1;
          ++i_;
        } else {
          std::size_t after = 0;
          // The result can be ignored because QuantifierAt has just accepted the same braces at
          // i_.
          BracesAt(i_, rep->min, rep->max, after);
          // Reversed bounds are a syntax error at the brace, so "a{3,2}" reports position 2. This
          // comes before the size check, so a reversed pair is an error even when its counts are
          // huge.
          if (rep->max != -1 && rep->max < rep->min) Fail(kSyntax, i_);
          if (rep->min > kMaxRepeatCount || rep->max > kMaxRepeatCount) {
            throw ReferenceUnsupported("counted repetition above the reference's bound");
          }
          i_ = after;
        }
        // The lazy mark has to be consumed before the check below, or the "?" of "a*?" would be
        // taken for a second quantifier.
        if (At('?')) {
          rep->greedy = false;
          ++i_;
        }
        rep->kids.push_back(atom);
        atom = rep;
        if (QuantifierAt(i_)) Fail(kUnexpectedQuantifier, i_);
      }
      seq->kids.push_back(atom);
    }
    return seq;
  }

  // Expects i_ inside the pattern and not on "|", ")" or a quantifier. It clears quantifiable for
  // "^", "$", \b and \B and otherwise leaves the caller's true, so groups and lookaheads can be
  // repeated.
  NodePtr ParseAtom(bool& quantifiable) {
    const std::size_t start = i_;
    const char16_t c = p_[i_];
    switch (c) {
      case '(': {
        ++i_;
        NodePtr node;
        if (At('?')) {
          ++i_;
          if (At(':'))
            node = MakeNode(Kind::kGroup);
          else if (At('='))
            node = MakeNode(Kind::kLook);
          else if (At('!')) {
            node = MakeNode(Kind::kLook);
            node->positive = false;
          } else
            Fail(kSyntax, start);
          ++i_;
        } else {
          node = MakeNode(Kind::kGroup);
          // Numbered at the opening parenthesis, before the body is parsed, so numbers follow the
          // order of "(" and a \1 inside group 1 already counts as a back reference.
          node->group = ++groups_;
        }
        try {
          node->kids.push_back(ParseAlternatives());
        } catch (ReferenceError& e) {
          // An inner group that never closes leaves this one open too: the leftmost open group is the fault.
          if (e.code == kExpectedParen) e.position = static_cast<int>(start) + 1;
          // The exception was caught by reference, so the changed position travels on. In "((a"
          // the inner group reports 2 and the outer one rewrites it to 1.
          throw;
        }
        if (!At(')')) Fail(kExpectedParen, start);
        ++i_;
        return node;
      }
      case '[':
        return ParseClass();
      case '.': {
        ++i_;
        auto n = MakeNode(Kind::kSet);
        n->set.dot = true;
        return n;
      }
      case '^':
        ++i_;
        quantifiable = false;
        return MakeNode(Kind::kBol);
      case '$':
        ++i_;
        quantifiable = false;
        return MakeNode(Kind::kEol);
      case '\\':
        return ParseEscape(quantifiable);
      // This also takes "]", "}" and a "{" that starts no valid quantifier as literals.
      default:
        ++i_;
        return MakeChar(c);
    }
  }

  NodePtr ParseEscape(bool& quantifiable) {
    const std::size_t start = i_;
    if (i_ + 1 >= p_.size()) Fail(kSyntax, start);
    const char16_t c = p_[i_ + 1];
    if (c == 'b' || c == 'B') {
      i_ += 2;
      quantifiable = false;
      return MakeNode(c == 'b' ? Kind::kWordBoundary : Kind::kNotWordBoundary);
    }
    if (c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S') {
      i_ += 2;
      auto n = MakeNode(Kind::kSet);
      n->set.escapes.push_back(static_cast<char>(c));
      return n;
    }
    // Only groups opened so far count. With one group, \12 is a reference to group 1 followed by a
    // literal "2"; with none, it is octal 12, the newline. Likewise the \1 in "\1(a)" is the unit
    // with value 1.
    if (IsDigitUnit(c)) {
      const int d1 = c - '0';
      const bool two = i_ + 2 < p_.size() && IsDigitUnit(p_[i_ + 2]);
      if (two) {
        const int nm = d1 * 10 + (p_[i_ + 2] - '0');
        if (nm >= 1 && nm <= groups_) return BackRef(nm, 3);
      }
      if (d1 >= 1 && d1 <= groups_) return BackRef(d1, 2);
      ++i_;
      return MakeChar(Octal());
    }
    ++i_;
    return MakeChar(CharacterEscape());
  }

  // length includes the backslash: 2 for \1, 3 for \12.
  NodePtr BackRef(int group, std::size_t length) {
    i_ += length;
    auto n = MakeNode(Kind::kBackRef);
    n->group = group;
    return n;
  }

  // At the first digit after "\": octal of up to three digits while the value stays within 255; "8" and "9"
  // stand for themselves.
  char16_t Octal() {
    if (p_[i_] == '8' || p_[i_] == '9') return p_[i_++];
    int value = 0;
    for (int count = 0; count < 3 && i_ < p_.size() && p_[i_] >= '0' && p_[i_] <= '7'; ++count) {
      const int next = value * 8 + (p_[i_] - '0');
      // The digit that would pass 255 stays unread: "\400" gives 32, a space, followed by a
      // literal "0".
      if (next > 255) break;
      value = next;
      ++i_;
    }
    return static_cast<char16_t>(value);
  }

  // At the character after "\" (not a digit, not a class escape): the unit it stands for.
  char16_t CharacterEscape() {
    const char16_t c = p_[i_++];
    switch (c) {
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case 'v':
        return '\v';
      case 'c':
        if (i_ < p_.size() && ((p_[i_] >= 'a' && p_[i_] <= 'z') || (p_[i_] >= 'A' && p_[i_] <= 'Z'))) {
          // Upper and lower case give the same control unit: "A" is 65 and "a" is 97, and both
          // leave 1.
          return static_cast<char16_t>(p_[i_++] % 32);
        }
        return 'c';
      case 'x':
        // Without two hex digits the escape is just "x" and what follows is parsed normally, so
        // "\x4" matches "x4". "\x41" gives 4 * 16 + 1 = 65.
        if (i_ + 1 < p_.size() && IsHex(p_[i_]) && IsHex(p_[i_ + 1])) {
          const int v = HexValue(p_[i_]) * 16 + HexValue(p_[i_ + 1]);
          i_ += 2;
          return static_cast<char16_t>(v);
        }
        return 'x';
      case 'u':
        if (i_ + 3 < p_.size() && IsHex(p_[i_]) && IsHex(p_[i_ + 1]) && IsHex(p_[i_ + 2]) && IsHex(p_[i_ + 3])) {
          int v = 0;
          for (int k = 0; k < 4; ++k) v = v * 16 + HexValue(p_[i_ + k]);
          i_ += 4;
          return static_cast<char16_t>(v);
        }
        return 'u';
      default:
        return c;
    }
  }

  // One member of a class at i_: a unit (returns true) or a class escape added to the set (returns false).
  bool ClassAtom(CharSet& set, char16_t& unit) {
    // The caller guarantees i_ is inside the pattern. When this returns false, unit is left
    // untouched.
    if (p_[i_] != '\\') {
      unit = p_[i_++];
      return true;
    }
    if (i_ + 1 >= p_.size()) Fail(kSyntax, i_);  // a backslash at the very end, inside a class or not
    const char16_t c = p_[i_ + 1];
    if (c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S') {
      set.escapes.push_back(static_cast<char>(c));
      i_ += 2;
      return false;
    }
    ++i_;
    // Inside a class \b is the backspace unit, not a word boundary, and digits are octal, not back
    // references.
    if (c == 'b') {
      ++i_;
      unit = 0x08;
    } else if (IsDigitUnit(c)) {
      unit = Octal();
    } else {
      unit = CharacterEscape();
    }
    return true;
  }

  NodePtr ParseClass() {
    const std::size_t start = i_;
    ++i_;
    auto n = MakeNode(Kind::kSet);
    if (At('^')) {
      n->set.negate = true;
      ++i_;
    }
    bool first = true;
    while (true) {
      if (i_ >= p_.size()) Fail(kExpectedBracket, start);
      // A "]" in first place is a literal, also after "^": "[]a]" holds "]" and "a". An empty
      // class therefore can't be written.
      if (p_[i_] == ']' && !first) {
        ++i_;
        return n;
      }
      first = false;
      // A reversed range is reported at its lower end, so "[b-a]" gives position 2.
      const std::size_t atomStart = i_;
      char16_t lo = 0;
      const bool loIsUnit = ClassAtom(n->set, lo);
      // A "-" right before "]" is left for the next round as a literal, as in "[a-]". The bounds
      // test also ensures that ClassAtom has a character to read for the upper end.
      if (i_ + 1 < p_.size() && p_[i_] == '-' && p_[i_ + 1] != ']') {
        ++i_;
        char16_t hi = 0;
        const bool hiIsUnit = ClassAtom(n->set, hi);
        // Must come before the comparison below, since lo or hi is still 0 when that end was a
        // class escape.
        if (!loIsUnit || !hiIsUnit) throw ReferenceUnsupported("class escape as a range end");
        if (lo > hi) Fail(kInvalidRange, atomStart);
        n->set.ranges.push_back({lo, hi});
      } else if (loIsUnit) {
        n->set.ranges.push_back({lo, lo});
      }
    }
  }

  std::u16string_view p_;
  std::size_t i_ = 0;
  int groups_ = 0;
};

// ---- the interpreter --------------------------------------------------------------------------------------

using Caps = std::vector<int>;
using Cont = std::function<bool(int, const Caps&)>;

// State of one attempt at one start position. MatchAt creates a new one each time, so the step
// budget applies per start, not per text.
struct Context {
  std::u16string_view text;
  bool ignoreCase;
  bool multiline;
  std::uint64_t budget;
  std::uint64_t steps = 0;
};

bool SetMatches(const CharSet& set, char16_t c, bool ignoreCase) {
  bool found = false;
  if (!ignoreCase) {
    found = set.HasMember(c);
  } else {
    const CaseTables& t = Tables();
    // Inverting once after the loop matters: for [^a] on "A" the variants are "A" and "a", "a" is
    // a member, and the result is no match. Inverting per variant would let "A" through.
    for (char16_t u : t.inverse[t.canon[c]]) {
      if (set.HasMember(u)) {
        found = true;
        break;
      }
    }
  }
  return found != set.negate;
}

// Used for multiline "^" and "$". It is wider than what dot excludes, so in "a\r\nb" a multiline
// "^" also holds between the CR and the LF.
bool IsLineEnd(char16_t c) { return c == '\n' || c == '\r'; }

// The contract of the interpreter: k receives the end position and the captures and tries the rest
// of the pattern. True means the whole match succeeded and stops the search; false sends the
// callee on to its next option. Captures are passed as const and copied when changed, so
// backtracking has nothing to undo.
bool Match(const Node& n, int pos, const Caps& caps, const Cont& k, Context& cx);

// The lambda captures by reference, which holds because it is called only while this frame is
// still on the stack.
bool MatchSequence(const Node& n, std::size_t index, int pos, const Caps& caps, const Cont& k, Context& cx) {
  if (index == n.kids.size()) return k(pos, caps);
  return Match(
      *n.kids[index], pos, caps, [&](int next, const Caps& c) { return MatchSequence(n, index + 1, next, c, k, cx); },
      cx);
}

// ECMAScript's RepeatMatcher, without its reset of the captures inside the atom at each iteration.
bool MatchRepeat(const Node& n, int min, int max, int pos, const Caps& caps, const Cont& k, Context& cx) {
  // Reached for {0} and once the allowed iterations are used up; the unbounded -1 never gets here.
  if (max == 0) return k(pos, caps);
  const Cont afterIteration = [&](int next, const Caps& c) {
    // Without this, "(?:a*)*" would iterate forever at one position. Required iterations may be
    // empty, so "(?:a*){2}" matches an empty text.
    if (min == 0 && next == pos) return false;  // an empty iteration past the minimum fails
    // For {1,2} the bounds go (1,2), (0,1), (0,0). Captures pass through unchanged, so after
    // "((a)|b)+" on "ab" group 2 still holds "a".
    return MatchRepeat(n, min == 0 ? 0 : min - 1, max == -1 ? -1 : max - 1, next, c, k, cx);
  };
  if (min != 0) return Match(*n.kids[0], pos, caps, afterIteration, cx);
  // Lazy and greedy differ only in order: lazy tries the rest of the pattern before another
  // iteration, greedy after it.
  if (!n.greedy) {
    if (k(pos, caps)) return true;
    return Match(*n.kids[0], pos, caps, afterIteration, cx);
  }
  if (Match(*n.kids[0], pos, caps, afterIteration, cx)) return true;
  return k(pos, caps);
}

bool Match(const Node& n, int pos, const Caps& caps, const Cont& k, Context& cx) {
  // Bounds exponential backtracking. The exception leaves through Execute, and the differential
  // test then skips that text.
  if (++cx.steps > cx.budget) throw ReferenceUnsupported("step budget of the reference exceeded");
  const int length = static_cast<int>(cx.text.size());
  switch (n.kind) {
    case Kind::kSet:
      if (pos >= length || !SetMatches(n.set, cx.text[pos], cx.ignoreCase)) return false;
      return k(pos + 1, caps);
    case Kind::kSeq:
      return MatchSequence(n, 0, pos, caps, k, cx);
    case Kind::kAlt:
      // The first branch that lets the rest succeed wins, not the longest: "a|ab" on "ab" takes
      // "a", while "(?:a|ab)$" falls back to "ab" because k is tried inside each branch.
      for (const auto& kid : n.kids) {
        if (Match(*kid, pos, caps, k, cx)) return true;
      }
      return false;
    case Kind::kGroup:
      if (n.group == 0) return Match(*n.kids[0], pos, caps, k, cx);
      return Match(
          *n.kids[0], pos, caps,
          [&](int next, const Caps& c) {
            // Written only once the body has matched, so a reference inside its own group sees the
            // earlier value or -1. Slots 2g and 2g + 1 hold start and end.
            Caps withGroup = c;
            withGroup[2 * n.group] = pos;
            withGroup[2 * n.group + 1] = next;
            return k(next, withGroup);
          },
          cx);
    case Kind::kLook: {
      Caps inside;
      const bool matched = Match(
          *n.kids[0], pos, caps,
          [&](int, const Caps& c) {
            // Returning true ends the search inside the lookahead at its first success; if the
            // rest fails later, no other way through it is tried.
            inside = c;
            return true;
          },
          cx);
      // Both forms continue at pos, as a lookahead consumes nothing. A positive one hands on the
      // captures made inside; a negative one goes on with those from before.
      if (n.positive) return matched && k(pos, inside);
      return !matched && k(pos, caps);
    }
    case Kind::kRepeat:
      return MatchRepeat(n, n.min, n.max, pos, caps, k, cx);
    case Kind::kBol:
      // The test for 0 comes first so that text[pos - 1] is not read before the start.
      if (pos == 0 || (cx.multiline && IsLineEnd(cx.text[pos - 1]))) return k(pos, caps);
      return false;
    case Kind::kEol:
      if (pos == length || (cx.multiline && IsLineEnd(cx.text[pos]))) return k(pos, caps);
      return false;
    case Kind::kWordBoundary:
    case Kind::kNotWordBoundary: {
      const bool before = pos > 0 && IsWordUnit(cx.text[pos - 1]);
      const bool after = pos < length && IsWordUnit(cx.text[pos]);
      // The edges of the text count as non-word, so on an empty text \B holds and \b does not.
      if ((before != after) == (n.kind == Kind::kWordBoundary)) return k(pos, caps);
      return false;
    }
    case Kind::kBackRef: {
      const int s = caps[2 * n.group], e = caps[2 * n.group + 1];
      // A group that has not matched stands for the empty string, so "(a)|\1b" matches "b".
      if (s < 0) return k(pos, caps);
      const int len = e - s;
      if (pos + len > length) return false;
      const CaseTables& t = Tables();
      for (int i = 0; i < len; ++i) {
        char16_t a = cx.text[s + i], b = cx.text[pos + i];
        if (cx.ignoreCase) {
          a = t.canon[a];
          b = t.canon[b];
        }
        if (a != b) return false;
      }
      return k(pos + len, caps);
    }
  }
  return false;
}

}  // namespace

char16_t Canonicalize(char16_t unit) { return Tables().canon[unit]; }
// False means that only a to z are folded, so case-insensitive answers for other letters differ
// from those with the full table.
bool CanonicalizeIsComplete() { return Tables().complete; }

ReferenceRegex ReferenceRegex::Compile(std::u16string_view pattern, bool ignoreCase, bool multiline) {
  // The length check precedes parsing and so also limits how deep the recursive parser can go.
  if (pattern.size() > kMaxPatternLength) throw ReferenceUnsupported("pattern longer than the reference's bound");
  Parser parser(pattern);
  ReferenceRegex regex;
  regex.root_ = parser.ParseAll();
  regex.groupCount_ = parser.Groups();
  regex.ignoreCase_ = ignoreCase;
  regex.multiline_ = multiline;
  return regex;
}

// Tries this one start and writes to match only on success. It works on the full text rather than
// a slice, so "^" and \b see what lies before start.
bool ReferenceRegex::MatchAt(std::u16string_view text, int start, ReferenceMatch& match) const {
  Context cx{text, ignoreCase_, multiline_, stepBudget_};
  // One pair per group plus pair 0 for the whole match, with -1 for a group that took no part; one
  // group needs four slots.
  const Caps initial(2 * (groupCount_ + 1), -1);
  Caps result;
  const bool matched = Match(
      *root_, start, initial,
      [&](int end, const Caps& c) {
        // Copied because c belongs to frames that are gone once Match returns. Pair 0 is still -1
        // here, as no group node writes it.
        result = c;
        result[0] = start;
        result[1] = end;
        return true;
      },
      cx);
  if (!matched) return false;
  match.groups.clear();
  for (int g = 0; g <= groupCount_; ++g) match.groups.push_back({result[2 * g], result[2 * g + 1]});
  return true;
}

std::vector<ReferenceMatch> ReferenceRegex::Execute(std::u16string_view text, bool global) const {
  if (text.size() > kMaxTextLength) throw ReferenceUnsupported("text longer than the reference's bound");
  std::vector<ReferenceMatch> matches;
  const int length = static_cast<int>(text.size());
  int from = 0;
  // The end of the text is a valid start, so an empty match there is found.
  while (from <= length) {
    ReferenceMatch m;
    int start = from;
    while (start <= length && !MatchAt(text, start, m)) ++start;
    if (start > length) break;
    matches.push_back(m);
    if (!global) break;
    // An empty match moves on by one, or the loop would find it again forever. "a*" on "ab" with
    // global gives [0,1], [1,1] and [2,2].
    from = m.End() == m.Start() ? m.End() + 1 : m.End();
  }
  return matches;
}

bool ReferenceRegex::Test(std::u16string_view text) const { return !Execute(text, false).empty(); }

std::u16string ReferenceRegex::Replace(std::u16string_view text, std::u16string_view replacement, bool global) const {
  std::u16string out;
  // End of the last match handled; the text between it and the next match is copied as it stands.
  // Replacing "a*" by "x" globally in "ab" gives "xxbx".
  int copied = 0;
  for (const ReferenceMatch& m : Execute(text, global)) {
    out.append(text.substr(copied, m.Start() - copied));
    auto group = [&](int g) {
      // An unmatched group adds nothing to the output.
      if (m.groups[g].first >= 0) {
        out.append(text.substr(m.groups[g].first, m.groups[g].second - m.groups[g].first));
      }
    };
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      const char16_t c = replacement[i];
      // A "$" at the very end of the template is a literal.
      if (c != '$' || i + 1 >= replacement.size()) {
        out.push_back(c);
        continue;
      }
      const char16_t next = replacement[i + 1];
      if (next == '$') {
        out.push_back('$');
        ++i;
      } else if (next == '&') {
        group(0);
        ++i;
      } else if (next == '`') {
        // Taken from the original text, not from the output built so far.
        out.append(text.substr(0, m.Start()));
        ++i;
      } else if (next == '\'') {
        out.append(text.substr(m.End()));
        ++i;
      } else if (IsDigitUnit(next)) {
        const bool two = i + 2 < replacement.size() && IsDigitUnit(replacement[i + 2]);
        const int nn = two ? (next - '0') * 10 + (replacement[i + 2] - '0') : -1;
        // Two digits are preferred if that group exists. With one group, "$12" is group 1 followed
        // by "2", and "$01" is group 1 as well.
        if (two && nn >= 1 && nn <= groupCount_) {
          group(nn);
          i += 2;
        } else if (next != '0' && next - '0' <= groupCount_) {
          group(next - '0');
          ++i;
        } else {
          // Only the "$" is written; the digit follows as a literal in the next round, so "$0"
          // stays "$0".
          out.push_back('$');
        }
      } else {
        out.push_back('$');
      }
    }
    copied = m.End();
  }
  // With no match copied is still 0, so the text comes back unchanged.
  out.append(text.substr(copied));
  return out;
}

}  // namespace reference
