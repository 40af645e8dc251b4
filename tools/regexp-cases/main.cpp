// regexp-cases: runs engine case files (tests/cases/*.jsonl) and reports each failing case.
//
//   regexp-cases [--via com|engine] [--include-tag TAG]... [--exclude-tag TAG]... [--quiet] FILE...
//
// One line per failing case (file, line, id, what was expected, what came back) or malformed line, then
// "N passed, N failed" (with ", N skipped" when tags left cases out); exit status 1 when anything failed, 2 for
// a bad command line. --via engine calls regexp/engine directly; --via com (the default) goes through the COM
// run time and the registered component as the tool does. Tests: tests/cases/CMakeLists.txt runs every case
// file both ways.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "regexp-cases/case_file.h"
#include "regexp-cases/engine_backend.h"
#ifdef VELMORA_CASES_VIA_COM
#include "regexp-cases/com_backend.h"
#endif

namespace {

struct Options {
  std::string via = "com";
  std::vector<std::string> include;
  std::vector<std::string> exclude;
  bool quiet = false;
  std::vector<std::string> files;
};

int Usage(const char* message) {
  std::fprintf(stderr, "regexp-cases: %s\n", message);
  std::fprintf(stderr,
               "usage: regexp-cases [--via com|engine] [--include-tag TAG]... [--exclude-tag TAG]... [--quiet] "
               "FILE...\n");
  return 2;
}

bool Selected(const cases::Case& c, const Options& options) {
  for (const std::string& tag : options.exclude) {
    if (c.HasTag(tag)) return false;
  }
  if (options.include.empty()) return true;
  for (const std::string& tag : options.include) {
    if (c.HasTag(tag)) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--via") {
      const char* v = value();
      if (!v) return Usage("--via needs com or engine");
      options.via = v;
      if (options.via != "com" && options.via != "engine") return Usage("--via takes com or engine");
    } else if (arg == "--include-tag" || arg == "--exclude-tag") {
      const char* v = value();
      if (!v) return Usage("a tag option needs a tag");
      (arg == "--include-tag" ? options.include : options.exclude).push_back(v);
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else {
      options.files.push_back(arg);
    }
  }
  if (options.files.empty()) return Usage("no case file given");

  std::function<cases::Result(const cases::Case&)> run = cases::RunViaEngine;
  if (options.via == "com") {
#ifdef VELMORA_CASES_VIA_COM
    run = cases::RunViaCom;
#else
    std::fprintf(stderr, "regexp-cases: this build has no COM road; use --via engine\n");
    return 2;
#endif
  }

  int passed = 0, failed = 0, skipped = 0;
  for (const std::string& file : options.files) {
    for (const cases::CaseLine& line : cases::LoadCaseFile(file)) {
      if (!line.value) {
        ++failed;
        if (!options.quiet) std::printf("%s:%d: malformed case: %s\n", file.c_str(), line.line, line.error.c_str());
        continue;
      }
      const cases::Case& c = *line.value;
      if (!Selected(c, options)) {
        ++skipped;
        continue;
      }
      std::optional<std::string> mismatch;
      try {
        mismatch = cases::Compare(c, run(c));
      } catch (const std::exception& e) {
        mismatch = std::string("threw ") + e.what();
      }
      if (!mismatch) {
        ++passed;
        continue;
      }
      ++failed;
      if (!options.quiet) std::printf("%s:%d: %s: %s\n", file.c_str(), c.line, c.id.c_str(), mismatch->c_str());
    }
  }
  if (skipped > 0) {
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
  } else {
    std::printf("%d passed, %d failed\n", passed, failed);
  }
  return failed > 0 ? 1 : 0;
}
