// The look-ahead oracle: what every look-ahead of a program answers at every position of a text, computed
// in one backward pass and then read by the Pike VM, which serves kLook as an assertion through it. Entry
// points: BuildLookPlans (the compiler), LookOracleSupports, LookOracleFits, LookOracle (used by pike_vm.cpp).
//
// Invariants, for a text of n units and a pass from position `from`:
//   - Holds(look, p) for from <= p <= n is exactly the backtracker's answer at kLook at p: a positive
//     look-ahead holds when its body reaches its kLookEnd from p, a negative one when it does not. A body's
//     outcome depends on p alone (no backreferences): nested look-aheads are assertions through their own
//     answers at the same position, computed first (an inner look-ahead has a higher index).
//   - Outcome(look, p), for a positive look-ahead whose body sets groups, is what the backtracker's first
//     success of the body at p leaves in those groups (a pair start, end per group of GroupNumbers; end -1:
//     the body's path does not set that group, which then keeps the value it had before). The first success
//     is the path that takes, at each split, the first branch whenever that branch can still reach the
//     kLookEnd; the states are (instruction, k) keys as the memo and the Pike VM use them (k: how many of the
//     enclosing empty-checked iterations started at the position), so empty-iteration checks decide exactly
//     as they do for the backtracker.
//   - Work: one evaluation per body key per position (StepsTaken counts them; a body has at most two keys
//     per instruction, see look_oracle.cpp), each copying the key's record of 2 ints per group of the body;
//     no recursion. While the records of every position take at most kWholeLookRecordsBytes (1M positions
//     for one group), the first pass keeps them all and nothing is computed twice. Beyond that the first
//     pass keeps a checkpoint (every body's layer) at the end of each block of B positions, and Outcome
//     computes a block again from its checkpoint when it is asked for, keeping the last two blocks. A
//     search's starts never move back and each scan moves forward, so a block is computed again only when a
//     scan comes back to it after scans since its last use passed two other blocks, which took more than B
//     positions: the recomputations cost at most about 3 x body keys per position the Pike VM's scans pass
//     (once per position when each Find's scan stays within its match, as on the work-bound rows).
//   - Memory, over m = n + 1 - from positions: per outermost look-ahead m / 8 bytes of answers; a layer L of
//     every body's keys (1 byte, and 8 bytes per group for a capturing body) twice; the records, either
//     m x 8 bytes per group of the outermost capturing bodies (within kWholeLookRecordsBytes) or blocks: a
//     layer per checkpoint (m / B of them) and 2 x B x 8 bytes per group for the two blocks, with B chosen
//     to make those two equal (about sqrt(m x L / groups), at least kMinLookBlock): for "(?=(y)*x)y" under
//     1 MB at 10M units. Within kMaxLookOracleBytes (LookOracleFits); beyond it the hand-over keeps the
//     search on the backtracker.
// Tests: tests/engine/look_oracle_test.cpp (against the backtracker), tests/engine/work_bound_test.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "regexp/engine/program.h"

namespace regexp::engine {

inline constexpr std::size_t kMaxLookOracleBytes = std::size_t{32} << 20;
inline constexpr std::size_t kMinLookBlock = 1024;
// Records of every position, when they take no more than this: no block is ever computed again.
inline constexpr std::size_t kWholeLookRecordsBytes = std::size_t{8} << 20;

// Whether the oracle answers every look-ahead of the program: no backreferences or counted loops, a body
// made of the instructions the Pike VM serves (no one-unit repeats), whose keys follow the iteration
// registers as the compiler lays them out and form no loop at one position. Program::lookPlans answers it.
bool LookOracleSupports(const Program& program);
// Whether the oracle's tables for a text of textLength units fit kMaxLookOracleBytes.
bool LookOracleFits(const Program& program, std::size_t textLength);

class LookOracle {
 public:
  // program: LookOracleSupports. wholeRecordsBytes: see kWholeLookRecordsBytes (a test sets it lower to
  // have blocks on a short text).
  LookOracle(const Program& program, std::u16string_view text,
             std::size_t wholeRecordsBytes = kWholeLookRecordsBytes);
  LookOracle(const LookOracle&) = delete;
  LookOracle& operator=(const LookOracle&) = delete;

  // Computes the answers at every position from `from` to the text's end (from <= n).
  void Compute(int from);
  // The first position computed; INT_MAX before the first Compute.
  int From() const { return from_; }

  // For an outermost look-ahead (not inside another one's body) and From() <= pos <= n.
  bool Holds(int look, int pos) const {
    const Plan& plan = plans_[look];
    const std::size_t at = static_cast<std::size_t>(pos - from_);
    return (((plan.bits[at >> 6] >> (at & 63)) & 1) != 0) != plan.negative;
  }
  int GroupCount(int look) const { return plans_[look].capturing ? static_cast<int>(plans_[look].groups.size()) : 0; }
  const int* GroupNumbers(int look) const { return plans_[look].groups.data(); }
  // For an outermost capturing one (GroupCount > 0); valid until the next call.
  const int* Outcome(int look, int pos);
  // The steps taken so far.
  std::uint64_t Steps() const { return steps_; }

  // One (instruction, k) state of a body and where it leads.
  struct Key {
    int pc = -1;      // -1: a key no path of the body reaches
    int a = -1;       // the key it goes on to (for a split its first choice; for a consumer in the next layer)
    int b = -1;       // a split's second choice
    int group = -1;   // kGroupEnd: its group's place in the records; kMark: the group whose start it sets
    int inner = -1;   // kLook: the nested look-ahead's index
    int innerMap = -1;  // kLook of a nested capturing one: its entry in Plan::innerMaps
    bool dead = false;  // an empty-iteration check that fails here whatever the position
  };
  struct Plan {
    int look = 0;  // pc of the kLook
    bool negative = false;
    bool outermost = true;
    bool capturing = false;   // positive, and its body sets groups: records are kept
    int entry = 0;            // the key of (look + 1, 0)
    std::vector<Key> keys;    // indexed by key
    std::vector<int> order;   // the keys reached, each after every key it leads to at the same position
    std::vector<int> groups;  // the group numbers of the records, in record order
    std::vector<int> groupRegister;           // per record group: the register holding its start
    std::vector<std::vector<int>> innerMaps;  // per nested positive look-ahead: its record groups' places here
    std::vector<char> ok[2];                  // per layer, per key: reaches the kLookEnd
    std::vector<int> records[2];              // per layer, per key: 2 ints per group
    std::vector<std::uint64_t> bits;          // outermost: the body's answer per position from From()
    std::vector<char> checkpointOk;           // per checkpoint: ok of the layer at its block's end
    std::vector<int> checkpointRecords;       // per checkpoint: records of that layer
    std::vector<int> blocks[2];               // outermost and capturing: the entry's record per position
  };

 private:
  void Step(Plan& plan, int pos, int cur);
  void Pass(int hi, int lo, bool first, int buffer);
  void Load(int index, int buffer);

  const Program& prog_;
  std::u16string_view text_;
  int len_;
  int from_;
  std::size_t wholeRecordsBytes_;
  int block_ = 0;             // positions per block of records; 0 when no outermost body captures
  int loaded_[2] = {-1, -1};  // the block each buffer holds
  int recent_ = 0;            // the buffer used last
  std::uint64_t steps_ = 0;
  std::vector<Plan> plans_;  // indexed by look-ahead; evaluated from the last (innermost) to the first
};

// The plans of a program's look-ahead bodies, without a search's scratch: what the compiler keeps in
// Program::lookPlans, and each LookOracle copies.
struct LookPlans {
  std::vector<LookOracle::Plan> plans;
};
// The plans of the program's look-aheads (the compiler's last step); null when it has none or
// LookOracleSupports would be false.
std::shared_ptr<const LookPlans> BuildLookPlans(const Program& program);


}  // namespace regexp::engine
