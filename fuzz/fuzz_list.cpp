// Detection and listing of any file, every archive kind.
#include "archive/KivZip.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Path = WriteInput(Data, Size);
  TKivZip Zip(nullptr);
  Zip.SetExtractType(dirUserDef); // an empty user directory: nothing is created
  Zip.SetFileSpec("*");
  size_t Sum = 0;
  Zip.OnRead = [&](TObject*&) { Sum += Zip.StoredName.size() + Zip.FileComment.size(); };
  Zip.SetFileName(Path);
  try {
    Zip.Activate();
  } catch (const EInOutError&) {
  }
  return Sum == size_t(-1);
}
