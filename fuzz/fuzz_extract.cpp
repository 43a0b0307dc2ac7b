// Extraction of every entry of an archive of any kind that extracts (ZIP,
// ARJ, LZH, ...), all methods, into a scratch directory that is emptied after
// each input.
#include "archive/KivZip.h"
#include "fuzz/FuzzSupport.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Path = WriteInput(Data, Size);
  const std::string Out = ScratchDir() + "/out";
  std::error_code Ec;
  std::filesystem::create_directories(Out, Ec);
  TKivZip Zip(nullptr);
  Zip.SetExtractAnyKind(true);
  Zip.SetExtractDir(Out);
  Zip.SetFileSpec("*");
  Zip.OnExtractErr = [](TObject*&, const std::string&, const std::string&, TKivError E, bool& A) {
    if (E == errFExists) A = true;
  };
  Zip.SetFileName(Path);
  try {
    Zip.Extract("*", 0);
  } catch (const EInOutError&) {
  }
  for (const auto& E : std::filesystem::directory_iterator(Out, Ec)) {
    std::filesystem::permissions(E.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, Ec);
    std::filesystem::remove_all(E.path(), Ec);
  }
  return 0;
}
