// The engine's entry points (Regex, engine.h): compile, then Test, Execute, Replace, CountMatches over the
// global loop; the matcher for each search comes from NewMatcher (strategy.cpp).
// Every entry point turns std::bad_alloc into RegexError(kOutOfMemory).
// Tests: tests/engine/matcher_test.cpp, replace_test.cpp, pathological_test.cpp.
#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "regexp/engine/engine.h"
#include "regexp/engine/lazy_dfa.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/prefilter.h"
#include "regexp/engine/program.h"
#include "regexp/engine/replace.h"
#include "regexp/engine/strategy.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine {

std::uint64_t& StepsTaken() {
  thread_local std::uint64_t steps = 0;
  return steps;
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
void ForEachMatch(const Program& program, std::u16string_view text, bool global, Visit&& visit,
                  bool wantAny = false) {
  std::unique_ptr<Matcher> matcher = NewMatcher(program, text);
  const int perMatch = 2 * (program.groupCount + 1);
  const int length = static_cast<int>(text.size());
  if (!global) {
    std::vector<int> slots(perMatch, -1);
    if (wantAny ? matcher->FindAny(0, slots.data()) : matcher->Find(0, slots.data())) visit(slots.data());
    return;
  }
  // Matches in batches: a matcher that finds them cheaper in bulk (runs of one class) is not called per match.
  // Up to 64 a batch, within 16 KB of slots however many groups there are. The matcher fills every slot of
  // each match it returns, so the block is not cleared first (a search of a short text would pay for it).
  const int batch = std::max(1, std::min(64, 4096 / perMatch));
  const std::unique_ptr<int[]> slots(new int[static_cast<std::size_t>(batch) * perMatch]);
  int from = 0;
  for (;;) {
    const int found = matcher->FindMany(from, length, slots.get(), batch, perMatch);
    for (int m = 0; m < found; ++m)
      if (!visit(slots.get() + m * perMatch)) return;
    if (found < batch) return;
    const int* last = slots.get() + (batch - 1) * perMatch;
    from = last[1] == last[0] ? last[1] + 1 : last[1];
    if (from > length) return;
  }
}

// The matches of the global loop (or the leftmost one), with the program's groups.
MatchList Matches(const Program& program, std::u16string_view text, bool global) {
  MatchList list(program.groupCount);
  ForEachMatch(program, text, global, [&](const int* slots) {
    list.Append(slots);
    return true;
  });
  return list;
}

// The written-out form of the pattern, or nothing when even that is over the size budget in its written-out
// form (the counted form may still fit).
std::optional<Program> WrittenOut(const SyntaxTree& tree, Flags flags) {
  try {
    return CompileWrittenOut(tree, flags);
  } catch (const RegexError& e) {
    if (e.Code() != ErrorCode::kPatternTooLarge) throw;
    return std::nullopt;
  }
}

// Without backreferences every search must be linear (engine.h). A program keeps its one-unit repeats and
// counted loops for the backtracker and gets the written-out form for the Pike VM that takes over when the
// backtracker works too long, if the Pike VM does not serve it as it is. With look-aheads it gets the
// written-out form whenever the Pike VM serves that form, as the hand-over also runs the backtracker on it
// where the look oracle's tables do not fit the text (the memo covers every state of that form, not of the
// one-unit repeats); where the Pike VM serves no form of it, the program is the written-out form.
std::shared_ptr<const Program> Build(const SyntaxTree& tree, Flags flags) {
  Program program = CompileProgram(tree, flags);
  if (!program.hasBackRefs && !program.looks.empty()) {
    if (std::optional<Program> written = WrittenOut(tree, flags)) {
      if (written->pikeServes)
        program.linear = std::make_shared<const Program>(std::move(*written));
      else
        program = std::move(*written);
    }
  } else if (!program.hasBackRefs && !program.pikeServes) {
    std::optional<Program> written = WrittenOut(tree, flags);
    if (written && written->pikeServes) program.linear = std::make_shared<const Program>(std::move(*written));
  }
  program.prefilter = BuildPrefilter(program);
  program.dfa = NewDfaPlanSlot(program);
  return std::make_shared<const Program>(std::move(program));
}

}  // namespace

Regex Regex::Compile(std::u16string_view pattern, Flags flags) {
  return Guarded([&] {
    SyntaxTree tree = Parse(pattern);
    std::shared_ptr<const Program> program = Build(tree, flags);
    if (tree.groupCount == 0 || tree.hasBackRefs) return Regex(program, program);
    // Capturing groups change no match's bounds where no backreference reads them.
    for (Node& node : tree.nodes)
      if (node.kind == NodeKind::kGroup) node.index = 0;
    tree.groupCount = 0;
    return Regex(std::move(program), Build(tree, flags));
  });
}

namespace {

// The linear class (engine.h) for one program: no backreferences, no counted loop left where no written-out
// form takes over, and a matcher that needs no per-start work for what remains: the straight matcher, or the
// Pike VM (on the program or its written-out form, look-aheads through its oracle).
bool Linear(const Program& p) {
  if (p.hasBackRefs || (p.hasCounters && !p.linear)) return false;
  return p.linear || p.straightServes || p.pikeServes;
}

}  // namespace

const char* Regex::StrategyFor(std::u16string_view text) const {
  return StrategyName(ChooseStrategy(*bounds_, text));
}

bool Regex::IsLinear() const { return Linear(*program_) && Linear(*bounds_); }

int Regex::GroupCount() const { return program_->groupCount; }

std::size_t Regex::ProgramSize() const {
  std::size_t size = 0;
  for (const Program* p : {program_.get(), bounds_.get()})
    size = std::max(size, p->insts.size() + (p->linear ? p->linear->insts.size() : 0));
  return size;
}

bool Regex::Test(std::u16string_view text) const {
  return Guarded([&] {
    bool found = false;
    ForEachMatch(
        *bounds_, text, false,
        [&](const int*) {
          found = true;
          return false;
        },
        true);
    return found;
  });
}

MatchList Regex::Execute(std::u16string_view text, bool global) const {
  return Guarded([&] { return Matches(*program_, text, global); });
}

std::u16string Regex::Replace(std::u16string_view text, std::u16string_view replacement, bool global) const {
  std::u16string out;
  ReplaceInto(text, replacement, global, [&out](std::size_t length) {
    out.resize(length);
    return out.data();
  });
  return out;
}

void Regex::ReplaceInto(std::u16string_view text, std::u16string_view replacement, bool global,
                        const std::function<char16_t*(std::size_t)>& allocate) const {
  Guarded([&] {
    const ReplaceTemplate expansion = ReplaceTemplate::Parse(replacement, program_->groupCount);
    const MatchList matches = Matches(expansion.UsesGroups() ? *program_ : *bounds_, text, global);
    const std::size_t count = matches.Size();
    std::size_t length = text.size();
    for (std::size_t m = 0; m < count; ++m) {
      // Each term is at most the text's length (below INT_MAX), so the sum cannot wrap before the check stops it.
      length += expansion.Length(text, matches.Slots(m));
      length -= static_cast<std::size_t>(matches.End(m) - matches.Start(m));
      if (length > static_cast<std::size_t>(INT_MAX)) throw RegexError(ErrorCode::kOutOfMemory, 0);
    }
    char16_t* out = allocate(length);
    const char16_t* const end = out + length;
    const char16_t* const textEnd = text.data() + text.size();
    std::size_t copied = 0;
    for (std::size_t m = 0; m < count; ++m) {
      const std::size_t start = static_cast<std::size_t>(matches.Start(m));
      out = CopyUnits(std::u16string_view(text.data() + copied, start - copied), textEnd, out, end);
      out = expansion.Write(text, matches.Slots(m), out, end);
      copied = static_cast<std::size_t>(matches.End(m));
    }
    CopyUnits(text.substr(copied), textEnd, out, end);
  });
}

std::size_t Regex::CountMatches(std::u16string_view text) const {
  return Guarded([&] {
    std::size_t count = 0;
    ForEachMatch(*bounds_, text, true, [&](const int*) {
      ++count;
      return true;
    });
    return count;
  });
}

}  // namespace regexp::engine
