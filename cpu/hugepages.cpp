#include "cpu/hugepages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace cpu {

void AdviseHugePages(const void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (at + kHuge - 1) / kHuge * kHuge;
  const std::uintptr_t end = (at + bytes) / kHuge * kHuge;
  // A failure (no huge pages in this kernel, a range it refuses) leaves
  // the pages as they were, which is all the advice can change.
  if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace cpu
