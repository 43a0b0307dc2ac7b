// Helpers for the fuzz targets: a per-process scratch directory and quiet
// message boxes.
#pragma once

#include "platform/Dialogs.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

inline const std::string& ScratchDir() {
  // Built once per process on the first call, so the directory is created and the message handler
  // installed only then; the process id keeps parallel fuzz runs apart.
  static const std::string Dir = [] {
    std::string D = std::filesystem::temp_directory_path().string() + "/kivzip-fuzz-" +
                    std::to_string(::getpid());
    std::filesystem::create_directories(D);
    // Yes/no questions get yes, every other prompt OK, so no dialog waits for a user.
    SetMessageHandler([](const std::string&, TMsgDlgType, TMsgDlgButtons B) {
      return B == mbYesNo ? mrYes : mrOk;
    });
    return D;
  }();
  return Dir;
}

inline std::string WriteInput(const uint8_t* Data, size_t Size) {
  // Each call overwrites the same file; when it cannot be opened, the path is still returned.
  const std::string Path = ScratchDir() + "/input";
  if (FILE* F = std::fopen(Path.c_str(), "wb")) {
    // An empty input leaves an empty file.
    if (Size) std::fwrite(Data, 1, Size, F);
    std::fclose(F);
  }
  return Path;
}
