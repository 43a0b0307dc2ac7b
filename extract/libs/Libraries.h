// libbz2, liblzma and libzstd, opened when the first entry of their method is
// decoded (see platform/SharedLibrary.h). The driver asks the method row's
// Ready check (LibDecoders.h) before it makes a decoder, so inside a decoder
// its table is there.
#pragma once

#include "extract/libs/LibDecoders.h"
#include "platform/SharedLibrary.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

// clang-format off
#define KIVZIP_BZ2_FUNCTIONS(X) \
  X(BZ2_bzDecompressInit) X(BZ2_bzDecompress) X(BZ2_bzDecompressEnd) X(BZ2_bzBuffToBuffCompress)
#define KIVZIP_LZMA_FUNCTIONS(X) \
  X(lzma_code) X(lzma_end) X(lzma_raw_decoder) X(lzma_stream_decoder) X(lzma_stream_decoder_mt)
#define KIVZIP_ZSTD_FUNCTIONS(X) \
  X(ZSTD_createDCtx) X(ZSTD_freeDCtx) X(ZSTD_DCtx_setParameter) X(ZSTD_decompressStream) \
  X(ZSTD_isError) X(ZSTD_getErrorCode)
// clang-format on

struct TLibBz2 {
  KIVZIP_LIBRARY_TABLE(KIVZIP_BZ2_FUNCTIONS)
};
struct TLibLzma {
  KIVZIP_LIBRARY_TABLE(KIVZIP_LZMA_FUNCTIONS)
};
struct TLibZstd {
  KIVZIP_LIBRARY_TABLE(KIVZIP_ZSTD_FUNCTIONS)
};

// Null when the library or one of its functions is missing.
inline const TLibBz2* LibBz2() {
  return LoadLibraryTable<TLibBz2>(kLibBz2Name);
}
inline const TLibLzma* LibLzma() {
  return LoadLibraryTable<TLibLzma>(kLibLzmaName);
}
inline const TLibZstd* LibZstd() {
  return LoadLibraryTable<TLibZstd>(kLibZstdName);
}
