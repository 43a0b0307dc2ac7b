/*
 * Checks two parts of TKivZip against fixed tables. GetMethodName turns a method code into a
 * display name that depends on the current ArchiveKind. SetRatio stores the packed and unpacked
 * sizes and derives a whole-percent saving in Ratio.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

// LZH and RAR codes are ASCII digit characters, so '0' is Stored while the raw value 0 is Unknown.
// Several codes share one name, such as ARC 5 and 8 both giving Crunched, and ZIP 7, between known
// codes, is Unknown.
TEST(MethodNames, EveryKindsTable) {
  struct Case {
    TArchiveKind Kind;
    uint16_t Code;
    const char* Name;
  } Cases[] = {
      {akZip, 0, "Stored"},     {akZip, 1, "Shrunk"},     {akZip, 2, "Reduce-1"},
      {akZip, 3, "Reduce-2"},   {akZip, 4, "Reduce-3"},   {akZip, 5, "Reduce-4"},
      {akZip, 6, "Imploded"},   {akZip, 7, "Unknown"},    {akZip, 8, "Deflated"},
      {akZip, 9, "Unknown"},    {akZip, 99, "Unknown"},   {akZip, 65535, "Unknown"},
      {akArj, 0, "Stored"},     {akArj, 1, "Most"},       {akArj, 2, "2nd Most"},
      {akArj, 3, "2nd Fast"},   {akArj, 4, "Fastest"},    {akArj, 5, "Unknown"},
      {akLzh, '0', "Stored"},   {akLzh, '1', "Frozen-1"}, {akLzh, '2', "Frozen-2"},
      {akLzh, '3', "Frozen-3"}, {akLzh, '4', "Frozen-4"}, {akLzh, '5', "Frozen-5"},
      {akLzh, '6', "Unknown"},  {akLzh, 'd', "Unknown"},  {akLzh, 0, "Unknown"},
      {akLzh, 47, "Unknown"},   {akArc, 0, "Unknown"},    {akArc, 1, "Stored"},
      {akArc, 2, "Stored"},     {akArc, 3, "Packed"},     {akArc, 4, "Squeezed"},
      {akArc, 5, "Crunched"},   {akArc, 8, "Crunched"},   {akArc, 9, "Squashed"},
      {akArc, 10, "Pack10"},    {akArc, 11, "Pack11"},    {akArc, 12, "Pack12"},
      {akArc, 13, "Unknown"},   {akPak, 0, "Unknown"},    {akPak, 1, "Stored"},
      {akPak, 2, "Stored"},     {akPak, 3, "RLE"},        {akPak, 4, "Squeezed"},
      {akPak, 5, "FIXEDLEN"},   {akPak, 7, "FIXEDLEN"},   {akPak, 8, "VARIBLE"},
      {akPak, 9, "VARIBLE"},    {akPak, 10, "Crushed"},   {akPak, 11, "Distill"},
      {akPak, 12, "Unknown"},   {akRar, '0', "Stored"},   {akRar, '1', "Fastest"},
      {akRar, '2', "Fast"},     {akRar, '3', "Normal"},   {akRar, '4', "Good"},
      {akRar, '5', "Best"},     {akRar, '6', "Unknown"},  {akRar, 1, "Unknown"},
  };
  TKivZip Zip(nullptr);
  for (const auto& C : Cases) {
    // One object serves every case, so ArchiveKind must be set before each lookup; a failure
    // prints the kind and the code.
    Zip.ArchiveKind = C.Kind;
    EXPECT_EQ(Zip.GetMethodName(C.Code), C.Name) << int(C.Kind) << "/" << C.Code;
  }
}

// Ratio is the saving, 100 minus packed over unpacked as a percent, with exact halves going to the
// even number: 875/1000 saves 12.5 and gives 12, 865/1000 saves 13.5 and gives 14. Growth, zero or
// negative sizes give 0, and both sizes are kept as passed.
TEST(Ratio, WholePercentHalvesToEven) {
  struct Case {
    int32_t Packed, Unpacked;
    uint8_t Ratio;
  } Cases[] = {
      {500, 1000, 50},
      {875, 1000, 12},
      {865, 1000, 14},
      {998, 1000, 1},
      {1000, 1000, 0},
      {1200, 1000, 0},
      {0, 1000, 0},
      {1000, 0, 0},
      {0, 0, 0},
      {1, 1000, 100},
      {30000000, 40000000, 25},
      {-5, 1000, 0},
      {5, -1000, 0},
      {600, 2000, 70},
      {2147483646, 2147483647, 1},
      {1, 2147483647, 100},
  };
  TKivZip Zip(nullptr);
  for (const auto& C : Cases) {
    Zip.SetRatio(C.Packed, C.Unpacked);
    EXPECT_EQ(Zip.Ratio, C.Ratio) << C.Packed << "/" << C.Unpacked;
    EXPECT_EQ(Zip.PackedSize, C.Packed);
    EXPECT_EQ(Zip.UnpackedSize, C.Unpacked);
  }
}
