// Loading and saving the settings file (settings.h): SettingsPaths, LoadSettings, SaveSettings. Every access goes
// through one TIniFile opened for the load or the save and released at its end, on every path.
// Tests: tests/settings/settings_test.cpp (lists and controls), tests/settings/settings_paths_test.cpp (where the
// file lives), tests/settings/form_test.cpp (the main window).
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>

#include "vcl/classes.h"
#include "vcl/extctrls.h"
#include "vcl/inifiles.h"
#include "vcl/stdctrls.h"
#include "win/codepage.h"
#include "win/files.h"
#include "win/module.h"

namespace {

const std::string kPattern = "Pattern";
const std::string kReplace = "Replace";
const std::string kOption = "Option";
const std::string kAction = "Action";

std::string ItemKey(int position) {
  char key[32];
  std::snprintf(key, sizeof key, "Item%.2d", position);
  return key;
}

// Each key gives one entry, its value, in file order, whatever its name; the scratch list is emptied first. The
// section is read in one piece ("name=value" per key; a name holds no "="), not key by key, so that a history
// of a million entries loads in one pass over the file's text and comes back whole.
void LoadHistory(TIniFile& ini, const std::string& section, TStringList& scratch, TStrings& history) {
  ini.ReadSectionValues(section, scratch);
  // The entries reach a combo box's list in one piece, also when the list refuses one on the way.
  struct Update {
    TStrings& list;
    explicit Update(TStrings& list) : list(list) { list.BeginUpdate(); }
    ~Update() { list.EndUpdate(); }
  } update(history);
  for (int i = 0; i < scratch.Count(); ++i) {
    const std::string entry = scratch.Strings(i);
    history.Add(entry.substr(entry.find('=') + 1));
  }
}

// The folder that holds path: "/" for a file at the root, "." for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void SaveHistory(TIniFile& ini, const std::string& section, const TStrings& history) {
  for (int i = 0; i < history.Count(); ++i) ini.WriteString(section, ItemKey(i), history.Strings(i));
}

}  // namespace

std::string SettingsPathFor(const std::string& executablePath) {
  std::size_t last = std::string::npos;
  for (std::size_t i = 0; i < executablePath.size();) {
    if (executablePath[i] == '.' || executablePath[i] == '/') last = i;
    i += static_cast<std::size_t>(std::max(1, AnsiCharLength(std::string_view(executablePath).substr(i))));
  }
  std::string path = executablePath;
  if (last != std::string::npos && path[last] == '.') path.resize(last);
  return path + ".ini";
}

std::string SettingsPath() { return SettingsPathFor(GetModuleFileNameA()); }

SettingsFiles SettingsPathsFor(const SettingsSurroundings& surroundings) {
  const std::string beside = SettingsPathFor(surroundings.executablePath);
  // A save writes a temporary file beside the settings file and renames it over the file, so the file beside the
  // executable serves only while its folder takes new files too.
  if (surroundings.folderIsWritable(FolderOf(beside)) &&
      (!surroundings.fileExists(beside) || surroundings.fileIsWritable(beside))) {
    return {beside, beside};
  }
  const std::optional<std::string>& xdg = surroundings.xdgConfigHome;
  const std::string configHome = xdg && xdg->starts_with('/') ? *xdg : surroundings.homeFolder + "/.config";
  const std::string user = configHome + "/velmora/velmora.ini";
  if (!surroundings.fileExists(user) && surroundings.fileExists(beside)) return {beside, user};
  return {user, user};
}

SettingsFiles SettingsPaths() {
  return SettingsPathsFor({GetModuleFileNameA(), GetEnvironmentVariableA("XDG_CONFIG_HOME"), HomeFolder(),
                           FileExists, FileIsWritable, FolderIsWritable});
}

void LoadSettings(const SettingsControls& controls) { LoadSettings(controls, SettingsPaths().load); }

void SaveSettings(const SettingsControls& controls) { SaveSettings(controls, SettingsPaths().save); }

void LoadSettings(const SettingsControls& controls, const std::string& settingsPath) {
  TIniFile ini(settingsPath);  // released on every path, also when a list refuses an entry
  {
    TStringList scratch;
    LoadHistory(ini, kPattern, scratch, controls.patternHistory);
    LoadHistory(ini, kReplace, scratch, controls.replaceHistory);
  }
  controls.global.SetChecked(ini.ReadBool(kOption, "Global", controls.global.Checked()));
  controls.ignoreCase.SetChecked(ini.ReadBool(kOption, "IgnoreCase", controls.ignoreCase.Checked()));
  controls.multiLine.SetChecked(ini.ReadBool(kOption, "MultiLine", controls.multiLine.Checked()));
  // The group's own selection clamps the value and runs its click handler when an item becomes selected.
  controls.action.SetItemIndex(ini.ReadInteger(kAction, "ItemIndex", controls.action.ItemIndex()));
}

void SaveSettings(const SettingsControls& controls, const std::string& settingsPath) {
  // A per-user folder that is missing is created; when that fails, the first write below fails and names the file.
  ForceDirectories(FolderOf(settingsPath));
  TIniFile ini(settingsPath);  // released on every path, also when a write fails
  ini.EraseSection(kPattern);
  ini.EraseSection(kReplace);
  SaveHistory(ini, kPattern, controls.patternHistory);
  SaveHistory(ini, kReplace, controls.replaceHistory);
  ini.WriteBool(kOption, "Global", controls.global.Checked());
  ini.WriteBool(kOption, "IgnoreCase", controls.ignoreCase.Checked());
  ini.WriteBool(kOption, "MultiLine", controls.multiLine.Checked());
  ini.WriteInteger(kAction, "ItemIndex", controls.action.ItemIndex());
}
