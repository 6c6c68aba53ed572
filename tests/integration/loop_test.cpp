// The core loop seen from outside: a stalled reader of the log.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <future>
#include <regex>
#include <sys/socket.h>
#include <sys/un.h>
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
  return {{"m", "init"},           {"url", AApp + ".qx"},
          {"params", ""},          {"os", 1},
          {"clientwidth", 800},    {"clientheight", 600},
          {"bodywidth", 800},      {"bodyheight", 600},
          {"innerwidth", 800},     {"innerheight", 600},
          {"screenwidth", 1920},   {"screenheight", 1080},
          {"availwidth", 1920},    {"availheight", 1040},
          {"devicepixelratio", 1}, {"orientation", "undefined"}};
}

// --- The log ---

// Opens ACount sessions of the demo; each logs its whole page. The bytes of the pages.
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

TEST(LoopLog, StalledReaderStallsNoRequest) {
  TServerProcess S({.Args = {"--debug"}, .ReadStdout = false});
  ASSERT_TRUE(S.Start()) << S.Stderr();
  const std::size_t Before = S.Stdout().size();
  // These fill a pipe's 64 KiB and the log queue's 4 MiB several times over.
  EXPECT_GT(OpenDemoSessions(S, 500), 16u << 20);
  EXPECT_EQ(S.Stdout().size(), Before) << "nothing was read meanwhile";

  S.ResumeStdout();
  ASSERT_TRUE(S.WaitForStdout(" log lines dropped")) << S.Stdout().substr(0, 2000);
  std::smatch M;
  const std::string Out = S.Stdout();
  ASSERT_TRUE(std::regex_search(Out, M, std::regex("\n(\\d+) log lines dropped\n")));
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

} // namespace
} // namespace tarvo::test
