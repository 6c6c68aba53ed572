// The library's export: the window front-end that tarvo-server loads when a display is there.
#include "ConsoleWindow.h"

#include <QApplication>

#include <dlfcn.h>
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

// Qt ends the process when its platform cannot start. An X display that does not answer (a
// stale DISPLAY over ssh) is found out first, so that the server runs headless instead. Other
// platforms are Qt's to judge.
bool DisplayAnswers() {
  const QByteArray Platform = qgetenv("QT_QPA_PLATFORM");
  if ((!Platform.isEmpty() && !Platform.startsWith("xcb")) ||
      qEnvironmentVariableIsEmpty("DISPLAY") ||
      (Platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
    return true;
  // Loaded by name: it is there wherever Qt's X platform is, and needs no headers here.
  void* Xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!Xcb)
    return true;
  using PConnect = void* (*)(const char*, int*);
  using PHasError = int (*)(void*);
  using PDisconnect = void (*)(void*);
  auto Connect = reinterpret_cast<PConnect>(::dlsym(Xcb, "xcb_connect"));
  auto HasError = reinterpret_cast<PHasError>(::dlsym(Xcb, "xcb_connection_has_error"));
  auto Disconnect = reinterpret_cast<PDisconnect>(::dlsym(Xcb, "xcb_disconnect"));
  bool Answers = true;
  if (Connect && HasError && Disconnect) {
    void* C = Connect(nullptr, nullptr);
    Answers = C && HasError(C) == 0;
    Disconnect(C);
  }
  ::dlclose(Xcb);
  return Answers;
}

} // namespace
} // namespace tarvo

extern "C" __attribute__((visibility("default"))) tarvo::TConsoleWindowFrontEnd*
tarvoCreateConsoleWindow(int& AArgc, char** AArgv, tarvo::TConsoleCore* ACore,
                         const tarvo::TConsoleView* AFirst) {
  if (!tarvo::DisplayAnswers())
    return nullptr;
  return new tarvo::TWindowFrontEnd(AArgc, AArgv, *ACore, *AFirst);
}
