// The large-block allocator's two functions (large_blocks.h).
#include "regexp/engine/large_blocks.h"

#include <sys/mman.h>

namespace regexp::engine {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapBlocks = false;
#else
constexpr bool kMapBlocks = true;
#endif
#else
constexpr bool kMapBlocks = true;
#endif

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::size_t kMappedBytes = std::size_t{4} << 20;

// Size alone decides where a block came from, and nothing in the block records it, so taking and
// freeing must pass the same byte count.
bool Mapped(std::size_t bytes) { return kMapBlocks && bytes >= kMappedBytes; }
// Rounds up by masking, which needs a power-of-two page size: 5 MiB becomes 6 MiB, 4 MiB stays as
// it is.
std::size_t MappedLength(std::size_t bytes) { return (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

}  // namespace

void* TakeLargeBlock(std::size_t bytes) {
  if (!Mapped(bytes)) return ::operator new(bytes);
  void* block = mmap(nullptr, MappedLength(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // mmap signals failure with MAP_FAILED, not null; throwing here makes both paths fail alike.
  if (block == MAP_FAILED) throw std::bad_alloc();
  madvise(block, MappedLength(bytes), MADV_HUGEPAGE);  // advice only: a block without huge pages works the same
  return block;
}

void FreeLargeBlock(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  if (!Mapped(bytes)) return ::operator delete(block);
  // Repeats the rounding, since the caller knows only the requested size.
  munmap(block, MappedLength(bytes));
}

}  // namespace regexp::engine
