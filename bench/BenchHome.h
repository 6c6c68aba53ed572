// Shared by the in-process benchmarks: the runnable home they load plug-ins from, and demo
// sessions made the way "init" makes them.
#pragma once

#include "HostSettings.h"
#include "Registries.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarvo::bench {

// TARVO_HOME, or the build home this binary was built into (it lives in <home>/bench/).
inline std::string HomeDir() {
  if (const char* Env = std::getenv("TARVO_HOME"); Env && *Env) {
    std::string Home = Env;
    return Home.back() == '/' ? Home : Home + "/";
  }
  auto Exe = std::filesystem::read_symlink("/proc/self/exe");
  return Exe.parent_path().parent_path().string() + "/";
}

// Sets ExeDir and, with ARenderers, loads every renderer of the home's vcls folder.
inline void UseHome(bool ARenderers) {
  ExeDir = HomeDir();
  if (ARenderers)
    LoadRenderers(ExeDir + "vcls/", ListDllFiles(ExeDir + "vcls/"));
}

// The demo app's record; exits when the home has no usable demo.dll.
inline TQXAppDLL DemoApp() {
  const TQXAppDLL* App = FindOrLoadApp("demo");
  if (!IsUsableApp(App)) {
    std::fprintf(stderr, "no usable apps/demo.dll in %s (set TARVO_HOME)\n", ExeDir.c_str());
    std::exit(1);
  }
  return *App;
}

inline const char* const InitDocument =
    R"({"m":"init","params":"","class":"demo","ip":"127.0.0.1","os":1,"screenwidth":1920,)"
    R"("screenheight":1080,"innerwidth":1280,"innerheight":720,"clientwidth":1280,)"
    R"("clientheight":720,"orientation":"undefined","bodywidth":1280,"bodyheight":720,)"
    R"("devicepixelratio":1,"shuntflag":42})";

// A demo form marked and shown as a session, expiring at AExpiry.
inline TForm* NewDemoSession(const TQXAppDLL& AApp, TWinControl* AHost, int32_t AExpiry) {
  TForm* Form = AApp.Load(InitDocument, nullptr, Application, Screen);
  if (AHost)
    Form->SetParentWindow(AHost->Handle());
  Form->ScreenSnap = true;
  Form->Show();
  Form->SnapBuffer = AExpiry;
  return Form;
}

} // namespace tarvo::bench
