// The syntax tree of a pattern and its parser. Entry point: Parse.
//
// The parser is a loop over the pattern with an explicit stack of open groups, so the nesting depth of the
// pattern never reaches the machine stack. It reports the first fault met in a left-to-right scan, as
// RegexError with a 1-based position:
//   5017 unknown "(?" form -> at its "("; stray ")" -> at it; "\" at the end -> at the "\";
//        "{n,m}" with m < n -> at the "{"
//   5018 quantifier with nothing to repeat, doubled, or on "^ $ \b \B" -> at the quantifier's first character
//   5019 "[" without "]" -> at the "["   (found when the scan reaches the end inside the class)
//   5020 "(" without ")" -> at the leftmost "(" still open at the end of the pattern
//   5021 range out of order -> at the range's first character
// Tests: tests/engine/parser_test.cpp.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace regexp::engine {

enum class NodeKind : std::uint8_t {
  kEmpty,            // matches the empty text
  kChar,             // unit
  kAny,              // any unit but "\n"
  kClass,            // index: into SyntaxTree::classes
  kBol,              // "^"
  kEol,              // "$"
  kWordBoundary,     // "\b"
  kNotWordBoundary,  // "\B"
  kBackRef,          // index: group number (1-based)
  kGroup,            // index: capture group number, 0 for "(?:"; kids[0] the body
  kLook,             // index: 1 for "(?!", 0 for "(?="; kids[0] the body
  kConcat,           // kids in order
  kAlternate,        // kids in order of preference
  kRepeat,           // kids[0] repeated min..max times (max -1: no bound), greedy or lazy
};

struct ClassRange {
  char16_t lo;
  char16_t hi;  // lo <= hi
};

// A bracket class or a class escape as written: the ranges (in any order, may overlap) and "^".
struct ClassSet {
  std::vector<ClassRange> ranges;
  bool negated = false;
};

struct Node {
  NodeKind kind = NodeKind::kEmpty;
  char16_t unit = 0;
  int index = 0;
  int min = 0;
  int max = 0;
  bool greedy = true;
  std::vector<int> kids;  // every kid's index is smaller than this node's: the tree is stored in post-order
};

struct SyntaxTree {
  std::vector<Node> nodes;
  std::vector<ClassSet> classes;
  int root = 0;
  int groupCount = 0;
  bool hasBackRefs = false;
};

// Throws RegexError (5017-5021) for a bad pattern.
SyntaxTree Parse(std::u16string_view pattern);

// The ranges of \d, \w, \s (negated false) and \D, \W, \S (negated true) as written in a pattern.
ClassSet ClassEscape(char16_t letter);

}  // namespace regexp::engine
