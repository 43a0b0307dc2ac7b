/*
 * Sizes the block that TLzWindow decodes into and empties it. Drain hands the bytes past the
 * history to WriteOutput, then slides the last History bytes to the front.
 */
#include "extract/common/window.h"

#include <new>

namespace {
constexpr uint32_t kChunk = 65536;
} // namespace

bool TLzWindow::Init(uint32_t History, TWindowFill Fill) {
  // A 32 KiB history gives a 64 KiB chunk; a 128 KiB history gives a 128 KiB chunk.
  const uint32_t Chunk = std::max(kChunk, History);
  try {
    // 8-byte moves may write 7 bytes past a piece that starts below the limit.
    FBuf.assign(size_t(History) + Chunk + kPiece + 16, Fill == wfSpaces ? ' ' : 0);
  } catch (const std::bad_alloc&) {
    FBuf = {};
    return false;
  }
  FHistory = History;
  FPos = History;
  FLimit = History + Chunk;
  FDrained = 0;
  FSeenBefore = 0;
  FReject = Fill == wfRejectBeforeStart;
  FStopped = false;
  return true;
}

void TLzWindow::Drain() {
  const uint32_t New = FPos - FHistory;
  if (!FStopped && !WriteOutput(FBuf.data() + FHistory, int32_t(New))) FStopped = true;
  FDrained += New;
  std::memmove(FBuf.data(), FBuf.data() + New, FHistory);
  FPos = FHistory;
}
