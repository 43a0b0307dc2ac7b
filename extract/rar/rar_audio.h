// Adaptive byte predictors of RAR's multimedia compression: each learns its
// weights from which of several candidate predictions erred least over the
// last 32 bytes.
#pragma once

#include <cstdint>

// RAR 2.9-4 audio filter: one channel, three weights.
struct TRarAudioPredictor {
  int32_t K[3] = {};
  int32_t D[3] = {}; // last delta, and its first and second differences
  uint32_t Dif[7] = {};
  uint32_t Count = 0;
  uint32_t Prev = 0;
  int32_t PrevDelta = 0;
  // The byte that follows from the packed byte (the prediction error).
  uint8_t Next(uint8_t Packed);
};

// RAR 2.x multimedia blocks: one channel, five weights, the fifth on the
// delta of the channel decoded just before (ChannelDelta, shared).
struct TRar20AudioPredictor {
  int32_t K[5] = {};
  int32_t D[4] = {};
  uint32_t Dif[11] = {};
  uint32_t Count = 0;
  int32_t Prev = 0;
  int32_t PrevDelta = 0;
  uint8_t Next(uint8_t Packed, int32_t& ChannelDelta);
};
