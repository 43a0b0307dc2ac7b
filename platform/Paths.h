// Path rules of the host system, kept in one place. Archive names from DOS
// use "\" and sometimes "X:" drive prefixes; on Linux both "/" and "\" in a
// stored name become the host delimiter "/", and ":" is an ordinary character.
#pragma once

#include <string>

#if defined(_WIN32)
inline constexpr char PathDelim = '\\';
inline constexpr bool kDriveLetters = true;
#else
inline constexpr char PathDelim = '/';
inline constexpr bool kDriveLetters = false;
#endif

inline bool IsPathDelimiter(char C) {
  return C == '/' || C == '\\';
}
// Ends the directory part of a path: a delimiter, or ":" where drives exist.
inline bool IsDirPartEnd(char C) {
  return IsPathDelimiter(C) || (kDriveLetters && C == ':');
}

// Index just past the directory part of S (0 when it has none).
inline size_t DirPartLength(const std::string& S) {
  for (size_t I = S.size(); I > 0; --I)
    if (IsDirPartEnd(S[I - 1])) return I;
  return 0;
}
inline std::string ExtractFilePath(const std::string& S) {
  return S.substr(0, DirPartLength(S));
}
inline std::string ExtractFileName(const std::string& S) {
  return S.substr(DirPartLength(S));
}

// Where directory creation stops going up: a drive such as C: (two
// characters or fewer) on Windows, the root or nothing elsewhere.
inline bool IsTopLevelDir(const std::string& S) {
  if (kDriveLetters) return S.size() <= 2;
  return S.find_first_not_of("/") == std::string::npos;
}
