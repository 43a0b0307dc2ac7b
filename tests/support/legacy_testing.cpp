/*
 * Helpers that run the legacy decoders and the extractor on test bytes. DecodeAs and
 * DecodeUnchecked fill a TEntryFacts, pass the packed buffer to DecodeBuffer and return its
 * result, output and detail. DecodeAs supplies the original's size and CRC, so the decoder's
 * checks apply. DecodeUnchecked turns the CRC check off and takes any declared size and archive
 * kind. ExtractAll writes a ZIP to a scratch directory and extracts every entry through TKivZip,
 * collecting one record per stored name.
 */
#include "tests/support/LegacyTesting.h"

#include "tests/support/legacy_encoders.h"

TDecoded DecodeAs(uint16_t Method, uint16_t Flags, const std::vector<uint8_t>& Packed,
                  const std::vector<uint8_t>& Original) {
  TEntryFacts F;
  F.Method = Method;
  F.Flags = Flags;
  F.CompressedSize = int32_t(Packed.size());
  F.UncompressedSize = int32_t(Original.size());
  F.Crc = Crc32Of(Original);
  TDecoded R;
  R.Result = DecodeBuffer(F, Packed.data(), Packed.size(), R.Out, &R.Detail);
  return R;
}

TDecoded DecodeUnchecked(uint32_t Method, uint16_t Flags, const std::vector<uint8_t>& Packed,
                         int32_t DeclaredSize, TArchiveKind Kind) {
  TEntryFacts F;
  F.Kind = Kind;
  F.Method = Method;
  F.Flags = Flags;
  F.CompressedSize = int32_t(Packed.size());
  F.UncompressedSize = DeclaredSize;
  F.CheckCrc = false;
  TDecoded R;
  R.Result = DecodeBuffer(F, Packed.data(), Packed.size(), R.Out, &R.Detail);
  return R;
}

TZipEntrySpec LegacyEntry(const std::string& Name, uint16_t Method, uint16_t Flags,
                          std::vector<uint8_t> Packed, const std::vector<uint8_t>& Original) {
  TZipEntrySpec E;
  E.Name = Name;
  E.Method = Method;
  E.Flags = Flags;
  E.Data = std::move(Packed);
  E.Crc = Crc32Of(Original);
  E.Unpacked = int64_t(Original.size());
  return E;
}

std::map<std::string, TExtractedEntry> ExtractAllFrom(const std::string& Path,
                                                      const std::string& Dir) {
  std::map<std::string, TExtractedEntry> Out;
  TKivZip Zip(nullptr);
  Zip.SetFileName(Path);
  Zip.SetFileSpec("*"); // names without a dot too
  Zip.SetExtractDir(Dir);
  // Action is set only for errFExists; every other extraction error leaves it false.
  Zip.OnExtractErr = [](TObject*&, const std::string&, const std::string&, TKivError Code,
                        bool& Action) { Action = Code == errFExists; };
  Zip.OnEntryDone = [&](TObject*&, const std::string& Target, TKivError Result) {
    // Records are keyed by the stored name, so a later entry with the same name replaces the
    // earlier record.
    Out[Zip.StoredName] = {Result, Zip.ErrorDetail, ReadFileBytes(Target)};
  };
  Zip.Extract("*", 0);
  return Out;
}

std::map<std::string, TExtractedEntry> ExtractAll(const std::vector<uint8_t>& Zip) {
  TScratchDir Dir;
  WriteFileBytes(Dir / "a.zip", Zip);
  return ExtractAllFrom(Dir / "a.zip", Dir / "out");
}

// Each pair is written least significant bit first at its own width, so a hand-made code sequence
// can be fed to a decoder without an encoder.
std::vector<uint8_t> PackCodes(const std::vector<std::pair<uint32_t, unsigned>>& Codes) {
  TBitWriter W;
  for (const auto& [Code, Width] : Codes) W.Put(Code, Width);
  return W.Finish();
}
