// Connects the console model to a window front-end: the model's front-end calls become sink
// calls, the window's actions are posted to the core io_context, and a short timer on the core
// sends the window a fresh copy of the displays whenever they changed.
#pragma once

#include "ConsoleView.h"
#include "Main.h"

#include <boost/asio/steady_timer.hpp>

namespace tarvo {

// Reads the model's displays. Core thread only (or before the core thread starts).
TConsoleView TakeConsoleView(const TMainForm& AMain);

class TWindowBridge : public TConsoleFrontEnd, public TConsoleCore {
public:
  // Installs itself as the model's front-end in place of the terminal's, which still gets the
  // log lines and the "listening" news; Attach the window before the core loop runs.
  explicit TWindowBridge(TMainForm& AMain);
  ~TWindowBridge() override;

  void Attach(TConsoleSink& ASink) { FSink = &ASink; }
  // Arms the refresh timer; call before the core loop runs.
  void Start();
  // Runs the core loop on the calling thread until it is stopped, then tells the window.
  void RunCore();

  // TConsoleCore, any thread.
  void Act(TConsoleAction AAction, int32_t AArg = 0) override;

  // TConsoleFrontEnd, core thread.
  void ShowMessage(std::string_view AText) override;
  bool ConfirmExit(std::string_view AText) override;
  void LogLine(std::string_view AText) override;
  void StartFinished(bool AListening) override;
  void StateChanged() override;

private:
  void Perform(TConsoleAction AAction, int32_t AArg);
  void Refresh();
  void Tick();

  TMainForm& FMain;
  TConsoleFrontEnd* FTerminal;
  TConsoleSink* FSink = nullptr;
  boost::asio::steady_timer FTimer;
  TConsoleView FShown;
  bool FHaveShown = false;
  uint64_t FActed = 0;
  // Set while the window's own close request is being checked: the confirmation is then the
  // window's to ask. Other closers (a signal) answer OK themselves.
  bool FWindowAsks = false;
};

} // namespace tarvo
