// The reverse-inner search: a literal every match holds past its start, found by a scan for its rarest units; the
// lazy DFA's reverse automaton runs back from each occurrence to where a match can start, and the forward
// automaton (or the exact strategy) decides the match from there. Entry points: BuildReverseInner (with the
// DFA's plan), PayingReverseInner (the chooser's test, with SampleCandidates, the prefix probes' count that
// the chooser's tests share), NewReverseInnerMatcher (from NewMatcher).
//
// The literal is a chain of the graph's unit nodes that every path from the entry to a match passes (a cut),
// each accepting at most kMaxUnitsPerOffset units: " Holmes" in "[a-z]+ Holmes\b", "ing"
// in "\w+ing\b". The part of the pattern before it is P, and no match starts past its literal.
// Tests: tests/engine/reverse_inner_test.cpp (against the plain backtracker), work_bound_test.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "regexp/engine/dfa_plan.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/multi_literal.h"
#include "regexp/engine/unit_search.h"
#include "regexp/engine/unit_set.h"

namespace regexp::engine {

struct DfaStats;
struct Prefilter;

// The facts of one program's reverse-inner search. Invariants: literal not empty; seeds sorted without
// repeats; probes hold at every occurrence of the literal (each occurrence is then checked whole); the part of the graph before the
// literal has at most kSmallDfaNodes nodes, so that few reverse states cover the spans it runs over (a
// written-out [\s\S]{0,100} before it would make nearly every span a new state).
//   - crossFree: no path from the entry to the literal reads the literal, and two occurrences never overlap.
//     Then a match that starts at or before an occurrence q passes the literal's first node at q or at an
//     occurrence before q, never after; seeds is {the literal's first node}, and the reverse run from q finds
//     the leftmost start of P ending there, which the forward automaton anchored there decides.
//   - otherwise (P may read the literal: "\w+ing"), seeds are every node the forward run can be at before
//     the literal: the reverse run from q finds the leftmost start of any match that is in P at q, and the
//     exact strategy decides the starts from there to q.
//   - forwardDfa: the whole graph is small enough for the forward automaton, anchored at the reverse run's
//     start s, to decide the match there (else the exact strategy decides the window [s, q]). No match starts
//     in [lower, s), so a match at s is the leftmost, and the anchored run gives its leftmost-first end. When
//     s does not match: crossFree, no start in (s, q] does either (each passes the literal's first node at q
//     only through the same reverse state); otherwise one may, and the exact strategy decides the window
//     (s, q]. The next search starts at the end of the match found, past the occurrences it covered, so the
//     reverse spans and the windows stay disjoint; the forward runs are counted against a budget (past it
//     the exact strategy decides each window), so the search stays linear.
struct ReverseInner {
  Literal literal;
  std::vector<UnitProbe> probes;  // the literal's rarest offsets: every occurrence passes them
  bool probesAreLiteral = false;  // a probe at every offset of the literal: where they hold, it occurs
  std::vector<int> seeds;
  bool crossFree = false;
  bool forwardDfa = false;
  // crossFree: the units a match can read just before the literal, when not every unit. A match passes the
  // literal's first node at q only with text[q - 1] among them (the literal is never at a match's start).
  std::optional<UnitSet> unitBefore;
  // Another cut literal of the same program, shorter or as long, none of whose nodes is one of this one's:
  // in a given text it may be the rarer ("@" against ".com" in "(\\w+)@(\\w+)\\.com" over web pages).
  std::unique_ptr<const ReverseInner> next;
};

// The reverse-inner facts of a program and its DFA graph: its cut literals past the start whose part before
// is small (the longest first, the others chained by `next`), or null when there is none or the graph is too
// large to look for one.
std::unique_ptr<const ReverseInner> BuildReverseInner(const Program& program, const DfaGraph& graph);

// The prefix probes' candidates in a text's first units, for the chooser's tests (the reverse-inner rarity
// test, the DFA's density test): each unit of the sample is scanned at most once per search, however many
// tests ask, and each scan stops at the cap its test needs. Invariant: count_ candidates lie in [0, at_), and
// next_ is the first at or after at_ (kUnscanned: not looked for yet; -1: none in the sample).
class SampleCandidates {
 public:
  SampleCandidates(std::u16string_view text, const std::vector<UnitProbe>& probes, int sampleEnd)
      : text_(text), probes_(probes), end_(sampleEnd) {}

  // The candidates in [0, limit) when fewer than cap, else a number >= cap. A call's limit is never below an
  // earlier call's, nor above sampleEnd.
  int CountBelow(int limit, int cap) {
    int count = count_, at = at_, next = next_;  // in registers across the scans
    const UnitProbe* probes = probes_.data();
    const int probeCount = static_cast<int>(probes_.size());
    while (count < cap) {
      if (next == kUnscanned) next = at < end_ ? ScanProbes(text_, at, end_ - 1, probes, probeCount) : -1;
      if (next < 0 || next >= limit) break;
      ++count;
      at = next + 1;
      next = kUnscanned;
    }
    count_ = count;
    at_ = at;
    next_ = next;
    return count;
  }

 private:
  static constexpr int kUnscanned = -2;
  std::u16string_view text_;
  const std::vector<UnitProbe>& probes_;
  int end_;
  int at_ = 0;
  int count_ = 0;
  int next_ = kUnscanned;
};

// Of the cut literals from `inner` on (its `next` chain), the rarest in the text's first units, when it is rare
// there and rarer than the prefix probes' candidates (candidates null: the program has no prefix probes): then
// its scan skips most of the text. Null when none is. The candidates' sample covers the literals' (at least
// min(4096, text / 8) units).
const ReverseInner* PayingReverseInner(const ReverseInner& inner, SampleCandidates* candidates,
                                       std::u16string_view text);

// The matcher of a program with these facts (its DFA plan built) on one text; no match starts after bound.
std::unique_ptr<Matcher> NewReverseInnerMatcher(const Program& program, const ReverseInner& inner,
                                                std::u16string_view text, int bound);

// What the automata of a matcher made by NewReverseInnerMatcher did so far (LazyDfaStatsOf, lazy_dfa.h); all
// zero for any other matcher.
DfaStats ReverseInnerDfaStatsOf(const Matcher& matcher);

}  // namespace regexp::engine
