#pragma once

#include "Forms.h"

namespace tarvo {

enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };

class TARVO_API TPanel : public TCustomControl {
  QX_SDK_CLASS(TPanel)
public:
  explicit TPanel(TComponent* AOwner);
  TPanelBevel BevelOuter = bvRaised;
  TPanelBevel BevelInner = bvNone;
  int32_t BorderWidth = 0;
};

class TTimer;

// Runs server-side timers. The host installs one that drives them from its event loop;
// without one, enabled timers simply never fire (as in a unit test).
class TARVO_API TTimerHost {
public:
  virtual ~TTimerHost();
  // Called whenever a timer's Enabled, Interval or OnTimer changes and when it is destroyed
  // (then with Active false). Active: enabled, interval above 0 and a handler assigned.
  virtual void TimerChanged(TTimer* ATimer, bool Active) = 0;
};
TARVO_API void SetTimerHost(TTimerHost* AHost);

class TARVO_API TTimer : public TComponent {
  QX_SDK_CLASS(TTimer)
public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  uint32_t Interval() const { return FInterval; }
  void SetInterval(uint32_t Value);
  const TNotifyEvent& OnTimer() const { return FOnTimer; }
  void SetOnTimer(TNotifyEvent Value);

  // Runs OnTimer once, as a tick does.
  void Tick();

private:
  void Changed();
  bool FEnabled = true;
  uint32_t FInterval = 1000;
  TNotifyEvent FOnTimer;
};

} // namespace tarvo
