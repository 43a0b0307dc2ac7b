// Overlapping ZIP entries, found before any is extracted.
#pragma once

#include "archive/KivZip.h"

#include <cstdint>
#include <vector>

// Offsets (sorted) of the central records whose entry shares bytes of its
// local header or data with another entry's. Walks the directory once,
// reading the local headers through Locals.
std::vector<int64_t> FindOverlappingZipRecords(TKivZipBase& Z, TFile& Locals);
