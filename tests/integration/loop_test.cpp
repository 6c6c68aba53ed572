// The core loop seen from outside: a stalled reader of the log, a handler that never returns,
// and what a killed writer of config.json leaves behind.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <future>
#include <regex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarvo::test {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Waits (at most 30 s) until stderr holds AText.
bool WaitForStderr(const TServerProcess& S, std::string_view AText) {
  for (auto Deadline = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < Deadline; std::this_thread::sleep_for(20ms))
    if (S.Stderr().find(AText) != std::string::npos)
      return true;
  return false;
}

// The "init" command of a page of AApp, as a desktop browser sends it.
json SessionInit(const std::string& AApp) {
  return InitCommand(AApp + ".qx");
}

// --- The log ---

// Opens ACount sessions of the demo. The bytes of their pages.
std::size_t OpenDemoSessions(const TServerProcess& S, int ACount) {
  std::size_t Bytes = 0;
  for (int I = 0; I < ACount; ++I) {
    auto R = S.Get(CommandPath(SessionInit("demo")), {{"shuntflag", "1"}});
    EXPECT_EQ(R.Status, 200) << "session " << I;
    if (R.Status != 200)
      break;
    Bytes += R.Body.size();
  }
  return Bytes;
}

// Requests for ACount missing files with paths of 32 KiB: the step trace writes each path twice.
void RequestLongPaths(const TServerProcess& S, int ACount) {
  for (int I = 0; I < ACount; ++I)
    EXPECT_EQ(S.Get("/" + std::to_string(I) + std::string(32 << 10, 'x')).Status, 404) << I;
}

TEST(LoopLog, StalledReaderStallsNoRequest) {
  TServerProcess S({.Args = {"--debug"}, .ReadStdout = false});
  ASSERT_TRUE(S.Start()) << S.Stderr();
  const std::size_t Before = S.Stdout().size();
  // Sessions and some 19 MiB of trace: a pipe's 64 KiB and the log queue's 4 MiB several times
  // over.
  OpenDemoSessions(S, 100);
  RequestLongPaths(S, 300);
  EXPECT_EQ(S.Stdout().size(), Before) << "nothing was read meanwhile";

  S.ResumeStdout();
  ASSERT_TRUE(S.WaitForStdout(" log lines dropped")) << S.Stdout().substr(0, 2000);
  std::smatch M;
  const std::string Out = S.Stdout();
  ASSERT_TRUE(std::regex_search(
      Out, M,
      std::regex("level=warn event=log_dropped lines=(\\d+) msg=\"\\1 log lines dropped\"\n")));
  EXPECT_GT(std::stoull(M[1]), 0u);
  // Lines logged after the reader came back are written again.
  EXPECT_EQ(S.Get("/after-the-stall").Status, 404);
  EXPECT_TRUE(S.WaitForStdout("after-the-stall"));
  EXPECT_EQ(S.Stop(), 0);
  EXPECT_EQ(S.Stderr().find("log is lost"), std::string::npos) << S.Stderr();
}

TEST(LoopLog, ReaderThatNeverComesBackDelaysTheExitOnlyBriefly) {
  TServerProcess S({.Args = {"--debug"}, .ReadStdout = false});
  ASSERT_TRUE(S.Start()) << S.Stderr();
  OpenDemoSessions(S, 200);
  // The log cannot be flushed: the server gives up on it and still exits normally (the
  // harness would kill it after 60 s and report -1).
  EXPECT_EQ(S.Stop(), 0);
  EXPECT_NE(S.Stderr().find("the rest of the log is lost"), std::string::npos) << S.Stderr();
}

// --- The watchdog ---

class LoopWatchdog : public ::testing::Test {
protected:
  void StartServer(THeaders AEnv = {}) {
    AEnv.emplace_back("TARVO_WATCHDOG_MS", "300");
    S = std::make_unique<TServerProcess>(TServerOptions{.LinkApps = false, .Env = AEnv});
    auto Fixture = TServerProcess::BuildHome() / "fixtures" / "loop" / "loopfix.dll";
    ASSERT_TRUE(std::filesystem::exists(Fixture)) << Fixture;
    std::filesystem::create_directories(S->Home() / "apps");
    std::filesystem::copy_file(Fixture, S->Home() / "apps" / "loopfix.dll");
    ASSERT_TRUE(S->Start()) << S->Stderr();
  }

  // Opens a session; false when the server gave no session page.
  bool Init() {
    auto R = S->Get(CommandPath(SessionInit("loopfix")), {{"shuntflag", "1"}});
    const json Answer = json::parse(DecodeUriComponent(R.Body), nullptr, false);
    if (R.Status != 200 || !Answer.is_object() || !Answer.contains("o"))
      return false;
    const std::string Page = Answer["o"];
    std::smatch M;
    if (!std::regex_search(Page, M, std::regex("clientid:(\\d+)")))
      return false;
    Handle = std::stoll(M[1]);
    if (std::regex_search(Page, M, std::regex("tarvokey:\"([0-9a-f]{32})\"")))
      Key = M[1];
    return true;
  }

  THttpReply Click(const std::string& AComponent) const {
    json Cmd = {{"m", "event"}, {"i", Handle}, {"c", AComponent}, {"v", "0"}, {"e", "onclick"}};
    return S->Get(CommandPath(Cmd), {{"shuntflag", "1"}, {"tarvokey", Key}});
  }

  void Release() const { S->WriteHomeFile("release", ""); }

  std::unique_ptr<TServerProcess> S;
  int64_t Handle = -1;
  std::string Key;
};

TEST_F(LoopWatchdog, BlockedEventIsReportedWithItsComponentAndEvent) {
  // A monitor of our own hears the report too.
  TMonitorSocket Monitor("tarvo-loop-test-" + std::to_string(::getpid()));
  ASSERT_GE(Monitor.Fd(), 0);
  ASSERT_TRUE(Monitor.Bound());
  StartServer({{"TARVO_MONITOR", Monitor.Name()}});
  ASSERT_TRUE(Init()) << S->Stderr();
  EXPECT_EQ(S->Stderr().find("Watchdog"), std::string::npos) << "short requests pass unreported";

  auto Blocked = std::async(std::launch::async, [this] { return Click("ButtonBlock"); });
  ASSERT_TRUE(WaitForStderr(*S, "Watchdog: request ")) << S->Stderr();
  const std::string Report = S->Stderr();
  EXPECT_NE(Report.find("(form TFormLoop, component ButtonBlock, event onclick)"),
            std::string::npos)
      << Report;
  EXPECT_NE(Report.find("Watchdog: request /{...}"), std::string::npos)
      << "the path, its command cut off\n"
      << Report;

  Release();
  auto R = Blocked.get();
  EXPECT_EQ(R.Status, 200);
  EXPECT_NE(DecodeUriComponent(R.Body).find("released"), std::string::npos) << R.Body;
  EXPECT_EQ(S->Get("/loopfix").Status, 200) << "the loop runs again";

  std::string Expected;
  for (char C : std::string("component ButtonBlock"))
    Expected += std::string{C, '\0'};
  bool Heard = false;
  char Buf[65536];
  for (ssize_t N; !Heard && (N = ::recv(Monitor.Fd(), Buf, sizeof Buf, 0)) >= 0;)
    Heard = std::string(Buf, static_cast<size_t>(N)).find(Expected) != std::string::npos;
  EXPECT_TRUE(Heard);
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(LoopWatchdog, BlockedTimerTickIsReported) {
  StartServer();
  ASSERT_TRUE(Init()) << S->Stderr();
  EXPECT_EQ(Click("ButtonTimer").Status, 200);
  ASSERT_TRUE(WaitForStderr(*S, "Watchdog: timer tick Timer1 ")) << S->Stderr();
  EXPECT_NE(S->Stderr().find("(form TFormLoop, component Timer1, event OnTimer)"),
            std::string::npos)
      << S->Stderr();
  Release();
  EXPECT_EQ(S->Get("/loopfix").Status, 200);
  EXPECT_EQ(S->Stop(), 0);
}

// --- config.json's temporaries ---

TEST(LoopConfig, StaleTemporaryIsRemovedAtStart) {
  const std::string Config = R"({"resource": 1, "upload_dir": "up/"})";
  TServerProcess S({.ConfigJson = Config});
  S.WriteHomeFile("config.json.tmp999999", "{\"half\":"); // above pid_max: nobody runs it
  S.WriteHomeFile("config.json.tmpnotes", "an operator's file");
  ASSERT_TRUE(S.Start()) << S.Stderr();
  EXPECT_FALSE(S.ReadHomeFile("config.json.tmp999999"));
  EXPECT_EQ(S.ReadHomeFile("config.json.tmpnotes"), "an operator's file");
  EXPECT_EQ(S.ReadHomeFile("config.json"), Config);
  EXPECT_EQ(S.Stop(), 0);
  EXPECT_EQ(S.ReadHomeFile("config.json"), Config);
}

} // namespace
} // namespace tarvo::test
