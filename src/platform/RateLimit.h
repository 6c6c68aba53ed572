// Rate-limited reporting of repeated conditions (a cap hit by every request of a flood, a slow
// plug-in call): the first report of a period goes out and carries the count of those that were
// held back since the one before, so a flood costs the log one line per period.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

class TRateLimit {
public:
  using TClock = std::chrono::steady_clock;
  explicit TRateLimit(std::chrono::seconds APeriod = std::chrono::seconds(10)) : FPeriod(APeriod) {}

  // Whether a report now would go out.
  bool Allows(TClock::time_point ANow = TClock::now()) const {
    return !FStarted || ANow - FLast >= FPeriod;
  }

  // The text to report now, or empty while this period's report has gone out already.
  std::string Report(std::string_view AText, TClock::time_point ANow = TClock::now()) {
    if (FStarted && ANow - FLast < FPeriod) {
      ++FHeld;
      return {};
    }
    std::string Line(AText);
    if (FHeld > 0)
      Line += " (" + std::to_string(FHeld) + " more since the last report)";
    FStarted = true;
    FLast = ANow;
    FHeld = 0;
    return Line;
  }

private:
  TClock::duration FPeriod;
  TClock::time_point FLast{};
  uint64_t FHeld = 0;
  bool FStarted = false;
};

} // namespace tarvo
