// velmora-bench: our engine beside its peers on the shared benchmark cases, then a linearity check of ours.
//
// Entry point: main (run by `make bench`). For every case of bench-data/README.md it first counts the matches
// once with every engine and warns when the counts differ, then measures each engine's full count-all-matches
// pass with Google Benchmark (median of five repetitions) and prints one table with the strategy our engine
// took, our time and our ratio to PCRE2's JIT, RE2, Rust's regex crate, the fastest peer and std::regex
// (ratio = our time / their time; below 1 we are faster).
// Then, per case, what our engine's search holds: the lazy DFA's cache over one count-all-matches pass (states,
// bytes, resets, units passed by accelerated states; where the chooser takes the DFA or the reverse-inner
// search, whose automata are the DFA's) and the peak memory above the idle process of one CountMatches and one
// global Execute (the results of the latter grow with the text; the scratch does not).
// The linearity section times our engine alone on pathological patterns at 10,000 / 100,000 / 1,000,000
// characters. The texts come from ../shared/bench-data/ beside the repository (VELMORA_BENCH_DATA overrides).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "peers.h"
#include "regexp/engine/dfa_plan.h"
#include "regexp/engine/engine.h"
#include "regexp/engine/lazy_dfa.h"
#include "regexp/engine/matcher.h"
#include "regexp/engine/prefilter.h"
#include "regexp/engine/program.h"
#include "regexp/engine/reverse_inner.h"
#include "regexp/engine/syntax.h"

namespace {

using bench::BenchCase;
using bench::BenchText;
using bench::Engine;

std::vector<BenchCase> Cases() {
  return {
      {"email", "mariomka", R"([\w\.+-]+@[\w\.-]+\.[\w\.-]+)"},
      {"uri", "mariomka", R"([\w]+://[^/\s?#]+[^\s?#]+(?:\?[^\s#]*)?(?:#[^\s]*)?)"},
      {"ipv4", "mariomka",
       R"((?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]))"},
      {"literal", "en-sampled", "Sherlock Holmes"},
      {"literal-casei", "en-sampled", "Sherlock Holmes", true},
      {"literal-ru", "ru-sampled", "Шерлок Холмс"},
      {"names-10", "sherlock", "Sherlock|Holmes|Watson|Irene|Adler|John|Baker|Lestrade|Moriarty|Hudson"},
      {"words", "sherlock", R"(\w+)"},
      {"email-parts", "mariomka", R"((\w+)@(\w+)\.com)"},
      {"quoted-lazy", "sherlock", R"(".*?")"},
      {"doubled-word", "sherlock", R"(\b(\w+)\s+\1\b)"},
      {"log-line", "unstructured-to-json",
       R"(^([^ ]+ [^ ]+) ([DIWEF])[1234]: ((?:(?:\[[^\]]*?\]|\([^\)]*?\)): )*)(.*?) \{([^\}]*)\}$)", false, true},
      {"nested-plus", "nested-plus", R"((a+)+$)", false, false, true},
      // The broader set: ordinary patterns that no path of their own serves.
      {"literal-alternate", "en-sampled", "Sherlock Holmes|John Watson|Irene Adler|Inspector Lestrade|Professor Moriarty"},
      {"literal-alternate-casei", "en-sampled",
       "Sherlock Holmes|John Watson|Irene Adler|Inspector Lestrade|Professor Moriarty", true},
      {"literal-alternate-ru", "ru-sampled",
       "Шерлок Холмс|Джон Уотсон|Ирен Адлер|инспектор Лестрейд|профессор Мориарти"},
      {"cloud-flare-redos", "cloud-flare-redos", R"(.*.*=.*)", false, false, true},
      {"words-long", "en-sampled", R"(\b[0-9A-Za-z_]{12,}\b)"},
      {"bounded-letters", "en-sampled", R"([A-Za-z]{8,13})"},
      {"bounded-context", "sherlock", R"([A-Za-z]{10}\s+[\s\S]{0,100}Holmes[\s\S]{0,100}\s+[A-Za-z]{10})"},
      {"aws-keys-quick", "mariomka", R"(((?:ASIA|AKIA|AROA|AIDA)([A-Z0-7]{16})))"},
      {"quadratic", "quadratic", R"(.*[^A-Z]|[A-Z])"},
      {"redux-variant-1", "regex-redux", "agggtaaa|tttaccct", true},
      {"redux-variant-5", "regex-redux", "agg[act]taaa|ttta[agt]cct", true},
      {"redux-variant-9", "regex-redux", "agggtaa[cgt]|[acg]ttaccct", true},
      {"redux-iub", "regex-redux", "tHa[Nt]"},
      {"redux-header", "regex-redux", R"(^>.*$)", false, true},
      // A rare literal past the start (the reverse-inner search): a suffix after a word run, a word before a name.
      {"suffix-ing", "en-sampled", R"(\w+ing\b)"},
      {"word-before-name", "sherlock", R"(\b[a-z]+ Holmes\b)"},
  };
}

// Which way our engine searches the case's text. The engine names it itself when it can (StrategyFor);
// otherwise the bench rebuilds the program that CountMatches runs (without capturing groups where no
// backreference reads them) and names what the prefilter and matcher factories would pick from it.
template <typename R>
std::string StrategyOf(const R& regex, const BenchCase& c, const std::u16string& text) {
  if constexpr (requires { regex.StrategyFor(std::u16string_view(text)); }) {
    return regex.StrategyFor(std::u16string_view(text));
  } else {
    using namespace regexp::engine;
    SyntaxTree tree = Parse(bench::DecodeUtf8(c.pattern));
    if (!tree.hasBackRefs) {
      for (Node& node : tree.nodes)
        if (node.kind == NodeKind::kGroup) node.index = 0;
      tree.groupCount = 0;
    }
    Program program = CompileProgram(tree, {c.ignoreCase, c.multiline});
    const auto pf = BuildPrefilter(program);
    const std::string exact = program.hasBackRefs           ? "backtrack"
                              : StraightSupports(program) ? "straight"
                              : PikeSupports(program)     ? "backtrack+pike"
                                                          : "backtrack";
    if (!pf) return program.anchored ? "anchored " + exact : exact;
    if (pf->literalSet) return pf->literalSet->wholeMatches ? "literal-set" : "literal-set>" + exact;
    switch (pf->kind()) {
      case Prefilter::Kind::kWordRun: return "word-run";
      case Prefilter::Kind::kPrefix:
        if (pf->StartLoopChecksBefore()) break;
        if (pf->prefix->literalOnly) return "literal";
        if (pf->prefix->delimited) return "delimited";
        return "prefix>" + exact;
      case Prefilter::Kind::kNone: break;
    }
    return (pf->end.requiredUnits ? "bounded " : "") + exact;
  }
}

std::string DataDir() {
  if (const char* dir = std::getenv("VELMORA_BENCH_DATA")) return dir;
  return VELMORA_BENCH_DATA_DIR;
}

BenchText MakeText(std::string utf8) {
  if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) utf8.erase(0, 3);
  BenchText t;
  t.utf16 = bench::DecodeUtf8(utf8);
  t.utf8 = std::move(utf8);
  return t;
}

std::map<std::string, BenchText> LoadTexts() {
  const std::map<std::string, std::string> files = {{"mariomka", "mariomka-input-reconstructed.txt"},
                                                    {"sherlock", "sherlock.txt"},
                                                    {"en-sampled", "en-sampled.txt"},
                                                    {"ru-sampled", "ru-sampled.txt"},
                                                    {"unstructured-to-json", "unstructured-to-json.log"},
                                                    {"regex-redux", "regex-redux-100000.fasta"},
                                                    {"cloud-flare-redos", "cloud-flare-redos.txt"}};
  std::map<std::string, BenchText> texts;
  for (const auto& [name, file] : files) {
    std::ifstream in(DataDir() + "/" + file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "velmora-bench: cannot read %s/%s\n", DataDir().c_str(), file.c_str());
      std::exit(1);
    }
    std::stringstream content;
    content << in.rdbuf();
    texts[name] = MakeText(content.str());
  }
  texts["nested-plus"] = MakeText(std::string(30, 'a') + "b");
  texts["quadratic"] = MakeText(std::string(100, 'A'));
  return texts;
}

// Keeps the median of every benchmark, keyed by its registered name, for the final table.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& Medians() const { return medians_; }

 private:
  std::map<std::string, double> medians_;
};

std::string Key(const BenchCase& c, Engine e) { return c.name + "/" + bench::EngineName(e); }

std::string Millis(double ms) {
  char buffer[32];
  if (ms >= 100)
    std::snprintf(buffer, sizeof buffer, "%.0f ms", ms);
  else if (ms >= 1)
    std::snprintf(buffer, sizeof buffer, "%.2f ms", ms);
  else
    std::snprintf(buffer, sizeof buffer, "%.4f ms", ms);
  return buffer;
}

std::string Ratio(double ours, double theirs) {
  if (ours < 0 || theirs <= 0) return "-";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", ours / theirs);
  return buffer;
}

// Runs body in a child process and returns the number it reports, or nothing when it does not finish within
// the limit (the child is then killed): an engine that hangs on one case costs the run that limit, not the run.
std::optional<double> InChild(const std::function<double()>& body, int limitSeconds) {
  int fds[2];
  if (pipe(fds) != 0) return body();
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return body();
  }
  if (pid == 0) {
    close(fds[0]);
    const double value = body();
    const ssize_t written = write(fds[1], &value, sizeof value);
    _exit(written == sizeof value ? 0 : 1);
  }
  close(fds[1]);
  pollfd ready{fds[0], POLLIN, 0};
  std::optional<double> result;
  double value = 0;
  if (poll(&ready, 1, limitSeconds * 1000) > 0 && read(fds[0], &value, sizeof value) == sizeof value) result = value;
  if (!result) kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  return result;
}

constexpr int kCountLimitSeconds = 20;    // the first counting pass of one engine on one case
constexpr double kTimedLimitSeconds = 5;  // slower passes are not repeated by the benchmark
constexpr int kLinearityLimitSeconds = 30;

// Best of three runs; a run over a second is not repeated, so that a non-linear case cannot eat the budget.
double SecondsOf(const std::function<void()>& body) {
  double best = 1e100;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (best >= 1.0) break;
  }
  return best;
}

// The resident memory, in KiB, that body adds at its peak: measured in a child process whose peak is reset
// to its current size first (/proc/self/clear_refs), after giving free heap back, so that the bench's own texts
// and tables do not count and freed pages do not hide what the search allocates.
std::optional<double> PeakKib(const std::function<void()>& body) {
  return InChild(
      [&] {
        const auto read = [](const char* field) {
          std::ifstream status("/proc/self/status");
          std::string line;
          const std::string key = std::string(field) + ":";
          while (std::getline(status, line))
            if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size());
          return 0.0;
        };
        malloc_trim(0);  // free heap the bench left resident would hide the search's own allocations
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const double before = read("VmRSS");
        body();
        return read("VmHWM") - before;
      },
      kCountLimitSeconds);
}

// The lazy DFA's cache after one global loop on the program CountMatches runs (groups made non-capturing), of
// the DFA itself or of the automata of the reverse-inner search; nothing when the chooser takes neither.
std::optional<regexp::engine::DfaStats> DfaCacheOf(const BenchCase& c, const std::u16string& text,
                                                  const std::string& strategy) {
  using namespace regexp::engine;
  const bool dfa = strategy.rfind("lazy-dfa", 0) == 0, inner = strategy.rfind("reverse-inner", 0) == 0;
  if (!dfa && !inner) return std::nullopt;
  SyntaxTree tree = Parse(bench::DecodeUtf8(c.pattern));
  if (tree.hasBackRefs) return std::nullopt;
  for (Node& node : tree.nodes)
    if (node.kind == NodeKind::kGroup) node.index = 0;
  tree.groupCount = 0;
  Program program = CompileProgram(tree, {c.ignoreCase, c.multiline});
  program.prefilter = BuildPrefilter(program);
  program.dfa = NewDfaPlanSlot(program);
  std::unique_ptr<Matcher> matcher = NewMatcher(program, text);
  int slots[2];
  for (int from = 0; from <= static_cast<int>(text.size()) && matcher->Find(from, slots);)
    from = slots[1] == slots[0] ? slots[1] + 1 : slots[1];
  return dfa ? LazyDfaStatsOf(*matcher) : ReverseInnerDfaStatsOf(*matcher);
}

std::string Repeat(const std::string& unit, std::size_t length, const std::string& tail) {
  std::string s;
  while (s.size() + unit.size() + tail.size() <= length) s += unit;
  s.resize(length - tail.size(), unit[0]);
  return s + tail;
}

void Linearity() {
  struct Row {
    const char* pattern;
    std::string (*text)(std::size_t);
  };
  const Row rows[] = {
      // Each text holds what the pattern must end on, so that no literal or end-of-text shortcut answers
      // without running the matcher over the whole run before it.
      {R"((a+)+$)", [](std::size_t n) { return Repeat("a", n, "ba"); }},
      {R"((a|aa)*c)", [](std::size_t n) { return Repeat("a", n, "xc"); }},
      {R"((\w+\s?)*$)", [](std::size_t n) { return Repeat("abc ", n, "!"); }},
      {R"((.*,){12}X)", [](std::size_t n) { return Repeat("a,", n, "\nX"); }},
      // Global loops: a branch that scans to the end and fails after every one-unit match, and a run that
      // every candidate in it would scan again.
      {R"(a.*b|a)", [](std::size_t n) { return Repeat("a", n, ""); }},
      {R"(a(?:.|\n)*b|(a))", [](std::size_t n) { return Repeat("a", n, ""); }},
      {R"(a.*b)", [](std::size_t n) { return Repeat("a", n, "\nb"); }},
  };
  std::printf("\nLinearity (our engine, count of all matches; best of 3, or one run when it takes over a second):\n");
  std::printf("%-14s %14s %14s %14s   %s\n", "pattern", "10,000", "100,000", "1,000,000", "ns per char at each size");
  for (const Row& row : rows) {
    const auto regex = regexp::engine::Regex::Compile(bench::DecodeUtf8(row.pattern), {});
    std::vector<double> seconds;
    std::string note;
    for (std::size_t n : {10'000u, 100'000u, 1'000'000u}) {
      // Ten times the text takes a hundred times as long if the growth is quadratic: skip a size that would
      // then take over half a minute, unless the sizes so far have grown linearly.
      const std::size_t k = seconds.size();
      if (k > 0 && seconds[k - 1] * 100 > 30 && (k == 1 || seconds[k - 1] > 20 * seconds[k - 2])) {
        note = " (larger sizes skipped: growth is not linear)";
        break;
      }
      const std::u16string text = bench::DecodeUtf8(row.text(n));
      // The child reports the seconds, or minus the error number when the engine gave an error.
      const std::optional<double> result = InChild(
          [&] {
            try {
              return SecondsOf([&] { benchmark::DoNotOptimize(regex.CountMatches(text)); });
            } catch (const regexp::engine::RegexError& e) {
              return -static_cast<double>(e.Code());
            }
          },
          kLinearityLimitSeconds);
      if (!result) {
        note = " (stopped: a run took over " + std::to_string(kLinearityLimitSeconds) + " s)";
        break;
      }
      if (*result < 0) {
        note = " (error " + std::to_string(static_cast<int>(-*result)) + ")";
        break;
      }
      seconds.push_back(*result);
    }
    std::printf("%-14s", row.pattern);
    for (std::size_t i = 0; i < 3; ++i) {
      std::printf(" %14s", i < seconds.size() ? Millis(seconds[i] * 1e3).c_str() : "-");
    }
    std::printf("  ");
    const double sizes[] = {1e4, 1e5, 1e6};
    for (std::size_t i = 0; i < seconds.size(); ++i) std::printf(" %.1f", seconds[i] * 1e9 / sizes[i]);
    std::printf("%s\n", note.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  benchmark::Initialize(&argc, argv);
  const auto texts = LoadTexts();
  const auto cases = Cases();

  // Counters, and one counting pass per engine so that disagreements show before any timing.
  std::map<std::string, std::shared_ptr<bench::Counter>> counters;
  std::map<std::string, std::string> status;  // why an engine has no time for a case
  for (const BenchCase& c : cases) {
    const BenchText& text = texts.at(c.textName);
    std::map<long, std::vector<std::string>> byCount;
    for (Engine e : bench::kEngines) {
      std::string reason;
      std::shared_ptr<bench::Counter> counter = bench::MakeCounter(e, c, text, reason);
      if (!counter) {
        status[Key(c, e)] = reason;
        continue;
      }
      const auto start = std::chrono::steady_clock::now();
      const std::optional<double> counted =
          InChild([&] { return static_cast<double>(counter->Count()); }, kCountLimitSeconds);
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!counted) {
        status[Key(c, e)] = "over " + std::to_string(kCountLimitSeconds) + " s";
        continue;
      }
      const long count = static_cast<long>(*counted);
      if (count == bench::kGaveUp) {
        status[Key(c, e)] = "gives up";
        continue;
      }
      if (elapsed > kTimedLimitSeconds) status[Key(c, e)] = "over 5 s";
      byCount[count].push_back(bench::EngineName(e));
      if (elapsed <= kTimedLimitSeconds) counters[Key(c, e)] = counter;
    }
    if (byCount.size() > 1) {
      std::printf("WARNING: %s: the engines disagree on the number of matches:", c.name.c_str());
      for (const auto& [count, engines] : byCount) {
        std::printf(" %ld (", count);
        for (std::size_t i = 0; i < engines.size(); ++i) std::printf("%s%s", i ? ", " : "", engines[i].c_str());
        std::printf(")");
      }
      std::printf("\n");
    } else if (!byCount.empty()) {
      std::printf("%s: %ld matches\n", c.name.c_str(), byCount.begin()->first);
    }
    try {
      const auto regex = regexp::engine::Regex::Compile(bench::DecodeUtf8(c.pattern), {c.ignoreCase, c.multiline});
      std::printf("  velmora strategy: %s\n", regex.StrategyFor(texts.at(c.textName).utf16));
    } catch (const regexp::engine::RegexError&) {
    }
  }

  for (const auto& [key, counter] : counters) {
    auto* b = benchmark::RegisterBenchmark(key.c_str(), [counter = counter](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(counter->Count());
    });
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.05);
  }
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto& medians = reporter.Medians();
  auto cell = [&](const BenchCase& c, Engine e) -> std::string {
    const auto found = medians.find(Key(c, e));
    if (found != medians.end()) return Millis(found->second);
    const auto why = status.find(Key(c, e));
    return why != status.end() ? why->second : "-";
  };
  auto time = [&](const BenchCase& c, Engine e) {
    const auto found = medians.find(Key(c, e));
    return found == medians.end() ? -1.0 : found->second;
  };
  std::printf("\nMedian of a full count-all-matches pass (ratios are our time / theirs; fastest: of the peers):\n");
  const char* kRow = "%-24s %-22s %10s %10s %12s %10s %10s %11s %9s %9s %9s %9s %9s\n";
  std::printf(kRow, "case", "strategy (ours)", "velmora", "pcre2-jit", "pcre2-interp", "re2", "rust-regex",
              "std::regex", "/pcre2jit", "/re2", "/rust", "/fastest", "/std");
  for (const BenchCase& c : cases) {
    const double ours = time(c, Engine::kVelmora);
    double fastest = -1;
    for (Engine e : {Engine::kPcre2Jit, Engine::kPcre2Interpreter, Engine::kRe2, Engine::kRust, Engine::kStdRegex}) {
      const double t = time(c, e);
      if (t > 0 && (fastest < 0 || t < fastest)) fastest = t;
    }
    std::string strategy = "-";
    try {
      const auto regex =
          regexp::engine::Regex::Compile(bench::DecodeUtf8(c.pattern), {c.ignoreCase, c.multiline});
      strategy = StrategyOf(regex, c, texts.at(c.textName).utf16);
    } catch (const regexp::engine::RegexError&) {
    }
    std::printf(kRow, c.name.c_str(), strategy.c_str(), cell(c, Engine::kVelmora).c_str(),
                cell(c, Engine::kPcre2Jit).c_str(), cell(c, Engine::kPcre2Interpreter).c_str(),
                cell(c, Engine::kRe2).c_str(), cell(c, Engine::kRust).c_str(), cell(c, Engine::kStdRegex).c_str(),
                Ratio(ours, time(c, Engine::kPcre2Jit)).c_str(), Ratio(ours, time(c, Engine::kRe2)).c_str(),
                Ratio(ours, time(c, Engine::kRust)).c_str(), Ratio(ours, fastest).c_str(),
                Ratio(ours, time(c, Engine::kStdRegex)).c_str());
  }

  std::printf("\nOur engine's search, per case: the lazy DFA's cache over one count-all-matches pass (2 MiB per\n"
              "automaton; the DFA's own or the reverse-inner search's; - where the chooser takes neither; accel\n"
              "units: units passed by the vector scans of accelerated states), and the peak memory above the idle\n"
              "process of one CountMatches and one global Execute (KiB):\n");
  const char* kMemoryRow = "%-24s %9s %8s %12s %7s %11s %12s %14s %14s\n";
  std::printf(kMemoryRow, "case", "text KiB", "states", "cache bytes", "resets", "handed over", "accel units",
              "count peak", "execute peak");
  for (const BenchCase& c : cases) {
    const std::u16string& text = texts.at(c.textName).utf16;
    std::optional<regexp::engine::Regex> regex;
    try {
      regex = regexp::engine::Regex::Compile(bench::DecodeUtf8(c.pattern), {c.ignoreCase, c.multiline});
    } catch (const regexp::engine::RegexError&) {
      continue;
    }
    const auto stats = DfaCacheOf(c, text, regex->StrategyFor(text));
    const auto count = PeakKib([&] { benchmark::DoNotOptimize(regex->CountMatches(text)); });
    const auto execute = PeakKib([&] { benchmark::DoNotOptimize(regex->Execute(text, true).Size()); });
    const auto kib = [](const std::optional<double>& v) { return v ? std::to_string(static_cast<long>(*v)) : std::string("-"); };
    std::printf(kMemoryRow, c.name.c_str(), std::to_string(text.size() * 2 / 1024).c_str(),
                stats ? std::to_string(stats->states).c_str() : "-",
                stats ? std::to_string(stats->cacheBytes).c_str() : "-",
                stats ? std::to_string(stats->resets).c_str() : "-",
                stats ? (stats->handedOver ? "yes" : "no") : "-",
                stats ? std::to_string(stats->acceleratedUnits).c_str() : "-", kib(count).c_str(),
                kib(execute).c_str());
  }
  Linearity();
  return 0;
}
