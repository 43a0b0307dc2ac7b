// (kind, method, version) -> row, through each family's list.
#include "extract/common/decoder.h"

namespace {
using TRowList = std::span<const TMethodRow> (*)();
// Searched in this order: the ZIP rows, then the LHA rows.
const TRowList kFamilies[] = {ZipMethodRows, LhaMethodRows};
} // namespace

// The first matching row wins; a row Version of 0 matches any key version.
const TMethodRow* FindMethodRow(const TMethodKey& Key) {
  for (TRowList Rows : kFamilies)
    for (const TMethodRow& R : Rows())
      if (R.Kind == Key.Kind && R.Method == Key.Method &&
          (R.Version == 0 || R.Version == Key.Version))
        return &R;
  return nullptr;
}
