// File-system services: existence tests, directories, dates and attributes.
#pragma once

#include <cstdint>
#include <string>

class TFile;

bool FileExists(const std::string& Path);      // a file that is not a directory
bool DirectoryExists(const std::string& Path); // an existing directory
// Creates one directory; false on failure (the parent must exist).
bool CreateDir(const std::string& Path);
std::string GetCurrentDir();
bool SetCurrentDir(const std::string& Path);

// True when Path names the very file open in F (the same device and inode).
bool IsSameFile(const std::string& Path, const TFile& F);

// True when a directory on the relative path Rel below Base is a symbolic
// link (checked up to the first part that does not exist yet).
bool PathCrossesLink(const std::string& Base, const std::string& Rel);
// What a path names, its last part not followed.
enum TPathKind { pkMissing, pkLink, pkDirectory, pkOther };
TPathKind ClassifyPath(const std::string& Path);
// Something (even a dangling link) exists at Path.
bool PathExists(const std::string& Path);

// Sets the modification time of an open file from a DOS date and time taken
// as local time. False when the value is no valid date or the call fails.
bool FileSetDate(TFile& F, uint32_t DosDateTime);
// The same from seconds since 1970 (UTC), as Unix archivers store them.
bool FileSetUnixDate(TFile& F, int64_t Seconds);

// DOS attribute bits of a ZIP entry's external attributes.
inline constexpr uint32_t faReadOnly = 0x01;
inline constexpr uint32_t faDirectory = 0x10;

// Gives a file the attributes an archive entry stored: on a Unix-made entry
// its permission bits (never set-user-id, set-group-id or sticky), otherwise
// the DOS read-only bit as a file without write permission. A symbolic link
// is left alone. False when the call fails.
bool FileSetAttr(const std::string& Path, uint32_t ExternalAttr, bool MadeOnUnix);
// The same on the file open in F, before it is closed; no call when the file
// has those bits already.
bool FileSetAttrOpen(TFile& F, uint32_t ExternalAttr, bool MadeOnUnix);

// Replaces the file at Path by a symbolic link to Target; the file stays when
// the link cannot be made.
bool ReplaceWithLink(const std::string& Path, const std::string& Target);
// A regular file (not a link) this process may write.
bool IsWritableRegularFile(const std::string& Path);
// Opens F on a new file in the directory of Path, named after it, with its
// permissions; false when none could be made. The new name is F.Name().
bool CreateFileBeside(TFile& F, const std::string& Path);
// Renames From to To, replacing To; false on failure.
bool RenameFile(const std::string& From, const std::string& To);
bool DeleteFile(const std::string& Path);
