// Session time: whole seconds since StartTime, from a source tests can replace.
#pragma once

#include <cstdint>
#include <functional>

namespace tarvo {

// Monotonic seconds; tests replace the source to move time without waiting.
void SetClockSource(std::function<double()> ASource);
void ResetStartTime(); // StartTime := now
double ElapsedSeconds();
// Elapsed seconds rounded to the nearest integer, ties to even.
int32_t ElapsedSecondsRounded();

} // namespace tarvo
