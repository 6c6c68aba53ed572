#include "WorkerPool.h"

#include "HostSettings.h"
#include "LogSinks.h"
#include "MyHttpConnection.h"
#include "SessionAddresses.h"
#include "Wire.h"
#include "HostSettings.h"
#include "Metrics.h"

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/read.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace tarvo {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {
// What a worker's report pipe may hold; the rest of a runaway report is dropped.
constexpr std::size_t MaxReportBytes = 256 * 1024;
// Longer log lines (whole pages in Debug mode) are passed on in pieces of this size.
constexpr std::size_t MaxLogLine = 4u << 20;
// A backtrace line is cut here: the names of template instances run to kilobytes.
constexpr std::size_t MaxTraceLine = 200;

struct TPending {
  std::weak_ptr<void> Alive;
  THttpConnection* Client = nullptr;
  bool Init = false;
  std::string Peer; // an init's client address, counted against its cap while under way
  Clock::time_point Deadline;
};

std::string SignalName(int ASignal) {
  if (const char* Abbrev = sigabbrev_np(ASignal))
    return std::string("SIG") + Abbrev;
  return "signal " + std::to_string(ASignal);
}

// Makes AFd the descriptor ATarget in a child about to exec, without its close-on-exec flag.
void PlaceFd(int AFd, int ATarget) {
  if (AFd == ATarget)
    ::fcntl(AFd, F_SETFD, 0);
  else
    ::dup2(AFd, ATarget);
}
} // namespace

struct TWorkerPool::TWorker {
  explicit TWorker(asio::io_context& ACtx)
      : Channel(ACtx), ReportPipe(ACtx), LogPipe(ACtx), Timer(ACtx), ReapTimer(ACtx) {}
  TWorkerPool* Pool = nullptr; // null once the pool has let it go: late completions do nothing
  std::string App;
  pid_t Pid = -1;
  uint32_t Slot = 0;
  asio::local::stream_protocol::socket Channel;
  asio::posix::stream_descriptor ReportPipe;
  // The worker's standard output: its log lines, passed on whole to the server's log, which
  // alone writes standard output (lines of several processes would interleave there).
  asio::posix::stream_descriptor LogPipe;
  std::string LogText;
  char LogBuf[16384]{};
  asio::steady_timer Timer;     // the oldest request's deadline
  bool TimerArmed = false;      // it is left running as answers come: no timer work per request
  asio::steady_timer ReapTimer; // waits for the exit once the channel is gone
  TFrameBuffer Frames;
  std::string Out, Sending;
  bool Writing = false;
  std::map<uint64_t, TPending> Pending; // by id, which is the order of sending
  int64_t Sessions = 0, Forms = 0;
  int64_t ReportedSessions = 0; // its last count, kept once it is gone
  std::string ReportText;
  char ReportBuf[4096]{};
  bool Lost = false;       // the channel is gone
  std::string KillReason;  // set when the server ended it
  bool Candidate = false;  // loading a new build; takes sessions once it has
  bool Retiring = false;   // an older build's: ends with its last session
  bool Quiet = false;      // ended on purpose: no failure to report
  // The read and write loops: each holds itself and the worker until it is cleared, which
  // BreakLoops does for loops whose pending handler will never run (the server stops).
  std::vector<std::shared_ptr<std::function<void()>>> Loops;
  std::shared_ptr<std::function<void()>> Flush; // writes what Out holds
  std::shared_ptr<std::function<void()>> Loop() {
    Loops.push_back(std::make_shared<std::function<void()>>());
    return Loops.back();
  }
  void BreakLoops() {
    for (auto& L : Loops)
      *L = nullptr;
    Loops.clear();
  }
  Clock::time_point LostAt;
};

TWorkerPool::TWorkerPool(asio::io_context& ACtx, TWorkerSettings ASettings)
    : FCtx(ACtx), FSettings(std::move(ASettings)) {}

TWorkerPool::~TWorkerPool() {
  Shutdown(std::chrono::milliseconds(0));
}

std::vector<TAppWorkers> TWorkerPool::Apps() const {
  std::vector<TAppWorkers> List;
  for (const auto& [Name, App] : FApps) {
    TAppWorkers Info{.App = Name, .Failures = App.Failures, .Stopped = App.Stopped,
                     .LastFailure = App.LastFailure, .Pids = {}};
    for (const auto& W : App.Workers) {
      ++Info.Workers;
      Info.Sessions += W->Sessions;
      Info.Pids.push_back(static_cast<int>(W->Pid));
    }
    List.push_back(std::move(Info));
  }
  return List;
}

void TWorkerPool::RestartApp(const std::string& AApp) {
  for (auto& [Name, App] : FApps) {
    if (!AApp.empty() && Name != AApp)
      continue;
    App.Stopped = false;
    App.FailureTimes.clear();
  }
}

std::shared_ptr<TWorkerPool::TWorker> TWorkerPool::Spawn(const std::string& AApp, std::string& AWhy) {
  uint32_t Slot = 0;
  for (uint32_t I = 0; I + 1 < FSlots.size() && !Slot; ++I) {
    // Round the slots, so that a slot freed by a death is the last to be used again.
    const uint32_t Candidate = 1 + (FNextSlot - 1 + I) % (FSlots.size() - 1);
    if (!FSlots[Candidate])
      Slot = Candidate;
  }
  if (!Slot) {
    AWhy = "no free worker slot (at most " + std::to_string(FSlots.size() - 1) + " workers)";
    return nullptr;
  }
  FNextSlot = Slot % (FSlots.size() - 1) + 1;

  int Pair[2], Pipe[2], Log[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0) {
    AWhy = std::string("socketpair: ") + std::strerror(errno);
    return nullptr;
  }
  if (::pipe2(Pipe, O_CLOEXEC) != 0) {
    AWhy = std::string("pipe: ") + std::strerror(errno);
    ::close(Pair[0]);
    ::close(Pair[1]);
    return nullptr;
  }
  if (::pipe2(Log, O_CLOEXEC) != 0) {
    AWhy = std::string("pipe: ") + std::strerror(errno);
    for (int Fd : {Pair[0], Pair[1], Pipe[0], Pipe[1]})
      ::close(Fd);
    return nullptr;
  }
  // Everything the child needs is made before the fork: after it, only exec-safe calls.
  std::vector<std::string> Words = {FSettings.Executable, "--worker", "--app", AApp, "--slot",
                                    std::to_string(Slot)};
  Words.insert(Words.end(), FSettings.Args.begin(), FSettings.Args.end());
  std::vector<char*> Argv;
  for (std::string& W : Words)
    Argv.push_back(W.data());
  Argv.push_back(nullptr);
  // The environment, with the sanitizer (when there is one) told to leave fatal signals to
  // the worker's own report.
  std::vector<std::string> EnvText;
  std::string Sanitizer = "ASAN_OPTIONS=allow_user_segv_handler=1";
  for (char** E = environ; *E; ++E) {
    if (std::string_view(*E).starts_with("ASAN_OPTIONS="))
      Sanitizer = std::string(*E) + ":allow_user_segv_handler=1";
    else
      EnvText.emplace_back(*E);
  }
  EnvText.push_back(Sanitizer);
  std::vector<char*> Envp;
  for (std::string& E : EnvText)
    Envp.push_back(E.data());
  Envp.push_back(nullptr);
  const rlimit Limit{static_cast<rlim_t>(FSettings.MemoryLimit),
                     static_cast<rlim_t>(FSettings.MemoryLimit)};
  const bool Limited = FSettings.MemoryLimit > 0;

  const pid_t Pid = ::fork();
  if (Pid == 0) {
    PlaceFd(Log[1], 1);
    PlaceFd(Pair[1], 3);
    PlaceFd(Pipe[1], 4);
    ::syscall(SYS_close_range, 5u, ~0u, 0u);
    if (Limited)
      ::setrlimit(RLIMIT_AS, &Limit);
    // The server's mask (its threads block signals) must not leak into the worker.
    sigset_t None;
    sigemptyset(&None);
    ::sigprocmask(SIG_SETMASK, &None, nullptr);
    ::execve(Argv[0], Argv.data(), Envp.data());
    ::_exit(127);
  }
  ::close(Pair[1]);
  ::close(Pipe[1]);
  ::close(Log[1]);
  if (Pid < 0) {
    AWhy = std::string("fork: ") + std::strerror(errno);
    for (int Fd : {Pair[0], Pipe[0], Log[0]})
      ::close(Fd);
    return nullptr;
  }
  auto W = std::make_shared<TWorker>(FCtx);
  W->App = AApp;
  W->Pid = Pid;
  LogEvent(TLogLevel::Info, "worker_started", {{"app", AApp}, {"pid", Pid}});
  W->Slot = Slot;
  W->Channel.assign(asio::local::stream_protocol(), Pair[0]);
  W->ReportPipe.assign(Pipe[0]);
  W->LogPipe.assign(Log[0]);
  FSlots[Slot] = W;
  FApps[AApp].Workers.push_back(W);
  FUnreaped.push_back(W);

  // Reads frames until the channel ends.
  W->Pool = this;
  auto ReadHead = W->Loop();
  *ReadHead = [W, ReadHead] {
    const auto [Room, Size] = W->Frames.Space();
    W->Channel.async_read_some(asio::buffer(Room, Size), [W, ReadHead](auto Ec, std::size_t N) {
      if (Ec || !W->Pool) {
        if (W->Pool)
          W->Pool->Lost(W);
        *ReadHead = nullptr; // breaks the cycle
        return;
      }
      W->Frames.Commit(N);
      uint64_t Id = 0;
      std::string_view Payload;
      int Got = 0;
      while ((Got = W->Frames.Next(Id, Payload)) == 1) {
        W->Pool->OnFrame(W, Id, Payload);
        if (W->Lost || !W->Pool || !*ReadHead) {
          *ReadHead = nullptr;
          return;
        }
      }
      if (Got < 0) {
        W->Pool->Lost(W);
        *ReadHead = nullptr;
        return;
      }
      (*ReadHead)();
    });
  };
  (*ReadHead)();

  // The report pipe: what the worker says as it dies.
  auto ReadReport = W->Loop();
  *ReadReport = [W, ReadReport] {
    W->ReportPipe.async_read_some(asio::buffer(W->ReportBuf), [W, ReadReport](auto Ec, std::size_t N) {
      if (Ec) {
        *ReadReport = nullptr;
        return;
      }
      if (W->ReportText.size() < MaxReportBytes)
        W->ReportText.append(W->ReportBuf, std::min(N, MaxReportBytes - W->ReportText.size()));
      if (*ReadReport)
        (*ReadReport)();
    });
  };
  (*ReadReport)();

  // One write at a time; what queues meanwhile goes out with the next.
  auto Flush = W->Loop();
  *Flush = [W, Flush] {
    if (W->Out.empty() || W->Lost || !W->Pool) {
      W->Writing = false;
      return;
    }
    W->Writing = true;
    W->Sending.swap(W->Out);
    W->Out.clear();
    asio::async_write(W->Channel, asio::buffer(W->Sending), [W, Flush](auto Ec, std::size_t) {
      W->Sending.clear();
      if (W->Sending.capacity() > (1u << 20))
        std::string().swap(W->Sending);
      if (Ec || !W->Pool) {
        W->Writing = false;
        *Flush = nullptr;
        if (W->Pool)
          W->Pool->Lost(W);
        return;
      }
      if (*Flush)
        (*Flush)();
    });
  };
  W->Flush = Flush;

  auto ReadLog = W->Loop();
  *ReadLog = [W, ReadLog] {
    W->LogPipe.async_read_some(asio::buffer(W->LogBuf), [W, ReadLog](auto Ec, std::size_t N) {
      if (Ec || !W->Pool) {
        *ReadLog = nullptr;
        return;
      }
      W->LogText.append(W->LogBuf, N);
      std::size_t Start = 0;
      for (std::size_t End; (End = W->LogText.find('\n', Start)) != std::string::npos;
           Start = End + 1)
        if (W->Pool->Log)
          W->Pool->Log(std::string_view(W->LogText).substr(Start, End - Start));
      W->LogText.erase(0, Start);
      if (W->LogText.size() > MaxLogLine) { // a runaway line goes out in pieces
        if (W->Pool->Log)
          W->Pool->Log(W->LogText);
        W->LogText.clear();
      }
      if (*ReadLog)
        (*ReadLog)();
    });
  };
  (*ReadLog)();
  TMetrics::Add(Metrics.WorkersStarted);
  return W;
}

bool TWorkerPool::Open(const TWorker& W) {
  return !W.Lost && !W.Candidate && !W.Retiring && W.KillReason.empty() && !W.Quiet;
}

void TWorkerPool::NewBuild(const std::string& AApp) {
  RestartApp(AApp);
  auto Found = FApps.find(AApp);
  if (FShuttingDown || Found == FApps.end() ||
      std::none_of(Found->second.Workers.begin(), Found->second.Workers.end(),
                   [](const auto& W) { return Open(*W); }))
    return; // no worker runs it: the next session's worker loads the new build
  // A candidate already loading an earlier write of the file gives way to this one.
  for (const auto& W : std::vector(Found->second.Workers))
    if (W->Candidate) {
      W->Quiet = true;
      Lost(W);
    }
  std::string Why;
  auto W = Spawn(AApp, Why);
  if (!W) {
    if (Report)
      Report("[ERROR] app " + AApp + ": cannot start a worker for its new build: " + Why);
    return;
  }
  W->Candidate = true;
  // One that never says whether it loaded is given up at the app timeout.
  W->ReapTimer.expires_after(FSettings.AppTimeout);
  W->ReapTimer.async_wait([W](auto Ec) {
    if (!Ec && W->Pool && W->Candidate && !W->Lost) {
      W->KillReason = "killed: it did not load its app within the app timeout";
      ::kill(W->Pid, SIGKILL);
    }
  });
}

void TWorkerPool::OnReady(const std::shared_ptr<TWorker>& W, const std::string& AWhy) {
  if (!W->Candidate)
    return;
  W->Candidate = false;
  W->ReapTimer.cancel();
  if (!AWhy.empty()) {
    if (Report)
      Report("[ERROR] reload of " + W->App + ".dll: " + AWhy +
             "; the build loaded before keeps serving");
    W->Quiet = true;
    Lost(W);
    return;
  }
  TMetrics::Add(Metrics.AppReloads);
  for (const auto& Old : std::vector(FApps[W->App].Workers))
    if (Old != W && !Old->Retiring && !Old->Lost) {
      Old->Retiring = true;
      RetireIfIdle(Old);
    }
}

void TWorkerPool::RetireIfIdle(const std::shared_ptr<TWorker>& W) {
  if (!W->Retiring || W->Lost || W->Sessions > 0 || !W->Pending.empty())
    return;
  W->Quiet = true;
  Lost(W); // its channel closes: it ends as at a shut-down, and exits
}

bool TWorkerPool::Forward(THttpConnection* AClient, THttpGetFlag& AFlags, const TAppTarget& ATarget) {
  if (FShuttingDown)
    return false;
  std::shared_ptr<TWorker> W;
  if (ATarget.Handle > 0) {
    W = FSlots[static_cast<uint64_t>(ATarget.Handle) & (FSlots.size() - 1)];
    if (!W || W->Lost || !W->KillReason.empty())
      return false; // no such session (or it is ending): answered here as unknown
  } else {
    auto Found = FApps.find(ATarget.App);
    if (Found != FApps.end() && Found->second.Stopped)
      return false; // answered here: the missing-app page
    if (ATarget.NewSession && LiveSessions >= MaxSessions)
      return false; // answered here: "server busy"
    TApp& App = FApps[ATarget.App];
    int Serving = 0;
    for (const auto& Candidate : App.Workers)
      if (!Open(*Candidate))
        continue;
      else if (++Serving, !W || Candidate->Sessions + static_cast<int64_t>(Candidate->Pending.size()) <
                    W->Sessions + static_cast<int64_t>(W->Pending.size()))
        W = Candidate;
    const bool Busy = !W || W->Sessions + static_cast<int64_t>(W->Pending.size()) > 0;
    if (Busy && Serving < std::max(1, FSettings.PerApp)) {
      std::string Why;
      if (auto New = Spawn(ATarget.App, Why))
        W = New;
      else if (Report)
        Report("[ERROR] app " + ATarget.App + ": cannot start a worker: " + Why);
    }
    if (!W)
      return false;
  }
  AFlags = hgWillSendMySelf;
  Send(W, AClient, ATarget.NewSession);
  return true;
}

void TWorkerPool::Send(const std::shared_ptr<TWorker>& W, THttpConnection* AClient, bool AInit) {
  // A HEAD runs as the GET it stands for: the worker's whole answer comes back, and this
  // side's connection sends its head alone, with the body's true length.
  TWireRequest R{.Method = AClient->Method == "HEAD" ? "GET" : AClient->Method, .Path = AClient->Path, .Params = AClient->Params,
                 .Cookies = AClient->RequestCookies, .ContentType = AClient->RequestContentType,
                 .Peer = AClient->PeerAddr, .Headers = AClient->RequestHeader, .Body = {}};
  if (auto* Body = dynamic_cast<TMyHttpConnection*>(AClient);
      Body && AClient->Method == "POST" && Body->FPostedRawData)
    R.Body.assign(Body->Body());
  const uint64_t Id = FNextId++;
  AppendFrame(W->Out, Id, R);
  W->Pending[Id] = {.Alive = AClient->AliveToken(), .Client = AClient, .Init = AInit,
                    .Peer = AInit ? AClient->PeerAddr : std::string(),
                    .Deadline = Clock::now() + FSettings.AppTimeout};
  if (AInit) {
    ++FInitsUnderWay;
    SessionAddresses.Pending(AClient->PeerAddr, +1);
  }
  ArmTimeout(W);
  if (!W->Writing && W->Flush && *W->Flush)
    (*W->Flush)();
}

void TWorkerPool::SetCounts(TWorker& W, int64_t ASessions, int64_t AForms) {
  FSessions += ASessions - W.Sessions;
  FForms += AForms - W.Forms;
  W.Sessions = ASessions;
  W.Forms = AForms;
  LiveSessions = Sessions();
}

void TWorkerPool::OnFrame(const std::shared_ptr<TWorker>& W, uint64_t AId, std::string_view APayload) {
  TWireAnswer A;
  if (!DecodePayload(APayload, A)) {
    W->KillReason = "killed: it broke the channel";
    ::kill(W->Pid, SIGKILL);
    Lost(W);
    return;
  }
  SetCounts(*W, A.Sessions, A.Forms);
  TMetrics::Add(Metrics.SessionsCreated, A.Added.size());
  for (const auto& [Handle, Address] : A.Added)
    SessionAddresses.Add(Handle, Address);
  for (int64_t Handle : A.Dropped)
    SessionAddresses.Drop(Handle);
  if (AId == ReadyFrameId)
    return OnReady(W, A.Body);
  if (AId == 0)
    return RetireIfIdle(W);
  auto It = W->Pending.find(AId);
  if (It == W->Pending.end())
    return; // answered already (timed out)
  TPending P = It->second;
  W->Pending.erase(It);
  if (P.Init) {
    --FInitsUnderWay;
    SessionAddresses.Pending(P.Peer, -1);
  }
  LiveSessions = Sessions();
  if (!P.Alive.expired()) {
    THttpGetFlag Flags = hgWillSendMySelf;
    if (A.Answered)
      P.Client->AnswerString(Flags, A.Status, A.ContType, A.Header, A.Body);
    else if (A.Closed)
      P.Client->CloseDelayed();
    else
      P.Client->Answer404();
    if (A.Answered && A.Closed)
      P.Client->CloseDelayed();
  }
  RetireIfIdle(W);
}

void TWorkerPool::ArmTimeout(const std::shared_ptr<TWorker>& W) {
  if (W->TimerArmed || W->Pending.empty() || W->Lost)
    return;
  W->TimerArmed = true;
  W->Timer.expires_at(W->Pending.begin()->second.Deadline);
  W->Timer.async_wait([W](auto Ec) {
    W->TimerArmed = false;
    if (!Ec && W->Pool)
      W->Pool->OnTimeout(W);
  });
}

void TWorkerPool::OnTimeout(const std::shared_ptr<TWorker>& W) {
  if (W->Lost || W->Pending.empty() || !W->KillReason.empty())
    return;
  auto& [Id, P] = *W->Pending.begin();
  if (P.Deadline > Clock::now()) {
    ArmTimeout(W);
    return;
  }
  if (!P.Alive.expired()) {
    THttpGetFlag Flags = hgWillSendMySelf;
    P.Client->AnswerString(Flags, "503 Service Unavailable", "text/plain", "",
                           "the app did not answer in time");
  }
  if (P.Init) {
    --FInitsUnderWay;
    SessionAddresses.Pending(P.Peer, -1);
  }
  W->Pending.erase(W->Pending.begin());
  const auto Seconds = std::chrono::duration<double>(FSettings.AppTimeout).count();
  char Text[64];
  std::snprintf(Text, sizeof Text, "%g", Seconds);
  W->KillReason = std::string("killed after ") + Text + " s without an answer";
  // The worker's core thread writes where it is and its backtrace, then ends itself; a worker
  // too far gone for that is killed outright a moment later.
  ::syscall(SYS_tgkill, W->Pid, W->Pid, SIGUSR2);
  W->ReapTimer.expires_after(std::chrono::milliseconds(1500));
  W->ReapTimer.async_wait([W](auto Ec) {
    if (!Ec && !W->Lost)
      ::kill(W->Pid, SIGKILL);
  });
}

void TWorkerPool::Lost(const std::shared_ptr<TWorker>& W) {
  if (W->Lost)
    return;
  W->Lost = true;
  W->LostAt = Clock::now();
  W->Timer.cancel();
  W->ReapTimer.cancel();
  boost::system::error_code Ignored;
  W->Channel.close(Ignored);
  if (FSlots[W->Slot] == W)
    FSlots[W->Slot] = nullptr;
  auto& Workers = FApps[W->App].Workers;
  std::erase(Workers, W);
  W->ReportedSessions = W->Sessions;
  SetCounts(*W, 0, 0);
  // Its requests are answered as if it had never had them: its sessions are gone.
  auto Pending = std::move(W->Pending);
  W->Pending.clear();
  SessionAddresses.DropSlot(W->Slot, SlotBits);
  for (auto& [Id, P] : Pending) {
    if (P.Init) {
      --FInitsUnderWay;
      SessionAddresses.Pending(P.Peer, -1);
    }
    if (!P.Alive.expired() && AnswerHere && !FShuttingDown)
      AnswerHere(P.Client);
  }
  LiveSessions = Sessions();
  if (FShuttingDown)
    return;
  // Reaped once it has exited; a worker that closed its channel but lives on is killed.
  auto Poll = W->Loop();
  *Poll = [W, Poll] {
    if (!W->Pool) {
      *Poll = nullptr;
      return;
    }
    int Status = 0;
    const pid_t R = ::waitpid(W->Pid, &Status, WNOHANG);
    if (R == W->Pid || (R < 0 && errno == ECHILD)) {
      const std::shared_ptr<TWorker> Gone = W; // the closure holding W goes next
      *Poll = nullptr;
      Gone->Pool->Reaped(Gone, R == Gone->Pid ? Status : 0);
      return;
    }
    if (Clock::now() - W->LostAt > std::chrono::seconds(2))
      ::kill(W->Pid, SIGKILL);
    W->ReapTimer.expires_after(std::chrono::milliseconds(10));
    W->ReapTimer.async_wait([Poll](auto Ec) {
      if (!Ec && *Poll)
        (*Poll)();
      else
        *Poll = nullptr;
    });
  };
  (*Poll)();
}

void TWorkerPool::Reaped(const std::shared_ptr<TWorker>& W, int AStatus) {
  std::erase(FUnreaped, W);
  W->Pool = nullptr;
  W->BreakLoops();
  // What the dying worker wrote is all in the pipe now.
  for (;;) {
    const ssize_t N = ::read(W->ReportPipe.native_handle(), W->ReportBuf, sizeof W->ReportBuf);
    if (N <= 0)
      break;
    if (W->ReportText.size() < MaxReportBytes)
      W->ReportText.append(W->ReportBuf,
                           std::min(static_cast<std::size_t>(N), MaxReportBytes - W->ReportText.size()));
  }
  boost::system::error_code Ignored;
  W->ReportPipe.close(Ignored);
  W->LogPipe.close(Ignored);

  std::string Reason, Place, Trace;
  std::size_t Pos = 0;
  while (Pos < W->ReportText.size()) {
    std::size_t End = W->ReportText.find('\n', Pos);
    if (End == std::string::npos)
      End = W->ReportText.size();
    const std::string_view Line(W->ReportText.data() + Pos, End - Pos);
    if (Line.starts_with("reason "))
      Reason = Line.substr(7);
    else if (Line.starts_with("place "))
      Place = Line.substr(6);
    else if (!Line.empty())
      Trace.append("    ")
          .append(Line.substr(0, MaxTraceLine))
          .append(Line.size() > MaxTraceLine ? "…\n" : "\n");
    Pos = End + 1;
  }
  std::string What = W->KillReason;
  if (What.empty()) {
    if (WIFSIGNALED(AStatus))
      What = "died (" + SignalName(WTERMSIG(AStatus)) + ")";
    else
      What = "died (exit " + std::to_string(WEXITSTATUS(AStatus)) + ")";
    if (!Reason.empty())
      What += " after " + Reason;
  }
  if (W->Quiet) { // retired, or a new build that did not load: no failure of the app
    LogEvent(TLogLevel::Info, "worker_ended", {{"app", W->App}, {"pid", W->Pid}});
    return;
  }
  LogEvent(TLogLevel::Warn, "worker_died",
           {{"app", W->App},
            {"pid", W->Pid},
            {"how", What},
            {"place", Place},
            {"sessions_ended", W->ReportedSessions}});
  std::string Line = "[ERROR] app " + W->App + ": worker " + std::to_string(W->Pid) + " " + What;
  if (!Place.empty())
    Line += " in " + Place;
  // The counts it last reported: its sessions ended with it.
  Line += "; " + std::to_string(W->ReportedSessions) + " sessions ended";

  TMetrics::Add(Metrics.WorkerCrashes);
  if (!W->KillReason.empty())
    TMetrics::Add(Metrics.WorkerKills);
  TApp& App = FApps[W->App];
  ++App.Failures;
  App.LastFailure = Line;
  const auto Now = Clock::now();
  App.FailureTimes.push_back(Now);
  while (!App.FailureTimes.empty() && Now - App.FailureTimes.front() > FSettings.FailWindow)
    App.FailureTimes.pop_front();
  if (Report)
    Report(Trace.empty() ? Line : Line + "\n" + Trace.substr(0, Trace.size() - 1));
  if (!App.Stopped && static_cast<int>(App.FailureTimes.size()) >= std::max(1, FSettings.FailCount)) {
    App.Stopped = true;
    if (Report)
      Report("[ERROR] app " + W->App + " stopped: " + std::to_string(App.FailureTimes.size()) +
             " worker failures within " + std::to_string(FSettings.FailWindow.count()) +
             " s; a new build in apps/ or tarvo-ctl start starts it again");
  }
}

void TWorkerPool::Shutdown(std::chrono::milliseconds AGrace) {
  if (FShuttingDown)
    return;
  FShuttingDown = true;
  const std::vector<std::shared_ptr<TWorker>> All = std::move(FUnreaped);
  FUnreaped.clear();
  for (const auto& W : All)
    Lost(W);
  // Their channels are closed: each ends its sessions and exits, or is killed at the deadline.
  const auto Deadline = Clock::now() + AGrace;
  for (const auto& W : All) {
    int Status = 0;
    while (::waitpid(W->Pid, &Status, WNOHANG) == 0) {
      if (Clock::now() >= Deadline) {
        ::kill(W->Pid, SIGKILL);
        ::waitpid(W->Pid, &Status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    boost::system::error_code Ignored;
    W->ReportPipe.close(Ignored);
    W->LogPipe.close(Ignored);
    W->Pool = nullptr;
    W->BreakLoops();
  }
  // Workers already lost and waiting to be reaped.
  for (auto& Slot : FSlots)
    Slot = nullptr;
  FApps.clear();
}

} // namespace tarvo
