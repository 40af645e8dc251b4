// The reverse-inner search: a literal every match holds past its start, found by the multi-literal scan; the
// lazy DFA's reverse automaton runs back from each occurrence to where a match can start, and the forward
// automaton (or the exact strategy) decides the match from there. Entry points: BuildReverseInner (with the
// DFA's plan), ReverseInnerPays (the chooser's test), NewReverseInnerMatcher (from NewMatcher).
//
// The literal is a chain of the graph's unit nodes that every path from the entry to a match passes (a cut),
// each accepting at most kMaxUnitsPerOffset units: " Holmes" in "[a-z]+ Holmes\b", "ing"
// in "\w+ing\b". The part of the pattern before it is P, and no match starts past its literal.
// Tests: tests/engine/reverse_inner_test.cpp (against the plain backtracker), work_bound_test.cpp.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "regexp/engine/dfa_plan.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/multi_literal.h"

namespace regexp::engine {

struct Prefilter;

// The facts of one program's reverse-inner search. Invariants: literal.size() >= kMinInnerLiteral; seeds
// sorted without repeats; searcher finds exactly the literal's occurrences; the part of the graph before the
// literal has at most kSmallDfaNodes nodes, so that few reverse states cover the spans it runs over (a
// written-out [\s\S]{0,100} before it would make nearly every span a new state).
//   - crossFree: no path from the entry to the literal reads the literal, and two occurrences never overlap.
//     Then a match that starts at or before an occurrence q passes the literal's first node at q or at an
//     occurrence before q, never after; seeds is {the literal's first node}, and the reverse run from q finds
//     the leftmost start of P ending there, which the forward automaton anchored there decides.
//   - otherwise (P may read the literal: "\w+ing"), seeds are every node the forward run can be at before
//     the literal: the reverse run from q finds the leftmost start of any match that is in P at q, and the
//     exact strategy decides the starts from there to q.
//   - forwardDfa: crossFree, and the whole graph is small enough for the forward automaton to decide the
//     match (else the exact strategy decides the window [s, q]).
struct ReverseInner {
  Literal literal;
  std::unique_ptr<const MultiLiteralSearcher> searcher;
  std::vector<int> seeds;
  bool crossFree = false;
  bool forwardDfa = false;
};

inline constexpr int kMinInnerLiteral = 3;

// The reverse-inner facts of a program and its DFA graph, or null when no cut literal of kMinInnerLiteral
// units lies past the start, the part before it is large, or the graph is too large to look for one.
std::unique_ptr<const ReverseInner> BuildReverseInner(const Program& program, const DfaGraph& graph);

// Whether the literal is rare in the text's first units and rarer than the prefix probes' candidates there
// (prefilter may be null): then its scan skips most of the text.
bool ReverseInnerPays(const ReverseInner& inner, const Prefilter* prefilter, std::u16string_view text);

// The matcher of a program with these facts (its DFA plan built) on one text; no match starts after bound.
std::unique_ptr<Matcher> NewReverseInnerMatcher(const Program& program, const ReverseInner& inner,
                                                std::u16string_view text, int bound);

}  // namespace regexp::engine
