#include "Watchdog.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::test {
namespace {

using namespace std::chrono_literals;

class TReports {
public:
  std::function<void(const std::string&)> Sink() {
    return [this](const std::string& ALine) {
      std::lock_guard Lock(FMutex);
      FLines.push_back(ALine);
      FAdded.notify_all();
    };
  }
  // Waits (at most 30 s) for the ACount-th report.
  bool WaitFor(std::size_t ACount) {
    std::unique_lock Lock(FMutex);
    return FAdded.wait_for(Lock, 30s, [&] { return FLines.size() >= ACount; });
  }
  std::vector<std::string> Lines() {
    std::lock_guard Lock(FMutex);
    return FLines;
  }

private:
  std::mutex FMutex;
  std::condition_variable FAdded;
  std::vector<std::string> FLines;
};

TEST(Watchdog, EachLongUnitIsReportedOnceWithWhatIsKnownOfIt) {
  TReports R;
  TWatchdog W({.Limit = 50ms, .ReportPeriod = 0s}, R.Sink());
  W.WatchThisThread();
  {
    TWatchScope Unit("request", "/a%0Ab/%7B%22v%22%3A%22typed%22%7D");
    SetWatchDetail(
        {.App = "demo", .Form = "TFormDemo", .Component = "Button1", .Event = "onclick"});
    ASSERT_TRUE(R.WaitFor(1));
    std::this_thread::sleep_for(200ms); // the watchdog looks at the same unit again and again
  }
  {
    TWatchScope Unit("timer tick", "Timer1");
    ASSERT_TRUE(R.WaitFor(2));
  }
  auto L = R.Lines();
  ASSERT_EQ(L.size(), 2u);
  // The path decoded, its line break shown as '?' (a report is one line), and the command in it
  // cut off: it may hold what was typed.
  EXPECT_EQ(L[0].rfind("Watchdog: request /a?b/{...} has run ", 0), 0u) << L[0];
  EXPECT_NE(L[0].find(" on the core thread (app demo, form TFormDemo, component Button1, "
                      "event onclick)"),
            std::string::npos)
      << L[0];
  EXPECT_EQ(L[1].rfind("Watchdog: timer tick Timer1 has run ", 0), 0u) << L[1];
  EXPECT_EQ(L[1].find('('), std::string::npos) << "the details were the first unit's: " << L[1];
}

// A hang that starts while the rate limit still holds back reports is reported once the period
// has passed, not dropped for good.
TEST(Watchdog, AHangHeldBackByTheRateLimitIsReportedLater) {
  TReports R;
  TWatchdog W({.Limit = 20ms, .ReportPeriod = 1s}, R.Sink());
  W.WatchThisThread();
  {
    TWatchScope Unit("request", "/first");
    ASSERT_TRUE(R.WaitFor(1));
  }
  {
    TWatchScope Unit("request", "/second");
    ASSERT_TRUE(R.WaitFor(2)) << "the second hang was never reported";
  }
  const auto L = R.Lines();
  ASSERT_EQ(L.size(), 2u);
  EXPECT_NE(L[1].find("/second"), std::string::npos) << L[1];
}

// What a dying worker writes of where it was: no lock, no allocation, the app's parts.
TEST(Watchdog, CurrentPlaceForAFatalSignal) {
  TReports R;
  TWatchdog W({.Limit = 60s}, R.Sink());
  char Buf[128];
  EXPECT_EQ(CurrentWatchPlace(Buf, sizeof Buf), 0u) << "an unwatched thread has no place";
  W.WatchThisThread();
  EXPECT_EQ(CurrentWatchPlace(Buf, sizeof Buf), 0u) << "no unit runs";
  {
    TWatchScope Unit("request", "/path");
    ASSERT_GT(CurrentWatchPlace(Buf, sizeof Buf), 0u);
    EXPECT_STREQ(Buf, "request /path");
    SetWatchDetail({.App = "demo", .Form = "TFormDemo", .Component = "Button1", .Event = "onclick"});
    CurrentWatchPlace(Buf, sizeof Buf);
    EXPECT_STREQ(Buf, "form TFormDemo, component Button1, event onclick");
    char Small[12];
    EXPECT_EQ(CurrentWatchPlace(Small, sizeof Small), sizeof Small - 1);
    EXPECT_STREQ(Small, "form TFormD");
  }
}

TEST(Watchdog, InnerScopesBelongToTheOuterUnit) {
  TReports R;
  TWatchdog W({.Limit = 50ms, .ReportPeriod = 0s}, R.Sink());
  W.WatchThisThread();
  TWatchScope Outer("request", "/outer");
  {
    TWatchScope Inner("request", "/inner");
    SetWatchDetail({.Form = "TFormA", .Event = "OnShow"});
  }
  // The inner scope's end is not the unit's end.
  ASSERT_TRUE(R.WaitFor(1));
  EXPECT_EQ(R.Lines()[0].rfind("Watchdog: request /outer has run ", 0), 0u) << R.Lines()[0];
  EXPECT_NE(R.Lines()[0].find("(form TFormA, event OnShow)"), std::string::npos);
}

TEST(Watchdog, OnlyTheWatchedThreadCounts) {
  TReports R;
  TWatchdog W({.Limit = 20ms, .ReportPeriod = 0s}, R.Sink());
  W.WatchThisThread();
  std::thread Other([] {
    TWatchScope Unit("request", "/other-thread");
    SetWatchDetail({.Event = "other"});
    std::this_thread::sleep_for(300ms);
  });
  Other.join();
  {
    // A megabyte of command path: the report carries its start.
    std::string Path = "/";
    for (int I = 0; I < 100000; ++I)
      Path += "%41%42%43";
    TWatchScope Unit("request", Path);
    ASSERT_TRUE(R.WaitFor(1));
  }
  auto L = R.Lines();
  ASSERT_EQ(L.size(), 1u) << L.back();
  EXPECT_EQ(L[0].rfind("Watchdog: request /ABCABC", 0), 0u) << L[0];
  EXPECT_NE(L[0].find("… has run "), std::string::npos) << L[0];
  EXPECT_LT(L[0].size(), 1000u);
}

TEST(Watchdog, LimitFromTheEnvironment) {
  struct TCase {
    const char* Value;
    long Ms;
  };
  const TCase Cases[] = {{nullptr, 5000}, {"300", 300},   {"1", 1},
                         {"0", 5000},     {"-5", 5000},   {"", 5000},
                         {"300ms", 5000}, {" 300", 5000}, {"99999999999999999999", 5000}};
  for (const auto& C : Cases) {
    if (C.Value)
      ::setenv("TARVO_WATCHDOG_MS", C.Value, 1);
    else
      ::unsetenv("TARVO_WATCHDOG_MS");
    EXPECT_EQ(TWatchdog::LimitFromEnvironment().count(), C.Ms) << (C.Value ? C.Value : "unset");
  }
  ::unsetenv("TARVO_WATCHDOG_MS");
}

} // namespace
} // namespace tarvo::test
