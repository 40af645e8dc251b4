// Loading and saving the settings file: the two histories, the three options and the action, kept in
// "<the executable's path without extension>.ini" (SettingsPath).
//
// LoadSettings is the first part of the main window's creation handler, SaveSettings the whole of its close
// query. Both work on the window's controls through SettingsControls, so that tests can hand in lists of their
// own (for instance one that refuses an entry). Every load and every save opens its own INI-file object and
// releases it at its end; nothing of the file is held in between.
// SettingsPathFor and the overloads that take a path are the same rules on a given executable path or settings
// path, for tests; the tool itself calls only the forms without a path.
// Errors: a refused list entry raises EOutOfResources ("行を挿入できません") and ends the load there; a write
// that cannot be made durable raises EIniFileException ("<path> に書き込めません") and ends the save there.
// Tests: tests/settings.
#pragma once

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

// The executable's path with its extension replaced by ".ini" (a "." counts only in the last path element).
std::string SettingsPath();
// The rule on a given path: from the end, the last "." or "/" (walking by whole characters of the CP_ACP code
// page); a "." and everything after it are dropped; then ".ini" is appended.
std::string SettingsPathFor(const std::string& executablePath);

void LoadSettings(const SettingsControls& controls);
void SaveSettings(const SettingsControls& controls);
void LoadSettings(const SettingsControls& controls, const std::string& settingsPath);
void SaveSettings(const SettingsControls& controls, const std::string& settingsPath);
