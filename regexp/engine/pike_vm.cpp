// The linear-time matcher: a Pike VM over the program, giving the backtracker's answers (leftmost match,
// backtracking priority, the same groups) in time O(text length x program size). Entry points: PikeSupports,
// NewPikeMatcher (matcher.h).
//
// All threads advance together one unit at a time, kept in priority order (the order the backtracker would
// try them). A thread is a state key and its slots. The key is the instruction plus, inside empty-checked
// iterations, how many of the enclosing iterations started at the current position: the same fact the
// backtracker's memo keys on (backtrack.cpp), and for the same reason two threads with one key have the same
// future, so only the first (the higher priority) is kept. A thread reaching kMatch ends the threads after it
// (they have lower priority); the threads before it run on and may still replace the match. New starts are
// added last at each position until a match is found, which makes the match the leftmost.
// A look-ahead is an assertion: the look oracle (look_oracle.h) has answered every look-ahead at every
// position before the first thread runs, in one backward pass, and a positive one whose body sets groups
// leaves them as the backtracker's first success of the body there does (a body's outcome depends on its
// position alone), so a thread passes kLook in one step.
// Served: every instruction except backreferences and counted loops; look-aheads the oracle serves; a
// one-unit repeat with at most one required unit and no bound other than 1 (X*, X+, X?, their lazy forms).
// Scratch space: two thread lists of (keys x slots) ints, within kMaxPikeInts, and the oracle's tables.
// Tests: tests/engine/pike_vm_test.cpp, tests/engine/look_oracle_test.cpp.
#include <algorithm>
#include <climits>
#include <cstring>

#include "regexp/engine/look_oracle.h"
#include "regexp/engine/matcher.h"

namespace regexp::engine {
namespace {

constexpr std::size_t kMaxPikeInts = std::size_t{4} << 20;  // 16 MB of slots over both lists


std::size_t KeyCount(const Program& program) {
  std::size_t keys = 0;
  for (const PcInfo& info : program.info) keys += static_cast<std::size_t>(info.variants);
  return keys;
}

// One list of threads: which keys were reached at this position (stamp), and the stored threads in order.
struct ThreadList {
  std::vector<unsigned> stamp;  // stamp[key] == generation: reached
  std::vector<int> order;       // keys holding a thread, in priority order
  std::vector<int> pcOf;        // per key: the instruction of its stored thread
  std::vector<int> slots;       // per key: slotCount ints
  unsigned generation = 1;

  void Reset(std::size_t keys, int slotCount) {
    stamp.assign(keys, 0);
    pcOf.assign(keys, 0);
    slots.assign(keys * static_cast<std::size_t>(slotCount), -1);
    order.clear();
  }
  void Clear() {
    order.clear();
    if (++generation == 0) {
      std::fill(stamp.begin(), stamp.end(), 0);
      generation = 1;
    }
  }
};

class PikeVm final : public Matcher {
 public:
  PikeVm(const Program& program, std::u16string_view text)
      : prog_(program), text_(text), len_(static_cast<int>(text.size())), slotCount_(program.slotCount) {
    if (text.size() >= static_cast<std::size_t>(INT_MAX)) throw RegexError(ErrorCode::kOutOfMemory, 0);
    const std::size_t pcs = prog_.insts.size();
    keyBase_.resize(pcs);
    std::size_t keys = 0;
    for (std::size_t pc = 0; pc < pcs; ++pc) {
      keyBase_[pc] = static_cast<int>(keys);
      keys += static_cast<std::size_t>(prog_.info[pc].variants);
    }
    unitOfRepeat_.assign(pcs, 0);
    for (std::size_t pc = 0; pc + 1 < pcs; ++pc)
      if (prog_.insts[pc].op == Op::kRepeatUnit) unitOfRepeat_[pc + 1] = 1;
    work_.items.resize(3 * keys + 2);
    current_.Reset(keys, slotCount_);
    next_.Reset(keys, slotCount_);
    cur_.assign(slotCount_, -1);
    start_.assign(slotCount_, -1);
    if (!prog_.looks.empty()) oracle_ = std::make_unique<LookOracle>(prog_, text_);
  }

  ~PikeVm() override { StepsTaken() += steps_ + (oracle_ ? oracle_->Steps() : 0); }

  bool Find(int from, int* out) override { return FindStartingBy(from, INT_MAX, out); }
  bool PrefersWholeRange() const override { return true; }

  bool FindStartingBy(int from, int lastStartWanted, int* out) override {
    const int lastStart = std::min(lastStartWanted, prog_.anchored ? 0 : len_);
    // Every look-ahead answered at every position a thread can reach, once per search (calls' `from` do not
    // decrease).
    if (oracle_ && from < oracle_->From()) oracle_->Compute(std::clamp(from, 0, len_));
    const bool filtered = prog_.firstUnits.has_value();
    current_.Clear();
    bool matched = false;
    for (int pos = from; pos <= len_; ++pos) {
      if (current_.order.empty()) {
        if (matched || pos > lastStart) break;
        if (filtered) {  // nothing running: go straight to where a match can start (never empty then)
          const int at = pos;
          while (pos < len_ && !prog_.firstUnits->Has(text_[pos])) ++pos;
          if (pos >= len_ || pos > lastStart) break;
          if (pos != at) current_.Clear();  // its marks were for position `at`
        }
      }
      if (!matched && pos <= lastStart) {
        start_[0] = pos;
        AddThread(current_, 0, false, pos, start_.data());
      }
      next_.Clear();
      steps_ += current_.order.size() + 1;
      for (int key : current_.order) {
        const int pc = current_.pcOf[key];
        const int* slots = &current_.slots[static_cast<std::size_t>(key) * slotCount_];
        const Inst& in = prog_.insts[pc];
        if (in.op == Op::kMatch) {
          std::copy(slots, slots + 2 * (prog_.groupCount + 1), out);
          out[1] = pos;
          matched = true;
          break;  // the threads after this one have lower priority
        }
        if (pos < len_ && UnitMatches(prog_, in, text_[pos])) {
          if (unitOfRepeat_[pc]) AddThread(next_, pc - 1, true, pos + 1, slots);
          else AddThread(next_, pc + 1, false, pos + 1, slots);
        }
      }
      std::swap(current_, next_);
    }
    return matched;
  }

 private:
  enum class Step { kExplore, kAfterOne, kRestore };
  struct Item {
    Step step;
    int a;  // pc, or slot for kRestore
    int b;  // value for kRestore
  };


  int Key(int pc, int pos) const {
    const PcInfo& info = prog_.info[pc];
    int k = 0;
    while (k + 1 < info.variants && cur_[prog_.regPool[info.regStart + k]] == pos) ++k;
    return keyBase_[pc] + k;
  }

  void Set(int slot, int value) {
    work_.Push(Item{Step::kRestore, slot, cur_[slot]});
    cur_[slot] = value;
  }

  // Follows everything that consumes nothing from pc (or, afterOne, from the choice after one unit of the
  // repeat at pc) at position pos, depth first in priority order, and stores each consumer and kMatch reached
  // under its key unless that key was reached before.
  void AddThread(ThreadList& list, int pc0, bool afterOne, int pos, const int* slots) {
    CopySlots(slots, cur_.data(), slotCount_);
    const bool multiline = prog_.flags.multiline;
    work_.size = 0;
    work_.Push(Item{afterOne ? Step::kAfterOne : Step::kExplore, pc0, 0});
    while (!work_.Empty()) {
      ++steps_;
      const Item item = work_.Pop();
      if (item.step == Step::kRestore) {
        cur_[item.a] = item.b;
        continue;
      }
      const int pc = item.a;
      const Inst& in = prog_.insts[pc];
      if (item.step == Step::kAfterOne) {  // one unit of the repeat at pc taken: again, or go on
        if (in.m == 1) {
          work_.Push(Item{Step::kExplore, pc + 2, 0});
        } else {
          PushRepeatChoice(in, pc);
        }
        continue;
      }
      const int key = Key(pc, pos);
      if (list.stamp[key] == list.generation) continue;
      list.stamp[key] = list.generation;
      if (unitOfRepeat_[pc]) {
        Store(list, key, pc);
        continue;
      }
      switch (in.op) {
        case Op::kChar: case Op::kCharFold: case Op::kAny: case Op::kClass: case Op::kMatch:
          Store(list, key, pc);
          break;
        case Op::kSplit:
          work_.Push(Item{Step::kExplore, in.y, 0});
          work_.Push(Item{Step::kExplore, in.x, 0});
          break;
        case Op::kJmp: work_.Push(Item{Step::kExplore, in.x, 0}); break;
        case Op::kMark:
          Set(in.x, pos);
          work_.Push(Item{Step::kExplore, pc + 1, 0});
          break;
        case Op::kGroupEnd:
          Set(2 * in.x, cur_[in.y]);
          Set(2 * in.x + 1, pos);
          work_.Push(Item{Step::kExplore, pc + 1, 0});
          break;
        case Op::kCheck:
          if (cur_[in.x] != pos) work_.Push(Item{Step::kExplore, pc + 1, 0});
          break;
        case Op::kBol: case Op::kEol: case Op::kWordBoundary: case Op::kNotWordBoundary:
          if (AssertionHolds(in.op, text_, pos, multiline)) work_.Push(Item{Step::kExplore, pc + 1, 0});
          break;
        case Op::kLook:
          // An assertion through the oracle; a positive look-ahead's body leaves its groups as the
          // backtracker's first success of it there does.
          if (!oracle_->Holds(in.x, pos)) break;
          if (const int groups = oracle_->GroupCount(in.x)) {
            const int* numbers = oracle_->GroupNumbers(in.x);
            const int* outcome = oracle_->Outcome(in.x, pos);
            for (int j = 0; j < groups; ++j) {
              if (outcome[2 * j + 1] < 0) continue;
              Set(2 * numbers[j], outcome[2 * j]);
              Set(2 * numbers[j] + 1, outcome[2 * j + 1]);
            }
          }
          work_.Push(Item{Step::kExplore, in.y, 0});
          break;
        case Op::kRepeatUnit:
          if (in.n == 1) {
            work_.Push(Item{Step::kExplore, pc + 1, 0});
          } else {
            PushRepeatChoice(in, pc);
          }
          break;
        default: break;  // not served (PikeSupports)
      }
    }
  }

  // The two ways on from the repeat at pc, one more unit (pc + 1) or its continuation (pc + 2), pushed so that
  // the one its greediness prefers is explored first.
  void PushRepeatChoice(const Inst& in, int pc) {
    const int first = in.flag ? pc + 1 : pc + 2;
    work_.Push(Item{Step::kExplore, in.flag ? pc + 2 : pc + 1, 0});
    work_.Push(Item{Step::kExplore, first, 0});
  }

  void Store(ThreadList& list, int key, int pc) {
    list.order.push_back(key);
    list.pcOf[key] = pc;
    CopySlots(cur_.data(), list.slots.data() + static_cast<std::ptrdiff_t>(key) * slotCount_, slotCount_);
  }

  const Program& prog_;
  std::u16string_view text_;
  int len_;
  int slotCount_;
  std::vector<int> keyBase_;
  std::vector<char> unitOfRepeat_;  // the unit instruction of a kRepeatUnit (never run on its own)
  ThreadList current_, next_;
  std::vector<int> cur_;    // the slots of the thread being followed
  std::vector<int> start_;  // the slots of a new start: all -1 but slot 0
  // AddThread's depth-first work, kept between calls. A call pushes at most three items per key that it
  // reaches first (a group end: the next pc and two slot restores), plus two for its first item, so the room
  // made in the constructor is enough; Push still grows it rather than trust that count.
  struct WorkStack {
    std::vector<Item> items;
    std::size_t size = 0;
    void Push(const Item& item) {
      if (size == items.size()) items.resize(2 * items.size() + 8);
      items[size++] = item;
    }
    Item Pop() { return items[--size]; }
    bool Empty() const { return size == 0; }
  };
  WorkStack work_;
  std::unique_ptr<LookOracle> oracle_;  // null without look-aheads
  std::uint64_t steps_ = 0;
};

}  // namespace

bool PikeSupports(const Program& program) {
  if (program.hasBackRefs || program.hasCounters) return false;
  for (const Inst& in : program.insts) {
    if (in.op == Op::kBackRef || in.op == Op::kCountInit) return false;
    if (in.op == Op::kRepeatUnit && (in.n > 1 || (in.m != -1 && in.m != 1) || (in.m == 1 && in.n == 1))) return false;
  }
  if (!program.looks.empty() && !LookOracleSupports(program)) return false;
  return 2 * KeyCount(program) * static_cast<std::size_t>(std::max(1, program.slotCount)) <= kMaxPikeInts;
}

std::unique_ptr<Matcher> NewPikeMatcher(const Program& program, std::u16string_view text) {
  return std::make_unique<PikeVm>(program, text);
}

}  // namespace regexp::engine
