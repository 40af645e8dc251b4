// The executable's own path from /proc/self/exe (module.h). Entry point: GetModuleFileNameA.
// Tests: tests/win/module_test.cpp.
#include "win/module.h"

#include <unistd.h>

#include <cstring>
#include <vector>

std::string GetModuleFileNameA() {
  // readlink does not say how long the link is: grow the room until the answer is shorter than it.
  std::vector<char> room(512);
  while (true) {
    ssize_t length = readlink("/proc/self/exe", room.data(), room.size());
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < room.size()) return std::string(room.data(), static_cast<std::size_t>(length));
    room.resize(room.size() * 2);
  }
}

unsigned GetModuleFileNameA(void* module, char* buffer, unsigned size) {
  if (module != nullptr || buffer == nullptr || size == 0) return 0;
  std::string path = GetModuleFileNameA();
  if (path.empty()) return 0;
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    return size;
  }
  std::memcpy(buffer, path.data(), path.size() + 1);
  return static_cast<unsigned>(path.size());
}
