// LargeBlocks<T>: an allocator for the engine's big vectors (a match list of tens of megabytes) that maps blocks
// of 4 MiB and more directly, in whole 2 MiB pages with the kernel advised to back them with huge pages, so such
// a block costs a few page faults instead of thousands; smaller blocks come from operator new. Entry points:
// LargeBlocks<T>::allocate and deallocate (MatchList's storage). In the sanitizer build every block comes from
// operator new, so that misuse is still caught. Tests: every engine test, through MatchList.
#pragma once

#include <cstddef>
#include <new>

namespace regexp::engine {

// Room for bytes bytes, or throws std::bad_alloc; FreeLargeBlock takes back what it gave with the same size.
void* TakeLargeBlock(std::size_t bytes);
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;

template <class T>
struct LargeBlocks {
  using value_type = T;
  LargeBlocks() = default;
  template <class U>
  LargeBlocks(const LargeBlocks<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(TakeLargeBlock(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept { FreeLargeBlock(block, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeBlocks<U>&) const noexcept { return true; }
};

}  // namespace regexp::engine
