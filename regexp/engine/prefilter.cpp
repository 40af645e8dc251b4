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
// Above this share of positions for two probes, a third is scanned for too.
constexpr double kThirdProbeShare = 0.001;

// The probes of the prefix sets; false when no scan pays (the rarest set holds too often).
bool ChooseProbes(PrefixData& prefix, const std::optional<UnitSet>& before) {
  std::vector<std::pair<double, UnitProbe>> ranked;
  UnitProbe probe;
  if (before && ProbeFromSet(*before, -1, probe)) {
    probe.outsideMatches = true;
    ranked.emplace_back(UnitWeight(*before), probe);
  }
  for (std::size_t k = 0; k < prefix.offsetSets.size(); ++k)
    if (ProbeFromSet(*prefix.offsetSets[k], static_cast<int>(k), probe))
      ranked.emplace_back(UnitWeight(*prefix.offsetSets[k]), probe);
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (ranked.empty() || ranked[0].first >= kUsefulWeight) return false;
  prefix.probes.push_back(ranked[0].second);
  double share = ranked[0].first;
  if (ranked.size() > 1 && ranked[1].first < 0.8 && ranked[0].second.rangeCount + ranked[1].second.rangeCount <= 12) {
    prefix.probes.push_back(ranked[1].second);
    share *= ranked[1].first;
  }
  prefix.denseProbes = share > kDenseShare;
  // A third probe for a scan whose two still stop often ("th" of "the"): a stop costs a return from the scan
  // and a check, a probe one compare per block. (Dense probes are tested 64 positions at a time instead.)
  if (!prefix.denseProbes && share > kThirdProbeShare && ranked.size() > 2 && ranked[2].first < 0.8 &&
      ranked[2].second.rangeCount == 1 && prefix.probes.size() == 2)
    prefix.probes.push_back(ranked[2].second);
  return true;
}

// The prefix sets' checks, and the shapes whose verified position needs no backtracker.
void FinishPrefix(const Program& program, PrefixData& prefix) {
  const auto& insts = program.insts;
  // Offsets whose set allows every unit check nothing.
  for (std::optional<UnitSet>& set : prefix.offsetSets)
    if (set->IsFull()) set.reset();
  if (program.groupCount == 0 && insts.back().op == Op::kMatch && insts.size() == prefix.offsetSets.size() + 1) {
    bool literal = true;
    for (std::size_t pc = 0; pc + 1 < insts.size() && literal; ++pc) {
      const Op op = insts[pc].op;
      literal = op == Op::kChar || op == Op::kCharFold;
    }
    prefix.literalOnly = literal && prefix.minLength == static_cast<int>(insts.size()) - 1;
  }
  if (program.groupCount == 0 && insts.size() == 5 && insts[0].op == Op::kChar && insts[1].op == Op::kRepeatUnit &&
      insts[1].n == 0 && insts[1].m == -1 && insts[3].op == Op::kChar && insts[4].op == Op::kMatch) {
    bool exact;
    UnitSet run = UnitsOf(program, insts[2], &exact);
    if (exact) {
      DelimitedData d;
      d.greedy = insts[1].flag;
      d.end = static_cast<char16_t>(insts[3].x);
      UnitSet stop = run;
      stop.Invert();
      if (!d.greedy) stop.Add(d.end);
      d.stopProbeOk = ProbeFromSet(stop, 0, d.stopProbe);
      d.run = std::move(run);
      prefix.delimited = std::move(d);
    }
  }
  for (std::size_t k = 0; k < prefix.offsetSets.size(); ++k) {
    UnitProbe range;
    if (!prefix.offsetSets[k] || !ProbeFromSet(*prefix.offsetSets[k], static_cast<int>(k), range) ||
        range.rangeCount != 1)
      range = UnitProbe{};
    prefix.offsetRanges.push_back(range);
  }
  prefix.windowCovers = prefix.offsetSets.size() <= static_cast<std::size_t>(kWindowUnits);
  for (std::size_t k = 0; k < prefix.offsetSets.size() && k < static_cast<std::size_t>(kWindowUnits); ++k) {
    const UnitProbe& range = prefix.offsetRanges[k];
    ++prefix.window.count;
    if (range.rangeCount != 1) {
      prefix.windowCovers = prefix.windowCovers && !prefix.offsetSets[k];
      continue;
    }
    prefix.window.orMask[k] = range.orMask;
    prefix.window.lo[k] = range.lo[0];
    prefix.window.span[k] = static_cast<char16_t>(range.hi[0] - range.lo[0]);
  }
}

void StartLoopProbes(const Program& program, Prefilter& pf) {
  StartFacts& start = pf.start;
  if (!start.before) return;
  if (!program.firstUnits) {
    start.beforeProbeOk = ProbeFromSet(*start.before, -1, start.beforeProbe);
    start.beforeProbe.outsideMatches = true;
    return;
  }
  UnitSet notFirst = *program.firstUnits;
  notFirst.Invert();
  start.firstRunStarts = pf.StartLoopChecksBefore() && ProbeFromSet(*program.firstUnits, 0, start.firstRunProbe) &&
                         *start.before == notFirst;
}

}  // namespace

std::shared_ptr<const Prefilter> BuildPrefilter(const Program& program) {
  if (program.anchored || program.insts.size() > kMaxAnalysedInstructions) return nullptr;
  auto pf = std::make_shared<Prefilter>();
  if (!program.flags.multiline && !program.hasBackRefs) pf->end.lastUnits = LastUnits(program);

  const auto& insts = program.insts;
  if (program.groupCount == 0 && insts.size() == 3 && insts[0].op == Op::kRepeatUnit && insts[0].n >= 1 &&
      insts[0].m < 0 && insts[0].flag && insts[2].op == Op::kMatch) {
    bool exact;
    UnitSet run = UnitsOf(program, insts[1], &exact);
    if (exact) {
      WordRunData& w = pf->wordRun.emplace();
      w.run = std::move(run);
      w.runMin = insts[0].n;
      w.runProbeOk = ProbeFromSet(w.run, 0, w.runProbe);
      return pf;
    }
  }

  PrefixSets sets = FindPrefixSets(program);
  pf->start.before = UnitsBeforeStart(program, sets.offsetSets);
  PrefixData prefix;
  prefix.minLength = sets.minLength;
  for (UnitSet& set : sets.offsetSets) prefix.offsetSets.emplace_back(std::move(set));
  // A scan for the start wins when it rules out most positions.
  // A leading X+ is left to the backtracker's own start filter: after a failed start it skips the rest of
  // X's run, which a window per candidate would lose. A bounded X{n,m} gets no such skip (a later start in
  // the run may match), so it takes the scan like any other prefix.
  std::size_t lead = 0;
  while (lead < insts.size() && insts[lead].op == Op::kMark) ++lead;
  const bool leadingRun = insts[lead].op == Op::kRepeatUnit && insts[lead].n >= 1 && insts[lead].m < 0;
  if (!leadingRun && ChooseProbes(prefix, pf->start.before)) pf->prefix = std::move(prefix);
  // Several literals that every match starts with: one vector search for all of them. When they are whole
  // matches a hit is the match and no exact matcher runs; otherwise the set beats the per-offset unit sets
  // (which mix the literals' units and so hold at many more places) only where those would stop often: a
  // sparse probe's one-range scan costs less per unit than the set's hashing ("(?:ASIA|AKIA)[A-Z0-7]{16}").
  if (!leadingRun) {
    std::shared_ptr<const LiteralSet> set = BuildLiteralSet(program);
    if (set && (set->wholeMatches || !pf->prefix || pf->prefix->denseProbes)) pf->literalSet = std::move(set);
  }
  EndFacts& end = pf->end;
  end.requiredUnits = RequiredUnits(program);
  if (end.requiredUnits) end.requiredProbeOk = ProbeFromSet(*end.requiredUnits, 0, end.requiredProbe);
  if (pf->kind() == Prefilter::Kind::kNone && !pf->literalSet && !end.lastUnits && !end.requiredUnits)
    return nullptr;
  if (pf->prefix) FinishPrefix(program, *pf->prefix);
  StartLoopProbes(program, *pf);
  return pf;
}

}  // namespace regexp::engine
