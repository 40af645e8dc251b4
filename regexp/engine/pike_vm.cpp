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
// Scratch space: two thread lists of (keys x slots) ints, within kMaxPikeInts, the oracle's tables, and the
// dead-state memo of the global loop (DeadMemo).
//
// The global loop. A search that ends with its match at e has, at every position q > e, explored each state
// (key, q) it reached to the end without reaching kMatch: match positions only grow as the simulation goes
// on, so a kMatch reached beyond e would have moved the end there; a list at q > e holds no kMatch, so none
// of its threads is cut, and every successor of theirs was followed (or deduplicated against a thread with
// the same future). Whether a state can reach kMatch depends on its key and position alone (captures never
// change what matches, there are no backreferences, and the oracle's answers depend on the position alone),
// so such a state is dead for every later search of
// the loop, which therefore drops a thread that reaches it. Positions below e are never visited again (the
// next search starts at e or after it), and column e is cleared after the match; a search that found
// nothing leaves only facts. So a thread that scans far past each match (the ".*b" of "a.*b|a") walks the
// text once over the whole loop, not once per match.
// Tests: tests/engine/pike_vm_test.cpp, tests/engine/look_oracle_test.cpp.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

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
    keyCount_ = keys;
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
    // The first search of a matcher (Test, a single Execute) keeps no memo: it would have nothing to read it.
    // From the second on, each leaves the states it explored for the next; the second thus explores again
    // at most what the first did, and every later one only what no search before it reached.
    if (++searches_ == 2) dead_.Start(keyCount_, len_);
    dead_.Slide(from);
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
    if (matched) dead_.ClearColumn(out[1]);  // its states were on the way to the match, not dead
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
      if (dead_.SeenBefore(key, pos)) continue;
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
  std::size_t keyCount_ = 0;
  int searches_ = 0;

  // The states (key, position) that searches of this matcher explored (the global loop's argument above),
  // as bits: position-major, over a ring window of positions [base_, base_ + width_) that starts at the
  // current search's first position. Invariant: a set bit at a position in the window that is beyond the
  // last match's end is a state that cannot reach kMatch. At most kMaxDeadBits; the states a search reaches
  // beyond the window are not remembered, so a later search explores such a state again when it reaches it
  // through states of its own window that no search before it reached (a scan like ".*" is cut at once, just
  // after the new start; engine.h states what that leaves). Off (width_ == 0) until Start.
  class DeadMemo {
   public:
    static constexpr std::size_t kMaxDeadBits = std::size_t{128} << 20;  // 16 MB

    DeadMemo() = default;
    DeadMemo(const DeadMemo&) = delete;
    DeadMemo& operator=(const DeadMemo&) = delete;
    ~DeadMemo() { std::free(bits_); }

    void Start(std::size_t keys, int len) {
      keys_ = std::max<std::size_t>(keys, 1);
      len_ = len;
      width_ = std::min(static_cast<std::size_t>(len) + 1, std::max<std::size_t>(1, kMaxDeadBits / keys_));
      // Zeroed pages come on demand, so a loop that visits few positions touches little of it.
      bits_ = static_cast<std::uint64_t*>(std::calloc((width_ * keys_ + 63) / 64, sizeof(std::uint64_t)));
      if (bits_ == nullptr) throw std::bad_alloc();
    }
    // Whether the state was marked before; marks it.
    bool SeenBefore(int key, int pos) {
      if (!InWindow(pos)) return false;
      const std::size_t bit = Column(pos) * keys_ + static_cast<std::size_t>(key);
      std::uint64_t& word = bits_[bit >> 6];
      const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
      if (word & mask) return true;
      word |= mask;
      high_ = std::max(high_, pos);
      return false;
    }
    // Moves the window to start at `start`, clearing the columns that now stand for new positions of the
    // text. Only positions up to high_ were ever marked, so a column whose earlier positions all lie above it
    // is clean.
    void Slide(int start) {
      if (width_ == 0 || start <= base_) return;
      const long long width = static_cast<long long>(width_);
      const long long from = std::max<long long>(base_ + width, start);
      const long long to = std::min<long long>({start + width, high_ + width + 1, len_ + 1LL});
      base_ = start;
      baseColumn_ = static_cast<std::size_t>(start) % width_;
      for (long long q = from; q < to; ++q) Clear(Column(static_cast<int>(q)));
    }
    void ClearColumn(int pos) {
      if (InWindow(pos)) Clear(Column(pos));
    }

   private:
    bool InWindow(int pos) const {
      return width_ != 0 && pos >= base_ && static_cast<std::size_t>(pos - base_) < width_;
    }
    // The column of a position in the window, without a division: the window is [base_, base_ + width_).
    std::size_t Column(int pos) const {
      const std::size_t column = static_cast<std::size_t>(pos - base_) + baseColumn_;
      return column >= width_ ? column - width_ : column;
    }
    void Clear(std::size_t column) {
      std::size_t bit = column * keys_;
      const std::size_t end = bit + keys_;
      for (; bit < end && (bit & 63) != 0; ++bit) bits_[bit >> 6] &= ~(std::uint64_t{1} << (bit & 63));
      for (; bit + 64 <= end; bit += 64) bits_[bit >> 6] = 0;
      for (; bit < end; ++bit) bits_[bit >> 6] &= ~(std::uint64_t{1} << (bit & 63));
    }

    std::uint64_t* bits_ = nullptr;
    std::size_t keys_ = 1;
    std::size_t width_ = 0;
    int base_ = 0;
    std::size_t baseColumn_ = 0;  // base_ % width_
    int len_ = 0;    // the text's length: no position beyond it is visited
    int high_ = -1;  // the highest position ever marked
  };
  DeadMemo dead_;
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
