// The component: properties, stored settings, error texts, unit-wide state.
#include "archive/KivZip.h"

#include "platform/Text.h"

namespace {
// Indexed by TKivError value, so the order must follow the enum from errNone (0) to errInvalidZip
// (14).
const char* const kErrorTexts[] = {
    "None",
    "FClosed",
    "FOpen",
    "FWrite",
    "FName",
    "FExists",
    "UnknownCompression",
    "Unsupported",
    "IndexOutOfRange",
    "NoMatchingFile",
    "IncompleteCodeSet",
    "BadBlock",
    "BadLengths",
    "StackOverflow",
    "InvalidZip",
};

// Indexed by enum value; StoredProperties writes these names and ReadProperty maps them back to
// values.
const char* const kSetDateNames[] = {"OrigDate", "CurDate"};
const char* const kExtractTypeNames[] = {"dirStored", "dirCurrent", "dirUserDef"};
} // namespace

TKivZipUnit& KivZipUnit() {
  static TKivZipUnit* Unit = new TKivZipUnit; // lives for the program
  return *Unit;
}

const char* KivErrorText(unsigned Code) {
  // Codes past the table, such as 15, give "Unknown".
  return Code < std::size(kErrorTexts) ? kErrorTexts[Code] : "Unknown";
}

TKivZipBase::TKivZipBase(TComponent* AOwner) : TComponent(AOwner) {}

TSetDate TKivZipBase::SetDateTo() {
  // Reading the property also refreshes the unit-wide SetDateCopy.
  KivZipUnit().SetDateCopy = FSetDateTo;
  return FSetDateTo;
}

void TKivZipBase::SetSetDateTo(TSetDate Value) {
  FSetDateTo = Value;
  KivZipUnit().SetDateCopy = Value;
}

void TKivZipBase::SetExtractType(TExtractType Value) {
  // In these two modes SplitEntryPath works out the directory for each entry, so any user
  // directory is dropped.
  if (Value == dirStored || Value == dirCurrent) FExtractDir.clear();
  FExtractType = Value;
}

const std::string& TKivZipBase::FileSpec() {
  // An empty spec reads as "*.*", so a listing is never filtered by an empty pattern.
  if (FFileSpec.empty()) FFileSpec = "*.*";
  return FFileSpec;
}

void TKivZipBase::SetFileSpec(const std::string& Value) {
  FFileSpec = Trim(Value);
  if (FFileSpec.empty()) FFileSpec = "*.*";
}

void TKivZipBase::SetExtractDir(const std::string& Value) {
  // A non-empty directory switches the type to dirUserDef before it is stored; an empty one leaves
  // the type as it is.
  if (!Value.empty()) SetExtractType(dirUserDef);
  FExtractDir = Value;
}

std::string TKivZipBase::ErrorName() const {
  return KivErrorText(KivZipUnit().ErrorCode);
}

void TKivZipBase::ReadProperty(const std::string& Name, const std::string& Value) {
  if (Name == "About") {
    SetAbout(Value);
  } else if (Name == "SetDateTo") {
    // A value that matches no name leaves the setting unchanged.
    for (unsigned I = 0; I < std::size(kSetDateNames); ++I)
      if (Value == kSetDateNames[I]) SetSetDateTo(TSetDate(I));
  } else if (Name == "ExtractType") {
    for (unsigned I = 0; I < std::size(kExtractTypeNames); ++I)
      if (Value == kExtractTypeNames[I]) SetExtractType(TExtractType(I));
  } else if (Name == "FileName") {
    SetFileName(Value);
  } else if (Name == "FileSpec") {
    SetFileSpec(Value);
  } else if (Name == "ExtractDir") {
    SetExtractDir(Value);
  } else if (Name == "ExtractAnyKind") {
    // Only the exact text "True" turns the flag on; anything else turns it off.
    SetExtractAnyKind(Value == "True");
  } else if (Name == "RemoveBroken") {
    SetRemoveBroken(Value == "True");
  }
}

std::vector<TStoredProperty> TKivZipBase::StoredProperties() const {
  std::vector<TStoredProperty> P{{"About", About()}};
  // Default values are not stored; "& 1" and "% 3" keep the index inside the name tables.
  if (FSetDateTo != OrigDate) P.push_back({"SetDateTo", kSetDateNames[FSetDateTo & 1]});
  if (FExtractType != dirStored) P.push_back({"ExtractType", kExtractTypeNames[FExtractType % 3]});
  if (!FFileName.empty()) P.push_back({"FileName", FFileName});
  if (!FFileSpec.empty()) P.push_back({"FileSpec", FFileSpec});
  if (!FExtractDir.empty()) P.push_back({"ExtractDir", FExtractDir});
  if (FExtractAnyKind) P.push_back({"ExtractAnyKind", "True"});
  if (FRemoveBroken) P.push_back({"RemoveBroken", "True"});
  return P;
}

TKivZip::TKivZip(TComponent* AOwner) : TKivZipBase(AOwner) {
  SetFileSpec("*.*");
}

TKivZip::~TKivZip() = default;

void TKivZip::Loaded() {
  TKivZipBase::Loaded();
  // After streaming, FileSpec falls back to "*.*" if it was left empty.
  if (FFileSpec.empty()) FFileSpec = "*.*";
}
