// libFuzzer target for the engine: a pattern and a text from the fuzzer's bytes, compiled under every flag
// combination, then Test, Execute and Replace with and without Global. A RegexError is a valid outcome; a crash,
// a sanitizer report, a hang, a broken invariant of the results, an answer that differs from the plain
// backtracker, from the lazy DFA or from the Pike VM with look-aheads, (on small inputs) one that differs from
// the naive reference matcher, or a search of a linear pattern (engine.h) that fails or breaks the work bound
// is a finding.
//
// Input: byte 0 is the pattern's length (modulo the remaining size), then the pattern, then the text. A byte
// below 0x80 is that code unit; a byte from 0x80 up picks one of kUnits, the units where case folding, classes
// and surrogates have rules of their own. Seeds: tests/fuzz/corpus. Run by the fuzz_engine CTest test.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "../reference/reference_matcher.h"
#include "regexp/engine/engine.h"
#include "regexp/engine/lazy_dfa.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/program.h"
#include "regexp/engine/reverse_inner.h"
#include "regexp/engine/syntax.h"

namespace {

namespace eng = regexp::engine;

constexpr char16_t kUnits[32] = {0x00B5, 0x00DF, 0x00E9, 0x00C9, 0x00FF, 0x0178, 0x0130, 0x0131, 0x017F, 0x212A, 0x03A3,
                                 0x03C2, 0x03C3, 0x0401, 0x0451, 0x1E9E, 0x3000, 0xFF11, 0x00A0, 0x2028, 0xD800, 0xDBFF,
                                 0xDC00, 0xDFFF, 0xD83D, 0xDE00, 0xFEFF, 0x01C5, 0x01C4, 0x01C6, 0xFFFF, 0x0100};

// Small enough for the naive reference to answer quickly.
constexpr std::size_t kReferencePatternLimit = 16;
constexpr std::size_t kReferenceTextLimit = 24;

std::u16string Units(const std::uint8_t* data, std::size_t size) {
  std::u16string s;
  for (std::size_t i = 0; i < size; ++i) s.push_back(data[i] < 0x80 ? data[i] : kUnits[data[i] & 0x1F]);
  return s;
}

std::string Show(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    char buffer[8];
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out.push_back(static_cast<char>(c));
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
      out += buffer;
    }
  }
  return out;
}

[[noreturn]] void Finding(const char* what, std::u16string_view pattern, std::u16string_view text, bool ignoreCase,
                          bool multiline) {
  std::fprintf(stderr, "FINDING: %s\n  pattern \"%s\" text \"%s\" ignoreCase %d multiline %d\n", what,
               Show(pattern).c_str(), Show(text).c_str(), ignoreCase, multiline);
  std::abort();
}

// Matches lie inside the text, in order, without overlap; each group lies inside the text or took no part.
void CheckShape(const eng::MatchList& list, std::u16string_view text, std::u16string_view pattern, bool ic, bool ml) {
  int previousEnd = -1;
  for (std::size_t m = 0; m < list.Size(); ++m) {
    const int start = list.Start(m), end = list.End(m);
    if (start < 0 || end < start || end > static_cast<int>(text.size()))
      Finding("match out of the text", pattern, text, ic, ml);
    if (start < previousEnd) Finding("matches overlap or go backwards", pattern, text, ic, ml);
    previousEnd = end == start ? end + 1 : end;
    for (int g = 1; g <= list.GroupCount(); ++g) {
      const int s = list.Start(m, g), e = list.End(m, g);
      if ((s < 0) != (e < 0)) Finding("half a group", pattern, text, ic, ml);
      if (s >= 0 && (e < s || e > static_cast<int>(text.size())))
        Finding("group out of the text", pattern, text, ic, ml);
    }
  }
}

// Texts of any length against the plain backtracker (no memo, no one-unit repeats, no prefilter, no vector
// scan: what the engine's fast paths must agree with), under a work limit beyond which there is no answer to
// compare. The reference's texts are short, and the vector kernels only see blocks of 16 and 64 units.
constexpr std::uint64_t kPlainWorkLimit = 2'000'000;

void CompareWithPlainBacktracker(const eng::MatchList& all, std::u16string_view pattern, std::u16string_view text,
                                 bool ic, bool ml) {
  const eng::Program plain = eng::CompileProgram(eng::Parse(pattern), eng::Flags{ic, ml}, true);
  std::unique_ptr<eng::Matcher> matcher = eng::NewBacktrackMatcher(plain, text, kPlainWorkLimit);
  std::vector<int> slots(2 * static_cast<std::size_t>(plain.groupCount + 1), -1);
  std::size_t m = 0;
  int from = 0;
  try {
    while (from <= static_cast<int>(text.size()) && matcher->Find(from, slots.data())) {
      if (m >= all.Size()) Finding("more matches by the plain backtracker", pattern, text, ic, ml);
      for (int g = 0; g <= plain.groupCount; ++g) {
        if (slots[2 * g] != all.Start(m, g) || slots[2 * g + 1] != all.End(m, g))
          Finding("a match or group differs from the plain backtracker", pattern, text, ic, ml);
      }
      ++m;
      from = slots[1] == slots[0] ? slots[1] + 1 : slots[1];
    }
  } catch (const eng::RegexError&) {
    return;  // over the work limit: no answer
  }
  if (m != all.Size()) Finding("fewer matches by the plain backtracker", pattern, text, ic, ml);
}

// The global matches of one matcher against those Execute found, with their groups.
void SameMatches(eng::Matcher& matcher, const char* name, const eng::MatchList& all, int groupCount,
                 std::u16string_view pattern, std::u16string_view text, bool ic, bool ml) {
  std::vector<int> slots(2 * static_cast<std::size_t>(groupCount + 1), -1);
  std::size_t m = 0;
  int from = 0;
  while (from <= static_cast<int>(text.size()) && matcher.Find(from, slots.data())) {
    if (m >= all.Size()) Finding((std::string("more matches by the ") + name).c_str(), pattern, text, ic, ml);
    for (int g = 0; g <= groupCount; ++g)
      if (slots[2 * g] != all.Start(m, g) || slots[2 * g + 1] != all.End(m, g))
        Finding((std::string("a match or group differs in the ") + name).c_str(), pattern, text, ic, ml);
    ++m;
    from = slots[1] == slots[0] ? slots[1] + 1 : slots[1];
  }
  if (m != all.Size()) Finding((std::string("fewer matches by the ") + name).c_str(), pattern, text, ic, ml);
}

// The lazy DFA on the same text (the engine gives it only longer texts): the global matches with their groups
// as Execute found them, Test's early answer, and its work within a linear bound; and the reverse-inner search
// where the program has its literal.
constexpr double kDfaStepsPerUnit = 4;

void CompareLazyDfa(const eng::MatchList& all, std::u16string_view pattern, std::u16string_view text, bool ic,
                    bool ml) {
  eng::Program program = eng::CompileProgram(eng::Parse(pattern), eng::Flags{ic, ml});
  program.dfa = eng::NewDfaPlanSlot(program);
  const eng::DfaPlan* plan = eng::DfaPlanOf(program);
  if (!plan) return;
  std::unique_ptr<eng::Matcher> dfa = eng::NewLazyDfaMatcher(program, text);
  SameMatches(*dfa, "lazy DFA", all, program.groupCount, pattern, text, ic, ml);
  const eng::DfaStats stats = eng::LazyDfaStatsOf(*dfa);
  // The closures that build its states walk the graph, where a one-unit repeat is unrolled: on a short text
  // that size, not the program's, bounds them ("a{2,31}a" over "aaa}": 4 instructions, 64 nodes).
  const double size = static_cast<double>(std::max(program.insts.size(), plan->graph.nodes.size()));
  if (!stats.handedOver &&
      static_cast<double>(stats.steps) > kDfaStepsPerUnit * (text.size() + 1) * size * (all.Size() + 1))
    Finding("the lazy DFA works beyond its bound", pattern, text, ic, ml);
  std::vector<int> slots(2 * static_cast<std::size_t>(program.groupCount + 1), -1);
  if (eng::NewLazyDfaMatcher(program, text)->FindAny(0, slots.data()) != (all.Size() > 0))
    Finding("the lazy DFA's Test differs", pattern, text, ic, ml);
  // Every cut literal, since the chooser may take any of them on some text.
  for (const eng::ReverseInner* cut = plan->reverseInner.get(); cut; cut = cut->next.get()) {
    std::unique_ptr<eng::Matcher> inner = eng::NewReverseInnerMatcher(program, *cut, text, INT_MAX);
    SameMatches(*inner, "reverse-inner search", all, program.groupCount, pattern, text, ic, ml);
  }
}

// The reference reports the same positions as the engine (the faulty construct's first unit). Two faults at one
// position (a nothing-to-repeat "{2,1}") may be reported by either number, so only there a different number is
// no finding.
void CompareWithReference(const eng::Regex* engine, int engineError, int enginePosition, std::u16string_view pattern,
                          std::u16string_view text, bool ic, bool ml) {
  try {
    auto ref = reference::ReferenceRegex::Compile(pattern, ic, ml);
    ref.SetStepBudget(200'000);
    if (!engine) Finding("the engine refuses a pattern the reference accepts", pattern, text, ic, ml);
    const auto expected = ref.Execute(text, true);
    eng::MatchList actual;
    try {
      actual = engine->Execute(text, true);
    } catch (const eng::RegexError&) {
      return;  // a budget of the engine's own, which the reference lacks; checked in the main body
    }
    if (expected.size() != actual.Size()) Finding("match count differs from the reference", pattern, text, ic, ml);
    for (std::size_t m = 0; m < expected.size(); ++m) {
      for (int g = 0; g <= actual.GroupCount(); ++g) {
        if (expected[m].groups[g].first != actual.Start(m, g) || expected[m].groups[g].second != actual.End(m, g)) {
          Finding("a match or group differs from the reference", pattern, text, ic, ml);
        }
      }
    }
  } catch (const reference::ReferenceError& e) {
    if (engine) Finding("the engine accepts a pattern the reference refuses", pattern, text, ic, ml);
    if (e.position != enginePosition) Finding("error position differs from the reference", pattern, text, ic, ml);
    // The same position with another number: two faults at one place, either number stands.
  } catch (const reference::ReferenceUnsupported&) {
  }
}

// Look-aheads through the Pike VM and the look oracle (what the engine hands over to when the backtracker works
// too long, so on short texts it would seldom run): on the written-out program, the same global matches with
// their groups as Execute found them.
void CompareLookOracle(const eng::MatchList& all, std::u16string_view pattern, std::u16string_view text, bool ic,
                       bool ml) {
  std::optional<eng::Program> program;
  try {
    program = eng::CompileWrittenOut(eng::Parse(pattern), eng::Flags{ic, ml});
  } catch (const eng::RegexError&) {
    return;  // too large when written out
  }
  if (program->looks.empty() || !eng::PikeSupports(*program)) return;
  std::unique_ptr<eng::Matcher> pike = eng::NewPikeMatcher(*program, text);
  std::vector<int> slots(2 * static_cast<std::size_t>(program->groupCount + 1), -1);
  std::size_t m = 0;
  for (int from = 0; from <= static_cast<int>(text.size()) && pike->Find(from, slots.data()); ++m) {
    if (m >= all.Size()) Finding("more matches by the Pike VM with look-aheads", pattern, text, ic, ml);
    for (int g = 0; g <= program->groupCount; ++g)
      if (slots[2 * g] != all.Start(m, g) || slots[2 * g + 1] != all.End(m, g))
        Finding("a match or group differs in the Pike VM with look-aheads", pattern, text, ic, ml);
    from = slots[1] == slots[0] ? slots[1] + 1 : slots[1];
  }
  if (m != all.Size()) Finding("fewer matches by the Pike VM with look-aheads", pattern, text, ic, ml);
}

// The work bound of tests/engine/work_bound_test.cpp, for every pattern in the linear class: Test, global
// Execute and global Replace each take at most kStepsPerUnit x (n + 1) x program size steps, and never fail.
constexpr std::uint64_t kStepsPerUnit = 16;

void CheckWorkBound(const eng::Regex& regex, std::u16string_view pattern, std::u16string_view text, bool ic, bool ml) {
  if (!regex.IsLinear()) return;
  const std::u16string copy(text);
  const std::uint64_t bound = kStepsPerUnit * (text.size() + 1) * regex.ProgramSize();
  for (int op = 0; op < 3; ++op) {
    const std::uint64_t before = eng::StepsTaken();
    try {
      if (op == 0) regex.Test(copy);
      if (op == 1) regex.Execute(copy, true);
      if (op == 2) regex.Replace(copy, u"<$&>", true);
    } catch (const eng::RegexError&) {
      Finding("a search in the linear class failed", pattern, text, ic, ml);
    }
    if (eng::StepsTaken() - before > bound) Finding("a search in the linear class broke the work bound", pattern, text, ic, ml);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const std::size_t patternLength = size > 1 ? data[0] % size : 0;
  const std::u16string pattern = Units(data + 1, std::min(patternLength, size - 1));
  const std::u16string text = Units(data + 1 + pattern.size(), size - 1 - pattern.size());
  for (int flags = 0; flags < 4; ++flags) {
    const bool ic = flags & 1, ml = flags & 2;
    std::optional<eng::Regex> regex;
    int compileError = 0, compilePosition = 0;
    try {
      regex = eng::Regex::Compile(pattern, eng::Flags{ic, ml});
    } catch (const eng::RegexError& e) {
      compileError = static_cast<int>(e.Code());
      compilePosition = e.Position();
    }
    if (regex) {
      CheckWorkBound(*regex, pattern, text, ic, ml);
      try {
        const bool found = regex->Test(text);
        const eng::MatchList first = regex->Execute(text, false);
        if (found != (first.Size() == 1) || first.Size() > 1)
          Finding("Test and Execute disagree", pattern, text, ic, ml);
        const eng::MatchList all = regex->Execute(text, true);
        CheckShape(all, text, pattern, ic, ml);
        CompareWithPlainBacktracker(all, pattern, text, ic, ml);
        CompareLazyDfa(all, pattern, text, ic, ml);
        CompareLookOracle(all, pattern, text, ic, ml);
        if (all.Size() != regex->CountMatches(text))
          Finding("CountMatches and Execute disagree", pattern, text, ic, ml);
        if (first.Size() == 1 && (all.Size() == 0 || all.Start(0) != first.Start(0) || all.End(0) != first.End(0))) {
          Finding("the first global match is not the leftmost match", pattern, text, ic, ml);
        }
        // A template without groups is filled from a search of the pattern without its groups.
        std::u16string marked;
        int copied = 0;
        for (std::size_t m = 0; m < all.Size(); ++m) {
          marked.append(text, copied, all.Start(m) - copied).append(u"<");
          marked.append(text, all.Start(m), all.End(m) - all.Start(m)).append(u">");
          copied = all.End(m);
        }
        marked.append(text, copied);
        if (regex->Replace(text, u"<$&>", true) != marked)
          Finding("a Replace without groups and Execute disagree", pattern, text, ic, ml);
        (void)regex->Replace(text, u"<$&|$1|$`|$'|$$|$12>", false);
        (void)regex->Replace(text, u"<$&|$1|$`|$'|$$|$12>", true);
      } catch (const eng::RegexError& e) {
        if (e.Code() != eng::ErrorCode::kWorkBudgetExceeded && e.Code() != eng::ErrorCode::kOutOfMemory) {
          Finding("a search raised a pattern error", pattern, text, ic, ml);
        }
      }
    }
    if (pattern.size() <= kReferencePatternLimit && text.size() <= kReferenceTextLimit) {
      CompareWithReference(regex ? &*regex : nullptr, compileError, compilePosition, pattern, text, ic, ml);
    }
  }
  return 0;
}
