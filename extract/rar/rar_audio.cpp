/*
 * Rebuilds each byte as a weighted prediction from the previous byte and recent deltas, less the
 * packed error. It also tallies how far each candidate that would move one weight up or down would
 * have erred. Every 32 bytes the candidate with the smallest tally moves its weight one step, and
 * the tallies restart.
 */
#include "extract/rar/rar_audio.h"

#include <cstdlib>

namespace {
// Nudges weight K[(Best - 1) / 2] down (odd Best) or up, within -17..16.
void Adjust(int32_t* K, unsigned Best) {
  // Best 0 is the candidate with no weight term, so nothing moves; Best 3 lowers K[1] and Best 4
  // raises it.
  if (!Best) return;
  int32_t& W = K[(Best - 1) / 2];
  if (Best & 1) {
    if (W >= -16) --W;
  } else if (W < 16) {
    ++W;
  }
}

// Ties keep the lower index, and every tally is zeroed for the next period.
unsigned LeastIndex(uint32_t* Dif, unsigned N) {
  unsigned Best = 0;
  uint32_t Min = Dif[0];
  Dif[0] = 0;
  for (unsigned J = 1; J < N; ++J) {
    if (Dif[J] < Min) {
      Min = Dif[J];
      Best = J;
    }
    Dif[J] = 0;
  }
  return Best;
}
} // namespace

uint8_t TRarAudioPredictor::Next(uint8_t Packed) {
  D[2] = D[1];
  D[1] = PrevDelta - D[0];
  D[0] = PrevDelta;
  const uint32_t Predicted =
      ((uint32_t(int32_t(8 * Prev) + K[0] * D[0] + K[1] * D[1] + K[2] * D[2]) >> 3) & 0xFF);
  const uint8_t Out = uint8_t(Predicted - Packed);
  PrevDelta = int8_t(uint8_t(Out - Prev));
  Prev = Out;
  const int32_t E = int32_t(int8_t(Packed)) << 3;
  Dif[0] += uint32_t(std::abs(E));
  Dif[1] += uint32_t(std::abs(E - D[0]));
  Dif[2] += uint32_t(std::abs(E + D[0]));
  Dif[3] += uint32_t(std::abs(E - D[1]));
  Dif[4] += uint32_t(std::abs(E + D[1]));
  Dif[5] += uint32_t(std::abs(E - D[2]));
  Dif[6] += uint32_t(std::abs(E + D[2]));
  // Count starts at 0, so this adapts on the first byte; the 2.x predictor increments first and
  // adapts on the 32nd.
  if ((Count++ & 0x1F) == 0) Adjust(K, LeastIndex(Dif, 7));
  return Out;
}

uint8_t TRar20AudioPredictor::Next(uint8_t Packed, int32_t& ChannelDelta) {
  D[3] = D[2];
  D[2] = D[1];
  D[1] = PrevDelta - D[0];
  D[0] = PrevDelta;
  const int32_t Predicted = (8 * Prev + K[0] * D[0] + K[1] * D[1] + K[2] * D[2] + K[3] * D[3] +
                             K[4] * ChannelDelta) >> 3;
  const uint8_t Out = uint8_t(Predicted - Packed);
  const int32_t E = int32_t(int8_t(Packed)) << 3;
  const int32_t Terms[5] = {D[0], D[1], D[2], D[3], ChannelDelta};
  Dif[0] += uint32_t(std::abs(E));
  for (unsigned J = 0; J < 5; ++J) {
    Dif[1 + 2 * J] += uint32_t(std::abs(E - Terms[J]));
    Dif[2 + 2 * J] += uint32_t(std::abs(E + Terms[J]));
  }
  ChannelDelta = PrevDelta = int8_t(uint8_t(Out - Prev));
  Prev = Out;
  if ((++Count & 0x1F) == 0) Adjust(K, LeastIndex(Dif, 11));
  return Out;
}
