// The "--via engine" road of the case runner; contract in engine_backend.h.
#include "regexp-cases/engine_backend.h"

#include "regexp/engine/engine.h"

namespace cases {

namespace eng = regexp::engine;

// Compiles the case's pattern, runs its one operation on the input and copies the answer into a
// Result. Case and line handling are fixed at compile time, while the global flag goes to Replace
// and Execute with each call; Test takes none. A RegexError from either step becomes an error
// result.
Result RunViaEngine(const Case& c) {
  Result r;
  try {
    const eng::Regex regex = eng::Regex::Compile(c.pattern, eng::Flags{c.ignoreCase, c.multiline});
    switch (c.op) {
      case Op::kCompile:
        r.kind = Result::Kind::kCompileOk;
        break;
      case Op::kTest:
        r.kind = Result::Kind::kBool;
        r.boolean = regex.Test(c.input);
        break;
      case Op::kReplace:
        r.kind = Result::Kind::kText;
        r.text = regex.Replace(c.input, c.replacement, c.global);
        break;
      case Op::kExecute: {
        r.kind = Result::Kind::kMatches;
        const eng::MatchList list = regex.Execute(c.input, c.global);
        for (std::size_t m = 0; m < list.Size(); ++m) {
          MatchResult match;
          match.index = list.Start(m);
          match.value = c.input.substr(list.Start(m), list.End(m) - list.Start(m));
          for (int g = 1; g <= list.GroupCount(); ++g) {
            // A negative start marks a group that took no part, kept apart from one that matched
            // empty text. Offsets are half-open: start 2 and end 5 give substr(2, 3).
            if (list.Start(m, g) < 0) {
              match.subs.push_back(std::nullopt);
            } else {
              match.subs.push_back(c.input.substr(list.Start(m, g), list.End(m, g) - list.Start(m, g)));
            }
          }
          r.matches.push_back(std::move(match));
        }
        break;
      }
    }
  } catch (const eng::RegexError& e) {
    return Result::Error(static_cast<int>(e.Code()), e.Position());
  }
  return r;
}

}  // namespace cases
