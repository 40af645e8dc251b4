// The prefilter analysis (prefilter.h): what every match of a compiled program must look like at its start
// and at its end. Entry point: BuildPrefilter.
//
// The start facts come from stepping the program as a set of instruction states, one text unit at a time:
// zero-width instructions are passed (assertions and look-aheads as if they held, so each set is a superset
// of what can really occur), and the units the consuming states accept at step k form offsetSets[k]. The
// stepping stops where a match may end, or at a backreference (its width is unknown). The end fact walks the
// program backwards from kMatch. Both walks use explicit work lists.
// Tests: tests/engine/prefilter_test.cpp.
#include "regexp/engine/prefilter.h"

#include <algorithm>
#include <utility>

#include "regexp/engine/casefold.h"
#include "regexp/engine/program.h"

namespace regexp::engine {
namespace {

using UnitSet = std::vector<std::uint64_t>;  // 1024 words: one bit per UTF-16 code unit

constexpr int kMaxOffsets = 16;
constexpr int kMaxStepStates = 64;
constexpr std::size_t kMaxAnalysedInstructions = 20000;
constexpr int kMaxRequiredInstructions = 2000;  // the required-unit search is quadratic in the program
// A scan is worth its set-up only when the first probe rules out most positions.
constexpr double kUsefulWeight = 0.35;
// Above this share of positions a scan stops too often: the probes are tested 64 positions at a time.
constexpr double kDenseShare = 0.02;

UnitSet NoUnits() { return UnitSet(1024, 0); }
void Add(UnitSet& set, int u) { set[u >> 6] |= 1ULL << (u & 63); }
void Merge(UnitSet& into, const UnitSet& from) {
  for (int w = 0; w < 1024; ++w) into[w] |= from[w];
}

// Every unit whose canonical form is `canonical`, from one inverse table built on first use.
const std::vector<std::pair<char16_t, char16_t>>& FoldPairs() {
  static const std::vector<std::pair<char16_t, char16_t>> pairs = [] {
    std::vector<std::pair<char16_t, char16_t>> all;
    all.reserve(65536);
    for (int u = 0; u < 65536; ++u) all.emplace_back(Canonicalize(static_cast<char16_t>(u)), static_cast<char16_t>(u));
    std::sort(all.begin(), all.end());
    return all;
  }();
  return pairs;
}

// The units one consuming instruction accepts; exact is false when this is only a superset.
UnitSet UnitsOf(const Program& program, const Inst& in, bool& exact) {
  UnitSet set = NoUnits();
  exact = true;
  switch (in.op) {
    case Op::kChar: Add(set, in.x); break;
    case Op::kCharFold: {
      const auto& pairs = FoldPairs();
      auto range = std::equal_range(pairs.begin(), pairs.end(), std::make_pair(static_cast<char16_t>(in.x), char16_t{0}),
                                    [](const auto& a, const auto& b) { return a.first < b.first; });
      for (auto it = range.first; it != range.second; ++it) Add(set, it->second);
      break;
    }
    case Op::kAny:
      set.assign(1024, ~0ULL);
      set[u'\n' >> 6] &= ~(1ULL << (u'\n' & 63));
      break;
    case Op::kClass: {
      const CharClass& c = program.classes[in.x];
      if (!c.bitmap.empty()) {
        set = c.bitmap;
      } else {
        set.assign(1024, ~0ULL);
        exact = false;
      }
      break;
    }
    default:
      set.assign(1024, ~0ULL);
      exact = false;
      break;
  }
  return set;
}

// A rough share of text positions holding one of the set's units, for choosing what to scan for: English
// letter frequencies for ASCII; outside ASCII, units that have an upper-case form count as commoner.
double Weight(const UnitSet& set) {
  static const double kLower[26] = {.082, .015, .028, .043, .127, .022, .020, .061, .070, .0015, .0077, .040, .024,
                                    .067, .075, .019, .001, .060, .063, .091, .028, .0098, .024, .0015, .020, .0007};
  double total = 0, wide = 0;  // the units outside ASCII count for little in all, whatever their number
  int wideMembers = 0;
  for (int w = 2; w < 1024; ++w) wideMembers += __builtin_popcountll(set[w]);
  if (wideMembers > 100) wide = 0.05;  // at the cap whatever they are: only ASCII needs a closer look
  for (int w = 0; w < (wideMembers > 100 ? 2 : 1024); ++w) {
    for (std::uint64_t bits = set[w]; bits; bits &= bits - 1) {
      int u = w * 64 + __builtin_ctzll(bits);
      double p;
      if (u >= 'a' && u <= 'z') p = 0.75 * kLower[u - 'a'];
      else if (u >= 'A' && u <= 'Z') p = 0.05 * kLower[u - 'A'] + 0.001;
      else if (u >= '0' && u <= '9') p = 0.004;
      else if (u == ' ') p = 0.15;
      else if (u == '\n') p = 0.02;
      else if (u == '.' || u == ',' || u == '\r' || u == '\t') p = 0.01;
      else if (u < 32 || u == 127) p = 0.0001;
      else if (u < 128) p = 0.002;
      else p = Canonicalize(static_cast<char16_t>(u)) != u ? 0.0005 : 0.00001;
      if (u < 128) total += p;
      else wide += p;
    }
  }
  return std::min(1.0, total + std::min(wide, 0.05));
}

// Successors of a zero-width instruction; consuming ones (and those we cannot see through) return false.
bool ZeroWidthNext(const Inst& in, int pc, int next[2], int& count) {
  count = 0;
  switch (in.op) {
    case Op::kSplit: next[count++] = in.x; next[count++] = in.y; return true;
    case Op::kJmp: next[count++] = in.x; return true;
    case Op::kCountLoop: next[count++] = pc + 1; next[count++] = in.y; return true;
    case Op::kCountNext: next[count++] = in.y; return true;
    case Op::kLook: next[count++] = in.y; return true;
    case Op::kBol: case Op::kEol: case Op::kWordBoundary: case Op::kNotWordBoundary: case Op::kMark:
    case Op::kGroupEnd: case Op::kCheck: case Op::kCountInit:
      next[count++] = pc + 1;
      return true;
    default: return false;
  }
}

class Analysis {
 public:
  explicit Analysis(const Program& program) : prog_(program), stamp_(program.insts.size(), -1) {}

  // The count of a repeat's units is tracked while the repeat is the only way on (starts is just it), so
  // X{10}Y gives Y's units at offset 10; elsewhere a repeat may take another unit or end at every step, a
  // superset.
  void PrefixSets(Prefilter& pf) {
    std::vector<int> starts{0};
    int countedPc = -1, counted = 0;  // starts == {countedPc}, every path having taken `counted` of its units
    std::vector<int> inside;
    for (int step = 0; step < kMaxOffsets; ++step) {
      std::vector<int> consumers;
      bool mayEnd = false;
      Closure(starts, step, consumers, mayEnd);
      if (mayEnd || static_cast<int>(consumers.size()) > kMaxStepStates) break;
      UnitSet set = NoUnits();
      starts.clear();
      const std::vector<int> wasInside = std::move(inside);  // the repeats some path is inside of
      inside.clear();
      int nextCountedPc = -1, nextCounted = 0;
      for (int pc : consumers) {
        const Inst& in = prog_.insts[pc];
        bool exact;
        if (in.op == Op::kRepeatUnit) {
          Merge(set, UnitsOf(prog_, prog_.insts[pc + 1], exact));
          // Entered afresh when no path was inside it.
          const bool fresh = std::find(wasInside.begin(), wasInside.end(), pc) == wasInside.end();
          if (in.n >= 2 && (pc == countedPc || fresh)) {
            const int done = pc == countedPc ? counted + 1 : 1;
            if (in.m < 0 || done < in.m) starts.push_back(pc), inside.push_back(pc);
            if (done >= in.n) starts.push_back(pc + 2);
            else nextCountedPc = pc, nextCounted = done;
          } else {
            starts.push_back(pc);  // another unit of the repeat
            inside.push_back(pc);
            starts.push_back(pc + 2);
          }
        } else {
          Merge(set, UnitsOf(prog_, in, exact));
          starts.push_back(pc + 1);
        }
      }
      pf.offsetSets.push_back(std::move(set));
      pf.minLength = step + 1;
      if (consumers.empty()) break;  // no path goes on: nothing longer can match
      const bool onlyCounted = starts.size() == 1 && starts[0] == nextCountedPc;
      countedPc = onlyCounted ? nextCountedPc : -1;
      counted = onlyCounted ? nextCounted : 0;
    }
  }

  // Whether every path from pc 0 meets an instruction with op `gate` before consuming or matching.
  bool Gated(Op gate) {
    std::vector<char> seen(prog_.insts.size());
    std::vector<int> work{0};
    while (!work.empty()) {
      int pc = work.back();
      work.pop_back();
      if (seen[pc]) continue;
      seen[pc] = 1;
      const Inst& in = prog_.insts[pc];
      if (in.op == gate) continue;
      int next[2], count;
      if (!ZeroWidthNext(in, pc, next, count) || in.op == Op::kLook) return false;
      for (int i = 0; i < count; ++i) work.push_back(next[i]);
    }
    return true;
  }

  // The units a match can end with when every match ends at "$" (no Multiline); empty when not so.
  UnitSet LastUnits() {
    const int size = static_cast<int>(prog_.insts.size());
    // Reverse edges: zeroPred[pc] zero-width predecessors, and consuming predecessors with their sets.
    std::vector<std::vector<int>> zeroPred(size), eatPred(size);
    for (int pc = 0; pc < size; ++pc) {
      const Inst& in = prog_.insts[pc];
      int next[2], count;
      if (ZeroWidthNext(in, pc, next, count)) {
        for (int i = 0; i < count; ++i) zeroPred[next[i]].push_back(pc);
      } else if (in.op == Op::kRepeatUnit) {
        eatPred[pc].push_back(pc);
        eatPred[pc + 2].push_back(pc);
        if (in.n == 0) zeroPred[pc + 2].push_back(pc);
      } else if (in.op == Op::kChar || in.op == Op::kCharFold || in.op == Op::kAny || in.op == Op::kClass) {
        if (pc == 0 || prog_.insts[pc - 1].op != Op::kRepeatUnit) eatPred[pc + 1].push_back(pc);
      }
    }
    int matchPc = -1;
    for (int pc = 0; pc < size; ++pc)
      if (prog_.insts[pc].op == Op::kMatch) matchPc = pc;
    if (matchPc < 0) return {};
    // From kMatch back to the "$" gates: nothing consumed, no start reached on the way.
    std::vector<int> gates;
    std::vector<char> seen(size);
    std::vector<int> work{matchPc};
    while (!work.empty()) {
      int pc = work.back();
      work.pop_back();
      if (seen[pc]) continue;
      seen[pc] = 1;
      if (prog_.insts[pc].op == Op::kEol) {
        gates.push_back(pc);
        continue;
      }
      if (pc == 0 || !eatPred[pc].empty()) return {};
      for (int p : zeroPred[pc]) work.push_back(p);
    }
    // From the gates back to the consumers before them.
    UnitSet last = NoUnits();
    std::fill(seen.begin(), seen.end(), 0);
    work = gates;
    while (!work.empty()) {
      int pc = work.back();
      work.pop_back();
      if (seen[pc]) continue;
      seen[pc] = 1;
      if (pc == 0) return {};  // the empty match at the end is possible
      for (int p : eatPred[pc]) {
        const Inst& in = prog_.insts[p];
        bool exact;
        Merge(last, UnitsOf(prog_, in.op == Op::kRepeatUnit ? prog_.insts[p + 1] : in, exact));
      }
      for (int p : zeroPred[pc]) work.push_back(p);
    }
    return last;
  }

  // The units of one consuming instruction that every path from pc 0 to kMatch passes, the rarest found;
  // empty when none is found.
  UnitSet RequiredUnits() {
    const int size = static_cast<int>(prog_.insts.size());
    if (size > kMaxRequiredInstructions) return {};
    std::vector<std::pair<double, int>> ranked;
    for (int pc = 0; pc < size; ++pc) {
      const Inst& in = prog_.insts[pc];
      bool consumer = in.op == Op::kChar || in.op == Op::kCharFold || in.op == Op::kClass;
      if (in.op == Op::kRepeatUnit && in.n >= 1) consumer = true;
      if (!consumer || (pc > 0 && prog_.insts[pc - 1].op == Op::kRepeatUnit)) continue;
      bool exact;
      UnitSet set = UnitsOf(prog_, in.op == Op::kRepeatUnit ? prog_.insts[pc + 1] : in, exact);
      double weight = Weight(set);
      if (weight < kUsefulWeight) ranked.emplace_back(weight, pc);
    }
    std::stable_sort(ranked.begin(), ranked.end());
    for (std::size_t i = 0; i < ranked.size() && i < 16; ++i) {
      const int blocked = ranked[i].second;
      if (MatchReachableAvoiding(blocked)) continue;
      const Inst& in = prog_.insts[blocked];
      bool exact;
      return UnitsOf(prog_, in.op == Op::kRepeatUnit ? prog_.insts[blocked + 1] : in, exact);
    }
    return {};
  }

  // The leading C{n,m} L shape (prefilter.h); false when the program does not open so.
  bool InnerLiteral(Prefilter& pf) {
    const auto& insts = prog_.insts;
    std::size_t pc = 0;
    while (pc < insts.size() && insts[pc].op == Op::kMark) ++pc;
    if (pc + 2 >= insts.size() || insts[pc].op != Op::kRepeatUnit) return false;
    bool exact;
    UnitSet run = UnitsOf(prog_, insts[pc + 1], exact);
    if (!exact) return false;
    const Inst& repeat = insts[pc];
    pc += 2;
    while (pc < insts.size() && (insts[pc].op == Op::kMark || insts[pc].op == Op::kGroupEnd)) ++pc;
    std::u16string literal;
    while (pc < insts.size() && insts[pc].op == Op::kChar) literal.push_back(static_cast<char16_t>(insts[pc++].x));
    if (literal.empty() || HasUnit(run, literal[0])) return false;
    pf.runSet = std::move(run);
    pf.runMin = repeat.n;
    pf.runMax = repeat.m;
    pf.literal = literal;
    // Scan for the literal's two rarest units.
    std::vector<std::pair<double, int>> ranked;
    for (std::size_t i = 0; i < literal.size(); ++i) {
      UnitSet one = NoUnits();
      Add(one, literal[i]);
      ranked.emplace_back(Weight(one), static_cast<int>(i));
    }
    std::stable_sort(ranked.begin(), ranked.end());
    for (std::size_t i = 0; i < ranked.size() && i < 2; ++i) {
      UnitProbe probe;
      probe.offset = ranked[i].second;
      probe.rangeCount = 1;
      probe.lo[0] = probe.hi[0] = literal[ranked[i].second];
      pf.literalProbes.push_back(probe);
    }
    return true;
  }

 private:
  // The consuming states reachable from `starts` through zero-width instructions; mayEnd when kMatch is
  // reachable or an instruction of unknown width (a backreference) is met.
  void Closure(const std::vector<int>& starts, int step, std::vector<int>& consumers, bool& mayEnd) {
    std::vector<int> work(starts.rbegin(), starts.rend());
    while (!work.empty()) {
      int pc = work.back();
      work.pop_back();
      if (stamp_[pc] == step) continue;
      stamp_[pc] = step;
      const Inst& in = prog_.insts[pc];
      int next[2], count;
      if (ZeroWidthNext(in, pc, next, count)) {
        for (int i = count; i-- > 0;) work.push_back(next[i]);
        continue;
      }
      switch (in.op) {
        case Op::kChar: case Op::kCharFold: case Op::kAny: case Op::kClass: consumers.push_back(pc); break;
        case Op::kRepeatUnit:
          consumers.push_back(pc);
          if (in.n == 0) work.push_back(pc + 2);
          break;
        default: mayEnd = true; break;  // kMatch, kBackRef, kLookEnd
      }
    }
  }

  // Whether kMatch can be reached from pc 0 without running instruction `blocked` (look-ahead bodies are
  // passed over: what they consume lies at the same positions as what follows them).
  bool MatchReachableAvoiding(int blocked) const {
    std::vector<char> seen(prog_.insts.size());
    std::vector<int> work{0};
    while (!work.empty()) {
      int pc = work.back();
      work.pop_back();
      if (pc == blocked || seen[pc]) continue;
      seen[pc] = 1;
      const Inst& in = prog_.insts[pc];
      int next[2], count;
      if (ZeroWidthNext(in, pc, next, count)) {
        for (int i = 0; i < count; ++i) work.push_back(next[i]);
        continue;
      }
      switch (in.op) {
        case Op::kMatch: return true;
        case Op::kRepeatUnit: work.push_back(pc + 2); break;
        case Op::kLookEnd: break;
        default: work.push_back(pc + 1); break;  // units, kBackRef
      }
    }
    return false;
  }

  const Program& prog_;
  std::vector<int> stamp_;
};

bool ChooseProbes(Prefilter& pf) {
  std::vector<std::pair<double, UnitProbe>> ranked;
  UnitProbe probe;
  if (!pf.before.empty() && ProbeFromSet(pf.before, -1, probe)) {
    probe.outsideMatches = true;
    ranked.emplace_back(Weight(pf.before), probe);
  }
  for (std::size_t k = 0; k < pf.offsetSets.size(); ++k)
    if (ProbeFromSet(pf.offsetSets[k], static_cast<int>(k), probe)) ranked.emplace_back(Weight(pf.offsetSets[k]), probe);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (ranked.empty() || ranked[0].first >= kUsefulWeight) return false;
  pf.probes.push_back(ranked[0].second);
  double share = ranked[0].first;
  if (ranked.size() > 1 && ranked[1].first < 0.8 && ranked[0].second.rangeCount + ranked[1].second.rangeCount <= 12) {
    pf.probes.push_back(ranked[1].second);
    share *= ranked[1].first;
  }
  pf.denseProbes = share > kDenseShare;
  return true;
}

void StartLoopProbes(const Program& program, Prefilter& pf) {
  if (pf.before.empty()) return;
  if (program.firstUnits.empty()) {
    pf.beforeProbeOk = ProbeFromSet(pf.before, -1, pf.beforeProbe);
    pf.beforeProbe.outsideMatches = true;
    return;
  }
  pf.firstRunStarts = pf.StartLoopChecksBefore() && ProbeFromSet(program.firstUnits, 0, pf.firstRunProbe);
  for (std::size_t w = 0; w < program.firstUnits.size() && pf.firstRunStarts; ++w)
    pf.firstRunStarts = pf.before[w] == ~program.firstUnits[w];
}

}  // namespace

std::shared_ptr<const Prefilter> BuildPrefilter(const Program& program) {
  if (program.anchored || program.insts.size() > kMaxAnalysedInstructions) return nullptr;
  auto pf = std::make_shared<Prefilter>();
  Analysis analysis(program);
  if (!program.flags.multiline && !program.hasBackRefs) pf->lastUnits = analysis.LastUnits();

  const auto& insts = program.insts;
  if (program.groupCount == 0 && insts.size() == 3 && insts[0].op == Op::kRepeatUnit && insts[0].n >= 1 &&
      insts[0].m < 0 && insts[0].flag && insts[2].op == Op::kMatch) {
    bool exact;
    UnitSet run = UnitsOf(program, insts[1], exact);
    if (exact) {
      pf->kind = Prefilter::Kind::kWordRun;
      pf->runSet = std::move(run);
      pf->runMin = insts[0].n;
      pf->runProbeOk = ProbeFromSet(pf->runSet, 0, pf->runProbe);
      return pf;
    }
  }

  analysis.PrefixSets(*pf);
  if (program.flags.multiline && analysis.Gated(Op::kBol)) {
    pf->before = NoUnits();
    Add(pf->before, u'\n');
    Add(pf->before, u'\r');
  } else if (!pf->offsetSets.empty() && analysis.Gated(Op::kWordBoundary)) {
    bool words = true;
    for (int u = 0; u < 65536 && words; ++u) words = !HasUnit(pf->offsetSets[0], u) || IsWordUnit(u);
    if (words) {
      pf->before.assign(1024, ~0ULL);
      for (int u = 0; u < 128; ++u)
        if (IsWordUnit(u)) pf->before[u >> 6] &= ~(1ULL << (u & 63));
    }
  }
  // A scan for the start wins when it rules out most positions; otherwise look for the inner literal.
  // A leading X+ is left to the backtracker's own start filter: after a failed start it skips the rest of
  // X's run, which a window per candidate would lose. A bounded X{n,m} gets no such skip (a later start in
  // the run may match), so it takes the scan like any other prefix.
  std::size_t lead = 0;
  while (lead < insts.size() && insts[lead].op == Op::kMark) ++lead;
  const bool leadingRun = insts[lead].op == Op::kRepeatUnit && insts[lead].n >= 1 && insts[lead].m < 0;
  Prefilter inner;
  if (!leadingRun && ChooseProbes(*pf)) {
    pf->kind = Prefilter::Kind::kPrefix;
  } else if (analysis.InnerLiteral(inner)) {
    pf->kind = Prefilter::Kind::kInnerLiteral;
    pf->runSet = std::move(inner.runSet);
    pf->runMin = inner.runMin;
    pf->runMax = inner.runMax;
    pf->literal = std::move(inner.literal);
    pf->literalProbes = std::move(inner.literalProbes);
  }
  // Several literals that every match starts with: one vector search for all of them. When they are whole
  // matches a hit is the match and no exact matcher runs; otherwise the set beats the per-offset unit sets
  // (which mix the literals' units and so hold at many more places) only where those would stop often: a
  // sparse probe's one-range scan costs less per unit than the set's hashing ("(?:ASIA|AKIA)[A-Z0-7]{16}").
  if (!leadingRun) {
    std::shared_ptr<const LiteralSet> set = BuildLiteralSet(program);
    if (set && (set->wholeMatches || pf->kind != Prefilter::Kind::kPrefix || pf->denseProbes))
      pf->literalSet = std::move(set);
  }
  pf->requiredUnits = analysis.RequiredUnits();
  if (!pf->requiredUnits.empty()) pf->requiredProbeOk = ProbeFromSet(pf->requiredUnits, 0, pf->requiredProbe);
  if (pf->kind == Prefilter::Kind::kNone && !pf->literalSet && pf->lastUnits.empty() && pf->requiredUnits.empty())
    return nullptr;
  // Offsets whose set allows every unit check nothing.
  for (UnitSet& set : pf->offsetSets)
    if (std::all_of(set.begin(), set.end(), [](std::uint64_t w) { return w == ~0ULL; })) set.clear();
  if (pf->kind == Prefilter::Kind::kPrefix && program.groupCount == 0 && insts.back().op == Op::kMatch &&
      insts.size() == pf->offsetSets.size() + 1) {
    bool literal = true;
    for (std::size_t pc = 0; pc + 1 < insts.size() && literal; ++pc) {
      const Op op = insts[pc].op;
      literal = op == Op::kChar || op == Op::kCharFold;
    }
    pf->literalOnly = literal && pf->minLength == static_cast<int>(insts.size()) - 1;
  }
  if (pf->kind == Prefilter::Kind::kPrefix && program.groupCount == 0 && insts.size() == 5 &&
      insts[0].op == Op::kChar && insts[1].op == Op::kRepeatUnit && insts[1].n == 0 && insts[1].m == -1 &&
      insts[3].op == Op::kChar && insts[4].op == Op::kMatch) {
    bool exact;
    UnitSet run = UnitsOf(program, insts[2], exact);
    if (exact) {
      pf->delimited = true;
      pf->delimitedGreedy = insts[1].flag;
      pf->delimiterEnd = static_cast<char16_t>(insts[3].x);
      UnitSet stop = run;
      for (std::uint64_t& w : stop) w = ~w;
      if (!pf->delimitedGreedy) Add(stop, pf->delimiterEnd);
      pf->stopProbeOk = ProbeFromSet(stop, 0, pf->stopProbe);
      pf->runSet = std::move(run);
    }
  }
  StartLoopProbes(program, *pf);
  for (std::size_t k = 0; k < pf->offsetSets.size(); ++k) {
    UnitProbe range;
    if (pf->offsetSets[k].empty() || !ProbeFromSet(pf->offsetSets[k], static_cast<int>(k), range) ||
        range.rangeCount != 1)
      range = UnitProbe{};
    pf->offsetRanges.push_back(range);
  }
  return pf;
}

}  // namespace regexp::engine
