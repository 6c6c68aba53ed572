// Reaping at scale: N demo sessions (default 100,000) made as "init" makes them, all expired,
// then one manager tick, timed. Also times a tick that finds nothing to reap among N live
// sessions, since that runs every 5 s whatever the load.
//   bench_reaper [--forms N] [--plain]
// --plain uses bare forms with three controls instead of the demo app's forms.
#include "BenchHome.h"
#include "Main.h"
#include "SessionClock.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using namespace tarvo;
using namespace tarvo::bench;

double Now = 0; // the benchmark's clock: seconds since the start

// Wall and CPU time of one step: on a shared machine the CPU time is the steadier figure.
struct TStopwatch {
  std::chrono::steady_clock::time_point Wall = std::chrono::steady_clock::now();
  double Cpu = CpuSeconds();
  static double CpuSeconds() {
    timespec T{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
  }
  double WallMs() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Wall).count() * 1e3;
  }
  double CpuMs() const { return (CpuSeconds() - Cpu) * 1e3; }
};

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

// Session forms only: an app's session may own further forms of its own.
long SessionCount() {
  long N = 0;
  for (TCustomForm* F : Screen->FormList())
    N += F->ScreenSnap ? 1 : 0;
  return N;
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

  TQXAppDLL App;
  if (!Plain)
    App = DemoApp();
  const long Rss0 = VmRssKiB();
  TStopwatch Creating;
  for (long I = 0; I < N; ++I) {
    TForm* Form = Plain ? NewPlainSession(Main->Panel_Forms, 600)
                        : NewDemoSession(App, Main->Panel_Forms, 600);
    // A served page has taken over the form's timers (page generation disables them).
    if (TComponent* Timer = Form->FindComponent("Timer1"))
      static_cast<TTimer*>(Timer)->SetEnabled(false);
  }
  const double Create = Creating.WallMs() / 1e3;
  const long Rss1 = VmRssKiB();
  const int Forms = Screen->FormCount();

  Now = 300; // nothing expired yet
  TStopwatch IdleTick;
  Main->Timer_ManagerTimer(Main);
  const double IdleMs = IdleTick.CpuMs();
  const long Alive = SessionCount();

  Now = 700; // every session's expiry (600) has passed
  TStopwatch Reaping;
  Main->Timer_ManagerTimer(Main);
  const double ReapWallMs = Reaping.WallMs(), ReapCpuMs = Reaping.CpuMs();
  const long Left = SessionCount();

  std::printf("# %ld %s sessions (%d forms) created in %.2f s, %.1f KiB each in this process\n", N,
              Plain ? "plain" : "demo", Forms, Create,
              static_cast<double>(Rss1 - Rss0) / static_cast<double>(N));
  std::printf("RESULT reaper_idle_tick_cpu_ms %.2f ms\n", IdleMs);
  std::printf("RESULT reaper_tick_cpu_ms %.1f ms\n", ReapCpuMs);
  std::printf("RESULT reaper_tick_wall_ms %.1f ms\n", ReapWallMs);
  if (Alive != N || Left != 0) {
    std::fprintf(stderr, "expected %ld sessions then 0, found %ld then %ld\n", N, Alive, Left);
    return 1;
  }
  delete Main;
  return 0;
}
