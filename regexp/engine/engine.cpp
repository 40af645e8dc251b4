// The engine's entry points (Regex, engine.h): compile, then Test, Execute, Replace, CountMatches over the
// global loop, and NewMatcher, the one place that picks the matcher for a search.
// Every entry point turns std::bad_alloc into RegexError(kOutOfMemory).
// Tests: tests/engine/matcher_test.cpp, replace_test.cpp, pathological_test.cpp.
#include <new>
#include <stdexcept>

#include "regexp/engine/engine.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/prefilter.h"
#include "regexp/engine/program.h"
#include "regexp/engine/replace.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {

std::unique_ptr<Matcher> NewMatcher(const Program& program, std::u16string_view text) {
  if (program.prefilter) return NewPrefilteredMatcher(program, text);
  return NewExactMatcher(program, text);
}

namespace {

template <typename F>
auto Guarded(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    throw RegexError(ErrorCode::kOutOfMemory, 0);
  } catch (const std::length_error&) {
    throw RegexError(ErrorCode::kOutOfMemory, 0);
  }
}

// The global loop: every match in order; after an empty match the next search starts one unit further on.
// visit(slots) returns false to stop.
template <typename Visit>
void ForEachMatch(const Program& program, std::u16string_view text, bool global, Visit&& visit) {
  std::unique_ptr<Matcher> matcher = NewMatcher(program, text);
  std::vector<int> slots(2 * static_cast<std::size_t>(program.groupCount + 1), -1);
  int from = 0;
  const int length = static_cast<int>(text.size());
  while (from <= length && matcher->Find(from, slots.data())) {
    if (!visit(slots.data()) || !global) return;
    from = slots[1] == slots[0] ? slots[1] + 1 : slots[1];
  }
}

}  // namespace

Regex Regex::Compile(std::u16string_view pattern, Flags flags) {
  return Guarded([&] {
    SyntaxTree tree = Parse(pattern);
    Program program = CompileProgram(tree, flags);
    program.prefilter = BuildPrefilter(program);
    return Regex(std::make_shared<const Program>(std::move(program)));
  });
}

int Regex::GroupCount() const { return program_->groupCount; }

bool Regex::Test(std::u16string_view text) const {
  return Guarded([&] {
    bool found = false;
    ForEachMatch(*program_, text, false, [&](const int*) {
      found = true;
      return false;
    });
    return found;
  });
}

MatchList Regex::Execute(std::u16string_view text, bool global) const {
  return Guarded([&] {
    MatchList list(program_->groupCount);
    ForEachMatch(*program_, text, global, [&](const int* slots) {
      list.Append(slots);
      return true;
    });
    return list;
  });
}

std::u16string Regex::Replace(std::u16string_view text, std::u16string_view replacement, bool global) const {
  return Guarded([&] {
    ReplaceTemplate t = ReplaceTemplate::Parse(replacement, program_->groupCount);
    std::u16string out;
    std::size_t copied = 0;
    ForEachMatch(*program_, text, global, [&](const int* slots) {
      out.append(text.substr(copied, slots[0] - copied));
      t.Append(text, slots, out);
      copied = slots[1];
      return true;
    });
    out.append(text.substr(copied));
    return out;
  });
}

std::size_t Regex::CountMatches(std::u16string_view text) const {
  return Guarded([&] {
    std::size_t count = 0;
    ForEachMatch(*program_, text, true, [&](const int*) {
      ++count;
      return true;
    });
    return count;
  });
}

}  // namespace regexp::engine
