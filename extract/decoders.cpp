// Method number -> decoder. Stored entries (method 0) are copied by the driver.
#include "extract/Decompress.h"

bool PrepareInflate();
void Inflate();
void ReleaseInflate();

namespace {
const TMethodDecoder kInflate{PrepareInflate, Inflate, ReleaseInflate};
} // namespace

const TMethodDecoder* DecoderFor(uint16_t Method) {
  switch (Method) {
  case 8: return &kInflate;
  default:
    return nullptr;
  }
}
