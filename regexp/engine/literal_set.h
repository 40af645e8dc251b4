// The literal-set prefilter: the literals every match must start with, found once per compiled program, and
// the matcher that searches for all of them at once (multi_literal.h) and hands each place where one occurs
// to the exact matcher. Entry points: BuildLiteralSet (from BuildPrefilter), NewLiteralSetMatcher (from
// NewMatcher, strategy.cpp).
//
// The literals are the program's paths from its start, followed through alternatives and jumps, each up to
// where it meets something that is not a unit, its case-folded forms or a class of a few units (a repeat,
// a look-ahead, a large class): every match starts with one of them. Zero-width assertions and group ends on
// the way count as holding, so the set is a necessary condition and the exact matcher decides. When every path
// reaches the match whole without passing anything zero-width (and the program records no groups), each
// literal is a match of its own: the one found at a position, the lowest-indexed there, is the leftmost-first
// match, and no exact matcher runs (an alternation of words, "Sherlock|Holmes|Watson").
// Tests: tests/engine/multi_literal_test.cpp (the engine against the plain backtracker).
#pragma once

#include <memory>
#include <string_view>

#include "regexp/engine/matcher.h"
#include "regexp/engine/multi_literal.h"

namespace regexp::engine {

struct LiteralSet {
  std::unique_ptr<const MultiLiteralSearcher> searcher;
  bool wholeMatches = false;  // every literal is a whole match, in the program's order of preference
};

// The literal set of a program, or null when it has fewer than two literals, a path without units at its
// start, more literals than the searcher takes, or a literal shorter than kMinLiteralLength.
inline constexpr int kMinLiteralLength = 2;
std::shared_ptr<const LiteralSet> BuildLiteralSet(const Program& program);

// The units of a one-unit instruction when they are at most kMaxUnitsPerOffset (a unit, its case-folded
// forms, a small class): a literal's offset; false otherwise.
bool SmallUnits(const Program& program, const Inst& in, LiteralUnits& out);

// The matcher for a program with a literal set on one text; no match starts after bound.
std::unique_ptr<Matcher> NewLiteralSetMatcher(const Program& program, const LiteralSet& set, std::u16string_view text,
                                              int bound);

}  // namespace regexp::engine
