// velmora-form-bench: the three actions through the real main window on Qt's offscreen platform, on a 10 MB
// source text, beside the engine's own time for the same search on the same UTF-16 text.
//
// For each case a fresh child process (this program with --case NAME) builds the window, puts the source text
// into mmSource, and times btnExecuteClick up to the answer on the screen: every posted event processed, so
// the memo's buffered lines have reached the widget and the result page has been painted. It then times the
// engine (regexp/engine Regex) on mmSource's text widened to UTF-16, and reports the process's peak resident
// size (VmHWM) during the first click, so each case's peak is its own. Then the window's steps one by one (read
// the source, widen, the component's call and listing walk, narrow, show) and, beside "show", Qt's own floor:
// a bare plain-text document built from the same answer. The parent prints both tables: "form ms" is the
// median click, "1st click" the first one (which also pays for memory that no earlier click has touched),
// "peak/src" the process's peak over the source's size, "added/src" the same for the peak above the empty
// window (the toolkit's own fonts and buffers left out).
//
// The settings rows: a child writes a settings file of N history entries beside itself (where the window looks
// for it) and times the start-up from creating the window (whose creation handler loads the file) to the window
// painted on the screen, with the entries that came back and the peak resident size; then the close query's save
// of those histories.
//
// Use: velmora-form-bench [--reps N] [--mb SIZE | --bytes N]; one case: --case NAME, and with --clicks-only 1
// only its clicks (for a profiler: no engine run, no steps, no Qt floor). Not a test: the figures are ratios
// within one run on a shared machine.
#include <QApplication>
#include <QPlainTextDocumentLayout>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Imports/VBScript_RegExp_55_TLB.h"
#include "regexp/engine/engine.h"
#include "settings/settings.h"
#include "ui/frm_regexp.h"
#include "vcl/forms.h"
#include "win/codepage.h"

namespace {

bool clicksOnly = false;

struct Case {
  const char* name;
  int action;  // 0 Test, 1 Replace, 2 Execute
  const char16_t* pattern;
  const char16_t* replacement;
  bool global = true, ignoreCase = false, multiline = false;
};

const Case kCases[] = {
    {"test-nomatch", 0, u"zqxj+v", u""},
    {"replace-dense", 1, u"\\w+", u"<$&>"},
    {"replace-sparse", 1, u"Holmes", u"HOLMES"},
    {"execute-listing", 2, u"(\\w{4,})", u""},
};

const Case* FindCase(const std::string& name) {
  for (const Case& c : kCases)
    if (name == c.name) return &c;
  return nullptr;
}

long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      return std::atol(line.c_str() + length + 1);
    }
  }
  return -1;
}

// sherlock.txt (CR LF line ends) repeated to at least `bytes` bytes, cut after the last whole line.
std::string SourceText(std::size_t bytes) {
  std::ifstream in(VELMORA_BENCH_DATA_DIR "/sherlock.txt", std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string piece = buffer.str();
  if (piece.compare(0, 3, "\xEF\xBB\xBF") == 0) piece.erase(0, 3);  // no BOM inside the repeated text
  if (piece.empty()) {
    std::fprintf(stderr, "velmora-form-bench: cannot read %s/sherlock.txt\n", VELMORA_BENCH_DATA_DIR);
    std::exit(2);
  }
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  text.resize(bytes);
  text.resize(text.rfind("\r\n") + 2);
  return text;
}

// Every posted event delivered and processed, repeated while processing posts more (the memo's flush, the
// page switch's layout and paint requests).
void Drain() {
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class CountingSeam : public TMessageSeam {
 public:
  void ShowMessage(const std::string&, const std::string& text) override { last = text; }
  void ShowError(const std::string&, const std::string& text) override { last = "error: " + text; }
  std::string last;
};

// One case in this process; prints one line of key=value pairs.
int RunCase(const Case& c, int reps, std::size_t bytes) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "velmora-form-bench";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  Application->Initialize();
  CountingSeam seam;
  Application->SetMessageSeam(&seam);
  Application->SetTitle("Velmora");
  Application->CreateForm(frmRegExp);
  TfrmRegExp& form = *frmRegExp;
  form.Show();
  Drain();
  const long emptyKb = StatusKb("VmRSS");

  const std::size_t sourceBytes = [&] {
    const std::string source = SourceText(bytes);
    form.mmSource->SetText(source);
    return source.size();
  }();
  form.cobPattern->SetText(WideToAnsi(c.pattern));
  form.cobPatternChange(nullptr);
  form.cobReplace->SetText(WideToAnsi(c.replacement));
  form.cbGlobal->SetChecked(c.global);
  form.cbIgnoreCase->SetChecked(c.ignoreCase);
  form.cbMultiLine->SetChecked(c.multiline);
  form.rgAction->SetItemIndex(c.action);
  Drain();
  // The peak from here on: the kernel's high-water mark restarts at the present resident size.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long baseKb = StatusKb("VmRSS");

  std::vector<double> formMs;
  long peakKb = 0;
  for (int rep = 0; rep < reps; ++rep) {
    form.PageControl1->SetActivePageIndex(0);
    form.mmResult->Clear();
    Drain();
    const auto start = std::chrono::steady_clock::now();
    form.btnExecuteClick(nullptr);
    Drain();
    formMs.push_back(MsSince(start));
    if (rep == 0) peakKb = StatusKb("VmHWM");  // one click's peak; later clicks add the allocator's leftovers
  }
  if (clicksOnly) {
    std::printf("case=%s form_ms=%.1f peak_kb=%ld\n", c.name, Median(formMs), peakKb);
    std::fflush(stdout);
    std::_Exit(0);
  }
  // What the window answered, for the check column.
  std::string answer;
  if (c.action == 2) {
    answer = std::to_string(form.mmResult->Lines().Count()) + " lines";
  } else if (c.action == 1) {
    answer = std::to_string(form.mmResult->Text().size()) + " bytes";
  } else {
    answer = seam.last == WideToAnsi(u"パターンと不一致です。") ? "no match" : "match";
  }

  // The engine on the same text, as the component receives it.
  const std::u16string text = AnsiToWide(form.mmSource->Text());
  std::vector<double> engineMs;
  std::size_t engineCount = 0;
  std::u16string replaced;
  for (int rep = 0; rep < reps; ++rep) {
    const auto start = std::chrono::steady_clock::now();
    const auto regex =
        regexp::engine::Regex::Compile(c.pattern, regexp::engine::Flags{c.ignoreCase, c.multiline});
    if (c.action == 0) {
      engineCount = regex.Test(text) ? 1 : 0;
    } else if (c.action == 1) {
      // Into one block kept from rep to rep: the engine's work alone, without the fresh memory that a result
      // of megabytes costs the component (and the window) on every click.
      regex.ReplaceInto(text, c.replacement, c.global, [&](std::size_t length) {
        if (replaced.size() < length) replaced.resize(length);
        engineCount = length;
        return replaced.data();
      });
    } else {
      const regexp::engine::MatchList matches = regex.Execute(text, c.global);
      engineCount = matches.Size() * static_cast<std::size_t>(matches.GroupCount());
    }
    engineMs.push_back(MsSince(start));
  }

  // Where the window's time goes: the same steps one by one (for Execute, the component's call and then the walk
  // of the listing through COM, converting each value, without appending it).
  std::string stages;
  auto stage = [&stages](const char* name, const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    char item[64];
    std::snprintf(item, sizeof item, "%s%s:%.0f", stages.empty() ? "" : ",", name, MsSince(start));
    stages += item;
  };
  if (c.action != 0) {
    std::string source, narrow;
    std::u16string wide;
    WideString bstr, result;
    std::vector<std::string> lines;
    volatile bool differs = false;
    stage("text", [&] { source = form.mmSource->Text(); });
    stage("widen", [&] { wide = AnsiToWide(source); });
    stage("bstr", [&] { bstr = WideString(wide); });
    {
      TRegExp regExp(nullptr);
      regExp.Set_Global(c.global ? VARIANT_TRUE : VARIANT_FALSE);
      regExp.Set_IgnoreCase(c.ignoreCase ? VARIANT_TRUE : VARIANT_FALSE);
      regExp.Set_Multiline(c.multiline ? VARIANT_TRUE : VARIANT_FALSE);
      regExp.Set_Pattern(c.pattern);
      if (c.action == 1) {
        stage("component", [&] { result = regExp.Replace(bstr, OleVariant(std::u16string_view(c.replacement))); });
      } else {
        ComPtr<IMatchCollection2> matches;
        stage("component", [&] { matches = MatchCollectionOf(regExp.Execute(bstr)); });
        stage("walk", [&] {
          for (std::int32_t i = 0, n = MatchCount(matches); i < n; ++i) {
            ComPtr<ISubMatches> subMatches = SubMatchesOf(MatchItem(matches, i));
            for (std::int32_t j = 0, m = SubMatchCount(subMatches); j < m; ++j)
              lines.push_back(SubMatchText(subMatches, j));
          }
        });
      }
    }
    // Qt's own floor for showing the answer: a bare document with the plain-text layout built from the same
    // text, already converted and with "\n" breaks.
    auto floor = [&stage](const QString& text) {
      stage("qt-document", [&] {
        QTextDocument document;
        document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
        document.setUndoRedoEnabled(false);
        document.setPlainText(text);
      });
    };
    if (c.action == 1) {
      stage("narrow", [&] { narrow = WideToAnsi(result.View()); });
      stage("compare", [&] { differs = narrow != source; });
      stage("show", [&] {
        form.mmResult->SetText(narrow);
        Drain();
      });
      floor(QString(reinterpret_cast<const QChar*>(result.View().data()), static_cast<qsizetype>(result.View().size())).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    } else {
      stage("show", [&] {
        form.mmResult->Clear();
        for (const std::string& line : lines) form.mmResult->Lines().Add(line);
        Drain();
      });
      QString listing;
      for (const std::string& line : lines) listing += QString::fromUtf8(line.data(), line.size()) + u'\n';
      floor(listing);
    }
  }

  std::printf("stages=%s ", stages.empty() ? "-" : stages.c_str());
  std::printf("case=%s source_bytes=%zu first_ms=%.1f form_ms=%.1f engine_ms=%.1f empty_kb=%ld base_kb=%ld "
              "peak_kb=%ld engine_count=%zu answer=%s\n",
              c.name, sourceBytes, formMs.front(), Median(formMs), Median(engineMs), emptyKb, baseKb, peakKb,
              engineCount, answer.c_str());
  std::fflush(stdout);
  Application->SetMessageSeam(nullptr);
  std::_Exit(0);  // no settings written, no teardown timed
}

// Settings files for the start-up rows: `entries` pattern history entries of `valueBytes` bytes each, as a
// save writes them (Item00, Item01, ...).
struct SettingsCase {
  const char* name;
  int entries;
  int valueBytes;
};

const SettingsCase kSettingsCases[] = {
    {"settings-none", 0, 0},  // the window's own start-up, for comparison
    {"settings-2000", 2000, 40},
    {"settings-54mb", 1000000, 42},
};

const SettingsCase* FindSettingsCase(const std::string& name) {
  for (const SettingsCase& c : kSettingsCases)
    if (name == c.name) return &c;
  return nullptr;
}

std::string SettingsText(const SettingsCase& c) {
  std::string text = "[Pattern]\n";
  text.reserve(static_cast<std::size_t>(c.entries) * (c.valueBytes + 12) + 100);
  char key[32], value[32];
  for (int i = 0; i < c.entries; ++i) {
    std::snprintf(key, sizeof key, "Item%.2d=", i);
    const int length = std::snprintf(value, sizeof value, "(\\w+)-%07d-", i);  // every entry differs
    text += key;
    text += value;
    text.append(static_cast<std::size_t>(std::max(0, c.valueBytes - length)), 'v');
    text += '\n';
  }
  return text + "[Option]\nGlobal=1\nIgnoreCase=1\nMultiLine=0\n[Action]\nItemIndex=0\n";
}

// One start-up in this process: the settings file written, then the window created, loaded and shown.
int RunSettingsCase(const SettingsCase& c) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "velmora-form-bench";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  Application->Initialize();
  CountingSeam seam;
  Application->SetMessageSeam(&seam);
  Application->SetTitle("Velmora");
  const std::string path = SettingsPath();
  const std::string text = SettingsText(c);
  std::ofstream(path, std::ios::binary) << text;
  std::ofstream("/proc/self/clear_refs") << "5";
  const auto start = std::chrono::steady_clock::now();
  Application->CreateForm(frmRegExp);
  frmRegExp->Show();
  Drain();
  const double shownMs = MsSince(start);
  const long peakKb = StatusKb("VmHWM");
  // Then the close query's save of the same histories over the same file.
  const auto closing = std::chrono::steady_clock::now();
  bool canClose = true;
  frmRegExp->FormCloseQuery(nullptr, canClose);
  const double savedMs = MsSince(closing);
  std::remove(path.c_str());
  std::printf("stages=- case=%s source_bytes=%zu form_ms=%.1f saved_ms=%.1f peak_kb=%ld loaded=%d answer=%s\n",
              c.name, text.size(), shownMs, savedMs, peakKb, frmRegExp->cobPattern->Items().Count(),
              seam.last.empty() ? "ok" : seam.last.c_str());
  std::fflush(stdout);
  std::_Exit(0);  // no settings written at close
}

std::string Field(const std::string& line, const std::string& key) {
  const std::string tag = key + "=";
  std::size_t at = line.find(" " + tag);
  at = at == std::string::npos ? (line.compare(0, tag.size(), tag) == 0 ? 0 : std::string::npos) : at + 1;
  if (at == std::string::npos) return "";
  const std::size_t from = at + tag.size();
  if (key == "answer") return line.substr(from, line.find('\n', from) - from);
  return line.substr(from, line.find(' ', from) - from);
}

int RunAll(int reps, std::size_t bytes) {
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 2;
  std::printf("%-16s %9s %9s %9s %9s %7s %8s %8s %9s  %s\n", "case", "source MB", "1st click", "form ms",
              "engine ms", "ratio", "peak MB", "peak/src", "added/src", "answer");
  std::string stageLines;
  for (const Case& c : kCases) {
    const std::string command = std::string("'") + self + "' --case " + c.name + " --reps " + std::to_string(reps) +
                                " --bytes " + std::to_string(bytes);
    FILE* child = popen(command.c_str(), "r");
    if (!child) return 2;
    std::string line;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, child)) {
      if (std::strncmp(buffer, "stages=", 7) == 0) line = buffer;
    }
    if (pclose(child) != 0 || line.empty()) {
      std::printf("%-16s failed\n", c.name);
      continue;
    }
    const double source = std::atof(Field(line, "source_bytes").c_str());
    const double formMs = std::atof(Field(line, "form_ms").c_str());
    const double engineMs = std::atof(Field(line, "engine_ms").c_str());
    const double peak = std::atof(Field(line, "peak_kb").c_str()) * 1024.0;
    const double empty = std::atof(Field(line, "empty_kb").c_str()) * 1024.0;
    std::printf("%-16s %9.1f %9.1f %9.1f %9.1f %7.2f %8.1f %8.2f %9.2f  %s\n", c.name, source / 1e6,
                std::atof(Field(line, "first_ms").c_str()), formMs, engineMs, formMs / engineMs, peak / 1e6,
                peak / source, (peak - empty) / source, Field(line, "answer").c_str());
    stageLines += std::string(c.name) + ": " + Field(line, "stages") + "\n";
  }
  std::printf("\nwindow steps one by one, ms:\n%s", stageLines.c_str());

  std::printf("\n%-16s %9s %9s %9s %9s %8s  %s\n", "start-up", "file MB", "entries", "shown ms", "saved ms",
              "peak MB", "loaded");
  for (const SettingsCase& c : kSettingsCases) {
    const std::string command = std::string("'") + self + "' --case " + c.name;
    FILE* child = popen(command.c_str(), "r");
    if (!child) return 2;
    std::string line;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, child)) {
      if (std::strncmp(buffer, "stages=", 7) == 0) line = buffer;
    }
    if (pclose(child) != 0 || line.empty()) {
      std::printf("%-16s failed\n", c.name);
      continue;
    }
    std::printf("%-16s %9.1f %9d %9.1f %9.1f %8.1f  %s (%s)\n", c.name,
                std::atof(Field(line, "source_bytes").c_str()) / 1e6, c.entries,
                std::atof(Field(line, "form_ms").c_str()), std::atof(Field(line, "saved_ms").c_str()),
                std::atof(Field(line, "peak_kb").c_str()) * 1024.0 / 1e6, Field(line, "loaded").c_str(),
                Field(line, "answer").c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 3;
  std::size_t bytes = 10'000'000;
  std::string caseName;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--reps") reps = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--bytes") bytes = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--mb") bytes = std::strtoull(argv[i + 1], nullptr, 10) * 1'000'000;
    else if (option == "--case") caseName = argv[i + 1];
    else if (option == "--clicks-only") clicksOnly = std::atoi(argv[i + 1]) != 0;
  }
  if (caseName.empty()) return RunAll(reps, bytes);
  if (const SettingsCase* settings = FindSettingsCase(caseName)) return RunSettingsCase(*settings);
  const Case* c = FindCase(caseName);
  if (!c) {
    std::fprintf(stderr, "velmora-form-bench: no case %s\n", caseName.c_str());
    return 2;
  }
  return RunCase(*c, reps, bytes);
}
