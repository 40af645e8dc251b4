// The lazy DFA's view of a program: its graph (a node per instruction, one-unit repeats unrolled by their
// counts) and its classes of units (a two-level table), built once per program by the first search that
// asks for them. Entry points: DfaSupports, NewDfaPlanSlot, DfaPlanOf.
// Tests: tests/engine/lazy_dfa_test.cpp (through the DFA's answers), the engine fuzzer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "regexp/engine/program.h"

namespace regexp::engine {

// Programs without backreferences, look-aheads and counted loops, whose one-unit repeats count to at most a
// thousand and unroll to at most 65,536 nodes.
bool DfaSupports(const Program& program);

// The kind of the unit beside a position, as the assertions see it. kEdge: no unit (the text's start or end).
struct UnitKind {
  enum : std::uint8_t { kOther = 0, kWord = 1, kBreak = 2, kEdge = 3 };
};

inline constexpr int kMaxDfaClasses = 256;

// The program as a graph. Node pc stands for instruction pc; a kRepeatUnit's pc is its choice after no unit
// taken and pc + 1 its first unit, further counts are nodes past the instructions. Invariants: a kUnit node
// has one successor (out); kSplit prefers out over out2; the entry is node 0.
struct DfaGraph {
  enum class Kind : std::uint8_t { kUnit, kSplit, kEps, kMark, kCheck, kAssert, kMatch };
  struct Node {
    Kind kind = Kind::kEps;
    Op op = Op::kMatch;  // kUnit: the instruction's op; kAssert: the assertion
    int inst = 0;        // kUnit: the one-unit matcher's instruction
    int reg = -1;        // kMark, kCheck
    int out = -1, out2 = -1;
    int key = 0;         // its first closure key
    int variants = 1;    // keys: 1 + enclosing empty-checked iterations (their registers at regStart)
    int regStart = 0;
  };
  std::vector<Node> nodes;
  std::vector<int> matches;  // the kMatch nodes
  int keyCount = 0;
  bool assertions = false;
  // Reverse edges: the nodes that reach node n without a unit (epsFrom) and the unit nodes whose successor
  // is n (unitFrom), as offsets into one list each.
  std::vector<int> epsStart, epsFrom, unitStart, unitFrom;
};

// Units to classes: a two-level table (the unit's high byte picks a block of 256 class numbers). Invariant:
// the units of one class are accepted by the same unit nodes and have the same UnitKind where the program
// has assertions (kind[c]); rep[c] is one of them; at most kMaxDfaClasses classes.
struct DfaClassMap {
  std::vector<std::uint32_t> top;   // 256 block offsets into blocks
  std::vector<std::uint8_t> blocks;
  std::vector<char16_t> rep;
  std::vector<std::uint8_t> kind;
  // The same map as runs of units: run i is [runStart[i], runStart[i + 1]) (the last ends at 65536), all in
  // class runClass[i]; runs next to each other have different classes.
  std::vector<int> runStart;
  std::vector<std::uint8_t> runClass;
  int count = 0;

  int Of(char16_t u) const { return blocks[top[u >> 8] + (u & 255)]; }
};

struct ReverseInner;  // reverse_inner.h

// What a search needs of the program besides the program itself, built once for it (DfaPlanOf).
struct DfaPlan {
  DfaGraph graph;
  DfaClassMap classes;
  std::shared_ptr<const ReverseInner> reverseInner;  // null: no literal for the reverse-inner search
};
struct DfaPlanSlot {
  std::once_flag once;
  std::unique_ptr<const DfaPlan> plan;  // null until built, or when the program is not served
};


// The place for a program's plan (null when not DfaSupports), made by Regex::Compile into Program::dfa; and
// the plan, built on the first call from any thread (a few microseconds), null when the program's units need
// more than kMaxDfaClasses classes or no place was made.
std::shared_ptr<DfaPlanSlot> NewDfaPlanSlot(const Program& program);
const DfaPlan* DfaPlanOf(const Program& program);

}  // namespace regexp::engine
