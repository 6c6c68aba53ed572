// Draining one instance of several: nginx sends new tabs to the others (the bootstrap page and
// inits of other instances' pages get 503, which it passes on), the tabs here go on, and the
// server closes as on SIGTERM once they have ended, so that it can be restarted or upgraded
// without losing a session.
#include "Config.h"
#include "ControlActions.h"
#include "HostSettings.h"
#include "Main.h"
#include "SessionClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <unistd.h>

namespace tarvo {

namespace {
// Often enough that a drained instance is gone soon after its last tab; the check is a count.
constexpr std::chrono::milliseconds DrainCheckPeriod{200};
} // namespace

std::string TMainForm::BeginDrain() {
  const int64_t Sessions = ConsoleStateOf(*this).Sessions;
  if (!Draining) {
    const int Timeout = ServerConfig.contains("drain_timeout")
                            ? std::max(0, ConfigInt(ServerConfig, "drain_timeout"))
                            : DefaultDrainTimeout;
    Draining = true;
    FDrainSince = ElapsedSeconds();
    FDrainDeadline = FDrainSince + Timeout;
    std::cerr << "tarvo-server: draining: " << Sessions
              << " sessions go on, new ones go to other instances; closing when the last ends "
                 "or in "
              << Timeout << " s" << std::endl;
    FDrainTimer = std::make_unique<boost::asio::steady_timer>(FCtx);
    DrainTick();
  }
  const auto Left =
      static_cast<int64_t>(std::ceil(std::max(0.0, FDrainDeadline - ElapsedSeconds())));
  return "draining: " + std::to_string(Sessions) + " sessions left; pid " +
         std::to_string(::getpid()) + " exits when the last ends, at the latest in " +
         std::to_string(Left) + " s";
}

// Checks every DrainCheckPeriod; the first check comes after the drain's answer has gone out.
void TMainForm::DrainTick() {
  FDrainTimer->expires_after(DrainCheckPeriod);
  FDrainTimer->async_wait([this](const boost::system::error_code& Ec) {
    if (Ec || !FDrainTimer)
      return;
    const double Now = ElapsedSeconds();
    const int64_t Sessions = ConsoleStateOf(*this).Sessions;
    const bool Empty = Sessions == 0 && Now >= FDrainSince + DrainGraceSeconds;
    if (!Empty && Now < FDrainDeadline)
      return DrainTick();
    std::cerr << "tarvo-server: drained: "
              << (Empty
                      ? std::string("the last session ended")
                      : "drain_timeout reached with " + std::to_string(Sessions) + " sessions left")
              << "; closing" << std::endl;
    FDrainTimer.reset();
    if (OnDrained)
      OnDrained();
  });
}

} // namespace tarvo
