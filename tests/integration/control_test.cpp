// tarvo-ctl against the real server: every command and its refusals, the socket's mode and
// lifetime, a socket file left by a server that died, and two servers on two homes.
#include "ServerProcess.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Puts --home and a 30 s --timeout before the caller's words, so every run speaks to the server of
// that one home; AWords is taken by value, so the insert leaves the caller's list as it was.
TToolRun Ctl(const fs::path& AHome, std::vector<std::string> AWords) {
  AWords.insert(AWords.begin(), {"--home", AHome.string(), "--timeout", "30"});
  return RunTool(TARVO_CTL_BINARY, AWords);
}

// Parsing is told not to throw, so output that is not JSON gives a discarded value, and the
// caller's later field checks fail instead of aborting the test.
Json Status(const TServerProcess& S) {
  TToolRun R = Ctl(S.Home(), {"status"});
  EXPECT_EQ(R.Code, 0) << R.Err;
  return Json::parse(R.Out, nullptr, false);
}

// A connect that succeeds means something listens on the port; the descriptor is closed at once,
// so the probe leaves no connection open.
bool Listens(unsigned short APort) {
  const int Fd = ConnectLoopback(APort);
  if (Fd >= 0)
    ::close(Fd);
  return Fd >= 0;
}

// A socket file as a killed server leaves it: bound once, nobody listening.
void LeaveStaleSocket(const fs::path& APath) {
  // bind creates the file at the path, and close leaves it on disk; since listen is never called,
  // a later connect to it is refused.
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  // snprintf cuts a path longer than sun_path to fit and always ends it with a NUL, so it cannot
  // write past the buffer.
  std::snprintf(A.sun_path, sizeof A.sun_path, "%s", APath.c_str());
  ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A), 0) << APath;
  ::close(Fd);
}

TEST(Control, StatusNamesTheConsoleStateAndTheSocketIsOwnerOnly) {
  TServerProcess S;
  ASSERT_TRUE(S.Start()) << S.Stderr();
  const Json J = Status(S);
  ASSERT_TRUE(J.is_object());
  EXPECT_EQ(J["state"], "running");
  EXPECT_EQ(J["port"], S.Port());
  // Plain names, not the console's captions ("Silence", "DB Off").
  EXPECT_EQ(J["resource"], "local");
  EXPECT_EQ(J["log"], "silence");
  EXPECT_EQ(J["sessions"], 0);
  EXPECT_GE(J["uptime_seconds"].get<int>(), 0);
  EXPECT_EQ(J["database"], "not connected");
  EXPECT_EQ(J["pid"], S.Pid());
  EXPECT_EQ(J["listen"], "0.0.0.0");
  // The server's own --version line must be "tarvo-server " plus the version that status reports,
  // followed by a newline.
  const TToolRun Version = RunTool(TServerProcess::ServerBinary().string(), {"--version"});
  EXPECT_EQ("tarvo-server " + J["version"].get<std::string>() + "\n", Version.Out);
  // The requests answered so far, counted as /metrics counts them.
  ASSERT_TRUE(J["requests"].is_object()) << J.dump();
  // Taking a snapshot first means whatever was counted before does not matter: two 404s must raise
  // both total and 4xx by exactly 2.
  const Json Before = J["requests"];
  for (int I = 0; I < 2; ++I)
    EXPECT_EQ(S.Get("/no-such-file").Status, 404);
  const Json Counted = Status(S)["requests"];
  EXPECT_EQ(Counted["total"].get<int>(), Before["total"].get<int>() + 2) << Counted.dump();
  EXPECT_EQ(Counted["4xx"].get<int>(), Before["4xx"].get<int>() + 2) << Counted.dump();
  // This part runs only when the demo app is built; its init opens the single session that the
  // counts below expect.
  if (fs::exists(TServerProcess::BuildHome() / "apps" / "demo.dll")) {
    const auto Apps = J["apps"].get<std::vector<std::string>>();
    EXPECT_NE(std::find(Apps.begin(), Apps.end(), "demo"), Apps.end()) << J.dump();
    ASSERT_EQ(S.Get(CommandPath(InitCommand("demo.qx"))).Status, 200);
    const Json After = Status(S);
    EXPECT_EQ(After["sessions"], 1);
    // The count the caption shows: the demo's form and the second form it makes.
    EXPECT_EQ(After["forms"], J["forms"].get<int>() + 2);
    // They live in the demo's worker, which status lists.
    const Json Workers = After["workers"];
    ASSERT_TRUE(Workers.is_array()) << After.dump();
    ASSERT_EQ(Workers.size(), 1u) << After.dump();
    EXPECT_EQ(Workers[0]["app"], "demo");
    EXPECT_EQ(Workers[0]["state"], "running");
    EXPECT_EQ(Workers[0]["workers"], 1);
    ASSERT_EQ(Workers[0]["pids"].size(), 1u) << After.dump();
    // The pid that status lists must belong to a worker process of this server, not just be a
    // number.
    EXPECT_TRUE(S.IsWorker(Workers[0]["pids"][0].get<pid_t>())) << After.dump();
    EXPECT_GE(After["requests"]["by_kind"]["init"].get<int>(), 1) << After.dump();
    EXPECT_EQ(Workers[0]["sessions"], 1);
    EXPECT_EQ(Workers[0]["failures"], 0);
    EXPECT_EQ(Workers[0]["stopped"], false);
  }

  struct stat St {};
  // lstat looks at the path itself, so the check sees the socket file rather than anything a link
  // might point to.
  ASSERT_EQ(::lstat((S.Home() / "tarvo.ctl").c_str(), &St), 0);
  EXPECT_TRUE(S_ISSOCK(St.st_mode));
  // The mask keeps the permission bits and the setuid, setgid and sticky bits, so 0600 means owner
  // read and write with no special bits.
  EXPECT_EQ(St.st_mode & 07777, 0600u);

  EXPECT_EQ(S.Stop(), 0) << S.Stderr();
  // symlink_status counts even a dangling link as present, so this passes only if Stop removed the
  // socket path entirely.
  EXPECT_FALSE(fs::exists(fs::symlink_status(S.Home() / "tarvo.ctl")));
}

TEST(Control, EveryCommandFollowsTheControlStates) {
  TServerProcess S;
  ASSERT_TRUE(S.Start()) << S.Stderr();
  // The refused start on Taken.Port depends on that port staying busy while Taken lives; Next is
  // kept free for the start that succeeds.
  const unsigned short Next = FreeLoopbackPort();
  TTakenPort Taken;

  struct TStep {
    std::vector<std::string> Words;
    int Code;
    std::string Says; // part of stdout (exit 0) or stderr (refused)
    std::string State;
  };
  // Order matters, because State is the state after each step: port is refused while running and
  // accepted while stopped, a start on the taken port leaves "start failed", and from there port
  // and start still work; 65536 is one past the largest port.
  const std::vector<TStep> Steps = {
      {{"start"}, 1, "already running", "running"},
      {{"port", std::to_string(Next)}, 1, "only while the server is stopped", "running"},
      {{"stop"}, 0, "stopped", "stopped"},
      {{"stop"}, 1, "already stopped", "stopped"},
      {{"port", "http"}, 1, "not a port number", "stopped"},
      {{"port", "65536"}, 1, "not a port number", "stopped"},
      {{"port", std::to_string(Taken.Port)}, 0, "next start", "stopped"},
      {{"start"}, 1, "cannot listen on port " + std::to_string(Taken.Port), "start failed"},
      {{"port", std::to_string(Next)}, 0, "next start", "start failed"},
      {{"start"}, 0, "listening on port " + std::to_string(Next), "running"},
      {{"resource", "public"}, 0, "resource public", "running"},
      {{"resource", "cdn"}, 1, "local, public or third", "running"},
      {{"log", "debug"}, 0, "log Debug", "running"},
      {{"log", "loud"}, 1, "debug or silence", "running"},
      {{"clear"}, 0, "cleared", "running"},
  };
  for (const TStep& Step : Steps) {
    const TToolRun R = Ctl(S.Home(), Step.Words);
    // Labels failures with the command and its first argument, for example "port 65536".
    const std::string What = Step.Words[0] + (Step.Words.size() > 1 ? " " + Step.Words[1] : "");
    EXPECT_EQ(R.Code, Step.Code) << What << "\n" << R.Out << R.Err;
    // A step that succeeds is checked on stdout, and a refused one on stderr.
    EXPECT_NE((Step.Code ? R.Err : R.Out).find(Step.Says), std::string::npos) << What << "\n"
                                                                              << R.Out << R.Err;
    EXPECT_EQ(Status(S)["state"], Step.State) << What;
  }
  EXPECT_FALSE(Listens(S.Port())) << "the first socket was closed by stop";
  EXPECT_TRUE(Listens(Next));
  const Json J = Status(S);
  EXPECT_EQ(J["port"], Next);
  EXPECT_EQ(J["resource"], "public");
  EXPECT_EQ(J["log"], "debug");

  const TToolRun Quit = Ctl(S.Home(), {"quit"});
  EXPECT_EQ(Quit.Code, 0) << Quit.Err;
  EXPECT_EQ(S.Wait(), 0) << S.Stderr();
  // The config written at quit keeps the settings made over the control socket; resource is stored
  // as a number, here 1 for the public setting.
  const Json Config = Json::parse(S.ReadHomeFile("config.json").value_or(""), nullptr, false);
  EXPECT_EQ(Config["port"], Next);
  EXPECT_EQ(Config["resource"], 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(S.Home() / "tarvo.ctl")));

  // Once the process has ended and removed its socket, status exits with 1 and names the missing
  // server.
  const TToolRun Gone = Ctl(S.Home(), {"status"});
  EXPECT_EQ(Gone.Code, 1);
  EXPECT_NE(Gone.Err.find("no server on"), std::string::npos) << Gone.Err;
}

// The tool must recognise the dead socket and exit 1 rather than wait, and a start must then take
// over the path without writing anything to stderr.
TEST(Control, StaleSocketNeitherBlocksAStartNorHangsTheTool) {
  TServerProcess S;
  LeaveStaleSocket(S.Home() / "tarvo.ctl");
  const TToolRun Dead = Ctl(S.Home(), {"status"});
  EXPECT_EQ(Dead.Code, 1);
  EXPECT_NE(Dead.Err.find("left from a server that ended"), std::string::npos) << Dead.Err;

  ASSERT_TRUE(S.Start()) << S.Stderr();
  EXPECT_EQ(Status(S)["port"], S.Port());
  EXPECT_EQ(S.Stop(), 0);
  EXPECT_EQ(S.Stderr(), "");
}

// Each home has its own socket: stopping A leaves B running, and quitting B leaves A stopped;
// A.Stop still ends A's process.
TEST(Control, TwoHomesTwoServers) {
  TServerProcess A, B;
  ASSERT_TRUE(A.Start()) << A.Stderr();
  ASSERT_TRUE(B.Start()) << B.Stderr();
  EXPECT_EQ(Ctl(A.Home(), {"stop"}).Code, 0);
  EXPECT_EQ(Status(A)["state"], "stopped");
  EXPECT_EQ(Status(B)["state"], "running");
  EXPECT_EQ(Status(B)["port"], B.Port());
  EXPECT_EQ(Ctl(B.Home(), {"quit"}).Code, 0);
  EXPECT_EQ(B.Wait(), 0);
  EXPECT_EQ(Status(A)["state"], "stopped");
  EXPECT_EQ(A.Stop(), 0);
}

TEST(Control, BadCommandLinesAndAbsentServers) {
  struct TCase {
    std::vector<std::string> Args;
    int Code;
    std::string Says;
  };
  // Command-line misuse exits with 2 before any server is looked for, while a home that cannot be
  // reached exits with 1.
  const std::vector<TCase> Cases = {
      {{}, 2, "no command given"},
      {{"reboot"}, 2, "unknown command \"reboot\""},
      {{"port"}, 2, "port takes one argument"},
      {{"status", "now"}, 2, "status takes no argument"},
      {{"--home"}, 2, "--home needs a value"},
      {{"--timeout", "0", "status"}, 2, "--timeout"},
      {{"--home", "/nonexistent/tarvo", "status"}, 1, "no server on /nonexistent/tarvo"},
  };
  for (const TCase& C : Cases) {
    const TToolRun R = RunTool(TARVO_CTL_BINARY, C.Args);
    EXPECT_EQ(R.Code, C.Code) << R.Err;
    EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
  }
  // This server is never started, so its home exists but holds no tarvo.ctl.
  TServerProcess NoServer;
  const TToolRun R = Ctl(NoServer.Home(), {"status"});
  EXPECT_EQ(R.Code, 1);
  EXPECT_NE(R.Err.find("no tarvo.ctl there"), std::string::npos) << R.Err;
}

} // namespace
} // namespace tarvo::test
