// The reverse-inner search (reverse_inner.h): the analysis that finds the literal on the DFA's graph, the
// chooser's rarity test and the matcher. Entry points: BuildReverseInner, PayingReverseInner,
// NewReverseInnerMatcher.
//
// The matcher keeps one bound, lower: no match starts in [from, lower). For the first occurrence q >= lower
// of the literal, every match that starts in [lower, q] is, at q, at a node before the literal or at its
// first node (no occurrence lies in [lower, q) to have passed it at), so the reverse run from q, seeded with
// those nodes, gives the smallest start s >= lower any of them can have. The starts in [s, q] are then
// decided (by the forward automaton anchored at s when forwardDfa, the exact strategy on (s, q] when s fails
// and the literal is not cross-free; else by the exact strategy on that window), and when none matches,
// lower moves to q + 1. The reverse runs cover disjoint spans (lower, q]; the windows are
// disjoint; the forward runs are counted, and past kForwardFactor units per unit of text passed the exact
// strategy decides instead; a thrashing cache hands the rest of the search to the exact strategy. So the work
// stays linear, and each answer is the leftmost-first match.
// Tests: tests/engine/reverse_inner_test.cpp, tests/engine/work_bound_test.cpp.
#include "regexp/engine/reverse_inner.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "regexp/engine/analysis.h"
#include "regexp/engine/lazy_dfa.h"
#include "regexp/engine/literal_set.h"
#include "regexp/engine/prefilter.h"
#include "regexp/engine/program.h"

namespace regexp::engine {
namespace {

using Kind = DfaGraph::Kind;

// The analysis looks at graphs up to this size, and at the longest few candidate literals.
constexpr std::size_t kMaxAnalysedNodes = 4096;
constexpr int kCandidatesTried = 8;
// At most this many cut literals are kept, for the chooser to take the rarest in the text.
constexpr int kCutsKept = 3;
// The literal's occurrences are scanned for by its rarest units, at most this many offsets at once.
constexpr std::size_t kLiteralProbes = 2;
// The rarity test: the text's first units (kSample, at most a kSampleShare of the text) hold at most one
// occurrence per kRareShare units (kCrossFreeRareShare for a cross-free literal: on denser ones its
// per-occurrence work costs more than the DFA's pass, measured on texts of one "@" per 8 to 64 units), and
// the prefix probes hold at more than kPrefixShare times as many positions.
constexpr int kSample = 4096;
constexpr std::size_t kSampleShare = 8;
constexpr int kRareShare = 128;
constexpr int kCrossFreeRareShare = 16;  // for a cross-free literal
constexpr int kPrefixShare = 2;
// The forward runs may read kForwardFactor units per unit of text passed, plus kForwardSlack, before the
// exact strategy takes their place.
constexpr long long kForwardFactor = 4;
constexpr long long kForwardSlack = 4096;

bool RarestProbes(ReverseInner& inner);

class Analysis {
 public:
  Analysis(const Program& program, const DfaGraph& graph)
      : prog_(program), g_(graph), known_(program.insts.size(), kUnknown), units_(program.insts.size()) {}

  // The cut literals, longest first, each as its own facts chained by `next`; null when there is none.
  std::unique_ptr<const ReverseInner> Build() {
    const int count = static_cast<int>(g_.nodes.size());
    const std::vector<char> atStart = Reached(-1, true);
    std::vector<std::pair<int, int>> candidates;  // (-length, first node)
    for (int n = 0; n < count; ++n) {
      if (g_.nodes[n].kind != Kind::kUnit || atStart[n]) continue;
      const int length = static_cast<int>(Chain(n).size());
      if (length > 0) candidates.emplace_back(-length, n);
    }
    std::sort(candidates.begin(), candidates.end());
    std::vector<std::unique_ptr<ReverseInner>> cuts;
    std::vector<char> inKept(g_.nodes.size(), 0);  // the nodes of the literals kept: a part of one is no rarer
    int tried = 0;
    for (const auto& candidate : candidates) {
      if (tried == kCandidatesTried || static_cast<int>(cuts.size()) == kCutsKept) break;
      const int first = candidate.second;
      if (inKept[first]) continue;
      ++tried;
      if (!Cuts(first)) continue;
      auto inner = std::make_unique<ReverseInner>();
      const std::vector<int> chain = Chain(first);
      for (int n : chain) inner->literal.push_back(units_[g_.nodes[n].inst]);
      std::vector<int> before = Before(first);
      if (before.size() > kSmallDfaNodes || !RarestProbes(*inner)) continue;
      inner->crossFree = !ReadBefore(first, inner->literal) && !Overlaps(inner->literal);
      inner->forwardDfa = g_.nodes.size() <= kSmallDfaNodes;
      inner->seeds = inner->crossFree ? std::vector<int>{first} : std::move(before);
      if (inner->crossFree) {
        UnitSet units = UnitsBefore(first);
        if (!units.IsFull()) inner->unitBefore = std::move(units);
      }
      for (int n : chain) inKept[n] = 1;
      cuts.push_back(std::move(inner));
    }
    std::unique_ptr<const ReverseInner> chained;
    for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
      (*it)->next = std::move(chained);
      chained = std::move(*it);
    }
    return chained;
  }

 private:
  // The successor of n past the kEps nodes after it (-1: none).
  int Next(int n) const {
    int next = g_.nodes[n].out;
    for (std::size_t hops = 0; next >= 0 && g_.nodes[next].kind == Kind::kEps && hops < g_.nodes.size(); ++hops)
      next = g_.nodes[next].out;
    return next >= 0 && g_.nodes[next].kind == Kind::kEps ? -1 : next;
  }

  // The unit nodes of the literal that starts at unit node n: n and the literal unit nodes that follow it
  // (through kEps only), at most MultiLiteralSearcher::kMaxLength.
  std::vector<int> Chain(int n) {
    std::vector<int> chain;
    for (int at = n; at >= 0 && static_cast<int>(chain.size()) < MultiLiteralSearcher::kMaxLength; at = Next(at)) {
      if (g_.nodes[at].kind != Kind::kUnit || !Small(g_.nodes[at].inst)) break;
      chain.push_back(at);
    }
    return chain;
  }

  // SmallUnits of instruction pc, found once (the unrolled copies of a repeat share their instruction).
  bool Small(int pc) {
    if (known_[pc] == kUnknown) known_[pc] = SmallUnits(prog_, prog_.insts[pc], units_[pc]) ? kYes : kNo;
    return known_[pc] == kYes;
  }

  // The nodes reachable from the entry without passing `stop` (stop itself included when reached), and
  // without consuming a unit when zeroWidth.
  std::vector<char> Reached(int stop, bool zeroWidth = false) const {
    std::vector<char> seen(g_.nodes.size(), 0);
    std::vector<int> work{0};
    while (!work.empty()) {
      const int n = work.back();
      work.pop_back();
      if (seen[n]) continue;
      seen[n] = 1;
      const DfaGraph::Node& node = g_.nodes[n];
      if (n == stop || node.kind == Kind::kMatch || (zeroWidth && node.kind == Kind::kUnit)) continue;
      work.push_back(node.out);
      if (node.kind == Kind::kSplit) work.push_back(node.out2);
    }
    return seen;
  }

  // The units a match reads just before it passes node n: those of the unit nodes whose successor reaches n
  // without consuming a unit (assertions and checks taken as holding).
  UnitSet UnitsBefore(int n) const {
    UnitSet units;
    std::vector<char> seen(g_.nodes.size(), 0);
    std::vector<int> work{n};
    while (!work.empty()) {
      const int m = work.back();
      work.pop_back();
      if (seen[m]) continue;
      seen[m] = 1;
      for (int i = g_.unitStart[m]; i < g_.unitStart[m + 1]; ++i)
        AddUnitsOf(prog_, prog_.insts[g_.nodes[g_.unitFrom[i]].inst], units);
      for (int i = g_.epsStart[m]; i < g_.epsStart[m + 1]; ++i) work.push_back(g_.epsFrom[i]);
    }
    return units;
  }

  // Whether every path from the entry to a match passes node n.
  bool Cuts(int n) const {
    const std::vector<char> seen = Reached(n);
    for (int m : g_.matches)
      if (seen[m]) return false;
    return true;
  }

  // The nodes a forward run can be at before it reaches `first` (and `first`), sorted.
  std::vector<int> Before(int first) const {
    const std::vector<char> seen = Reached(first);
    std::vector<int> nodes;
    for (int n = 0; n < static_cast<int>(seen.size()); ++n)
      if (seen[n]) nodes.push_back(n);
    return nodes;
  }

  // Whether some path from the entry to `first` reads the literal (assertions and checks taken as holding):
  // the graph walked together with how much of the literal the units read so far end with.
  bool ReadBefore(int first, const Literal& literal) const {
    const int length = static_cast<int>(literal.size());
    const std::size_t width = static_cast<std::size_t>(length) + 1;
    std::vector<char> seen(g_.nodes.size() * width, 0);
    std::vector<std::pair<int, int>> work{{0, 0}};
    auto accepts = [&](const DfaGraph::Node& node, const LiteralUnits& units) {
      for (int i = 0; i < units.count; ++i)
        if (UnitMatches(prog_, prog_.insts[node.inst], units.units[i])) return true;
      return false;
    };
    while (!work.empty()) {
      const auto [n, j] = work.back();
      work.pop_back();
      char& mark = seen[static_cast<std::size_t>(n) * width + j];
      if (mark) continue;
      mark = 1;
      if (j == length) return true;
      const DfaGraph::Node& node = g_.nodes[n];
      if (n == first || node.kind == Kind::kMatch) continue;
      if (node.kind == Kind::kUnit) {
        if (j == 0) work.emplace_back(node.out, 0);
        if (accepts(node, literal[j])) work.emplace_back(node.out, j + 1);
        continue;
      }
      work.emplace_back(node.out, j);
      if (node.kind == Kind::kSplit) work.emplace_back(node.out2, j);
    }
    return false;
  }

  // Whether two occurrences of the literal can overlap: some shift k has a common unit at every offset.
  static bool Overlaps(const Literal& literal) {
    const int length = static_cast<int>(literal.size());
    for (int k = 1; k < length; ++k) {
      bool all = true;
      for (int i = 0; all && i + k < length; ++i) {
        bool common = false;
        for (int u = 0; u < literal[i].count && !common; ++u) common = literal[i + k].Has(literal[i].units[u]);
        all = common;
      }
      if (all) return true;
    }
    return false;
  }

  static constexpr signed char kUnknown = -1, kNo = 0, kYes = 1;
  const Program& prog_;
  const DfaGraph& g_;
  std::vector<signed char> known_;   // per instruction: SmallUnits' answer, or kUnknown
  std::vector<LiteralUnits> units_;  // per instruction: its units, where known_ is kYes
};

// The probes of the literal's rarest offsets (at most kLiteralProbes); false when a set fits no probe.
bool RarestProbes(ReverseInner& inner) {
  std::vector<std::pair<double, UnitProbe>> ranked;
  for (std::size_t k = 0; k < inner.literal.size(); ++k) {
    UnitSet set;
    for (int i = 0; i < inner.literal[k].count; ++i) set.Add(inner.literal[k].units[i]);
    UnitProbe probe;
    if (!ProbeFromSet(set, static_cast<int>(k), probe)) return false;
    ranked.emplace_back(UnitWeight(set), probe);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < ranked.size() && i < kLiteralProbes; ++i) inner.probes.push_back(ranked[i].second);
  inner.probesAreLiteral = inner.probes.size() == inner.literal.size();
  return true;
}

// The first occurrence of the literal at a position in [from, last], or -1; adds the units passed and
// compared to `units`.
inline int FindLiteral(const ReverseInner& inner, std::u16string_view text, int from, int last, std::uint64_t& units) {
  const int length = static_cast<int>(inner.literal.size());
  const int probeCount = static_cast<int>(inner.probes.size());
  for (int at = from; at <= last;) {
    const int hit = ScanProbes(text, at, last, inner.probes.data(), probeCount);
    units += static_cast<std::uint64_t>((hit < 0 ? last + 1 : hit) - at);
    if (hit < 0) return -1;
    if (inner.probesAreLiteral) return hit;
    int k = 0;
    while (k < length && inner.literal[k].Has(text[hit + k])) ++k;
    units += static_cast<std::uint64_t>(k);
    if (k == length) return hit;
    at = hit + 1;
  }
  return -1;
}

// The occurrences of the literal in text[0, sample), up to cap.
int CountOccurrences(const ReverseInner& inner, std::u16string_view text, int sample, int cap) {
  const int last = sample - static_cast<int>(inner.literal.size());
  int hits = 0;
  std::uint64_t units = 0;
  for (int at = 0; at <= last && hits < cap; ++hits) {
    const int hit = FindLiteral(inner, text, at, last, units);
    if (hit < 0) break;
    at = hit + 1;
  }
  return hits;
}

class ReverseInnerMatcher final : public Matcher {
 public:
  ReverseInnerMatcher(const Program& program, const ReverseInner& inner, std::u16string_view text, int bound)
      : prog_(program), inner_(inner), text_(text), len_(static_cast<int>(text.size())), bound_(bound),
        dfa_(NewLazyDfaMatcher(program, text)), runs_(DfaRunsOf(*dfa_)), useForward_(inner.forwardDfa) {}

  // The literal scan's units count as units scanned / 8 (the automata and the exact matcher count their own).
  ~ReverseInnerMatcher() override { StepsTaken() += scanned_ / 8; }

  bool Find(int from, int* slots) override { return FindStartingBy(from, INT_MAX, slots); }

  const Matcher& Automata() const { return *dfa_; }

  bool FindStartingBy(int from, int lastStart, int* slots) override {
    lastStart = std::min(lastStart, bound_);
    int lower = std::max(from, lower_);
    if (exactOnly_) return Exact()->FindStartingBy(lower, lastStart, slots);
    const int length = static_cast<int>(inner_.literal.size());
    for (;;) {
      if (lower > lastStart || lower > len_ - length) return false;
      const int q = Occurrence(lower);
      if (q < 0) return false;
      if (inner_.unitBefore && (q <= lower || !inner_.unitBefore->Has(text_[q - 1]))) {
        lower = lower_ = q + 1;  // no match passes the literal here: none can read the unit before it
        continue;
      }
      int start = -1;
      DfaRuns::Outcome outcome = runs_->ReverseTo(inner_.seeds, q, lower, start);
      if (outcome == DfaRuns::Outcome::kHandOver) return HandOver(lower, lastStart, slots);
      if (start < 0) {
        lower = lower_ = q + 1;
        continue;
      }
      if (start > lastStart) {
        lower_ = start;
        return false;
      }
      if (useForward_) {
        int end = -1, reached = start;
        outcome = runs_->ForwardAt(start, end, reached);
        if (outcome == DfaRuns::Outcome::kHandOver) return HandOver(start, lastStart, slots);
        forwardUnits_ += reached - start;
        if (forwardUnits_ > kForwardFactor * (static_cast<long long>(q) + 1) + kForwardSlack) useForward_ = false;
        if (outcome == DfaRuns::Outcome::kFound) {
          lower_ = start + 1;
          if (prog_.groupCount == 0) {
            slots[0] = start;
            slots[1] = end;
            return true;
          }
          return Exact()->FindStartingBy(start, start, slots);
        }
        // P may read the literal: a start in (start, q] can match though `start` does not; the exact
        // strategy decides those (a window disjoint from every other, as the reverse spans are).
        if (!inner_.crossFree && start < std::min(q, lastStart) && ExactWindow(start + 1, q, lastStart, slots))
          return true;
      } else if (ExactWindow(start, q, lastStart, slots)) {
        return true;
      }
      lower = lower_ = q + 1;
    }
  }

 private:
  Matcher* Exact() {
    if (!exact_) exact_ = NewExactMatcher(prog_, text_);
    return exact_.get();
  }

  // The exact strategy on the starts [from, min(q, lastStart)] (all of them on when it prefers the whole
  // range: no match starts in [lower_, from) then).
  bool ExactWindow(int from, int q, int lastStart, int* slots) {
    Matcher* exact = Exact();
    if (exact->PrefersWholeRange()) return exact->FindStartingBy(from, lastStart, slots);
    if (!exact->FindStartingBy(from, std::min(q, lastStart), slots)) return false;
    lower_ = slots[0] + 1;
    return true;
  }

  // The automata's cache thrashed: the exact strategy searches on from `from` (no match starts before it).
  bool HandOver(int from, int lastStart, int* slots) {
    exactOnly_ = true;
    return Exact()->FindStartingBy(from, lastStart, slots);
  }

  // The first occurrence of the literal at or after `from`, or -1; a scan is not repeated while its hit
  // lies ahead.
  int Occurrence(int from) {
    if (from >= scanFrom_ && (hit_ < 0 || hit_ >= from)) return hit_;
    const int last = len_ - static_cast<int>(inner_.literal.size());
    hit_ = FindLiteral(inner_, text_, from, last, scanned_);
    scanFrom_ = from;
    return hit_;
  }

  const Program& prog_;
  const ReverseInner& inner_;
  std::u16string_view text_;
  int len_;
  int bound_;  // no match starts after it
  std::unique_ptr<Matcher> dfa_;
  DfaRuns* runs_;
  std::unique_ptr<Matcher> exact_;
  bool useForward_;
  bool exactOnly_ = false;
  int lower_ = 0;  // no match starts before it (at or after the from of the calls so far)
  long long forwardUnits_ = 0;
  int scanFrom_ = INT_MAX, hit_ = -1;  // the last scan: from where, and its hit
  std::uint64_t scanned_ = 0;
};

}  // namespace

std::unique_ptr<const ReverseInner> BuildReverseInner(const Program& program, const DfaGraph& graph) {
  if (graph.nodes.size() > kMaxAnalysedNodes || graph.matches.empty()) return nullptr;
  return Analysis(program, graph).Build();
}

const ReverseInner* PayingReverseInner(const ReverseInner& inner, SampleCandidates* candidates,
                                       std::u16string_view text) {
  const int sample = std::min(kSample, static_cast<int>(text.size() / kSampleShare));
  // A cross-free literal's reverse runs cover disjoint spans and skip the occurrences no match can pass from
  // the unit before them, so the search pays on denser occurrences than the others' windows do.
  const int rare = sample / kRareShare, crossFreeRare = sample / kCrossFreeRareShare;
  // The search pays only with more than kPrefixShare x hits + 1 candidates, so a literal needs at most
  // (candidates - 2) / kPrefixShare hits. The candidates are counted first, as far as the ordinary allowance
  // needs: when fewer, the count is exact, and each literal's count stops at that ceiling (none needed when
  // the probes are that rare: every literal already fails the test).
  int ceiling = INT_MAX;
  if (candidates) {
    const int cap = kPrefixShare * (rare + 1) + 2;
    const int counted = candidates->CountBelow(sample, cap);
    if (counted < cap) ceiling = counted >= 2 ? (counted - 2) / kPrefixShare : -1;
  }
  // The rarest literal within its allowance; of equally rare ones the first (the longest).
  const ReverseInner* best = nullptr;
  int fewest = INT_MAX;  // best's occurrences
  for (const ReverseInner* cut = &inner; cut; cut = cut->next.get()) {
    const int allowed = std::min({cut->crossFree ? crossFreeRare : rare, fewest - 1, ceiling});
    if (allowed < 0) continue;
    const int hits = CountOccurrences(*cut, text, sample, allowed + 1);
    if (hits <= allowed) {
      best = cut;
      fewest = hits;
    }
  }
  if (!best || !candidates || ceiling < INT_MAX) return best;
  // Many candidates: counted on only as far as the test needs.
  const int cap = kPrefixShare * (fewest + 1) + 2;
  return candidates->CountBelow(sample, cap) > kPrefixShare * fewest + 1 ? best : nullptr;
}

std::unique_ptr<Matcher> NewReverseInnerMatcher(const Program& program, const ReverseInner& inner,
                                                std::u16string_view text, int bound) {
  return std::make_unique<ReverseInnerMatcher>(program, inner, text, bound);
}

DfaStats ReverseInnerDfaStatsOf(const Matcher& matcher) {
  const auto* inner = dynamic_cast<const ReverseInnerMatcher*>(&matcher);
  return inner ? LazyDfaStatsOf(inner->Automata()) : DfaStats{};
}

}  // namespace regexp::engine
