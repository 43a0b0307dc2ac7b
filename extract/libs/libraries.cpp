#include "extract/libs/Libraries.h"

// The names come from the build: the SONAMEs of the libraries whose headers
// were compiled in.
const char* const kLibBz2Name = KIVZIP_LIBBZ2_SONAME;
const char* const kLibLzmaName = KIVZIP_LIBLZMA_SONAME;
const char* const kLibZstdName = KIVZIP_LIBZSTD_SONAME;

namespace {
bool Ready(bool Loaded, const char* Method, const char* Library, std::string& Why) {
  if (!Loaded)
    Why = std::string(Method) + " entry: the library " + Library + " could not be loaded";
  return Loaded;
}
} // namespace

bool Bzip2Ready(std::string& Why) {
  return Ready(LibBz2(), "bzip2", kLibBz2Name, Why);
}
bool LzmaReady(std::string& Why) {
  return Ready(LibLzma(), "LZMA", kLibLzmaName, Why);
}
bool XzReady(std::string& Why) {
  return Ready(LibLzma(), "xz", kLibLzmaName, Why);
}
bool ZstdReady(std::string& Why) {
  return Ready(LibZstd(), "Zstandard", kLibZstdName, Why);
}
