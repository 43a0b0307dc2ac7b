// Decoders written as objects: state in members, Decode() over the driver's
// primitives (ReadInputChunk, WriteOutput, FailEntry).
#pragma once

#include "extract/Decompress.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class TStreamDecoder {
public:
  virtual ~TStreamDecoder() = default;
  // False when the decoder's memory could not be had.
  virtual bool Prepare() { return true; }
  virtual void Decode() = 0;
};

// Memory the libraries may take for one entry: a hostile header must not make
// them allocate without bound. Entries above these fail with errUnsupported.
inline constexpr uint64_t kLzmaDictionaryLimit = uint64_t(256) << 20; // LZMA and xz
inline constexpr int kZstdWindowLogLimit = 28;                        // zstd: 256 MiB

std::unique_ptr<TStreamDecoder> MakeBzip2Decoder();
std::unique_ptr<TStreamDecoder> MakeZipLzmaDecoder(); // ZIP's LZMA header, then raw LZMA
std::unique_ptr<TStreamDecoder> MakeXzDecoder();
std::unique_ptr<TStreamDecoder> MakeZstdDecoder();
