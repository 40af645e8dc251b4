// The INI text model (ini_text.h): parsing into lines, the queries, the edits, serialising.
// Tests: tests/win/profile_test.cpp.
#include "win/ini_text.h"

#include <algorithm>
#include <cstdint>

namespace {

// Turns INI bytes into a list of lines and back, and answers queries and plans edits against that
// list. Parse classifies the lines; lookups by section go through Lines, which builds a cached
// index on demand, while SectionNames and the removals scan the list itself. An edit takes two
// steps: a Plan function returns an Edit made of line numbers and the resulting size, and Apply
// carries it out. An Edit therefore fits only the text it was planned on, with no other Apply
// between. The views that queries return point into the stored lines, so copy them before the next
// change.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's bytes and lives no longer than they do; a text of blanks
// alone gives an empty view.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A name that a listing can carry: an empty one would end the listing, and one holding a NUL byte (a binary
// file) would be cut or split by it; neither could be asked for by a caller's terminated string.
bool Listable(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

// Works without the locale: only a to z change, and bytes above 0x7F pass through as they are.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string FoldAsciiCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = AsciiUpper(c);
  return folded;
}

// Blank lines, comments and lines without "=" keep the default kind kOther, so their bytes survive
// although no query finds them.
IniLine ParseLine(std::string_view text, std::string_view end) {
  IniLine line;
  line.text.assign(text);
  line.end.assign(end);
  std::string_view rest = Trim(text);
  if (rest.empty() || rest.front() == ';' || rest.front() == '#') return line;
  if (rest.front() == '[') {
    rest.remove_prefix(1);
    std::size_t close = rest.find(']');
    line.kind = IniLine::Kind::kSection;
    // Without a "]" close is npos and substr takes the whole rest, so "[ Main ] x" and "[Main"
    // both give the name "Main".
    line.name.assign(Trim(rest.substr(0, close)));
    return line;
  }
  // Searches text, not the trimmed rest, because valueBegin must index the stored line: " k = v"
  // gives 4. The first "=" splits, so "a=b=c" is key "a" with value "b=c".
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return line;
  line.kind = IniLine::Kind::kKey;
  line.name.assign(Trim(text.substr(0, equals)));
  line.valueBegin = equals + 1;
  return line;
}

// FNV-1a over the name's ASCII upper case, so that names that compare equal hash equal.
std::size_t HashIgnoringAsciiCase(std::string_view name) {
  std::uint64_t hash = 14695981039346656037u;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(AsciiUpper(c));
    hash *= 1099511628211u;
  }
  // Mixes the upper half into the lower, since the name table picks its slot from the low bits.
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

IniText IniText::Parse(std::string_view content) {
  IniText result;
  if (content.substr(0, kBom.size()) == kBom) {
    result.bom_.assign(kBom);
    content.remove_prefix(kBom.size());
  }
  bool styleKnown = false;
  while (!content.empty()) {
    std::size_t newline = content.find('\n');
    std::string_view text = content.substr(0, newline);
    std::string_view end;
    if (newline == std::string_view::npos) {
      content = {};
      // A CR at the very end is a CR LF cut short: the line's end, not part of its value, so that the value
      // stays the same when a line added after it completes the CR LF.
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        end = "\r";
      }
    } else {
      // The test for newline > 0 keeps the index from wrapping when the remaining content starts
      // with a line feed.
      bool crlf = newline > 0 && content[newline - 1] == '\r';
      if (crlf) text.remove_suffix(1);
      end = crlf ? "\r\n" : "\n";
      content.remove_prefix(newline + 1);
      // The first line that ends in a line feed sets the style for added lines; a text without one
      // keeps the default "\n".
      if (!styleKnown) {
        result.lineEnd_.assign(end);
        styleKnown = true;
      }
    }
    IniLine line = ParseLine(text, end);
    // Consecutive lines that are neither sections nor keys are held as one (their inner line ends in its text):
    // no edit ever goes between them, and a file of millions of blank or junk lines stays small in memory.
    if (line.kind == IniLine::Kind::kOther && !result.lines_.empty() &&
        result.lines_.back().kind == IniLine::Kind::kOther) {
      IniLine& run = result.lines_.back();
      // "; a", an empty line and "; b", each ended by "\n", become one entry with text "; a\n\n;
      // b" and end "\n".
      run.text += run.end;
      run.text += line.text;
      run.end = std::move(line.end);
    } else {
      result.lines_.push_back(std::move(line));
    }
    // Counts from the views, because line may have been moved from by now.
    result.size_ += text.size() + end.size();
  }
  result.size_ += result.bom_.size();
  return result;
}

std::string IniText::Serialize() const {
  std::string result;
  result.reserve(size_);
  result += bom_;
  for (const IniLine& line : lines_) {
    result += line.text;
    result += line.end;
  }
  return result;
}

const IniText::SectionLines* IniText::Lines(std::string_view section) const {
  if (!indexed_) {
    sections_.clear();
    SectionLines* current = nullptr;  // keys before the first section belong to none
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const IniLine& line = lines_[i];
      if (line.kind == IniLine::Kind::kSection) {
        // Sections that repeat a name share one entry, so their keys merge in file order. The
        // pointer survives later insertions: unordered_map doesn't move its elements when it
        // rehashes.
        current = &sections_[FoldAsciiCase(line.name)];
        if (current->firstHeader == kNoLine) current->firstHeader = i;
      }
      if (line.kind == IniLine::Kind::kKey && current != nullptr) AddKey(*current, i);
    }
    indexed_ = true;
  }
  auto found = sections_.find(FoldAsciiCase(section));
  return found != sections_.end() ? &found->second : nullptr;
}

// Lines must arrive in ascending order: PlanSet takes keys.back() as the last key, and AddName
// keeps the first line it sees for a name. A table not yet built is left alone, as FirstKey will
// fill it from keys.
void IniText::AddKey(SectionLines& lines, std::size_t line) const {
  lines.keys.push_back(line);
  if (lines.names.built) AddName(lines.names, line);
}

void IniText::AddName(NameTable& table, std::size_t line) const {
  const std::string_view name = lines_[line].name;
  const std::size_t hash = HashIgnoringAsciiCase(name);
  if (!table.slots.empty()) {
    // The slot count is 16 or a doubling of it, so the mask does the work of a modulus.
    const std::size_t mask = table.slots.size() - 1;
    for (std::size_t at = hash & mask; table.slots[at].line != kNoLine; at = (at + 1) & mask) {
      const NameTable::Slot& slot = table.slots[at];
      if (slot.hash == hash && EqualsIgnoringAsciiCase(lines_[slot.line].name, name)) return;  // not the first
    }
  }
  // Growing before the table is more than half full guarantees an empty slot, which is what ends
  // every probe loop. With 16 slots eight names fit; the ninth gives 18 > 16 and doubles the table
  // to 32.
  if ((table.count + 1) * 2 > table.slots.size()) {
    std::vector<NameTable::Slot> old = std::move(table.slots);
    table.slots.assign(std::max<std::size_t>(16, old.size() * 2), NameTable::Slot());
    const std::size_t mask = table.slots.size() - 1;
    for (const NameTable::Slot& slot : old) {
      if (slot.line == kNoLine) continue;
      // The kept hash places the slot again without reading its name, and names in the table are
      // already distinct, so nothing is compared.
      std::size_t at = slot.hash & mask;
      while (table.slots[at].line != kNoLine) at = (at + 1) & mask;
      table.slots[at] = slot;
    }
  }
  const std::size_t mask = table.slots.size() - 1;
  std::size_t at = hash & mask;
  while (table.slots[at].line != kNoLine) at = (at + 1) & mask;
  table.slots[at] = NameTable::Slot{line, hash};
  ++table.count;
}

std::size_t IniText::FirstKey(const SectionLines& lines, std::string_view key) const {
  NameTable& table = lines.names;
  if (!table.built) {
    table.built = true;
    for (std::size_t line : lines.keys) AddName(table, line);
  }
  // A section without keys has no slots, and the mask below would wrap around.
  if (table.slots.empty()) return kNoLine;
  const std::size_t hash = HashIgnoringAsciiCase(key);
  const std::size_t mask = table.slots.size() - 1;
  for (std::size_t at = hash & mask; table.slots[at].line != kNoLine; at = (at + 1) & mask) {
    const NameTable::Slot& slot = table.slots[at];
    if (slot.hash == hash && EqualsIgnoringAsciiCase(lines_[slot.line].name, key)) return slot.line;
  }
  return kNoLine;
}

template <typename Visit>
void IniText::Walk(std::string_view section, Visit visit) const {
  bool inSection = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    // Only a header changes the state, so lines before the first header belong to no section, and
    // a later header of the same name switches it on again.
    if (lines_[i].kind == IniLine::Kind::kSection) inSection = EqualsIgnoringAsciiCase(lines_[i].name, section);
    if (!visit(i, inSection)) return;
  }
}

std::optional<std::string_view> IniText::Value(std::string_view section, std::string_view key) const {
  if (const SectionLines* lines = Lines(section)) {
    if (std::size_t i = FirstKey(*lines, key); i != kNoLine) {
      return Trim(std::string_view(lines_[i].text).substr(lines_[i].valueBegin));
    }
  }
  return std::nullopt;
}

std::vector<std::string_view> IniText::KeyNames(std::string_view section) const {
  std::vector<std::string_view> names;
  if (const SectionLines* lines = Lines(section)) {
    for (std::size_t i : lines->keys) {
      if (Listable(lines_[i].name)) names.push_back(lines_[i].name);
    }
  }
  return names;
}

std::vector<IniText::KeyValue> IniText::KeyValues(std::string_view section) const {
  std::vector<KeyValue> keys;
  if (const SectionLines* lines = Lines(section)) {
    keys.reserve(lines->keys.size());
    for (std::size_t i : lines->keys) {
      const IniLine& line = lines_[i];
      if (Listable(line.name)) keys.push_back({line.name, Trim(std::string_view(line.text).substr(line.valueBegin))});
    }
  }
  return keys;
}

// Reads the lines rather than the index, whose keys are folded to upper case and come in no file
// order.
std::vector<std::string_view> IniText::SectionNames() const {
  std::vector<std::string_view> names;
  for (const IniLine& line : lines_) {
    if (line.kind != IniLine::Kind::kSection || !Listable(line.name)) continue;
    bool seen = false;
    for (std::string_view name : names) seen = seen || EqualsIgnoringAsciiCase(name, line.name);
    if (!seen) names.push_back(line.name);
  }
  return names;
}

IniText::Edit IniText::PlanSet(std::string_view section, std::string_view key, std::string_view value) const {
  std::size_t found = kNoLine, lastKey = kNoLine, firstHeader = kNoLine;
  if (const SectionLines* lines = Lines(section)) {
    firstHeader = lines->firstHeader;
    found = FirstKey(*lines, key);
    // With repeated sections this is the last key of the last one that has keys. Comments and
    // blank lines after it stay below the new key.
    if (!lines->keys.empty()) lastKey = lines->keys.back();
  }
  Edit edit;
  edit.section.assign(section);
  if (found != kNoLine) {
    const IniLine& line = lines_[found];
    // For "Size =  10" valueBegin is 6 and keep becomes 8, so setting 12 gives "Size =  12".
    // Blanks after the old value are dropped.
    std::size_t keep = line.valueBegin;
    while (keep < line.text.size() && IsBlank(line.text[keep])) ++keep;
    // Blanks after a value are not part of it: a value that reads back the same is no change.
    if (Trim(std::string_view(line.text).substr(keep)) == Trim(value)) return edit;
    edit.changes = true;
    edit.replaceLine = found;
    edit.newText = line.text.substr(0, keep);
    edit.newText += value;
    edit.sizeAfter = size_ - line.text.size() + edit.newText.size();
    return edit;
  }
  edit.changes = true;
  std::string text(key);
  text += '=';
  text += value;
  std::size_t after = lastKey != kNoLine ? lastKey : firstHeader;
  // The section doesn't exist: its header and key go after the last line, or at index 0 of an
  // empty text.
  if (after == kNoLine) {
    after = lines_.empty() ? kNoLine : lines_.size() - 1;
    edit.inserted.push_back(ParseLine("[" + std::string(section) + "]", lineEnd_));
  }
  // Built by the same parser as file lines, so that the index and later queries can use the new
  // line without a reload.
  edit.inserted.push_back(ParseLine(text, lineEnd_));
  edit.insertBefore = after == kNoLine ? 0 : after + 1;
  edit.sizeAfter = size_;
  // Only the last line can lack a line feed, and text inserted after it would run into it. An
  // empty end gets the whole lineEnd_; a "\r" needs one more byte.
  if (after != kNoLine && (lines_[after].end.empty() || lines_[after].end == "\r")) {
    edit.endLine = after;
    edit.sizeAfter += lines_[after].end.empty() ? lineEnd_.size() : 1;
  }
  for (const IniLine& line : edit.inserted) edit.sizeAfter += line.text.size() + line.end.size();
  return edit;
}

IniText::Edit IniText::PlanDeleteKey(std::string_view section, std::string_view key) const {
  std::vector<bool> removed(lines_.size(), false);
  Walk(section, [&](std::size_t i, bool inSection) {
    const IniLine& line = lines_[i];
    removed[i] = inSection && line.kind == IniLine::Kind::kKey && EqualsIgnoringAsciiCase(line.name, key);
    return true;
  });
  return PlanRemove(std::move(removed));
}

IniText::Edit IniText::PlanEraseSection(std::string_view section) const {
  std::vector<bool> removed(lines_.size(), false);
  Walk(section, [&](std::size_t i, bool inSection) {
    // Takes the header and everything up to the next header, comments included, in each section of
    // that name.
    removed[i] = inSection;
    return true;
  });
  return PlanRemove(std::move(removed));
}

IniText::Edit IniText::PlanRemove(std::vector<bool> removed) const {
  Edit edit;
  edit.sizeAfter = size_;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (!removed[i]) continue;
    edit.changes = true;
    edit.sizeAfter -= lines_[i].text.size() + lines_[i].end.size();
  }
  // When nothing matched, removed stays empty, which Apply reads as no removal.
  if (edit.changes) edit.removed = std::move(removed);
  return edit;
}

void IniText::Apply(Edit edit) {
  if (!edit.changes) return;
  // The index follows a changed value (no line moves) and lines added at the end (a save's new keys and
  // sections, always of edit.section); any other change moves line numbers, and the next query rebuilds it.
  bool atEnd = edit.removed.empty() && (edit.inserted.empty() || edit.insertBefore == lines_.size());
  // A replaced value alone needs no index work: newText keeps the bytes before the value, so the
  // line's name and valueBegin still hold.
  const bool follow = indexed_ && atEnd && !edit.inserted.empty();
  const std::size_t firstNew = lines_.size();
  if (!atEnd) {
    indexed_ = false;
    sections_.clear();
  }
  if (edit.replaceLine != kNoLine) lines_[edit.replaceLine].text = std::move(edit.newText);
  // Line numbers in the edit refer to the list before insertion, so the replacement and the line
  // end come first.
  if (edit.endLine != kNoLine) {
    std::string& end = lines_[edit.endLine].end;
    end = end.empty() ? lineEnd_ : "\r\n";
  }
  if (!edit.inserted.empty()) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(edit.insertBefore),
                  std::make_move_iterator(edit.inserted.begin()), std::make_move_iterator(edit.inserted.end()));
  }
  if (follow) {
    // Creates the entry when the section is new; its header, the first line added, then becomes
    // firstHeader.
    SectionLines& lines = sections_[FoldAsciiCase(edit.section)];
    for (std::size_t at = firstNew; at < lines_.size(); ++at) {
      if (lines_[at].kind == IniLine::Kind::kSection && lines.firstHeader == kNoLine) lines.firstHeader = at;
      if (lines_[at].kind == IniLine::Kind::kKey) AddKey(lines, at);
    }
  }
  if (!edit.removed.empty()) {
    // Moves the survivors over in one pass, where erasing line by line would shift the tail each
    // time.
    std::vector<IniLine> kept;
    kept.reserve(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!edit.removed[i]) kept.push_back(std::move(lines_[i]));
    }
    lines_ = std::move(kept);
  }
  size_ = edit.sizeAfter;
}
