/*
 * Converts archive names and comments to UTF-8. Valid UTF-8 passes through unchanged, other bytes
 * are read as code page 437 through a table, and Shift JIS goes through iconv only after its byte
 * shape checks out. PutUtf8 is the one encoder that the table and UTF-16 paths share.
 */
#include "platform/Text.h"

#include <cerrno>
#include <iconv.h>

namespace {
// UTF-16 values for bytes 0x80 through 0xFF, indexed by byte minus 0x80; bytes below 0x80 map to
// themselves.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Encodes one code point in one to four bytes. Example: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80
// | 0x29).
void PutUtf8(std::string& Out, unsigned C) {
  if (C < 0x80) {
    Out += char(C);
  } else if (C < 0x800) {
    Out += char(0xC0 | (C >> 6));
    Out += char(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += char(0xE0 | (C >> 12));
    Out += char(0x80 | ((C >> 6) & 0x3F));
    Out += char(0x80 | (C & 0x3F));
  } else {
    Out += char(0xF0 | (C >> 18));
    Out += char(0x80 | ((C >> 12) & 0x3F));
    Out += char(0x80 | ((C >> 6) & 0x3F));
    Out += char(0x80 | (C & 0x3F));
  }
}

bool IsShiftJisLead(unsigned C) {
  return (C >= 0x81 && C <= 0x9F) || (C >= 0xE0 && C <= 0xFC);
}
bool IsShiftJisTrail(unsigned C) {
  return C >= 0x40 && C <= 0xFC && C != 0x7F;
}
} // namespace

// Rejects stray continuation bytes, truncated sequences, overlong forms, values past 0x10FFFF and
// surrogates. Example: 0xC0 0x80 decodes to 0, below Min 0x80 for two bytes, so it fails.
bool IsValidUtf8(const std::string& S) {
  const auto* P = reinterpret_cast<const unsigned char*>(S.data());
  const size_t N = S.size();
  for (size_t I = 0; I < N;) {
    const unsigned C = P[I];
    size_t Len;
    unsigned Min;
    if (C < 0x80) {
      ++I;
      continue;
    } else if ((C & 0xE0) == 0xC0) {
      Len = 2;
      Min = 0x80;
    } else if ((C & 0xF0) == 0xE0) {
      Len = 3;
      Min = 0x800;
    } else if ((C & 0xF8) == 0xF0) {
      Len = 4;
      Min = 0x10000;
    } else {
      return false;
    }
    if (I + Len > N) return false;
    // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    unsigned V = C & (0x7F >> Len);
    for (size_t K = 1; K < Len; ++K) {
      if ((P[I + K] & 0xC0) != 0x80) return false;
      V = (V << 6) | (P[I + K] & 0x3F);
    }
    if (V < Min || V > 0x10FFFF || (V >= 0xD800 && V <= 0xDFFF)) return false;
    I += Len;
  }
  return true;
}

std::string Cp437ToUtf8(const std::string& S) {
  std::string Out;
  Out.reserve(S.size());
  for (unsigned char C : S) PutUtf8(Out, C < 0x80 ? C : kCp437High[C - 0x80]);
  return Out;
}

// Code page 437 accepts every byte, so this always yields UTF-8.
std::string ArchiveTextToUtf8(const std::string& S) {
  return IsValidUtf8(S) ? S : Cp437ToUtf8(S);
}

// Returns false, leaving Out untouched, on pure ASCII, on a high byte that is neither half-width
// katakana nor a lead byte with a valid trail byte, or when iconv rejects the bytes.
bool ShiftJisToUtf8(const std::string& S, std::string& Out) {
  // The shape first: iconv alone would take some stray bytes as characters.
  bool High = false;
  for (size_t I = 0; I < S.size(); ++I) {
    const unsigned C = static_cast<unsigned char>(S[I]);
    if (C < 0x80) continue;
    High = true;
    if (C >= 0xA1 && C <= 0xDF) continue; // half-width katakana
    if (!IsShiftJisLead(C) || I + 1 >= S.size() ||
        !IsShiftJisTrail(static_cast<unsigned char>(S[I + 1])))
      return false;
    ++I;
  }
  if (!High) return false;
  iconv_t Cd = iconv_open("UTF-8", "CP932");
  if (Cd == iconv_t(-1)) return false;
  std::string R(S.size() * 3 + 4, '\0');
  char* In = const_cast<char*>(S.data());
  size_t InLeft = S.size();
  char* Dst = R.data();
  size_t DstLeft = R.size();
  // Code points the code page leaves undefined fail here.
  const bool Ok = iconv(Cd, &In, &InLeft, &Dst, &DstLeft) != size_t(-1) && InLeft == 0;
  iconv_close(Cd);
  if (!Ok) return false;
  R.resize(R.size() - DstLeft);
  Out = std::move(R);
  return true;
}

// Joins a valid surrogate pair into one code point, and turns a lone surrogate into U+FFFD.
// Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string Utf16ToUtf8(const std::u16string& S) {
  std::string Out;
  for (size_t I = 0; I < S.size(); ++I) {
    unsigned C = S[I];
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < S.size() && S[I + 1] >= 0xDC00 &&
        S[I + 1] <= 0xDFFF) {
      C = 0x10000 + ((C - 0xD800) << 10) + (S[I + 1] - 0xDC00);
      ++I;
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      C = 0xFFFD;
    }
    PutUtf8(Out, C);
  }
  return Out;
}

// Every byte 32 or below counts as blank, control bytes included; bytes 128 and above are kept.
std::string Trim(const std::string& S) {
  size_t B = 0, E = S.size();
  while (B < E && static_cast<unsigned char>(S[B]) <= 32) ++B;
  while (E > B && static_cast<unsigned char>(S[E - 1]) <= 32) --E;
  return S.substr(B, E - B);
}
