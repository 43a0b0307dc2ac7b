// The wildcard matcher on two strings split at the first NUL, both ways
// round; it must finish quickly whatever the stars.
#include "archive/KivZip.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 1024) return 0;
  const std::string All(reinterpret_cast<const char*>(Data), Size);
  const size_t Nul = All.find('\0');
  const std::string A = All.substr(0, Nul);
  const std::string B = Nul == std::string::npos ? std::string() : All.substr(Nul + 1);
  return WildcardMatch(A, B) && WildcardMatch(B, A) && Size == 0;
}
