// The lazy DFA matcher: a forward automaton finds where the leftmost match ends, a reverse one where it
// starts, both built state by state as the text asks for them. Entry points: NewLazyDfaMatcher,
// LazyDfaStatsOf (lazy_dfa.h).
//
// The automata run over an explicit graph of the program (DfaGraph, dfa_plan.h): one node per instruction,
// and a one-unit repeat X{n,m} unrolled into a chain of counted nodes, so that every thread's future depends
// on its node alone. The units are mapped to at most 256 classes (DfaClassMap): two units in one class are
// accepted by the same one-unit matchers and agree on the facts the assertions read (word unit, line break).
//
// Forward, a state is the ordered list of threads the Pike VM (pike_vm.cpp) would hold at a position, before
// it follows what consumes nothing (the seeds), plus what the position's left side says: the kind of the unit
// before it, whether a match was already found (then no new start is added), whether new starts are added at
// all (unanchored), and whether a match ended at the previous position. The closure is taken on the step out
// of a state, once the unit to the right is known, so that $, \b and \B see both sides. It follows the same
// priority and the same keys as the Pike VM (the node plus how many enclosing empty-checked iterations began
// at this position), which makes the end the one the backtracker finds: threads before the first kMatch
// reached live on and may still move the end further; the threads after it are dropped.
//
// Reverse, a state is the set of nodes the forward run may have been at, at a position, from which it reaches
// kMatch at the end found; its closure walks the graph's edges backwards. The smallest position whose closure
// holds the entry is the match's start: some match spans it to the end, and none starts earlier, since the
// forward answer is the leftmost. An empty-checked iteration adds no span that leaving the loop would not
// give, so the reverse walk passes its check as an ordinary edge.
//
// Each automaton keeps its states in a cache of kDfaCacheBytes; when full it is emptied and the search goes
// on from where it was. When that happens too often for the text scanned (a pattern whose states hardly
// repeat), the exact matcher finishes the search; so it does when the forward scans of a global loop have
// read more than kOvershootPerUnit units per unit of the text beyond the ends of their matches. The work
// stays linear: a unit costs one table step when its transition is cached and one closure (at most the
// program's size) when not, a reset throws away only states that were paid for, and a global loop's scans
// past its matches are bounded as above.
//
// The inner loop: the table loops follow a copy of the transitions that holds each target as the address of
// its row, so a unit is one dependent load; with few classes the forward loop takes two units a load from
// a table of pairs it fills as it goes. A state that returns to itself on most units is accelerated (Judge):
// its run is passed with a vector scan, every unit counted as a step. Judging computes a state's whole row
// within a credit proportional to the text, and a scan reads each unit once, so neither changes the bound.
// Tests: tests/engine/lazy_dfa_test.cpp; tests/fuzz/engine_fuzzer.cpp compares it with the backtracker.
#include "regexp/engine/lazy_dfa.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace regexp::engine {
namespace {

// The exact matcher takes over after this many resets, once the text scanned since the last reset is less
// than kUnitsPerState units per state that was cached.
constexpr std::uint64_t kResetsBeforeHandOver = 3;
constexpr std::uint64_t kUnitsPerState = 10;
// After this many skips of the idle state, skipping stops unless they passed kShortestSkip units on average.
constexpr std::uint64_t kSkipsJudged = 64;
constexpr std::uint64_t kShortestSkip = 16;
// The units the forward automaton may read beyond the ends of the matches it finds, over a whole global loop,
// per unit of the text. A higher-priority branch that scans far and fails after every short match ("a.*b|a"
// over "aaa...") would make the loop quadratic; past this the exact matcher, whose global loop is linear
// (engine.h), takes the rest of it.
constexpr std::uint64_t kOvershootPerUnit = 2;
// A state that returns to itself is judged for acceleration by computing its whole row at once; those
// transitions, over a search, stay below one per kUnitsPerJudgedTransition units of the text, so the rows
// cost at most the closures of a tenth of the text. After kScansJudged scans of one accelerated state, it
// stays accelerated only if they passed kShortestScan units on average.
constexpr std::uint64_t kUnitsPerJudgedTransition = 16;
constexpr std::uint64_t kScansJudged = 64;
constexpr std::uint64_t kShortestScan = 8;
// An accelerated state's units for the vector scan: at most this many ranges, or any set of ASCII units
// (a table lookup, whatever its ranges).
constexpr int kAccelRanges = 3;
// With at most this many classes, the forward automaton also keeps a table of two-unit transitions.
constexpr int kMaxPairClasses = 8;

constexpr int kOther = UnitKind::kOther, kWord = UnitKind::kWord, kBreak = UnitKind::kBreak,
              kEdge = UnitKind::kEdge;

bool AssertionHolds(Op op, int before, int after, bool multiline) {
  switch (op) {
    case Op::kBol: return before == kEdge || (multiline && before == kBreak);
    case Op::kEol: return after == kEdge || (multiline && after == kBreak);
    case Op::kWordBoundary: return (before == kWord) != (after == kWord);
    default: return (before == kWord) == (after == kWord);
  }
}


// One automaton over a DfaGraph with its cache of states. A transition is stored as the target's row (its
// number x stride); a target that needs the search loop's attention (a match, dead, idle or accelerated
// state: Special) is stored as -(row)-1, an unknown one as kUnknown. Column count (the class map's count) is
// the text's edge.
//
// Accelerated states: a state that returns to itself on one unit has its whole row computed once (Judge);
// when the units that leave it form a set a vector scan finds (few ranges, or ASCII only), or the units that
// keep it do, the state is marked, and the search passes its run of units with that scan instead of a table
// step per unit. Invariant: every unit outside the accelerator's stop set (stopIn) or inside its stay set
// (!stopIn) leads from the state to itself.
class Automaton {
 public:
  struct Accel {
    UnitProbe probe;
    bool stopIn = true;  // the probe's set holds the units that leave the state; else those that keep it
    std::uint64_t scans = 0, units = 0;
  };

  // The flags of a state. Forward: kBeforeMask the UnitKind before its position, kMatched a match was found,
  // kUnanchored new starts are added, kMatchBefore a match ended at the previous position. Reverse:
  // kBeforeMask is the UnitKind after its position, kMatchBefore a match starts at the next position.
  static constexpr std::uint8_t kBeforeMask = 3, kMatched = 4, kUnanchored = 8, kMatchBefore = 16;
  static constexpr int kUnknown = INT_MIN;

  Automaton(const Program& program, const DfaGraph& graph, const DfaClassMap& classes, bool reverse)
      : prog_(program), g_(graph), classes_(classes), reverse_(reverse) {
    stride_ = 1;
    shift_ = 0;
    while (stride_ < classes.count + 1) {
      stride_ <<= 1;
      ++shift_;
    }
    stamp_.assign(static_cast<std::size_t>(std::max(g_.keyCount, static_cast<int>(g_.nodes.size()))), 0);
    seedStamp_.assign(g_.nodes.size(), 0);
    marked_.assign(static_cast<std::size_t>(std::max(1, prog_.slotCount)), 0);
    // The idle state skips ahead only where a vector scan finds the next start candidate.
    firstUnits_ = !reverse && prog_.firstUnits && ProbeFromSet(*prog_.firstUnits, 0, firstProbe_);
    accelerate_ = MemberMasksAreVectors();
    if (!reverse && classes.count <= kMaxPairClasses) {
      while ((1 << pairShift_) < classes.count) ++pairShift_;
      pairStride_ = 1 << (2 * pairShift_);
      noPairs_.assign(static_cast<std::size_t>(pairStride_) + 1, kFastStop);
    }
    Clear();
  }

  // The full rows computed for judging stay within this many transitions over the automaton's life.
  void AllowJudging(std::uint64_t transitions) { judgeCredit_ = transitions; }
  // The accelerator of the state at row, or null.
  const Accel* AccelOf(int row) const {
    const int a = accelOf_[row >> shift_];
    return a >= 0 ? &accels_[a] : nullptr;
  }
  // A scan from the accelerated state at row passed `units` units; a state whose scans are too short to pay
  // for the exits from the table loop stops being accelerated (its stored entries are made plain again).
  void Passed(int row, int units) {
    const int state = row >> shift_;
    Accel& acc = accels_[accelOf_[state]];
    acc.units += static_cast<std::uint64_t>(units);
    if (++acc.scans != kScansJudged || acc.units >= kScansJudged * kShortestScan) return;
    accelOf_[state] = kJudged;
    Refresh(row);
  }

  int Stride() const { return stride_; }
  int Shift() const { return shift_; }
  const int* Table() const { return trans_.data(); }
  // The table loops' view of the transitions: the row's entries as addresses (FastOf). An entry with
  // kFastStop needs the search loop; one with kFastMatch leads to a state that is special only for its
  // match (kMatchBefore), which a loop that goes on past matches records and passes.
  static constexpr std::uintptr_t kFastStop = 1, kFastMatch = 2;
  const std::uintptr_t* FastRow(int row) const { return fast_.data() + row; }
  int RowOf(const std::uintptr_t* at) const { return static_cast<int>(at - fast_.data()); }
  static const std::uintptr_t* FastNext(std::uintptr_t entry) { return reinterpret_cast<const std::uintptr_t*>(entry); }

  // Two-unit transitions (forward, few classes): the pair row of a state has an entry per two classes
  // (first << PairShift() | second), the address of the target's pair row when both steps are plain (no
  // special state on the way or at the end), else kFastStop; then the state's row, as row << 1 | kFastStop.
  // A state has a pair row from the first pair stored into or out of it (a state passed once, as in a cache
  // that thrashes, costs none); until then PairRow gives a row that stops everywhere.
  bool Pairs() const { return pairStride_ > 0; }
  int PairShift() const { return pairShift_; }
  const std::uintptr_t* PairRow(int row) const {
    const int at = pairOf_[row >> shift_];
    return at >= 0 ? pairs_.data() + at : noPairs_.data();
  }
  int RowOfPair(const std::uintptr_t* at) const { return static_cast<int>(at[pairStride_] >> 1); }
  void SetPair(int row, int pair, int target) {
    const int to = PairRowAt(target), from = PairRowAt(row);
    pairs_[from + pair] = reinterpret_cast<std::uintptr_t>(pairs_.data() + to);
  }
  std::uint8_t FlagsOf(int row) const { return flags_[row >> shift_]; }
  bool SeedsEmpty(int row) const {
    const int s = row >> shift_;
    return seedStart_[s] == seedStart_[s + 1];
  }
  int Decode(int entry) const { return entry >= 0 ? entry : -entry - 1; }

  // The row of the state with these flags and seeds; throws nothing, may reset the cache (then rows known to
  // the caller are stale, except the one returned). Returns -1 when the search should hand over.
  int Intern(std::uint8_t flags, const int* seeds, int count, std::uint64_t scanned) {
    const std::uint64_t hash = Hash(flags, seeds, count);
    int slot = Lookup(hash, flags, seeds, count);
    if (table_[slot] >= 0) return table_[slot] << shift_;
    const std::size_t need = StateBytes(count);
    if (Bytes() + need > kDfaCacheBytes && States() > 0) {
      ++resets_;
      if (resets_ > kResetsBeforeHandOver && scanned - scannedAtReset_ < kUnitsPerState * States()) return -1;
      scannedAtReset_ = scanned;
      Clear();
      slot = Lookup(hash, flags, seeds, count);
    }
    const int id = States();
    table_[slot] = id;
    flags_.push_back(flags);
    seedPool_.insert(seedPool_.end(), seeds, seeds + count);
    seedStart_.push_back(static_cast<std::uint32_t>(seedPool_.size()));
    trans_.resize(trans_.size() + stride_, kUnknown);
    const std::uintptr_t* before = fast_.data();
    fast_.resize(trans_.size(), kFastStop);
    if (fast_.data() != before)  // moved: every stored address is stale
      for (std::size_t i = 0; i < trans_.size(); ++i) fast_[i] = FastOf(trans_[i]);
    pairOf_.push_back(-1);
    accelOf_.push_back(kUnjudged);
    if (2 * static_cast<std::size_t>(id + 1) > table_.size()) Rehash();
    return id << shift_;
  }

  // The row of the forward start state with these flags: no seeds when unanchored (the entry is added at
  // each step), else the entry alone. Kept per flags until the cache is reset.
  int Start(std::uint8_t flags, std::uint64_t scanned) {
    if (startRow_[flags] >= 0) return startRow_[flags];
    const int entry = 0;
    const int row = Intern(flags, &entry, (flags & kUnanchored) ? 0 : 1, scanned);
    if (row >= 0) startRow_[flags] = row;
    return row;
  }
  // The reverse start state with these flags at a match's end: the graph's kMatch nodes as its seeds. Kept
  // per flags like Start's (an automaton runs one direction only, so they share the place).
  int MatchStart(std::uint8_t flags, std::uint64_t scanned) {
    if (startRow_[flags] >= 0) return startRow_[flags];
    const int row = Intern(flags, g_.matches.data(), static_cast<int>(g_.matches.size()), scanned);
    if (row >= 0) startRow_[flags] = row;
    return row;
  }

  // The transition of the state at row on class cls (count: the edge), computed and stored; the target's
  // table entry. row is updated when the cache was reset on the way. Returns kUnknown when the search should
  // hand over.
  int Step(int& row, int cls, std::uint64_t scanned) {
    const int state = row >> shift_;
    const std::uint8_t flags = flags_[state];
    source_.assign(seedPool_.begin() + seedStart_[state], seedPool_.begin() + seedStart_[state + 1]);
    const bool edge = cls == classes_.count;
    const int unitKind = !g_.assertions ? kOther : edge ? kEdge : static_cast<int>(classes_.kind[cls]);
    const char16_t unit = edge ? u'\0' : classes_.rep[cls];
    next_.clear();
    bool matched;
    std::uint8_t out;
    if (!reverse_) {
      const bool addStart = (flags & kUnanchored) && !(flags & kMatched);
      matched = ForwardClosure(flags & kBeforeMask, unitKind, addStart);
      if (!edge) StepUnits(consumers_, unit, false);
      out = static_cast<std::uint8_t>((flags & (kUnanchored | kMatched)) | (matched ? kMatched | kMatchBefore : 0));
    } else {
      matched = ReverseClosure(unitKind, flags & kBeforeMask);
      if (!edge) StepUnits(closure_, unit, true);
      out = matched ? kMatchBefore : 0;
    }
    if (g_.assertions && !edge) out |= static_cast<std::uint8_t>(unitKind);
    const std::uint64_t resetsBefore = resets_;
    int target = Intern(out, next_.data(), static_cast<int>(next_.size()), scanned);
    if (target < 0) return kUnknown;
    if (resets_ != resetsBefore) {
      // The cache was emptied: the source is gone. Both fit in the empty cache, so neither resets it again.
      row = Intern(flags, source_.data(), static_cast<int>(source_.size()), scanned);
      target = Intern(out, next_.data(), static_cast<int>(next_.size()), scanned);
    }
    const int entry = Special(target) ? -target - 1 : target;
    SetEntry(row + cls, entry);
    if (target == row && !edge && accelOf_[row >> shift_] == kUnjudged) Judge(row, scanned);
    return trans_[row + cls];
  }

  std::uint64_t steps = 0;
  std::uint64_t Resets() const { return resets_; }
  int States() const { return static_cast<int>(flags_.size()); }
  std::size_t Bytes() const {
    return trans_.size() * (sizeof(int) + sizeof(std::uintptr_t)) + pairs_.size() * sizeof(std::uintptr_t) +
           pairOf_.size() * sizeof(int) + seedPool_.size() * sizeof(int) + table_.size() * sizeof(int) +
           flags_.size() + seedStart_.size() * sizeof(std::uint32_t) + accelOf_.size() * sizeof(int) +
           accels_.size() * sizeof(Accel);
  }
  // Whether the state at row is the unanchored start with no thread running: the search may skip to the
  // next unit a match can start with.
  bool IsIdle(int row) const {
    return firstUnits_ && SeedsEmpty(row) && (FlagsOf(row) & (kUnanchored | kMatched)) == kUnanchored;
  }
  const UnitProbe& FirstProbe() const { return firstProbe_; }
  // Idle states stop being special, for the rest of the search: the skips were too short to pay for the
  // exits from the search loop. Empties the cache (the stored entries say which targets are special).
  void StopSkipping() {
    firstUnits_ = false;
    Clear();
  }
  bool Dead(int row) const {
    return SeedsEmpty(row) && (reverse_ || (FlagsOf(row) & (kUnanchored | kMatched)) != kUnanchored);
  }

 private:
  static constexpr int kUnjudged = -1, kJudged = -2;  // accelOf_ of a state without an accelerator

  // The bytes a new state with `seeds` seeds adds (its rows, seeds and per-state entries; the lookup table's
  // growth aside).
  std::size_t StateBytes(int seeds) const {
    return static_cast<std::size_t>(stride_) * (sizeof(int) + sizeof(std::uintptr_t)) +
           static_cast<std::size_t>(seeds) * sizeof(int) + 3 * sizeof(int) + 16;
  }
  // A plain entry (a row) as the address of that row in fast_, a match state's with kFastMatch; any other
  // as kFastStop.
  std::uintptr_t FastOf(int entry) const {
    if (entry >= 0) return reinterpret_cast<std::uintptr_t>(fast_.data() + entry);
    if (entry == kUnknown) return kFastStop;
    const int target = -entry - 1;
    if (Dead(target) || IsIdle(target) || accelOf_[target >> shift_] >= 0) return kFastStop;
    return reinterpret_cast<std::uintptr_t>(fast_.data() + target) | kFastMatch;
  }
  void SetEntry(int i, int entry) {
    trans_[i] = entry;
    fast_[i] = FastOf(entry);
  }

  bool Special(int row) const {
    return (FlagsOf(row) & kMatchBefore) || Dead(row) || IsIdle(row) || accelOf_[row >> shift_] >= 0;
  }

  // The offset of the pair row of the state at row, made when it has none (a growing pairs_ moves, so every
  // stored address is moved with it).
  int PairRowAt(int row) {
    int& at = pairOf_[row >> shift_];
    if (at >= 0) return at;
    const auto oldBase = reinterpret_cast<std::uintptr_t>(pairs_.data());
    at = static_cast<int>(pairs_.size());
    pairs_.resize(pairs_.size() + pairStride_ + 1, kFastStop);
    pairs_.back() = static_cast<std::uintptr_t>(row) << 1 | kFastStop;
    const auto newBase = reinterpret_cast<std::uintptr_t>(pairs_.data());
    if (newBase != oldBase)
      for (std::uintptr_t& entry : pairs_)
        if (!(entry & kFastStop)) entry = entry - oldBase + newBase;
    return at;
  }

  // The stored transitions into the state at row, again, after it gained or lost its accelerator; the pairs
  // are dropped (one may pass through it) and found again by the search.
  void Refresh(int row) {
    const int entry = Special(row) ? -row - 1 : row;
    for (std::size_t i = 0; i < trans_.size(); ++i)
      if (trans_[i] == row || trans_[i] == -row - 1) SetEntry(static_cast<int>(i), entry);
    for (std::size_t i = 0; i < pairs_.size(); ++i)  // a pair may pass through the state
      if (!(pairs_[i] & kFastStop)) pairs_[i] = kFastStop;
    steps += (trans_.size() + pairs_.size()) / 8;  // plain passes over the tables, counted as a scan
  }

  // Computes the rest of the row of the state at row, which returns to itself on some unit, and marks it
  // accelerated when its units allow a scan. Gives up (the state stays plain) when the judging credit is
  // spent or when the new states might not fit the cache: a reset here would leave the caller's rows stale.
  void Judge(int row, std::uint64_t scanned) {
    const int state = row >> shift_;
    accelOf_[state] = kJudged;
    if (!accelerate_ || Dead(row) || IsIdle(row)) return;
    std::uint64_t unknown = 0;
    for (int c = 0; c < classes_.count; ++c) unknown += trans_[row + c] == kUnknown;
    // Each Intern on the way sees at most these bytes plus its own state, which stay below the budget: no reset.
    if (unknown > judgeCredit_ || Bytes() + unknown * StateBytes(static_cast<int>(g_.nodes.size())) +
                                          16 * (States() + unknown) + sizeof(Accel) > kDfaCacheBytes)
      return;
    judgeCredit_ -= unknown;
    for (int c = 0; c < classes_.count; ++c) {
      int source = row;
      if (trans_[row + c] == kUnknown) Step(source, c, scanned);
    }
    const int self = Special(row) ? -row - 1 : row;
    bool leaves[kMaxDfaClasses];
    for (int c = 0; c < classes_.count; ++c) leaves[c] = trans_[row + c] != self;
    Accel acc;
    auto usable = [](const UnitProbe& probe) { return probe.ascii || probe.rangeCount <= kAccelRanges; };
    if (!(ProbeOfClasses(leaves, true, acc.probe) && usable(acc.probe))) {
      acc.stopIn = false;
      if (!(ProbeOfClasses(leaves, false, acc.probe) && usable(acc.probe))) return;
    }
    accelOf_[state] = static_cast<int>(accels_.size());
    accels_.push_back(acc);
    Refresh(row);
  }

  // The probe for the units of the classes c with leaves[c] == want; false when there are none or they need
  // more ranges than a probe has.
  bool ProbeOfClasses(const bool* leaves, bool want, UnitProbe& probe) const {
    probe = UnitProbe{};
    const std::size_t runs = classes_.runStart.size();
    for (std::size_t i = 0; i < runs; ++i) {
      if (leaves[classes_.runClass[i]] != want) continue;
      const int lo = classes_.runStart[i], hi = i + 1 < runs ? classes_.runStart[i + 1] - 1 : 65535;
      if (probe.rangeCount > 0 && probe.hi[probe.rangeCount - 1] + 1 == lo) {
        probe.hi[probe.rangeCount - 1] = static_cast<char16_t>(hi);
        continue;
      }
      if (probe.rangeCount == kMaxProbeRanges) return false;
      probe.lo[probe.rangeCount] = static_cast<char16_t>(lo);
      probe.hi[probe.rangeCount] = static_cast<char16_t>(hi);
      ++probe.rangeCount;
    }
    return FinishProbe(probe);
  }

  static std::uint64_t Hash(std::uint8_t flags, const int* seeds, int count) {
    std::uint64_t h = 1469598103934665603ull ^ flags;
    for (int i = 0; i < count; ++i) h = (h ^ static_cast<std::uint32_t>(seeds[i])) * 1099511628211ull;
    return h ^ (h >> 29);
  }
  int Lookup(std::uint64_t hash, std::uint8_t flags, const int* seeds, int count) const {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const int s = table_[i];
      if (s < 0) return static_cast<int>(i);
      const std::uint32_t b = seedStart_[s], e = seedStart_[s + 1];
      if (flags_[s] == flags && e - b == static_cast<std::uint32_t>(count) &&
          std::equal(seeds, seeds + count, seedPool_.begin() + b))
        return static_cast<int>(i);
    }
  }
  void Rehash() {
    std::vector<int> old(table_.size() * 2, -1);
    table_.swap(old);
    for (int s = 0; s < States(); ++s) {
      const std::uint32_t b = seedStart_[s], e = seedStart_[s + 1];
      table_[Lookup(Hash(flags_[s], seedPool_.data() + b, static_cast<int>(e - b)), flags_[s],
                    seedPool_.data() + b, static_cast<int>(e - b))] = s;
    }
  }
  void Clear() {
    trans_.clear();
    fast_.clear();
    pairs_.clear();
    pairOf_.clear();
    flags_.clear();
    seedPool_.clear();
    seedStart_.assign(1, 0);
    accelOf_.clear();
    accels_.clear();
    table_.assign(64, -1);
    std::fill(std::begin(startRow_), std::end(startRow_), -1);
  }

  void NextGeneration() {
    if (++generation_ == 0) {
      std::fill(stamp_.begin(), stamp_.end(), 0);
      std::fill(seedStamp_.begin(), seedStamp_.end(), 0);
      generation_ = 1;
    }
  }

  // The forward closure of the source's seeds (then the entry, when addStart) at a position between units of
  // the kinds before and after, in priority order: consumers_ gets the unit nodes reached before the first
  // kMatch; true when a kMatch was reached.
  bool ForwardClosure(int before, int after, bool addStart) {
    NextGeneration();
    consumers_.clear();
    const bool multiline = prog_.flags.multiline;
    const int seedCount = static_cast<int>(source_.size());
    for (int s = 0; s <= seedCount; ++s) {
      if (s == seedCount && !addStart) break;
      work_.clear();
      work_.push_back(s == seedCount ? 0 : source_[s]);
      while (!work_.empty()) {
        const int item = work_.back();
        work_.pop_back();
        if (item < 0) {  // ~reg: the mark is undone
          marked_[~item] = 0;
          continue;
        }
        const DfaGraph::Node& node = g_.nodes[item];
        ++steps;
        int k = 0;
        while (k + 1 < node.variants && marked_[prog_.regPool[node.regStart + k]]) ++k;
        unsigned& stamp = stamp_[node.key + k];
        if (stamp == generation_) continue;
        stamp = generation_;
        switch (node.kind) {
          case DfaGraph::Kind::kUnit: consumers_.push_back(item); break;
          case DfaGraph::Kind::kMatch:
            for (int left : work_)
              if (left < 0) marked_[~left] = 0;
            return true;
          case DfaGraph::Kind::kSplit:
            work_.push_back(node.out2);
            work_.push_back(node.out);
            break;
          case DfaGraph::Kind::kMark:
            if (!marked_[node.reg]) {
              work_.push_back(~node.reg);
              marked_[node.reg] = 1;
            }
            work_.push_back(node.out);
            break;
          case DfaGraph::Kind::kCheck:
            if (!marked_[node.reg]) work_.push_back(node.out);
            break;
          case DfaGraph::Kind::kAssert:
            if (AssertionHolds(node.op, before, after, multiline)) work_.push_back(node.out);
            break;
          case DfaGraph::Kind::kEps: work_.push_back(node.out); break;
        }
      }
    }
    return false;
  }

  // The reverse closure of the source's seeds at a position between units of the kinds before and after:
  // closure_ gets every node reached; true when it holds the entry.
  bool ReverseClosure(int before, int after) {
    NextGeneration();
    closure_.clear();
    work_.clear();
    for (int s : source_) {
      stamp_[s] = generation_;
      work_.push_back(s);
    }
    bool entry = false;
    const bool multiline = prog_.flags.multiline;
    while (!work_.empty()) {
      const int n = work_.back();
      work_.pop_back();
      ++steps;
      closure_.push_back(n);
      entry |= n == 0;
      for (int i = g_.epsStart[n]; i < g_.epsStart[n + 1]; ++i) {
        const int from = g_.epsFrom[i];
        if (stamp_[from] == generation_) continue;
        const DfaGraph::Node& node = g_.nodes[from];
        if (node.kind == DfaGraph::Kind::kAssert && !AssertionHolds(node.op, before, after, multiline)) continue;
        stamp_[from] = generation_;
        work_.push_back(from);
      }
    }
    return entry;
  }

  // The seeds after the unit: forward, the successors of the consumers that accept it, in order; reverse, the
  // unit nodes that accept it and lead into the closure, sorted. Either without repeats.
  void StepUnits(const std::vector<int>& nodes, char16_t unit, bool reverse) {
    auto take = [&](int n) {
      if (seedStamp_[n] == generation_) return;
      seedStamp_[n] = generation_;
      next_.push_back(n);
    };
    for (int n : nodes) {
      ++steps;
      if (!reverse) {
        const DfaGraph::Node& node = g_.nodes[n];
        if (UnitMatches(prog_, prog_.insts[node.inst], unit)) take(node.out);
        continue;
      }
      for (int i = g_.unitStart[n]; i < g_.unitStart[n + 1]; ++i) {
        const int u = g_.unitFrom[i];
        if (UnitMatches(prog_, prog_.insts[g_.nodes[u].inst], unit)) take(u);
      }
    }
    if (reverse) std::sort(next_.begin(), next_.end());
  }

  const Program& prog_;
  const DfaGraph& g_;
  const DfaClassMap& classes_;
  bool reverse_;
  bool firstUnits_ = false;
  UnitProbe firstProbe_;
  bool accelerate_ = false;  // the vector scans run as vectors here
  std::uint64_t judgeCredit_ = 0;
  int stride_ = 1, shift_ = 0;
  // The cache: per state its flags, its seeds (seedPool_[seedStart_[s] .. seedStart_[s+1])) and its row of
  // transitions; table_ finds a state by its flags and seeds (open addressing, at most half full).
  std::vector<int> trans_;
  // trans_ again for the table loops: a plain entry as the address of its row here, so that one load leads
  // from a row to the next with no add between them (FastOf); the rest kFastStop.
  std::vector<std::uintptr_t> fast_;
  std::vector<std::uintptr_t> pairs_;  // the pair rows (Pairs), pairStride_ + 1 entries each
  std::vector<int> pairOf_;            // per state: its pair row's offset in pairs_, or -1
  std::vector<std::uintptr_t> noPairs_;  // the row of a state without one: every entry kFastStop
  int pairShift_ = 0, pairStride_ = 0;
  std::vector<std::uint8_t> flags_;
  std::vector<int> seedPool_;
  std::vector<std::uint32_t> seedStart_;
  std::vector<int> accelOf_;  // per state: an index into accels_, or kUnjudged / kJudged
  std::vector<Accel> accels_;
  std::vector<int> table_;
  int startRow_[32];  // by flags (all below kMatchBefore x 2); -1: not known. Reverse: MatchStart's rows
  std::uint64_t resets_ = 0, scannedAtReset_ = 0;
  // Scratch of one transition, kept between them.
  std::vector<unsigned> stamp_, seedStamp_;
  unsigned generation_ = 0;
  std::vector<std::uint8_t> marked_;  // per register: a kMark set it at this position
  std::vector<int> work_, consumers_, closure_, source_, next_;
};

class LazyDfa final : public Matcher, public DfaRuns {
 public:
  LazyDfa(const Program& program, std::u16string_view text)
      : prog_(program), text_(text), len_(static_cast<int>(text.size())), graph_(DfaPlanOf(program)->graph),
        classes_(DfaPlanOf(program)->classes), forward_(program, graph_, classes_, false),
        reverse_(program, graph_, classes_, true) {
    if (text.size() >= static_cast<std::size_t>(INT_MAX)) throw RegexError(ErrorCode::kOutOfMemory, 0);
    forward_.AllowJudging(text.size() / kUnitsPerJudgedTransition);
    reverse_.AllowJudging(text.size() / kUnitsPerJudgedTransition);
  }

  // The automata's steps count with every other matcher's (StepsTaken, matcher.h).
  ~LazyDfa() override { StepsTaken() += forward_.steps + reverse_.steps; }

  bool Find(int from, int* slots) override { return FindStartingBy(from, INT_MAX, slots); }

  bool FindStartingBy(int from, int lastStart, int* slots) override {
    if (exact_ && handedOver_) return exact_->FindStartingBy(from, lastStart, slots);
    if (from > len_) return false;
    if (overshoot_ > kOvershootPerUnit * (static_cast<std::uint64_t>(len_) + 1))
      return HandOver()->FindStartingBy(from, lastStart, slots);
    int end = -1, start = -1, stop = -1;
    const Outcome forward = Forward(from, false, end, false, &stop);
    if (forward == Outcome::kHandOver) return HandOver()->FindStartingBy(from, lastStart, slots);
    if (forward == Outcome::kNone) return false;
    overshoot_ += static_cast<std::uint64_t>(stop - end);
    if (Reverse(end, from, start) == Outcome::kHandOver || start < 0)
      return HandOver()->FindStartingBy(from, lastStart, slots);
    if (start > lastStart) return false;
    if (prog_.groupCount == 0) {
      slots[0] = start;
      slots[1] = end;
      return true;
    }
    // The groups of the match found: the exact matcher from its start only.
    if (!exact_) exact_ = NewExactMatcher(prog_, text_);
    return exact_->FindStartingBy(start, start, slots);
  }

  // The forward automaton up to the first match state it reaches.
  bool FindAny(int from, int* slots) override {
    if (exact_ && handedOver_) return exact_->Find(from, slots);
    if (from > len_) return false;
    int end = -1;
    const Outcome outcome = Forward(from, true, end);
    if (outcome == Outcome::kHandOver) return HandOver()->Find(from, slots);
    return outcome == Outcome::kFound;
  }

  Outcome ForwardAt(int from, int& end, int& reached) override {
    if (from > len_) return Outcome::kNone;
    return Forward(from, false, end, true, &reached);
  }
  Outcome ReverseTo(const std::vector<int>& seeds, int end, int lower, int& start) override {
    return Reverse(end, lower, start, &seeds);
  }

  DfaStats Stats() const {
    DfaStats stats;
    stats.handedOver = handedOver_;
    stats.acceleratedUnits = accelerated_;
    for (const Automaton* a : {&forward_, &reverse_}) {
      stats.steps += a->steps;
      stats.states += static_cast<std::uint64_t>(a->States());
      stats.cacheBytes += a->Bytes();
      stats.resets += a->Resets();
    }
    return stats;
  }

 private:
  Matcher* HandOver() {
    handedOver_ = true;
    exact_ = NewExactMatcher(prog_, text_);
    return exact_.get();
  }

  int KindAt(int pos) const {  // the unit at pos, outside the text kEdge
    if (!graph_.assertions) return kOther;
    if (pos < 0 || pos >= len_) return kEdge;
    return classes_.kind[classes_.Of(text_[pos])];
  }

  // Where the leftmost match from `from` ends (firstOnly: where some match ends, the first one seen;
  // anchored: the match starting at `from`; reached: where the scan stopped).
  Outcome Forward(int from, bool firstOnly, int& end, bool anchored = false, int* reached = nullptr) {
    Automaton& a = forward_;
    if (prog_.anchored && from > 0) return Outcome::kNone;
    const std::uint8_t unanchored = prog_.anchored || anchored ? 0 : Automaton::kUnanchored;
    const int edge = classes_.count;
    const char16_t* text = text_.data();
    auto start = [&](int pos) { return a.Start(static_cast<std::uint8_t>(unanchored | KindAt(pos - 1)), scanned_); };
    int row = start(from);
    if (row < 0) return Outcome::kHandOver;
    int pos = from, found = -1;
    for (;;) {
      if (a.IsIdle(row)) {  // no thread runs: on to the next unit a match can start with
        const int hit = ScanProbes(text_, pos, len_ - 1, &a.FirstProbe(), 1);
        const int p = hit < 0 ? len_ : hit;
        scanned_ += static_cast<std::uint64_t>(p - pos);
        a.steps += static_cast<std::uint64_t>(p - pos);
        skipped_ += static_cast<std::uint64_t>(p - pos);
        if (++skips_ == kSkipsJudged && skipped_ < kSkipsJudged * kShortestSkip) {
          a.StopSkipping();
          row = start(p);
          if (row < 0) return Outcome::kHandOver;
        }
        if (p >= len_) break;  // a match is never empty here, so none starts at the end either
        if (p != pos) {
          pos = p;
          row = start(pos);
          if (row < 0) return Outcome::kHandOver;
        }
      }
      if (const Automaton::Accel* acc = a.AccelOf(row)) {  // a run of units that keep the state
        const int p = RunEnd(*acc, pos);
        scanned_ += static_cast<std::uint64_t>(p - pos);
        a.steps += static_cast<std::uint64_t>(p - pos);
        accelerated_ += static_cast<std::uint64_t>(p - pos);
        if (p > pos && (a.FlagsOf(row) & Automaton::kMatchBefore)) found = p - 1;
        a.Passed(row, p - pos);
        pos = p;
      }
      const int begin = pos;
      // Four units a round while no transition needs attention, over the rows as addresses: each unit costs
      // its class and one load of the next row's address. A match state's entry is passed after noting the
      // match, unless the first match is all the search wants.
      const std::uintptr_t* r = a.FastRow(row);
      const std::uintptr_t stops = firstOnly ? Automaton::kFastStop | Automaton::kFastMatch : Automaton::kFastStop;
      auto step = [&](int at) {
        std::uintptr_t e = r[classes_.Of(text[at])];
        if (e & (Automaton::kFastStop | Automaton::kFastMatch)) [[unlikely]] {
          if (e & stops) return false;
          found = at;
          e &= ~Automaton::kFastMatch;  // off the common path: plain entries go on without a mask
        }
        r = Automaton::FastNext(e);
        return true;
      };
      // Two units a load while the pair table knows them; a pair it does not know is taken one unit at a
      // time and, when both steps were plain, stored.
      while (a.Pairs() && pos + 2 <= len_) {
        const int shift = a.PairShift();
        const std::uintptr_t* q = a.PairRow(a.RowOf(r));
        std::uintptr_t e;
        while (pos + 2 <= len_ &&
               !((e = q[(classes_.Of(text[pos]) << shift) | classes_.Of(text[pos + 1])]) & Automaton::kFastStop)) {
          q = Automaton::FastNext(e);
          pos += 2;
        }
        const int from = q == a.PairRow(a.RowOf(r)) ? a.RowOf(r) : a.RowOfPair(q);
        r = a.FastRow(from);
        if (pos + 2 > len_) break;
        const int first = classes_.Of(text[pos]), second = classes_.Of(text[pos + 1]);
        const std::uintptr_t e1 = r[first];
        if (e1 & (Automaton::kFastStop | Automaton::kFastMatch)) break;
        const std::uintptr_t e2 = Automaton::FastNext(e1)[second];
        if (e2 & (Automaton::kFastStop | Automaton::kFastMatch)) break;
        r = Automaton::FastNext(e2);
        a.SetPair(from, (first << shift) | second, a.RowOf(r));
        pos += 2;
      }
      for (;;) {
        if (pos + 4 > len_) {
          while (pos < len_ && step(pos)) ++pos;
          break;
        }
        if (!step(pos)) break;
        if (!step(pos + 1)) {
          pos += 1;
          break;
        }
        if (!step(pos + 2)) {
          pos += 2;
          break;
        }
        if (!step(pos + 3)) {
          pos += 3;
          break;
        }
        pos += 4;
      }
      row = a.RowOf(r);
      scanned_ += static_cast<std::uint64_t>(pos - begin);
      a.steps += static_cast<std::uint64_t>(pos - begin);
      const int cls = pos < len_ ? classes_.Of(text[pos]) : edge;
      int entry = a.Table()[row + cls];
      if (entry == Automaton::kUnknown) {
        entry = a.Step(row, cls, scanned_);
        if (entry == Automaton::kUnknown) return Outcome::kHandOver;
      }
      const int target = a.Decode(entry);
      if (a.FlagsOf(target) & Automaton::kMatchBefore) {
        found = pos;
        if (firstOnly) break;
      }
      if (pos == len_) break;
      ++pos;
      ++scanned_;
      ++a.steps;
      row = target;
      if (a.Dead(row)) break;
      if ((a.FlagsOf(row) & Automaton::kMatchBefore) && !a.AccelOf(row)) {  // a match state that returns to itself
        const int self = -row - 1, loopStart = pos;
        const int* table = a.Table();
        while (pos < len_ && table[row + classes_.Of(text[pos])] == self) found = pos++;
        scanned_ += static_cast<std::uint64_t>(pos - loopStart);
        a.steps += static_cast<std::uint64_t>(pos - loopStart);
      }
    }
    if (reached) *reached = pos;
    if (found < 0) return Outcome::kNone;
    end = found;
    return Outcome::kFound;
  }

  // The reverse start state seeded with these nodes, kept per kind of unit while the same seeds come back (a
  // search that runs back from each occurrence of a literal) and the cache has not been reset; -1: hand over.
  int SeededStart(const std::vector<int>& seeds, std::uint8_t flags) {
    Automaton& a = reverse_;
    if (&seeds != seededFor_ || a.Resets() != seededResets_) {
      seededFor_ = &seeds;
      seededResets_ = a.Resets();
      std::fill(std::begin(seededRow_), std::end(seededRow_), -1);
    }
    if (seededRow_[flags] >= 0) return seededRow_[flags];
    const int row = a.Intern(flags, seeds.data(), static_cast<int>(seeds.size()), scanned_);
    if (row >= 0 && a.Resets() == seededResets_) seededRow_[flags] = row;
    return row;
  }

  // Where the match that ends at `end` starts: the smallest position from `from` on whose reverse closure
  // holds the entry (seeds: the nodes at `end`, the graph's kMatch nodes when null).
  Outcome Reverse(int end, int from, int& start, const std::vector<int>* seedNodes = nullptr) {
    Automaton& a = reverse_;
    const int edge = classes_.count;
    const char16_t* text = text_.data();
    const auto flags = static_cast<std::uint8_t>(KindAt(end));
    int row = seedNodes ? SeededStart(*seedNodes, flags) : a.MatchStart(flags, scanned_);
    if (row < 0) return Outcome::kHandOver;
    int pos = end;
    start = -1;
    for (;;) {
      if (const Automaton::Accel* acc = a.AccelOf(row)) {
        const int p = RunStart(*acc, pos, from);
        scanned_ += static_cast<std::uint64_t>(pos - p);
        a.steps += static_cast<std::uint64_t>(pos - p);
        accelerated_ += static_cast<std::uint64_t>(pos - p);
        if (p < pos && (a.FlagsOf(row) & Automaton::kMatchBefore)) start = p + 1;
        a.Passed(row, pos - p);
        pos = p;
      }
      const int begin = pos;
      const std::uintptr_t* r = a.FastRow(row);
      while (pos > from) {
        std::uintptr_t e = r[classes_.Of(text[pos - 1])];
        if (e & (Automaton::kFastStop | Automaton::kFastMatch)) [[unlikely]] {
          if (e & Automaton::kFastStop) break;
          start = pos;
          e &= ~Automaton::kFastMatch;
        }
        r = Automaton::FastNext(e);
        --pos;
      }
      row = a.RowOf(r);
      scanned_ += static_cast<std::uint64_t>(begin - pos);
      a.steps += static_cast<std::uint64_t>(begin - pos);
      const int cls = pos > 0 ? classes_.Of(text[pos - 1]) : edge;
      int entry = a.Table()[row + cls];
      if (entry == Automaton::kUnknown) {
        entry = a.Step(row, cls, scanned_);
        if (entry == Automaton::kUnknown) return Outcome::kHandOver;
      }
      const int target = a.Decode(entry);
      if (a.FlagsOf(target) & Automaton::kMatchBefore) start = pos;
      if (pos == from) break;
      --pos;
      ++scanned_;
      ++a.steps;
      row = target;
      if (a.Dead(row)) break;
      if ((a.FlagsOf(row) & Automaton::kMatchBefore) && !a.AccelOf(row)) {  // a start state that returns to itself
        const int self = -row - 1, loopStart = pos;
        const int* table = a.Table();
        while (pos > from && table[row + classes_.Of(text[pos - 1])] == self) start = pos--;
        scanned_ += static_cast<std::uint64_t>(loopStart - pos);
        a.steps += static_cast<std::uint64_t>(loopStart - pos);
      }
    }
    return Outcome::kFound;
  }

  // The first position from pos on whose unit leaves the accelerated state, or the text's end.
  int RunEnd(const Automaton::Accel& acc, int pos) const {
    while (pos < len_) {
      // Past the text's end MemberMask's bits are clear: a stay set's inverse stops there, a stop set's
      // does not, and pos + 64 is then past the end.
      std::uint64_t leave = MemberMask(text_, pos, acc.probe);
      if (!acc.stopIn) leave = ~leave;
      if (leave != 0) return std::min(len_, pos + __builtin_ctzll(leave));
      pos += 64;
    }
    return len_;
  }
  // Backwards: the smallest q >= from such that every unit in [q, pos) keeps the accelerated state.
  int RunStart(const Automaton::Accel& acc, int pos, int from) const {
    while (pos > from) {
      const int base = std::max(0, pos - 64), low = std::max(from, base) - base, high = pos - base;
      std::uint64_t leave = MemberMask(text_, base, acc.probe);
      if (!acc.stopIn) leave = ~leave;
      leave &= (high == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << high) - 1) & (~std::uint64_t{0} << low);
      if (leave != 0) return base + 64 - __builtin_clzll(leave);
      pos = base + low;
    }
    return from;
  }

  const Program& prog_;
  std::u16string_view text_;
  int len_;
  const DfaGraph& graph_;
  const DfaClassMap& classes_;
  Automaton forward_, reverse_;
  std::unique_ptr<Matcher> exact_;  // the groups of a match found, or the whole search after a hand-over
  bool handedOver_ = false;
  std::uint64_t scanned_ = 0;  // units scanned by both automata, for the thrash test
  std::uint64_t skips_ = 0, skipped_ = 0;  // the idle state's skips and the units they passed
  std::uint64_t accelerated_ = 0;  // units passed by accelerated states' scans
  std::uint64_t overshoot_ = 0;  // units the forward scans read beyond the ends of the matches they found
  const std::vector<int>* seededFor_ = nullptr;  // the seeds whose start rows seededRow_ holds
  std::uint64_t seededResets_ = 0;               // the reverse cache's resets when they were found
  int seededRow_[4] = {-1, -1, -1, -1};          // by UnitKind; -1: not known
};

}  // namespace

std::unique_ptr<Matcher> NewLazyDfaMatcher(const Program& program, std::u16string_view text) {
  return std::make_unique<LazyDfa>(program, text);
}

DfaRuns* DfaRunsOf(Matcher& matcher) { return dynamic_cast<LazyDfa*>(&matcher); }

DfaStats LazyDfaStatsOf(const Matcher& matcher) {
  const auto* dfa = dynamic_cast<const LazyDfa*>(&matcher);
  return dfa ? dfa->Stats() : DfaStats{};
}

}  // namespace regexp::engine
