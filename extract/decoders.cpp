// Method number -> decoder. Stored entries (method 0) are copied by the driver.
#include "extract/Decompress.h"

const TMethodDecoder* DecoderFor(uint16_t Method) {
  switch (Method) {
  default:
    return nullptr;
  }
}
