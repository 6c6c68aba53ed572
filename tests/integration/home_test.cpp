// The server's home as an operator shares it: --check before a start, config.json written back
// only for an operator's change, one server per home, and the monitor socket in the home.
#include "ServerProcess.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

TToolRun Ctl(const fs::path& AHome, std::vector<std::string> AWords) {
  AWords.insert(AWords.begin(), {"--home", AHome.string(), "--timeout", "30"});
  return RunTool(TARVO_CTL_BINARY, AWords);
}

TToolRun Check(const fs::path& AHome) {
  return RunTool(TServerProcess::ServerBinary().string(), {"--check", "--home", AHome.string()});
}

// Every entry under AHome (links not followed) with its size, mode and change time: what a
// process that writes nothing leaves as it was.
std::map<std::string, std::string> Tree(const fs::path& AHome) {
  std::map<std::string, std::string> T;
  for (const auto& E : fs::recursive_directory_iterator(AHome)) {
    struct stat St {};
    ::lstat(E.path().c_str(), &St);
    T[E.path().string()] = std::to_string(St.st_size) + " " + std::to_string(St.st_mode) + " " +
                           std::to_string(St.st_ctim.tv_sec) + "." +
                           std::to_string(St.st_ctim.tv_nsec);
  }
  return T;
}

mode_t ModeOf(const fs::path& APath) {
  struct stat St {};
  return ::lstat(APath.c_str(), &St) == 0 ? St.st_mode : 0;
}

// A home with its own apps/ and vcls/ folders holding links to the build's libraries, so that a
// test can add broken ones.
struct THome {
  TServerProcess S;
  explicit THome(std::optional<std::string> AConfig)
      : S({.ConfigJson = std::move(AConfig), .LinkVcls = false, .LinkApps = false}) {
    for (const char* Dir : {"apps", "vcls"}) {
      fs::create_directories(S.Home() / Dir);
      for (const auto& E : fs::directory_iterator(TServerProcess::BuildHome() / Dir))
        if (E.path().extension() == ".dll" && (Dir[0] == 'v' || E.path().stem() == "demo"))
          fs::create_symlink(E.path(), S.Home() / Dir / E.path().filename());
    }
  }
};

bool DemoBuilt() {
  return fs::exists(TServerProcess::BuildHome() / "apps" / "demo.dll");
}

TEST(Check, AGoodHomeIsReadyAndNothingIsWritten) {
  if (!DemoBuilt())
    GTEST_SKIP() << "the demo app is not built";
  THome H(R"({"port": 0, "max_sesions": 10})");
  const auto Before = Tree(H.S.Home());
  const TToolRun R = Check(H.S.Home());
  EXPECT_EQ(R.Code, 0) << R.Out << R.Err;
  for (const char* Line :
       {"config.json: warning: unknown key \"max_sesions\"", "renderer qxtbutton.dll: ok\n",
        "app demo.dll: ok\n", "database sqlite3://db=tarvo.db: ok", "check: ok\n"})
    EXPECT_NE(R.Out.find(Line), std::string::npos) << Line << "\n" << R.Out;
  EXPECT_EQ(Tree(H.S.Home()), Before) << "no tarvo.db, no apps/, no config.json written";
}

TEST(Check, BadHomesAreRefusedNamingTheProblem) {
  const unsigned short Closed = FreeLoopbackPort(); // nothing listens there
  struct TCase {
    const char* Name;
    std::optional<std::string> Config;
    std::map<std::string, std::string> Files; // written into the home first
    std::string Says;
  } Cases[] = {
      {"broken json", "{\"port\": 0,,", {}, "config.json: error: "},
      {"wrong type", R"({"max_sessions": "100k"})", {}, "config.json: error: "},
      {"garbage app",
       std::nullopt,
       {{"apps/broken.dll", "not a library"}},
       "app broken.dll: error: "},
      {"garbage renderer",
       std::nullopt,
       {{"vcls/qxtbroken.dll", "not a library"}},
       "renderer qxtbroken.dll: error: "},
      {"unreachable database",
       Json{{"connectionstring", "postgresql://host=127.0.0.1 port=" + std::to_string(Closed) +
                                     " dbname=x user=u password=hunter2 connect_timeout=5"}}
           .dump(),
       {},
       "password=*** connect_timeout=5: error: cannot connect"},
      {"not a database",
       std::nullopt,
       {{"tarvo.db", "plain text, not SQLite"}},
       "database sqlite3://db=tarvo.db: error: cannot connect"},
      {"database folder missing",
       R"({"connectionstring": "sqlite3://db=/no/such/dir/a.db"})",
       {},
       "/no/such/dir/a.db does not exist and cannot be made"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    THome H(C.Config);
    for (const auto& [Path, Bytes] : C.Files)
      H.S.WriteHomeFile(Path, Bytes);
    const auto Before = Tree(H.S.Home());
    const TToolRun R = Check(H.S.Home());
    EXPECT_EQ(R.Code, 1) << R.Out << R.Err;
    EXPECT_NE(R.Out.find(C.Says), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("check: 1 error\n"), std::string::npos) << R.Out;
    EXPECT_EQ(R.Out.find("hunter2"), std::string::npos) << "the password is not shown";
    EXPECT_EQ(Tree(H.S.Home()), Before);
  }

  // A library that loads but is no app: its own process says so.
  THome NoApp(std::nullopt);
  fs::copy_file(TServerProcess::BuildHome() / "vcls" / "qxtbutton.dll",
                NoApp.S.Home() / "apps" / "notanapp.dll");
  const TToolRun R = Check(NoApp.S.Home());
  EXPECT_EQ(R.Code, 1);
  EXPECT_NE(R.Out.find("app notanapp.dll: error: the library has no qxLoad"), std::string::npos)
      << R.Out;
}

TEST(ConfigWriteBack, AServerThatChangedNothingLeavesTheFileAsItWas) {
  const std::string Config = "{\"port\": 0,   \"zeta\": [1, 2]}"; // not as the server writes
  TServerProcess S({.Args = {"--debug"}, .ConfigJson = Config});
  fs::permissions(S.Home() / "config.json", fs::perms(0640));
  ASSERT_TRUE(S.Start()) << S.Stderr();
  S.Get("/no-such-file.txt"); // routing once added "redir"
  EXPECT_EQ(Ctl(S.Home(), {"log", "silence"}).Code, 0) << "not a saved setting";
  EXPECT_EQ(S.Stop(), 0) << S.Stderr();
  EXPECT_EQ(S.ReadHomeFile("config.json"), Config);
  EXPECT_EQ(ModeOf(S.Home() / "config.json") & 07777, 0640u);
}

TEST(ConfigWriteBack, AnOperatorsChangeIsWrittenKeepingModeOwnerAndOtherKeys) {
  TServerProcess S({.ConfigJson = R"({"zeta": {"a": 1}, "port": 0, "resource": 0})"});
  const fs::path File = S.Home() / "config.json";
  fs::permissions(File, fs::perms(0640));
  const bool Root = ::geteuid() == 0;
  if (Root) {
    ASSERT_EQ(::chown(File.c_str(), 65534, 65534), 0);
  }
  ASSERT_TRUE(S.Start()) << S.Stderr();
  const unsigned short Next = FreeLoopbackPort();
  ASSERT_EQ(Ctl(S.Home(), {"stop"}).Code, 0);
  ASSERT_EQ(Ctl(S.Home(), {"port", std::to_string(Next)}).Code, 0);
  // Edited by hand meanwhile: kept, as the server writes over the file as it is now.
  S.WriteHomeFile("config.json", R"({"zeta": {"a": 2}, "port": 0, "resource": 0})");
  fs::permissions(File, fs::perms(0640));
  if (Root) {
    ASSERT_EQ(::chown(File.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(Ctl(S.Home(), {"quit"}).Code, 0);
  EXPECT_EQ(S.Wait(), 0) << S.Stderr();
  const std::string Bytes = S.ReadHomeFile("config.json").value_or("");
  EXPECT_NE(Bytes.find('\n'), std::string::npos) << "indented";
  EXPECT_EQ(
      Json::parse(Bytes, nullptr, false),
      Json::parse(R"({"zeta": {"a": 2}, "port": )" + std::to_string(Next) + R"(, "resource": 0})"));
  struct stat St {};
  ASSERT_EQ(::stat(File.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0640u);
  if (Root) {
    EXPECT_EQ(St.st_uid, 65534u);
    EXPECT_EQ(St.st_gid, 65534u);
  }
  for (const auto& E : fs::directory_iterator(S.Home()))
    EXPECT_EQ(E.path().filename().string().find(".tmp"), std::string::npos) << E.path();
}

TEST(HomeLock, ASecondServerOnTheHomeRefusesAndTheFirstKeepsServing) {
  THome H(R"({"port": 0})");
  TServerProcess& First = H.S;
  ASSERT_TRUE(First.Start()) << First.Stderr();
  EXPECT_EQ(First.ReadHomeFile("tarvo.lock"), std::to_string(First.Pid()) + "\n");

  // The harness's own home first, then the first server's: the last --home counts.
  TServerProcess Second({.Args = {"--home", First.Home().string()}, .ConfigJson = "{}"});
  EXPECT_FALSE(Second.Start());
  EXPECT_EQ(Second.Wait(), 1);
  EXPECT_NE(Second.Stderr().find("the home " + First.Home().string() + "/ is taken by pid " +
                                 std::to_string(First.Pid())),
            std::string::npos)
      << Second.Stderr();
  EXPECT_EQ(Second.Stdout().find("listening"), std::string::npos);

  // Its workers (the demo's) do not hold the lock's descriptor: the server alone keeps it.
  if (DemoBuilt()) {
    EXPECT_EQ(First.Get(CommandPath(InitCommand("demo.qx"))).Status, 200);
    ASSERT_FALSE(First.Workers().empty());
    for (pid_t Worker : First.Workers())
      for (const auto& Fd : fs::directory_iterator("/proc/" + std::to_string(Worker) + "/fd")) {
        std::error_code Ec;
        EXPECT_NE(fs::read_symlink(Fd.path(), Ec).filename(), "tarvo.lock") << "worker " << Worker;
      }
  }
  EXPECT_EQ(First.Get("/").Status, 200);
  const TToolRun Status = Ctl(First.Home(), {"status"});
  EXPECT_EQ(Status.Code, 0) << Status.Err;
  EXPECT_NE(Status.Out.find("\"running\""), std::string::npos) << Status.Out;
  // A check needs no lock and leaves the running server alone.
  const TToolRun Checked = Check(First.Home());
  EXPECT_EQ(Checked.Out.find("error"), std::string::npos) << Checked.Out;
  EXPECT_EQ(First.Get("/").Status, 200);
  EXPECT_EQ(First.ReadHomeFile("config.json"), R"({"port": 0})");
  EXPECT_EQ(First.Stop(), 0) << First.Stderr();

  // Once the first has ended, the home is free again.
  TServerProcess Third({.Args = {"--home", First.Home().string()}});
  ASSERT_TRUE(Third.Start()) << Third.Stderr();
  EXPECT_EQ(Third.Stop(), 0);
}

// tarvo-monitor as the operator runs it: its output and errors on one pipe.
class TMonitorTool {
public:
  explicit TMonitorTool(const fs::path& AHome) {
    int Pipe[2];
    EXPECT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(Pipe[1], 1);
      ::dup2(Pipe[1], 2);
      ::execl(TARVO_MONITOR_BINARY, TARVO_MONITOR_BINARY, "--home", AHome.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(Pipe[1]);
    FFd = Pipe[0];
  }
  ~TMonitorTool() {
    if (FPid > 0)
      Stop(SIGKILL);
    ::close(FFd);
  }
  // Waits (at most 30 s) until its output holds AText.
  bool WaitFor(const std::string& AText) {
    while (FOut.find(AText) == std::string::npos) {
      pollfd P{FFd, POLLIN, 0};
      char Buf[4096];
      ssize_t N = 0;
      if (::poll(&P, 1, 30000) <= 0 || (N = ::read(FFd, Buf, sizeof Buf)) <= 0)
        return false;
      FOut.append(Buf, static_cast<size_t>(N));
    }
    return true;
  }
  int Stop(int ASignal = SIGTERM) {
    ::kill(FPid, ASignal);
    int Status = 0;
    ::waitpid(FPid, &Status, 0);
    FPid = -1;
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  }
  const std::string& Out() const { return FOut; }

private:
  pid_t FPid = -1;
  int FFd = -1;
  std::string FOut;
};

// Whether the user nobody may send a datagram to the socket file APath: tried in a child that
// becomes nobody. 1: sent, 0: refused, -1: could not try.
int NobodyCanSend(const fs::path& APath) {
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(3);
    const int Fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un A{};
    A.sun_family = AF_UNIX;
    std::snprintf(A.sun_path, sizeof A.sun_path, "%s", APath.c_str());
    const char Text[] = "x\0";
    if (::sendto(Fd, Text, sizeof Text, 0, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0)
      ::_exit(1);
    ::_exit(errno == EACCES ? 0 : 2);
  }
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  const int Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : 3;
  return Code == 1 ? 1 : Code == 0 ? 0 : -1;
}

TEST(MonitorSocket, OwnerOnlyInTheHomeAndHearsTheServersFailures) {
  TServerProcess S;
  TMonitorTool Monitor(S.Home());
  const fs::path Socket = S.Home() / "tarvo.mon";
  ASSERT_TRUE(Monitor.WaitFor("listening on " + Socket.string())) << Monitor.Out();
  EXPECT_TRUE(S_ISSOCK(ModeOf(Socket)));
  EXPECT_EQ(ModeOf(Socket) & 07777, 0600u);

  ASSERT_TRUE(S.Start()) << S.Stderr();
  EXPECT_EQ(S.Get("/%7Bnot-json%7D").Status, 404);
  EXPECT_TRUE(Monitor.WaitFor("[ERROR] OnGetDocument\n")) << Monitor.Out();

  // One monitor per home: a second one says why it cannot listen.
  const TToolRun Second = RunTool(TARVO_MONITOR_BINARY, {"--home", S.Home().string()});
  EXPECT_EQ(Second.Code, 1);
  EXPECT_NE(Second.Err.find("another monitor listens on " + Socket.string()), std::string::npos)
      << Second.Err;

  if (::geteuid() == 0) {
    // The home open to everyone: the socket's own mode still shuts other users out.
    fs::permissions(S.Home(), fs::perms(0755));
    EXPECT_EQ(NobodyCanSend(Socket), 0);
  }
  EXPECT_EQ(S.Stop(), 0);
  EXPECT_EQ(Monitor.Stop(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Socket))) << "removed when interrupted";
}

} // namespace
} // namespace tarvo::test
