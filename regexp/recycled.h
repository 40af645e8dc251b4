// Recycled<T>: block reuse for the component's short-lived result objects. Entry point: T inherits
// Recycled<T>, which gives it class-level operator new and delete. Tests: tests/regexp/match_collection_test.cpp
// (the objects' lives and counts through it).
//
// A listing walks every match by making a match object, its submatches object, and dropping both again, a
// million times for a large text; the general allocator then costs more than the objects' work. Each type keeps
// one spare block: delete parks the block there (freeing what was parked before), new takes it back. The slot is
// atomic, so objects may still be made and released on any thread, and the spare is freed when the library
// goes away. Only the allocation changes: construction, destruction and counting are the type's own.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

namespace regexp {

template <class T>
class Recycled {
 public:
  static void* operator new(std::size_t size) {
    if (size == sizeof(T))
      if (void* block = spare_.block.exchange(nullptr, std::memory_order_acquire)) return block;
    return ::operator new(size);
  }
  static void operator delete(void* block, std::size_t size) noexcept {
    if (size != sizeof(T)) return ::operator delete(block);
    if (void* parked = spare_.block.exchange(block, std::memory_order_acq_rel)) ::operator delete(parked);
  }

 protected:
  Recycled() = default;
  ~Recycled() = default;

 private:
  struct Spare {
    std::atomic<void*> block{nullptr};
    ~Spare() { ::operator delete(block.exchange(nullptr)); }
  };
  inline static Spare spare_;
};

}  // namespace regexp
