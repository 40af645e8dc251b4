// The running executable's own path, as the Windows platform's GetModuleFileNameA reports it for the process's
// own module. It comes from /proc/self/exe and is never cut at 260 characters: a cut path would put the settings
// file somewhere else.
// Tests: tests/win/module_test.cpp.
#pragma once

#include <string>

// Copies the executable's path (bytes as the file system holds them) with a terminator into buffer and returns
// its length without the terminator. Only the process's own module is known: module must be null. When the room
// is too small the path is cut to size - 1 bytes, terminated, and size is returned (the platform's convention for
// a cut path). Returns 0 on failure (a module other than null, no room, /proc not mounted).
unsigned GetModuleFileNameA(void* module, char* buffer, unsigned size);

// The whole path, never cut; empty when it cannot be found.
std::string GetModuleFileNameA();
