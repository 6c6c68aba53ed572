// The core thread runs every request, timer tick and plug-in call one after the other: one that
// never ends stops the whole server, and nothing on that thread can say so. The watchdog is a
// thread of its own that looks at the unit of work the core thread has marked as running and
// reports one that has run past a limit, naming what is known of it.
//
// Marking costs the core thread a coarse clock read, two atomic stores and short copies under an
// uncontended lock per unit (under 100 ns with an event's detail); the watchdog reads the
// description only once the limit is passed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tarvo {

struct TWatchSlot;

class TWatchdog {
public:
  struct TOptions {
    std::chrono::milliseconds Limit{5000};
    // Reports are rate-limited to one per period; the next one counts those held back.
    std::chrono::seconds ReportPeriod{10};
  };
  // AReport gets each report's text; it runs on the watchdog's thread.
  TWatchdog(TOptions AOptions, std::function<void(const std::string&)> AReport);
  // Ends the watching; destroy it on the watched thread, or once that runs no more units.
  ~TWatchdog();
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;

  // From now on the units of work marked on the calling thread are watched.
  void WatchThisThread();

  // TARVO_WATCHDOG_MS from the environment when it is a positive number of milliseconds (tests
  // use a short limit), else 5 s.
  static std::chrono::milliseconds LimitFromEnvironment();

private:
  void Run();

  TOptions FOptions;
  std::function<void(const std::string&)> FReport;
  std::unique_ptr<TWatchSlot> FSlot;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStopping = false;
  std::thread FThread;
};

// One unit of work on the current thread: its kind ("request", "timer") and what it works on
// (a request path, a timer's name). On a thread nobody watches it costs a thread-local read; a
// scope inside another belongs to the outer one.
class TWatchScope {
public:
  TWatchScope(std::string_view AKind, std::string_view AWhat) noexcept;
  ~TWatchScope();
  TWatchScope(const TWatchScope&) = delete;
  TWatchScope& operator=(const TWatchScope&) = delete;

private:
  TWatchSlot* FSlot;
};

// What the running unit is busy with, once it is known; empty parts stay out of a report.
struct TWatchDetail {
  std::string_view App{}, Form{}, Component{}, Event{};
};
void SetWatchDetail(const TWatchDetail& ADetail) noexcept;

// The running unit of the calling thread as "form T, component C, event E" (the parts known)
// into ABuf, zero-terminated; its length, 0 when none runs. It takes no lock and allocates
// nothing, for a fatal signal's handler on the watched thread.
std::size_t CurrentWatchPlace(char* ABuf, std::size_t ASize) noexcept;

} // namespace tarvo
