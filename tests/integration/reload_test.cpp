// Rebuilt apps replace the running ones: the server loads each app from a private copy, so the
// file in apps/ can be replaced or rewritten in place under live sessions. New sessions get the
// new build, open sessions keep theirs until they end, an old build is unloaded with its last
// form, and a build that cannot load leaves the serving one in place.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

fs::path Build(const std::string& AName) {
  return TServerProcess::BuildHome() / "tests/session-home/builds" / ("reload_" + AName + ".dll");
}

class Reload : public ::testing::Test {
protected:
  void SetUp() override {
    // One worker per build: a rebuilt app's new sessions go to a new worker, the old worker
    // keeps the old sessions and exits after the last, and each build's copy is mapped once.
    S = std::make_unique<TServerProcess>(TServerOptions{.Args = {"--test-clock", "clock"},
                                                        .ConfigJson = R"({"workers_per_app": 1})",
                                                        .LinkApps = false,
                                                        .Env = {{"TARVO_RELOAD_QUIET_MS", "50"}}});
    fs::create_directories(S->Home() / "apps");
    fs::copy_file(Build("first"), S->Home() / "apps/reload.dll");
    ASSERT_TRUE(S->Start()) << S->Stderr();
  }
  void TearDown() override { EXPECT_EQ(S->Stop(), 0) << S->Stderr(); }

  json Send(const json& ACmd, const THeaders& AHeaders = {}) {
    const auto R = S->Get(CommandPath(ACmd), AHeaders);
    if (R.Status != 200)
      return json();
    return json::parse(DecodeUriComponent(R.Body), nullptr, false);
  }
  // A new session and the page it got.
  std::pair<TSessionRef, std::string> Open() {
    const json A = Send(InitCommand("reload.qx"));
    const std::string Page = A.is_object() ? A.value("o", "") : "";
    return {SessionOf(Page), Page};
  }
  // Opens sessions until one runs the build AWanted ("build <name>" on its page).
  TSessionRef OpenBuild(const std::string& AWanted) {
    for (auto End = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < End;) {
      auto [Session, Page] = Open();
      if (Page.find("build " + AWanted) != std::string::npos)
        return Session;
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }
  // What a click on the session's button writes into its label.
  std::string Click(const TSessionRef& ASession) {
    const json A =
        Send(json{{"m", "event"}, {"i", ASession.Handle}, {"c", "Button1"}, {"e", "onclick"}},
             ASession.Headers());
    return A.is_object() ? A.value("o", "") : "";
  }
  void Heartbeat(const TSessionRef& ASession) {
    EXPECT_EQ(Send(json{{"m", "heart"}, {"i", ASession.Handle}}, ASession.Headers()).value("m", ""),
              "ok");
  }
  // The private copies of reload.dll mapped into the server and its workers.
  size_t LoadedCopies() {
    std::set<std::string> Paths;
    std::vector<pid_t> Processes = S->Workers();
    Processes.push_back(S->Pid());
    for (pid_t P : Processes) {
      std::ifstream Maps("/proc/" + std::to_string(P) + "/maps");
      for (std::string Line; std::getline(Maps, Line);)
        if (const size_t At = Line.find("/tarvo-app-reload-"); At != std::string::npos)
          Paths.insert(Line.substr(At));
    }
    return Paths.size();
  }
  bool WaitForCopies(size_t ACount) {
    for (auto End = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < End;
         std::this_thread::sleep_for(50ms))
      if (LoadedCopies() == ACount)
        return true;
    return false;
  }
  // Puts a build in place the way a build tool does: written beside, then renamed over.
  void Install(const std::string& ABuild) {
    fs::copy_file(Build(ABuild), S->Home() / "apps/reload.dll.part");
    fs::rename(S->Home() / "apps/reload.dll.part", S->Home() / "apps/reload.dll");
  }
  void SetClock(int ASeconds) { S->WriteHomeFile("clock", std::to_string(ASeconds)); }

  std::unique_ptr<TServerProcess> S;
};

TEST_F(Reload, NewSessionsGetTheNewBuildOldOnesKeepTheirsUntilTheyEnd) {
  const TSessionRef Old = OpenBuild("first");
  ASSERT_NE(Old.Handle, -1) << S->Stderr();
  EXPECT_EQ(LoadedCopies(), 1u);

  Install("second");
  const TSessionRef New = OpenBuild("second");
  ASSERT_NE(New.Handle, -1) << "the new build was never served\n" << S->Stderr();
  EXPECT_EQ(LoadedCopies(), 2u) << "the old session still runs the old build";
  EXPECT_NE(Click(Old).find("clicked first"), std::string::npos);
  EXPECT_NE(Click(New).find("clicked second"), std::string::npos);

  // The old session (and any opened on the old build while waiting) expires; the new one is
  // kept alive by its heartbeat.
  SetClock(500);
  Heartbeat(New);
  SetClock(700);
  EXPECT_TRUE(WaitForCopies(1)) << "the old build stayed loaded: " << LoadedCopies();
  EXPECT_EQ(Click(Old), "");
  EXPECT_NE(Click(New).find("clicked second"), std::string::npos);
  ASSERT_TRUE(S->Running());
}

TEST_F(Reload, OverwritingInPlaceUnderALiveSessionIsSafe) {
  const TSessionRef Old = OpenBuild("first");
  ASSERT_NE(Old.Handle, -1);
  // As cp does: the loaded file itself is truncated and written again.
  fs::copy_file(Build("second"), S->Home() / "apps/reload.dll",
                fs::copy_options::overwrite_existing);
  EXPECT_NE(OpenBuild("second").Handle, -1) << S->Stderr();
  EXPECT_NE(Click(Old).find("clicked first"), std::string::npos);
  ASSERT_TRUE(S->Running()) << S->Stderr();
}

TEST_F(Reload, ABuildThatCannotLoadLeavesTheServingOneAndIsReported) {
  const TSessionRef Old = OpenBuild("first");
  ASSERT_NE(Old.Handle, -1);
  Install("broken");
  bool Reported = false;
  for (auto End = std::chrono::steady_clock::now() + 20s;
       !Reported && std::chrono::steady_clock::now() < End; std::this_thread::sleep_for(20ms))
    Reported = S->Stderr().find("[ERROR] reload of reload.dll: ") != std::string::npos;
  ASSERT_TRUE(Reported) << S->Stderr();
  EXPECT_NE(S->Stderr().find("undefined symbol"), std::string::npos) << S->Stderr();
  EXPECT_NE(S->Stderr().find("the build loaded before keeps serving"), std::string::npos);
  auto [Session, Page] = Open();
  EXPECT_NE(Page.find("build first"), std::string::npos);
  EXPECT_NE(Click(Old).find("clicked first"), std::string::npos);
  EXPECT_EQ(LoadedCopies(), 1u);

  // Fixed: the next build is picked up.
  Install("second");
  EXPECT_NE(OpenBuild("second").Handle, -1);
}

} // namespace
} // namespace tarvo::test
