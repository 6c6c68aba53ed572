// tarvo-server. With a display, the console window (its own library) runs on the main thread
// and the core io_context on a thread of its own; headless, the core runs on the main thread.
// Either way signals close it as the operator's OK would. Standard output is written by a
// thread of its own and the core thread is watched, so that neither a stalled reader nor a
// handler that never ends goes unnoticed.
#include "Main.h"
#include "Check.h"
#include "Config.h"
#include "ConfigSchema.h"
#include "HostSettings.h"
#include "ControlSocket.h"
#include "HomeLock.h"
#include "LogLine.h"
#include "LogSinks.h"
#include "LogWriter.h"
#include "Monitor.h"
#include "NewApp.h"
#include "Readiness.h"
#include "SessionClock.h"
#include "Watchdog.h"
#include "WindowLaunch.h"
#include "Worker.h"
#include "qxReg.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <unistd.h>

namespace {

using namespace tarvo;

const char* const Usage =
    R"(Usage: tarvo-server [--headless] [--debug] [--home DIR] [--listen ADDRESS]
                    [--test-clock FILE] [port [left top [width height]]]
       tarvo-server --export [--home DIR]
       tarvo-server --check [--home DIR]
       tarvo-server --new-app NAME [DIR]
       tarvo-server --version | --help

Publishes the forms of the app libraries in DIR/apps to web browsers.

  --headless         run without the console window, which otherwise opens when
                     DISPLAY or WAYLAND_DISPLAY is set
  --check            check the home without starting: config.json, the renderers in
                     vcls/, the apps in apps/ (each loaded by a process of its own) and
                     the database connection; prints one line per item and exits 0 when
                     all are usable, else 1. Writes nothing, opens no port
  --export           write the static pages of the apps that allow it (the console's
                     "Html") into the home, print each file written, and exit without
                     listening (1 when nothing was written)
  --debug            start in the log mode "Debug": log lines are printed to stdout
  --home DIR         the home folder (config.json, apps/, vcls/, dist/); default: the
                     folder of this program
  --listen ADDRESS   the address to listen on, such as 127.0.0.1 for this machine only
                     (config.json "listen"; default 0.0.0.0, every IPv4 address)
  --new-app NAME     write DIR/CMakeLists.txt and DIR/NAME.cpp (DIR: ./NAME), a hello
                     app to build against the installed SDK, and exit
  --test-clock FILE  for tests: session and uptime time runs as the monotonic clock plus
                     the number of seconds written in FILE, read again on every use (a
                     missing or unreadable file counts as 0), so a test can move time ahead
  port               the listening port, 0-65535 (0 picks a free one)
  left top           window position; width height: window size (one, three or five
                     whole numbers in all)
  --version          print the version and exit

An unknown option or a malformed argument is a usage error (exit 2). A config.json that is
not one JSON object, or whose keys hold values of the wrong kind or out of range, stops the
start (exit 1) with a line naming the key; an unknown key is a warning.

Once listening it prints "Tarvo Server listening on http://<address>:<port>/". SIGINT or
SIGTERM close it: sessions are closed, and it exits with 0. config.json is written back
only when an operator changed the port or the resource base (in the console window or with
tarvo-ctl), keeping the file's mode and owner. A port that cannot be bound at start-up exits
with 1, and so does a home another server runs on (the lock file tarvo.lock says which).

Failures and warnings go to the monitor, tarvo-monitor, through the owner-only socket
tarvo.mon in the home.

While it runs, tarvo-ctl drives the console through the owner-only socket tarvo.ctl in the
home (status, stop, start, port, resource, log, clear, export, quit, drain).

Log lines wait in a bounded queue for a reader of standard output; lines that find it full
are dropped and counted. A request, timer tick or plug-in call running longer than 5 s
(TARVO_WATCHDOG_MS milliseconds, if set) is reported on standard error and to the monitor.
)";

double TestClockOffset(const std::string& AFile) {
  std::ifstream In(AFile);
  double V = 0;
  if (In >> V && std::isfinite(V))
    return V;
  return 0;
}

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class THeadlessFrontEnd : public TConsoleFrontEnd {
public:
  THeadlessFrontEnd(boost::asio::io_context& ACtx, TLogWriter& AOut, bool AEcho)
      : FCtx(ACtx), FOut(AOut), FEcho(AEcho) {}

  TMainForm* Main = nullptr;
  int ExitCode = 0;
  bool StartFailed = false;

  void ShowMessage(std::string_view AText) override { std::cerr << AText << std::endl; }
  // The signal is the operator's answer.
  bool ConfirmExit(std::string_view) override { return true; }
  void LogLine(std::string_view AText) override {
    if (FEcho)
      FOut.Write(IsLogLine(AText) ? std::string(AText)
                                  : FormatLogLine(TLogLevel::Debug, "trace", {{"msg", AText}}));
  }
  void StartFinished(bool AListening) override {
    const bool First = !FStarted;
    FStarted = true;
    if (AListening) {
      const std::string& Addr = Main->HttpServer->Addr;
      const bool V6 = Addr.find(':') != std::string::npos;
      const std::string Port = std::to_string(Main->HttpServer->BoundPort());
      // The sentence stays for scripts that wait for it.
      FOut.WriteAlways(
          FormatLogLine(TLogLevel::Info, "listening",
                        {{"address", Addr},
                         {"port", Port},
                         {"msg", "Tarvo Server listening on http://" +
                                     (V6 ? "[" + Addr + "]" : Addr) + ":" + Port + "/"}}));
      // The port accepts connections now: a Type=notify unit counts as started from here.
      NotifyReady("listening on http://" + (V6 ? "[" + Addr + "]" : Addr) + ":" + Port + "/");
      return;
    }
    // Nobody is there to pick another port at start-up; later, a Start came from tarvo-ctl,
    // which hears of the failure and can try again.
    if (!First)
      return;
    LogEvent(TLogLevel::Error, "start_failed",
             {{"address", Main->HttpServer ? Main->HttpServer->Addr : std::string()},
              {"port", Main->HttpServer ? Main->HttpServer->Port : std::string()},
              {"msg", Main->StartError}});
    StartFailed = true;
    ExitCode = 1;
    FCtx.stop();
  }

private:
  boost::asio::io_context& FCtx;
  TLogWriter& FOut;
  bool FEcho;
  bool FStarted = false;
};

// --export: the plug-ins are loaded, the export runs once, and the console is torn down.
int ExportOnce(TMainForm& AMain) {
  // A one-shot process of its own: the export runs the apps here.
  AMain.Isolated = false;
  // An app that opens the embedded database as it loads gets one in memory, so that writing
  // pages leaves no tarvo.db behind; a configured database or an existing file is used as is.
  if (ConfigText(ServerConfig, "connectionstring").empty() &&
      !std::filesystem::exists(ExeDir + "tarvo.db"))
    AMain.ADOConnection->ConnectionString = "sqlite3://db=:memory:";
  AMain.LoadPlugins();
  std::vector<std::string> Written =
      AMain.ExportHtml([](const std::string& AWhy) { std::cerr << AWhy << std::endl; });
  for (const std::string& File : Written)
    std::cout << File << "\n";
  if (Written.empty())
    std::cerr << "tarvo-server: no app allows the export; nothing written" << std::endl;
  std::cout.flush();
  return Written.empty() ? 1 : 0;
}

constexpr const char* TarvoVersion = TARVO_VERSION;

int UsageError(const std::string& AWhy) {
  std::cerr << "tarvo-server: " << AWhy << "\n\n" << Usage;
  return 2;
}

bool IsIpAddress(const std::string& AText) {
  boost::system::error_code Ec;
  boost::asio::ip::make_address(AText, Ec);
  return !Ec;
}

bool IsWholeNumber(std::string_view AText) {
  size_t I = !AText.empty() && AText[0] == '-' ? 1 : 0;
  return AText.size() > I && AText.size() - I <= 9 &&
         std::all_of(AText.begin() + static_cast<std::ptrdiff_t>(I), AText.end(),
                     [](char C) { return C >= '0' && C <= '9'; });
}

// Options the console window's toolkit takes from the command line.
bool IsWindowOption(std::string_view A) {
  for (std::string_view O : {"-platform", "-style", "-qwindowgeometry", "-qwindowtitle",
                             "-display", "-reverse", "-plugin", "-platformtheme"})
    if (A == O)
      return true;
  return false;
}

bool TakesValue(std::string_view A) { return A != "-reverse"; }

// Written from the watchdog's thread, in one piece so that it does not mix with other lines.
void ReportStall(const std::string& AText) {
  const std::string Line = FormatLogLine(TLogLevel::Error, "stall", {{"msg", AText}}) + "\n";
  [[maybe_unused]] auto N = ::write(STDERR_FILENO, Line.data(), Line.size());
  SendMonitorMessage(AText);
}

} // namespace

int main(int argc, char** argv) {
  bool Debug = false, Headless = false, Export = false, WorkerMode = false, Check = false;
  std::string Home, TestClock, WorkerApp, WorkerSlot, Listen, CheckApp;
  std::vector<std::string> Positional;
  for (int I = 1; I < argc; ++I) {
    std::string A = argv[I];
    auto Value = [&]() -> std::string {
      if (I + 1 >= argc) {
        std::cerr << A << " needs a value\n" << Usage;
        std::exit(2);
      }
      return argv[++I];
    };
    if (A == "--help" || A == "-h") {
      std::cout << Usage;
      return 0;
    } else if (A == "--version") {
      std::cout << "tarvo-server " << TarvoVersion << "\n";
      return 0;
    } else if (A == "--listen") {
      Listen = Value();
      if (!IsIpAddress(Listen))
        return UsageError("--listen needs an IP address, not \"" + Listen + "\"");
    } else if (A == "--headless") {
      Headless = true;
    } else if (A == "--export") {
      Export = true;
    } else if (A == "--check") {
      Check = true;
    } else if (A == "--check-app") {
      CheckApp = Value(); // started by --check, never by hand
    } else if (A == "--debug") {
      Debug = true;
    } else if (A == "--home") {
      Home = Value();
    } else if (A == "--test-clock") {
      TestClock = Value();
    } else if (A == "--worker") {
      WorkerMode = true; // started by the server itself, never by hand
    } else if (A == "--app") {
      WorkerApp = Value();
    } else if (A == "--slot") {
      WorkerSlot = Value();
    } else if (A == "--new-app") {
      const std::string Name = Value();
      return WriteNewApp(Name, I + 1 < argc ? argv[I + 1] : "");
    } else if (IsWindowOption(A)) {
      // The window's toolkit reads these (and a value after those that take one) itself.
      if (TakesValue(A) && I + 1 < argc)
        ++I;
    } else if (A.size() > 1 && A[0] == '-') {
      return UsageError("unknown option " + A);
    } else {
      Positional.push_back(A);
    }
  }
  if (!WorkerMode && CheckApp.empty()) {
    if (Positional.size() == 2 || Positional.size() == 4 || Positional.size() > 5)
      return UsageError("give the port alone, with left and top, or with left, top, width "
                        "and height; not " + std::to_string(Positional.size()) + " arguments");
    if (!Positional.empty() && !ParsePort(Positional[0]))
      return UsageError("the port must be a number from 0 to 65535, not \"" + Positional[0] +
                        "\"");
    for (size_t I = 1; I < Positional.size(); ++I)
      if (!IsWholeNumber(Positional[I]))
        return UsageError("window position and size must be whole numbers, not \"" +
                          Positional[I] + "\"");
  }

  std::signal(SIGPIPE, SIG_IGN);
  if (!TestClock.empty())
    SetClockSource([TestClock] { return SteadySeconds() + TestClockOffset(TestClock); });

  const std::string HomePath = ResolveHome(Home);
  if (!CheckApp.empty())
    return RunAppCheck(HomePath, CheckApp);
  if (Check)
    return RunCheck(HomePath, std::cout);

  if (WorkerMode) {
    SetMonitorHome(HomePath);
    return RunWorker({.Home = Home,
                      .App = WorkerApp,
                      .Slot = static_cast<uint32_t>(std::strtoul(WorkerSlot.c_str(), nullptr, 10)),
                      .Debug = Debug});
  }

  // Taken before anything in the home is touched: a second server would take over the control
  // socket and write config.json over the first one's.
  THomeLock HomeLock;
  if (!Export) {
    if (std::string Why = HomeLock.Take(HomePath); !Why.empty()) {
      std::cerr << "tarvo-server: " << Why << "; nothing started" << std::endl;
      return 1;
    }
  }
  SetMonitorHome(HomePath);

  TLogWriter Out(STDOUT_FILENO);
  if (!Export) {
    // Warnings and errors leave at once on standard error; the rest waits in the queue.
    FormatStandardError();
    EventSink = [&Out](TLogLevel ALevel, std::string_view ALine) {
      if (ALevel >= TLogLevel::Warn)
        std::cerr << ALine << std::endl;
      else
        Out.Write(ALine);
    };
  }
  TWatchdog Watchdog({.Limit = TWatchdog::LimitFromEnvironment()}, ReportStall);
  Watchdog.WatchThisThread();

  // Concurrency hint 1: the loop runs on this thread only.
  boost::asio::io_context Ctx(1);
  THeadlessFrontEnd FrontEnd(Ctx, Out, Debug);
  Application->Title = "Tarvo Server";

  auto* Main = new TMainForm(nullptr, Ctx);
  FrontEnd.Main = Main;
  Main->FrontEnd = &FrontEnd;
  Main->HomeDir = Home;
  Main->CommandLine = Positional;
  Main->ListenOverride = Listen;
  Main->Isolated = true; // the default; config.json's "isolation": "none" turns it off
  if (!TestClock.empty())
    Main->WorkerArgs = {"--test-clock", TestClock};
  if (Debug)
    Main->ToolButton_Debug->Caption = "Debug";
  try {
    Main->FormCreate(Main);
  } catch (const TConfigError& E) {
    std::cerr << "tarvo-server: " << E.what() << std::endl;
    delete Main;
    return 1;
  } catch (const std::exception& E) {
    std::cerr << "tarvo-server: cannot prepare the home folder: " << E.what() << std::endl;
    delete Main;
    return 1;
  }
  if (Export) {
    Main->Timer_Init->SetEnabled(false);
    Main->Timer_Manager->SetEnabled(false);
    const int Code = ExportOnce(*Main);
    delete Main;
    Out.Stop(std::chrono::seconds(2));
    return Code;
  }
  Form_Reg = new TForm_Reg(Application);
  Main->Show();

  TControlSocket Control(*Main, [&Ctx] { Ctx.stop(); });
  if (std::string Why = Control.Open(); !Why.empty())
    std::cerr << "tarvo-server: no control socket: " << Why << std::endl;
  WriteLog("[Console] " + Main->StateText());

  boost::asio::signal_set Signals(Ctx, SIGINT, SIGTERM);
  std::function<void(const boost::system::error_code&, int)> OnSignal =
      [&](const boost::system::error_code& Ec, int) {
        if (Ec)
          return;
        bool CanClose = true;
        Main->FormCloseQuery(Main, CanClose);
        if (!CanClose) {
          std::cerr << "tarvo-server: closing refused while plug-ins load" << std::endl;
          Signals.async_wait(OnSignal);
          return;
        }
        TCloseAction Action = caFree;
        Main->FormClose(Main, Action);
        Ctx.stop();
      };
  Signals.async_wait(OnSignal);
  // A drain ends as SIGTERM does: config.json saved, the sessions left closed, exit code 0.
  Main->OnDrained = [&] {
    TCloseAction Action = caFree;
    Main->FormClose(Main, Action);
    Ctx.stop();
  };
  // An operator's or logrotate's SIGHUP takes the limits again; the user signals are not for
  // this process. Neither ends it.
  boost::asio::signal_set Others(Ctx, SIGHUP, SIGUSR1, SIGUSR2);
  std::function<void(const boost::system::error_code&, int)> OnOther =
      [&](const boost::system::error_code& Ec, int Signal) {
        if (Ec)
          return;
        std::cerr << "tarvo-server: "
                  << (Signal == SIGHUP ? "SIGHUP: " + Main->ReloadLiveSettings()
                                       : std::string(Signal == SIGUSR1 ? "SIGUSR1" : "SIGUSR2") +
                                             " ignored")
                  << std::endl;
        Others.async_wait(OnOther);
      };
  Others.async_wait(OnOther);

  bool Windowed = false;
  if (!Headless && DisplayAvailable()) {
    std::error_code Ec;
    const auto Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
    Windowed = !Ec && RunWithWindow(*Main, (Exe.parent_path() / "libtarvo_window.so").string(),
                                    argc, argv, [&] { Watchdog.WatchThisThread(); });
  }
  if (!Windowed)
    Ctx.run();

  Signals.cancel();
  Others.cancel();
  delete Main; // the destroy handler: sessions closed, renderer libraries unloaded
  delete Form_Reg;
  Form_Reg = nullptr;
  LogEvent(TLogLevel::Info, "stopped", {{"code", FrontEnd.ExitCode}});
  EventSink = nullptr;
  if (!Out.Stop(std::chrono::seconds(2)))
    std::cerr << "tarvo-server: standard output took no more lines; the rest of the log is lost"
              << std::endl;
  return FrontEnd.ExitCode;
}
