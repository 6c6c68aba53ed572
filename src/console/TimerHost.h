// Drives the object model's TTimer components from the core io_context: every console and app
// timer ticks on the core thread, between requests, as window timers did.
#pragma once

#include "ExtCtrls.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace tarvo {

class TAsioTimerHost : public TTimerHost {
public:
  explicit TAsioTimerHost(boost::asio::io_context& ACtx);
  // Cancels every armed timer; installs itself with SetTimerHost only through Install().
  ~TAsioTimerHost() override;

  void Install();
  void TimerChanged(TTimer* ATimer, bool Active) override;

  std::size_t ArmedCount() const { return FArmed.size(); }

private:
  struct TEntry {
    std::shared_ptr<boost::asio::steady_timer> Timer;
    uint64_t Generation = 0;
  };
  void Arm(TTimer* ATimer, TEntry& AEntry);
  void Fired(TTimer* ATimer, uint64_t AGeneration);

  boost::asio::io_context& FCtx;
  std::unordered_map<TTimer*, TEntry> FArmed;
  uint64_t FNextGeneration = 1;
  bool FInstalled = false;
};

} // namespace tarvo
