// libFuzzer target for the profile functions (win/profile.h): any file bytes (binary, NULs, lone CRs, mixed line
// ends, a byte order mark, truncated or enormous lines), read in full through the listings, the section reads and
// the value reads,
// then one fuzzed write (set a key, delete a key or erase a section), the release, and everything read again.
// A finding is a crash, a sanitizer report, a listing that breaks its own form, a temporary file left behind, or a
// change the write did not ask for: the written key must read back as written (blanks around it dropped, cut at
// its first line break), every other key must keep its value, and the listings must change only by that key or
// section. The text model is checked on the way: parsing and serialising gives back the bytes; what reads show
// during a save (the held text and its index) is what they show from the file after the release; and a burst of
// writes into the same section within one save, as a history's save makes them, reads back.
//
// Input (FuzzedDataProvider): the operation, the choice of section and key (one already in the file or a fuzzed
// name), the value, a read room, then the file's bytes. Seeds: tests/fuzz/corpus-profile. Run by fuzz_profile.
#include <dirent.h>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "win/ini_text.h"
#include "win/profile.h"

namespace {

// Reads of a missing key give this default, so that a missing key and an empty value differ.
constexpr const char* kMissing = "\x01<missing>";
// How many keys are read one by one; a file of many thousand keys is still listed whole.
constexpr std::size_t kMaxReads = 256;

[[noreturn]] void Finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "FINDING: %s\n  %s\n", what, detail.c_str());
  std::abort();
}

const std::string& Folder() {
  static const std::string folder = [] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";  // tmpfs: the syncs cost nothing
    std::string pattern = std::string(base) + "/velmora-profile-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Finding("no temporary folder", pattern);
    return pattern;
  }();
  static const bool removedAtExit = [] {
    return std::atexit([] {
      unlink((folder + "/t.ini").c_str());
      rmdir(folder.c_str());
    }) == 0;
  }();
  (void)removedAtExit;
  return folder;
}

void WriteRaw(const std::string& path, const std::string& content) {
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    Finding("can't write the input file", path);
  }
  close(fd);
}

std::string ReadRaw(const std::string& path) {
  std::string content;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  char chunk[65536];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) content.append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return content;
}

std::string Listing(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  std::string result;
  while (dirent* item = dir != nullptr ? readdir(dir) : nullptr) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) result += item->d_name + std::string(";");
  }
  if (dir != nullptr) closedir(dir);
  return result;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A listing's names up to the first empty one, checking its form: the returned length is where the final
// terminator stands.
std::vector<std::string> List(const char* section, const std::string& file, std::size_t room) {
  std::string buffer(room, '#');
  unsigned length = GetPrivateProfileStringA(section, nullptr, nullptr, buffer.data(), static_cast<unsigned>(room),
                                             file.c_str());
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < room && buffer[at] != '\0') {
    std::size_t stop = buffer.find('\0', at);
    if (stop == std::string::npos) Finding("listing without terminator", section ? section : "<sections>");
    names.push_back(buffer.substr(at, stop - at));
    at = stop + 1;
  }
  if (at >= room) Finding("listing lacks its final terminator", section ? section : "<sections>");
  // A listing cut by the room returns room - 2 and ends in terminators; a whole one returns where its names end.
  bool cut = room >= 2 && length == room - 2;
  if (length != at && !cut) {
    Finding("listing length is not where the names end",
            "returned " + std::to_string(length) + ", names end at " + std::to_string(at));
  }
  return names;
}

struct Snapshot {
  std::vector<std::string> sections;
  std::map<std::string, std::vector<std::string>> keys;  // by section as listed
  std::map<std::pair<std::string, std::string>, std::string> values;  // (section, key) as listed
};

std::string Read(const std::string& section, const std::string& key, const std::string& file, std::size_t room) {
  std::string buffer(room, '#');
  unsigned length = GetPrivateProfileStringA(section.c_str(), key.c_str(), kMissing, buffer.data(),
                                             static_cast<unsigned>(room), file.c_str());
  if (length >= room || buffer[length] != '\0') Finding("value read over its room or unterminated", section + "/" + key);
  return buffer.substr(0, length);
}

// A section read in one piece against the listing and the reads by name: whole entries "name=value" in the
// listing's order, each value the one its line holds, so the first key of each name reads the same by name (cut
// at a NUL byte, which a section read cannot carry).
void CheckSectionRead(const std::string& section, const std::vector<std::string>& names, const std::string& file,
                      std::size_t room) {
  std::string buffer(room, '#');
  unsigned length = GetPrivateProfileSectionA(section.c_str(), buffer.data(), static_cast<unsigned>(room), file.c_str());
  std::vector<std::string> entries;
  std::size_t at = 0;
  while (at < room && buffer[at] != '\0') {
    std::size_t stop = buffer.find('\0', at);
    if (stop == std::string::npos) Finding("section read without terminator", section);
    entries.push_back(buffer.substr(at, stop - at));
    at = stop + 1;
  }
  if (at >= room) Finding("section read lacks its final terminator", section);
  const bool cut = room >= 2 && length == room - 2;
  if (length != at && !cut) Finding("section read length is not where the entries end", section);
  if (entries.size() > names.size() || (!cut && entries.size() != names.size())) {
    Finding("section read and listing disagree on the number of keys", section);
  }
  std::map<std::string, bool> seen;
  for (std::size_t i = 0; i < entries.size() && i < names.size(); ++i) {
    if (entries[i].compare(0, names[i].size() + 1, names[i] + "=") != 0) {
      Finding("section read names another key than the listing", section + "/" + names[i]);
    }
    std::string folded = names[i];
    for (char& c : folded) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (seen[folded]) continue;  // a later key of a name: its own value, which no read by name gives
    seen[folded] = true;
    std::string value = Read(section, names[i], file, entries[i].size() + 2);
    value = value.substr(0, value.find('\0'));
    if (entries[i].substr(names[i].size() + 1) != value) {
      Finding("section read and read by name give different values", section + "/" + names[i]);
    }
  }
}

Snapshot Take(const std::string& file, std::size_t room) {
  Snapshot snapshot;
  snapshot.sections = List(nullptr, file, room);
  std::size_t reads = 0;
  for (const std::string& section : snapshot.sections) {
    std::vector<std::string>& keys = snapshot.keys[section];
    keys = List(section.c_str(), file, room);
    if (reads < kMaxReads) {
      // A room that holds the section read whole (doubled until it is not cut) holds its listing whole too.
      // The file's size would not do: during a save the reads see the held text, not the file.
      std::size_t whole = 4096;
      for (std::string probe(whole, '#');
           GetPrivateProfileSectionA(section.c_str(), probe.data(), static_cast<unsigned>(whole), file.c_str()) ==
           whole - 2;
           probe.assign(whole, '#')) {
        whole *= 2;
      }
      const std::vector<std::string> all = List(section.c_str(), file, whole);
      CheckSectionRead(section, all, file, room);
      CheckSectionRead(section, all, file, whole);
    }
    for (const std::string& key : keys) {
      if (reads++ < kMaxReads) snapshot.values[{section, key}] = Read(section, key, file, room);
    }
  }
  return snapshot;
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += "[" + name + "]";
  return out;
}

const std::string* Pick(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& candidate : names) {
    if (SameIgnoringCase(TrimBlanks(candidate), name)) return &candidate;
  }
  return nullptr;
}

enum class Operation { kSet, kDeleteKey, kEraseSection };

bool operator==(const Snapshot& a, const Snapshot& b) {
  return a.sections == b.sections && a.keys == b.keys && a.values == b.values;
}

// Several writes into one section within one save, as a save of a history makes them: what the held text shows
// before the release is what the file shows after it, and each key reads back.
void Burst(const std::string& file, const std::string& section, int count) {
  for (int i = 0; i < count; ++i) {
    std::string key = "Burst" + std::to_string(i), value = "b" + std::to_string(i);
    if (WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 1) {
      Finding("burst write failed", section + "/" + key);
    }
  }
  std::size_t room = ReadRaw(file).size() + section.size() + 32 * static_cast<std::size_t>(count) + 64;
  Snapshot held = Take(file, room);
  if (WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()) != 1) Finding("burst release failed", "");
  Snapshot after = Take(file, room);
  for (int i = 0; i < count; ++i) {
    std::string key = "Burst" + std::to_string(i);
    if (Read(section, key, file, room) != "b" + std::to_string(i)) Finding("burst key doesn't read back", key);
  }
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
  if (!(held == after)) Finding("the held text and the released file differ after a burst", section);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  auto operation = static_cast<Operation>(input.ConsumeIntegralInRange(0, 2));
  std::uint8_t sectionChoice = input.ConsumeIntegral<std::uint8_t>();
  std::uint8_t keyChoice = input.ConsumeIntegral<std::uint8_t>();
  std::string fuzzedSection = input.ConsumeRandomLengthString(64);
  std::string fuzzedKey = input.ConsumeRandomLengthString(64);
  std::string value = input.ConsumeRandomLengthString(4096);
  std::size_t smallRoom = input.ConsumeIntegralInRange<std::size_t>(1, 64);
  int burst = input.ConsumeIntegralInRange(0, 4);
  std::string content = input.ConsumeRemainingBytesAsString();

  IniText model = IniText::Parse(content);
  if (model.Serialize() != content || model.Size() != content.size()) Finding("parse and serialise differ", "");

  const std::string file = Folder() + "/t.ini";
  WriteRaw(file, content);
  std::size_t room = content.size() + 64;  // every listing, value and the default fit whole
  Snapshot before = Take(file, room);

  // A small room: whole names only, a prefix of the full listing; a value cut to room - 1 bytes.
  std::vector<std::string> cutSections = List(nullptr, file, smallRoom);
  for (std::size_t i = 0; i < cutSections.size(); ++i) {
    if (i >= before.sections.size() || cutSections[i] != before.sections[i]) Finding("cut listing is no prefix", "");
  }
  if (!before.values.empty()) {
    const auto& [where, full] = *before.values.begin();
    std::string cut = Read(where.first, where.second, file, smallRoom);
    if (cut != full.substr(0, smallRoom - 1)) Finding("value not cut to the room", where.first + "/" + where.second);
  }

  // The target: an existing name (so that edits meet real lines) or the fuzzed one.
  std::string section = fuzzedSection;
  if (sectionChoice < 160 && !before.sections.empty()) section = before.sections[sectionChoice % before.sections.size()];
  std::string key = fuzzedKey;
  const std::vector<std::string>& sectionKeys = before.keys[section];
  if (keyChoice < 160 && !sectionKeys.empty()) key = sectionKeys[keyChoice % sectionKeys.size()];
  section = section.c_str();  // the C strings that the call sees
  key = key.c_str();
  value = value.c_str();
  std::string_view sectionName = TrimBlanks(section), keyName = TrimBlanks(key);

  bool storable = sectionName.find_first_of("]\r\n") == std::string_view::npos;
  if (operation != Operation::kEraseSection) {
    storable = storable && keyName.find_first_of("=\r\n") == std::string_view::npos &&
               (keyName.empty() || std::string_view("[;#").find(keyName.front()) == std::string_view::npos);
  }
  std::vector<std::string> targetKeys = List(section.c_str(), file, room);  // also of a section not listed
  const char* keyArgument = operation == Operation::kEraseSection ? nullptr : key.c_str();
  const char* valueArgument = operation == Operation::kSet ? value.c_str() : nullptr;
  int result = WritePrivateProfileStringA(section.c_str(), keyArgument, valueArgument, file.c_str());
  if (result != (storable ? 1 : 0)) Finding("write result", "expected " + std::to_string(storable));
  room = content.size() + section.size() + key.size() + value.size() + 64;
  Snapshot held = Take(file, room);  // during the save: the held text
  if (WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str()) != 1) Finding("release failed", "");
  if (Listing(Folder()) != "t.ini;") Finding("folder holds more than the file", Listing(Folder()));
  if (!storable && ReadRaw(file) != content) Finding("a refused write changed the file", "");

  Snapshot after = Take(file, room);
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());  // drop the cache before the next input
  if (!(held == after)) Finding("the held text and the released file differ", "");
  bool burstable = sectionName.find_first_of("]\r\n") == std::string_view::npos;

  // The file's own NULs split names in the listings, so the listings' shape is only checked for text files.
  bool textFile = content.find('\0') == std::string::npos;
  const std::string* oldSection = Pick(before.sections, sectionName);
  bool touched = storable && (operation == Operation::kSet || oldSection != nullptr);
  auto inTarget = [&](const std::string& s) { return touched && SameIgnoringCase(TrimBlanks(s), sectionName); };

  std::string_view written = std::string_view(value).substr(0, value.find_first_of("\r\n"));
  written = TrimBlanks(written);
  if (storable && operation == Operation::kSet) {
    std::string got = Read(section, key, file, room);
    if (got != written) Finding("written value doesn't read back", "\"" + got + "\" for \"" + std::string(written) + "\"");
  }
  if (storable && operation != Operation::kSet) {
    std::string got = Read(section, operation == Operation::kDeleteKey ? key : std::string(), file, room);
    if (operation == Operation::kDeleteKey && got != kMissing) Finding("deleted key still reads", got);
  }
  for (const auto& [where, old] : before.values) {
    bool target = inTarget(where.first) &&
                  (operation == Operation::kEraseSection || SameIgnoringCase(TrimBlanks(where.second), keyName));
    if (target) continue;
    std::string now = Read(where.first, where.second, file, room);
    if (now != old) Finding("a key the write didn't name changed", where.first + "/" + where.second + ": \"" + old + "\" -> \"" + now + "\"");
  }
  if (!textFile) {
    if (burstable) Burst(file, section, burst);
    return 0;
  }

  // Listings: only the target section's may change, and only by the written key.
  std::vector<std::string> expectedSections = before.sections;
  if (storable && operation == Operation::kSet && oldSection == nullptr && !sectionName.empty()) {
    expectedSections.emplace_back(sectionName);
  }
  if (storable && operation == Operation::kEraseSection && oldSection != nullptr) {
    std::erase_if(expectedSections, [&](const std::string& s) { return SameIgnoringCase(TrimBlanks(s), sectionName); });
  }
  if (after.sections != expectedSections) Finding("section listing", Join(before.sections) + " -> " + Join(after.sections));
  for (const auto& [name, keys] : before.keys) {
    if (inTarget(name)) continue;
    if (after.keys[name] != keys) Finding("keys of another section", name + ": " + Join(keys) + " -> " + Join(after.keys[name]));
  }
  if (storable && operation != Operation::kEraseSection) {
    std::vector<std::string> expected = targetKeys;
    if (operation == Operation::kDeleteKey) {
      std::erase_if(expected, [&](const std::string& k) { return SameIgnoringCase(TrimBlanks(k), keyName); });
    } else if (Pick(expected, keyName) == nullptr && !keyName.empty()) {
      expected.emplace_back(keyName);
    }
    std::vector<std::string> got = List(section.c_str(), file, room);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
    if (got != expected) Finding("keys of the written section", Join(expected) + " expected, got " + Join(got));
  }
  if (burstable) Burst(file, section, burst);
  return 0;
}
