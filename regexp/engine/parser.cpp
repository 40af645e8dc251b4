// The parser: pattern text -> SyntaxTree. Entry point: Parse (syntax.h states the error positions).
// One left-to-right loop; open groups live on an explicit stack, so any nesting depth is safe.
// Tests: tests/engine/parser_test.cpp and the dialect tables of tests/engine/dialect_test.cpp.
#include <climits>
#include <string_view>

#include "regexp/engine/engine.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {
namespace {

// Accepts ASCII digits alone; digits of other scripts are read as ordinary units.
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsOctal(char16_t c) { return c >= u'0' && c <= u'7'; }
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
// The value 0..15 of a hex digit in either case, or -1, which ReadEscape takes as the sign that an
// escape is malformed.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Takes a 0-based pattern index and reports it 1-based, so an error at the first unit has position
// 1. It does not return, so callers go on without an else.
[[noreturn]] void Fail(ErrorCode code, std::size_t index) { throw RegexError(code, static_cast<int>(index) + 1); }

// What the last item of the current sequence is, for the quantifier rules.
enum class Last { kNothing, kAtom, kAnchor, kQuantified };

// A level of nesting that is still being read. `items` holds the nodes of the branch in progress,
// and "|" or the closing parenthesis folds them into one entry of `alternatives`. Both hold
// indexes into the tree's nodes.
struct OpenGroup {
  NodeKind kind;  // kGroup, kLook, or kEmpty for the whole pattern
  int index;      // capture number / negative flag
  std::size_t at;  // index of "("
  std::vector<int> alternatives;
  std::vector<int> items;
  Last last = Last::kNothing;
};

// One escape or literal read from the pattern: a unit, or a class escape (\d ...), or (outside classes) an
// assertion or backreference.
struct Atom {
  // For kClassEscape, `unit` holds the escape's letter (such as "d") rather than a unit to match;
  // `group` has a meaning for kBackRef alone.
  enum Kind { kUnit, kClassEscape, kWordBoundary, kNotWordBoundary, kBackRef } kind = kUnit;
  char16_t unit = 0;
  int group = 0;
  std::size_t length = 1;  // pattern units consumed
};

// Builds the tree bottom-up: nodes are appended to one vector and refer to each other by index, so
// growth of the vector breaks no link, and a node's kids are stored before it. Each handler takes
// the index of its construct, adds to the group on top of the stack, and returns the index where
// reading goes on. Run moves the tree out, so a Parser serves one pattern.
class Parser {
 public:
  explicit Parser(std::u16string_view pattern) : p_(pattern) {}

  SyntaxTree Run() {
    // The bottom entry stands for the whole pattern and is not popped, so stack_.back() is valid
    // throughout the loop.
    stack_.push_back(OpenGroup{NodeKind::kEmpty, 0, 0, {}, {}, Last::kNothing});
    std::size_t i = 0;
    while (i < p_.size()) {
      char16_t c = p_[i];
      switch (c) {
        case u'(': i = OpenParen(i); break;
        case u')': i = CloseParen(i); break;
        case u'|': {
          OpenGroup& g = stack_.back();
          // An empty branch still yields a node: "a|" gets a kEmpty second alternative, which
          // matches the empty string.
          g.alternatives.push_back(Sequence(g.items));
          g.items.clear();
          g.last = Last::kNothing;
          ++i;
          break;
        }
        case u'*': i = Quantify(i, 0, -1, i + 1); break;
        case u'+': i = Quantify(i, 1, -1, i + 1); break;
        case u'?': i = Quantify(i, 0, 1, i + 1); break;
        case u'{': {
          int min = 0, max = 0;
          std::size_t end = ParseBraces(i, &min, &max);
          // 0 can mean "not a quantifier" because a real end lies at least three units after the
          // "{".
          if (end != 0) {
            i = Quantify(i, min, max, end);
          } else {
            // Only the "{" is taken as a literal. In "x{,5}" the units ",5}" then go through this
            // loop as ordinary atoms.
            AddAtom(UnitNode(c));
            ++i;
          }
          break;
        }
        case u'^': AddAnchor(NodeKind::kBol); ++i; break;
        case u'$': AddAnchor(NodeKind::kEol); ++i; break;
        case u'.': {
          Node n;
          n.kind = NodeKind::kAny;
          AddAtom(Add(std::move(n)));
          ++i;
          break;
        }
        case u'[': i = ParseClass(i); break;
        case u'\\': i = ParseEscape(i); break;
        default: AddAtom(UnitNode(c)); ++i; break;
      }
    }
    // Reports the outermost group left open: "(a(b" fails at position 1, not at the inner
    // parenthesis.
    if (stack_.size() > 1) Fail(ErrorCode::kExpectedParen, stack_[1].at);
    OpenGroup& top = stack_.back();
    top.alternatives.push_back(Sequence(top.items));
    tree_.root = Alternation(top.alternatives);
    tree_.groupCount = captures_;
    return std::move(tree_);
  }

 private:
  int Add(Node n) {
    tree_.nodes.push_back(std::move(n));
    return static_cast<int>(tree_.nodes.size()) - 1;
  }
  int UnitNode(char16_t unit) {
    Node n;
    n.kind = NodeKind::kChar;
    n.unit = unit;
    return Add(std::move(n));
  }
  int ClassNode(ClassSet cls) {
    tree_.classes.push_back(std::move(cls));
    Node n;
    n.kind = NodeKind::kClass;
    n.index = static_cast<int>(tree_.classes.size()) - 1;
    return Add(std::move(n));
  }
  // Adds an item that a quantifier may follow. Closed groups come through here too, look-aheads
  // included, so "(?=a)*" is accepted.
  void AddAtom(int node) {
    stack_.back().items.push_back(node);
    stack_.back().last = Last::kAtom;
  }
  // Adds a zero-width item and marks it so that Quantify rejects "^*" or "\b+".
  void AddAnchor(NodeKind kind) {
    Node n;
    n.kind = kind;
    stack_.back().items.push_back(Add(std::move(n)));
    stack_.back().last = Last::kAnchor;
  }
  // Folds a branch into one node. A single item is returned as it is, without a kConcat around it;
  // no items give kEmpty.
  int Sequence(const std::vector<int>& items) {
    if (items.size() == 1) return items[0];
    Node n;
    n.kind = items.empty() ? NodeKind::kEmpty : NodeKind::kConcat;
    n.kids = items;
    return Add(std::move(n));
  }
  int Alternation(const std::vector<int>& alternatives) {
    if (alternatives.size() == 1) return alternatives[0];
    Node n;
    n.kind = NodeKind::kAlternate;
    n.kids = alternatives;
    return Add(std::move(n));
  }

  // Pushes a new level for "(", "(?:", "(?=" or "(?!". Any other unit after "(?", or the pattern's
  // end there, is a syntax error reported at the parenthesis.
  std::size_t OpenParen(std::size_t i) {
    OpenGroup g{NodeKind::kGroup, 0, i, {}, {}, Last::kNothing};
    std::size_t next = i + 1;
    if (next < p_.size() && p_[next] == u'?') {
      char16_t form = next + 1 < p_.size() ? p_[next + 1] : 0;
      if (form == u':') {
        // Captures are numbered from 1, so index 0 on a kGroup node marks a group that captures
        // nothing.
        g.index = 0;
      } else if (form == u'=' || form == u'!') {
        g.kind = NodeKind::kLook;
        g.index = form == u'!' ? 1 : 0;
      } else {
        Fail(ErrorCode::kSyntax, i);
      }
      next += 2;
    } else {
      // Numbers are given at the opening parenthesis, so in "((a)b)" the outer group is 1 and the
      // inner one is 2.
      g.index = ++captures_;
    }
    stack_.push_back(std::move(g));
    return next;
  }

  std::size_t CloseParen(std::size_t i) {
    // With the whole-pattern entry alone on the stack, this ")" has no partner.
    if (stack_.size() == 1) Fail(ErrorCode::kSyntax, i);
    OpenGroup& g = stack_.back();
    g.alternatives.push_back(Sequence(g.items));
    Node n;
    n.kind = g.kind;
    n.index = g.index;
    n.kids.push_back(Alternation(g.alternatives));
    // `g` refers into the stack and dangles after the pop, so the node must be complete by now.
    // The pop must also come before AddAtom, which adds to whichever group is then on top: the
    // parent.
    stack_.pop_back();
    AddAtom(Add(std::move(n)));
    return i + 1;
  }

  // "{n}", "{n,}", "{n,m}" at i: the index after it, or 0 when it is not a quantifier. Numbers above 2^31-1
  // are taken as 2^31-1.
  std::size_t ParseBraces(std::size_t i, int* min, int* max) {
    std::size_t j = i + 1;
    auto number = [&](int* out) {
      std::size_t start = j;
      long long v = 0;
      while (j < p_.size() && IsDigit(p_[j])) {
        v = v * 10 + (p_[j] - u'0');
        // Clamping at every digit keeps v * 10 + 9 well inside long long, however many digits
        // follow.
        if (v > INT_MAX) v = INT_MAX;
        ++j;
      }
      *out = static_cast<int>(v);
      return j > start;
    };
    if (!number(min)) return 0;
    if (j < p_.size() && p_[j] == u'}') {
      *max = *min;
      return j + 1;
    }
    if (j >= p_.size() || p_[j] != u',') return 0;
    ++j;
    if (j < p_.size() && p_[j] == u'}') {
      *max = -1;
      return j + 1;
    }
    if (!number(max)) return 0;
    if (j >= p_.size() || p_[j] != u'}') return 0;
    // Well-formed braces with the bounds reversed, such as "{3,2}", are an error and do not fall
    // back to literal text.
    if (*max < *min) Fail(ErrorCode::kSyntax, i);
    return j + 1;
  }

  // Wraps the last item of the current branch in a kRepeat node, which takes its place in `items`.
  // `end` is the index after the quantifier; a max of -1 means no upper bound.
  std::size_t Quantify(std::size_t at, int min, int max, std::size_t end) {
    OpenGroup& g = stack_.back();
    // One test covers a quantifier with nothing before it ("*a", "(|+"), one after an anchor, and
    // a second one in a row ("a**").
    if (g.last != Last::kAtom) Fail(ErrorCode::kUnexpectedQuantifier, at);
    Node n;
    n.kind = NodeKind::kRepeat;
    n.min = min;
    n.max = max;
    // This takes the "?" of "a+?" as the lazy mark. A further "?" reaches Quantify again and
    // fails, since the item is by then kQuantified.
    if (end < p_.size() && p_[end] == u'?') {
      n.greedy = false;
      ++end;
    }
    n.kids.push_back(g.items.back());
    g.items.back() = Add(std::move(n));
    g.last = Last::kQuantified;
    return end;
  }

  // Octal digits at j (p_[j] is a digit): the value and the units taken; 0 units for "8" and "9".
  std::size_t Octal(std::size_t j, char16_t* value) const {
    auto digit = [&](std::size_t k) { return k < p_.size() && IsOctal(p_[k]); };
    if (!digit(j)) return 0;
    int d1 = p_[j] - u'0';
    // Three digits are taken only when the first is at most 3, which keeps the value within 255:
    // "\377" is 3*64 + 7*8 + 7 = 255, while "\400" is "\40" (32) followed by a literal "0".
    if (d1 <= 3 && digit(j + 1) && digit(j + 2)) {
      *value = static_cast<char16_t>(d1 * 64 + (p_[j + 1] - u'0') * 8 + (p_[j + 2] - u'0'));
      return 3;
    }
    if (digit(j + 1)) {
      *value = static_cast<char16_t>(d1 * 8 + (p_[j + 1] - u'0'));
      return 2;
    }
    *value = static_cast<char16_t>(d1);
    return 1;
  }

  // The escape whose "\" is at i. Outside classes digits follow the backreference-or-octal rule; inside,
  // they are octal and "\b" is U+0008.
  Atom ReadEscape(std::size_t i, bool inClass) {
    // A lone "\" at the end of the pattern has nothing to escape.
    if (i + 1 >= p_.size()) Fail(ErrorCode::kSyntax, i);
    char16_t e = p_[i + 1];
    Atom a;
    a.length = 2;
    auto unit = [&](char16_t u) {
      a.kind = Atom::kUnit;
      a.unit = u;
    };
    switch (e) {
      case u'b':
        if (inClass) unit(0x08); else a.kind = Atom::kWordBoundary;
        return a;
      case u'B':
        if (inClass) unit(u'B'); else a.kind = Atom::kNotWordBoundary;
        return a;
      case u'd': case u'D': case u'w': case u'W': case u's': case u'S':
        a.kind = Atom::kClassEscape;
        a.unit = e;
        return a;
      case u'f': unit(0x0C); return a;
      case u'n': unit(0x0A); return a;
      case u'r': unit(0x0D); return a;
      case u't': unit(0x09); return a;
      case u'v': unit(0x0B); return a;
      case u'c':
        if (i + 2 < p_.size() && IsLetter(p_[i + 2])) {
          // The remainder gives both cases the same control unit: "A" (65) and "a" (97) both yield
          // 1.
          unit(static_cast<char16_t>(p_[i + 2] % 32));
          a.length = 3;
        } else {
          // Without a letter after it, "\c" stands for a plain "c", and reading goes on right
          // after it.
          unit(u'c');
        }
        return a;
      case u'x':
      case u'u': {
        std::size_t digits = e == u'x' ? 2 : 4;
        int v = 0;
        // The last digit sits at i + 1 + digits, so this bounds the reads in the loop below.
        bool ok = i + 1 + digits < p_.size();
        for (std::size_t k = 0; ok && k < digits; ++k) {
          int h = HexValue(p_[i + 2 + k]);
          if (h < 0) ok = false;
          v = v * 16 + h;
        }
        if (ok) {
          unit(static_cast<char16_t>(v));
          a.length = 2 + digits;
        } else {
          // A malformed escape stands for its own letter: "\x4g" matches the text "x4g".
          unit(e);
        }
        return a;
      }
      default: break;
    }
    if (!IsDigit(e)) {
      unit(e);
      return a;
    }
    // The choice depends on the groups opened so far, and two digits are tried before one. "\12"
    // is group 12 after twelve groups, group 1 and a literal "2" after three, and octal 10 after
    // none. So "\1(a)" starts with U+0001, while "(a\1)" refers to the group it stands in.
    if (!inClass && e != u'0') {
      int n = e - u'0';
      if (i + 2 < p_.size() && IsDigit(p_[i + 2])) {
        int nm = n * 10 + (p_[i + 2] - u'0');
        if (captures_ >= nm) {
          a.kind = Atom::kBackRef;
          a.group = nm;
          a.length = 3;
          return a;
        }
      }
      if (captures_ >= n) {
        a.kind = Atom::kBackRef;
        a.group = n;
        return a;
      }
    }
    char16_t value = 0;
    std::size_t taken = Octal(i + 1, &value);
    if (taken == 0) {
      unit(e);  // "\8", "\9"
    } else {
      unit(value);
      // The backslash plus the digits; unlike the other escapes, the letter position is itself the
      // first digit.
      a.length = 1 + taken;
    }
    return a;
  }

  std::size_t ParseEscape(std::size_t i) {
    Atom a = ReadEscape(i, false);
    switch (a.kind) {
      case Atom::kUnit: AddAtom(UnitNode(a.unit)); break;
      case Atom::kClassEscape: AddAtom(ClassNode(ClassEscape(a.unit))); break;
      case Atom::kWordBoundary: AddAnchor(NodeKind::kWordBoundary); break;
      case Atom::kNotWordBoundary: AddAnchor(NodeKind::kNotWordBoundary); break;
      case Atom::kBackRef: {
        Node n;
        n.kind = NodeKind::kBackRef;
        n.index = a.group;
        tree_.hasBackRefs = true;
        AddAtom(Add(std::move(n)));
        break;
      }
    }
    return i + a.length;
  }

  // Reads a bracket class from its "[" to the closing "]" and adds it as one atom. Ranges are kept
  // in pattern order and may overlap; negation is left as a flag on the set.
  std::size_t ParseClass(std::size_t open) {
    ClassSet cls;
    std::size_t j = open + 1;
    if (j < p_.size() && p_[j] == u'^') {
      cls.negated = true;
      ++j;
    }
    bool first = true;
    // One class member at j: a unit, or a class escape merged into the class (returns false then).
    auto member = [&](char16_t* unit) -> bool {
      if (p_[j] == u'\\') {
        Atom a = ReadEscape(j, true);
        j += a.length;
        if (a.kind == Atom::kClassEscape) {
          ClassSet e = ClassEscape(a.unit);
          // Negative escapes can be merged like the others because ClassEscape spells out their
          // complement: "[\Da]" needs no negation of its own.
          cls.ranges.insert(cls.ranges.end(), e.ranges.begin(), e.ranges.end());
          return false;
        }
        *unit = a.unit;
        return true;
      }
      *unit = p_[j++];
      return true;
    };
    for (;;) {
      if (j >= p_.size()) Fail(ErrorCode::kExpectedBracket, open);
      // A "]" right after "[" or "[^" is a member, so "[]a]" accepts "]" and "a", and "[]" alone
      // fails as unclosed.
      if (p_[j] == u']' && !first) break;
      first = false;
      std::size_t start = j;
      char16_t lo = 0;
      if (!member(&lo)) continue;
      // A "-" just before the closing bracket is no range: "[a-]" accepts "a" and "-". The check
      // also ensures that there is a unit for the upper end to read.
      if (j + 1 < p_.size() && p_[j] == u'-' && p_[j + 1] != u']') {
        ++j;
        char16_t hi = 0;
        if (!member(&hi)) {
          // A class escape cannot end a range: the "-" is literal.
          cls.ranges.push_back({lo, lo});
          cls.ranges.push_back({u'-', u'-'});
          continue;
        }
        // Equal ends are fine; "[z-a]" fails at the "z", where the range starts.
        if (hi < lo) Fail(ErrorCode::kInvalidRange, start);
        cls.ranges.push_back({lo, hi});
      } else {
        cls.ranges.push_back({lo, lo});
      }
    }
    AddAtom(ClassNode(std::move(cls)));
    return j + 1;
  }

  std::u16string_view p_;
  // Open groups, outermost first.
  std::vector<OpenGroup> stack_;
  SyntaxTree tree_;
  // Capturing groups opened so far, closed or not; ReadEscape decides between backreference and
  // octal by it.
  int captures_ = 0;
};

}  // namespace

// Gives the ranges of the six class escapes, ASCII-based for digits and word units. `negated` is
// not set even for the capital letters, since a caller that merges the ranges into a larger class
// would lose it.
ClassSet ClassEscape(char16_t letter) {
  ClassSet cls;
  switch (letter) {
    case u'd': case u'D': cls.ranges = {{u'0', u'9'}}; break;
    case u'w': case u'W': cls.ranges = {{u'0', u'9'}, {u'A', u'Z'}, {u'_', u'_'}, {u'a', u'z'}}; break;
    default: cls.ranges = {{0x09, 0x0D}, {u' ', u' '}}; break;  // \t \n \v \f \r and space
  }
  if (letter == u'D' || letter == u'W' || letter == u'S') {
    // The complement, written out, so that it can sit inside a bracket class.
    std::vector<ClassRange> out;
    // An int, because next passes 0xFFFF if a range ends there and would wrap to 0 as a char16_t.
    // The walk needs the ranges in ascending order, as they are listed above. For "\D" it emits
    // 0..0x2F before the digits, then 0x3A..0xFFFF.
    int next = 0;
    for (const ClassRange& r : cls.ranges) {
      if (r.lo > next) out.push_back({static_cast<char16_t>(next), static_cast<char16_t>(r.lo - 1)});
      next = r.hi + 1;
    }
    if (next <= 0xFFFF) out.push_back({static_cast<char16_t>(next), 0xFFFF});
    cls.ranges = std::move(out);
  }
  return cls;
}

SyntaxTree Parse(std::u16string_view pattern) { return Parser(pattern).Run(); }

}  // namespace regexp::engine
