#include "TimerHost.h"

#include "AppErrors.h"
#include "Watchdog.h"

#include <chrono>
#include <exception>
#include <iostream>

namespace tarvo {

TAsioTimerHost::TAsioTimerHost(boost::asio::io_context& ACtx) : FCtx(ACtx) {}

TAsioTimerHost::~TAsioTimerHost() {
  if (FInstalled)
    SetTimerHost(nullptr);
  for (auto& [Timer, Entry] : FArmed)
    Entry.Timer->cancel();
}

void TAsioTimerHost::Install() {
  SetTimerHost(this);
  FInstalled = true;
}

void TAsioTimerHost::TimerChanged(TTimer* ATimer, bool Active) {
  auto It = FArmed.find(ATimer);
  if (!Active) {
    if (It != FArmed.end()) {
      It->second.Timer->cancel();
      FArmed.erase(It);
    }
    return;
  }
  // A new interval counts from now, as a window timer restarts when it is changed.
  if (It == FArmed.end())
    It = FArmed.emplace(ATimer, TEntry{std::make_shared<boost::asio::steady_timer>(FCtx), 0}).first;
  else
    It->second.Timer->cancel();
  Arm(ATimer, It->second);
}

void TAsioTimerHost::Arm(TTimer* ATimer, TEntry& AEntry) {
  AEntry.Generation = FNextGeneration++;
  AEntry.Timer->expires_after(std::chrono::milliseconds(ATimer->Interval()));
  // The handler keeps the asio timer alive; the generation tells a stale wake-up (the timer
  // was changed, disabled or destroyed meanwhile) from a real tick.
  AEntry.Timer->async_wait([this, ATimer, Gen = AEntry.Generation,
                            Keep = AEntry.Timer](const boost::system::error_code& Ec) {
    if (!Ec)
      Fired(ATimer, Gen);
  });
}

void TAsioTimerHost::Fired(TTimer* ATimer, uint64_t AGeneration) {
  auto It = FArmed.find(ATimer);
  if (It == FArmed.end() || It->second.Generation != AGeneration)
    return;
  // Re-armed before the handler runs, so a handler that disables, re-times or destroys its
  // timer simply overrides this.
  Arm(ATimer, It->second);
  TWatchScope Watch("timer tick", ATimer->Name);
  SetWatchDetail({.Form = ATimer->Owner() ? ATimer->Owner()->ClassName() : std::string_view(),
                  .Component = ATimer->Name,
                  .Event = "OnTimer"});
  try {
    GuardAppCall(ATimer, "OnTimer", [&] { ATimer->Tick(); });
  } catch (const TAppError& E) {
    // The application's last resort: a failing handler ends this tick, the next one runs.
    ReportAppError("timer", E);
  }
  qxFreeReleasedForms();
}

} // namespace tarvo
