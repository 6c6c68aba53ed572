#include "LogWriter.h"
#include "LogLine.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <utility>

namespace tarvo {

struct TLogWriter::TState {
  TState(int AFd, std::size_t AMaxBytes) : Fd(AFd), MaxBytes(AMaxBytes) {}
  const int Fd;
  const std::size_t MaxBytes;
  std::mutex Mutex;
  std::condition_variable Wake; // lines queued, or stopping
  std::condition_variable Idle; // the writer ended
  std::string Pending;
  uint64_t DroppedUnreported = 0;
  uint64_t DroppedTotal = 0;
  bool Stopping = false;
  bool GivenUp = false;
  bool Finished = false;
};

namespace {

// False when the reader is gone (a closed pipe, a bad descriptor): the bytes are lost.
bool WriteAll(int AFd, std::string_view ABytes) {
  while (!ABytes.empty()) {
    ssize_t N = ::write(AFd, ABytes.data(), ABytes.size());
    if (N > 0) {
      ABytes.remove_prefix(static_cast<std::size_t>(N));
    } else if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Somebody made the descriptor non-blocking; this thread may wait all the same.
      pollfd P{AFd, POLLOUT, 0};
      ::poll(&P, 1, -1);
    } else if (!(N < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

} // namespace

TLogWriter::TLogWriter(int AFd, std::size_t AMaxBytes)
    : FState(std::make_shared<TState>(AFd, AMaxBytes)) {
  // The writer takes no signals: they belong to the core loop, and a closed pipe must come
  // back as EPIPE from write, not as SIGPIPE.
  sigset_t All, Old;
  sigfillset(&All);
  pthread_sigmask(SIG_SETMASK, &All, &Old);
  FThread = std::thread([S = FState] { Drain(S); });
  pthread_sigmask(SIG_SETMASK, &Old, nullptr);
}

TLogWriter::~TLogWriter() {
  Stop(std::chrono::seconds(1));
}

void TLogWriter::Enqueue(TState& S, std::string_view AText, bool AAlways) {
  std::lock_guard Lock(S.Mutex);
  if (S.Stopping ||
      (!AAlways && !S.Pending.empty() && S.Pending.size() + AText.size() + 1 > S.MaxBytes)) {
    if (!S.Stopping)
      ++S.DroppedUnreported;
    ++S.DroppedTotal;
    return;
  }
  const bool WasEmpty = S.Pending.empty();
  S.Pending.append(AText);
  S.Pending += '\n';
  if (WasEmpty)
    S.Wake.notify_one();
}

void TLogWriter::Drain(const std::shared_ptr<TState>& S) {
  std::string Batch;
  std::unique_lock Lock(S->Mutex);
  for (;;) {
    S->Wake.wait(Lock, [&] { return !S->Pending.empty() || S->Stopping; });
    if (S->GivenUp || S->Pending.empty())
      break;
    // The queue keeps the old batch's storage: after the first rounds nothing is allocated.
    Batch.swap(S->Pending);
    const uint64_t Dropped = std::exchange(S->DroppedUnreported, 0);
    Lock.unlock();
    // The lines dropped came after this batch and before anything queued now.
    if (Dropped > 0)
      Batch +=
          FormatLogLine(TLogLevel::Warn, "log_dropped",
                        {{"lines", Dropped},
                         {"msg", std::to_string(Dropped) +
                                     (Dropped == 1 ? " log line" : " log lines") + " dropped"}}) +
          "\n";
    WriteAll(S->Fd, Batch);
    Batch.clear();
    Lock.lock();
  }
  S->Finished = true;
  S->Idle.notify_all();
}

void TLogWriter::Write(std::string_view AText) {
  Enqueue(*FState, AText, false);
}

void TLogWriter::WriteAlways(std::string_view AText) {
  Enqueue(*FState, AText, true);
}

bool TLogWriter::Stop(std::chrono::milliseconds ATimeout) {
  if (!FThread.joinable())
    return true;
  std::unique_lock Lock(FState->Mutex);
  FState->Stopping = true;
  FState->Wake.notify_one();
  const bool Done = FState->Idle.wait_for(Lock, ATimeout, [&] { return FState->Finished; });
  if (!Done) {
    FState->GivenUp = true;
    FState->Pending.clear();
    FState->Pending.shrink_to_fit();
  }
  Lock.unlock();
  if (Done)
    FThread.join();
  else
    FThread.detach(); // possibly blocked in write for good; the process's end ends it
  return Done;
}

uint64_t TLogWriter::Dropped() const {
  std::lock_guard Lock(FState->Mutex);
  return FState->DroppedTotal;
}

} // namespace tarvo
