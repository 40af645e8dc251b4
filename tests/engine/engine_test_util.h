// Helpers shared by the engine's tests: UTF-8 <-> UTF-16 for readable tables, a compact rendering of an
// Execute result, so a table row can hold the whole expected answer, the global loop over one matcher, and
// a generator of small patterns for the differential tests.
// Rendering: one item per match, separated by spaces: <start>"<text>" followed, when the pattern has groups,
// by {g1|g2|...} with "-" for a group that took no part. Example: 1"aa"{a|-}.
#pragma once

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "regexp/engine/engine.h"
#include "regexp/engine/dfa_plan.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/program.h"
#include "regexp/engine/syntax.h"

namespace regexp::engine::testing {

inline std::u16string U16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if (extra) cp = c & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = (cp << 6) | (utf8[i] & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

inline std::string U8(std::u16string_view s) {
  std::string out;
  for (char16_t u : s) {
    char32_t cp = u;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

inline std::string Render(const MatchList& list, std::u16string_view text) {
  std::string out;
  for (std::size_t m = 0; m < list.Size(); ++m) {
    if (m) out += ' ';
    out += std::to_string(list.Start(m)) + "\"" +
           U8(text.substr(list.Start(m), list.End(m) - list.Start(m))) + "\"";
    if (list.GroupCount() == 0) continue;
    out += '{';
    for (int g = 1; g <= list.GroupCount(); ++g) {
      if (g > 1) out += '|';
      if (list.Start(m, g) < 0) out += '-';
      else out += U8(text.substr(list.Start(m, g), list.End(m, g) - list.Start(m, g)));
    }
    out += '}';
  }
  return out;
}

// Execute rendered, or "error <code>@<position>".
inline std::string Run(std::string_view pattern, std::string_view text, bool global, Flags flags = {}) {
  try {
    std::u16string t = U16(text);
    return Render(Regex::Compile(U16(pattern), flags).Execute(t, global), t);
  } catch (const RegexError& e) {
    return "error " + std::to_string(static_cast<int>(e.Code())) + "@" + std::to_string(e.Position());
  }
}

// The program of a pattern with the place for its DFA plan, as Regex::Compile makes it for the DFA.
inline Program CompiledForDfa(std::string_view pattern, Flags flags) {
  Program program = CompileProgram(Parse(U16(pattern)), flags);
  program.dfa = NewDfaPlanSlot(program);
  return program;
}

// The global loop's matches by one matcher of program over text: every slot of each match, in order.
inline std::vector<int> AllMatches(std::unique_ptr<Matcher> matcher, const Program& program, std::u16string_view text) {
  std::vector<int> slots(2 * (program.groupCount + 1)), all;
  int from = 0;
  while (from <= static_cast<int>(text.size()) && matcher->Find(from, slots.data())) {
    all.insert(all.end(), slots.begin(), slots.end());
    from = slots[1] == slots[0] ? slots[1] + 1 : slots[1];
  }
  return all;
}

// The same through the engine's global Execute (its own choice of matcher).
inline std::vector<int> EngineMatches(const Regex& regex, std::u16string_view text) {
  MatchList list = regex.Execute(text, true);
  std::vector<int> all;
  for (std::size_t m = 0; m < list.Size(); ++m)
    for (int g = 0; g <= list.GroupCount(); ++g) {
      all.push_back(list.Start(m, g));
      all.push_back(list.End(m, g));
    }
  return all;
}

// Random patterns over "a", "b" and " ": groups, alternatives, greedy and lazy repeats, empty-checked loops,
// anchors and word boundaries; Pattern(depth) nests groups up to depth. With looks, a group may also be a
// positive or negative look-ahead (never quantified itself, but inside the quantified groups around it).
class PatternGenerator {
 public:
  explicit PatternGenerator(unsigned seed, bool looks = false) : rng_(seed), looks_(looks) {}
  std::string Pattern(int depth) {
    std::string out = Sequence(depth);
    if (Pick(4) == 0) out += "|" + Sequence(depth);
    return out;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string Sequence(int depth) {
    std::string out;
    for (int i = 0, items = 1 + Pick(3); i < items; ++i) out += depth > 0 && Pick(3) == 0 ? Group(depth - 1) : Atom();
    return out;
  }
  std::string Atom() {
    static const char* const kAtoms[] = {"a", "b", ".", "[ab]", "a*", "b+", "a?", "[ab]*?", "a{2}", "b{0,2}", "^",
                                         "$", "\\b", "\\B", "a+?", "[^a]", "\\w+", "\\s?", "b??", " "};
    return kAtoms[Pick(sizeof kAtoms / sizeof kAtoms[0])];
  }
  std::string Group(int depth) {
    static const char* const kOpen[] = {"(", "(?:", "(?=", "(?!"};
    static const char* const kQuantifiers[] = {"", "*", "+", "?", "*?", "+?", "??", "{2}", "{0,2}", "{1,}", "{2,3}?"};
    const int open = Pick(looks_ ? 4 : 2);
    if (open >= 2) return std::string(kOpen[open]) + Pattern(depth) + ")";
    return std::string(kOpen[open]) + Pattern(depth) + ")" + kQuantifiers[Pick(sizeof kQuantifiers / sizeof kQuantifiers[0])];
  }
  std::mt19937 rng_;
  bool looks_;
};

}  // namespace regexp::engine::testing
