// The one place that chooses how a search runs (strategy.h), and NewMatcher, which builds it. Entry points:
// ChooseStrategy, NewMatcher.
//
// The exact strategy, which decides every match and its groups (in this order):
//   - kStraight when the program never has a choice to go back to (StraightSupports): one pass per start, no
//     stack, the cheapest exact answer there is;
//   - kHandOver when the Pike VM serves the program or its written-out form (no backreferences; look-aheads
//     through the look oracle; Program::linear): the backtracker is the faster on ordinary patterns, and
//     beyond 8 x (n + 1) x program size steps or out of frames the Pike VM finishes in linear time
//     (engine.h);
//   - kBacktrack otherwise: backreferences (under the work budget), where no frameless matcher serves the
//     program.
// What comes before it, from the prefilter's facts (prefilter.h: one struct per strategy's data), all
// necessary conditions of a match:
//   - kNoMatch when the text is shorter than every match (Program::minLength; a counted loop too large to
//     write out would otherwise be tried at every start under the work budget), cannot end as every match
//     must, or holds no unit of the required set (EndFacts);
//   - kLiteralSet when every match starts with one of a set of literals that the vector scan finds at once
//     (BuildLiteralSet decides when that beats the prefix probes); the scan and its checks beat the DFA
//     on such alternations (a DNA text under IgnoreCase: 0.8 against 2.3 ms);
//   - kReverseInner when every match holds a literal past its start (a cut of the DFA's graph, of any
//     length; of up to three such literals the rarest in the text's first units) that is rare there (one
//     in 128 units; one in 16 for a literal that the part before it cannot read), and
//     the prefix probes (if any) hold at many more positions there: the literal's scan skips what the DFA
//     would pass unit by unit, and the reverse DFA runs back from each occurrence only as far as a match
//     can start. This serves a leading run before a literal too ("[\w.+-]+@...", "(\w+)@(\w+)\.com"): an
//     occurrence whose unit before no match can read is passed without running the automata. Not on short
//     texts (as kLazyDfa); the graph's size does not matter here, since the automata run only near the
//     occurrences;
//   - kLazyDfa for the programs the DFA serves (DfaSupports: no backreferences, look-aheads or counted
//     loops of groups; one-unit repeats up to 1,000 are unrolled in its graph) on texts long enough to
//     repay building its first states (kLazyDfaMinText), where the prefiltered matchers measured slower:
//     no prefilter narrows the starts (or only facts about the end and the required units do), or the prefix
//     probes hold at one position in kDenseCandidates or more of the text's first kDensitySample units (DNA
//     under IgnoreCase, a leading \b before word units), where the exact matcher would run at nearly every
//     position and the DFA passes each unit once; in both cases only when the graph is small enough that
//     few states cover the text (kSmallDfaNodes): a large one (a written-out [\s\S]{0,100}) builds states
//     for much of the text and thrashes its cache, slower than the prefix sets' check, which rules out most
//     candidates before the exact matcher runs;
//   - kWordRun when the pattern is a whole run C{n,} (WordRunData): the answer needs no exact matcher at all;
//   - kPrefix when the prefix sets are worth a scan (PrefixData), unless the candidates are dense and the
//     exact matchers' own start loop checks the unit before more cheaply than a call per candidate;
//   - else the exact strategy alone, its starts bounded by the last required unit.
// So the order reads: no-match, literal-set, reverse-inner, lazy-dfa, word-run, prefix, exact (straight,
// hand-over or backtrack): the automata first wherever they serve the program and pay on the text, the
// prefilters for what they do not serve or where a scan beats them.
// A new strategy is one more enumerator, one more rule here in its place in the order, and one more case in
// NewMatcher.
// Tests: tests/engine/strategy_test.cpp.
#include "regexp/engine/strategy.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "regexp/engine/dfa_plan.h"
#include "regexp/engine/lazy_dfa.h"
#include "regexp/engine/literal_set.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/prefilter.h"
#include "regexp/engine/program.h"
#include "regexp/engine/reverse_inner.h"
#include "regexp/engine/unit_search.h"

namespace regexp::engine {
namespace {

Strategy ExactStrategy(const Program& program) {
  if (program.straightServes) return Strategy::kStraight;
  if (program.linear || program.pikeServes) return Strategy::kHandOver;
  return Strategy::kBacktrack;
}

std::unique_ptr<Matcher> NewExact(Strategy exact, const Program& program, std::u16string_view text) {
  switch (exact) {
    case Strategy::kStraight: return NewStraightMatcher(program, text);
    case Strategy::kHandOver: return NewHandOverMatcher(program, text);
    default: return NewBacktrackMatcher(program, text);
  }
}

constexpr int kDensitySample = 4096;
constexpr int kDenseCandidates = 6;

bool CandidatesAreDense(const PrefixData& prefix, std::u16string_view text) {
  const int sample = std::min(kDensitySample, static_cast<int>(text.size()));
  const int enough = sample / kDenseCandidates;
  int hits = 0;
  for (int at = 0; at < sample && hits < enough; ++hits) {
    const int hit =
        ScanProbes(text, at, sample - 1, prefix.probes.data(), static_cast<int>(prefix.probes.size()));
    if (hit < 0) break;
    at = hit + 1;
  }
  return hits >= enough;
}

bool UseLazyDfa(const Program& program, std::u16string_view text) {
  if (!program.dfa || text.size() < kLazyDfaMinText) return false;
  const Prefilter* prefilter = program.prefilter.get();
  const bool onlyEndFacts = prefilter && prefilter->kind() == Prefilter::Kind::kNone;
  if (prefilter && !onlyEndFacts) {
    const PrefixData* prefix = prefilter->prefix ? &*prefilter->prefix : nullptr;
    if (!prefix || prefix->literalOnly || prefix->delimited || prefix->probes.empty() ||
        !CandidatesAreDense(*prefix, text))
      return false;
  }
  const DfaPlan* plan = DfaPlanOf(program);
  return plan && plan->graph.nodes.size() <= kSmallDfaNodes;
}

// The reverse-inner facts when that search pays on this text, else null.
const ReverseInner* ReverseInnerFor(const Program& program, std::u16string_view text) {
  if (!program.dfa || text.size() < kLazyDfaMinText) return nullptr;
  const DfaPlan* plan = DfaPlanOf(program);
  if (!plan || !plan->reverseInner) return nullptr;
  return PayingReverseInner(*plan->reverseInner, program.prefilter.get(), text);
}

const char* Name(Strategy s) {
  switch (s) {
    case Strategy::kNoMatch: return "no-match";
    case Strategy::kLazyDfa: return "lazy-dfa";
    case Strategy::kLiteralSet: return "literal-set";
    case Strategy::kReverseInner: return "reverse-inner";
    case Strategy::kWordRun: return "word-run";
    case Strategy::kPrefix: return "prefix";
    case Strategy::kStraight: return "straight";
    case Strategy::kBacktrack: return "backtrack";
    case Strategy::kHandOver: return "hand-over";
  }
  return "?";
}

}  // namespace

StrategyChoice ChooseStrategy(const Program& program, std::u16string_view text) {
  StrategyChoice choice;
  choice.exact = ExactStrategy(program);
  choice.first = choice.exact;
  if (static_cast<long long>(text.size()) < program.minLength) {
    choice.first = Strategy::kNoMatch;
    return choice;
  }
  if (program.prefilter) {
    const Prefilter& pf = *program.prefilter;
    if (pf.end.lastUnits && (text.empty() || !pf.end.lastUnits->Has(text.back()))) {
      choice.first = Strategy::kNoMatch;
      return choice;
    }
    if (pf.end.requiredUnits) {
      choice.lastStart = LastRequiredUnit(pf.end, text);
      if (choice.lastStart < 0) {
        choice.first = Strategy::kNoMatch;
        return choice;
      }
    }
  }
  if (program.prefilter && program.prefilter->literalSet) {
    choice.first = Strategy::kLiteralSet;
    return choice;
  }
  if ((choice.reverseInner = ReverseInnerFor(program, text))) {
    choice.first = Strategy::kReverseInner;
    return choice;
  }
  if (UseLazyDfa(program, text)) {
    choice.first = Strategy::kLazyDfa;
    return choice;
  }
  if (!program.prefilter) return choice;
  const Prefilter& pf = *program.prefilter;
  switch (pf.kind()) {
    case Prefilter::Kind::kWordRun: choice.first = Strategy::kWordRun; break;
    case Prefilter::Kind::kPrefix:
      if (!pf.StartLoopChecksBefore()) choice.first = Strategy::kPrefix;
      break;
    case Prefilter::Kind::kNone: break;
  }
  return choice;
}

const char* StrategyName(const StrategyChoice& choice) {
  static const auto kNames = [] {
    constexpr int kCount = static_cast<int>(Strategy::kHandOver) + 1;
    std::array<std::array<std::string, kCount>, kCount> names;
    for (int f = 0; f < kCount; ++f)
      for (int e = 0; e < kCount; ++e)
        names[f][e] = f == e ? Name(static_cast<Strategy>(f))
                             : std::string(Name(static_cast<Strategy>(f))) + "/" + Name(static_cast<Strategy>(e));
    return names;
  }();
  const bool alone = choice.first == Strategy::kNoMatch || choice.first == Strategy::kWordRun;
  return kNames[static_cast<int>(choice.first)][static_cast<int>(alone ? choice.first : choice.exact)].c_str();
}

std::unique_ptr<Matcher> NewExactMatcher(const Program& program, std::u16string_view text) {
  return NewExact(ExactStrategy(program), program, text);
}

std::unique_ptr<Matcher> NewMatcher(const Program& program, std::u16string_view text) {
  const StrategyChoice choice = ChooseStrategy(program, text);
  switch (choice.first) {
    case Strategy::kNoMatch: return NewNoMatchMatcher();
    case Strategy::kLazyDfa: return NewLazyDfaMatcher(program, text);
    case Strategy::kLiteralSet:
      return NewLiteralSetMatcher(program, *program.prefilter->literalSet, text, choice.lastStart);
    case Strategy::kReverseInner:
      return NewReverseInnerMatcher(program, *choice.reverseInner, text, choice.lastStart);
    case Strategy::kWordRun: return NewWordRunMatcher(program, text);
    case Strategy::kPrefix:
      return NewPrefixMatcher(program, text, choice.lastStart, NewExact(choice.exact, program, text));
    default: break;
  }
  if (choice.lastStart < INT_MAX)
    return NewBoundedMatcher(program, text, choice.lastStart, NewExact(choice.exact, program, text));
  return NewExact(choice.exact, program, text);
}

}  // namespace regexp::engine
