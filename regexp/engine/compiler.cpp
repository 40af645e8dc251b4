// The compiler: SyntaxTree -> Program. Entry point: CompileProgram (program.h); also the dumper.
//
// The tree is walked with an explicit task stack (a node's code is a short list of tasks pushed in reverse),
// so the nesting depth of the pattern never reaches the machine stack. Jump targets are labels resolved at
// the end. Repeats become, in this order of preference:
//   X*       L: split body, exit; body: [mark r] X [check r] jmp L        (mark/check only when X can be empty)
//   X+       L: X; split L, exit                                           (X cannot be empty)
//   X{n,m}   n copies of X, then X* or m-n nested optional copies, while that stays within kExpandLimit
//   else     cinit c; L: cloop c; [mark r] X cnext c                       (a counted loop, any n and m)
// A repeat of one unit (a, ., [..], \d) is one kRepeatUnit instead, for any counts, where that is sound
// (backtrack.cpp). An alternation of single units ("a|b", ".|\n") is one class.
// After the code: memo rows per branch point; then AnalyseProgram (analysis.h) records the start-unit
// filter, follow sets of one-unit repeats and branch sets of splits (program.h says what each means), and
// which matchers serve the program (straightServes, pikeServes).
// An iteration past the minimum that matches the empty text fails (mark/check, or cnext).
// Tests: tests/engine/compiler_test.cpp.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

#include "regexp/engine/analysis.h"
#include "regexp/engine/casefold.h"
#include "regexp/engine/look_oracle.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/program.h"

namespace regexp::engine {

const char* OpName(Op op) {
  static const char* const kNames[] = {
#define VELMORA_OP_NAME(name, mnemonic, meaning) mnemonic,
      VELMORA_REGEX_OPCODES(VELMORA_OP_NAME)
#undef VELMORA_OP_NAME
  };
  return kNames[static_cast<int>(op)];
}

bool CharClass::Contains(char16_t unit) const {
  if (unit < 128) return (ascii[unit >> 6] >> (unit & 63)) & 1;
  auto it = std::upper_bound(ranges.begin(), ranges.end(), unit,
                             [](char16_t u, const ClassRange& r) { return u < r.lo; });
  return it != ranges.begin() && unit <= (it - 1)->hi;
}

bool CharClass::MatchesSlow(char16_t unit) const {
  if (fold) unit = Canonicalize(unit);
  return Contains(unit) != negated;
}

namespace {

constexpr long long kHuge = 1LL << 40;

long long Cap(long long v) { return v > kHuge ? kHuge : v; }

std::vector<ClassRange> Normalise(std::vector<ClassRange> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](const ClassRange& a, const ClassRange& b) { return a.lo < b.lo; });
  std::vector<ClassRange> out;
  for (const ClassRange& r : ranges) {
    if (!out.empty() && r.lo <= static_cast<int>(out.back().hi) + 1) {
      out.back().hi = std::max(out.back().hi, r.hi);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

CharClass BuildClass(const ClassSet& cls, bool ignoreCase, bool withBitmap) {
  CharClass c;
  c.negated = cls.negated;
  c.fold = ignoreCase;
  std::vector<ClassRange> ranges = Normalise(cls.ranges);
  if (ignoreCase) {
    // The set of canonical forms of the members: a unit matches when its own canonical form is among them.
    std::vector<ClassRange> image;
    for (const ClassRange& r : ranges) {
      for (int u = r.lo; u <= r.hi; ++u) {
        char16_t canonical = Canonicalize(static_cast<char16_t>(u));
        if (!image.empty() && image.back().hi + 1 == canonical) image.back().hi = canonical;
        else image.push_back({canonical, canonical});
      }
    }
    ranges = Normalise(std::move(image));
  }
  for (const ClassRange& r : ranges)
    for (int u = r.lo; u <= r.hi && u < 128; ++u) c.ascii[u >> 6] |= 1ULL << (u & 63);
  c.ranges = std::move(ranges);
  if (withBitmap) {
    UnitSet bitmap;
    if (!ignoreCase) {
      for (const ClassRange& r : c.ranges)
        for (int u = r.lo; u <= r.hi; ++u) bitmap.Add(u);
      if (c.negated) bitmap.Invert();
    } else {
      for (int u = 0; u < 65536; ++u)
        if (c.MatchesSlow(static_cast<char16_t>(u))) bitmap.Add(u);
    }
    c.bitmap = std::move(bitmap);
  }
  return c;
}

enum class Form { kNothing, kOnce, kStar, kPlus, kExpand, kCounted };

class Compiler {
 public:
  Compiler(const SyntaxTree& tree, Flags flags, bool plain, bool writtenOut = false)
      : tree_(tree), writtenOut_(writtenOut) {
    prog_.flags = flags;
    prog_.plain = plain;
    prog_.groupCount = tree.groupCount;
    prog_.hasBackRefs = tree.hasBackRefs;
    slots_ = 2 * (tree.groupCount + 1);
    regionLists_.push_back({});
  }

  Program Run() {
    Analyse();
    std::size_t totalRanges = 0;
    for (std::size_t i = 0; i < tree_.classes.size() + extraClasses_.size(); ++i) {
      prog_.classes.push_back(BuildClass(ClassAt(static_cast<int>(i)), prog_.flags.ignoreCase,
                                         prog_.classes.size() < static_cast<std::size_t>(kMaxClassBitmaps)));
      totalRanges += prog_.classes.back().ranges.size();
    }
    if (totalRanges > kMaxClassRanges) throw RegexError(ErrorCode::kPatternTooLarge, 0);
    if (size_[tree_.root] > static_cast<long long>(kMaxInstructions))
      throw RegexError(ErrorCode::kPatternTooLarge, 0);
    Emit(tree_.root);
    Inst match;
    match.op = Op::kMatch;
    Append(match);
    for (const Fixup& f : fixups_) (f.field == 0 ? prog_.insts[f.pc].x : prog_.insts[f.pc].y) = labels_[f.label];
    for (LookInfo& look : prog_.looks) {
      bool saves = false;
      for (int pc = look.look + 1; pc < look.end; ++pc) saves |= prog_.insts[pc].op == Op::kGroupEnd;
      look.memoSuccess = !saves || look.negative;
      prog_.insts[look.look].y = look.end + 1;
    }
    prog_.slotCount = slots_;
    AssignMemoRows();
    AnalyseProgram(prog_);
    prog_.lookPlans = BuildLookPlans(prog_);
    prog_.straightServes = StraightSupports(prog_);
    prog_.pikeServes = PikeSupports(prog_);
    return std::move(prog_);
  }

 private:
  // Which repeat form a node compiles to and how many instructions each node takes, bottom-up (the tree is in
  // post-order, so a plain loop over the nodes sees every kid before its parent).
  void Analyse() {
    const std::size_t count = tree_.nodes.size();
    size_.assign(count, 0);
    nullable_.assign(count, false);
    form_.assign(count, Form::kOnce);
    unitClass_.assign(count, -1);
    for (std::size_t i = 0; i < count; ++i) {
      const Node& n = tree_.nodes[i];
      long long s = 0;
      bool e = false;
      switch (n.kind) {
        case NodeKind::kEmpty: e = true; break;
        case NodeKind::kChar: case NodeKind::kAny: case NodeKind::kClass: s = 1; break;
        case NodeKind::kBol: case NodeKind::kEol: case NodeKind::kWordBoundary: case NodeKind::kNotWordBoundary:
        case NodeKind::kBackRef:
          s = 1;
          e = true;
          break;
        case NodeKind::kGroup:
          s = size_[n.kids[0]] + (n.index > 0 ? 2 : 0);  // mark, gend
          e = nullable_[n.kids[0]];
          break;
        case NodeKind::kLook: s = size_[n.kids[0]] + 2; e = true; break;
        case NodeKind::kConcat:
          e = true;
          for (int k : n.kids) {
            s += size_[k];
            e = e && nullable_[k];
          }
          break;
        case NodeKind::kAlternate:
          if (MergeUnits(static_cast<int>(i))) {
            s = 1;
            break;
          }
          for (int k : n.kids) {
            s += size_[k] + 2;
            e = e || nullable_[k];
          }
          break;
        case NodeKind::kRepeat: {
          long long ks = size_[n.kids[0]];
          bool kn = nullable_[n.kids[0]];
          long long check = kn ? 2 : 0;
          e = n.min == 0 || kn;
          Form f;
          if (n.max == 0) {
            f = Form::kNothing;
          } else if (n.min == 1 && n.max == 1) {
            f = Form::kOnce;
            s = ks;
          } else if (n.min == 0 && n.max == -1) {
            f = Form::kStar;
            s = ks + 2 + check;
          } else if (n.min == 1 && n.max == -1 && !kn) {
            f = Form::kPlus;
            s = ks + 1;
          } else {
            long long copies = n.max == -1 ? ks + 2 + check : Cap((n.max - n.min) * (ks + 1 + check));
            long long expanded = Cap(Cap(n.min * ks) + copies);
            if (expanded <= (writtenOut_ ? static_cast<long long>(kMaxInstructions) : kExpandLimit)) {
              f = Form::kExpand;
              s = expanded;
            } else {
              f = Form::kCounted;
              s = ks + 3 + (kn ? 1 : 0);
            }
          }
          form_[i] = f;
          break;
        }
      }
      size_[i] = Cap(s);
      nullable_[i] = e;
    }
    prog_.minLength = MinimumLength();
  }

  // The fewest units any match takes (capped at kHuge): a backreference or look-ahead may take none, a
  // repeat its minimum count of its body. One pass, since the tree is stored kids first.
  long long MinimumLength() const {
    std::vector<long long> least(tree_.nodes.size(), 0);
    for (std::size_t i = 0; i < tree_.nodes.size(); ++i) {
      const Node& n = tree_.nodes[i];
      long long v = 0;
      switch (n.kind) {
        case NodeKind::kChar: case NodeKind::kAny: case NodeKind::kClass: v = 1; break;
        case NodeKind::kGroup: v = least[n.kids[0]]; break;
        case NodeKind::kConcat:
          for (int k : n.kids) v = Cap(v + least[k]);
          break;
        case NodeKind::kAlternate:
          v = kHuge;
          for (int k : n.kids) v = std::min(v, least[k]);
          if (n.kids.empty()) v = 0;
          break;
        case NodeKind::kRepeat:
          v = n.min == 0 ? 0 : least[n.kids[0]] > kHuge / n.min ? kHuge : n.min * least[n.kids[0]];
          break;
        default: break;  // empty, anchors, backreferences, look-aheads: no unit
      }
      least[i] = v;
    }
    return least.empty() ? 0 : least[tree_.root];
  }

  enum class Task { kNode, kInst, kBind, kPushLook, kPopLook, kPushRegion, kPopRegion, kPushCounter, kPopCounter };
  struct Item {
    Task task;
    int value = 0;     // node, label, look index or register
    Inst inst{};
    int xLabel = -1;   // labels to resolve into inst.x / inst.y
    int yLabel = -1;
  };
  struct Fixup {
    int pc;
    int field;
    int label;
  };
  struct Context {
    int region;
    int counters;
  };

  int NewLabel() {
    labels_.push_back(-1);
    return static_cast<int>(labels_.size()) - 1;
  }
  int NewRegister() { return slots_++; }

  void Append(const Inst& inst) {
    if (prog_.insts.size() >= kMaxInstructions) throw RegexError(ErrorCode::kPatternTooLarge, 0);
    prog_.insts.push_back(inst);
    PcInfo info;
    info.look = looks_.empty() ? -1 : looks_.back();
    info.regStart = region_;          // temporarily the region list; AssignMemoRows turns it into pool offsets
    info.memoRow = counters_ > 0 ? -2 : -1;  // -2: inside a counted loop, never memoised
    prog_.info.push_back(info);
  }

  static Item NodeItem(int node) { return Item{Task::kNode, node}; }
  static Item Bind(int label) { return Item{Task::kBind, label}; }
  static Item Op0(Op op, int x = 0) {
    Item it{Task::kInst};
    it.inst.op = op;
    it.inst.x = x;
    return it;
  }
  static Item Jump(Op op, int xLabel, int yLabel) {
    Item it{Task::kInst};
    it.inst.op = op;
    it.xLabel = xLabel;
    it.yLabel = yLabel;
    return it;
  }

  // Appends the items of one node, in execution order, to seq.
  void Expand(int index, std::vector<Item>& seq) {
    const Node& n = tree_.nodes[index];
    switch (n.kind) {
      case NodeKind::kEmpty: break;
      case NodeKind::kChar:
        if (prog_.flags.ignoreCase) seq.push_back(Op0(Op::kCharFold, Canonicalize(n.unit)));
        else seq.push_back(Op0(Op::kChar, n.unit));
        break;
      case NodeKind::kAny: seq.push_back(Op0(Op::kAny)); break;
      case NodeKind::kClass: seq.push_back(Op0(Op::kClass, n.index)); break;
      case NodeKind::kBol: seq.push_back(Op0(Op::kBol)); break;
      case NodeKind::kEol: seq.push_back(Op0(Op::kEol)); break;
      case NodeKind::kWordBoundary: seq.push_back(Op0(Op::kWordBoundary)); break;
      case NodeKind::kNotWordBoundary: seq.push_back(Op0(Op::kNotWordBoundary)); break;
      case NodeKind::kBackRef: seq.push_back(Op0(Op::kBackRef, n.index)); break;
      case NodeKind::kGroup:
        if (n.index > 0) {
          // One start register per group, shared by the group's copies in a written-out repeat: copies run
          // one after another, so no two copies of a group are ever open at once.
          auto [it, added] = groupStart_.try_emplace(n.index, 0);
          if (added) it->second = NewRegister();
          const int reg = it->second;
          seq.push_back(Op0(Op::kMark, reg));
          seq.push_back(NodeItem(n.kids[0]));
          Item end = Op0(Op::kGroupEnd, n.index);
          end.inst.y = reg;
          seq.push_back(end);
        } else {
          seq.push_back(NodeItem(n.kids[0]));
        }
        break;
      case NodeKind::kLook: {
        int id = static_cast<int>(prog_.looks.size());
        LookInfo info;
        info.negative = n.index == 1;
        prog_.looks.push_back(info);
        Item look = Op0(Op::kLook, id);
        look.inst.flag = info.negative;
        seq.push_back(look);
        seq.push_back(Item{Task::kPushLook, id});
        seq.push_back(NodeItem(n.kids[0]));
        seq.push_back(Op0(Op::kLookEnd, id));
        seq.push_back(Item{Task::kPopLook, id});
        break;
      }
      case NodeKind::kConcat:
        for (int k : n.kids) seq.push_back(NodeItem(k));
        break;
      case NodeKind::kAlternate: {
        if (unitClass_[index] >= 0) {
          seq.push_back(Op0(Op::kClass, unitClass_[index]));
          break;
        }
        int end = NewLabel();
        for (std::size_t k = 0; k + 1 < n.kids.size(); ++k) {
          int first = NewLabel(), next = NewLabel();
          seq.push_back(Jump(Op::kSplit, first, next));
          seq.push_back(Bind(first));
          seq.push_back(NodeItem(n.kids[k]));
          seq.push_back(Jump(Op::kJmp, end, -1));
          seq.push_back(Bind(next));
        }
        seq.push_back(NodeItem(n.kids.back()));
        seq.push_back(Bind(end));
        break;
      }
      case NodeKind::kRepeat: ExpandRepeat(index, seq); break;
    }
  }

  void Star(int kid, bool greedy, std::vector<Item>& seq) {
    int loop = NewLabel(), body = NewLabel(), exit = NewLabel();
    seq.push_back(Bind(loop));
    seq.push_back(greedy ? Jump(Op::kSplit, body, exit) : Jump(Op::kSplit, exit, body));
    seq.push_back(Bind(body));
    Checked(kid, seq);
    seq.push_back(Jump(Op::kJmp, loop, -1));
    seq.push_back(Bind(exit));
  }

  // One iteration past the minimum: it fails when it matches the empty text. reg: the iteration's register,
  // or -1 for a new one.
  void Checked(int kid, std::vector<Item>& seq, int reg = -1) {
    if (!nullable_[kid]) {
      seq.push_back(NodeItem(kid));
      return;
    }
    if (reg < 0) reg = NewRegister();
    seq.push_back(Op0(Op::kMark, reg));
    seq.push_back(Item{Task::kPushRegion, reg});
    seq.push_back(NodeItem(kid));
    seq.push_back(Op0(Op::kCheck, reg));
    seq.push_back(Item{Task::kPopRegion, reg});
  }

  // The node, seen through non-capturing groups, when it matches exactly one unit.
  int SingleUnit(int index) const {
    while (tree_.nodes[index].kind == NodeKind::kGroup && tree_.nodes[index].index == 0)
      index = tree_.nodes[index].kids[0];
    NodeKind k = tree_.nodes[index].kind;
    bool unit = k == NodeKind::kChar || k == NodeKind::kAny || k == NodeKind::kClass ||
                (k == NodeKind::kAlternate && unitClass_[index] >= 0);
    return unit ? index : -1;
  }

  // An alternation of single units ("a|b|[0-9]", ".|\n") is one class: each alternative consumes one unit
  // and continues in the same place, so preference among them cannot change a result. Not done under
  // IgnoreCase when a part is a negated class (its folded complement is not the complement folded).
  bool MergeUnits(int index) {
    const Node& n = tree_.nodes[index];
    ClassSet merged;
    for (int kid : n.kids) {
      int u = SingleUnit(kid);
      if (u < 0) return false;
      const Node& k = tree_.nodes[u];
      switch (k.kind) {
        case NodeKind::kChar: merged.ranges.push_back({k.unit, k.unit}); break;
        case NodeKind::kAny: merged.ranges.push_back({0, 0x09}); merged.ranges.push_back({0x0B, 0xFFFF}); break;
        case NodeKind::kClass:
        case NodeKind::kAlternate: {
          const ClassSet& cls = k.kind == NodeKind::kClass ? tree_.classes[k.index] : ClassAt(unitClass_[u]);
          if (!cls.negated) {
            merged.ranges.insert(merged.ranges.end(), cls.ranges.begin(), cls.ranges.end());
            break;
          }
          if (prog_.flags.ignoreCase) return false;
          int next = 0;
          for (const ClassRange& r : Normalise(cls.ranges)) {
            if (r.lo > next) merged.ranges.push_back({static_cast<char16_t>(next), static_cast<char16_t>(r.lo - 1)});
            next = r.hi + 1;
          }
          if (next <= 0xFFFF) merged.ranges.push_back({static_cast<char16_t>(next), 0xFFFF});
          break;
        }
        default: return false;
      }
    }
    unitClass_[index] = static_cast<int>(tree_.classes.size() + extraClasses_.size());
    extraClasses_.push_back(std::move(merged));
    return true;
  }
  const ClassSet& ClassAt(int classIndex) const {
    std::size_t own = tree_.classes.size();
    return classIndex < static_cast<int>(own) ? tree_.classes[classIndex] : extraClasses_[classIndex - own];
  }

  void ExpandRepeat(int index, std::vector<Item>& seq) {
    const Node& n = tree_.nodes[index];
    int kid = n.kids[0];
    int unit = SingleUnit(kid);
    bool plainContext = looks_.empty() && region_ == 0 && counters_ == 0;
    if (unit >= 0 && !prog_.plain && !writtenOut_ && form_[index] != Form::kNothing && form_[index] != Form::kOnce &&
        (prog_.hasBackRefs || plainContext)) {
      Item repeat = Op0(Op::kRepeatUnit, prog_.unitCount++);
      repeat.inst.n = n.min;
      repeat.inst.m = n.max;
      repeat.inst.flag = n.greedy;
      seq.push_back(repeat);
      seq.push_back(NodeItem(unit));
      return;
    }
    switch (form_[index]) {
      case Form::kNothing: break;
      case Form::kOnce: seq.push_back(NodeItem(kid)); break;
      case Form::kStar: Star(kid, n.greedy, seq); break;
      case Form::kPlus: {
        int loop = NewLabel(), exit = NewLabel();
        seq.push_back(Bind(loop));
        seq.push_back(NodeItem(kid));
        seq.push_back(n.greedy ? Jump(Op::kSplit, loop, exit) : Jump(Op::kSplit, exit, loop));
        seq.push_back(Bind(exit));
        break;
      }
      case Form::kExpand: {
        for (int k = 0; k < n.min; ++k) seq.push_back(NodeItem(kid));
        if (n.max == -1) {
          Star(kid, n.greedy, seq);
          break;
        }
        int exit = NewLabel();
        // The optional copies share one iteration register: each copy's check runs before the next one's
        // mark, so the register holds the start of the copy running.
        const int reg = nullable_[kid] ? NewRegister() : -1;
        for (int k = n.min; k < n.max; ++k) {
          int body = NewLabel();
          seq.push_back(n.greedy ? Jump(Op::kSplit, body, exit) : Jump(Op::kSplit, exit, body));
          seq.push_back(Bind(body));
          Checked(kid, seq, reg);
        }
        seq.push_back(Bind(exit));
        break;
      }
      case Form::kCounted: {
        prog_.hasCounters = true;
        int counter = NewRegister();
        int reg = nullable_[kid] ? NewRegister() : -1;
        int loop = NewLabel(), exit = NewLabel();
        seq.push_back(Op0(Op::kCountInit, counter));
        seq.push_back(Item{Task::kPushCounter});
        seq.push_back(Bind(loop));
        Item head = Jump(Op::kCountLoop, -1, exit);
        head.inst.x = counter;
        head.inst.n = n.min;
        head.inst.m = n.max;
        head.inst.flag = n.greedy;
        seq.push_back(head);
        if (reg >= 0) seq.push_back(Op0(Op::kMark, reg));
        seq.push_back(NodeItem(kid));
        Item next = Jump(Op::kCountNext, -1, loop);
        next.inst.x = counter;
        next.inst.n = n.min;
        next.inst.m = reg;
        seq.push_back(next);
        seq.push_back(Item{Task::kPopCounter});
        seq.push_back(Bind(exit));
        break;
      }
    }
  }

  void Emit(int root) {
    std::vector<Item> stack{NodeItem(root)};
    std::vector<Item> seq;
    std::vector<Context> saved;
    std::vector<int> regionSaved;
    while (!stack.empty()) {
      Item it = stack.back();
      stack.pop_back();
      switch (it.task) {
        case Task::kNode:
          seq.clear();
          Expand(it.value, seq);
          for (auto r = seq.rbegin(); r != seq.rend(); ++r) stack.push_back(*r);
          break;
        case Task::kInst: {
          int pc = static_cast<int>(prog_.insts.size());
          if (it.xLabel >= 0) fixups_.push_back({pc, 0, it.xLabel});
          if (it.yLabel >= 0) fixups_.push_back({pc, 1, it.yLabel});
          Append(it.inst);
          if (it.inst.op == Op::kLook) prog_.looks[it.inst.x].look = pc;
          if (it.inst.op == Op::kLookEnd) prog_.looks[it.inst.x].end = pc;
          break;
        }
        case Task::kBind: labels_[it.value] = static_cast<int>(prog_.insts.size()); break;
        case Task::kPushLook:
          // A look-ahead's body answers only "does it reach its kLookEnd": the iterations and counters around
          // the look-ahead do not bear on that.
          saved.push_back({region_, counters_});
          region_ = 0;
          counters_ = 0;
          looks_.push_back(it.value);
          break;
        case Task::kPopLook:
          region_ = saved.back().region;
          counters_ = saved.back().counters;
          saved.pop_back();
          looks_.pop_back();
          break;
        case Task::kPushRegion: {
          std::vector<int> list{it.value};
          const std::vector<int>& outer = regionLists_[region_];
          list.insert(list.end(), outer.begin(), outer.end());
          regionSaved.push_back(region_);
          regionLists_.push_back(std::move(list));
          region_ = static_cast<int>(regionLists_.size()) - 1;
          break;
        }
        case Task::kPopRegion:
          region_ = regionSaved.back();
          regionSaved.pop_back();
          break;
        case Task::kPushCounter: ++counters_; break;
        case Task::kPopCounter: --counters_; break;
      }
    }
  }

  // Memo rows for the branch points (kSplit, kLook) outside counted loops: `variants` failure rows, and for
  // look-ahead bodies as many success rows after them. No memo at all with backreferences.
  void AssignMemoRows() {
    std::vector<int> poolStart(regionLists_.size(), -1);
    int rows = 0;
    for (std::size_t pc = 0; pc < prog_.insts.size(); ++pc) {
      PcInfo& info = prog_.info[pc];
      const std::vector<int>& regs = regionLists_[info.regStart];
      if (poolStart[info.regStart] < 0) {
        poolStart[info.regStart] = static_cast<int>(prog_.regPool.size());
        prog_.regPool.insert(prog_.regPool.end(), regs.begin(), regs.end());
      }
      info.variants = 1 + static_cast<int>(regs.size());
      info.regStart = poolStart[info.regStart];
      Op op = prog_.insts[pc].op;
      bool branch = op == Op::kSplit || op == Op::kLook;
      if (info.memoRow == -2 || !branch || prog_.hasBackRefs || prog_.plain) {
        info.memoRow = -1;
        continue;
      }
      info.memoRow = rows;
      rows += info.variants * (info.look >= 0 ? 2 : 1);
    }
    prog_.memoRows = rows;
  }

  const SyntaxTree& tree_;
  const bool writtenOut_;  // CompileWrittenOut: no one-unit repeats, counted repeats as copies where they fit
  Program prog_;
  int slots_ = 0;
  std::vector<long long> size_;
  std::vector<bool> nullable_;
  std::vector<Form> form_;
  std::vector<int> unitClass_;  // per node: the class an alternation of units compiles to, or -1
  std::vector<ClassSet> extraClasses_;
  std::vector<int> labels_;
  std::vector<Fixup> fixups_;
  std::vector<std::vector<int>> regionLists_;  // [0] is the empty list
  int region_ = 0;
  int counters_ = 0;
  std::vector<int> looks_;
  std::map<int, int> groupStart_;  // group index -> the register holding its start
};

}  // namespace

Program CompileProgram(const SyntaxTree& tree, Flags flags, bool plain) {
  return Compiler(tree, flags, plain).Run();
}

Program CompileWrittenOut(const SyntaxTree& tree, Flags flags) {
  return Compiler(tree, flags, false, true).Run();
}

std::string DumpProgram(const Program& program) {
  std::string out;
  char line[160];
  for (std::size_t pc = 0; pc < program.insts.size(); ++pc) {
    const Inst& in = program.insts[pc];
    std::snprintf(line, sizeof line, "%4zu  %-8s x=%d y=%d n=%d m=%d%s\n", pc, OpName(in.op), in.x, in.y, in.n,
                  in.m, in.flag ? " flag" : "");
    out += line;
  }
  return out;
}

}  // namespace regexp::engine
