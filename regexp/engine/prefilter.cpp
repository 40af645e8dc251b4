// The prefilter builder (prefilter.h): turns the program's start and end facts (analysis.h) into the data of
// each strategy and chooses the probes to scan for. Entry point: BuildPrefilter (from Regex::Compile).
// Tests: tests/engine/prefilter_test.cpp.
#include "regexp/engine/prefilter.h"

#include <algorithm>
#include <utility>

#include "regexp/engine/analysis.h"
#include "regexp/engine/program.h"

namespace regexp::engine {
namespace {

// Past this size the analysis costs more than the searches it would spare.
constexpr std::size_t kMaxAnalysedInstructions = 20000;
// A scan is worth its set-up only when the first probe rules out most positions.
constexpr double kUsefulWeight = 0.35;
// Above this share of positions a scan stops too often: the probes are tested 64 positions at a time.
constexpr double kDenseShare = 0.02;

bool ChooseProbes(Prefilter& pf) {
  std::vector<std::pair<double, UnitProbe>> ranked;
  UnitProbe probe;
  if (pf.before && ProbeFromSet(*pf.before, -1, probe)) {
    probe.outsideMatches = true;
    ranked.emplace_back(UnitWeight(*pf.before), probe);
  }
  for (std::size_t k = 0; k < pf.offsetSets.size(); ++k)
    if (ProbeFromSet(*pf.offsetSets[k], static_cast<int>(k), probe))
      ranked.emplace_back(UnitWeight(*pf.offsetSets[k]), probe);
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
  if (!pf.before) return;
  if (!program.firstUnits) {
    pf.beforeProbeOk = ProbeFromSet(*pf.before, -1, pf.beforeProbe);
    pf.beforeProbe.outsideMatches = true;
    return;
  }
  UnitSet notFirst = *program.firstUnits;
  notFirst.Invert();
  pf.firstRunStarts = pf.StartLoopChecksBefore() && ProbeFromSet(*program.firstUnits, 0, pf.firstRunProbe) &&
                      *pf.before == notFirst;
}

// Probes for the literal's two rarest units.
std::vector<UnitProbe> LiteralProbes(const std::u16string& literal) {
  std::vector<std::pair<double, int>> ranked;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    UnitSet one;
    one.Add(literal[i]);
    ranked.emplace_back(UnitWeight(one), static_cast<int>(i));
  }
  std::stable_sort(ranked.begin(), ranked.end());
  std::vector<UnitProbe> probes;
  for (std::size_t i = 0; i < ranked.size() && i < 2; ++i) {
    UnitProbe probe;
    probe.offset = ranked[i].second;
    probe.rangeCount = 1;
    probe.lo[0] = probe.hi[0] = literal[ranked[i].second];
    probes.push_back(probe);
  }
  return probes;
}

}  // namespace

std::shared_ptr<const Prefilter> BuildPrefilter(const Program& program) {
  if (program.anchored || program.insts.size() > kMaxAnalysedInstructions) return nullptr;
  auto pf = std::make_shared<Prefilter>();
  if (!program.flags.multiline && !program.hasBackRefs) pf->lastUnits = LastUnits(program);

  const auto& insts = program.insts;
  if (program.groupCount == 0 && insts.size() == 3 && insts[0].op == Op::kRepeatUnit && insts[0].n >= 1 &&
      insts[0].m < 0 && insts[0].flag && insts[2].op == Op::kMatch) {
    bool exact;
    UnitSet run = UnitsOf(program, insts[1], &exact);
    if (exact) {
      pf->kind = Prefilter::Kind::kWordRun;
      pf->runSet = std::move(run);
      pf->runMin = insts[0].n;
      pf->runProbeOk = ProbeFromSet(pf->runSet, 0, pf->runProbe);
      return pf;
    }
  }

  PrefixSets prefix = FindPrefixSets(program);
  pf->minLength = prefix.minLength;
  pf->before = UnitsBeforeStart(program, prefix.offsetSets);
  for (UnitSet& set : prefix.offsetSets) pf->offsetSets.emplace_back(std::move(set));
  // A scan for the start wins when it rules out most positions; otherwise look for the inner literal.
  // A leading X+ is left to the backtracker's own start filter: after a failed start it skips the rest of
  // X's run, which a window per candidate would lose. A bounded X{n,m} gets no such skip (a later start in
  // the run may match), so it takes the scan like any other prefix.
  std::size_t lead = 0;
  while (lead < insts.size() && insts[lead].op == Op::kMark) ++lead;
  const bool leadingRun = insts[lead].op == Op::kRepeatUnit && insts[lead].n >= 1 && insts[lead].m < 0;
  if (!leadingRun && ChooseProbes(*pf)) {
    pf->kind = Prefilter::Kind::kPrefix;
  } else if (std::optional<RunThenLiteral> inner = LeadingRunLiteral(program)) {
    pf->kind = Prefilter::Kind::kInnerLiteral;
    pf->runSet = std::move(inner->run);
    pf->runMin = inner->min;
    pf->runMax = inner->max;
    pf->literal = std::move(inner->literal);
    pf->literalProbes = LiteralProbes(pf->literal);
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
  pf->requiredUnits = RequiredUnits(program);
  if (pf->requiredUnits) pf->requiredProbeOk = ProbeFromSet(*pf->requiredUnits, 0, pf->requiredProbe);
  if (pf->kind == Prefilter::Kind::kNone && !pf->literalSet && !pf->lastUnits && !pf->requiredUnits)
    return nullptr;
  // Offsets whose set allows every unit check nothing.
  for (std::optional<UnitSet>& set : pf->offsetSets)
    if (set->IsFull()) set.reset();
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
    UnitSet run = UnitsOf(program, insts[2], &exact);
    if (exact) {
      pf->delimited = true;
      pf->delimitedGreedy = insts[1].flag;
      pf->delimiterEnd = static_cast<char16_t>(insts[3].x);
      UnitSet stop = run;
      stop.Invert();
      if (!pf->delimitedGreedy) stop.Add(pf->delimiterEnd);
      pf->stopProbeOk = ProbeFromSet(stop, 0, pf->stopProbe);
      pf->runSet = std::move(run);
    }
  }
  StartLoopProbes(program, *pf);
  for (std::size_t k = 0; k < pf->offsetSets.size(); ++k) {
    UnitProbe range;
    if (!pf->offsetSets[k] || !ProbeFromSet(*pf->offsetSets[k], static_cast<int>(k), range) ||
        range.rangeCount != 1)
      range = UnitProbe{};
    pf->offsetRanges.push_back(range);
  }
  return pf;
}

}  // namespace regexp::engine
