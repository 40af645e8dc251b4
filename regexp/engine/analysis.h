// Program analysis: what a compiled program's paths imply about the units a match takes, found by work-list
// walks over the instructions that all move by one successor function (Successors). Entry points:
// AnalyseProgram (from CompileProgram: the facts the program records for its matchers), the start and end
// facts below (from BuildPrefilter), Successors and UnitsOf (also for BuildLiteralSet).
//
// Every fact is a necessary condition of a match (a superset of what can really occur): zero-width
// assertions and look-aheads are passed as if they held, a class without a bitmap counts as any unit. So a
// matcher that skips what a fact rules out never changes an answer. No walk recurses: each keeps its own
// work list, so the program's size never reaches the machine stack.
// Tests: tests/engine/analysis_test.cpp (every fact against the plain backtracker's matches),
// prefilter_test.cpp (the facts through the prefiltered matchers), strategy_test.cpp, and every matching test.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "regexp/engine/program.h"
#include "regexp/engine/unit_set.h"

namespace regexp::engine {

// Whether op consumes exactly one unit: kChar, kCharFold, kAny, kClass.
bool IsUnitOp(Op op);

// Whether op consumes nothing and always goes on to its successors: branches, jumps, assertions, group and
// iteration bookkeeping, counters, and kLook (to its continuation).
bool IsZeroWidth(Op op);

// The instructions that may run right after the one at pc, at most two, written to next in the order they
// are tried; returns their count. kMatch and kLookEnd have none. A kLook goes on to its continuation, and
// into its body as well when intoLookBodies. A kRepeatUnit goes on to its unit (pc + 1), which like any unit
// goes on to pc + 2, and straight to pc + 2 when it may take no unit.
// Inline: the walks call it once per instruction they visit.
inline int Successors(const Program& program, int pc, int next[2], bool intoLookBodies = false) {
  const Inst& in = program.insts[pc];
  switch (in.op) {
    case Op::kMatch: case Op::kLookEnd: return 0;
    case Op::kSplit: next[0] = in.x; next[1] = in.y; return 2;
    case Op::kJmp: next[0] = in.x; return 1;
    case Op::kCountLoop: next[0] = pc + 1; next[1] = in.y; return 2;
    case Op::kCountNext: next[0] = in.y; return 1;
    case Op::kLook:
      if (!intoLookBodies) {
        next[0] = in.y;
        return 1;
      }
      next[0] = pc + 1;
      next[1] = in.y;
      return 2;
    case Op::kRepeatUnit:
      next[0] = pc + 1;
      if (in.n > 0) return 1;
      next[1] = pc + 2;
      return 2;
    default: next[0] = pc + 1; return 1;  // units, assertions, bookkeeping, kBackRef
  }
}

// The units the one-unit instruction `in` matches. exact (optional) is false when the set is only a superset:
// a class without a bitmap, or an instruction that is no unit (then every unit).
UnitSet UnitsOf(const Program& program, const Inst& in, bool* exact = nullptr);
// The same added to `set` (no copy of a class's bitmap); false, and `set` every unit, when inexact. Inline:
// the first-unit walks call it for every consuming instruction they meet.
inline bool AddUnitsOf(const Program& program, const Inst& in, UnitSet& set) {
  switch (in.op) {
    case Op::kChar: set.Add(in.x); return true;
    case Op::kCharFold:
      for (int u : FoldedUnits(in.x)) set.Add(u);
      return true;
    case Op::kAny: {
      const bool lineBreak = set.Has(u'\n');
      set.Fill();
      if (!lineBreak) set.Remove(u'\n');
      return true;
    }
    case Op::kClass:
      if (const std::optional<UnitSet>& bitmap = program.classes[in.x].bitmap) {
        set.AddAll(*bitmap);
        return true;
      }
      break;
    default: break;
  }
  set.Fill();
  return false;
}


// Records in the program what its matchers read: anchored, firstUnits and singleFirstUnit, unitFollow and
// unitFollowDisjoint, unitScans, and the branch sets of its splits (program.h says what each means).
// Called once by the compiler on the finished instructions.
void AnalyseProgram(Program& program);

// A rough share of text positions holding one of the set's units, for choosing what to scan for: English
// letter frequencies for ASCII; outside ASCII, Russian letter frequencies, kana above kanji, and units that
// have an upper-case form above those without, their sum capped.
double UnitWeight(const UnitSet& set);
// The same share for one unit (UnitWeight sums these, with the units outside ASCII capped as a whole).
double UnitShare(char16_t u);

// The prefix sets: a match starting at p has length >= minLength and text[p + k] in offsetSets[k] for
// k < offsetSets.size() <= minLength (at most 16 offsets; the walk stops where a match may end).
struct PrefixSets {
  int minLength = 0;
  std::vector<UnitSet> offsetSets;
};
PrefixSets FindPrefixSets(const Program& program);

// The units that may stand right before a match (a match at 0 needs none): the line breaks when every path
// opens with "^" under Multiline (a line-start fact), the non-word units when every path opens with "\b" and
// every first unit (offsetSets[0]) is a word unit (a word-start fact). None when neither holds.
std::optional<UnitSet> UnitsBeforeStart(const Program& program, const std::vector<UnitSet>& offsetSets);

// The units a match can end with when every match ends at "$" without Multiline; none when not so.
std::optional<UnitSet> LastUnits(const Program& program);

// The units of one consuming instruction that every path from the start to kMatch passes (the rarest such
// instruction found); none when none is found or the program is too large to look.
std::optional<UnitSet> RequiredUnits(const Program& program);

}  // namespace regexp::engine
