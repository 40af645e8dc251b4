// BSTR allocation: a 32-bit byte-length prefix, the UTF-16 units, a 0 unit. Entry points: SysAllocString,
// SysAllocStringLen, SysFreeString, SysStringLen (com/oleauto.h). Tests: tests/com/bstr_variant_test.cpp.
//
// The prefix sits in the same block, just before the pointer handed out; the block is 8-byte aligned so that the
// text itself is 4-byte aligned, as on the platform. The live count is process-wide (this library is one per
// process), so a BSTR allocated in a component and freed by the tool balances out.
//
// Short strings are made and freed by the million (one per value of a match listing), so blocks of up to
// kCachedBytes come in size classes of kClassBytes and a freed one is kept, a few per class, in a cache of the
// freeing thread, where the next allocation of that class finds it. A block's class follows from its prefix,
// so any thread may free any string. Long strings (a whole source text, a replaced text: tens of megabytes)
// are mapped directly, in whole huge pages with the kernel advised to back them so: a 20 MB text then takes
// about ten page faults where 4 KiB pages take five thousand, which cost more than writing the text. Both
// the cache and the mapping are off in the sanitizer build, so that a use after free of a string is still
// caught there.
#include "com/oleauto.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace {
std::atomic<long> liveStrings{0};
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
constexpr UINT kMaxUnits = 0x7FFFFFF0u / sizeof(OLECHAR);  // byte length must fit the 32-bit prefix

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnBlocks = false;
#else
constexpr bool kOwnBlocks = true;
#endif
#else
constexpr bool kOwnBlocks = true;
#endif

constexpr std::size_t kClassBytes = 16;
constexpr std::size_t kClasses = 8;  // blocks up to 128 bytes: texts up to 61 units
constexpr std::size_t kCachedBytes = kClasses * kClassBytes;
constexpr std::size_t kBlocksPerClass = 2;

// Trivially destructible and zero-initialised, in the initial-exec model, so that reaching it is one load off
// the thread pointer (this library is loaded with the program or by a component that links it, and the cache
// fits the static TLS reserve if it is loaded later).
struct BlockCache {
  void* blocks[kClasses][kBlocksPerClass];
  unsigned char counts[kClasses];
  bool armed;   // the thread-end release below is registered
  bool closed;  // the thread is ending: blocks go straight back to the allocator
};
[[gnu::tls_model("initial-exec")]] thread_local BlockCache blockCache;

// Gives the cached blocks back when the thread ends; registered the first time a block is cached.
struct CacheRelease {
  bool registered = false;
  ~CacheRelease() {
    blockCache.closed = true;
    for (std::size_t c = 0; c < kClasses; ++c)
      for (unsigned char i = 0; i < blockCache.counts[c]; ++i) std::free(blockCache.blocks[c][i]);
    std::memset(blockCache.counts, 0, sizeof blockCache.counts);
  }
};
thread_local CacheRelease cacheRelease;

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::size_t kMappedBytes = std::size_t{4} << 20;  // blocks of this size and more are mapped

// The size class of a block of blockBytes (prefix, units, terminator), or kClasses when it is not cached.
std::size_t ClassOf(std::size_t blockBytes) {
  return kOwnBlocks && blockBytes <= kCachedBytes ? (blockBytes - 1) / kClassBytes : kClasses;
}

bool Mapped(std::size_t blockBytes) { return kOwnBlocks && blockBytes >= kMappedBytes; }
std::size_t MappedLength(std::size_t blockBytes) { return (blockBytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1); }

void* MapBlock(std::size_t blockBytes) {
  const std::size_t length = MappedLength(blockBytes);
  void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  madvise(block, length, MADV_HUGEPAGE);  // advice only: a block without huge pages works the same
  return block;
}

void* TakeBlock(std::size_t blockBytes) {
  if (Mapped(blockBytes)) return MapBlock(blockBytes);
  const std::size_t c = ClassOf(blockBytes);
  if (c == kClasses) return std::malloc(blockBytes);
  if (unsigned char& count = blockCache.counts[c]; count > 0) return blockCache.blocks[c][--count];
  return std::malloc((c + 1) * kClassBytes);  // the class's full size, so that any text of the class fits
}

void GiveBlock(void* block, std::size_t blockBytes) {
  if (Mapped(blockBytes)) {
    munmap(block, MappedLength(blockBytes));
    return;
  }
  const std::size_t c = ClassOf(blockBytes);
  if (c == kClasses || blockCache.closed) return std::free(block);
  unsigned char& count = blockCache.counts[c];
  if (count == kBlocksPerClass) return std::free(block);
  if (!blockCache.armed) {
    blockCache.armed = true;
    cacheRelease.registered = true;  // first use on this thread: registers its destructor
  }
  blockCache.blocks[c][count++] = block;
}

std::size_t BlockBytes(std::size_t textBytes) { return kPrefix + textBytes + sizeof(OLECHAR); }
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxUnits) return nullptr;
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(TakeBlock(BlockBytes(bytes)));
  if (!block) return nullptr;
  const std::uint32_t prefix = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &prefix, kPrefix);
  auto* units = reinterpret_cast<OLECHAR*>(block + kPrefix);
  if (text) std::memcpy(units, text, bytes);
  units[length] = 0;
  liveStrings.fetch_add(1, std::memory_order_relaxed);
  return units;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  UINT length = 0;
  while (text[length]) ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  if (!text) return;
  liveStrings.fetch_sub(1, std::memory_order_relaxed);
  GiveBlock(reinterpret_cast<unsigned char*>(text) - kPrefix, BlockBytes(SysStringByteLen(text)));
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
  return prefix;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

long SysLiveStringCount() { return liveStrings.load(std::memory_order_relaxed); }
