// The lazy DFA's plan of a program: the graph and the class map. Entry points: DfaSupports, NewDfaPlanSlot,
// DfaPlanOf (dfa_plan.h).
// Tests: tests/engine/lazy_dfa_test.cpp, the engine fuzzer.
#include "regexp/engine/dfa_plan.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "regexp/engine/reverse_inner.h"

namespace regexp::engine {
namespace {

// Limits of what is served: the unrolled repeats' nodes, and the counts of one repeat.
constexpr std::size_t kMaxGraphNodes = std::size_t{1} << 16;
// DfaSupports checks both bounds against this before it calls RepeatNodes, so the doubled count
// there stays far inside an int.
constexpr int kMaxRepeatCount = 1000;

// An upper bound on the nodes a repeat adds, not the exact number. X{2,5} gives 12 here, while
// BuildGraph adds 5 choices and 4 units, because the first of each reuses the instructions' own
// nodes. An m of -1 means no maximum, and then n decides.
int RepeatNodes(const Inst& in) {
  const int top = in.m == -1 ? in.n : in.m;
  return 2 * top + 2;
}

// Works in three passes: nodes with their forward edges, then closure keys, then reverse edges
// derived from the forward ones. On false the graph may be half filled, and DfaPlanOf drops the
// whole plan.
bool BuildGraph(const Program& program, DfaGraph& g) {
  const int pcs = static_cast<int>(program.insts.size());
  std::size_t total = static_cast<std::size_t>(pcs);
  for (const Inst& in : program.insts)
    if (in.op == Op::kRepeatUnit) total += static_cast<std::size_t>(RepeatNodes(in));
  if (total > kMaxGraphNodes) return false;
  // The instructions take the first pcs nodes, so jump targets in the program serve as node
  // numbers unchanged. Nodes added for repeats come after them.
  g.nodes.assign(static_cast<std::size_t>(pcs), DfaGraph::Node{});
  g.nodes.reserve(total);
  using Kind = DfaGraph::Kind;
  auto add = [&g] {
    g.nodes.emplace_back();
    return static_cast<int>(g.nodes.size()) - 1;
  };
  for (int pc = 0; pc < pcs; ++pc) {
    const Inst& in = program.insts[pc];
    switch (in.op) {
      case Op::kChar: case Op::kCharFold: case Op::kAny: case Op::kClass: {
        // The repeat at pc - 1 has already filled this node. Going on would overwrite its
        // successor with pc + 1 and lose the count of units taken.
        if (pc > 0 && program.insts[pc - 1].op == Op::kRepeatUnit) break;  // built with its repeat
        DfaGraph::Node& node = g.nodes[pc];
        node.kind = Kind::kUnit;
        node.op = in.op;
        node.inst = pc;
        node.out = pc + 1;
        break;
      }
      case Op::kSplit:
        g.nodes[pc].kind = Kind::kSplit;
        g.nodes[pc].out = in.x;
        g.nodes[pc].out2 = in.y;
        break;
      // The kind stays at its default, kEps: a step that takes no unit and has a single successor.
      case Op::kJmp: g.nodes[pc].out = in.x; break;
      case Op::kGroupEnd: g.nodes[pc].out = pc + 1; break;
      case Op::kMark: case Op::kCheck:
        g.nodes[pc].kind = in.op == Op::kMark ? Kind::kMark : Kind::kCheck;
        g.nodes[pc].reg = in.x;
        g.nodes[pc].out = pc + 1;
        break;
      case Op::kBol: case Op::kEol: case Op::kWordBoundary: case Op::kNotWordBoundary:
        g.nodes[pc].kind = Kind::kAssert;
        g.nodes[pc].op = in.op;
        g.nodes[pc].out = pc + 1;
        g.assertions = true;
        break;
      case Op::kMatch:
        g.nodes[pc].kind = Kind::kMatch;
        g.matches.push_back(pc);
        break;
      case Op::kRepeatUnit: {
        // X{n,m} as choices c = 0..top (units taken so far) and units c (one more); with no maximum the
        // count stays at n once reached, where the future no longer depends on it.
        const int n = in.n, top = in.m == -1 ? in.n : in.m, cont = pc + 2;
        // With no maximum there is one extra unit, taken at count n, that leads back to the last
        // choice. X{2,} has choices 0..2 and units 0..2, whereas X{2,3} has choices 0..3 and units
        // 0..2.
        const int unitCount = in.m == -1 ? top + 1 : top;
        std::vector<int> choice(static_cast<std::size_t>(top) + 1), unit(static_cast<std::size_t>(unitCount));
        choice[0] = pc;
        for (int c = 1; c <= top; ++c) choice[c] = add();
        for (int c = 0; c < unitCount; ++c) unit[c] = c == 0 ? pc + 1 : add();
        // The reverse-edge pass indexes by out for each node that is not a kMatch. Left at -1,
        // this one would be counted in epsStart[0] and shift the offsets of all the lists.
        if (unitCount == 0) g.nodes[pc + 1].out = cont;  // never reached
        for (int c = 0; c <= top; ++c) {
          DfaGraph::Node& node = g.nodes[choice[c]];
          // Below the minimum there is no choice, only one more unit. For X{2,3}, choices 0 and 1
          // lead to units 0 and 1, choice 2 splits, and choice 3 can only leave.
          if (c < n) {
            node.out = unit[c];
          } else if (c < unitCount) {
            node.kind = Kind::kSplit;
            // A set flag tries another unit before leaving, a clear one leaves first. The order
            // matters because a split prefers out over out2.
            node.out = in.flag ? unit[c] : cont;
            node.out2 = in.flag ? cont : unit[c];
          } else {
            node.out = cont;
          }
        }
        const Inst& matcher = program.insts[pc + 1];
        for (int c = 0; c < unitCount; ++c) {
          DfaGraph::Node& node = g.nodes[unit[c]];
          node.kind = Kind::kUnit;
          node.op = matcher.op;
          node.inst = pc + 1;
          // The second case arises only without a maximum: in X{2,}, unit 2 would lead to count 3,
          // so it returns to choice 2 and forms the loop.
          node.out = c + 1 <= top ? choice[c + 1] : choice[top];
        }
        break;
      }
      default: return false;  // backreferences, look-aheads, counted loops
    }
  }
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    DfaGraph::Node& node = g.nodes[i];
    // program.info is read by instruction number, so nodes past the instructions keep the defaults
    // of one variant and regStart 0.
    if (i < static_cast<std::size_t>(pcs)) {
      node.variants = program.info[i].variants;
      node.regStart = program.info[i].regStart;
    }
    // Each node owns the keys from key up to key + variants - 1. Variants of 1, 3, 1 give first
    // keys 0, 1, 4 and a keyCount of 5.
    node.key = g.keyCount;
    g.keyCount += node.variants;
  }
  // The reverse edges, counted first and then filled.
  const std::size_t count = g.nodes.size();
  // Counts go one place past their node so that the running sum turns them into start offsets.
  // One, zero and two edges into nodes 0, 1, 2 are stored as 0, 1, 0, 2 and become 0, 1, 1, 3; the
  // edges into node 2 are then entries 1 and 2.
  g.epsStart.assign(count + 1, 0);
  g.unitStart.assign(count + 1, 0);
  for (const DfaGraph::Node& node : g.nodes) {
    if (node.kind == Kind::kMatch) continue;
    if (node.kind == Kind::kUnit) {
      ++g.unitStart[node.out + 1];
      continue;
    }
    ++g.epsStart[node.out + 1];
    if (node.kind == Kind::kSplit) ++g.epsStart[node.out2 + 1];
  }
  for (std::size_t i = 0; i < count; ++i) {
    g.epsStart[i + 1] += g.epsStart[i];
    g.unitStart[i + 1] += g.unitStart[i];
  }
  g.epsFrom.resize(g.epsStart[count]);
  g.unitFrom.resize(g.unitStart[count]);
  // The write positions are copies, because the starts themselves must survive as the index of the
  // finished lists.
  std::vector<int> epsFill(g.epsStart.begin(), g.epsStart.end() - 1);
  std::vector<int> unitFill(g.unitStart.begin(), g.unitStart.end() - 1);
  // This must skip and branch exactly as the counting loop did, or a list would run into its
  // neighbour. Sources end up in ascending order within a list.
  for (std::size_t i = 0; i < count; ++i) {
    const DfaGraph::Node& node = g.nodes[i];
    if (node.kind == Kind::kMatch) continue;
    if (node.kind == Kind::kUnit) {
      g.unitFrom[unitFill[node.out]++] = static_cast<int>(i);
      continue;
    }
    g.epsFrom[epsFill[node.out]++] = static_cast<int>(i);
    if (node.kind == Kind::kSplit) g.epsFrom[epsFill[node.out2]++] = static_cast<int>(i);
  }
  return true;
}


// Unit sets as sorted, disjoint, inclusive ranges.
using UnitRanges = std::vector<std::pair<int, int>>;

// Sorting first lets duplicates and neighbours merge into the last range: 98, 97, 97, 100 becomes
// 97..98 and 100..100.
UnitRanges RangesOfUnits(std::vector<char16_t> units) {
  std::sort(units.begin(), units.end());
  UnitRanges out;
  for (char16_t u : units) {
    if (!out.empty() && out.back().second + 1 >= u) out.back().second = std::max<int>(out.back().second, u);
    else out.emplace_back(u, u);
  }
  return out;
}

// The members of a class, from its 65536-bit answer table (64 units a word, whole words at a time).
UnitRanges RangesOfClass(const CharClass& cls) {
  UnitRanges out;
  auto add = [&out](int u) {
    if (!out.empty() && out.back().second + 1 == u) ++out.back().second;
    else out.emplace_back(u, u);
  };
  for (int w = 0; w < 1024; ++w) {
    // Without a bitmap the word is set to all ones merely to get past the zero test. The full-word
    // shortcut below therefore also asks for a bitmap, and each unit is put to MatchesSlow
    // instead.
    const std::uint64_t bits = cls.bitmap ? cls.bitmap->Word(w) : ~std::uint64_t{0};
    if (bits == 0) continue;
    if (bits == ~std::uint64_t{0} && cls.bitmap) {
      if (!out.empty() && out.back().second + 1 == 64 * w) out.back().second = 64 * w + 63;
      else out.emplace_back(64 * w, 64 * w + 63);
      continue;
    }
    for (int b = 0; b < 64; ++b) {
      const char16_t u = static_cast<char16_t>(64 * w + b);
      if (cls.bitmap ? ((bits >> b) & 1) : cls.MatchesSlow(u)) add(u);
    }
  }
  return out;
}

// The partition of the units into classes, as intervals: interval i is [start_[i], start_[i + 1]) (the last
// one ends at 65536), all its units in class id_[i]. Refining by a set gives every pair (old class, in the
// set or not) a class of its own, so each set given is a union of classes. Fails past kMaxDfaClasses.
class Refiner {
 public:
  // Needs sorted, disjoint ranges, since r only moves forward. Between two neighbouring cut points
  // neither the old class nor membership changes, so testing the point itself settles the whole
  // interval. Starting from one class, the range 97..97 cuts at 0, 97 and 98 and gives ids 0, 1,
  // 0.
  bool ByRanges(const UnitRanges& ranges) {
    std::vector<int> points = start_;
    for (const auto& [lo, hi] : ranges) {
      points.push_back(lo);
      if (hi + 1 < 65536) points.push_back(hi + 1);
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::vector<int> start, id, remap(2 * static_cast<std::size_t>(count_), -1);
    int count = 0;
    std::size_t old = 0, r = 0;
    for (int p : points) {
      while (old + 1 < start_.size() && start_[old + 1] <= p) ++old;
      while (r < ranges.size() && ranges[r].second < p) ++r;
      const bool inside = r < ranges.size() && ranges[r].first <= p;
      // The slot stands for the pair (old class, inside or not). Separate intervals with the same
      // pair get the same new number, handed out in order of first appearance.
      int& fresh = remap[2 * static_cast<std::size_t>(id_[old]) + (inside ? 1 : 0)];
      if (fresh < 0) fresh = count++;
      if (!id.empty() && id.back() == fresh) continue;  // the same class goes on
      start.push_back(p);
      id.push_back(fresh);
    }
    start_ = std::move(start);
    id_ = std::move(id);
    count_ = count;
    // The partition has already been replaced when this is false, so the refiner must be
    // abandoned, as BuildClassMap does.
    return count_ <= kMaxDfaClasses;
  }

  // kind[c]: what the program's assertions read of a unit (words: \b or \B are there, breaks: a multiline
  // ^ or $ is), and nothing more, so that units the assertions do not tell apart lead to the same states.
  void Finish(DfaClassMap& map, bool words, bool breaks) const {
    map.count = count_;
    map.runStart.assign(start_.begin(), start_.end());
    map.runClass.assign(id_.begin(), id_.end());
    map.rep.assign(map.count, 0);
    std::vector<bool> seen(map.count, false);
    std::vector<std::uint8_t> ids(65536);
    for (std::size_t i = 0; i < start_.size(); ++i) {
      const int end = i + 1 < start_.size() ? start_[i + 1] : 65536;
      std::fill(ids.begin() + start_[i], ids.begin() + end, static_cast<std::uint8_t>(id_[i]));
      if (!seen[id_[i]]) {
        seen[id_[i]] = true;
        map.rep[id_[i]] = static_cast<char16_t>(start_[i]);
      }
    }
    map.kind.assign(map.count, UnitKind::kOther);
    for (int c = 0; c < map.count; ++c)
      map.kind[c] = words && IsWordUnit(map.rep[c])     ? UnitKind::kWord
                    : breaks && IsLineBreak(map.rep[c]) ? UnitKind::kBreak
                                                        : UnitKind::kOther;
    map.top.assign(256, 0);
    map.blocks.clear();
    for (int hi = 0; hi < 256; ++hi) {
      const std::uint8_t* block = ids.data() + 256 * hi;
      std::uint32_t at = 0;  // an equal block already stored (most are: all of one class), else a new one
      for (; at < map.blocks.size(); at += 256)
        if (std::memcmp(map.blocks.data() + at, block, 256) == 0) break;
      if (at == map.blocks.size()) map.blocks.insert(map.blocks.end(), block, block + 256);
      map.top[hi] = at;
    }
  }

 private:
  std::vector<int> start_{0};
  std::vector<int> id_{0};
  int count_ = 1;
};

bool BuildClassMap(const Program& program, const DfaGraph& g, DfaClassMap& map) {
  Refiner refiner;
  std::vector<bool> doneClass(program.classes.size(), false), doneUnit(65536, false), doneFold(65536, false);
  std::vector<int> folds;
  bool anyDone = false;
  for (const DfaGraph::Node& node : g.nodes) {
    if (node.kind != DfaGraph::Kind::kUnit) continue;
    const Inst& in = program.insts[node.inst];
    switch (in.op) {
      case Op::kChar:
        if (doneUnit[in.x]) break;
        doneUnit[in.x] = true;
        if (!refiner.ByRanges({{in.x, in.x}})) return false;
        break;
      case Op::kCharFold:
        if (!doneFold[in.x]) folds.push_back(in.x);
        doneFold[in.x] = true;
        break;
      case Op::kAny:
        if (anyDone) break;
        anyDone = true;
        if (!refiner.ByRanges({{0, '\n' - 1}, {'\n' + 1, 65535}})) return false;
        break;
      default:
        if (doneClass[in.x]) break;
        doneClass[in.x] = true;
        if (!refiner.ByRanges(RangesOfClass(program.classes[in.x]))) return false;
        break;
    }
  }
  for (int x : folds) {  // the units whose canonical form is x: x itself and the ones folded to it
    std::vector<char16_t> members{static_cast<char16_t>(x)};
    for (int u : FoldedUnits(x)) members.push_back(static_cast<char16_t>(u));
    if (!refiner.ByRanges(RangesOfUnits(members))) return false;
  }
  bool words = false, breaks = false;
  for (const DfaGraph::Node& node : g.nodes) {
    if (node.kind != DfaGraph::Kind::kAssert) continue;
    if (node.op == Op::kWordBoundary || node.op == Op::kNotWordBoundary) words = true;
    else breaks = breaks || program.flags.multiline;
  }
  if (words) {
    std::vector<char16_t> word;
    for (int c = 0; c < 128; ++c)
      if (IsWordUnit(c)) word.push_back(static_cast<char16_t>(c));
    if (!refiner.ByRanges(RangesOfUnits(word))) return false;
  }
  if (breaks && !refiner.ByRanges({{'\n', '\n'}, {'\r', '\r'}})) return false;
  refiner.Finish(map, words, breaks);
  return true;
}

}  // namespace

// Applies the node limit and the instruction exclusions without building anything. A maximum of -1
// passes the count test, leaving n as the bound that matters.
bool DfaSupports(const Program& program) {
  if (program.hasBackRefs || program.hasCounters || !program.looks.empty()) return false;
  std::size_t nodes = program.insts.size();
  for (const Inst& in : program.insts) {
    switch (in.op) {
      case Op::kBackRef: case Op::kLook: case Op::kLookEnd: case Op::kCountInit: case Op::kCountLoop:
      case Op::kCountNext:
        return false;
      case Op::kRepeatUnit:
        if (in.n > kMaxRepeatCount || in.m > kMaxRepeatCount) return false;
        nodes += static_cast<std::size_t>(RepeatNodes(in));
        break;
      default: break;
    }
  }
  return nodes <= kMaxGraphNodes;
}

std::shared_ptr<DfaPlanSlot> NewDfaPlanSlot(const Program& program) {
  return DfaSupports(program) ? std::make_shared<DfaPlanSlot>() : nullptr;
}

const DfaPlan* DfaPlanOf(const Program& program) {
  if (!program.dfa) return nullptr;
  DfaPlanSlot& slot = *program.dfa;
  // Concurrent first callers wait here for one build. A refused program leaves the plan null for
  // good, but an exception such as std::bad_alloc leaves the flag unset, so a later call tries
  // again.
  std::call_once(slot.once, [&] {
    auto plan = std::make_unique<DfaPlan>();
    if (BuildGraph(program, plan->graph) && BuildClassMap(program, plan->graph, plan->classes)) {
      plan->reverseInner = BuildReverseInner(program, plan->graph);
      slot.plan = std::move(plan);
    }
  });
  // The slot keeps ownership, so the pointer is valid only as long as the slot lives.
  return slot.plan.get();
}

}  // namespace regexp::engine
