// Loading and saving the settings file: the two histories, the three options and the action.
//
// Where they live (SettingsPaths, the one place that decides it): the file beside the executable,
// "<the executable's path without extension>.ini" (SettingsPath), as long as it can be written, or can be created
// when it is missing; otherwise the per-user file velmora.ini in $XDG_CONFIG_HOME/velmora/ (~/.config/velmora/
// when the variable is unset or not an absolute path), whose folder the save creates. A read-only file beside the
// executable (defaults put there by an administrator) is read until the per-user file exists, and never written.
//
// LoadSettings is the first part of the main window's creation handler, SaveSettings the whole of its close
// query. Both work on the window's controls through SettingsControls, so that tests can hand in lists of their
// own (for instance one that refuses an entry). Every load and every save opens its own INI-file object and
// releases it at its end; nothing of the file is held in between.
// SettingsPathFor, SettingsPathsFor and the overloads that take a path are the same rules on a given executable
// path, surroundings or settings path, for tests; the tool itself calls only the forms without them.
// Errors: a refused list entry raises EOutOfResources ("行を挿入できません") and ends the load there; a write
// that cannot be made durable raises EIniFileException ("<path> に書き込めません") and ends the save there.
// Tests: tests/settings.
#pragma once

#include <functional>
#include <optional>
#include <string>

class TStrings;
class TCheckBox;
class TRadioGroup;

struct SettingsControls {
  TStrings& patternHistory;  // the list of cobPattern, newest at position 0
  TStrings& replaceHistory;  // the list of cobReplace
  TCheckBox& global;         // cbGlobal
  TCheckBox& ignoreCase;     // cbIgnoreCase
  TCheckBox& multiLine;      // cbMultiLine
  TRadioGroup& action;       // rgAction: 0 Test, 1 Replace, 2 Execute, -1 none
};

// The file that a load reads and the file that a save writes (and that a failed save names). They differ only
// while a read-only file beside the executable stands in for a per-user file that does not exist yet.
struct SettingsFiles {
  std::string load;
  std::string save;
  bool operator==(const SettingsFiles&) const = default;
};

// What the choice looks at: the executable's path, the environment and three questions to the file system.
// SettingsPaths() asks the running process's own (win/files.h).
struct SettingsSurroundings {
  std::string executablePath;
  std::optional<std::string> xdgConfigHome;  // XDG_CONFIG_HOME, when set
  std::string homeFolder;                    // the user's home folder, absolute
  std::function<bool(const std::string& path)> fileExists;
  std::function<bool(const std::string& path)> fileIsWritable;    // exists, and the process may write it
  std::function<bool(const std::string& path)> folderIsWritable;  // the process may create files in it
};

// The files chosen for this process, now. Worked out afresh for every load and every save.
SettingsFiles SettingsPaths();
SettingsFiles SettingsPathsFor(const SettingsSurroundings& surroundings);
// The file beside the executable: its path with the extension replaced by ".ini" (a "." counts only in the last
// path element). The first choice of SettingsPaths.
std::string SettingsPath();
// The rule on a given path: from the end, the last "." or "/" (walking by whole characters of the CP_ACP code
// page); a "." and everything after it are dropped; then ".ini" is appended.
std::string SettingsPathFor(const std::string& executablePath);

void LoadSettings(const SettingsControls& controls);
void SaveSettings(const SettingsControls& controls);
void LoadSettings(const SettingsControls& controls, const std::string& settingsPath);
// Creates the settings file's folder when it is missing, then saves.
void SaveSettings(const SettingsControls& controls, const std::string& settingsPath);
