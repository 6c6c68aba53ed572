// The manager timer: form count, uptime text and the reaping of expired sessions, driven by an
// injected clock.
#include "ConsoleFixture.h"

namespace tarvo::test {
namespace {

// Each test starts from a running console with logging on and an empty log pane, so the log lines
// that reaping writes are the only ones present.
class Reaper : public ConsoleFixture {
protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    StartConsole();
    // The "Silence" caption turns off the reaper's log lines, as the quiet-mode test shows, so
    // "Debug" makes them visible.
    Main->ToolButton_Debug->Caption = "Debug";
    Main->ToolButton_Clear->Click();
  }
  void TearDown() override {
    // Deletes every session form a test left open; plain forms are deleted by the test that made
    // them.
    for (auto* F : Screen->FormList())
      if (F->ScreenSnap)
        delete F;
    ConsoleFixture::TearDown();
  }

  // Seconds since the console's start.
  void At(double Elapsed) { Now = 1000 + Elapsed; }

  // Opens an ownerless form marked as a session that expires after ASnapBuffer seconds. OnDestroy
  // records the captions in the order the forms are destroyed.
  TForm* Session(const std::string& ACaption, int32_t ASnapBuffer) {
    auto* F = new TForm(nullptr);
    F->Caption = ACaption;
    F->ScreenSnap = true;
    F->SnapBuffer = ASnapBuffer;
    F->Handle();
    F->OnDestroy = [this, F](TObject*) { Destroyed.push_back(F->Caption); };
    return F;
  }

  // Runs the manager timer's handler directly, so each tick happens exactly when the test asks for
  // it.
  void Tick() { Main->Timer_ManagerTimer(Main->Timer_Manager); }
  std::vector<std::string> Log() const {
    return {Main->Memo_msg->Lines.begin(), Main->Memo_msg->Lines.end()};
  }

  std::vector<std::string> Destroyed;
};

TEST_F(Reaper, UptimeText) {
  const std::pair<double, const char*> Cases[] = {
      {0, "持续 0 秒"},          {59.9, "持续 59 秒"},    {60, "持续 1 分钟"},
      {3599, "持续 59 分钟"},    {3600, "持续 1.0 小时"}, {5400, "持续 1.5 小时"},
      {36000, "持续 10.0 小时"},
  };
  // Below a minute the whole seconds are truncated (59.9 gives 59); from an hour on, one decimal
  // place is shown.
  for (auto [Elapsed, Text] : Cases) {
    At(Elapsed);
    Tick();
    EXPECT_EQ(Main->Label_Hours->Caption, Text) << Elapsed;
  }
}

TEST_F(Reaper, CaptionCountsOpenFormsBesideTheConsole) {
  Tick();
  EXPECT_EQ(Main->Caption, "Tarvo Server --- Count : " + std::to_string(Screen->FormCount() - 1));
  const int Before = Screen->FormCount();
  Session("a", 1 << 30);
  Tick();
  EXPECT_EQ(Main->Caption, "Tarvo Server --- Count : " + std::to_string(Before));
}

// A buffer of 600 survives an elapsed time of exactly 600 and goes at 600.25, which the log shows
// as 600.
TEST_F(Reaper, ExpiresOnlyOnceElapsedExceedsSnapBuffer) {
  Session("s", 600);
  At(600);
  Tick();
  EXPECT_TRUE(Destroyed.empty()) << "equal to the elapsed whole second: not yet";
  At(600.25);
  Tick();
  EXPECT_EQ(Destroyed, std::vector<std::string>{"s"});
  EXPECT_EQ(Log(), std::vector<std::string>{"[Destroy] : s when 600 , 600"});
}

// Forms are visited newest first, so "second" is destroyed before "first"; "alive" (10000 > 202.5)
// and the unmarked form stay.
TEST_F(Reaper, LaterOpenedFirstAndNonSessionsStay) {
  Session("first", 100);
  auto* Plain = new TForm(nullptr); // no session mark: never reaped, however old
  Plain->SnapBuffer = 1;
  Session("second", 200);
  Session("alive", 10000);
  At(202.5); // the log rounds halves to even
  Tick();
  EXPECT_EQ(Destroyed, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(Log(), (std::vector<std::string>{"[Destroy] : second when 202 , 200",
                                             "[Destroy] : first when 202 , 100"}));
  EXPECT_NE(FindFormByHandle(Plain->Handle()), nullptr);
  delete Plain;
}

// The close query is asked, but its refusal is overridden, OnClose never runs, and the form is
// destroyed anyway.
TEST_F(Reaper, CloseHandlersRunAndARefusalDoesNotSaveTheForm) {
  auto* F = Session("stubborn", 10);
  bool Asked = false, Closed = false;
  F->OnCloseQuery = [&](TObject*, bool& CanClose) {
    Asked = true;
    CanClose = false;
  };
  F->OnClose = [&](TObject*, TCloseAction&) { Closed = true; };
  At(11);
  Tick();
  EXPECT_TRUE(Asked);
  EXPECT_FALSE(Closed);
  EXPECT_EQ(Destroyed, std::vector<std::string>{"stubborn"});
}

// Only "outer" is logged, because "inner" goes with its owner.
TEST_F(Reaper, FormDestroyedWithItsOwnerIsNotTouchedAgain) {
  // "inner" was opened first but belongs to "outer": reaping "outer" (visited first) takes
  // "inner" with it, and the pass must not reach the freed form.
  auto* Inner = Session("inner", 10);
  auto* Outer = Session("outer", 10);
  Outer->InsertComponent(Inner);
  At(20);
  Tick();
  EXPECT_EQ(Destroyed, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_EQ(Log(), std::vector<std::string>{"[Destroy] : outer when 20 , 10"});
}

TEST_F(Reaper, QuietLogModeStillReaps) {
  Main->ToolButton_Debug->Caption = "Silence";
  Session("s", 1);
  At(5);
  Tick();
  EXPECT_EQ(Destroyed, std::vector<std::string>{"s"});
  EXPECT_TRUE(Log().empty());
}

} // namespace
} // namespace tarvo::test
