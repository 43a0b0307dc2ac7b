// PPMd variant I (ZIP method 98).
#pragma once

#include "extract/common/decoder.h"

#include <cstdint>
#include <memory>

// Model memory an entry may ask for. The header can name up to 256 MiB; 7-Zip's
// largest preset (-mx=9) asks for 128 MiB, so that is where entries stop
// being decoded (errUnsupported) rather than let a hostile header take more.
inline constexpr uint64_t kZipPpmdMemoryLimit = uint64_t(128) << 20;

std::unique_ptr<TStreamDecoder> MakeZipPpmdDecoder(const TMethodRow& Row);
