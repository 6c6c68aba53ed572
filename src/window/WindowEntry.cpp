// The library's export: the window front-end that tarvo-server loads when a display is there.
#include "ConsoleWindow.h"

#include <QApplication>

#include <memory>

namespace tarvo {
namespace {

class TWindowFrontEnd final : public TConsoleWindowFrontEnd {
public:
  TWindowFrontEnd(int& AArgc, char** AArgv, TConsoleCore& ACore, const TConsoleView& AFirst)
      : FApp(std::make_unique<QApplication>(AArgc, AArgv)) {
    QApplication::setApplicationDisplayName("Tarvo Server");
    // Closing the window asks the core first; the loop ends when the core has ended.
    QApplication::setQuitOnLastWindowClosed(false);
    FWindow = std::make_unique<TConsoleWindow>(ACore, AFirst);
  }
  ~TWindowFrontEnd() override {
    FWindow.reset(); // before the application object it needs
  }

  int Exec() override {
    FWindow->show();
    return QApplication::exec();
  }
  void ShowView(const TConsoleView& AView) override { FWindow->ShowView(AView); }
  void AddLogLine(std::string_view AText) override { FWindow->AddLogLine(AText); }
  void ClearLog() override { FWindow->ClearLog(); }
  void ShowMessage(std::string_view AText) override { FWindow->ShowMessage(AText); }
  void AskExit(std::string_view AText) override { FWindow->AskExit(AText); }
  void CoreFinished() override { FWindow->CoreFinished(); }

private:
  std::unique_ptr<QApplication> FApp;
  std::unique_ptr<TConsoleWindow> FWindow;
};

} // namespace
} // namespace tarvo

extern "C" __attribute__((visibility("default"))) tarvo::TConsoleWindowFrontEnd*
tarvoCreateConsoleWindow(int& AArgc, char** AArgv, tarvo::TConsoleCore* ACore,
                         const tarvo::TConsoleView* AFirst) {
  return new tarvo::TWindowFrontEnd(AArgc, AArgv, *ACore, *AFirst);
}
