// The literal-set prefilter (literal_set.h). Entry points: BuildLiteralSet, NewLiteralSetMatcher.
// The paths are walked with an explicit stack of (instruction, literal so far), depth first with a split's
// first choice first, so the literals come out in the program's order of preference.
// Tests: tests/engine/multi_literal_test.cpp.
#include "regexp/engine/literal_set.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "regexp/engine/analysis.h"
#include "regexp/engine/casefold.h"
#include "regexp/engine/program.h"

namespace regexp::engine {
namespace {

// Past this a path's literal is cut: a longer one rules out no more positions.
constexpr int kMaxPathLength = 32;
// The walk's budget in instructions visited: loops and wide alternations end it without a set.
constexpr int kMaxWalkSteps = 20000;

class LiteralSetMatcher final : public Matcher {
 public:
  LiteralSetMatcher(const Program& program, const LiteralSet& set, std::u16string_view text, int bound)
      : searcher_(*set.searcher), text_(text), bound_(bound),
        exact_(set.wholeMatches ? nullptr : NewExactMatcher(program, text)) {}
  ~LiteralSetMatcher() override { StepsTaken() += units_ / 8; }

  bool Find(int from, int* slots) override { return FindStartingBy(from, INT_MAX, slots); }

  bool FindStartingBy(int from, int lastStart, int* slots) override {
    lastStart = std::min(lastStart, bound_);
    if (exact_ && exact_->PrefersWholeRange()) return exact_->FindStartingBy(from, lastStart, slots);
    for (int p = from; p <= lastStart;) {
      const MultiLiteralSearcher::Hit hit = searcher_.Find(text_, p, lastStart);
      units_ += hit.units;
      if (hit.position < 0) return false;
      if (!exact_) {
        slots[0] = hit.position;
        slots[1] = hit.position + static_cast<int>(searcher_.LiteralAt(hit.literal).size());
        return true;
      }
      if (exact_->FindStartingBy(hit.position, hit.position, slots)) return true;
      if (exact_->PrefersWholeRange()) return exact_->FindStartingBy(hit.position + 1, lastStart, slots);
      p = hit.position + 1;
    }
    return false;
  }

  // Whole matches are never empty: the global loop goes on at each one's end, one call for a batch.
  int FindMany(int from, int textLength, int* slots, int capacity, int slotsPerMatch) override {
    if (exact_) return Matcher::FindMany(from, textLength, slots, capacity, slotsPerMatch);
    return searcher_.FindWholeMatches(text_, from, bound_, slots, slotsPerMatch, capacity, units_);
  }

 private:
  const MultiLiteralSearcher& searcher_;
  std::u16string_view text_;
  int bound_;
  std::unique_ptr<Matcher> exact_;  // null when every literal is a whole match
  std::uint64_t units_ = 0;  // the searcher's work (Hit::units)
};

}  // namespace

bool SmallUnits(const Program& program, const Inst& in, LiteralUnits& out) {
  out = LiteralUnits{};
  switch (in.op) {
    case Op::kChar:
      out.units[out.count++] = static_cast<char16_t>(in.x);
      return true;
    case Op::kCharFold: {
      const std::vector<int>& units = FoldedUnits(in.x);
      if (units.empty() || units.size() > static_cast<std::size_t>(kMaxUnitsPerOffset)) return false;
      for (int u : units) out.units[out.count++] = static_cast<char16_t>(u);
      return true;
    }
    case Op::kClass: {
      const std::optional<UnitSet>& bitmap = program.classes[in.x].bitmap;
      if (!bitmap) return false;
      for (int w = 0; w < UnitSet::kWords; ++w) {
        for (std::uint64_t bits = bitmap->Word(w); bits; bits &= bits - 1) {
          if (out.count == kMaxUnitsPerOffset) return false;
          out.units[out.count++] = static_cast<char16_t>(w * 64 + __builtin_ctzll(bits));
        }
      }
      return out.count > 0;
    }
    default:
      return false;
  }
}

std::shared_ptr<const LiteralSet> BuildLiteralSet(const Program& program) {
  struct Path {
    int pc;
    Literal literal;
  };
  std::vector<Path> stack{{0, {}}};
  std::vector<Literal> literals;
  bool whole = program.groupCount == 0;
  int steps = 0;
  while (!stack.empty()) {
    Path path = std::move(stack.back());
    stack.pop_back();
    bool ended = false;  // the path reached kMatch or was cut
    while (!ended) {
      if (++steps > kMaxWalkSteps) return nullptr;
      const Inst& in = program.insts[path.pc];
      switch (in.op) {
        case Op::kChar:
        case Op::kCharFold:
        case Op::kClass: {
          LiteralUnits units;
          if (!SmallUnits(program, in, units)) {
            whole = false;
            ended = true;
            break;
          }
          path.literal.push_back(units);
          ++path.pc;
          if (path.literal.size() == static_cast<std::size_t>(kMaxPathLength)) {
            whole = false;
            ended = true;
          }
          break;
        }
        case Op::kSplit:
        case Op::kJmp:
        case Op::kBol:
        case Op::kEol:
        case Op::kWordBoundary:
        case Op::kNotWordBoundary:
        case Op::kGroupEnd:
        case Op::kMark:
        case Op::kCheck: {
          if (in.op != Op::kSplit && in.op != Op::kJmp) whole = false;
          int next[2];
          if (Successors(program, path.pc, next) == 2) stack.push_back({next[1], path.literal});
          path.pc = next[0];
          break;
        }
        case Op::kMatch: ended = true; break;
        default:
          whole = false;
          ended = true;
          break;
      }
    }
    if (path.literal.size() < static_cast<std::size_t>(kMinLiteralLength)) return nullptr;
    // A literal seen before at the same place in the order adds nothing: its first occurrence wins there.
    auto same = [&](const Literal& other) {
      if (other.size() != path.literal.size()) return false;
      for (std::size_t k = 0; k < other.size(); ++k) {
        if (other[k].count != path.literal[k].count ||
            !std::equal(other[k].units.begin(), other[k].units.begin() + other[k].count, path.literal[k].units.begin()))
          return false;
      }
      return true;
    };
    if (std::none_of(literals.begin(), literals.end(), same)) literals.push_back(std::move(path.literal));
    if (literals.size() > static_cast<std::size_t>(MultiLiteralSearcher::kMaxLiterals)) return nullptr;
  }
  if (literals.size() < 2) return nullptr;
  auto set = std::make_shared<LiteralSet>();
  set->searcher = MultiLiteralSearcher::Build(std::move(literals));
  if (!set->searcher) return nullptr;
  set->wholeMatches = whole;
  return set;
}

std::unique_ptr<Matcher> NewLiteralSetMatcher(const Program& program, const LiteralSet& set, std::u16string_view text,
                                              int bound) {
  return std::make_unique<LiteralSetMatcher>(program, set, text, bound);
}

}  // namespace regexp::engine
