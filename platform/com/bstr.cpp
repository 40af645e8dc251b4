// BSTR allocation: a 32-bit byte-length prefix, the UTF-16 units, a 0 unit. Entry points: SysAllocString,
// SysAllocStringLen, SysFreeString, SysStringLen (com/oleauto.h). Tests: tests/com/bstr_variant_test.cpp.
//
// The prefix sits in the same block, just before the pointer handed out; the block is 8-byte aligned so that the
// text itself is 4-byte aligned, as on the platform. The live count is process-wide (this library is one per
// process), so a BSTR allocated in a component and freed by the tool balances out.
#include "com/oleauto.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<long> liveStrings{0};
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
constexpr UINT kMaxUnits = 0x7FFFFFF0u / sizeof(OLECHAR);  // byte length must fit the 32-bit prefix
}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  if (length > kMaxUnits) return nullptr;
  const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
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
  std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
  return prefix;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

long SysLiveStringCount() { return liveStrings.load(std::memory_order_relaxed); }
