// Threads of the library decoders, shared by bzip2 and xz.
#include "extract/libs/LibDecoders.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

TLibTuning& LibTuning() {
  static TLibTuning Tuning;
  return Tuning;
}

// Machines with fewer cores decode on one thread: on two shared virtual
// cores, two decoders each ran at half speed or worse, so nothing was won
// and the extra memory traffic cost time.
constexpr unsigned kThreadedMinimumCores = 4;

// As many threads as there are idle cores, plus this one. A second decoder
// on a core that is busy anyway only takes cache and time from the first.
unsigned LibThreads() {
  if (LibTuning().Threads) return LibTuning().Threads;
  const unsigned Cores = std::max(1u, std::thread::hardware_concurrency());
  if (Cores < kThreadedMinimumCores) return 1;
  double Load = 0;
  if (getloadavg(&Load, 1) != 1) return Cores;
  const double Idle = double(Cores) - Load;
  return Idle < 0.5 ? 1u : std::min(Cores, 1u + unsigned(Idle + 0.5));
}
