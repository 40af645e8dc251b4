// Where the settings live (SettingsPathsFor): every combination of the file beside the executable (absent,
// writable, read-only), its folder (writable or not), the per-user file (absent, present) and XDG_CONFIG_HOME
// (set, unset, relative), on a file system described by the row. The probes of the real file system are in
// tests/win/files_test.cpp; the tool's own use of both under a user who cannot write its folder is
// tests/e2e/installed_e2e.sh.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "settings/settings.h"

namespace {

enum class Beside { kAbsent, kWritable, kReadOnly };
enum class Folder { kWritable, kReadOnly };
enum class User { kAbsent, kPresent };
enum class Xdg { kSet, kUnset, kRelative };

const std::string kExecutable = "/opt/velmora/bin/velmora";
const std::string kBeside = "/opt/velmora/bin/velmora.ini";  // B below
const std::string kXdgFile = "/xdg/velmora/velmora.ini";     // X: $XDG_CONFIG_HOME=/xdg
const std::string kHomeFile = "/home/u/.config/velmora/velmora.ini";  // H: $HOME=/home/u

std::string Describe(Beside beside, Folder folder, User user, Xdg xdg) {
  const char* besides[] = {"beside absent", "beside writable", "beside read-only"};
  const char* folders[] = {"folder writable", "folder read-only"};
  const char* users[] = {"per-user absent", "per-user present"};
  const char* xdgs[] = {"XDG set", "XDG unset", "XDG relative"};
  return std::string(besides[int(beside)]) + ", " + folders[int(folder)] + ", " + users[int(user)] + ", " +
         xdgs[int(xdg)];
}

std::string Place(char code) { return code == 'B' ? kBeside : code == 'X' ? kXdgFile : kHomeFile; }

TEST(SettingsPathsFor, EveryCombination) {
  struct Row {
    Beside beside;
    Folder folder;
    User user;
    Xdg xdg;
    char load;  // B, X or H
    char save;
  };
  using B = Beside;
  using F = Folder;
  using U = User;
  using X = Xdg;
  const Row rows[] = {
      // A file beside the executable that can be created or written is used, whatever else there is.
      {B::kAbsent, F::kWritable, U::kAbsent, X::kSet, 'B', 'B'},
      {B::kAbsent, F::kWritable, U::kAbsent, X::kUnset, 'B', 'B'},
      {B::kAbsent, F::kWritable, U::kAbsent, X::kRelative, 'B', 'B'},
      {B::kAbsent, F::kWritable, U::kPresent, X::kSet, 'B', 'B'},
      {B::kAbsent, F::kWritable, U::kPresent, X::kUnset, 'B', 'B'},
      {B::kAbsent, F::kWritable, U::kPresent, X::kRelative, 'B', 'B'},
      {B::kWritable, F::kWritable, U::kAbsent, X::kSet, 'B', 'B'},
      {B::kWritable, F::kWritable, U::kAbsent, X::kUnset, 'B', 'B'},
      {B::kWritable, F::kWritable, U::kAbsent, X::kRelative, 'B', 'B'},
      {B::kWritable, F::kWritable, U::kPresent, X::kSet, 'B', 'B'},
      {B::kWritable, F::kWritable, U::kPresent, X::kUnset, 'B', 'B'},
      {B::kWritable, F::kWritable, U::kPresent, X::kRelative, 'B', 'B'},
      // A read-only file beside: read until the per-user file exists, never written.
      {B::kReadOnly, F::kWritable, U::kAbsent, X::kSet, 'B', 'X'},
      {B::kReadOnly, F::kWritable, U::kAbsent, X::kUnset, 'B', 'H'},
      {B::kReadOnly, F::kWritable, U::kAbsent, X::kRelative, 'B', 'H'},
      {B::kReadOnly, F::kWritable, U::kPresent, X::kSet, 'X', 'X'},
      {B::kReadOnly, F::kWritable, U::kPresent, X::kUnset, 'H', 'H'},
      {B::kReadOnly, F::kWritable, U::kPresent, X::kRelative, 'H', 'H'},
      // A folder that takes no new file: nothing can be created there, and a writable file there can't be
      // replaced (a save renames a new file over it), so it is read as defaults like a read-only one.
      {B::kAbsent, F::kReadOnly, U::kAbsent, X::kSet, 'X', 'X'},
      {B::kAbsent, F::kReadOnly, U::kAbsent, X::kUnset, 'H', 'H'},
      {B::kAbsent, F::kReadOnly, U::kAbsent, X::kRelative, 'H', 'H'},
      {B::kAbsent, F::kReadOnly, U::kPresent, X::kSet, 'X', 'X'},
      {B::kAbsent, F::kReadOnly, U::kPresent, X::kUnset, 'H', 'H'},
      {B::kAbsent, F::kReadOnly, U::kPresent, X::kRelative, 'H', 'H'},
      {B::kWritable, F::kReadOnly, U::kAbsent, X::kSet, 'B', 'X'},
      {B::kWritable, F::kReadOnly, U::kAbsent, X::kUnset, 'B', 'H'},
      {B::kWritable, F::kReadOnly, U::kAbsent, X::kRelative, 'B', 'H'},
      {B::kWritable, F::kReadOnly, U::kPresent, X::kSet, 'X', 'X'},
      {B::kWritable, F::kReadOnly, U::kPresent, X::kUnset, 'H', 'H'},
      {B::kWritable, F::kReadOnly, U::kPresent, X::kRelative, 'H', 'H'},
      {B::kReadOnly, F::kReadOnly, U::kAbsent, X::kSet, 'B', 'X'},
      {B::kReadOnly, F::kReadOnly, U::kAbsent, X::kUnset, 'B', 'H'},
      {B::kReadOnly, F::kReadOnly, U::kAbsent, X::kRelative, 'B', 'H'},
      {B::kReadOnly, F::kReadOnly, U::kPresent, X::kSet, 'X', 'X'},
      {B::kReadOnly, F::kReadOnly, U::kPresent, X::kUnset, 'H', 'H'},
      {B::kReadOnly, F::kReadOnly, U::kPresent, X::kRelative, 'H', 'H'},
  };
  for (const Row& row : rows) {
    std::set<std::string> files;
    std::set<std::string> writable;
    std::set<std::string> folders;
    if (row.beside != Beside::kAbsent) files.insert(kBeside);
    if (row.beside == Beside::kWritable) writable.insert(kBeside);
    if (row.folder == Folder::kWritable) folders.insert("/opt/velmora/bin");
    // The per-user file of the row's own variable is the one present; the other place holds a decoy.
    const std::string user = row.xdg == Xdg::kSet ? kXdgFile : kHomeFile;
    if (row.user == User::kPresent) files.insert(user);
    files.insert(row.xdg == Xdg::kSet ? kHomeFile : kXdgFile);
    SettingsSurroundings surroundings{
        kExecutable,
        row.xdg == Xdg::kSet        ? std::optional<std::string>("/xdg")
        : row.xdg == Xdg::kRelative ? std::optional<std::string>("xdg")
                                    : std::nullopt,
        "/home/u",
        [&](const std::string& path) { return files.count(path) > 0; },
        [&](const std::string& path) { return writable.count(path) > 0; },
        [&](const std::string& path) { return folders.count(path) > 0; }};
    const SettingsFiles want{Place(row.load), Place(row.save)};
    const SettingsFiles got = SettingsPathsFor(surroundings);
    EXPECT_EQ(got, want) << Describe(row.beside, row.folder, row.user, row.xdg) << ": load " << got.load
                         << ", save " << got.save;
  }
}

}  // namespace
