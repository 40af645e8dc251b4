// The engine's entry points (Regex): compile, then Test, Execute, Replace, CountMatches.
// Interim version: links, compiles only the empty pattern's behaviour; the full engine replaces it.
// Tests: tests/engine.
#include "regexp/engine/engine.h"

namespace regexp::engine {

struct Program {
  int groupCount = 0;
};

Regex Regex::Compile(std::u16string_view pattern, Flags flags) {
  return Regex(std::make_shared<const Program>());
}
int Regex::GroupCount() const { return program_->groupCount; }
bool Regex::Test(std::u16string_view text) const { return false; }
MatchList Regex::Execute(std::u16string_view text, bool global) const { return MatchList(GroupCount()); }
std::u16string Regex::Replace(std::u16string_view text, std::u16string_view replacement, bool global) const {
  return std::u16string(text);
}
std::size_t Regex::CountMatches(std::u16string_view text) const { return 0; }

}  // namespace regexp::engine
