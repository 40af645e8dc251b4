// The compiled program: one opcode table, the instruction and class types, the per-instruction facts the
// matchers need (found by AnalyseProgram, analysis.h), and the compiler and dumper. Entry points:
// CompileProgram, DumpProgram.
//
// A Program is immutable once compiled and shared by every search on it; a search keeps its own scratch space
// (matcher.h). Invariants:
//   - slots 2g and 2g+1 hold the start and end of group g (group 0 the whole match), -1 when it took no part;
//     a group's start is kept in a register until the group closes (kGroupEnd writes both slots), so a
//     repeated group shows its last completed iteration, also to a backreference inside it;
//     registers (iteration starts, counters) follow at slots 2(groupCount+1)...; every write to a slot is
//     undone on backtracking.
//   - kSplit tries x before y: that order is the preference order of alternatives and of greedy/lazy loops.
//   - the body of a look-ahead is the instructions between its kLook and the matching kLookEnd; it is left only
//     through kLookEnd (success) or by failing.
//   - at most kMaxInstructions instructions; a bigger program is ErrorCode::kPatternTooLarge.
// Tests: tests/engine/compiler_test.cpp (dumps, size budget), and every matching test.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "regexp/engine/casefold.h"
#include "regexp/engine/engine.h"
#include "regexp/engine/syntax.h"
#include "regexp/engine/unit_search.h"
#include "regexp/engine/unit_set.h"

namespace regexp::engine {

// The opcode table: name, dump mnemonic, operands and meaning. The dumper's names come from here.
#define VELMORA_REGEX_OPCODES(X)                                                                               \
  X(kChar, "char", "x: unit. Matches that unit.")                                                             \
  X(kCharFold, "charfold", "x: canonical unit. Matches a unit whose canonical form is x (IgnoreCase).")       \
  X(kAny, "any", "Matches any unit but \\n.")                                                                 \
  X(kClass, "class", "x: class index. Matches a member (by canonical form under IgnoreCase).")                \
  X(kBol, "bol", "Start of text; with Multiline also right after \\n or \\r.")                                \
  X(kEol, "eol", "End of text; with Multiline also right before \\n or \\r.")                                 \
  X(kWordBoundary, "wordb", "\\w on exactly one side (outside the text counts as not \\w).")                  \
  X(kNotWordBoundary, "nwordb", "Not a word boundary.")                                                       \
  X(kBackRef, "backref", "x: group. Matches the text group x holds; the empty text when it took no part.")    \
  X(kSplit, "split", "x: first choice, y: second choice, tried when the first fails.")                        \
  X(kJmp, "jmp", "x: target.")                                                                                \
  X(kGroupEnd, "gend", "x: group, y: register with its start. slots[2x] = reg[y], slots[2x+1] = position.")   \
  X(kMark, "mark", "x: register. reg[x] = position: start of an iteration that must not match empty.")        \
  X(kCheck, "check", "x: register. Fails when position == reg[x] (the iteration matched empty).")             \
  X(kCountInit, "cinit", "x: counter register. counter = 0.")                                                 \
  X(kCountLoop, "cloop", "x: counter, y: exit, n: min, m: max or -1, flag: greedy. Body at pc+1 or exit.")    \
  X(kCountNext, "cnext", "x: counter, y: its cloop, n: min, m: register of the body start or -1. Count one.") \
  X(kRepeatUnit, "runit", "x: unit index, n: min, m: max or -1, flag: greedy. Repeats the one-unit matcher at " \
                          "pc+1 (never run on its own); continuation at pc+2.")                                \
  X(kLook, "look", "x: look-ahead index, y: continuation, flag: negative. Body at pc+1, run atomically.")     \
  X(kLookEnd, "lookend", "x: look-ahead index. The body of the innermost running look-ahead matched.")        \
  X(kMatch, "match", "The pattern matched.")

enum class Op : std::uint8_t {
#define VELMORA_OP_ENUM(name, mnemonic, meaning) name,
  VELMORA_REGEX_OPCODES(VELMORA_OP_ENUM)
#undef VELMORA_OP_ENUM
};

const char* OpName(Op op);

struct Inst {
  Op op = Op::kMatch;
  bool flag = false;
  int x = 0;
  int y = 0;
  int n = 0;
  int m = 0;
};

// A class as matched: sorted disjoint ranges over raw units, or over canonical units when fold is set (then a
// unit matches when its canonical form is in the ranges). negated applies after that test.
struct CharClass {
  std::uint64_t ascii[2] = {0, 0};  // the ranges' members below 128, for the common case
  std::vector<ClassRange> ranges;
  bool negated = false;
  bool fold = false;

  // The answer of Matches for every raw unit, built for the first kMaxClassBitmaps classes; none for the rest.
  std::optional<UnitSet> bitmap;

  bool Contains(char16_t unit) const;  // unit already canonical when fold
  bool MatchesSlow(char16_t unit) const;
  bool Matches(char16_t unit) const {
    if (bitmap) return bitmap->Has(unit);
    return MatchesSlow(unit);
  }
};

inline constexpr int kMaxClassBitmaps = 256;

struct LookInfo {
  int look = 0;           // pc of its kLook
  int end = 0;            // pc of its kLookEnd
  bool negative = false;
  bool memoSuccess = false;  // a body success may be remembered: the body sets no capture, or it is negative
};

// Facts about one instruction for the failure memo (backtrack.cpp explains its use and soundness).
struct PcInfo {
  int memoRow = -1;     // first memo row of this instruction; -1: never memoised
  int variants = 1;     // rows per memo kind: 1 + number of enclosing empty-checked iterations
  int regStart = 0;     // those iterations' registers, innermost first, in Program::regPool
  int look = -1;        // innermost look-ahead whose body holds this instruction, -1 for none
  int firstX = -1;      // kSplit: the units its x (y) branch can start with, in Program::branchSets; -1: any
  int firstY = -1;
};

inline constexpr std::size_t kMaxInstructions = 400000;
inline constexpr std::size_t kMaxClassRanges = 1000000;
// A repeat whose copies would take more instructions than this is compiled to a counted loop instead.
inline constexpr long long kExpandLimit = 1000;

// The units of "\w" and "\b": [0-9A-Za-z_], whatever IgnoreCase says. A table, since the matchers ask for
// every unit of a word.
inline constexpr auto kWordUnits = [] {
  std::array<bool, 128> table{};
  for (int c = 0; c < 128; ++c)
    table[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  return table;
}();
inline bool IsWordUnit(int c) { return c >= 0 && c < 128 && kWordUnits[c]; }
// The line ends of "^" and "$" under Multiline.
inline bool IsLineBreak(char16_t c) { return c == u'\n' || c == u'\r'; }

struct Prefilter;  // prefilter.h
struct LookPlans;  // look_oracle.h
struct DfaPlanSlot;  // lazy_dfa.h

struct Program {
  std::vector<Inst> insts;
  std::vector<CharClass> classes;
  std::vector<LookInfo> looks;
  std::vector<PcInfo> info;  // one per instruction
  std::vector<int> regPool;
  int groupCount = 0;
  int slotCount = 0;  // capture slots and registers
  int memoRows = 0;   // 0 when the memo is off (patterns with backreferences)
  Flags flags;
  bool hasBackRefs = false;
  bool hasCounters = false;
  // Compiled without the memo and without one-unit repeats: a plain backtracker, to check the memo against.
  bool plain = false;
  // The facts below, up to branchSets, are found by AnalyseProgram (analysis.h).
  // Start-position filter: the units a match can start with; none when a match may start with any unit or
  // be empty.
  std::optional<UnitSet> firstUnits;
  int singleFirstUnit = -1;  // the one such unit, when there is exactly one
  bool anchored = false;     // every path starts with "^" and Multiline is off: only position 0 can match
  long long minLength = 0;   // every match takes at least this many units: a shorter text holds none
  // kRepeatUnit instructions, numbered by their x. Without backreferences they are only emitted where the
  // failed continuations they remember hold for every start (outside look-ahead bodies, checked iterations
  // and counted loops).
  int unitCount = 0;
  // Per kRepeatUnit: the units its continuation can start with; none when unknown (or past the first 64).
  std::vector<std::optional<UnitSet>> unitFollow;
  // Per kRepeatUnit: no unit it repeats can start its continuation, so the continuation can only start where
  // the run ends ("[a-z]+@": the run cannot stop early).
  std::vector<bool> unitFollowDisjoint;
  // Per kRepeatUnit (numbered as unitFollow): probes that let the backtracker scan instead of stepping.
  //   - members: the units the repeated unit matches, for measuring a run 64 units at a time (ok false:
  //     the set needs too many ranges, step unit by unit).
  //   - follow[0..followCount): what the continuation needs at offsets 0, 1, ...: the literal units it
  //     starts with (through marks, group ends and jumps), else its follow set at offset 0; a continuation
  //     position where any of them fails cannot match, so a lazy repeat scans for the next one that holds.
  //     When the continuation starts with "$" (followAtEnd), follow[0] is the line breaks under Multiline
  //     (followCount 1, else 0) and the text's end is a position where it holds as well.
  //   - stop: the units it does not match, when they form one range: the run's end is then found by a scan
  //     for it (stopOk), which is cheaper than testing membership.
  struct UnitScan {
    UnitProbe members;
    bool membersOk = false;
    UnitProbe stop;
    bool stopOk = false;
    UnitProbe follow[4];
    int followCount = 0;
    bool followAtEnd = false;
  };
  std::vector<UnitScan> unitScans;
  // Per kRepeatUnit (numbered as unitFollow): its pc, the repeated unit at pc + 1, so that a search's set-up
  // visits the repeats without walking the program.
  std::vector<int> unitPcs;
  // The program the linear matcher runs when this one has what the Pike VM does not serve (one-unit repeats
  // with counts, counted loops), and for every program with look-aheads (the backtracker alone runs it where
  // the look oracle does not fit the text): the pattern written out (CompileWrittenOut), set by
  // Regex::Compile; null when this program has no look-ahead and is served as it is, has backreferences, or
  // the written-out form does not fit or is not served.
  std::shared_ptr<const Program> linear;
  // The look-ahead oracle's plans of the bodies (look_oracle.h), made once by the compiler so that no search
  // builds them again; null when the program has no look-ahead or the oracle does not serve every one.
  std::shared_ptr<const LookPlans> lookPlans;
  // Whether the straight matcher and the Pike VM serve this program as it is (StraightSupports,
  // PikeSupports), decided once by the compiler: the chooser asks before every search.
  bool straightServes = false;
  bool pikeServes = false;
  // Where a match can start and end (prefilter.h), set by Regex::Compile; null: none, every start is tried.
  std::shared_ptr<const Prefilter> prefilter;
  // Where the lazy DFA's graph and class map are built by the first search that asks for them (lazy_dfa.h),
  // set by Regex::Compile when DfaSupports; null: the DFA never runs on this program.
  std::shared_ptr<DfaPlanSlot> dfa;
  // The units a kSplit branch can start with (PcInfo::firstX, firstY); a branch that cannot start with the
  // unit at the position is not tried.
  std::vector<UnitSet> branchSets;
};

// Whether the one-unit matcher `in` (kChar, kCharFold, kAny or kClass) matches the unit c.
inline bool UnitMatches(const Program& program, const Inst& in, char16_t c) {
  switch (in.op) {
    case Op::kChar: return c == in.x;
    case Op::kCharFold: return Canonicalize(c) == in.x;
    case Op::kAny: return c != u'\n';
    default: return program.classes[in.x].Matches(c);
  }
}

// Whether the zero-width assertion op (kBol, kEol, kWordBoundary or kNotWordBoundary) holds at pos.
inline bool AssertionHolds(Op op, std::u16string_view text, int pos, bool multiline) {
  const int length = static_cast<int>(text.size());
  const auto wordAt = [&](int p) { return p >= 0 && p < length && IsWordUnit(text[p]); };
  switch (op) {
    case Op::kBol: return pos == 0 || (multiline && IsLineBreak(text[pos - 1]));
    case Op::kEol: return pos == length || (multiline && IsLineBreak(text[pos]));
    case Op::kWordBoundary: return wordAt(pos - 1) != wordAt(pos);
    default: return wordAt(pos - 1) == wordAt(pos);
  }
}

// Where a backreference to `group` at pos ends: pos itself when the group took no part, -1 when the group's
// text does not stand at pos again (unit for unit, or by canonical form under IgnoreCase). Adds the units
// compared / 8 to steps: a long group compared again at many starts costs the work budget its length.
inline int BackRefEnd(const Program& program, std::u16string_view text, const int* slots, int group, int pos,
                      std::uint64_t& steps) {
  const int s = slots[2 * group], e = slots[2 * group + 1];
  if (s < 0 || e < 0) return pos;
  const int length = e - s;
  if (length > static_cast<int>(text.size()) - pos) return -1;
  steps += static_cast<std::uint64_t>(length) / 8;
  const char16_t* a = text.data() + s;
  const char16_t* b = text.data() + pos;
  if (program.flags.ignoreCase) {
    for (int i = 0; i < length; ++i)
      if (Canonicalize(a[i]) != Canonicalize(b[i])) return -1;
  } else if (length <= 8) {
    // A short group (a word): a loop beats the library call, and most attempts fail at the first unit.
    for (int i = 0; i < length; ++i)
      if (a[i] != b[i]) return -1;
  } else if (std::memcmp(a, b, length * sizeof(char16_t)) != 0) {
    return -1;
  }
  return pos + length;
}

// Throws RegexError(kPatternTooLarge) when over budget.
// plain: see Program::plain (tests only).
Program CompileProgram(const SyntaxTree& tree, Flags flags, bool plain = false);

// The same pattern with every repeat written out: loops of splits instead of one-unit repeats, and copies
// instead of counted loops wherever the whole program still fits kMaxInstructions (a counted loop remains only
// where it does not). Every state of such a program is a (pc, position) pair the memo and the Pike VM key on,
// so it is what the linear guarantee runs (engine.h). Throws RegexError(kPatternTooLarge) when even the
// counted form is over budget.
Program CompileWrittenOut(const SyntaxTree& tree, Flags flags);

// One instruction per line: "pc  mnemonic operands".
std::string DumpProgram(const Program& program);

}  // namespace regexp::engine
