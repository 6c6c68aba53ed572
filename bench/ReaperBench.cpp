// Reaping at scale: N demo sessions (default 100,000) made as "init" makes them, all expired,
// then one manager tick, timed. Also times a tick that finds nothing to reap among N live
// sessions, since that runs every 5 s whatever the load.
//   bench_reaper [--forms N] [--plain]
// --plain uses bare forms with three controls instead of the demo app's forms.
#include "BenchHome.h"
#include "Main.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace tarvo;
using namespace tarvo::bench;

double Now = 0; // the benchmark's clock: seconds since the start

double Seconds(std::chrono::steady_clock::time_point T0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

TForm* NewPlainSession(TWinControl* AHost, int32_t AExpiry) {
  auto* Form = new TForm(nullptr);
  Form->Caption = "plain";
  for (const char* Name : {"Label1", "Button1", "Edit1"}) {
    auto* C = new TButton(Form);
    C->Name = Name;
    C->SetParent(Form);
  }
  Form->SetParentWindow(AHost->Handle());
  Form->ScreenSnap = true;
  Form->Show();
  Form->SnapBuffer = AExpiry;
  return Form;
}

long VmRssKiB() {
  FILE* F = std::fopen("/proc/self/status", "r");
  char Line[256];
  long Kib = 0;
  while (F && std::fgets(Line, sizeof Line, F))
    if (std::strncmp(Line, "VmRSS:", 6) == 0)
      Kib = std::atol(Line + 6);
  if (F)
    std::fclose(F);
  return Kib;
}

} // namespace

int main(int argc, char** argv) {
  long N = 100000;
  bool Plain = false;
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--forms") == 0 && I + 1 < argc)
      N = std::atol(argv[++I]);
    else if (std::strcmp(argv[I], "--plain") == 0)
      Plain = true;
    else {
      std::fprintf(stderr, "usage: bench_reaper [--forms N] [--plain]\n");
      return 2;
    }
  }

  SetClockSource([] { return Now; });
  ResetStartTime();
  UseHome(false);
  boost::asio::io_context Ctx(1);
  auto* Main = new TMainForm(nullptr, Ctx);
  const int Before = Screen->FormCount();

  TQXAppDLL App;
  if (!Plain)
    App = DemoApp();
  const long Rss0 = VmRssKiB();
  auto T0 = std::chrono::steady_clock::now();
  for (long I = 0; I < N; ++I) {
    TForm* Form = Plain ? NewPlainSession(Main->Panel_Forms, 600)
                        : NewDemoSession(App, Main->Panel_Forms, 600);
    // A served page has taken over the form's timers (page generation disables them).
    if (TComponent* Timer = Form->FindComponent("Timer1"))
      static_cast<TTimer*>(Timer)->SetEnabled(false);
  }
  const double Create = Seconds(T0);
  const long Rss1 = VmRssKiB();

  Now = 300; // nothing expired yet
  T0 = std::chrono::steady_clock::now();
  Main->Timer_ManagerTimer(Main);
  const double Idle = Seconds(T0);
  const int Alive = Screen->FormCount() - Before;

  Now = 700; // every session's expiry (600) has passed
  T0 = std::chrono::steady_clock::now();
  Main->Timer_ManagerTimer(Main);
  const double Reap = Seconds(T0);
  const int Left = Screen->FormCount() - Before;

  std::printf("# %ld %s sessions created in %.2f s, %.1f KiB each in this process\n", N,
              Plain ? "plain" : "demo", Create, static_cast<double>(Rss1 - Rss0) / N);
  std::printf("RESULT reaper_idle_tick_ms %.2f ms\n", Idle * 1e3);
  std::printf("RESULT reaper_tick_ms %.1f ms\n", Reap * 1e3);
  if (Alive != N || Left != 0) {
    std::fprintf(stderr, "expected %ld live then 0, found %d then %d\n", N, Alive, Left);
    return 1;
  }
  delete Main;
  return 0;
}
