// Integration-test harness: the real tarvo-server in a temporary home folder on a free loopback
// port, a small blocking HTTP client, and a throw-away PostgreSQL server.
//
//   TServerProcess S({.ConfigJson = R"({"resource": 1})"});
//   ASSERT_TRUE(S.Start()) << S.Stderr();
//   auto R = S.Get("/demo");
//   EXPECT_EQ(R.Status, 200);
//   EXPECT_EQ(S.Stop(), 0);
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace tarvo::test {

using THeaders = std::vector<std::pair<std::string, std::string>>;

struct THttpReply {
  int Status = 0;         // 0: no answer (connection closed or refused)
  std::string StatusLine; // "HTTP/1.1 200 OK"
  THeaders Headers;       // in order, as received
  std::string Body;
  // The first header of that name (case-insensitive); empty when absent.
  std::string Header(std::string_view AName) const;
};

struct TServerOptions {
  // Arguments placed before the port, e.g. {"--debug"} or {"--test-clock", path}.
  std::vector<std::string> Args = {};
  // Adds "0" as the last argument, so the server picks a free port.
  bool AppendPort = true;
  // Bytes of config.json written into the home before the start; none: no file.
  std::optional<std::string> ConfigJson = std::nullopt;
  // Which folders of the build's home are linked into the test's home.
  bool LinkVcls = true, LinkApps = true, LinkDist = true;
  // False: no --headless, so a display in the environment opens the console window.
  bool Headless = true;
  // Extra environment variables of the server process.
  THeaders Env = {};
  // False: stdout is read up to the "listening" line and then left unread, as by a reader that
  // stalls, until ResumeStdout().
  bool ReadStdout = true;
};

class TServerProcess {
public:
  explicit TServerProcess(TServerOptions AOptions = {});
  // Kills a server that still runs and removes the home folder.
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  // The build's runnable home and the server binary (set by CMake).
  static std::filesystem::path BuildHome();
  static std::filesystem::path ServerBinary();

  const std::filesystem::path& Home() const { return FHome; }
  TServerOptions& Options() { return FOptions; }
  // Writes a file (atomically: a running server never sees it half-written).
  void WriteHomeFile(const std::filesystem::path& ARelPath, std::string_view ABytes) const;
  // The file's bytes; std::nullopt when it does not exist.
  std::optional<std::string> ReadHomeFile(const std::filesystem::path& ARelPath) const;

  // Starts the server and waits (at most ATimeout) for its "listening" line. False when it
  // exited, or never said it listens, first; Stdout()/Stderr() tell why.
  bool Start(std::chrono::seconds ATimeout = std::chrono::seconds(60));
  unsigned short Port() const { return FPort; }
  pid_t Pid() const { return FPid; }
  bool Running();
  // The worker processes the server has started that live now (its children).
  std::vector<pid_t> Workers() const;
  // Whether APid is one of them, or was until it died: its parent is the server.
  bool IsWorker(pid_t APid) const;

  THttpReply Get(const std::string& APath, const THeaders& AHeaders = {}) const;
  THttpReply Post(const std::string& APath, std::string_view ABody,
                  const THeaders& AHeaders = {}) const;
  // Sends ARequest as it is and returns every byte received until the server closes the
  // connection (or 30 s pass without a byte).
  std::string Raw(std::string_view ARequest) const;
  static THttpReply ParseReply(const std::string& ABytes);

  // Sends ASignal, waits for the exit and returns the exit code (128 + signal number when the
  // server died of a signal; -1 when it had to be killed after 60 s).
  int Stop(int ASignal = SIGTERM);
  // Waits for an exit that is expected without a signal (a failed start).
  int Wait(std::chrono::seconds ATimeout = std::chrono::seconds(60));

  std::string Stdout() const;
  std::string Stderr() const;
  // Reading of stdout goes on (see TServerOptions::ReadStdout).
  void ResumeStdout();
  // Waits (at most ATimeout) until stdout holds AText.
  bool WaitForStdout(std::string_view AText,
                     std::chrono::seconds ATimeout = std::chrono::seconds(30));

private:
  void Reap(int AStatus);
  void JoinReaders();

  TServerOptions FOptions;
  std::filesystem::path FHome;
  pid_t FPid = -1;
  int FExitCode = -1;
  unsigned short FPort = 0;
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::string FStdout, FStderr;
  bool FStdoutClosed = false;
  bool FStdoutResumed = false;
  std::thread FOutReader, FErrReader;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
unsigned short FreeLoopbackPort();
// A listening TCP socket on every address and a free port, held until destroyed, so that a
// server's start on that port fails. Port 0 when it could not be taken.
struct TTakenPort {
  TTakenPort();
  ~TTakenPort();
  TTakenPort(const TTakenPort&) = delete;
  TTakenPort& operator=(const TTakenPort&) = delete;
  int Fd = -1;
  unsigned short Port = 0;
};

// The operator's monitor as a test hears it: a datagram socket bound to the owner-only socket
// file Name(), "/tmp/<AName>.mon", where a server started with TARVO_MONITOR=Name() sends its
// texts (UTF-16LE, each ended by a NUL byte). Reads give up after five seconds; ASocketFlags
// adds SOCK_NONBLOCK or the like.
class TMonitorSocket {
public:
  explicit TMonitorSocket(std::string AName, int ASocketFlags = 0);
  ~TMonitorSocket();
  TMonitorSocket(const TMonitorSocket&) = delete;
  TMonitorSocket& operator=(const TMonitorSocket&) = delete;
  const std::string& Name() const { return FName; }
  // Name() of a socket made with AName, for a server started before it.
  static std::string PathOf(const std::string& AName) { return "/tmp/" + AName + ".mon"; }
  bool Bound() const { return FBound; }
  int Fd() const { return FFd; }

private:
  std::string FName;
  int FFd = -1;
  bool FBound = false;
};

// A blocking TCP connection to 127.0.0.1:APort whose reads and writes give up after ATimeout,
// so that a hung peer fails the test instead of hanging it. -1 when nothing accepted it.
int ConnectLoopback(unsigned short APort, std::chrono::seconds ATimeout = std::chrono::seconds(30));
// Sends ARequest on a connection of its own and returns every byte received until the peer
// closes it (or ATimeout passes without a byte); empty when nothing accepted it.
std::string RawExchange(unsigned short APort, std::string_view ARequest,
                        std::chrono::seconds ATimeout = std::chrono::seconds(30));
// One HTTP/1.1 request to 127.0.0.1:APort with "Connection: close"; a POST carries its
// Content-Length.
THttpReply HttpRequest(unsigned short APort, const std::string& AMethod, const std::string& APath,
                       const THeaders& AHeaders = {}, std::string_view ABody = {},
                       std::chrono::seconds ATimeout = std::chrono::seconds(30));

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& APath);
// Runs ACommand through the shell and keeps what it printed on stdout in *AOutput. Its exit
// code; 128 + the signal when it died of one, -1 when it could not be run.
int RunCommand(const std::string& ACommand, std::string* AOutput = nullptr);
// The same with its stderr joined to its stdout.
int RunShell(const std::string& ACommand, std::string* AOutput = nullptr);

// A command as a page sends it: the JSON text as the path, every ASCII byte other than a letter
// or digit percent-encoded (the server decodes them all); UTF-8 passes unchanged.
std::string CommandPath(const nlohmann::ordered_json& ACommand);
// The percent escapes of an answer body decoded byte by byte (the page's decodeURIComponent for
// the bodies the tests read).
std::string DecodeUriComponent(std::string_view A);

// An "init" command as a desktop browser's bootstrap page sends it for AUrl ("demo.qx").
nlohmann::ordered_json InitCommand(const std::string& AUrl, const std::string& AParams = "");
// What a session page tells its script: the form's handle and the session key it sends as the
// "tarvokey" header. Handle -1 when the page holds none.
struct TSessionRef {
  int64_t Handle = -1;
  std::string Key;
  // The headers a page of this session sends with a command.
  THeaders Headers() const { return {{"tarvokey", Key}}; }
};
TSessionRef SessionOf(const std::string& APage);

// A PostgreSQL 15 server of its own: initdb and pg_ctl run as the postgres user in a
// temporary folder; it listens on 127.0.0.1 only, on a free port, with fsync off.
class TPostgresServer {
public:
  TPostgresServer() = default;
  ~TPostgresServer(); // stops it and removes its folder
  TPostgresServer(const TPostgresServer&) = delete;
  TPostgresServer& operator=(const TPostgresServer&) = delete;

  // Empty when a server can be started here, else why not (to skip the test).
  static std::string Unavailable();
  // Throws std::runtime_error with the tools' output on failure.
  void Start();
  void Stop();
  unsigned short Port() const { return FPort; }
  // "postgresql://host=127.0.0.1 port=N dbname=ADb user=postgres"
  std::string ConnectionString(const std::string& ADb = "postgres") const;

private:
  std::filesystem::path FDir;
  unsigned short FPort = 0;
  bool FRunning = false;
};

} // namespace tarvo::test
