// The exact backtracking matcher. Entry point: NewBacktrackMatcher (matcher.h).
//
// It runs the program depth first over a heap vector of frames: "try pc at position" (runs of such frames for
// one pc at consecutive positions are kept as one range frame, so ".*" over a long text costs one frame),
// "restore slot k to v", "remember that a look-ahead body state failed", and a barrier per running
// look-ahead. Nothing recurses.
//
// The failure memo. For a program without backreferences the outcome of continuing from instruction pc at
// position p depends only on (pc, p) and, inside empty-checked iterations, on which of the enclosing
// iterations started exactly at p (the iteration registers r1 >= r2 >= ... of the enclosing checked loops
// are ordered, so that is a count k of the innermost ones). Captures never change what matches. So memo
// rows are keyed (pc, k) at every branch point (kSplit, kLook) and columns by position:
//   - outside look-ahead bodies a state is marked when first visited: a second visit can only come after the
//     first one was explored to the end without a match (the search stops at the first match), so it is
//     skipped. After a match ending at e the column e is cleared (the states on the matching path were
//     visited but did not fail; the next search starts at e, and columns below e are never read again).
//   - inside a look-ahead body the question is "does the body reach its kLookEnd from here"; the state is
//     marked failed only when its frame is popped (explored to the end), never when the body's success cut
//     it off. When the body succeeds, the states on the path (their frames are still there) are marked
//     succeeded, and a later visit jumps straight to the body's success; this is done only when the body
//     sets no capture (or the look-ahead is negative), because a success taken from the memo does not redo
//     the body's captures. These facts hold for every start position, so the memo is never cleared for them.
//   - inside counted loops (large {n,m}) the counter decides, so those instructions are not memoised.
// Every state is thus expanded at most once per search, and the time is linear in text length x program size
// for a program without one-unit repeats and counted loops (a written-out program, CompileWrittenOut).
//
// One-unit repeats (kRepeatUnit) scan their run once (the run's end is kept, so later starts inside it cost
// nothing) and then try the continuation at each allowed run length. Without backreferences they are only
// compiled where a failed continuation is a fact for every start (no enclosing look-ahead, checked iteration
// or counter), so each keeps one interval of continuation positions known to fail (recorded when its
// "done" frame is popped, i.e. after all of them were explored) and skips them. Continuations are also
// skipped when the unit there cannot start them (the follow set); when no repeated unit can start the
// continuation, only the run's end is tried. A failed start that opens with such an X+ skips the rest of
// X's run: every later start in it would try a subset of the continuations that just failed.
// Branches of a kSplit that cannot start with the unit at hand are not tried (branch sets); both are
// necessary conditions, so skipping never changes an answer.
//
// Memo memory is a ring of columns over positions: at most kMemoBits bits, so long texts with large programs
// keep a window of positions starting at the current start position; positions beyond it are not memoised.
//
// Steps: every instruction executed counts, and long scans and backreference compares an eighth per unit
// (StepsTaken). The work budget is on with backreferences (no memo), counted loops or a window shorter than
// the text (WorkBudget), and tested wherever the search can loop (choices, jumps, counted loops, look-aheads,
// going back), so a search overruns it by at most the program's length and one scan; the frame stack is held
// to kMaxFrames. The figures and their errors: engine.h.
// Tests: tests/engine/matcher_test.cpp (semantics), memo_test.cpp (memo against the plain backtracker),
// work_bound_test.cpp (steps), pathological_test.cpp (budgets).
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "regexp/engine/matcher.h"
#include "regexp/engine/start_filter.h"
#include "regexp/engine/unit_runs.h"
#include "regexp/engine/unit_search.h"

namespace regexp::engine {
namespace {

// Attempt has a case for each of these; a new op needs one there before this count changes.
static_assert(static_cast<int>(Op::kMatch) == 20, "the opcode table changed: give the new op its case in Attempt");

// Unit c's bit in a UnitSet's words.
inline bool HasUnit(const std::uint64_t* words, char16_t c) { return (words[c >> 6] >> (c & 63)) & 1; }

constexpr std::size_t kMemoBits = std::size_t{256} << 20;  // 32 MB
constexpr std::size_t kMaxFrames = std::size_t{2} << 20;   // 2M frames of 16 bytes: 32 MB
constexpr std::size_t kInitialFrames = 64;  // 1 KB, enough for most searches without growing the stack
constexpr std::uint64_t kWorkFactor = 64;
constexpr std::uint64_t kWorkFloor = std::uint64_t{1} << 27;  // about half a second of work on any text

enum class FrameKind : std::uint8_t {
  kAlt,       // a: pc, b: position
  kAltRange,  // a: pc, b: lowest position, c: highest position (tried first), stride: the step between them
  kRestore,   // a: slot, b: value
  kRestorePair,  // a: slot (even), b: its value, c: the value of slot a + 1 (a group's start and end)
  kMemoFail,  // a: failure row, b..c: positions, stride: success row - failure row, or 0 when none
  kMemoAlt,   // a: pc of a kSplit in a look-ahead body, b..c: positions, stride: its variant, taken: see Frame
  kBarrier,   // a: look-ahead index, b: position where it started, c: the barrier below it or -1
  kUnitRange,    // a: pc of a greedy kRepeatUnit, b..c: continuation positions left, highest tried first
  kUnitRangeUp,  // a: pc of a lazy kRepeatUnit, b..c: continuation positions left, lowest tried first
  kUnitLazy,     // a: pc of a lazy kRepeatUnit whose run's end is not known yet, b: where the next try may be
  kUnitDone,     // a: unit index, b..c: continuation positions that have all failed once this is popped;
                 // c is -1 while the kUnitLazy frame right above it has not met the run's end
};

// Invariant: a kMemoFail frame stands for the states (a, b), (a, b + 1), ..., (a, c), each pushed right after
// the one before with no frame between them. Such frames are popped one after another with no instruction run
// between, and a body success marks every frame above its barrier alike, so one frame for the run marks the
// same bits as one frame per state would: a look-ahead body walking a loop of one branch point along the text
// ("(?=.*x)", "(?=y+x)") holds one frame however far it goes, where one frame per position ran into kMaxFrames
// (a false kOutOfMemory) on a text of a few million units.
// Invariant: a kMemoAlt frame stands for the frames kMemoFail(row, b), kAlt(y, b), kMemoFail(row, b + 1),
// kAlt(y, b + 1), ..., kMemoFail(row, c), kAlt(y, c), where row is the split's memo row for the variant and y
// its second branch; when `taken` is set the last kAlt has been popped (its branch is running). That is what
// a greedy loop in a look-ahead body ("(?=.*y)" over a text of "y") leaves, one pair per unit walked.
struct Frame {
  FrameKind kind;
  std::uint8_t taken = 0;
  std::uint16_t stride;
  int a;
  int b;
  int c;
};

static_assert(sizeof(Frame) == 16, "taken sits in the padding after kind");

class Backtracker final : public Matcher {
 public:
  Backtracker(const Program& program, std::u16string_view text, std::uint64_t workLimit)
      : prog_(program), text_(text), len_(static_cast<int>(text.size())) {
    if (text.size() >= static_cast<std::size_t>(INT_MAX)) throw RegexError(ErrorCode::kOutOfMemory, 0);
    slots_.assign(prog_.slotCount, -1);
    rows_ = prog_.memoRows;
    std::size_t columns = static_cast<std::size_t>(len_) + 1;
    if (rows_ > 0) {
      width_ = std::min(columns, std::max<std::size_t>(1, kMemoBits / rows_));
      slides_ = width_ < columns;
    }
    units_.resize(prog_.unitCount);
    for (int x = 0; x < prog_.unitCount; ++x) {
      units_[x].onlyRunEnd = prog_.unitFollowDisjoint[x];
      if (prog_.unitFollow[x]) units_[x].follow = prog_.unitFollow[x]->Words();
    }
    bits_.reserve(prog_.classes.size() + prog_.branchSets.size());
    for (const CharClass& c : prog_.classes) bits_.push_back(c.bitmap ? c.bitmap->Words() : nullptr);
    for (const UnitSet& set : prog_.branchSets) bits_.push_back(set.Words());
    classBits_ = bits_.data();
    branchBits_ = bits_.data() + prog_.classes.size();
    stack_.reserve(kInitialFrames);
    for (const int pc : prog_.unitPcs) {
      if (pc < 0) continue;
      const Inst& in = prog_.insts[pc];
      if (in.flag || in.m >= 0 || in.n > 1 || in.x >= static_cast<int>(prog_.unitScans.size())) continue;
      const Program::UnitScan& scan = prog_.unitScans[in.x];
      units_[in.x].lazyByScan = scan.stopOk && scan.followCount > 0 && !scan.followAtEnd && !units_[in.x].onlyRunEnd;
    }
    for (int x = 0; x < prog_.unitCount; ++x) {
      units_[x].anyContinuation = !doneAllowed_ && !prog_.unitFollow[x] &&
                                  (x >= static_cast<int>(prog_.unitScans.size()) ||
                                   (prog_.unitScans[x].followCount == 0 && !prog_.unitScans[x].followAtEnd));
    }
    int first = 0;
    while (prog_.insts[first].op == Op::kMark) ++first;
    const Inst& lead = prog_.insts[first];
    if (lead.op == Op::kRepeatUnit && lead.n >= 1 && lead.m < 0 && doneAllowed_) leadingUnit_ = lead.x;
    budgetOn_ = prog_.hasBackRefs || prog_.hasCounters || (rows_ > 0 && width_ < columns);
    budget_ = WorkBudget(prog_, text.size());
    if (workLimit > 0) {  // the caller hands over to another matcher beyond it
      budgetOn_ = true;
      budget_ = std::min(budget_, workLimit);
    }
    if (!budgetOn_) budget_ = UINT64_MAX;  // steps are still counted, so the hot loop tests one number
  }
  ~Backtracker() override {
    std::free(memo_);
    StepsTaken() += steps_ + scanned_;
  }
  Backtracker(const Backtracker&) = delete;
  Backtracker& operator=(const Backtracker&) = delete;

  bool Find(int from, int* out) override { return FindStartingBy(from, INT_MAX, out); }
  bool FindStartingBy(int from, int lastStartWanted, int* out) override {
    const int lastStart = std::min(lastStartWanted, prog_.anchored ? 0 : len_);
    const int start = starts_.FirstMatching(from, lastStart, runs_, leadingUnit_, [this](int at) {
      if (rows_ > 0 && memo_ == nullptr) AllocateMemo();
      if (slides_) Slide(at);
      return Attempt(at);
    });
    if (start < 0) return false;
    CopySlots(slots_.data(), out, 2 * (prog_.groupCount + 1));
    Unwind();
    if (rows_ > 0) ClearColumn(out[1]);
    return true;
  }

 private:
  // Per kRepeatUnit: what its runs learn during the search, and facts about it fixed for the search.
  struct UnitState {
    int doneLo = 1;  // continuation positions known to fail (empty when doneLo > doneHi)
    int doneHi = 0;
    // Every position in its range may start the continuation (no follow set, nothing known to fail), so
    // the next one to try is the next in the range.
    bool anyContinuation = false;
    bool onlyRunEnd = false;  // Program::unitFollowDisjoint
    // A lazy run without a maximum and with a minimum of 0 or 1, whose non-members are one range and whose
    // continuation starts with known units, so it finds its next try and its end in one scan (NextLazy).
    bool lazyByScan = false;
    const std::uint64_t* follow = nullptr;  // Program::unitFollow's bits, or null: any unit may follow
  };

  // The memo is allocated at the first attempt, not with the matcher: a prefiltered search whose candidates
  // all fail their checks never attempts, and a memo over a long text is megabytes of zeroed memory.
  void AllocateMemo() {
    const std::size_t words = (width_ * static_cast<std::size_t>(rows_) + 63) / 64;
    memo_ = static_cast<std::uint64_t*>(std::calloc(words, sizeof(std::uint64_t)));
    if (memo_ == nullptr) throw std::bad_alloc();
  }
  // Memo bits: column (position mod width) x row; positions [base_, base_ + width_) are valid.
  bool InWindow(int pos) const {
    return !slides_ || (pos >= base_ && static_cast<std::size_t>(pos - base_) < width_);
  }
  // The column of a position in the window (no division: the window is [base_, base_ + width_)).
  std::size_t Column(int pos) const {
    if (!slides_) return static_cast<std::size_t>(pos);
    std::size_t col = static_cast<std::size_t>(pos - base_) + baseColumn_;
    return col >= width_ ? col - width_ : col;
  }
  std::size_t Bit(int row, int pos) const { return Column(pos) * rows_ + row; }
  bool Test(std::size_t bit) const { return (memo_[bit >> 6] >> (bit & 63)) & 1; }
  void Set(std::size_t bit) { memo_[bit >> 6] |= 1ULL << (bit & 63); }
  // Clears the bits of position pos, which may lie outside the window (a match's end beyond it): its column is
  // pos mod width_, found without a division when the window holds every position.
  void ClearColumn(int pos) {
    const std::size_t column = slides_ ? static_cast<std::size_t>(pos) % width_ : static_cast<std::size_t>(pos);
    ClearBits(column * rows_, column * rows_ + rows_);
  }
  // Clears bits [bit, end) a word at a time.
  void ClearBits(std::size_t bit, std::size_t end) {
    const auto below = [](std::size_t b) { return (std::uint64_t{1} << (b & 63)) - 1; };  // bits under b in its word
    const std::size_t first = bit >> 6, last = end >> 6;
    if (first == last) {
      memo_[first] &= below(bit) | ~below(end);
      return;
    }
    memo_[first] &= below(bit);
    if (last > first + 1) std::memset(memo_ + first + 1, 0, (last - first - 1) * sizeof(std::uint64_t));
    if ((end & 63) != 0) memo_[last] &= ~below(end);
  }
  // Moves the window to start at `start`, clearing the columns that now stand for new positions.
  void Slide(int start) {
    if (start <= base_) return;
    long long oldEnd = static_cast<long long>(base_) + static_cast<long long>(width_);
    long long newEnd = static_cast<long long>(start) + static_cast<long long>(width_);
    long long from = std::max<long long>(oldEnd, start);
    long long to = std::min<long long>(newEnd, static_cast<long long>(len_) + 1);
    for (long long q = from; q < to; ++q) ClearColumn(static_cast<int>(q));
    base_ = start;
    baseColumn_ = static_cast<std::size_t>(start) % width_;
  }

  void Push(FrameKind kind, int a, int b, int c = 0) {
    if (stack_.size() >= kMaxFrames) throw RegexError(ErrorCode::kOutOfMemory, 0);
    stack_.push_back(Frame{kind, 0, 0, a, b, c});
  }
  void PushAlt(int pc, int pos) {
    if (!stack_.empty()) {
      Frame& top = stack_.back();
      // Choices of one pc at evenly spaced positions (a loop over fixed-width iterations) share a frame.
      if (top.a == pc) {
        if (top.kind == FrameKind::kAlt && pos > top.b && pos - top.b <= 0xFFFF) {
          top = Frame{FrameKind::kAltRange, 0, static_cast<std::uint16_t>(pos - top.b), pc, top.b, pos};
          return;
        }
        if (top.kind == FrameKind::kAltRange && pos - top.c == top.stride) {
          top.c = pos;
          return;
        }
      }
    }
    Push(FrameKind::kAlt, pc, pos);
  }
  // Undoes a slot write; other frames are left alone.
  void Undo(const Frame& f) {
    if (f.kind == FrameKind::kRestore) {
      slots_[f.a] = f.b;
    } else if (f.kind == FrameKind::kRestorePair) {
      slots_[f.a] = f.b;
      slots_[f.a + 1] = f.c;
    }
  }
  // A write made while the stack is empty needs no undo frame: no choice is left to go back to, so it is
  // only undone by the reset at the start of the next attempt.
  void SetGroup(int group, int start, int end) {
    if (!stack_.empty()) Push(FrameKind::kRestorePair, 2 * group, slots_[2 * group], slots_[2 * group + 1]);
    slots_[2 * group] = start;
    slots_[2 * group + 1] = end;
  }
  void SetSlot(int slot, int value) {
    if (!stack_.empty()) Push(FrameKind::kRestore, slot, slots_[slot]);
    slots_[slot] = value;
  }
  // Drops the frames after a match; the next attempt starts by resetting the slots.
  void Unwind() { stack_.clear(); }

  int Variant(const PcInfo& info, int pos) const {
    int k = 0;
    while (k + 1 < info.variants && slots_[prog_.regPool[info.regStart + k]] == pos) ++k;
    return k;
  }

  // How many units from pos the one-unit matcher at unitPc matches, capped at max (-1: no cap).
  int RunLength(const Inst& repeat, int unitPc, int pos) {
    const int k = runs_.End(repeat.x, unitPc, pos, scanned_) - pos;
    return repeat.m >= 0 && k > repeat.m ? repeat.m : k;
  }
  bool InDone(const UnitState& s, int q) const { return doneAllowed_ && q >= s.doneLo && q <= s.doneHi; }
  // Whether the continuation of unit x can start at q (a follow set needs a unit there).
  bool MayFollow(int x, int q) const {
    const std::uint64_t* follow = units_[x].follow;
    if (follow == nullptr) return true;
    if (q >= len_) return false;
    return HasUnit(follow, text_[q]);
  }
  // The next continuation position to try, from q towards lo (down) or hi (up), skipping positions known to
  // fail; returns a position outside [lo, hi] when none is left.
  int NextContinuation(int x, int q, int lo, int hi, bool down) {
    if (units_[x].anyContinuation) return q;
    const UnitState& s = units_[x];
    // Only the units scanned or tested count: a jump over positions known to fail costs nothing, and
    // counting its length would charge a global loop once per start for the same interval.
    std::uint64_t walked = 0;
    const Program::UnitScan* scan = x < static_cast<int>(prog_.unitScans.size()) ? &prog_.unitScans[x] : nullptr;
    if (!down && scan != nullptr && (scan->followCount > 0 || scan->followAtEnd)) {
      // Upwards: scan for the next position where the continuation's first units are all there.
      while (q <= hi) {
        if (InDone(s, q)) {
          q = s.doneHi + 1;
          continue;
        }
        int hit = scan->followCount == 0 ? -1
                  : scan->followCount == 1 && scan->follow[0].rangeCount == 1
                      ? ScanOneRange(text_.substr(0, static_cast<std::size_t>(hi) + 1), q, scan->follow[0])
                      : ScanProbes(text_, q, hi, scan->follow, scan->followCount);
        if (hit < 0 && scan->followAtEnd && hi == len_) hit = len_;
        if (hit < 0) {
          walked += static_cast<std::uint64_t>(hi + 1 - q);
          q = hi + 1;
          break;
        }
        walked += static_cast<std::uint64_t>(hit - q);
        q = hit;
        if (!InDone(s, q)) break;
      }
      scanned_ += walked / 8;
      return q;
    }
    // The walk counts its distance less the jumps, so that its loop keeps no counter of its own.
    const int from = q;
    long long jumped = 0;
    while (down ? q >= lo : q <= hi) {
      if (InDone(s, q)) {
        const int to = down ? s.doneLo - 1 : s.doneHi + 1;
        jumped += down ? q - to : to - q;
        q = to;
        continue;
      }
      if (MayFollow(x, q)) break;
      q += down ? -1 : 1;
    }
    scanned_ += static_cast<std::uint64_t>((down ? from - q : q - from) - jumped) / 8;
    return q;
  }
  void AddDone(UnitState& s, int lo, int hi) {
    if (s.doneLo <= s.doneHi && lo <= s.doneHi + 1 && hi + 1 >= s.doneLo) {
      s.doneLo = std::min(s.doneLo, lo);
      s.doneHi = std::max(s.doneHi, hi);
    } else {
      s.doneLo = lo;
      s.doneHi = hi;
    }
  }

  // A lazy run of unit x scanned forward without measuring it first (UnitState::lazyByScan): the first position at or
  // after `from` where the continuation's first units are all there, within the run; -1 when there is none.
  // end is the run's end when the scan met it (the position returned is then the end itself), else -1: the
  // run goes on past the position returned.
  int NextLazy(int x, int from, int& end) {
    const Program::UnitScan& scan = prog_.unitScans[x];
    const int hit = ScanProbesOrStop(text_, from, scan.follow, scan.followCount, scan.stop);
    scanned_ += static_cast<std::uint64_t>((hit < 0 ? len_ : hit) - from) / 8;
    if (hit < 0) {
      end = len_;  // the continuation needs a unit, so the text's end is no place for it
      return -1;
    }
    if (ProbeHolds(scan.stop, text_, hit)) {
      end = hit;
      for (int k = 0; k < scan.followCount; ++k)
        if (!ProbeHolds(scan.follow[k], text_, hit)) return -1;
      return hit;
    }
    end = -1;
    return hit;
  }
  // No continuation position from `from` on is known to fail for unit x, so a forward scan skips none.
  bool NoneDoneFrom(int x, int from) const { return units_[x].doneLo > units_[x].doneHi || units_[x].doneHi < from; }
  // The run of unit x ended at `end` while the kUnitLazy frame on top (pc lazyPc) scanned it: the done frame
  // below gets its last position, and the run is kept for later starts inside it.
  void LazyRunEnded(int lazyPc, int end) {
    const Inst& in = prog_.insts[lazyPc];
    int runStart = stack_.back().b - 1;  // the last try: a member of the run
    if (doneAllowed_) {
      Frame& done = stack_[stack_.size() - 2];
      done.c = end;
      runStart = done.b - in.n;
    }
    runs_.Note(in.x, runStart, end);
  }

  bool InBranchSet(int set, int pos) const {
    if (pos >= len_) return false;
    return HasUnit(branchBits_[set], text_[pos]);
  }
  // UnitMatches, with a class's bitmap one load away.
  bool MatchesUnit(const Inst& in, char16_t c) const {
    switch (in.op) {
      case Op::kChar: return c == in.x;
      case Op::kClass: {
        const std::uint64_t* bits = classBits_[in.x];
        return bits != nullptr ? HasUnit(bits, c) : prog_.classes[in.x].MatchesSlow(c);
      }
      case Op::kAny: return c != u'\n';
      default: return Canonicalize(c) == in.x;
    }
  }

  enum class Memo { kGo, kFail, kBodySucceeded };

  // The memo step at a branch point: skip a known failure, jump over a known body success, or record.
  [[gnu::always_inline]] Memo Remember(int pc, int pos) {
    const PcInfo& info = prog_.info[pc];
    if (info.memoRow < 0 || !InWindow(pos)) return Memo::kGo;
    int k = Variant(info, pos);
    std::size_t fail = Bit(info.memoRow + k, pos);
    if (Test(fail)) return Memo::kFail;
    if (info.look < 0) {
      Set(fail);
      return Memo::kGo;
    }
    const int successOffset = SuccessOffset(info);
    if (successOffset != 0 && Test(Bit(info.memoRow + successOffset + k, pos))) return Memo::kBodySucceeded;
    PushMemoFail(info.memoRow + k, pos, successOffset);
    return Memo::kGo;
  }
  // The distance from a look-ahead body state's failure row to its success row, or 0 when its successes are
  // not remembered.
  int SuccessOffset(const PcInfo& info) const {
    return prog_.looks[info.look].memoSuccess && info.variants <= 0xFFFF ? info.variants : 0;
  }
  // The second branch of the split at pc, left for later at pos, after Remember pushed the state's memo frame
  // (a look-ahead body's split): the two join the kMemoAlt frame below when it ends at pos - 1, else they
  // start one (the invariant at Frame).
  void PushBodyAlt(int pc, int pos) {
    const PcInfo& info = prog_.info[pc];
    Frame& top = stack_.back();  // kMemoFail(info.memoRow + k, .. pos)
    const int k = top.a - info.memoRow;
    if (top.kind != FrameKind::kMemoFail || top.c != pos || k < 0 || k > 0xFFFF) {
      PushAlt(prog_.insts[pc].y, pos);
      return;
    }
    if (top.b < top.c) {
      --top.c;
    } else {
      stack_.pop_back();
      if (!stack_.empty()) {
        Frame& below = stack_.back();
        if (below.kind == FrameKind::kMemoAlt && below.a == pc && below.stride == k && !below.taken &&
            below.c + 1 == pos) {
          below.c = pos;
          return;
        }
      }
    }
    Push(FrameKind::kMemoAlt, pc, pos, pos);
    stack_.back().stride = static_cast<std::uint16_t>(k);
  }
  // Remembers that state (row, pos) of a look-ahead body is being explored: it extends the frame on top when
  // that one ends with the same row at pos - 1 (the invariant at Frame).
  void PushMemoFail(int row, int pos, int successOffset) {
    if (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.kind == FrameKind::kMemoFail && top.a == row && top.stride == successOffset && top.c + 1 == pos) {
        top.c = pos;
        return;
      }
    }
    Push(FrameKind::kMemoFail, row, pos, pos);
    stack_.back().stride = static_cast<std::uint16_t>(successOffset);
  }
  // Marks row `row` (offset from the frame's failure row) at every position of a kMemoFail frame.
  void MarkMemoFrame(const Frame& f, int offset) { MarkRow(f.a + offset, f.b, f.c); }
  void MarkRow(int row, int lo, int hi) {
    for (int q = lo; q <= hi; ++q)
      if (InWindow(q)) Set(Bit(row, q));
  }

  // Where the search goes on after a look-ahead's body: pc < 0 when it fails there.
  struct Resume {
    int pc;
    int pos;
  };
  // The innermost running look-ahead's body matched. Positive: drop the body's choices (keeping the undo of
  // its captures) and continue after the look-ahead at its start position. Negative: undo and fail.
  Resume LookSucceeded() {
    int barrier = topBarrier_;
    const Frame b = stack_[barrier];
    const LookInfo& look = prog_.looks[b.a];
    std::size_t keep = barrier;
    for (std::size_t i = barrier + 1; i < stack_.size(); ++i) {
      const Frame& f = stack_[i];
      if (f.kind == FrameKind::kMemoFail) {
        if (f.stride != 0) MarkMemoFrame(f, f.stride);
      } else if (f.kind == FrameKind::kMemoAlt) {
        const PcInfo& info = prog_.info[f.a];
        const int offset = SuccessOffset(info);
        if (offset != 0) MarkRow(info.memoRow + f.stride + offset, f.b, f.c);
      } else if ((f.kind == FrameKind::kRestore || f.kind == FrameKind::kRestorePair) && !look.negative) {
        stack_[keep++] = f;
      }
    }
    if (look.negative) {
      for (std::size_t i = stack_.size(); i-- > static_cast<std::size_t>(barrier) + 1;)
        Undo(stack_[i]);
      stack_.resize(barrier);
      topBarrier_ = b.c;
      return Resume{-1, 0};
    }
    stack_.resize(keep);
    topBarrier_ = b.c;
    return Resume{look.end + 1, b.b};
  }
  // Takes the search on after a look-ahead body's success (LookSucceeded); false: it fails here.
  bool ResumeAfterLook(int& pc, int& pos) {
    const Resume r = LookSucceeded();
    if (r.pc < 0) return false;
    pc = r.pc;
    pos = r.pos;
    return true;
  }

  // The search from one start. The hot state (pc, position, the step count, the text) lives in locals, not
  // in members: a member would be stored and loaded again around every slot or frame write that might alias
  // it. The count goes back to steps_ on every way out, a budget or memory error included.
  bool Attempt(int start) {
    const Inst* insts = prog_.insts.data();
    const bool multiline = prog_.flags.multiline;
    const std::u16string_view textView = text_;
    const char16_t* const text = textView.data();
    const int len = len_;
    const std::uint64_t budget = budget_;
    stack_.clear();
    topBarrier_ = -1;
    ResetSlots(slots_.data(), prog_.slotCount);  // "no group took part", and registers unset
    slots_[0] = start;
    int pc = 0;
    int pos = start;
    std::uint64_t steps = steps_;
    try {
      for (;;) {
        // Every instruction counts a step; the budget is tested where the search can loop (a choice, a jump,
        // a counted loop, a look-ahead, going back), so between two tests run at most the program's length of
        // instructions and one scan.
        ++steps;
        const Inst& in = insts[pc];
        bool ok = true;
        switch (in.op) {
          // One case per op, so that each call sees its op as a constant and the helper's switch folds away.
          case Op::kChar:
            ok = pos < len && MatchesUnit(in, text[pos]);
            ++pos;
            ++pc;
            break;
          case Op::kCharFold:
            ok = pos < len && MatchesUnit(in, text[pos]);
            ++pos;
            ++pc;
            break;
          case Op::kAny:
            ok = pos < len && MatchesUnit(in, text[pos]);
            ++pos;
            ++pc;
            break;
          case Op::kClass:
            ok = pos < len && MatchesUnit(in, text[pos]);
            ++pos;
            ++pc;
            break;
          case Op::kBol:
            ok = AssertionHolds(Op::kBol, textView, pos, multiline);
            ++pc;
            break;
          case Op::kEol:
            ok = AssertionHolds(Op::kEol, textView, pos, multiline);
            ++pc;
            break;
          case Op::kWordBoundary:
            ok = AssertionHolds(Op::kWordBoundary, textView, pos, multiline);
            ++pc;
            break;
          case Op::kNotWordBoundary:
            ok = AssertionHolds(Op::kNotWordBoundary, textView, pos, multiline);
            ++pc;
            break;
          case Op::kBackRef: {
            const int end = BackRefEnd(prog_, textView, slots_.data(), in.x, pos, scanned_);
            ok = end >= 0;
            pos = end;
            ++pc;
            break;
          }
          case Op::kSplit: {
            if (steps + scanned_ > budget) throw RegexError(ErrorCode::kWorkBudgetExceeded, 0);
            // A branch that cannot start with the unit here is not tried; when only one can, no choice is
            // pushed. The state is still remembered: it is reached again from other starts and other entries
            // of a look-ahead, and the memo is what makes each state cost once per search.
            const PcInfo& info = prog_.info[pc];
            const bool x = info.firstX < 0 || InBranchSet(info.firstX, pos);
            const bool y = info.firstY < 0 || InBranchSet(info.firstY, pos);
            if (!x && !y) {
              ok = false;
              break;
            }
            Memo m = Remember(pc, pos);
            if (m == Memo::kFail) {
              ok = false;
            } else if (m == Memo::kBodySucceeded) {
              ok = ResumeAfterLook(pc, pos);
            } else if (x != y) {
              pc = x ? in.x : in.y;
            } else {
              if (prog_.info[pc].look >= 0 && prog_.info[pc].memoRow >= 0 && InWindow(pos)) {
                PushBodyAlt(pc, pos);
              } else {
                PushAlt(in.y, pos);
              }
              pc = in.x;
            }
            break;
          }
          case Op::kJmp:
            if (steps + scanned_ > budget) throw RegexError(ErrorCode::kWorkBudgetExceeded, 0);
            pc = in.x;
            break;
          case Op::kMark:
            SetSlot(in.x, pos);
            ++pc;
            break;
          case Op::kGroupEnd:
            SetGroup(in.x, slots_[in.y], pos);
            ++pc;
            break;
          case Op::kCheck:
            ok = slots_[in.x] != pos;
            ++pc;
            break;
          case Op::kCountInit:
            SetSlot(in.x, 0);
            ++pc;
            break;
          case Op::kCountLoop: {
            if (steps + scanned_ > budget) throw RegexError(ErrorCode::kWorkBudgetExceeded, 0);
            int count = slots_[in.x];
            if (count < in.n) {
              ++pc;
            } else if (in.m >= 0 && count >= in.m) {
              pc = in.y;
            } else if (in.flag) {
              PushAlt(in.y, pos);
              ++pc;
            } else {
              PushAlt(pc + 1, pos);
              pc = in.y;
            }
            break;
          }
          case Op::kCountNext: {
            if (steps + scanned_ > budget) throw RegexError(ErrorCode::kWorkBudgetExceeded, 0);
            int count = slots_[in.x];
            if (in.m >= 0 && slots_[in.m] == pos && count >= in.n) {
              ok = false;  // an empty iteration past the minimum
              break;
            }
            // Empty iterations below the minimum are taken one by one: skipping ahead would lose the choices of
            // the skipped iterations. A huge minimum over an empty body ends with a budget error.
            // Past a minimum of 2^31-1 without a maximum every count is alike: saturate instead of overflowing.
            SetSlot(in.x, count == INT_MAX ? INT_MAX : count + 1);
            pc = in.y;
            break;
          }
          case Op::kLook: {
            if (steps + scanned_ > budget) throw RegexError(ErrorCode::kWorkBudgetExceeded, 0);
            Memo m = Remember(pc, pos);
            if (m == Memo::kFail) {
              ok = false;
            } else if (m == Memo::kBodySucceeded) {
              ok = ResumeAfterLook(pc, pos);
            } else {
              Push(FrameKind::kBarrier, in.x, pos, topBarrier_);
              topBarrier_ = static_cast<int>(stack_.size()) - 1;
              ++pc;
            }
            break;
          }
          case Op::kRepeatUnit: {
            if (units_[in.x].lazyByScan && NoneDoneFrom(in.x, pos + in.n)) {
              // A lazy run scanned only as far as its first try (or its end): "(.*?) \{" on a long line.
              if (in.n == 1 && !(pos < len && UnitMatches(prog_, insts[pc + 1], text[pos]))) {
                ok = false;
                break;
              }
              const int lo = pos + in.n;
              int end;
              const int q = NextLazy(in.x, lo, end);
              if (q < 0) {
                runs_.Note(in.x, pos, end);
                if (doneAllowed_) AddDone(units_[in.x], lo, end);
                ok = false;
                break;
              }
              if (doneAllowed_) Push(FrameKind::kUnitDone, in.x, lo, end);
              if (end < 0) Push(FrameKind::kUnitLazy, pc, q + 1);
              pos = q;
              pc += 2;
              break;
            }
            int k = RunLength(in, pc + 1, pos);
            if (k < in.n) {
              ok = false;
              break;
            }
            int lo = pos + in.n, hi = pos + k;
            if (units_[in.x].onlyRunEnd) {
              // Only the run's end can be followed: one candidate, no choice to remember.
              if (hi != runs_.Last(in.x).end || !MayFollow(in.x, hi) || InDone(units_[in.x], hi)) {
                ok = false;
                break;
              }
              pos = hi;
              pc += 2;
              break;
            }
            // One continuation (a fixed count) leaves no choice here: nothing is pushed, so that a loop over
            // such runs keeps one range frame for all its iterations rather than two frames each.
            if (doneAllowed_ && lo < hi) Push(FrameKind::kUnitDone, in.x, lo, hi);
            if (in.flag) {
              hi = NextContinuation(in.x, hi, lo, hi, true);
              if (hi < lo) {
                ok = false;
                break;
              }
              if (hi > lo) Push(FrameKind::kUnitRange, pc, lo, hi - 1);
              pos = hi;
            } else {
              lo = NextContinuation(in.x, lo, lo, hi, false);
              if (lo > hi) {
                ok = false;
                break;
              }
              if (lo < hi) Push(FrameKind::kUnitRangeUp, pc, lo + 1, hi);
              pos = lo;
            }
            pc += 2;
            break;
          }
          case Op::kLookEnd: ok = ResumeAfterLook(pc, pos); break;
          case Op::kMatch:
            slots_[1] = pos;
            steps_ = steps;
            return true;
          default: __builtin_unreachable();  // every op has its case (the static_assert above HasUnit)
        }
        if (ok) continue;
        if (steps + scanned_ > budget) throw RegexError(ErrorCode::kWorkBudgetExceeded, 0);
        // Backtrack to the most recent choice.
        for (;;) {
          if (stack_.empty()) {
            steps_ = steps;
            return false;
          }
          Frame& f = stack_.back();
          if (f.kind == FrameKind::kAlt) {
            pc = f.a;
            pos = f.b;
            stack_.pop_back();
            break;
          }
          if (f.kind == FrameKind::kAltRange) {
            pc = f.a;
            pos = f.c;
            f.c -= f.stride;
            if (f.c == f.b) f.kind = FrameKind::kAlt;
            break;
          }
          if (f.kind == FrameKind::kMemoAlt) {
            if (!f.taken) {  // kAlt(y, c) comes off
              f.taken = 1;
              pc = insts[f.a].y;
              pos = f.c;
              break;
            }
            // kMemoFail(row, c) comes off: the state was explored to the end
            const int row = prog_.info[f.a].memoRow + f.stride;
            if (InWindow(f.c)) Set(Bit(row, f.c));
            f.taken = 0;
            if (--f.c < f.b) stack_.pop_back();
            continue;
          }
          if (f.kind == FrameKind::kUnitLazy) {
            const int lazyPc = f.a, x = insts[lazyPc].x;
            if (!NoneDoneFrom(x, f.b)) {
              // Later tries of this unit failed past here: measure the run and skip them as a range does.
              const int end = runs_.End(x, lazyPc + 1, f.b - 1, scanned_);
              LazyRunEnded(lazyPc, end);
              f = Frame{FrameKind::kUnitRangeUp, 0, 0, lazyPc, f.b, end};
              if (f.b > end) stack_.pop_back();
              continue;
            }
            int end;
            const int q = NextLazy(x, f.b, end);
            if (end >= 0) {
              LazyRunEnded(lazyPc, end);
              stack_.pop_back();
              if (q < 0) continue;
            } else {
              f.b = q + 1;
            }
            pc = lazyPc + 2;
            pos = q;
            break;
          }
          if (f.kind == FrameKind::kUnitRange || f.kind == FrameKind::kUnitRangeUp) {
            bool down = f.kind == FrameKind::kUnitRange;
            const int lo = f.b, hi = f.c, rangePc = f.a;
            int q = NextContinuation(insts[rangePc].x, down ? hi : lo, lo, hi, down);
            if (down ? q <= lo : q >= hi) {
              stack_.pop_back();
              if (down ? q < lo : q > hi) continue;
            } else if (down) {
              f.c = q - 1;
            } else {
              f.b = q + 1;
            }
            pc = rangePc + 2;
            pos = q;
            break;
          }
          Frame g = f;
          stack_.pop_back();
          if (g.kind == FrameKind::kRestore || g.kind == FrameKind::kRestorePair) {
            Undo(g);
          } else if (g.kind == FrameKind::kMemoFail) {
            MarkMemoFrame(g, 0);
          } else if (g.kind == FrameKind::kUnitDone) {
            AddDone(units_[g.a], g.b, g.c);
          } else {  // kBarrier: the body failed
            topBarrier_ = g.c;
            if (prog_.looks[g.a].negative) {
              pc = prog_.looks[g.a].end + 1;
              pos = g.b;
              break;
            }
          }
        }
      }
    } catch (...) {
      steps_ = steps;  // the hand-over and the work-bound tests read it after an error
      throw;
    }
  }

  const Program& prog_;
  std::u16string_view text_;
  int len_;
  std::vector<int> slots_;
  std::vector<Frame> stack_;
  int topBarrier_ = -1;
  std::vector<UnitState> units_;
  // The bits of the program's class bitmaps (null: a class without one), then of its branch sets, one load
  // away from the matching loop rather than three; classBits_ and branchBits_ point into bits_, one
  // allocation per search.
  std::vector<const std::uint64_t*> bits_;
  const std::uint64_t* const* classBits_ = nullptr;
  const std::uint64_t* const* branchBits_ = nullptr;
  UnitRuns runs_{prog_, text_};
  StartFilter starts_{prog_, text_};
  int leadingUnit_ = -1;  // the unit of a leading X+ (after group starts only), or -1
  const bool doneAllowed_ = !prog_.hasBackRefs && !prog_.plain;
  std::uint64_t* memo_ = nullptr;
  int rows_ = 0;
  std::size_t width_ = 1;
  // The window is shorter than the text, so it moves with the start (Slide); else it holds every position,
  // base_ stays 0 and a position is its own column.
  bool slides_ = false;
  int base_ = 0;
  std::size_t baseColumn_ = 0;  // base_ % width_
  bool budgetOn_ = false;
  // The steps (StepsTaken): instructions run, counted by Attempt in a local while it runs and kept here
  // between attempts, and the units scanned or compared / 8, added by the helpers as they scan.
  std::uint64_t steps_ = 0;
  std::uint64_t scanned_ = 0;
  std::uint64_t budget_ = 0;
};

}  // namespace

std::uint64_t WorkBudget(const Program& program, std::size_t textLength) {
  return kWorkFactor * (textLength + 1) * program.insts.size() + kWorkFloor;
}

std::unique_ptr<Matcher> NewBacktrackMatcher(const Program& program, std::u16string_view text,
                                             std::uint64_t workLimit) {
  return std::make_unique<Backtracker>(program, text, workLimit);
}

}  // namespace regexp::engine
