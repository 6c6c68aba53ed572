// What crosses between the console model (core thread) and a window front-end (main thread):
// plain copies of the displays, operator actions by name, and the two interfaces each side
// calls. Nothing here refers to a form, so a window built against it cannot touch one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

struct TConsoleButtonView {
  std::string Caption;
  bool Enabled = true;
  bool operator==(const TConsoleButtonView&) const = default;
};

// The hint dialog's texts, as the model holds them.
struct TRegDialogView {
  std::string Caption, Label, Edit, Button;
  int Width = 427, Height = 224;
  bool operator==(const TRegDialogView&) const = default;
};

// A copy of everything the console window shows, taken on the core thread.
struct TConsoleView {
  std::string Caption; // with the form count once the manager timer has ticked
  std::string Banner;  // the product name, a line break, the tagline
  std::string Hours;   // the uptime
  bool TopEnabled = false;
  TConsoleButtonView Start, Stop, Debug, Clear, DB, Gitee, Html, Expand;
  int32_t Port = 0;
  bool PortEnabled = true;
  int Resource = 0; // the checked radio button: 0 local, 1 public, 2 third
  std::string ResourceHint;
  std::vector<std::string> Apps;
  bool ProgressVisible = false;
  std::string ProgressTitle, ProgressCaption;
  int Left = 0, Top = 0, Width = 1017, Height = 554;
  TRegDialogView Reg;
  // Window actions performed so far: the window knows its action has run once this passes
  // the count it sent.
  uint64_t Acted = 0;
  bool operator==(const TConsoleView&) const = default;
};

enum class TConsoleAction {
  Start,
  Stop,
  Debug,
  Clear,
  Gitee,
  Html,
  Expand,    // the hint dialog was opened
  RegClosed, // and closed again
  Port,      // argument: the new value of the port edit
  Local,
  Public,
  Third,
  OpenApp,    // argument: the selected item of the app list, -1 for none
  CloseQuery, // the window's close box
  Close,      // the operator answered the exit confirmation with OK
};

// The window's only handle on the core. Thread-safe; every call returns at once and the
// action runs later on the core thread.
class TConsoleCore {
public:
  virtual ~TConsoleCore() = default;
  virtual void Act(TConsoleAction AAction, int32_t AArg = 0) = 0;
};

// What the core tells the window. Called on the core thread; an implementation queues and
// returns at once, never waiting for the window.
class TConsoleSink {
public:
  virtual ~TConsoleSink() = default;
  virtual void ShowView(const TConsoleView& AView) = 0;
  virtual void AddLogLine(std::string_view AText) = 0;
  virtual void ClearLog() = 0;
  virtual void ShowMessage(std::string_view AText) = 0;
  // The close request passed the model's checks: ask the operator (OK answers with Close).
  virtual void AskExit(std::string_view AText) = 0;
  // The core loop has ended; the window goes.
  virtual void CoreFinished() = 0;
};

// A window front-end as its library makes it: the sink, and the loop that shows it.
class TConsoleWindowFrontEnd : public TConsoleSink {
public:
  // Runs the window's event loop on the calling (main) thread until CoreFinished.
  virtual int Exec() = 0;
};

// The window library's one export, "tarvoCreateConsoleWindow": creates the window on the
// calling thread, which then must call Exec. Null when no window can be shown.
using PTarvoCreateConsoleWindow = TConsoleWindowFrontEnd* (*)(int& AArgc, char** AArgv,
                                                              TConsoleCore* ACore,
                                                              const TConsoleView* AFirst);

} // namespace tarvo
