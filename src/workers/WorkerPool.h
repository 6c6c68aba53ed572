// App code runs in worker processes: a pool per app, each worker the server binary started with
// --worker on a channel of its own. The pool forwards the requests that run app code (a new
// session goes to the app's least busy worker, the rest to the worker whose slot the form's
// handle carries) and writes each answer back to its client when it comes; it never waits on a
// worker. A worker that dies, or that leaves a request unanswered past the app timeout, costs
// only its own sessions: it is reported with the place it was in and a backtrace, and the next
// session of its app gets a new one. An app whose workers fail too often is stopped.
#pragma once

#include "AppRoute.h"

#include <boost/asio/io_context.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvo {

struct TWorkerSettings {
  std::string Executable;        // the server binary
  std::vector<std::string> Args; // given to every worker after --worker (--home, --debug …)
  int PerApp = 2;
  std::chrono::milliseconds AppTimeout{30000};
  int64_t MemoryLimit = 0; // bytes of address space per worker; 0: none
  int FailCount = 5;       // this many failures within FailWindow stop the app
  std::chrono::seconds FailWindow{60};
};

// What the operator sees of one app's workers.
struct TAppWorkers {
  std::string App;
  int Workers = 0;
  int64_t Sessions = 0;
  int Failures = 0; // since the server started
  bool Stopped = false;
  std::string LastFailure; // the report's first line
  std::vector<int> Pids;   // of its workers
};

class TWorkerPool : public TAppForwarder {
public:
  // Handles of worker N end in these low bits holding N; slot 0 is the server's own.
  static constexpr uint32_t SlotBits = 6;

  TWorkerPool(boost::asio::io_context& ACtx, TWorkerSettings ASettings);
  ~TWorkerPool() override;
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  bool Forward(THttpConnection* AClient, THttpGetFlag& AFlags, const TAppTarget& ATarget) override;

  // Answers a request here, as if no worker had been there (its worker died before answering):
  // the server's own host, where no app runs, answers an unknown session or a missing app.
  std::function<void(THttpConnection*)> AnswerHere;
  // Gets each line a worker logs (its standard output).
  std::function<void(std::string_view)> Log;
  // Gets each report: a worker's failure (first line, then its backtrace), an app stopped.
  std::function<void(const std::string&)> Report;

  // Live sessions of every worker, with the new sessions under way.
  int64_t Sessions() const { return FSessions + FInitsUnderWay; }
  int64_t Forms() const { return FForms; }
  std::vector<TAppWorkers> Apps() const;
  const TWorkerSettings& Settings() const { return FSettings; }
  void SetSettings(const TWorkerSettings& ASettings) { FSettings = ASettings; }
  // A stopped app may start workers again (after a new build, or by the operator); "": all.
  void RestartApp(const std::string& AApp);
  // A new build of AApp landed in apps/: a new worker loads it, and once it has, the app's
  // other workers take no new sessions and exit when their last one ends. A build that does
  // not load is reported and the workers there are keep serving.
  void NewBuild(const std::string& AApp);
  // Closes every channel, lets the workers end their sessions for up to AGrace, kills the rest.
  void Shutdown(std::chrono::milliseconds AGrace);

  struct TWorker;

private:
  struct TApp {
    std::vector<std::shared_ptr<TWorker>> Workers;
    std::deque<std::chrono::steady_clock::time_point> FailureTimes;
    int Failures = 0;
    bool Stopped = false;
    std::string LastFailure;
  };
  friend struct TWorker;

  std::shared_ptr<TWorker> Spawn(const std::string& AApp, std::string& AWhy);
  void Send(const std::shared_ptr<TWorker>& AWorker, THttpConnection* AClient, bool AInit);
  void OnFrame(const std::shared_ptr<TWorker>& AWorker, uint64_t AId, std::string_view APayload);
  void ArmTimeout(const std::shared_ptr<TWorker>& AWorker);
  void OnTimeout(const std::shared_ptr<TWorker>& AWorker);
  // The channel is gone: its requests are answered here, its slot freed; the process is reaped
  // and reported once it has exited.
  void Lost(const std::shared_ptr<TWorker>& AWorker);
  void Reaped(const std::shared_ptr<TWorker>& AWorker, int AStatus);
  void SetCounts(TWorker& AWorker, int64_t ASessions, int64_t AForms);
  void OnReady(const std::shared_ptr<TWorker>& AWorker, const std::string& AWhy);
  // Ends a retiring worker once it holds no session and no request.
  void RetireIfIdle(const std::shared_ptr<TWorker>& AWorker);
  // Whether a worker takes new sessions.
  static bool Open(const TWorker& AWorker);

  boost::asio::io_context& FCtx;
  TWorkerSettings FSettings;
  std::map<std::string, TApp> FApps;
  std::vector<std::shared_ptr<TWorker>> FUnreaped; // every worker until its exit is seen
  std::array<std::shared_ptr<TWorker>, (1u << SlotBits)> FSlots{};
  uint64_t FNextId = 1;
  int64_t FSessions = 0, FForms = 0, FInitsUnderWay = 0;
  bool FShuttingDown = false;
  uint32_t FNextSlot = 1;
};

} // namespace tarvo
