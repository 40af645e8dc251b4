// The compiler: the dump (one line per instruction, names from the opcode table), repeats of any count staying
// small and counting exactly, and the program size budget.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "regexp/engine/program.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {
namespace {

Program Build(std::u16string_view pattern, Flags flags = {}) { return CompileProgram(Parse(pattern), flags); }

// The dump names each instruction by the opcode table, one line per instruction, in program order.
TEST(CompilerTest, DumpHasOneLinePerInstruction) {
  Program p = Build(u"(a|b)*c(?=d)");
  std::istringstream dump(DumpProgram(p));
  std::string line;
  std::size_t pc = 0;
  for (; std::getline(dump, line); ++pc) {
    ASSERT_LT(pc, p.insts.size()) << "more lines than instructions";
    EXPECT_NE(line.find(OpName(p.insts[pc].op)), std::string::npos) << "line " << pc << ": " << line;
  }
  EXPECT_EQ(pc, p.insts.size());
}

// Counts of any size compile to a few instructions and still count exactly: the text one repetition short
// fails, the exact one matches, and a repeated group holds its last iteration.
struct SizeRow {
  const char* name;
  std::u16string pattern;
  std::size_t maxInstructions;
  std::u16string matching;      // the leftmost match is the whole text; empty: no such text is practical
  std::u16string failing;       // no match anywhere
  int lastGroupStart = -1;      // group 1's start in the match of `matching`, when the pattern has a group
};

std::u16string Times(std::u16string_view unit, int count) {
  std::u16string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(CompilerTest, RepeatsStaySmallAndCountExactly) {
  const std::vector<SizeRow> rows = {
      {"one unit, any count", u"a{2147483647}", 4, u"", Times(u"a", 1000)},
      {"one unit, large count", u"a{100000}", 4, Times(u"a", 100000), Times(u"a", 99999)},
      {"one unit, bounded lazy", u"[a-z]{3,2147483647}?", 4, u"abc", u"ab"},
      {"group, huge count", u"(?:ab){2147483647}", 10, u"", Times(u"ab", 1000)},
      {"group, counted", u"(?:ab){2000}", 10, Times(u"ab", 2000), Times(u"ab", 1999)},
      {"group, huge range", u"(ab){5,2147483647}", 12, Times(u"ab", 5), Times(u"ab", 4), 8},
      {"nested huge counts", u"(?:(?:ab){100000}){100000}", 16, u"", Times(u"ab", 1000)},
      {"small counts", u"(?:ab){3}", 8, u"ababab", u"ababa"},
  };
  for (const SizeRow& r : rows) {
    Program p = Build(r.pattern);
    EXPECT_LE(p.insts.size(), r.maxInstructions) << r.name << "\n" << DumpProgram(p);
    const Regex regex = Regex::Compile(r.pattern, {});
    EXPECT_FALSE(regex.Test(r.failing)) << r.name;
    if (r.matching.empty()) continue;
    const MatchList m = regex.Execute(r.matching, false);
    ASSERT_EQ(m.Size(), 1u) << r.name;
    EXPECT_EQ(m.Start(0), 0) << r.name;
    EXPECT_EQ(m.End(0), static_cast<int>(r.matching.size())) << r.name;
    if (r.lastGroupStart >= 0) {
      EXPECT_EQ(m.Start(0, 1), r.lastGroupStart) << r.name;
    }
  }
}

TEST(CompilerTest, SizeBudgetIsANamedError) {
  const std::vector<std::u16string> patterns = {
      std::u16string(kMaxInstructions + 1, u'a'),
      u"(?:(?:a|b|c|d|e|f|g|h){500}){500}x",  // copies small enough to expand, then counted: fine
  };
  try {
    Regex::Compile(patterns[0], {});
    ADD_FAILURE() << "a pattern over the budget compiled";
  } catch (const RegexError& e) {
    EXPECT_EQ(e.Code(), ErrorCode::kPatternTooLarge);
    EXPECT_EQ(e.Position(), 0);
  }
  EXPECT_NO_THROW(Regex::Compile(patterns[1], {}));
}

}  // namespace
}  // namespace regexp::engine
