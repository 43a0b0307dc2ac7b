// Archive kind from the size and the first five bytes; accepting a FileName.
#include "archive/KivZip.h"

#include "platform/Dialogs.h"
#include "platform/FileSystem.h"

TArchiveKind DetectArchiveKind(std::string& Name, int64_t& Size) {
  TFile F;
  F.Assign(Name);
  F.Reset();
  if (IOResult() != 0) {
    Name.clear();
    return akNone;
  }
  TArchiveKind Kind = akNone;
  try {
    Size = F.FileSize();
    IOCheck();
    if (Size >= 5) {
      uint8_t B[5] = {};
      int32_t Got = 0;
      F.BlockRead(B, 5, Got);
      IOCheck();
      if (Got < 5)
        Kind = akNone;
      else if (B[0] == 'P' && B[1] == 'K')
        Kind = akZip;
      else if (B[0] == 'M' && B[1] == 'Z')
        Kind = akZip;
      else if (B[0] == 'R' && B[1] == 'a' && B[2] == 'r')
        Kind = akRar;
      else if (B[0] == 0x60 && B[1] == 0xEA)
        Kind = akArj;
      else if (B[3] == 'l' && B[4] == 'h')
        Kind = akLzh;
      else if (B[0] == 'Z' && B[1] == 'O' && B[2] == 'O')
        Kind = akZoo;
      else if (B[0] == 0x1A && B[1] == 0x08)
        Kind = akArc;
      else if (B[0] == 0x1A && (B[1] == 0x0A || B[1] == 0x0B))
        Kind = akPak;
      else if (B[0] == 0x1A && B[1] == 0x09)
        Kind = akPak;
      // arc itself starts with stored, packed, squeezed or older crunched
      // members whenever the first file is small or incompressible. Method 1
      // has a shorter header and stays out.
      else if (B[0] == 0x1A && B[1] >= 0x02 && B[1] <= 0x07)
        Kind = akArc;
      else
        Kind = akUnknown;
    }
  } catch (...) {
    F.Close();
    IOResult();
    throw;
  }
  F.Close();
  if (!CheckIOResult()) Kind = akUnknown;
  return Kind;
}

bool CheckIOResult() {
  const int Code = IOResult();
  if (Code == 0) return true;
  std::string Text;
  switch (Code) {
  case 2:
    Text = "File Not Found";
    break;
  case 3:
    Text = "Path Not Found";
    break;
  case 5:
    Text = "Access Denied";
    break;
  case 101:
    Text = "Disk Full";
    break;
  default:
    Text = "I/O Error # " + std::to_string(Code);
    break;
  }
  MessageDlg(Text, mtInformation, mbOK);
  return false;
}

void TKivZipBase::SetFileName(const std::string& Value) {
  TKivZipUnit& U = KivZipUnit();
  // A running walk owns the walk fields; changing them under it is refused.
  if (U.Walking) return;
  if (!Value.empty() && FileExists(Value)) {
    std::string Name = Value;
    ArchiveKind = DetectArchiveKind(Name, ArchiveSize);
    if (ArchiveSize == 0) {
      MessageDlg("Invalid Archive.", mtWarning, mbOK);
      FFileName.clear();
      return;
    }
    FFileName = Name;
    U.MatchCount = 0;
    WalkOffset = 0;
    CurrentPos = 1;
    EndPos = ArchiveSize;
    HeaderSize = 0;
    HeaderBuf = nullptr;
    U.ErrorCode = errNone;
  } else {
    if (!Value.empty()) MessageDlg(Value + "\rFile not found.", mtWarning, mbOK);
    FFileName.clear();
    U.MatchCount = 0;
    ArchiveSize = 0;
    HeaderSize = 0;
  }
}
