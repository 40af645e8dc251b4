// The compiler: the dump (one line per instruction, names from the opcode table), counted loops staying small
// for any count, one-unit repeats, and the program size budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "regexp/engine/program.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {
namespace {

Program Build(std::u16string_view pattern, Flags flags = {}) { return CompileProgram(Parse(pattern), flags); }

TEST(CompilerTest, DumpHasOneLinePerInstruction) {
  Program p = Build(u"(a|b)*c(?=d)");
  std::string dump = DumpProgram(p);
  EXPECT_EQ(static_cast<std::size_t>(std::count(dump.begin(), dump.end(), '\n')), p.insts.size());
  for (const char* name : {"split", "char", "mark", "gend", "look", "lookend", "match"})
    EXPECT_NE(dump.find(name), std::string::npos) << name << " missing in\n" << dump;
}

struct SizeRow {
  const char* name;
  const char16_t* pattern;
  std::size_t maxInstructions;
  const char* mustContain;
};

TEST(CompilerTest, RepeatsStaySmall) {
  const std::vector<SizeRow> rows = {
      {"one unit, any count", u"a{2147483647}", 4, "runit"},
      {"one unit, bounded", u"[a-z]{1,2147483647}?", 4, "runit"},
      {"group, huge count", u"(?:ab){2147483647}", 10, "cloop"},
      {"group, huge range", u"(ab){5,2147483647}", 12, "cloop"},
      {"nested huge counts", u"(?:(?:ab){100000}){100000}", 16, "cnext"},
      {"small counts are copies", u"(?:ab){3}", 8, "char"},
  };
  for (const SizeRow& r : rows) {
    Program p = Build(r.pattern);
    EXPECT_LE(p.insts.size(), r.maxInstructions) << r.name << "\n" << DumpProgram(p);
    EXPECT_NE(DumpProgram(p).find(r.mustContain), std::string::npos) << r.name << "\n" << DumpProgram(p);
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
