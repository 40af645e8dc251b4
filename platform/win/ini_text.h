// The text of an INI file as the profile functions (profile.h, whose header states the format) read and edit it:
// a list of lines, each kept byte for byte with its own line end, so that an edit changes only the lines it
// means to and serialising an unedited text gives back the bytes that were parsed. Entry points: IniText::Parse,
// the queries, the three edits, Serialize. No file access here. Reads go through an index of each section's keys,
// and runs of lines that are neither sections nor keys are held as one, so that hostile files (100,000 sections,
// millions of blank lines) load in time and memory proportional to their size.
// Tests: tests/win/profile_test.cpp (through the profile functions), tests/settings/hostile_file_test.cpp,
// tests/fuzz/profile_fuzzer.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct IniLine {
  enum class Kind { kOther, kSection, kKey };
  std::string text;  // the line without its line end; kOther: a run of such lines, the inner line ends included
  std::string end;   // "\n" or "\r\n"; for the last line also empty (no line end) or "\r" (a CR LF cut short)
  Kind kind = Kind::kOther;
  std::string name;            // kSection, kKey: the name with the blanks around it removed
  std::size_t valueBegin = 0;  // kKey: index in text just after the "="
};

class IniText {
 public:
  static IniText Parse(std::string_view content);
  std::string Serialize() const;

  // The first value of key in section, blanks around it removed; nothing when the section or key is missing.
  std::optional<std::string_view> Value(std::string_view section, std::string_view key) const;
  // Every key name of section, in file order (duplicates included), but for empty names and names holding a NUL.
  std::vector<std::string_view> KeyNames(std::string_view section) const;
  // The same keys, each with its own value (blanks around it removed), so that a whole section is read in one
  // pass: of two keys with the same name each gives its own value here, where Value gives the first one's.
  struct KeyValue {
    std::string_view name;
    std::string_view value;
  };
  std::vector<KeyValue> KeyValues(std::string_view section) const;
  // Every section name once, in the order of first appearance, spelled as there; not empty, no NUL, as above.
  std::vector<std::string_view> SectionNames() const;

  // An edit is planned first and applied after: the planned size lets the caller make room for the new content
  // on disk before the text changes, so that a change which can't be stored leaves the text as it was.
  //   PlanSet gives the first key of that name the value (keeping the line's bytes up to and including the blanks
  // after "="), or adds "key=value" after the section's last key, or adds the section with the key at the end. A
  // value that reads back the same as the current one is no change. The value must hold no line break.
  //   PlanDeleteKey removes every key of that name in the section; PlanEraseSection every line of the section.
  static constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);
  struct Edit {
    bool changes = false;
    std::size_t replaceLine = kNoLine;   // the line whose text becomes newText
    std::string newText;
    std::size_t insertBefore = kNoLine;  // where inserted lines go (lines_.size() appends)
    std::vector<IniLine> inserted;
    std::size_t endLine = kNoLine;       // a last line without a whole line end that gets one
    std::vector<bool> removed;           // per line, when lines are removed
    std::size_t sizeAfter = 0;           // Size() once applied
    std::string section;                 // PlanSet: the section that the inserted lines belong to
  };
  Edit PlanSet(std::string_view section, std::string_view key, std::string_view value) const;
  Edit PlanDeleteKey(std::string_view section, std::string_view key) const;
  Edit PlanEraseSection(std::string_view section) const;
  void Apply(Edit edit);

  // The length of Serialize().
  std::size_t Size() const { return size_; }

 private:
  // Calls visit(index, inSection) for every line; inSection tells whether the line belongs to a section named
  // section (the header lines of such sections included).
  template <typename Visit>
  void Walk(std::string_view section, Visit visit) const;
  Edit PlanRemove(std::vector<bool> removed) const;
  // Where the sections named section (ignoring ASCII case) stand: their first header and their key lines in
  // file order; null when there is none. Built on the first query after a change that moves lines, and kept up
  // by the changes that don't, so that a load's thousands of reads and a save's thousands of writes cost one pass
  // over the lines and not one each. A query may therefore change this cache: an IniText is not for concurrent
  // use (the profile layer holds its lock around every call).
  //   names finds the first key line of a name (ASCII case ignored) in one probe, so that neither reads by name
  // nor a save's writes walk the section's keys: an open-addressing table of line numbers with their names'
  // hashes, at most half full, holding one line per distinct name (the first of its name in file order). It is
  // built on the section's first lookup by name, so that reading a whole section never pays for it.
  struct NameTable {
    struct Slot {
      std::size_t line = kNoLine;  // kNoLine marks an empty slot
      std::size_t hash = 0;
    };
    bool built = false;
    std::vector<Slot> slots;
    std::size_t count = 0;
  };
  struct SectionLines {
    std::size_t firstHeader = kNoLine;
    std::vector<std::size_t> keys;
    mutable NameTable names;
  };
  void AddKey(SectionLines& lines, std::size_t line) const;
  void AddName(NameTable& table, std::size_t line) const;
  std::size_t FirstKey(const SectionLines& lines, std::string_view key) const;
  const SectionLines* Lines(std::string_view section) const;

  std::string bom_;
  std::string lineEnd_ = "\n";  // the style for new lines
  std::vector<IniLine> lines_;
  std::size_t size_ = 0;  // bytes of Serialize()
  mutable bool indexed_ = false;  // sections_ matches lines_
  mutable std::unordered_map<std::string, SectionLines> sections_;  // by section name in ASCII upper case
};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);
