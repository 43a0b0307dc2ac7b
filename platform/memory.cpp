/*
 * Allocates large blocks straight from anonymous mmap on Linux, aligned to 2 MiB so the kernel may
 * back them with huge pages. Under the address sanitizer, or off Linux, every call falls back to
 * zeroed calloc and free. Each free call must get the size its block was allocated with, because
 * the unmapped length is worked out from it.
 */
#include "platform/Memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVZIP_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KIVZIP_ASAN 1
#endif

#if defined(__linux__) && !defined(KIVZIP_ASAN)
#include <sys/mman.h>

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
size_t Rounded(size_t Size) { return (Size + kHugePage - 1) & ~(kHugePage - 1); }
} // namespace

void* AllocateLarge(size_t Size) {
  // Refuses zero, and any size whose rounding plus the extra huge page would overflow.
  if (Size == 0 || Size > SIZE_MAX - 2 * kHugePage) return nullptr;
  const size_t Length = Rounded(Size);
  // One huge page more, so the block can start on a huge-page boundary.
  void* Raw = mmap(nullptr, Length + kHugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Raw == MAP_FAILED) return nullptr;
  const uintptr_t Start = reinterpret_cast<uintptr_t>(Raw);
  // Example: Start 0x7f0000100000 rounds up to 0x7f0000200000. The 1 MiB before it and the 1 MiB
  // past Aligned + Length are then unmapped.
  const uintptr_t Aligned = (Start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  if (Aligned > Start) munmap(Raw, Aligned - Start);
  if (const size_t Tail = kHugePage - (Aligned - Start))
    munmap(reinterpret_cast<void*>(Aligned + Length), Tail);
  return reinterpret_cast<void*>(Aligned);
}

void PreferHugePages(void* P, size_t Size) {
  if (P) madvise(P, Rounded(Size), MADV_HUGEPAGE); // a hint: small pages where it is refused
}

void FreeLarge(void* P, size_t Size) {
  if (P) munmap(P, Rounded(Size));
}

void* AllocateUntouched(size_t Size) {
  void* P = Size ? mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                 : MAP_FAILED;
  return P == MAP_FAILED ? nullptr : P;
}

void FreeUntouched(void* P, size_t Size) {
  if (P) munmap(P, Size);
}
#else
// Elsewhere, and under the address sanitizer (which watches heap blocks only).
void* AllocateLarge(size_t Size) { return Size ? std::calloc(1, Size) : nullptr; }
void PreferHugePages(void*, size_t) {}
void FreeLarge(void* P, size_t) { std::free(P); }
void* AllocateUntouched(size_t Size) {
  return Size ? std::calloc(1, Size) : nullptr;
}
void FreeUntouched(void* P, size_t) {
  std::free(P);
}
#endif
