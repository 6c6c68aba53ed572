/*
 * Runs a worker process. It sets up signals, logging, a watchdog and a console form of its own,
 * then serves the request frames that arrive on descriptor 3. Each decoded request is replayed
 * through the form's HTTP server on an in-memory connection. The answer goes back under the same
 * frame id, together with the live session count, the form count and the session-address additions
 * and drops. A five-second timer sends id-0 frames so these counts keep flowing between requests.
 * Any read, decode or write error stops the io_context, which ends RunWorker and deletes the form.
 */
#include "Worker.h"

#include "CrashReport.h"
#include "HostSettings.h"
#include "LogSinks.h"
#include "LogWriter.h"
#include "Main.h"
#include "Monitor.h"
#include "MyHttpConnection.h"
#include "Registries.h"
#include "SessionAddresses.h"
#include "Watchdog.h"
#include "Wire.h"
#include "http/MemoryConnection.h"

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <csignal>
#include <iostream>
#include <sys/prctl.h>
#include <unistd.h>

namespace tarvo {

namespace {
namespace asio = boost::asio;

// Fixed descriptor numbers: 3 carries the request channel both ways, and 4 receives the crash
// report.
constexpr int ChannelFd = 3, ReportFd = 4;

// Asks the operator nothing: exit is always confirmed and messages go to stderr. Log lines reach
// stdout only in Debug, and a line not already in log format is wrapped as a Debug "trace" line.
class TWorkerFrontEnd : public TConsoleFrontEnd {
public:
  TWorkerFrontEnd(TLogWriter& AOut, bool AEcho) : FOut(AOut), FEcho(AEcho) {}
  void ShowMessage(std::string_view AText) override { std::cerr << AText << std::endl; }
  bool ConfirmExit(std::string_view) override { return true; }
  void LogLine(std::string_view AText) override {
    if (FEcho)
      FOut.Write(IsLogLine(AText) ? std::string(AText)
                                  : FormatLogLine(TLogLevel::Debug, "trace", {{"msg", AText}}));
  }

private:
  TLogWriter& FOut;
  bool FEcho;
};

// The worker's end of the channel: each request runs through the console's handlers on an
// in-memory connection, exactly as the socket layer would run it, and its answer goes back.
class TChannel {
public:
  TChannel(asio::io_context& ACtx, TMainForm& AMain)
      : FCtx(ACtx), FMain(AMain), FSocket(ACtx), FTick(ACtx) {
    FSocket.assign(asio::local::stream_protocol(), ChannelFd);
  }

  // Journalling is switched on before the first Send, which takes the added and dropped addresses.
  // The ready frame carries an empty body when the app loaded, or the reason it cannot run.
  void Start() {
    SessionAddresses.Journal = true;
    // Whether its app loaded: a new build is taken only once a worker has loaded it.
    TWireAnswer Ready;
    Ready.Answered = true;
    const TQXAppDLL* App = FindOrLoadApp(FMain.WorkerApp);
    if (!App)
      Ready.Body = "no library " + FMain.WorkerApp + ".dll in apps/";
    else if (!IsUsableApp(App))
      Ready.Body = App->Inst ? "the library has no qxLoad" : App->LoadError;
    Send(ReadyFrameId, std::move(Ready));
    ReadHead();
    Tick();
  }

private:
  void ReadHead() {
    // Next yields 1 per complete frame and a negative value for a malformed stream, which ends the
    // worker. Any other value waits for more bytes. Requests run one after another inside this
    // handler, so answers leave in frame order.
    const auto [Room, Size] = FFrames.Space();
    FSocket.async_read_some(asio::buffer(Room, Size), [this](auto Ec, std::size_t N) {
      if (Ec)
        return Stop();
      FFrames.Commit(N);
      uint64_t Id = 0;
      std::string_view Payload;
      int Got = 0;
      while ((Got = FFrames.Next(Id, Payload)) == 1) {
        TWireRequest R;
        if (!DecodePayload(Payload, R))
          return Stop();
        Send(Id, Run(R));
      }
      if (Got < 0)
        return Stop();
      ReadHead();
    });
  }

  // Only the last answer the transport collected is sent back. With none, Answered stays false and
  // Closed alone tells the server what happened to the connection.
  TWireAnswer Run(const TWireRequest& R) {
    TMyHttpConnection Client;
    TMemoryTransport Transport(Client, FMain.HttpServer.get());
    Client.Method = R.Method;
    Client.Path = R.Path;
    Client.Params = R.Params;
    Client.RequestHeader = R.Headers;
    Client.RequestCookies = R.Cookies;
    Client.RequestContentType = R.ContentType;
    Client.RequestContentLength = static_cast<int64_t>(R.Body.size());
    Client.PeerAddr = R.Peer;
    if (!R.Body.empty())
      Transport.Feed(R.Body);
    Transport.Run();
    TWireAnswer A;
    if (!Transport.Answers.empty()) {
      TMemoryAnswer& Last = Transport.Answers.back();
      A.Answered = true;
      A.Status = std::move(Last.Status);
      A.ContType = std::move(Last.ContType);
      A.Header = std::move(Last.Header);
      A.Body = std::move(Last.Body);
    }
    A.Closed = Transport.Closed;
    return A;
  }

  void Send(uint64_t AId, TWireAnswer AAnswer) {
    AAnswer.Sessions = LiveSessions;
    // Leaves out the console form itself, clamped at zero.
    AAnswer.Forms = std::max(0, Screen->FormCount() - 1);
    AAnswer.Added = SessionAddresses.TakeAdded();
    AAnswer.Dropped = SessionAddresses.TakeDropped();
    AppendFrame(FOut, AId, AAnswer);
    Flush();
  }

  // Only one write is in flight at a time: frames queue in FOut while FSending is on the wire, and
  // the completion handler sends whatever piled up. A send buffer that grew past 1 MiB is released
  // rather than kept.
  void Flush() {
    if (FWriting || FOut.empty())
      return;
    FWriting = true;
    FSending.swap(FOut);
    FOut.clear();
    asio::async_write(FSocket, asio::buffer(FSending), [this](auto Ec, std::size_t) {
      FWriting = false;
      FSending.clear();
      if (FSending.capacity() > (1u << 20))
        std::string().swap(FSending);
      if (Ec)
        return Stop();
      Flush();
    });
  }

  // The server hears of sessions that expired or ended between requests.
  void Tick() {
    FTick.expires_after(std::chrono::seconds(5));
    FTick.async_wait([this](auto Ec) {
      if (Ec)
        return;
      // Id 0 answers no request; it only carries the counts and address changes.
      Send(0, {});
      Tick();
    });
  }

  void Stop() {
    FCtx.stop();
  }

  asio::io_context& FCtx;
  TMainForm& FMain;
  asio::local::stream_protocol::socket FSocket;
  asio::steady_timer FTick;
  TFrameBuffer FFrames;
  std::string FOut, FSending;
  bool FWriting = false;
};

void ReportStall(const std::string& AText) {
  const std::string Line = FormatLogLine(TLogLevel::Error, "stall", {{"msg", AText}}) + "\n";
  [[maybe_unused]] auto N = ::write(STDERR_FILENO, Line.data(), Line.size());
  SendMonitorMessage(AText);
}
} // namespace

int RunWorker(const TWorkerOptions& AOptions) {
  // Dies with the server, however the server ends.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the server died before prctl took effect, this process is already reparented to pid 1, and
  // the death signal would never come.
  if (::getppid() == 1)
    return 1;
  // Ctrl-C in a terminal reaches the whole group: the server decides when its workers end.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  SetHandleSlot(AOptions.Slot, TWorkerPool::SlotBits);
  InstallCrashReport(ReportFd);

  TLogWriter Out(STDOUT_FILENO);
  // Its standard error is the server's; its lines of the log reach the server through the
  // standard output, which passes on those above the step trace whatever its log mode.
  FormatStandardError();
  // Warnings and errors leave at once on stderr; lower levels queue on stdout.
  EventSink = [&Out](TLogLevel ALevel, std::string_view ALine) {
    if (ALevel >= TLogLevel::Warn)
      std::cerr << ALine << std::endl;
    else
      Out.Write(ALine);
  };
  TWatchdog Watchdog({.Limit = TWatchdog::LimitFromEnvironment()}, ReportStall);
  Watchdog.WatchThisThread();
  asio::io_context Ctx(1);
  TWorkerFrontEnd FrontEnd(Out, AOptions.Debug);
  Application->Title = "Tarvo Server";
  auto* Main = new TMainForm(nullptr, Ctx);
  Main->FrontEnd = &FrontEnd;
  Main->HomeDir = AOptions.Home;
  Main->WorkerApp = AOptions.App;
  if (AOptions.Debug)
    Main->ToolButton_Debug->Caption = "Debug";
  int Code = 0;
  try {
    Main->FormCreate(Main);
    Main->Timer_Init->SetEnabled(false);
    Main->LoadPlugins();
    Main->PrepareHttpServer();
    // The channel lives inside the try, so it is destroyed before Main is deleted below, even when
    // a step throws.
    TChannel Channel(Ctx, *Main);
    Channel.Start();
    Ctx.run();
  } catch (const std::exception& E) {
    std::cerr << "tarvo-server worker for " << AOptions.App << ": " << E.what() << std::endl;
    Code = 1;
  }
  delete Main; // its sessions end as at a shut-down
  EventSink = nullptr;
  Out.Stop(std::chrono::seconds(2));
  return Code;
}

} // namespace tarvo
