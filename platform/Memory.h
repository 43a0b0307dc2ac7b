// Large working memory for decoder models (PPMd asks for up to 128 MiB and
// walks it at random): whole pages from the system, on huge pages where the
// system offers them, so the walk takes fewer page faults and TLB misses.
#pragma once

#include <cstddef>

// Zero-filled memory of Size bytes, or null when it cannot be had. Huge pages
// only when asked: the system zeroes a whole 2 MiB page at its first touch,
// which costs more than it saves for a model that a short stream barely uses.
void* AllocateLarge(size_t Size, bool HugePages);
// Gives back what AllocateLarge returned for the same Size (null is ignored).
void FreeLarge(void* P, size_t Size);
