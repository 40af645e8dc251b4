// File-system and environment probes for the settings path rule (files.h).
// Tests: tests/win/files_test.cpp.
#include "win/files.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

// Wraps POSIX calls into plain answers and keeps no state, so a path probe tells only how things
// stood when it was asked. The probes reject an empty path up front, look through links with stat,
// and report a system error as false rather than passing errno on. HomeFolder goes through
// GetEnvironmentVariableA first and falls back to the password database.
bool FileExists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool FileIsWritable(const std::string& path) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return (info.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
}

bool FolderIsWritable(const std::string& path) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // Adding or renaming an entry needs search permission on the folder besides write permission,
  // hence both bits.
  return access(path.c_str(), W_OK | X_OK) == 0;
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  // Walk down from the root, one element at a time: no recursion, whatever the depth of the path.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    // "/a/b" tries "/a", then "/a/b". EEXIST also comes back for a plain file of that name, which
    // the closing stat turns into false.
    if (!prefix.empty() && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) break;
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> GetEnvironmentVariableA(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string HomeFolder() {
  if (std::optional<std::string> home = GetEnvironmentVariableA("HOME"); home && home->starts_with('/')) {
    return *home;
  }
  long room = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(room > 0 ? static_cast<std::size_t>(room) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  // A user without an entry gives 0 with found left null, so both are tested. pw_dir points into
  // buffer; the returned string copies it in time.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return std::string();
}
