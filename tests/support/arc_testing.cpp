/*
 * Helpers for the ARC and PAK tests: reading members back out of archive bytes, decoding one
 * member through DecodeArcBuffer with or without a CRC check, and extracting a whole archive
 * through TKivZip with results kept per stored name. Encoders make packed input for the decoders:
 * 0x90 runs, crunch codes from a hashed 12-bit table, and LZW codes packed in groups.
 */
#include "tests/support/ArcTesting.h"

#include "extract/arc/ArcCodecs.h"
#include "extract/Crc16.h"

#include <map>

namespace {
uint32_t Le32(const std::vector<uint8_t>& B, size_t At) {
  return uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 | uint32_t(B[At + 2]) << 16 |
         uint32_t(B[At + 3]) << 24;
}
} // namespace

std::vector<TArcMember> ArcMembers(const std::vector<uint8_t>& A) {
  std::vector<TArcMember> R;
  size_t P = 0;
  while (P + 2 <= A.size() && A[P] == 0x1A && A[P + 1] != 0) {
    const uint8_t Method = A[P + 1];
    // Method 1, with or without the top bit, has a 25-byte header without the unpacked size; other
    // methods with the top bit have 41 bytes, the rest 29.
    const size_t Header = (Method & 0x7F) == 1 ? 25 : (Method & 0x80) ? 41 : 29;
    if (P + Header > A.size()) break;
    TArcMember M;
    M.Method = Method;
    for (size_t I = 0; I < 13 && A[P + 2 + I]; ++I) M.Name += char(A[P + 2 + I]);
    const uint32_t Packed = Le32(A, P + 15);
    M.Crc = uint16_t(A[P + 23] | A[P + 24] << 8);
    M.Unpacked = Header == 25 ? Packed : Le32(A, P + 25);
    P += Header;
    // A truncated header or truncated data ends the walk, keeping the members read before it.
    if (P + Packed > A.size()) break;
    M.Data.assign(A.begin() + long(P), A.begin() + long(P + Packed));
    P += Packed;
    R.push_back(std::move(M));
  }
  return R;
}

uint16_t Crc16Of(const std::vector<uint8_t>& B) {
  return Crc16Update(0, B.data(), B.size());
}

TDecoded DecodeArcAs(uint8_t Method, const std::vector<uint8_t>& Packed,
                     const std::vector<uint8_t>& Original) {
  TDecoded R;
  // Original's size and CRC are passed as the declared ones, so a wrong decode shows in Result.
  const uint16_t Crc = Crc16Of(Original);
  R.Result = DecodeArcBuffer(Method, Packed.data(), Packed.size(), int64_t(Original.size()), R.Out,
                             &R.Detail, &Crc);
  return R;
}

TDecoded DecodeArcUnchecked(uint8_t Method, const std::vector<uint8_t>& Packed, int64_t Declared) {
  TDecoded R;
  R.Result = DecodeArcBuffer(Method, Packed.data(), Packed.size(), Declared, R.Out, &R.Detail);
  return R;
}

std::vector<uint8_t> Rle90ForTest(const std::vector<uint8_t>& D) {
  std::vector<uint8_t> Out;
  // Each 0x90 goes out alone as 0x90 0x00; other runs of 3 to 255 become the byte, 0x90 and the
  // count, and a run of 2 stays two bytes. AAAAB gives A, 0x90, 4, B.
  for (size_t I = 0; I < D.size();) {
    const uint8_t B = D[I];
    if (B == 0x90) {
      Out.insert(Out.end(), {0x90, 0x00});
      ++I;
      continue;
    }
    size_t Run = 1;
    while (I + Run < D.size() && D[I + Run] == B && Run < 255) ++Run;
    Out.push_back(B);
    if (Run >= 3) {
      Out.insert(Out.end(), {0x90, uint8_t(Run)});
    } else if (Run == 2) {
      Out.push_back(B);
    }
    I += Run;
  }
  return Out;
}

// Most significant bit first, with the last byte zero-filled at the bottom: 0xABC and 0x123 at 12
// bits give AB C1 23.
std::vector<uint8_t> PackCodesMsb(const std::vector<std::pair<uint32_t, unsigned>>& Codes) {
  std::vector<uint8_t> Out;
  uint64_t Acc = 0;
  unsigned N = 0;
  for (const auto& [Code, Width] : Codes) {
    Acc = Acc << Width | (Code & ((1u << Width) - 1));
    N += Width;
    while (N >= 8) {
      N -= 8;
      Out.push_back(uint8_t(Acc >> N));
    }
  }
  if (N > 0) Out.push_back(uint8_t(Acc << (8 - N)));
  return Out;
}

// The encoder's side of the hashed table: the same placement, and a map to
// find strings.
std::vector<uint8_t> CrunchForTest(const std::vector<uint8_t>& D, bool NewHash) {
  // Slot numbers are the codes sent; Next links a slot to the one chosen after it on a collision,
  // 0 for none.
  std::vector<bool> Used(4096);
  std::vector<uint16_t> Next(4096);
  std::map<std::pair<int, int>, unsigned> Known;
  unsigned Count = 0;
  auto Add = [&](int Prefix, int B) {
    if (Count == 4096) return;
    // Single bytes have prefix -1, seen as 0xFFFF, so byte 0x41 gets key 0x40.
    const uint32_t Key = (uint32_t(Prefix & 0xFFFF) + uint32_t(B)) & 0xFFFF;
    uint32_t H;
    if (NewHash) {
      H = (Key * 15073u) & 0xFFF;
    } else {
      const uint64_t K = (Key | 0x800) & 0xFFFF;
      H = uint32_t((K * K) >> 6) & 0xFFF;
    }
    // A collision follows the chain to its end, then probes upward from 101 past it, wrapping, for
    // a free slot: H 10 with no chain goes to 111 if that is free.
    if (Used[H]) {
      while (Next[H]) H = Next[H];
      uint32_t F = (H + 101) % 4096;
      while (Used[F]) F = (F + 1) % 4096;
      Next[H] = uint16_t(F);
      H = F;
    }
    Used[H] = true;
    Known[{Prefix, B}] = H;
    ++Count;
  };
  for (int B = 0; B < 256; ++B) Add(-1, B);
  std::vector<std::pair<uint32_t, unsigned>> Codes;
  if (!D.empty()) {
    // Greedy: W is the longest known string; a byte that does not extend it sends W in 12 bits,
    // adds W plus the byte and restarts at that byte.
    unsigned W = Known.at({-1, D[0]});
    for (size_t I = 1; I < D.size(); ++I) {
      const auto It = Known.find({int(W), D[I]});
      if (It != Known.end()) {
        W = It->second;
        continue;
      }
      Codes.push_back({W, 12});
      Add(int(W), D[I]);
      W = Known.at({-1, D[I]});
    }
    Codes.push_back({W, 12});
  }
  return PackCodesMsb(Codes);
}

std::vector<uint8_t> PackLzwGroups(const std::vector<uint32_t>& Codes, unsigned MaxBits) {
  std::vector<uint8_t> Out;
  unsigned Bits = 9;
  uint32_t MaxCode = 511;
  uint32_t Free = 257;
  bool First = true;
  bool Cleared = false;
  std::vector<uint8_t> Group;
  unsigned Used = 0; // bits in Group
  auto Close = [&](bool Pad) {
    if (Used == 0) return;
    Group.resize(Pad ? Bits : (Used + 7) / 8);
    Out.insert(Out.end(), Group.begin(), Group.end());
    Group.clear();
    Used = 0;
  };
  for (const uint32_t C : Codes) {
    // Width changes and clears first pad out the open group. At MaxBits, MaxCode is 1 << MaxBits,
    // which Free never exceeds, so the width stops there: with MaxBits 12, codes are 12 bits from
    // Free 2048 on.
    if (Cleared || Free > MaxCode) {
      Close(true);
      if (Free > MaxCode) {
        ++Bits;
        MaxCode = Bits == MaxBits ? 1u << MaxBits : (1u << Bits) - 1;
      }
      if (Cleared) {
        Bits = 9;
        MaxCode = 511;
        Cleared = false;
      }
    }
    if (Used == Bits * 8) Close(true);
    Group.resize(Bits + 4);
    for (unsigned K = 0; K < Bits; ++K)
      if (C >> K & 1) Group[(Used + K) / 8] |= uint8_t(1 << ((Used + K) % 8));
    Used += Bits;
    // The first code defines nothing; 256 clears and restarts Free at 256; every other code
    // defines one string until Free reaches 1 << MaxBits.
    if (First) {
      First = false;
    } else if (C == 256) {
      Cleared = true;
      Free = 256;
    } else if (Free < (1u << MaxBits)) {
      ++Free;
    }
  }
  Close(false);
  return Out;
}

// Records per stored name the entry's result, ErrorDetail and the bytes read back from the target;
// a repeated stored name keeps the last one.
std::map<std::string, TExtractedEntry> ExtractArcFrom(const std::string& Path,
                                                      const std::string& Dir, TKivError* Result) {
  std::map<std::string, TExtractedEntry> Out;
  TKivZip Zip(nullptr);
  Zip.SetExtractAnyKind(true);
  Zip.SetFileName(Path);
  Zip.SetFileSpec("*");
  Zip.SetExtractDir(Dir);
  Zip.OnExtractErr = [](TObject*&, const std::string&, const std::string&, TKivError Code,
                        bool& Action) { Action = Code == errFExists; };
  Zip.OnEntryDone = [&](TObject*&, const std::string& Target, TKivError R) {
    Out[Zip.StoredName] = {R, Zip.ErrorDetail, ReadFileBytes(Target)};
  };
  const TKivError R = Zip.Extract("*", 0);
  if (Result) *Result = R;
  return Out;
}
