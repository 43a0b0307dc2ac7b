/*
 * Checks the TKivZip component directly, without the command-line tool: property defaults, how
 * setters normalise or couple values, state shared through KivZipUnit, error names, reading and
 * writing stored settings, destruction by an owning TComponent, event calls, and the listing
 * ratio. Most tests make a TKivZip with no owner; tests that change unit-wide state put it back
 * before ending.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(Component, DefaultsAfterConstruction) {
  TKivZip Zip(nullptr);
  EXPECT_EQ(Zip.About(), "(TKivUtils)");
  EXPECT_EQ(Zip.SetDateTo(), OrigDate);
  EXPECT_EQ(Zip.ExtractType(), dirStored);
  EXPECT_EQ(Zip.FileName(), "");
  EXPECT_EQ(Zip.FileSpec(), "*.*");
  EXPECT_EQ(Zip.ExtractDir(), "");
  EXPECT_FALSE(Zip.OnRead.Assigned());
  EXPECT_FALSE(Zip.OnTotals.Assigned());
  EXPECT_FALSE(Zip.OnActivate.Assigned());
  EXPECT_FALSE(Zip.OnExtractErr.Assigned());
}

TEST(Component, AboutIgnoresWrites) {
  TKivZip Zip(nullptr);
  Zip.SetAbout("something else");
  EXPECT_EQ(Zip.About(), "(TKivUtils)");
}

TEST(Component, FileSpecWritesAreTrimmed) {
  struct Case {
    std::string Written, Read;
  } Cases[] = {{"   ", "*.*"},     {"", "*.*"},    {"  *.TXT \t", "*.TXT"},
               {"\x01x\x1f", "x"}, {"a b", "a b"}, {"*.gif", "*.gif"}};
  // Spaces, tabs and other control bytes at either end are cut and inner ones kept, and an empty
  // result reads as *.*: "  *.TXT \t" gives *.TXT, while "   " gives *.*.
  for (const auto& C : Cases) {
    TKivZip Zip(nullptr);
    Zip.SetFileSpec(C.Written);
    EXPECT_EQ(Zip.FileSpec(), C.Read) << "written: '" << C.Written << "'";
  }
}

TEST(Component, ExtractDirAndExtractTypeInteract) {
  TKivZip Zip(nullptr);
  Zip.SetExtractDir("");
  EXPECT_EQ(Zip.ExtractType(), dirStored); // empty leaves the type alone
  Zip.SetExtractDir("/tmp/hold1");
  EXPECT_EQ(Zip.ExtractType(), dirUserDef);
  Zip.SetExtractType(dirUserDef);
  EXPECT_EQ(Zip.ExtractDir(), "/tmp/hold1"); // dirUserDef keeps it
  // dirCurrent and dirStored both empty ExtractDir; only dirUserDef leaves it as it was.
  Zip.SetExtractType(dirCurrent);
  EXPECT_EQ(Zip.ExtractDir(), ""); // dirCurrent empties it
  EXPECT_EQ(Zip.ExtractType(), dirCurrent);
  Zip.SetExtractDir("x");
  Zip.SetExtractType(dirStored);
  EXPECT_EQ(Zip.ExtractDir(), "");
  Zip.SetExtractType(dirUserDef);
  // A non-empty directory switches the type to dirUserDef, but an empty one changes nothing, so
  // the type stays dirUserDef here.
  Zip.SetExtractDir("");
  EXPECT_EQ(Zip.ExtractType(), dirUserDef);
  EXPECT_EQ(Zip.ExtractDir(), "");
}

TEST(Component, SetDateToIsSharedByEveryInstance) {
  TKivZip A(nullptr), B(nullptr);
  // A keeps CurDate as its own value, while B still holds its default, as the reads below show.
  A.SetSetDateTo(CurDate);
  EXPECT_EQ(KivZipUnit().SetDateCopy, CurDate);
  // Reading any instance copies its own value into the shared copy.
  EXPECT_EQ(B.SetDateTo(), OrigDate);
  EXPECT_EQ(KivZipUnit().SetDateCopy, OrigDate);
  EXPECT_EQ(A.SetDateTo(), CurDate);
  EXPECT_EQ(KivZipUnit().SetDateCopy, CurDate);
  A.SetSetDateTo(OrigDate);
}

TEST(Component, ErrorNameTexts) {
  const char* Expected[] = {"None",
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
                            "InvalidZip"};
  TKivZip Zip(nullptr);
  // ErrorCode is unit-wide, so it is saved here and restored after the loops.
  const TKivError Saved = KivZipUnit().ErrorCode;
  for (unsigned Code = 0; Code < 15; ++Code) {
    KivZipUnit().ErrorCode = TKivError(Code);
    EXPECT_EQ(Zip.ErrorName(), Expected[Code]);
  }
  for (unsigned Code : {15u, 16u, 200u, 255u}) {
    KivZipUnit().ErrorCode = TKivError(Code);
    EXPECT_EQ(Zip.ErrorName(), "Unknown") << Code;
  }
  KivZipUnit().ErrorCode = Saved;
}

TEST(Component, StoredSettingsApplyInStreamingOrderThenLoadStep) {
  TComponent Form(nullptr);
  auto* Zip = new TKivZip(&Form); // owned: the form destroys it
  ReadComponentSettings(*Zip, {{"About", "(TKivUtils)"},
                               {"ExtractType", "dirUserDef"},
                               {"FileSpec", "*.gif"},
                               {"ExtractDir", "/tmp/hold1"}});
  EXPECT_EQ(Zip->ExtractType(), dirUserDef);
  EXPECT_EQ(Zip->FileSpec(), "*.gif");
  EXPECT_EQ(Zip->ExtractDir(), "/tmp/hold1");
  // Once the settings are read, neither csReading nor csLoading is left set.
  EXPECT_EQ(Zip->ComponentState() & (csReading | csLoading), 0u);
  ASSERT_EQ(Form.Components().size(), 1u);

  // Written back, non-default values only, in streaming order.
  const auto Stored = Zip->StoredProperties();
  std::vector<std::string> Names;
  for (const auto& P : Stored) Names.push_back(P.Name);
  EXPECT_EQ(Names, (std::vector<std::string>{"About", "ExtractType", "FileSpec", "ExtractDir"}));
}

TEST(Component, EmptyStoredFileSpecReadsAsAllFiles) {
  TKivZip Zip(nullptr);
  // An empty stored FileSpec reads back as *.*, the same as an empty write through the setter.
  ReadComponentSettings(Zip, {{"FileSpec", ""}});
  EXPECT_EQ(Zip.FileSpec(), "*.*");
}

TEST(Component, OwnerDestroysWhatItOwns) {
  // Destroyed is static because a local class's destructor cannot use the enclosing function's
  // automatic variables.
  static int Destroyed = 0;
  struct TCounted : TKivZip {
    using TKivZip::TKivZip;
    ~TCounted() override { ++Destroyed; }
  };
  Destroyed = 0;
  {
    TComponent Owner(nullptr);
    // Only Owner holds these objects; leaving the block destroys Owner, which must destroy both of
    // them.
    new TCounted(&Owner);
    new TCounted(&Owner);
  }
  EXPECT_EQ(Destroyed, 2);
}

TEST(Component, EventsFireOnlyWhenAssignedAndPassSenderByReference) {
  TEvent<void(TObject*&)> Ev;
  EXPECT_FALSE(Ev.Assigned());
  TKivZip Zip(nullptr);
  TObject* Seen = nullptr;
  Ev = [&](TObject*& Sender) {
    Seen = Sender;
    Sender = nullptr; // the caller's variable changes: it was passed by reference
  };
  TObject* Var = &Zip;
  // Var is bound to Sender by reference, so the lambda's write reaches it.
  Ev(Var);
  EXPECT_EQ(Seen, &Zip);
  EXPECT_EQ(Var, nullptr);
}

// The listing's ratio: the share saved in whole percent, halves to even, a
// saving that rounds to nothing shown as 1, and no saving as 0.
TEST(Component, RatioRoundsHalvesToEven) {
  const struct {
    int64_t Packed, Unpacked;
    int Ratio;
  } Cases[] = {{1, 2, 50},       {1, 8, 88},   {3, 8, 62},        {1, 200, 100},
               {199, 200, 1},    {995, 1000, 1}, {999, 1000, 1},  {1, 3, 67},
               {2, 3, 33},       {0, 10, 0},   {10, 10, 0},       {11, 10, 0},
               {5, 0, 0},        {int64_t(1) << 40, int64_t(1) << 41, 50}};
  // Worked: 3/8 saves 62.5%, a half that rounds to even 62; 1/8 saves 87.5% and rounds to 88;
  // 1/200 saves 99.5% and rounds to 100. 199/200 saves 0.5%, which rounds to 0 but shows 1 since
  // something was saved. 11/10 grew and shows 0, 5/0 has nothing unpacked and shows 0, and the
  // 2^40/2^41 pair still gives 50.
  for (const auto& C : Cases) {
    TKivZip Zip(nullptr);
    Zip.SetRatio(C.Packed, C.Unpacked);
    EXPECT_EQ(int(Zip.Ratio), C.Ratio) << C.Packed << "/" << C.Unpacked;
  }
}
