// Large working memory for decoder models (PPMd asks for up to 128 MiB and
// walks it at random): whole pages from the system, on huge pages where the
// system offers them, so the walk takes fewer page faults and TLB misses.
#pragma once

#include <cstddef>

// Zero-filled memory of Size bytes, or null when it cannot be had.
void* AllocateLarge(size_t Size);
// Asks for huge pages for the rest of what AllocateLarge gave. Not from the
// start: the system zeroes a whole 2 MiB page at its first touch, which costs
// more than it saves while a short stream barely uses the model.
void PreferHugePages(void* P, size_t Size);
// Gives back what AllocateLarge returned for the same Size (null is ignored).
void FreeLarge(void* P, size_t Size);

// Zero-filled memory of Size bytes straight from the system, or null: its
// pages are taken (each a page fault) only when first touched, where a
// zero-filled heap block is written whole at once.
void* AllocateUntouched(size_t Size);
// Gives back what AllocateUntouched returned for the same Size.
void FreeUntouched(void* P, size_t Size);
