/*
 * Builders that lay out ARJ, LZH, ARC and RAR archives byte by byte from plain entry descriptions,
 * plus helpers for listing, scratch files, time zones and generated text. Each builder appends
 * little-endian fields to a TBytes and copies entry data verbatim, so a stated size, header size
 * or CRC can disagree with the data. Size32 and Unpacked32 supply the data's own length whenever a
 * size is not stated. Listing goes through ListArchive on a file written to a scratch directory,
 * and Lsar runs the external lsar tool for comparison.
 */
#include "tests/support/OldArchives.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <random>

std::string DateText(TDateTime D) {
  return D == 0 ? "" : FormatDateTime("yyyy-mm-dd hh:nn:ss", D);
}

namespace {
// A stated packed size is used even when it disagrees with the data.
uint32_t Size32(const std::vector<uint8_t>& Data, const std::optional<uint32_t>& Stated) {
  return Stated ? *Stated : uint32_t(Data.size());
}
// A negative unpacked size means the data length; other values are cut to 32 bits.
uint32_t Unpacked32(const std::vector<uint8_t>& Data, int64_t Unpacked) {
  return uint32_t(Unpacked < 0 ? int64_t(Data.size()) : Unpacked);
}
} // namespace

std::vector<uint8_t> BuildArj(const TArjArchive& A) {
  TBytes Out;
  // Writes one header: the id, a 16-bit size, the basic part, the CRC of the basic part, each
  // extended header with its own size and CRC, and then a zero size that ends the extended
  // headers. With no entry, it writes the main header with zero sizes and CRC.
  auto Header = [&](const std::string& Name, const std::string& Comment, uint8_t FileType,
                    const TArjEntry* E) {
    TBytes Basic;
    Basic.u8(A.FirstHeaderSize).u8(11).u8(1).u8(E ? E->HostOS : 0).u8(0);
    Basic.u8(E ? E->Method : 0).u8(FileType).u8(0);
    Basic.u32(E ? E->Stamp : 0x2A216000);
    Basic.u32(E ? Size32(E->Data, E->Packed) : 0).u32(E ? Unpacked32(E->Data, E->Unpacked) : 0);
    Basic.u32(E ? E->Crc : 0).u16(0).u16(0x20).u16(0);
    // The fixed fields above take 30 bytes. A larger FirstHeaderSize is filled with zeros, so 34
    // adds 4 bytes; a smaller one adds nothing, though the first byte still states it.
    Basic.zeros(A.FirstHeaderSize > 30 ? A.FirstHeaderSize - 30u : 0u);
    Basic.str(Name).u8(0).str(Comment).u8(0);
    Out.u8(0x60).u8(0xEA).u16(unsigned(Basic.size())).raw(Basic.bytes());
    Out.u32(Crc32Of(Basic.bytes()));
    if (E)
      for (const auto& X : E->ExtHeaders) {
        const std::vector<uint8_t> XB(X.begin(), X.end());
        Out.u16(unsigned(X.size())).str(X).u32(Crc32Of(XB));
      }
    Out.u16(0);
  };
  Header(A.Name, A.Comment, 2, nullptr);
  for (const auto& E : A.Entries) {
    Header(E.Name, E.Comment, 0, &E);
    Out.raw(E.Data);
  }
  // An end header is the id followed by a zero basic size.
  if (A.EndMarker) Out.u8(0x60).u8(0xEA).u16(0);
  return Out.bytes();
}

std::vector<uint8_t> BuildLzh(const std::vector<TLzhEntry>& Entries, bool EndMarker) {
  TBytes Out;
  for (const auto& E : Entries) {
    const std::string Method = std::string("-lh") + E.Method + "-";
    TBytes H;
    if (E.Level < 2) {
      // Level 1: the directory extension behind the header when there is one;
      // the packed size counts the extensions.
      TBytes Ext;
      if (E.Level == 1 && !E.Dir.empty()) {
        std::string D = E.Dir;
        for (char& C : D)
          if (C == '/') C = char(0xFF);
        // The size counts the type byte, the name and the following size field, and '/' becomes
        // 0xFF; for Dir "a/b" the size is 6 and the extension is 8 bytes.
        Ext.u16(unsigned(1 + D.size() + 2)).u8(2).str(D).u16(0);
      }
      const std::vector<uint8_t> Exts = Ext.bytes();
      // The first extension's size is stored in the header itself, so its two bytes are dropped
      // from what follows and from the packed size. With Dir "a/b" the header holds 6, six bytes
      // follow it, and Packed is the data size plus 6.
      const size_t FirstExt = Exts.empty() ? 0 : Exts[0] | (Exts[1] << 8);
      const uint32_t Packed =
          E.Packed ? *E.Packed : uint32_t(E.Data.size() + Exts.size() - (Exts.empty() ? 0 : 2));
      H.str(Method).u32(Packed).u32(Unpacked32(E.Data, E.Unpacked));
      H.u32(E.Stamp).u8(E.Attr).u8(E.Level).u8(unsigned(E.Name.size())).str(E.Name).u16(0);
      if (E.Level == 1) H.u8('M').u16(unsigned(FirstExt)); // OS, first extension size
      unsigned Sum = 0;
      // The checksum is the low byte of the sum of every header byte after the size and checksum
      // bytes.
      for (uint8_t B : H.bytes()) Sum += B;
      Out.u8(unsigned(H.size())).u8(Sum & 0xFF).raw(H.bytes());
      if (!Exts.empty()) Out.raw(std::vector<uint8_t>(Exts.begin() + 2, Exts.end()));
    } else {
      // The size before each extension counts its type, data and the next size.
      TBytes All;
      // The name extension has type 1; an optional directory extension follows, and a zero size
      // closes the list.
      All.u16(unsigned(1 + E.Name.size() + 2)).u8(1).str(E.Name);
      if (!E.Dir.empty()) {
        std::string D = E.Dir;
        for (char& C : D)
          if (C == '/') C = char(0xFF);
        All.u16(unsigned(1 + D.size() + 2)).u8(2).str(D);
      }
      All.u16(0);
      H.str(Method).u32(Size32(E.Data, E.Packed)).u32(Unpacked32(E.Data, E.Unpacked));
      H.u32(E.Stamp).u8(E.Attr).u8(2).u16(0).u8('U');
      // The 16-bit total counts itself, the fixed fields and every extension.
      const size_t Total = 2 + H.size() + All.size();
      Out.u16(unsigned(Total)).raw(H.bytes()).raw(All.bytes());
    }
    Out.raw(E.Data);
  }
  if (EndMarker) Out.u8(0);
  return Out.bytes();
}

std::vector<uint8_t> BuildArc(const std::vector<TArcEntry>& Entries, bool EndMarker) {
  TBytes Out;
  for (const auto& E : Entries) {
    // Names are cut or zero-padded to exactly 13 bytes.
    std::string Name = E.Name.substr(0, 13);
    Name.resize(13, '\0');
    Out.u8(0x1A).u8(E.Method).str(Name).u32(Size32(E.Data, E.Packed)).u16(E.Date).u16(E.Time);
    Out.u16(E.Crc);
    // Method 1 entries have no unpacked-size field.
    if (E.Method != 1) Out.u32(Unpacked32(E.Data, E.Unpacked));
    Out.raw(E.Data);
  }
  if (EndMarker) Out.u8(0x1A).u8(0);
  return Out.bytes();
}

TRarBlock RarEndBlock() {
  TRarBlock B;
  B.Type = 0x7B;
  B.Flags = 0x4000;
  return B;
}

std::vector<uint8_t> BuildRar(const TRarArchive& A) {
  TBytes Out;
  // A nonzero version byte, followed by one extra zero byte, gives the RAR5-style marker.
  Out.str("Rar!").u8(0x1A).u8(0x07).u8(A.Rar5Marker ? 1 : 0);
  if (A.Rar5Marker) Out.u8(0);
  // The main header has a fixed CRC value and 13 bytes of fields; any MainHeaderSize beyond 13 is
  // padded with zeros.
  Out.u16(0x90CF).u8(0x73).u16(A.MainFlags).u16(A.MainHeaderSize).u16(0).u32(0);
  Out.zeros(A.MainHeaderSize > 13 ? A.MainHeaderSize - 13u : 0u);
  for (const auto& B : A.Blocks) {
    TBytes H;
    if (B.Type == 0x74) {
      // The 0x0100 flag adds the high 32 bits of both sizes before the name.
      H.u32(Size32(B.Data, B.Packed)).u32(Unpacked32(B.Data, B.Unpacked)).u8(0).u32(B.Crc);
      H.u32(B.Stamp).u8(B.Version).u8(uint8_t(B.Method)).u16(unsigned(B.Name.size())).u32(B.Attr);
      if (B.Flags & 0x0100) H.u32(B.HighPacked).u32(B.HighUnpacked);
      H.str(B.Name).raw(B.AfterName);
      if (B.Comment) {
        // Sub-block: CRC, type 75, flags, size, unpacked size, version, method, CRC.
        H.u16(0).u8(0x75).u16(0).u16(unsigned(13 + B.Comment->size()));
        H.u16(unsigned(B.Comment->size())).u8(15).u8(0x30).u16(0).str(*B.Comment);
      }
    } else {
      // Other blocks carry a data size only when flag 0x8000 is set.
      if (B.Flags & 0x8000) H.u32(Size32(B.Data, B.Packed));
      H.raw(B.HeaderRest);
    }
    // Unless overridden, the size is the 7 fixed bytes (CRC, type, flags, size) plus the fields;
    // the header CRC is always written as zero.
    const unsigned Size = B.HeaderSize ? *B.HeaderSize : unsigned(7 + H.size());
    Out.u16(0).u8(B.Type).u16(B.Flags).u16(Size).raw(H.bytes()).raw(B.Data);
  }
  return Out.bytes();
}

std::string RarUnicodeNameField(const std::string& Oem, const std::u16string& Name) {
  // The most frequent high half goes into the first byte.
  std::map<unsigned, int> Highs;
  for (char16_t C : Name)
    if (C >> 8) ++Highs[C >> 8];
  unsigned High = 0;
  // Ties keep the smaller high byte, because only a strictly greater count replaces the choice.
  for (const auto& [H, Count] : Highs)
    if (!High || Count > Highs[High]) High = H;
  std::string Packed(1, char(High));
  std::string Group;
  unsigned Commands = 0;
  int InGroup = 0;
  auto Flush = [&] {
    // Each character takes two bits, with the first character highest. A short last group is
    // shifted left so its commands still start at the top; two characters with commands 0 and 1
    // give 0x10.
    Packed += char(Commands << (2 * (4 - InGroup)));
    Packed += Group;
    Group.clear();
    Commands = 0;
    InGroup = 0;
  };
  for (char16_t C : Name) {
    unsigned Cmd;
    // Command 0 is a zero high byte, and command 1 is the chosen high byte. Command 2 writes both
    // bytes, low byte first.
    if ((C >> 8) == 0) {
      Cmd = 0;
      Group += char(C & 0xFF);
    } else if ((C >> 8) == High) {
      Cmd = 1;
      Group += char(C & 0xFF);
    } else {
      Cmd = 2;
      Group += char(C & 0xFF);
      Group += char(C >> 8);
    }
    Commands = (Commands << 2) | Cmd;
    if (++InGroup == 4) Flush();
  }
  if (InGroup) Flush();
  // The field is the OEM name, a zero byte, and then the packed Unicode form.
  return Oem + '\0' + Packed;
}

TListing ListQuietly(const std::string& Path, const std::string& Spec) {
  TKivZip Zip(nullptr);
  Zip.SetExtractType(dirUserDef);
  Zip.SetFileSpec(Spec);
  return ListArchive(Zip, Path);
}

TListing ListBytes(const std::vector<uint8_t>& Bytes, const std::string& Spec) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "archive", Bytes);
  return ListQuietly(Dir / "archive", Spec);
}

json Lsar(const std::string& Path) {
  std::string Out;
  // A nonzero exit or unparsable output gives a null JSON value.
  if (RunCommand("lsar -j " + ShellQuote(Path) + " 2>/dev/null", &Out) != 0) return nullptr;
  const json J = json::parse(Out, nullptr, false);
  return J.is_discarded() ? json(nullptr) : J;
}

std::string ManifestBytes(const std::string& Utf8) {
  std::string Out;
  // Decodes one- and two-byte UTF-8 into single bytes; C3 A9 becomes E9.
  for (size_t I = 0; I < Utf8.size();) {
    const uint8_t C = uint8_t(Utf8[I]);
    if (C < 0x80) {
      Out += char(C);
      ++I;
    } else { // two-byte sequences only: code points up to 255
      Out += char(((C & 0x1F) << 6) | (uint8_t(Utf8[I + 1]) & 0x3F));
      I += 2;
    }
  }
  return Out;
}

TScopedTZ::TScopedTZ(const char* Zone) {
  // The previous TZ is kept only when it was set, so the destructor can tell restoring from
  // unsetting.
  if (const char* Old = std::getenv("TZ")) FOld = Old;
  ::setenv("TZ", Zone, 1);
  ::tzset();
}

TScopedTZ::~TScopedTZ() {
  if (FOld)
    ::setenv("TZ", FOld->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

void MakeFile(const TScratchDir& Dir, const std::string& Name, const std::string& Text,
              const std::string& Stamp) {
  const fs::path P = Dir.Path() / Name;
  // Parent directories are created first, so Name may contain subdirectories. The modification
  // time comes from touch -t with Stamp.
  fs::create_directories(P.parent_path());
  WriteFileText(P.string(), Text);
  RunCommand("touch -t " + Stamp + " " + ShellQuote(P.string()));
}

std::string Words(size_t Size, unsigned Seed) {
  static const char* const kWords[] = {"archive ", "header ", "listing ", "entry ", "method ",
                                       "packed ",  "name ",   "walk ",    "date\n"};
  std::mt19937 Rng(Seed);
  std::string S;
  while (S.size() < Size) S += kWords[Rng() % std::size(kWords)];
  S.resize(Size);
  return S;
}

std::string Noise(size_t Size, unsigned Seed) {
  std::mt19937 Rng(Seed);
  std::string S(Size, '\0');
  // Each byte is the low eight bits of one generator output, so a seed always gives the same
  // bytes.
  for (char& C : S) C = char(Rng() & 0xFF);
  return S;
}
