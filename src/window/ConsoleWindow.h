// The console window: a Qt view of the console model. It runs on the main thread, shows the
// copies of the displays that the core sends, and hands every operator action to the core;
// it never sees a form. The core's calls (TConsoleSink) only queue; a short timer applies what
// was queued, log lines in one batch, so a flood of lines costs the window one append per tick.
#pragma once

#include "ConsoleView.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QResizeEvent;
class QSpinBox;
class QSplitter;
class QTimer;
class QToolBar;
class QToolButton;

namespace tarvo {

// The hint dialog: which handle quota to raise. Modal over the console; its texts are the
// model's.
class TRegDialog : public QDialog {
public:
  TRegDialog(QWidget* AParent, const TRegDialogView& AView);
  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button1;
};

class TConsoleWindow : public QWidget, public TConsoleSink {
public:
  // Lines the log pane keeps (the newest); older ones leave as new ones come.
  static constexpr int LogLines = 20000;

  TConsoleWindow(TConsoleCore& ACore, const TConsoleView& AFirst);
  ~TConsoleWindow() override;

  // TConsoleSink: any thread, queue only.
  void ShowView(const TConsoleView& AView) override;
  void AddLogLine(std::string_view AText) override;
  void ClearLog() override;
  void ShowMessage(std::string_view AText) override;
  void AskExit(std::string_view AText) override;
  void CoreFinished() override;

  // Applies what the core queued; the drain timer calls it.
  void Drain();
  bool Finished() const { return FFinished; }
  const TConsoleView& View() const { return FView; }

  QFrame* Panel_Banner;
  QLabel* Image1;
  QLabel* Label6;
  QLabel* Label_Hours;
  QWidget* Panel_Top;
  QToolBar* ToolBar_Main;
  QToolButton* ToolButton_Start;
  QToolButton* ToolButton_Stop;
  QToolButton* ToolButton_Debug;
  QToolButton* ToolButton_Clear;
  QToolButton* ToolButton_DB;
  QToolButton* ToolButton_Gitee;
  QToolButton* ToolButton_CreateHtml;
  QToolButton* ToolButton_Expand;
  QSpinBox* SpinEdit_Port;
  QWidget* Panel_Resource;
  QRadioButton* RadioButton_Local;
  QRadioButton* RadioButton_Public;
  QRadioButton* RadioButton_Third;
  QSplitter* Splitter1;
  QListWidget* ListView_Apps;
  QPlainTextEdit* Memo_msg;
  QFrame* Panel_Progress;
  QLabel* Panel_Title;
  QLabel* Label_Progress;

protected:
  void closeEvent(QCloseEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  struct TPending {
    std::optional<TConsoleView> View;
    std::deque<std::string> Lines;
    bool Cleared = false;
    std::vector<std::string> Messages;
    std::optional<std::string> AskExit;
    bool Finished = false;
  };

  QToolButton* AddButton(const char* AName, int AIcon, TConsoleAction AAction);
  void Act(TConsoleAction AAction, int32_t AArg = 0);
  void Apply(const TConsoleView& AView);
  void ApplyButton(QToolButton* AButton, const TConsoleButtonView& AView);
  void PlaceProgress();
  void OpenRegDialog();
  void Confirm(const std::string& AText);

  TConsoleCore& FCore;
  TConsoleView FView;
  std::mutex FLock;
  TPending FPending;
  QTimer* FDrainTimer;
  QPointer<QMessageBox> FConfirm;
  QPointer<TRegDialog> FReg;
  uint64_t FSent = 0;           // actions handed to the core
  uint64_t FExportAnswered = 0; // the Html action the button waits for
  bool FExporting = false;
  bool FFinished = false;
};

} // namespace tarvo
