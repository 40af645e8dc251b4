// The backtracker handed over to the Pike VM when it needs more work than a linear bound allows. Entry
// point: NewHandOverMatcher (matcher.h).
//
// The backtracker is the faster of the two on ordinary patterns, but its one-unit repeats are not memoised
// per position, counted loops not at all, so some patterns ("(.*,){12}X" on a long line, "(?:a|aa){300}c")
// cost it more than linear time, and a deep search can run out of frames; a look-ahead whose body sets groups
// does not remember the body's successes, so entered at every start it walks the rest of the text again
// ("(?=(y)*x)y"). For a program the Pike VM serves (look-aheads through the look oracle, look_oracle.h),
// itself or in its written-out form (Program::linear), the backtracker gets at most kHandOverFactor x (text
// length + 1) x program size steps; beyond that, or out of frames, the search that was running is done again
// by the Pike VM from the same start, and so is every later one (both give the same answers, so the hand-over
// cannot be seen in a result). The bound this keeps: engine.h. From then on the
// prefilters give it whole ranges of starts, not one window per candidate (PrefersWholeRange), so the total
// stays linear in the text. With look-aheads on a text where the oracle's tables would not fit, the
// backtracker answers alone (the gap engine.h names).
// Tests: tests/engine/pike_vm_test.cpp (hand-over), tests/engine/pathological_test.cpp.
#include <climits>

#include "regexp/engine/look_oracle.h"
#include "regexp/engine/matcher.h"

namespace regexp::engine {
namespace {

constexpr std::uint64_t kHandOverFactor = 8;

class HandOver final : public Matcher {
 public:
  HandOver(const Program& program, std::u16string_view text)
      : prog_(program), text_(text),
        exact_(NewBacktrackMatcher(program, text,
                                   kHandOverFactor * (text.size() + 1) * program.insts.size())) {}

  bool Find(int from, int* slots) override { return FindStartingBy(from, INT_MAX, slots); }
  bool FindStartingBy(int from, int lastStart, int* slots) override {
    if (!pike_) {
      try {
        return exact_->FindStartingBy(from, lastStart, slots);
      } catch (const RegexError& e) {
        if (e.Code() != ErrorCode::kWorkBudgetExceeded && e.Code() != ErrorCode::kOutOfMemory) throw;
        exact_.reset();
        pike_ = NewPikeMatcher(prog_.linear ? *prog_.linear : prog_, text_);
      }
    }
    return pike_->FindStartingBy(from, lastStart, slots);
  }
  bool PrefersWholeRange() const override { return pike_ != nullptr; }

 private:
  const Program& prog_;
  std::u16string_view text_;
  std::unique_ptr<Matcher> exact_;
  std::unique_ptr<Matcher> pike_;
};

}  // namespace

std::unique_ptr<Matcher> NewHandOverMatcher(const Program& program, std::u16string_view text) {
  // Where the look-ahead oracle's tables would not fit the text, the backtracker answers alone, on the form
  // whose every state its memo covers.
  const Program& linear = program.linear ? *program.linear : program;
  if (!program.looks.empty() && !LookOracleFits(linear, text.size())) return NewBacktrackMatcher(linear, text);
  return std::make_unique<HandOver>(program, text);
}

}  // namespace regexp::engine
