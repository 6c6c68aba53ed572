// Timers on the core io_context: ticks, changes made from inside a tick, destruction and a
// failing handler. The loop runs until no timer is armed, so no test depends on how long a
// tick takes.
#include "TimerHost.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarvo::test {
namespace {

class TimerHost : public ::testing::Test {
protected:
  void SetUp() override { Host.Install(); }
  boost::asio::io_context Ctx;
  TAsioTimerHost Host{Ctx};
};

TEST_F(TimerHost, TicksUntilTheHandlerDisablesIt) {
  TTimer T(nullptr);
  T.SetInterval(1);
  int Ticks = 0;
  T.SetOnTimer([&](TObject* S) {
    EXPECT_EQ(S, &T);
    if (++Ticks == 3)
      T.SetEnabled(false);
  });
  EXPECT_EQ(Host.ArmedCount(), 1u);
  Ctx.run();
  EXPECT_EQ(Ticks, 3);
  EXPECT_EQ(Host.ArmedCount(), 0u);
}

TEST_F(TimerHost, OnlyEnabledTimersWithAHandlerAndIntervalAreArmed) {
  TTimer A(nullptr), B(nullptr), C(nullptr);
  A.SetEnabled(false);
  A.SetOnTimer([](TObject*) {});
  B.SetInterval(0);
  B.SetOnTimer([](TObject*) {});
  EXPECT_EQ(Host.ArmedCount(), 0u);
  C.SetInterval(5);
  EXPECT_EQ(Host.ArmedCount(), 0u) << "no handler yet";
  C.SetOnTimer([&](TObject*) { C.SetEnabled(false); });
  EXPECT_EQ(Host.ArmedCount(), 1u);
  Ctx.run();
  EXPECT_EQ(Host.ArmedCount(), 0u);
}

TEST_F(TimerHost, ATimerMayDestroyItselfOrOthersInItsTick) {
  auto* Self = new TTimer(nullptr);
  auto* Other = new TTimer(nullptr);
  Self->SetInterval(1);
  Other->SetInterval(1);
  int OtherTicks = 0;
  Other->SetOnTimer([&](TObject*) { ++OtherTicks; });
  Self->SetOnTimer([&](TObject*) {
    delete Other;
    delete Self;
  });
  Ctx.run(); // returns once both are gone; a stale wake-up would touch freed memory
  EXPECT_EQ(Host.ArmedCount(), 0u);
  EXPECT_LE(OtherTicks, 1);
}

TEST_F(TimerHost, ANewIntervalRestartsTheTimer) {
  TTimer T(nullptr);
  T.SetInterval(60000);
  std::vector<uint32_t> Seen;
  T.SetOnTimer([&](TObject*) {
    Seen.push_back(T.Interval());
    if (Seen.size() == 2)
      T.SetEnabled(false);
  });
  T.SetInterval(1); // a minute-long wait would never end in this test
  Ctx.run();
  EXPECT_EQ(Seen, (std::vector<uint32_t>{1, 1}));
}

TEST_F(TimerHost, AFailingTickDoesNotStopTheTimer) {
  TTimer T(nullptr);
  T.SetInterval(1);
  int Ticks = 0;
  T.SetOnTimer([&](TObject*) {
    if (++Ticks == 1)
      throw std::runtime_error("handler failed");
    T.SetEnabled(false);
  });
  Ctx.run();
  EXPECT_EQ(Ticks, 2);
}

TEST_F(TimerHost, NoTicksWithoutTheHost) {
  SetTimerHost(nullptr);
  TTimer T(nullptr);
  T.SetInterval(1);
  T.SetOnTimer([](TObject*) { FAIL() << "ticked without a host"; });
  EXPECT_EQ(Host.ArmedCount(), 0u);
  Ctx.run();
}

} // namespace
} // namespace tarvo::test
