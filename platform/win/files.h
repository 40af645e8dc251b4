// What the settings path rule asks of the file system and the environment: whether a file is there, whether the
// process may replace a file or create one in a folder, the process's environment and the user's home folder,
// and the creation of a folder with its missing parents.
// Entry points: FileExists, FileIsWritable, FolderIsWritable, ForceDirectories, GetEnvironmentVariableA,
// HomeFolder. Tests: tests/win/files_test.cpp.
#pragma once

#include <optional>
#include <string>

// Something is at path (a link counts by what it points to).
bool FileExists(const std::string& path);
// A file is at path that the process may write: a write permission bit is set and the process is granted write
// access. A file without any write bit counts as read-only also for root, as the profile layer treats it.
bool FileIsWritable(const std::string& path);
// path is a folder in which the process may create and rename files.
bool FolderIsWritable(const std::string& path);
// Creates the folder path and every missing parent (mode 0700 for the ones it creates, as a user's private
// configuration folder should be); true when path is a folder afterwards.
bool ForceDirectories(const std::string& path);
// The variable's value, or nothing when it is not set (an empty value is a value).
std::optional<std::string> GetEnvironmentVariableA(const char* name);
// $HOME when it is an absolute path, else the home folder of the process's user in the password database;
// empty when neither is known.
std::string HomeFolder();
