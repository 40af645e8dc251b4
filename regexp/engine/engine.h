// The regular-expression engine: the dialect of the RegExp component on UTF-16 code units, with no COM in it.
//
// One entry point per operation of the component's object model: Regex::Compile, then Test, Execute, Replace
// on the compiled pattern. Every index and length is in UTF-16 code units; U+0000 is an ordinary character.
// Failures are thrown as RegexError with the component's error number and, for a pattern fault, the 1-based
// position of the first fault from the left.
//
// The guarantees, stated here once (every other file points here):
//   - No recursion whose depth the pattern or the text controls; no search hangs.
//   - The linear class: patterns without backreferences whose counted repeats ({n}, {n,m}, {n,}) can all be
//     written out as copies within the program budget below, so that every state of a search is an
//     (instruction, position) pair, and, unless they have no choice at all, whose Pike VM thread lists fit
//     16 MB (2 x states x slots ints <= 4M).
//     Look-aheads (positive, negative, nested, with groups), nested and overlapping quantifiers, greedy or
//     lazy, anchored or not, under any flags, are all in it; Regex::IsLinear says whether a pattern is.
//     Every search on such a pattern (Test, Execute and Replace, global or not, CountMatches) takes at most
//     C x (n + 1) x ProgramSize() steps on a text of n units (StepsTaken in matcher.h counts them; C = 16 is
//     held by tests/engine/work_bound_test.cpp and the engine fuzzer), and ends in its answer, or in
//     kOutOfMemory only when memory cannot be had. In a global loop (Execute and Replace with global,
//     CountMatches) the bound is for the whole loop, not per match: what one search of the loop found dead
//     beyond its match (a higher-priority branch that scanned on and failed, the ".*b" of "a.*b|a" over a
//     text of "a") is not scanned again by the next one; the lazy DFA's forward scans read at most 2 x (n + 1)
//     units beyond their matches over a loop before the exact matcher takes the rest of it. The Pike VM
//     remembers those states within 2^27 bits (its keys x the positions from each search's first one), so
//     on a text longer than 2^27 / keys units (about 1M for a pattern of a hundred instructions) a state
//     beyond that window is explored again by a later search that reaches it through states of its window
//     that no earlier search reached (a scan such as ".*b" is still cut just after each new start); the Pike
//     VM runs a loop only when the backtracker has handed over to it.
//     A pattern with look-aheads has that bound on texts where the look-ahead oracle's tables fit 32 MB
//     (look_oracle.h states their size): (n + 1) / 8 bytes per outermost look-ahead, plus, for bodies that
//     set groups, records kept block by block in space that grows with the square root of the text (under
//     1 MB for "(?=(y)*x)y" at 10M units). That is the other gap: a pattern of k outermost look-aheads on a
//     text past about 268M / k units, or with a body so large that its records pass the budget, runs on the
//     memoising backtracker alone, which for a positive look-ahead whose body sets groups does not remember
//     the body's successes (time quadratic in the text when it is entered at every start), and whose frames
//     run out (kOutOfMemory) where a body passes several branch points, or sets a group, at each unit of a
//     path of about 1M units or more.
//   - Budgets, each ending in its named error:
//       program: at most 400,000 instructions and 1,000,000 class ranges (a repeat whose copies would pass
//         1,000 instructions is a counted loop, except where the linear class writes it out): kPatternTooLarge;
//       work, outside the linear class (backreferences, counted loops too large to write out): at most
//         64 x (n + 1) x program size + 2^27 steps per search, about half a second on a short text:
//         kWorkBudgetExceeded (a text shorter than every match of the pattern is answered without a search);
//       scratch memory: the backtracker's frames 32 MB and memo 32 MB, the Pike VM's lists 16 MB and its
//         memo of dead states 16 MB (from a loop's second search on, touched only where it runs), the
//         look-ahead oracle's tables 32 MB, whatever the text's length; when the frames or the work of a
//         linear search run out the Pike VM finishes it, and where none can, kOutOfMemory. Only the results
//         (matches, the replaced text) grow with the text;
//       text: shorter than 2^31 - 1 units, else kOutOfMemory.
// Tests: tests/engine, and the shared case file tests/cases/*.jsonl through tools/regexp-cases.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "regexp/engine/large_blocks.h"

namespace regexp::engine {

// The component reports each error as HRESULT 0x800A0000 + the number.
enum class ErrorCode : int {
  kOutOfMemory = 7,
  kSyntax = 5017,                // any other syntax fault
  kUnexpectedQuantifier = 5018,  // a quantifier with nothing to repeat, doubled, or on an anchor
  kExpectedBracket = 5019,       // "[" without its "]"
  kExpectedParen = 5020,         // "(" without its ")"
  kInvalidRange = 5021,          // a class range out of order
  kWorkBudgetExceeded = 5090,    // a search with backreferences needed more backtracking than its budget
  kPatternTooLarge = 5091,       // the compiled program would exceed its size budget
};

class RegexError : public std::exception {
 public:
  RegexError(ErrorCode code, int position) : code_(code), position_(position) {}
  ErrorCode Code() const noexcept { return code_; }
  // 1-based position of the fault in the pattern, in UTF-16 code units; 0 when the error has no position.
  int Position() const noexcept { return position_; }
  // The Japanese description the component reports, followed by "（N 文字目）" when there is a position.
  std::u16string Description() const;
  const char* what() const noexcept override;

 private:
  ErrorCode code_;
  int position_;
  mutable std::string what_;
};

struct Flags {
  bool ignoreCase = false;
  bool multiline = false;
};

// The matches of one Execute, stored flat so that a million matches cost a million small records, not a
// million allocations. Group 0 is the whole match, groups 1..GroupCount() the capturing groups in the order of
// their opening parentheses. Start and End are offsets [start, end); both are -1 for a group that took no part.
class MatchList {
 public:
  MatchList() = default;
  explicit MatchList(int groupCount) : groupCount_(groupCount) {}

  int GroupCount() const noexcept { return groupCount_; }
  std::size_t Size() const noexcept { return groupCount_ < 0 ? 0 : slots_.size() / SlotsPerMatch(); }
  int Start(std::size_t match, int group = 0) const { return slots_[match * SlotsPerMatch() + 2 * group]; }
  int End(std::size_t match, int group = 0) const { return slots_[match * SlotsPerMatch() + 2 * group + 1]; }
  // The match's slots as Append took them: 2g, 2g+1 for g = 0..GroupCount().
  const int* Slots(std::size_t match) const { return slots_.data() + match * SlotsPerMatch(); }

  // Appends one match: slots[2g], slots[2g+1] for g = 0..GroupCount().
  void Append(const int* slots) { slots_.insert(slots_.end(), slots, slots + SlotsPerMatch()); }

 private:
  std::size_t SlotsPerMatch() const noexcept { return 2 * static_cast<std::size_t>(groupCount_ + 1); }
  int groupCount_ = 0;
  std::vector<int, LargeBlocks<int>> slots_;
};

struct Program;  // the compiled pattern: immutable, shared by every search on it

class Regex {
 public:
  // Parses and compiles; throws RegexError for a bad pattern or a program over its size budget.
  static Regex Compile(std::u16string_view pattern, Flags flags);

  int GroupCount() const;
  // The pattern's size in instructions, over every program a search on it may run: the size that the work
  // bounds below are proportional to.
  std::size_t ProgramSize() const;
  // Whether the pattern is in the linear class stated above.
  bool IsLinear() const;
  // The name of the strategy a Test or CountMatches on this text takes ("prefix/hand-over", "straight", ...;
  // strategy.cpp says when each applies).
  const char* StrategyFor(std::u16string_view text) const;

  // Does the pattern match anywhere in the text?
  bool Test(std::u16string_view text) const;
  // The leftmost match, or with global every match of the global loop (after an empty match the next search
  // starts one code unit further on).
  MatchList Execute(std::u16string_view text, bool global) const;
  // The text with the leftmost match (or with global every match) replaced by the expanded template
  // ($$ $& $` $' $n $nn).
  std::u16string Replace(std::u16string_view text, std::u16string_view replacement, bool global) const;
  // The same text, built where the caller wants it: allocate(length) is called once, with the result's exact
  // length in code units, and returns room for that many (or throws); the result is written there. The
  // matches are found first and the block is filled once, so a result of megabytes is written once and never
  // grown. A result longer than INT_MAX units is RegexError(kOutOfMemory).
  void ReplaceInto(std::u16string_view text, std::u16string_view replacement, bool global,
                   const std::function<char16_t*(std::size_t)>& allocate) const;
  // The number of matches of the global loop, without storing them (benchmarks, large texts).
  std::size_t CountMatches(std::u16string_view text) const;

 private:
  Regex(std::shared_ptr<const Program> program, std::shared_ptr<const Program> bounds)
      : program_(std::move(program)), bounds_(std::move(bounds)) {}
  std::shared_ptr<const Program> program_;
  // The same pattern with its capturing groups made non-capturing, for the searches that need only where
  // each match starts and ends (Test, CountMatches, a Replace whose template names no group): the same
  // matches, found without recording groups. program_ itself when the pattern has no groups or has
  // backreferences (which read them).
  std::shared_ptr<const Program> bounds_;
};

}  // namespace regexp::engine
