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

// The libraries these decoders open on first use, by the names the system
// loader knows them by.
extern const char* const kLibBz2Name;
extern const char* const kLibLzmaName;
extern const char* const kLibZstdName;

// Whether each method's library can be loaded; the words when not.
bool Bzip2Ready(std::string& Why);
bool LzmaReady(std::string& Why);
bool XzReady(std::string& Why);
bool ZstdReady(std::string& Why);

std::unique_ptr<TStreamDecoder> MakeBzip2Decoder(const TMethodRow& Row);
std::unique_ptr<TStreamDecoder> MakeZipLzmaDecoder(const TMethodRow& Row);
std::unique_ptr<TStreamDecoder> MakeXzDecoder(const TMethodRow& Row);
std::unique_ptr<TStreamDecoder> MakeZstdDecoder(const TMethodRow& Row);

// How large entries use threads. Threads: 0 = LibThreads() decides,
// 1 = everything on the calling thread (bzip2 blocks, xz blocks).
// Bzip2FalseCutEvery (tests): every Nth bzip2 block is cut in the middle as
// if a block signature stood there by chance.
struct TLibTuning {
  unsigned Threads = 0;
  unsigned Bzip2FalseCutEvery = 0;
};
TLibTuning& LibTuning();
// Entries below this many bytes decode on the calling thread.
inline constexpr int64_t kThreadedMinimum = int64_t(1) << 20;
// Threads for one entry of at least kThreadedMinimum bytes: the tuning, or
// on machines of four cores and more their idle cores and this one.
unsigned LibThreads();
