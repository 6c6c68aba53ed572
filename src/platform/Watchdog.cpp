#include "Watchdog.h"

#include "Hex.h"
#include "RateLimit.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <time.h>

namespace tarvo {

namespace {
// Longer texts are cut: a command path can be a megabyte, and the start tells enough.
constexpr std::size_t MaxWhat = 400;
constexpr std::size_t MaxPart = 100;

// The coarse monotonic clock: a few milliseconds of resolution are plenty against a limit of
// seconds, and it reads several times faster than the precise one, once per unit of work.
int64_t NowNs() {
  timespec T{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &T);
  return static_cast<int64_t>(T.tv_sec) * 1'000'000'000 + T.tv_nsec;
}

// Copies at most AMax bytes without cutting a UTF-8 sequence; ATo has the capacity reserved,
// so nothing is allocated. True when AFrom was cut.
bool AssignCut(std::string& ATo, std::string_view AFrom, std::size_t AMax) {
  const bool Cut = AFrom.size() > AMax;
  if (Cut) {
    std::size_t N = AMax;
    while (N > 0 && (static_cast<unsigned char>(AFrom[N]) & 0xC0) == 0x80)
      --N;
    AFrom = AFrom.substr(0, N);
  }
  ATo.assign(AFrom.data(), AFrom.size());
  return Cut;
}

// A path as a reader wants it: %XX escapes decoded (commands travel fully escaped), control
// bytes shown as '?' so that a report stays one line, and a command cut off at its '{': it may
// hold what was typed, and the report names its form, component and event anyway.
std::string Readable(std::string_view APath) {
  std::string Out;
  for (std::size_t I = 0; I < APath.size(); ++I) {
    char C = APath[I];
    if (C == '%' && I + 2 < APath.size() && HexValue(APath[I + 1]) >= 0 &&
        HexValue(APath[I + 2]) >= 0) {
      C = static_cast<char>(HexValue(APath[I + 1]) * 16 + HexValue(APath[I + 2]));
      I += 2;
    }
    if (C == '{')
      return Out + "{...}";
    Out += static_cast<unsigned char>(C) < 0x20 || C == 0x7F ? '?' : C;
  }
  return Out;
}

// Runs AStart with every signal blocked, so that the thread it starts inherits that mask:
// signals belong to the core loop.
template <class TFn> std::thread WithoutSignals(TFn&& AStart) {
  sigset_t All, Old;
  sigfillset(&All);
  pthread_sigmask(SIG_SETMASK, &All, &Old);
  std::thread T(std::forward<TFn>(AStart));
  pthread_sigmask(SIG_SETMASK, &Old, nullptr);
  return T;
}
} // namespace

// Guards the texts. The watched thread takes it once or twice per unit and the watchdog only to
// copy them past the limit, so it is all but never contended: one atomic exchange to take, a
// plain store to give back, half of what a mutex costs.
class TTextLock {
public:
  void lock() noexcept {
    while (FHeld.exchange(true, std::memory_order_acquire))
      std::this_thread::yield();
  }
  void unlock() noexcept { FHeld.store(false, std::memory_order_release); }

private:
  std::atomic<bool> FHeld{false};
};

struct TWatchSlot {
  TWatchSlot() {
    for (std::string* S : {&Kind, &App, &Form, &Component, &Event})
      S->reserve(MaxPart);
    What.reserve(MaxWhat);
  }
  // Odd while a unit runs; each unit has its own odd value.
  std::atomic<uint64_t> Seq{0};
  std::atomic<int64_t> StartNs{0};
  int Depth = 0; // the watched thread's own
  TTextLock TextLock;
  std::string Kind, What, App, Form, Component, Event;
  bool WhatCut = false;
};

namespace {
thread_local TWatchSlot* CurrentSlot = nullptr;
}

// --- The watched thread's side ---

TWatchScope::TWatchScope(std::string_view AKind, std::string_view AWhat) noexcept
    : FSlot(CurrentSlot) {
  if (!FSlot || FSlot->Depth++ > 0)
    return;
  {
    std::lock_guard Lock(FSlot->TextLock);
    AssignCut(FSlot->Kind, AKind, MaxPart);
    FSlot->WhatCut = AssignCut(FSlot->What, AWhat, MaxWhat);
    for (std::string* S : {&FSlot->App, &FSlot->Form, &FSlot->Component, &FSlot->Event})
      S->clear();
  }
  FSlot->StartNs.store(NowNs(), std::memory_order_relaxed);
  // Only this thread writes the number: a load and a store, no read-modify-write.
  FSlot->Seq.store(FSlot->Seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

TWatchScope::~TWatchScope() {
  if (!FSlot || --FSlot->Depth > 0)
    return;
  FSlot->Seq.store(FSlot->Seq.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

void SetWatchDetail(const TWatchDetail& ADetail) noexcept {
  TWatchSlot* Slot = CurrentSlot;
  if (!Slot || Slot->Depth == 0)
    return;
  std::lock_guard Lock(Slot->TextLock);
  const std::pair<std::string*, std::string_view> Parts[] = {{&Slot->App, ADetail.App},
                                                             {&Slot->Form, ADetail.Form},
                                                             {&Slot->Component, ADetail.Component},
                                                             {&Slot->Event, ADetail.Event}};
  for (auto [To, From] : Parts)
    if (!From.empty())
      AssignCut(*To, From, MaxPart);
}

std::size_t CurrentWatchPlace(char* ABuf, std::size_t ASize) noexcept {
  const TWatchSlot* Slot = CurrentSlot;
  if (!ABuf || ASize == 0)
    return 0;
  ABuf[0] = 0;
  if (!Slot || Slot->Depth == 0)
    return 0;
  std::size_t N = 0;
  auto Put = [&](std::string_view S) {
    for (char C : S)
      if (N + 1 < ASize)
        ABuf[N++] = static_cast<unsigned char>(C) < 0x20 ? '?' : C;
  };
  const std::pair<std::string_view, const std::string*> Parts[] = {
      {"form ", &Slot->Form}, {"component ", &Slot->Component}, {"event ", &Slot->Event}};
  for (auto [Name, Value] : Parts) {
    if (Value->empty())
      continue;
    if (N > 0)
      Put(", ");
    Put(Name);
    Put(*Value);
  }
  if (N == 0) { // no app code known: what the unit was
    Put(Slot->Kind);
    Put(" ");
    Put(Slot->What.substr(0, 120));
  }
  ABuf[N] = 0;
  return N;
}

// --- The watchdog's thread ---

TWatchdog::TWatchdog(TOptions AOptions, std::function<void(const std::string&)> AReport)
    : FOptions(AOptions), FReport(std::move(AReport)), FSlot(std::make_unique<TWatchSlot>()) {
  FThread = WithoutSignals([this] { Run(); });
}

TWatchdog::~TWatchdog() {
  {
    std::lock_guard Lock(FMutex);
    FStopping = true;
  }
  FWake.notify_one();
  FThread.join();
  if (CurrentSlot == FSlot.get())
    CurrentSlot = nullptr;
}

void TWatchdog::WatchThisThread() {
  CurrentSlot = FSlot.get();
}

std::chrono::milliseconds TWatchdog::LimitFromEnvironment() {
  const std::chrono::milliseconds Default(5000);
  const char* Text = std::getenv("TARVO_WATCHDOG_MS");
  if (!Text)
    return Default;
  int64_t Ms = 0;
  const char* End = Text + std::strlen(Text);
  auto [Ptr, Ec] = std::from_chars(Text, End, Ms);
  return Ec == std::errc() && Ptr == End && Ms > 0 ? std::chrono::milliseconds(Ms) : Default;
}

void TWatchdog::Run() {
  using namespace std::chrono;
  const milliseconds Poll = std::clamp<milliseconds>(FOptions.Limit / 4, 10ms, 1000ms);
  const int64_t LimitNs = duration_cast<nanoseconds>(FOptions.Limit).count();
  TRateLimit Rate(FOptions.ReportPeriod);
  TWatchSlot& Slot = *FSlot;
  uint64_t Reported = 0; // each unit is reported once
  std::unique_lock Lock(FMutex);
  while (!FWake.wait_for(Lock, Poll, [this] { return FStopping; })) {
    const uint64_t Seq = Slot.Seq.load(std::memory_order_acquire);
    if ((Seq & 1) == 0 || Seq == Reported)
      continue;
    const int64_t Elapsed = NowNs() - Slot.StartNs.load(std::memory_order_relaxed);
    if (Elapsed < LimitNs)
      continue;
    // Held back by the rate limit: tried again at a later poll, so that a hang starting soon
    // after an earlier report is still reported, if late.
    if (!Rate.Allows())
      continue;
    std::string Kind, What, App, Form, Component, Event;
    bool WhatCut = false;
    {
      std::lock_guard Guard(Slot.TextLock);
      Kind = Slot.Kind;
      What = Slot.What;
      WhatCut = Slot.WhatCut;
      App = Slot.App;
      Form = Slot.Form;
      Component = Slot.Component;
      Event = Slot.Event;
    }
    // Ended meanwhile: the texts may already be the next unit's.
    if (Slot.Seq.load(std::memory_order_acquire) != Seq)
      continue;
    char Took[32];
    if (Elapsed >= 1'000'000'000)
      std::snprintf(Took, sizeof Took, "%.1f s", static_cast<double>(Elapsed) / 1e9);
    else
      std::snprintf(Took, sizeof Took, "%d ms", static_cast<int>(Elapsed / 1'000'000));
    std::string Text = "Watchdog: " + Kind + " " + Readable(What) + (WhatCut ? "…" : "") +
                       " has run " + Took + " on the core thread";
    std::string Known;
    const std::pair<const char*, std::string_view> Parts[] = {
        {"app", App}, {"form", Form}, {"component", Component}, {"event", Event}};
    for (auto [Name, Value] : Parts)
      if (!Value.empty())
        Known += (Known.empty() ? "" : ", ") + std::string(Name) + " " + Readable(Value);
    if (!Known.empty())
      Text += " (" + Known + ")";
    std::string Line = Rate.Report(Text);
    Reported = Seq;
    if (!Line.empty() && FReport) {
      Lock.unlock(); // a slow report must not hold up the destructor's stop
      FReport(Line);
      Lock.lock();
    }
  }
}

} // namespace tarvo
