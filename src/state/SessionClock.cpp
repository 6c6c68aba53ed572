/*
 * Keeps session time as the clock source's reading minus a start mark taken from that same source.
 */
#include "SessionClock.h"

#include <chrono>
#include <cmath>

namespace tarvo {

namespace {
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
std::function<double()> GClock = SteadySeconds;
double GStart = SteadySeconds();
} // namespace

void SetClockSource(std::function<double()> ASource) {
  GClock = ASource ? std::move(ASource) : SteadySeconds;
  // The start is retaken from the new source so elapsed time never mixes two clocks; an empty
  // source restores the steady clock.
  GStart = GClock();
}

void ResetStartTime() { GStart = GClock(); }

double ElapsedSeconds() { return GClock() - GStart; }

int32_t ElapsedSecondsRounded() {
  return static_cast<int32_t>(std::nearbyint(ElapsedSeconds())); // default mode: ties to even
}

} // namespace tarvo
