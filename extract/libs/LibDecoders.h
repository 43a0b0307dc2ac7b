// Decoders of the methods Debian's libraries decode: bzip2 (ZIP 12), LZMA
// with ZIP's header (14), Zstandard (93) and xz (95).
#pragma once

#include "extract/Decompress.h"
#include "extract/common/decoder.h"

#include <cstdint>
#include <memory>

// Memory the libraries may take for one entry: a hostile header must not make
// them allocate without bound. Entries above these fail with errUnsupported.
inline constexpr uint64_t kLzmaDictionaryLimit = uint64_t(256) << 20; // LZMA and xz
inline constexpr int kZstdWindowLogLimit = 28;                        // zstd: 256 MiB

std::unique_ptr<TStreamDecoder> MakeBzip2Decoder(const TMethodRow& Row);
std::unique_ptr<TStreamDecoder> MakeZipLzmaDecoder(const TMethodRow& Row);
std::unique_ptr<TStreamDecoder> MakeXzDecoder(const TMethodRow& Row);
std::unique_ptr<TStreamDecoder> MakeZstdDecoder(const TMethodRow& Row);
