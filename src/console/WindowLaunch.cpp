#include "WindowLaunch.h"

#include "ConsoleBridge.h"
#include "DynLib.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

namespace tarvo {

bool DisplayAvailable() {
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* V = std::getenv(Name); V && *V)
      return true;
  return false;
}

bool RunWithWindow(TMainForm& AMain, const std::string& ALibrary, int& AArgc, char** AArgv,
                   const std::function<void()>& AOnCoreThread) {
  // Kept loaded to the end of the process: Qt's own clean-up at exit still runs its code.
  TModuleHandle Library = LoadLibrary(ALibrary);
  if (!Library) {
    std::cerr << "tarvo-server: no console window, running headless: " << LastLibraryError()
              << std::endl;
    return false;
  }
  auto Create = reinterpret_cast<PTarvoCreateConsoleWindow>(
      GetProcAddress(Library, "tarvoCreateConsoleWindow"));
  if (!Create) {
    std::cerr << "tarvo-server: " << ALibrary << " has no window; running headless" << std::endl;
    return false;
  }

  TWindowBridge Bridge(AMain);
  const TConsoleView First = TakeConsoleView(AMain);
  std::unique_ptr<TConsoleWindowFrontEnd> Window(Create(AArgc, AArgv, &Bridge, &First));
  if (!Window) {
    std::cerr << "tarvo-server: the console window cannot be shown; running headless" << std::endl;
    return false;
  }
  Bridge.Attach(*Window);
  Bridge.Start();
  std::thread Core([&] {
    if (AOnCoreThread)
      AOnCoreThread();
    Bridge.RunCore();
  });
  Window->Exec();
  // The loop ends once the core has; should it end first, the core closes as on OK.
  Bridge.Act(TConsoleAction::Close);
  Core.join();
  Window.reset();
  return true;
}

} // namespace tarvo
