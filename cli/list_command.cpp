// kivzip list: a table for people or one JSON object per archive, streamed
// entry by entry so memory does not grow with the archive.
#include "cli/Commands.h"

#include "platform/DosDate.h"
#include "platform/Text.h"

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

namespace {
std::string DateText(TDateTime D, const char* Format) {
  return D == 0 ? std::string() : FormatDateTime(Format, D);
}

std::string JsonString(const std::string& S) {
  return nlohmann::json(S).dump();
}

// S (valid UTF-8) as a JSON string, escaped exactly as nlohmann's dump does,
// appended without building a document.
void AppendJsonString(std::string& Out, const std::string& S) {
  static const char Hex[] = "0123456789abcdef";
  Out += '"';
  for (const char C : S) {
    const auto B = static_cast<unsigned char>(C);
    switch (C) {
    case '"': Out += "\\\""; break;
    case '\\': Out += "\\\\"; break;
    case '\b': Out += "\\b"; break;
    case '\f': Out += "\\f"; break;
    case '\n': Out += "\\n"; break;
    case '\r': Out += "\\r"; break;
    case '\t': Out += "\\t"; break;
    default:
      if (B < 0x20) {
        Out += "\\u00";
        Out += Hex[B >> 4];
        Out += Hex[B & 15];
      } else {
        Out += C;
      }
    }
  }
  Out += '"';
}

void AppendJsonNumber(std::string& Out, int64_t V) {
  char Buf[24];
  const int N = std::snprintf(Buf, sizeof Buf, "%lld", static_cast<long long>(V));
  Out.append(Buf, size_t(N));
}

// "yyyy-mm-ddThh:nn:ss" of a date, as FormatDateTime gives it.
void AppendJsonDate(std::string& Out, TDateTime D) {
  if (D == 0) {
    Out += "null";
    return;
  }
  Out += '"';
  Out += FormatDateTime("yyyy-mm-ddThh:nn:ss", D);
  Out += '"';
}

// A comment of several lines: each line shown on its own.
std::string ShownLines(const std::string& Text) {
  std::string Out, Line;
  for (size_t I = 0; I <= Text.size(); ++I) {
    if (I == Text.size() || Text[I] == '\n' || Text[I] == '\r') {
      Out += Shown(Line);
      Line.clear();
      if (I < Text.size()) {
        if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
        Out += '\n';
      }
    } else {
      Line += Text[I];
    }
  }
  return Out;
}

void PrintTableHead(const std::string& Path, TArchiveKind Kind) {
  std::printf("Archive: %s (%s)\n", Shown(Path).c_str(), KindName(Kind));
  std::printf("%-16s %10s %10s %5s  %-8s  %s\n", "Date", "Packed", "Unpacked", "Ratio", "Method",
              "Name");
  std::printf("%-16s %10s %10s %5s  %-8s  %s\n", "----------------", "----------", "----------",
              "-----", "--------", "----");
}

// --exclude: the listing's handlers never see the entries it names, and the
// totals are the entries shown.
void LeaveOutExcluded(TKivZip& Zip, const std::vector<std::string>& Exclude) {
  if (Exclude.empty()) return;
  struct TLeft {
    int32_t Count = 0;
    int64_t Packed = 0, Unpacked = 0;
  };
  auto Left = std::make_shared<TLeft>();
  Zip.OnRead = [&Zip, &Exclude, Left, Inner = Zip.OnRead](TObject*& Sender) {
    if (!Excluded(Exclude, Zip.StoredName)) return Inner(Sender);
    ++Left->Count;
    Left->Packed += Zip.PackedSize;
    Left->Unpacked += Zip.UnpackedSize;
  };
  Zip.OnTotals = [&Zip, Left, Inner = Zip.OnTotals](TObject*& Sender, int32_t NumFiles) {
    Zip.SetRatio(Zip.PackedSize - Left->Packed, Zip.UnpackedSize - Left->Unpacked);
    Inner(Sender, NumFiles - Left->Count);
  };
}

int ListOne(const TListOptions& O, const std::string& Path) {
  TKivZip Zip(nullptr);
  // A user directory that is empty: listing creates no directories.
  Zip.SetExtractType(dirUserDef);
  Zip.SetFileSpec(O.Spec);
  bool First = true;
  int32_t Rows = 0; // entries shown, which directories are not
  if (O.Json) {
    // One object per entry, its keys in the order a JSON document sorts
    // them, written straight out: no document is built per entry.
    std::string Line;
    Zip.OnRead = [&, Line](TObject*&) mutable {
      Line.assign(First ? "{" : ",{");
      auto Key = [&](const char* Name) {
        if (Line.back() != '{') Line += ',';
        Line += '"';
        Line += Name;
        Line += "\":";
      };
      auto Text = [&](const char* Name, const std::string& V) {
        Key(Name);
        AppendJsonString(Line, V);
      };
      auto Number = [&](const char* Name, int64_t V) {
        Key(Name);
        AppendJsonNumber(Line, V);
      };
      Text("comment", ArchiveTextToUtf8(Zip.FileComment));
      Number("crc", Zip.FileCrc);
      Key("date");
      AppendJsonDate(Line, Zip.FileDate);
      Number("externalAttr", Zip.ExternalAttr);
      Number("internalAttr", Zip.InternalAttr);
      Text("method", MethodLabel(Zip));
      Number("methodCode", Zip.MethodCode);
      Text("name", ArchiveTextToUtf8(Zip.EntryName));
      Number("packed", Zip.PackedSize);
      Text("path", ArchiveTextToUtf8(Zip.StoredName));
      Number("ratio", Zip.Ratio);
      Number("unpacked", Zip.UnpackedSize);
      Number("versionMadeBy", Zip.VersionMadeBy);
      Number("versionNeeded", Zip.VersionNeeded);
      Line += '}';
      std::fwrite(Line.data(), 1, Line.size(), stdout);
      First = false;
      ++Rows;
    };
  } else {
    Zip.OnRead = [&](TObject*&) {
      if (First) PrintTableHead(Path, Zip.ArchiveKind);
      First = false;
      ++Rows;
      std::string Line = Shown(Zip.StoredName);
      if (!Zip.FileComment.empty()) Line += "  [" + Shown(Zip.FileComment) + "]";
      std::printf("%-16s %10lld %10lld %4u%%  %-8s  %s\n",
                  DateText(Zip.FileDate, "yyyy-mm-dd hh:nn").c_str(), (long long)Zip.PackedSize,
                  (long long)Zip.UnpackedSize, unsigned(Zip.Ratio), MethodLabel(Zip).c_str(),
                  Line.c_str());
    };
  }
  bool Totals = false;
  int32_t NumFiles = 0;
  int64_t TotalPacked = 0, TotalUnpacked = 0;
  uint8_t TotalRatio = 0;
  Zip.OnTotals = [&](TObject*&, int32_t N) {
    Totals = true;
    NumFiles = N;
    TotalPacked = Zip.PackedSize;
    TotalUnpacked = Zip.UnpackedSize;
    TotalRatio = Zip.Ratio;
  };

  LeaveOutExcluded(Zip, O.Exclude);

  // What the system says about the path comes first: the component would only
  // know that it found no file.
  std::string Failure = PathProblem(Path);
  TKivError Result = errFName;
  if (Failure.empty()) Zip.SetFileName(Path);
  if (O.Json)
    std::printf("{\"archive\":%s,\"entries\":[", JsonString(ArchiveTextToUtf8(Path)).c_str());
  if (Failure.empty()) {
    try {
      Result = Zip.Activate();
      if (Result != errNone) {
        Failure = ArchiveFailureWords(Result, Zip.ArchiveKind, Zip.ErrorDetail);
      }
      if (Result == errNone && Zip.ArchiveCutShort) Failure = "the archive is cut short";
    } catch (const EInOutError& E) {
      Result = errFOpen;
      Failure = IOFailureWords(E.ErrorCode);
    }
  }
  if (O.Json) {
    // "files" counts the entries listed; "matchCount" is the component's count,
    // which also takes in directory entries and the archive's own header.
    nlohmann::json Tail = {{"files", Rows},
                           {"matchCount", NumFiles},
                           {"packed", TotalPacked},
                           {"unpacked", TotalUnpacked},
                           {"ratio", TotalRatio}};
    const std::string Error = Zip.ArchiveCutShort && Result == errNone ? Failure
                                                                     : KivErrorText(Result);
    std::printf("],\"kind\":%s,\"error\":%s,\"message\":%s,\"totals\":%s,\"comment\":%s}\n",
                JsonString(KindName(Zip.ArchiveKind)).c_str(), JsonString(Error).c_str(),
                JsonString(Failure).c_str(), Tail.dump().c_str(),
                JsonString(ArchiveTextToUtf8(Zip.ArchiveComment)).c_str());
  } else {
    // An archive refused as a whole shows no empty table.
    const bool Table = Totals && (Result == errNone || Rows > 0);
    if (First && Table) PrintTableHead(Path, Zip.ArchiveKind);
    if (Table) {
      std::printf("%-16s %10s %10s %5s\n", "", "----------", "----------", "-----");
      std::printf("%-16s %10lld %10lld %4u%%  %d file%s\n", "", (long long)TotalPacked,
                  (long long)TotalUnpacked, unsigned(TotalRatio), Rows, Rows == 1 ? "" : "s");
    }
    if (!Zip.ArchiveComment.empty())
      std::printf("Comment:\n%s\n", ShownLines(Zip.ArchiveComment).c_str());
  }
  std::fflush(stdout);
  if (!Failure.empty()) {
    Say(Path, Failure, Result == errNone ? "" : CodeTag(Result));
    return 2;
  }
  if (ReportDamagedDirectory(Path, Zip.DeclaredEntries, Zip.EntriesFound)) return 2;
  FlushBoxes(Path);
  return 0;
}
} // namespace

int RunList(const TListOptions& O) {
  static char Buffer[1 << 16];
  std::setvbuf(stdout, Buffer, _IOFBF, sizeof Buffer);
  return ForEachArchive(
      O.Archives, O.Recursive, O.Verbose, [&](const std::string& A) { return ListOne(O, A); },
      [] { return false; });
}
