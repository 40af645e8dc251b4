// The profile functions (profile.h, which states the format, the write-out and the cache): loading a file's text
// through the identity-checked cache, copying values and listings into the caller's room, and the atomic
// write-out by a temporary file and a rename. The text model is ini_text.h.
// Tests: tests/win/profile_test.cpp, tests/win/profile_crash_test.cpp.
#include "win/profile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win/ini_text.h"

namespace {

// What tells one version of a file from another without reading it. A writer that replaces the file (as the
// release call does) changes the inode; one that rewrites it in place changes the size or the times.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static Identity Of(const struct stat& status) {
    return Identity{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
  }
  bool operator==(const Identity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
  }
};

// The temporary file of a save in progress. Invariant: while fd is open, the file system holds room for at
// least `reserved` bytes in it, and reserved >= the size of the cached text, so that the release can always
// write the text out.
struct Stage {
  int fd = -1;
  std::string path;    // the temporary file, in the folder of target
  std::string target;  // the file that the release replaces (a symbolic link followed)
  off_t reserved = 0;
};

struct CachedFile {
  bool exists = false;
  struct stat status {};  // of the version read, when exists
  bool trusted = false;   // the version held still while it was read, so its identity may stand for it
  IniText text;           // that version's text, with the staged changes applied
  Stage stage;
};

constexpr std::size_t kMaxCachedFiles = 8;
constexpr off_t kFirstReservation = 64 * 1024;

std::mutex cacheMutex;
std::map<std::string, CachedFile> cache;  // by the file name as the caller gave it; guarded by cacheMutex

bool ReadAll(int fd, std::string& content) {
  char chunk[65536];
  while (true) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    content.append(chunk, static_cast<std::size_t>(got));
  }
}

void DropStage(Stage& stage) {
  if (stage.fd < 0) return;
  close(stage.fd);
  unlink(stage.path.c_str());
  stage = Stage();
}

CachedFile& Entry(const std::string& fileName) {
  if (cache.size() >= kMaxCachedFiles && cache.find(fileName) == cache.end()) {
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if (it->second.stage.fd < 0) {
        cache.erase(it);
        break;
      }
    }
  }
  return cache[fileName];
}

// The file's text as this process must see it: the staged text of a save in progress; else the cached text when
// the file's identity is unchanged; else the file read afresh. Null when the file exists but can't be read.
CachedFile* Current(const std::string& fileName) {
  auto found = cache.find(fileName);
  if (found != cache.end() && found->second.stage.fd >= 0) return &found->second;
  struct stat status {};
  if (stat(fileName.c_str(), &status) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return nullptr;
    CachedFile& entry = Entry(fileName);
    entry = CachedFile();
    return &entry;
  }
  if (found != cache.end() && found->second.exists && found->second.trusted &&
      Identity::Of(found->second.status) == Identity::Of(status)) {
    return &found->second;
  }
  if (found != cache.end()) cache.erase(found);
  if (!S_ISREG(status.st_mode)) return nullptr;
  int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat before {}, after {};
  std::string content;
  bool ok = fstat(fd, &before) == 0 && ReadAll(fd, content) && fstat(fd, &after) == 0;
  close(fd);
  if (!ok) return nullptr;
  CachedFile& entry = Entry(fileName);
  entry.exists = true;
  entry.status = after;
  entry.trusted =
      Identity::Of(before) == Identity::Of(after) && content.size() == static_cast<std::size_t>(after.st_size);
  entry.text = IniText::Parse(content);
  return &entry;
}

// Copies a value cut to the room; returns the length copied.
unsigned CopyValue(std::string_view value, char* buffer, unsigned size) {
  std::size_t length = std::min<std::size_t>(value.size(), size - 1);
  std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return static_cast<unsigned>(length);
}

// The parts of one entry of a listing: a name alone, or "name=value" of a section read. A value is cut at its
// first NUL byte, which would otherwise end the entry early and start a false one.
std::array<std::string_view, 3> Parts(std::string_view name) { return {name, {}, {}}; }
std::array<std::string_view, 3> Parts(const IniText::KeyValue& key) {
  return {key.name, "=", key.value.substr(0, key.value.find('\0'))};
}

// Copies entries, each terminated, and one more terminator. Only whole entries go in: a listing cut by the room
// ends after the last entry that fits, the rest of the room is zeroed, and the return is size - 2.
template <typename Entry>
unsigned CopyList(const std::vector<Entry>& entries, char* buffer, unsigned size) {
  std::size_t used = 0;
  bool cut = false;
  for (const Entry& entry : entries) {
    const std::array<std::string_view, 3> parts = Parts(entry);
    const std::size_t length = parts[0].size() + parts[1].size() + parts[2].size();
    if (used + length + 2 > size) {
      cut = true;
      break;
    }
    for (std::string_view part : parts) {
      if (part.empty()) continue;  // an absent part has no data to copy from
      std::memcpy(buffer + used, part.data(), part.size());
      used += part.size();
    }
    buffer[used++] = '\0';
  }
  if (cut) {
    std::memset(buffer + used, 0, size - used);
    return size >= 2 ? size - 2 : 0;
  }
  buffer[used] = '\0';
  if (used + 1 < size) buffer[used + 1] = '\0';
  return static_cast<unsigned>(used);
}

bool WriteFully(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t put = pwrite(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// The file that a write replaces: a symbolic link is followed, so that the link stays and its target changes.
bool TargetOf(const std::string& fileName, std::string& target) {
  struct stat status {};
  target = fileName;
  if (lstat(fileName.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
  char resolved[PATH_MAX];
  if (realpath(fileName.c_str(), resolved) == nullptr) return false;
  target = resolved;
  return true;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Temporary files are named ".<file name>.<process id>.<number>.tmp". Those of processes that no longer run
// (killed during a save) are removed when the next save begins.
void RemoveStaleStages(const std::string& folder, const std::string& base) {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return;
  std::string prefix = "." + base + ".";
  while (dirent* item = readdir(directory)) {
    std::string_view name = item->d_name;
    if (name.size() <= prefix.size() + 4 || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - 4) != ".tmp") {
      continue;
    }
    long pid = std::strtol(std::string(name.substr(prefix.size())).c_str(), nullptr, 10);
    if (pid > 0 && pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      unlinkat(dirfd(directory), item->d_name, 0);
    }
  }
  closedir(directory);
}

// Begins a save: the temporary file beside the file. Refused for a read-only file: the rename at the release
// would replace a read-only file as easily as any other, so the file's own permission decides.
bool OpenStage(const std::string& fileName, CachedFile& file) {
  Stage stage;
  if (!TargetOf(fileName, stage.target)) return false;
  const struct stat* existing = file.exists ? &file.status : nullptr;
  if (existing != nullptr && ((existing->st_mode & 0222) == 0 || access(stage.target.c_str(), W_OK) != 0)) {
    return false;
  }
  static std::atomic<unsigned> counter{0};
  std::size_t slash = stage.target.rfind('/');
  std::string base = slash == std::string::npos ? stage.target : stage.target.substr(slash + 1);
  std::string folder = slash == std::string::npos ? std::string() : stage.target.substr(0, slash + 1);
  RemoveStaleStages(FolderOf(stage.target), base);
  for (int attempt = 0; attempt < 100 && stage.fd < 0; ++attempt) {
    stage.path = folder + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
    stage.fd = open(stage.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (stage.fd < 0 && errno != EEXIST) return false;
  }
  if (stage.fd < 0) return false;
  if (existing != nullptr) {
    fchmod(stage.fd, existing->st_mode & 07777);
    if (existing->st_uid != geteuid() || existing->st_gid != getegid()) {
      [[maybe_unused]] int ignored = fchown(stage.fd, existing->st_uid, existing->st_gid);  // as root
    }
  }
  file.stage = std::move(stage);
  return true;
}

// Makes sure the stage file has room for size bytes. Room grows by doubling, so that a save of many keys asks
// the file system only a few times; when the doubled room isn't there, exactly the needed room is asked for, so
// that a change fails only when its own content can't be stored.
bool Reserve(Stage& stage, std::size_t size) {
  off_t needed = static_cast<off_t>(size);
  if (needed <= stage.reserved) return true;
  off_t wanted = std::max({needed, stage.reserved * 2, kFirstReservation});
  if (posix_fallocate(stage.fd, 0, wanted) == 0 || posix_fallocate(stage.fd, 0, wanted = needed) == 0) {
    stage.reserved = wanted;
    return true;
  }
  return false;
}

// Ends a save: the text goes into the stage file, which is synced and renamed over the file, and the folder is
// synced so that the rename itself survives a crash of the machine.
bool Commit(CachedFile& file) {
  Stage& stage = file.stage;
  std::string content = file.text.Serialize();
  bool ok = WriteFully(stage.fd, content) && ftruncate(stage.fd, static_cast<off_t>(content.size())) == 0 &&
            fsync(stage.fd) == 0 && rename(stage.path.c_str(), stage.target.c_str()) == 0;
  if (!ok) {
    DropStage(stage);
    return false;
  }
  close(stage.fd);
  int folder = open(FolderOf(stage.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    if (fsync(folder) != 0 && errno != EINVAL) ok = false;  // some file systems can't sync a folder
    close(folder);
  }
  stage = Stage();
  return ok;
}

int Release(const std::string& fileName) {
  auto found = cache.find(fileName);
  if (found == cache.end()) return 1;
  bool ok = found->second.stage.fd < 0 || Commit(found->second);
  cache.erase(found);
  return ok ? 1 : 0;
}

// A process that ends normally without the release call still gets its changes written out. A child made by
// fork inherits the cache but not the saves in progress: they and their temporary files stay the parent's.
struct ReleaseAtExit {
  ReleaseAtExit() {
    pthread_atfork([] { cacheMutex.lock(); }, [] { cacheMutex.unlock(); },
                   [] {
                     for (auto& [name, file] : cache) {
                       if (file.stage.fd >= 0) close(file.stage.fd);
                       file.stage = Stage();
                     }
                     cacheMutex.unlock();
                   });
  }
  ~ReleaseAtExit() {
    std::lock_guard<std::mutex> lock(cacheMutex);
    for (auto& [name, file] : cache) {
      if (file.stage.fd >= 0) Commit(file);
    }
  }
} releaseAtExit;

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool Storable(std::string_view name, std::string_view forbidden) {
  return name.find_first_of(forbidden) == std::string_view::npos;
}

}  // namespace

unsigned GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                                  unsigned size, const char* fileName) {
  if (buffer == nullptr || size == 0) return 0;
  if (fileName == nullptr) {
    buffer[0] = '\0';
    return 0;
  }
  std::lock_guard<std::mutex> lock(cacheMutex);
  const CachedFile* file = Current(fileName);
  const IniText* text = file != nullptr && (file->exists || file->stage.fd >= 0) ? &file->text : nullptr;
  if (section == nullptr) return CopyList(text != nullptr ? text->SectionNames() : std::vector<std::string_view>(),
                                          buffer, size);
  std::string_view sectionName = TrimBlanks(section);
  if (key == nullptr) {
    return CopyList(text != nullptr ? text->KeyNames(sectionName) : std::vector<std::string_view>(), buffer, size);
  }
  std::optional<std::string_view> value;
  if (text != nullptr) value = text->Value(sectionName, TrimBlanks(key));
  return CopyValue(value ? *value : std::string_view(defaultValue != nullptr ? defaultValue : ""), buffer, size);
}

unsigned GetPrivateProfileSectionA(const char* section, char* buffer, unsigned size, const char* fileName) {
  if (buffer == nullptr || size == 0) return 0;
  if (section == nullptr || fileName == nullptr) {
    buffer[0] = '\0';
    if (size > 1) buffer[1] = '\0';
    return 0;
  }
  std::lock_guard<std::mutex> lock(cacheMutex);
  const CachedFile* file = Current(fileName);
  const IniText* text = file != nullptr && (file->exists || file->stage.fd >= 0) ? &file->text : nullptr;
  return CopyList(text != nullptr ? text->KeyValues(TrimBlanks(section)) : std::vector<IniText::KeyValue>(), buffer,
                  size);
}

int WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* fileName) {
  if (fileName == nullptr) return 0;
  std::lock_guard<std::mutex> lock(cacheMutex);
  if (section == nullptr) return key == nullptr && value == nullptr ? Release(fileName) : 0;
  std::string_view sectionName = TrimBlanks(section);
  std::string_view keyName = key != nullptr ? TrimBlanks(key) : std::string_view();
  if (!Storable(sectionName, "]\r\n") || !Storable(keyName, "=\r\n")) return 0;
  if (!keyName.empty() && (keyName.front() == '[' || keyName.front() == ';' || keyName.front() == '#')) return 0;
  std::string_view valueText = value != nullptr ? value : "";
  valueText = valueText.substr(0, valueText.find_first_of("\r\n"));

  CachedFile* file = Current(fileName);
  if (file == nullptr) return 0;
  IniText::Edit edit = key == nullptr     ? file->text.PlanEraseSection(sectionName)
                       : value == nullptr ? file->text.PlanDeleteKey(sectionName, keyName)
                                          : file->text.PlanSet(sectionName, keyName, valueText);
  if (!edit.changes) return 1;
  bool begins = file->stage.fd < 0;
  if (begins && !OpenStage(fileName, *file)) return 0;
  if (!Reserve(file->stage, edit.sizeAfter)) {
    if (begins) DropStage(file->stage);
    return 0;
  }
  file->text.Apply(std::move(edit));
  return 1;
}
