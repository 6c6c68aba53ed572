// Model objects for the console's own controls. The console is a form of the object model, so
// it sits in Screen->Forms with a handle; a front-end (headless or a window) mirrors it.
#pragma once

#include "Vcl.h"

#include <string_view>

namespace tarvo {

class TToolButton : public TGraphicControl {
  QX_CLASS(TToolButton, TGraphicControl)
public:
  using TGraphicControl::TGraphicControl;
  // Runs OnClick when enabled, as a click does.
  void Click() {
    if (Enabled && OnClick)
      OnClick(this);
  }
};

class TToolBar : public TWinControl {
  QX_CLASS(TToolBar, TWinControl)
public:
  using TWinControl::TWinControl;
  bool AutoSize = true;
};

class TFileListBox : public TWinControl {
  QX_CLASS(TFileListBox, TWinControl)
public:
  using TWinControl::TWinControl;
  std::string Directory;
  std::string Mask = "*.dll";
  std::vector<std::string> Items; // file names, sorted without regard to case
  // Re-reads Directory: the regular files (symbolic links to them included) whose names match
  // Mask without regard to case. A missing or unreadable folder gives an empty list.
  void Update();
};

// What a front-end (headless or a window) supplies to the console model. Every call comes on
// the core thread.
class TConsoleFrontEnd {
public:
  virtual ~TConsoleFrontEnd() = default;
  // A message box with an OK button.
  virtual void ShowMessage(std::string_view AText) = 0;
  // The exit confirmation: true for OK.
  virtual bool ConfirmExit(std::string_view AText) = 0;
  // A line was added to the log pane.
  virtual void LogLine(std::string_view AText) {}
  // The Start action ended: listening (true) or not.
  virtual void StartFinished(bool AListening) {}
  // The displays changed inside a long step (the start-up loading) that a window should follow.
  virtual void StateChanged() {}
};

} // namespace tarvo
