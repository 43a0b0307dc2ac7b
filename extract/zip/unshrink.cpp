// Unshrink: ZIP method 1, dynamic LZW with 9- to 13-bit codes. Code 256 is a
// control code: 256,1 widens the codes by one bit, 256,2 frees every string
// code that no other code extends (partial clear). The first code is a plain
// byte; each later data code defines the previous code's string followed by
// the first byte of its own. The entry ends where the compressed data ends.
#include "extract/Decompress.h"
#include "extract/LegacyStreams.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {
constexpr int32_t kFreeCode = -1;
constexpr uint32_t kControlCode = 256;
constexpr uint32_t kFirstStringCode = 257;
constexpr uint32_t kCodeCount = 8192;
constexpr uint8_t kMaxCodeSize = 13;

struct TCodeEntry {
  int16_t Prefix;    // code of the string without its last byte; kFreeCode if none
  uint8_t Suffix;    // last byte of the string
  uint16_t Children; // defined codes whose Prefix is this code
};

struct TUnshrinkUnit {
  std::unique_ptr<TCodeEntry[]> CodeTable;
  std::unique_ptr<uint16_t[]> FreeList;  // element FreeIndex - 257
  uint32_t FreeIndex = 0;                // above 8191: no code is free
  std::unique_ptr<uint16_t[]> CodeStack; // a string backwards; PartialClear's list
  // Length of each code's string when it was defined: lets a string be
  // written straight into the output, last byte first. Only a hint: a chain
  // that disagrees (damaged data) is unwound through CodeStack instead.
  std::unique_ptr<uint16_t[]> CodeLength;
};
TUnshrinkUnit U;

// Defines the next free code as Prefix's string followed by Suffix; nothing
// when every string code is in use.
void AddCode(int32_t Prefix, uint8_t Suffix) {
  if (U.FreeIndex >= kCodeCount) return;
  const uint16_t C = U.FreeList[U.FreeIndex - kFirstStringCode];
  ++U.FreeIndex;
  U.CodeTable[C].Prefix = int16_t(Prefix);
  U.CodeTable[C].Suffix = Suffix;
  ++U.CodeTable[Prefix].Children;
  U.CodeLength[C] = uint16_t(std::min<uint32_t>(U.CodeLength[Prefix] + 1u, kCodeCount + 1));
}

// Frees the string codes nobody extends. A code losing its last child here
// stays: it becomes a leaf only for the next partial clear. The freed codes
// are handed out again lowest first.
void PartialClear() {
  TCodeEntry* const Table = U.CodeTable.get();
  uint16_t* const Stack = U.CodeStack.get();
  uint32_t StackCount = 0;
  for (uint32_t C = kFirstStringCode; C < kCodeCount; ++C) {
    Stack[StackCount] = uint16_t(C); // kept only when C is a leaf: no branch to mispredict
    StackCount += Table[C].Children == 0;
  }
  uint32_t FreeIndex = kCodeCount;
  while (StackCount > 0) {
    const uint16_t C = Stack[--StackCount];
    TCodeEntry& E = Table[C];
    if (E.Prefix != kFreeCode) --Table[E.Prefix].Children;
    E = {kFreeCode, 0, 0};
    U.FreeList[--FreeIndex - kFirstStringCode] = C;
  }
  U.FreeIndex = FreeIndex;
}

// Writes the string of Code (followed by FinChar when Pending) into To,
// Length bytes, last byte first, and sets FinChar to its first byte. False,
// with FinChar unchanged, when the chain is not Length long or does not end
// in a byte.
bool WriteString(const TCodeEntry* Table, int32_t Code, bool Pending, uint32_t Length, uint8_t* To,
                 uint8_t& FinChar) {
  if (Length == 0 || Length > kCodeCount) return false;
  uint32_t I = Length - 1;
  if (Pending) {
    if (I == 0) return false;
    To[I--] = FinChar;
  }
  for (; I > 0; --I) {
    if (Code < int32_t(kFirstStringCode)) return false;
    To[I] = Table[Code].Suffix;
    Code = Table[Code].Prefix;
  }
  if (Code < 0 || Code > 255) return false;
  To[0] = uint8_t(Code);
  FinChar = uint8_t(Code);
  return true;
}
} // namespace

bool PrepareUnshrink() {
  try {
    U.CodeTable = std::make_unique<TCodeEntry[]>(kCodeCount);
    U.FreeList = std::make_unique<uint16_t[]>(kCodeCount - kFirstStringCode);
    U.CodeStack = std::make_unique<uint16_t[]>(kCodeCount);
    U.CodeLength = std::make_unique<uint16_t[]>(kCodeCount);
  } catch (const std::bad_alloc&) {
    U = TUnshrinkUnit();
    return false;
  }
  for (uint32_t C = 0; C < kCodeCount; ++C) {
    U.CodeTable[C] = {kFreeCode, uint8_t(C < 256 ? C : 0), 0};
    U.CodeLength[C] = C < 256 ? 1 : 0;
  }
  for (uint32_t C = kFirstStringCode; C < kCodeCount; ++C)
    U.FreeList[C - kFirstStringCode] = uint16_t(C);
  U.FreeIndex = kFirstStringCode;
  return true;
}

void Unshrink() {
  TBitInput In;
  TByteOutput Out;
  TCodeEntry* const Table = U.CodeTable.get();
  uint16_t* const Stack = U.CodeStack.get();
  uint8_t CodeSize = 9;

  int32_t OldCode = In.ReadBits(CodeSize);
  if (OldCode < 0) return FailEntry(errBadBlock, "no compressed data");
  if (OldCode > 255) return FailEntry(errBadBlock, "first code is not a byte");
  uint8_t FinChar = uint8_t(OldCode);
  Out.WriteByte(FinChar);

  for (;;) {
    if (Out.Stopped()) return;
    int32_t Code = In.ReadBits(CodeSize);
    if (Code < 0) return; // the normal end: the data ends after a whole code

    if (uint32_t(Code) == kControlCode) {
      const int32_t Op = In.ReadBits(CodeSize);
      if (Op == 1) {
        // Wider codes than 13 bits cannot name a table entry.
        if (++CodeSize > kMaxCodeSize) return FailEntry(errBadBlock, "code size above 13 bits");
      } else if (Op == 2) {
        PartialClear();
      } else {
        return FailEntry(errBadBlock, "bad control code");
      }
      continue;
    }

    // CodeSize <= 13, so every code read indexes the table.
    const int32_t InCode = Code;
    // Not defined yet: the string about to be defined, the previous string
    // followed by its own first byte.
    const bool Pending = uint32_t(Code) >= kFirstStringCode && Table[Code].Prefix == kFreeCode;
    const uint32_t Length = Pending ? U.CodeLength[OldCode] + 1u : U.CodeLength[Code];
    if (Out.Room() < Length) Out.Flush();
    if (!WriteString(Table, Pending ? OldCode : Code, Pending, Length, Out.Tail(), FinChar)) {
      // The chain disagrees with its recorded length: unwind it step by step.
      uint32_t StackCount = 0;
      if (Pending) {
        Stack[StackCount++] = FinChar;
        Code = OldCode;
      }
      while (uint32_t(Code) >= kFirstStringCode) {
        const TCodeEntry& E = Table[Code];
        if (E.Prefix == kFreeCode)
          return FailEntry(errBadBlock, "string code refers to a free code");
        if (StackCount >= kCodeCount) {
          Out.Flush();
          return FailEntry(errStackOverflow, "string longer than the code stack");
        }
        Stack[StackCount++] = E.Suffix;
        Code = E.Prefix;
      }
      FinChar = uint8_t(Code);
      Out.WriteByte(FinChar);
      while (StackCount > 0) Out.WriteByte(uint8_t(Stack[--StackCount]));
    } else {
      Out.Advance(Length);
    }
    AddCode(OldCode, FinChar);
    OldCode = InCode;
  }
}

void ReleaseUnshrink() {
  U = TUnshrinkUnit();
}
