// The server binary as an operator meets it: config.json round trips, the command line, a port
// that is taken, the debug output, shut-down by signal, the monitor socket and the database.
//
// The console's state is observed through the "[Console] ..." line that `--debug` prints once
// the first show has been handled (port, window, DB caption, resource base, upload settings).
#include "Multipart.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tarvo::test {
namespace {

using Json = nlohmann::ordered_json;

// Log output with the escapes of quoted values undone (\" and \\), for finding texts that hold
// quotes.
std::string Unquoted(const std::string& ALog) {
  // Copies byte by byte and drops a backslash only when a quote or another backslash follows, so
  // the log text msg=\"a\\b\" becomes msg="a\b", while \n stays as its two bytes.
  std::string Out;
  for (size_t I = 0; I < ALog.size(); ++I) {
    if (ALog[I] == '\\' && I + 1 < ALog.size() && (ALog[I + 1] == '"' || ALog[I + 1] == '\\'))
      ++I;
    Out += ALog[I];
  }
  return Out;
}

// Returns the first "[Console] " line of stdout, unquoted and without its newline, or empty when
// --debug printed none. If that line is last and has no newline, find gives npos, and substr then
// takes the rest of the output.
std::string StateLine(const TServerProcess& S) {
  std::string Out = Unquoted(S.Stdout());
  size_t At = Out.find("[Console] ");
  if (At == std::string::npos)
    return {};
  return Out.substr(At, Out.find('\n', At) - At);
}

// ordered_json keeps insertion order, so CommandPath encodes the keys in exactly this order; every
// width field gets 1280 and every height field 720.
Json InitCommand(const std::string& AApp) {
  Json Cmd = {{"m", "init"}, {"url", AApp + ".qx"}, {"params", ""}, {"os", 1}};
  for (const char* Name : {"screenwidth", "innerwidth", "clientwidth", "availwidth", "bodywidth"})
    Cmd[Name] = 1280;
  for (const char* Name :
       {"screenheight", "innerheight", "clientheight", "availheight", "bodyheight"})
    Cmd[Name] = 720;
  Cmd["orientation"] = "0";
  Cmd["devicepixelratio"] = 1;
  return Cmd;
}

// Writes each UTF-16 code unit as two bytes after the given byte-order mark: '{' (0x007B) becomes
// 7B 00 little-endian or 00 7B big-endian. Units are copied as they stand, so a surrogate pair
// stays two units.
std::string Utf16(std::string_view Bom, std::u16string_view Text, bool BigEndian) {
  std::string B(Bom);
  for (char16_t U : Text) {
    char Hi = static_cast<char>(U >> 8), Lo = static_cast<char>(U & 0xFF);
    B += BigEndian ? std::string{Hi, Lo} : std::string{Lo, Hi};
  }
  return B;
}

TEST(ConsoleBinary, HelpDocumentsTheOptions) {
  std::string Out;
  const int Code = RunCommand(TServerProcess::ServerBinary().string() + " --help", &Out);
  // RunCommand returns -1 when the shell could not run the command; asserting this first keeps a
  // missing binary from being reported as a wrong exit code.
  ASSERT_NE(Code, -1);
  EXPECT_EQ(Code, 0);
  for (const char* Option : {"--headless", "--debug", "--home", "--test-clock", "--export",
                             "--check", "tarvo-ctl", "tarvo.lock", "tarvo.mon"})
    EXPECT_NE(Out.find(Option), std::string::npos) << Option;
}

// Only an operator's change is written back (see home_test): a server that ran, routed a request
// and stopped leaves no config.json behind.
TEST(ConsoleBinary, NoConfigStaysWithoutOne) {
  // Default options: "0" is appended as the port and no config.json is written.
  TServerProcess S;
  ASSERT_TRUE(S.Start()) << S.Stderr();
  const std::string Out = S.Stdout();
  // Counting newlines: the listening line must be the only output.
  EXPECT_EQ(std::count(Out.begin(), Out.end(), '\n'), 1)
      << "one line, and nothing else without --debug";
  EXPECT_NE(
      Out.find(" level=info event=listening address=0.0.0.0 port=" + std::to_string(S.Port()) +
               " msg=\"Tarvo Server listening on http://0.0.0.0:" + std::to_string(S.Port()) +
               "/\"\n"),
      std::string::npos)
      << Out;
  // A request goes through routing before Stop, so any write it caused would already exist.
  S.Get("/no-such-file.txt");
  EXPECT_EQ(S.Stop(), 0) << S.Stderr();
  // ReadHomeFile gives std::nullopt for a missing file, which tests false.
  EXPECT_FALSE(S.ReadHomeFile("config.json"));
}

TEST(ConsoleBinary, ConfigIsReadAndLeftAsItWas) {
  struct TCase {
    const char* Name;
    std::string File;
    const char* State; // expected in the [Console] line
  } Cases[] = {
      // "port" absent reads as 0, which also lets the server pick a free port.
      {"only resource", R"({"resource": 1})", "resource=public resource_mode=1 third=\"\""},
      {"resource 7", R"({"port": 0, "resource": 7})", "resource=third resource_mode=2"},
      {"unknown keys and order kept",
       R"({"zeta": {"a": [1, 2]}, "port": 0, "third": "https://cdn.example/x", "upload_dir": "in/", "max_upload_size": 7})",
       "third=\"https://cdn.example/x\" upload_dir=\"in/\" max_upload_size=7"},
      {"utf-8 bom", "\xEF\xBB\xBF{\"port\": 0, \"note\": \"中文\", \"resource\": 1}",
       "resource=public"},
      {"utf-16le bom",
       Utf16("\xFF\xFE", u"{\"port\": 0, \"note\": \"中文\", \"resource\": 1}", false),
       "resource=public"},
      {"utf-16be bom",
       Utf16("\xFE\xFF", u"{\"port\": 0, \"note\": \"中文\", \"resource\": 1}", true),
       "resource=public"},
  };
  // Each case runs its own server in a fresh home. The file is compared byte for byte after Stop,
  // so BOMs, UTF-16 text, key order and unknown keys must all come through unchanged.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // Without AppendPort the port comes only from the config, where a port of 0 or no port at all
    // lets the server choose one.
    TServerProcess S({.Args = {"--debug"}, .AppendPort = false, .ConfigJson = C.File});
    ASSERT_TRUE(S.Start()) << S.Stderr();
    EXPECT_NE(StateLine(S).find(C.State), std::string::npos) << StateLine(S);
    EXPECT_EQ(S.Stop(), 0) << S.Stderr();
    EXPECT_EQ(S.ReadHomeFile("config.json"), C.File) << "nobody changed a setting";
  }
}

TEST(ConsoleBinary, UnusableConfigStopsTheStartAndIsKeptByteForByte) {
  // The double comma and the comment make the text invalid JSON.
  const std::string Bad = "{\"port\": 0, \"resource\": 1,, /* not json */";
  TServerProcess S({.Args = {"--debug"}, .ConfigJson = Bad});
  EXPECT_FALSE(S.Start());
  // Start already returned false, so Wait collects an exit that needs no signal. Code 1 is a
  // failed start, unlike code 2 for the usage errors below.
  EXPECT_EQ(S.Wait(), 1);
  EXPECT_NE(S.Stderr().find("config.json"), std::string::npos) << S.Stderr();
  EXPECT_EQ(S.Stdout().find("listening"), std::string::npos);
  EXPECT_EQ(S.ReadHomeFile("config.json"), Bad);

  // A misspelt key is only a warning, naming the key meant.
  TServerProcess Typo({.ConfigJson = R"({"port": 0, "max_sesions": 10})"});
  ASSERT_TRUE(Typo.Start()) << Typo.Stderr();
  // Unquoted undoes the \" escapes, so the quoted key names can be matched as written.
  EXPECT_NE(Unquoted(Typo.Stderr())
                .find(R"(unknown key "max_sesions" is ignored; did you mean "max_sessions"?)"),
            std::string::npos)
      << Typo.Stderr();
  EXPECT_EQ(Typo.Stop(), 0);
}

// Every mistake on the command line is a usage error naming it; nothing listens.
TEST(ConsoleBinary, CommandLineMistakesAreUsageErrors) {
  const struct {
    std::vector<std::string> Args;
    const char* Names;
  } Cases[] = {
      {{"--prot", "20542"}, "unknown option --prot"},
      {{"--verbose"}, "unknown option --verbose"},
      {{"808O"}, "\"808O\""},
      {{"65536"}, "\"65536\""},
      {{"-1"}, "unknown option -1"},
      {{"8081", "1", "2", "3"}, "not 4 arguments"},
      {{"8081", "1"}, "not 2 arguments"},
      {{"0", "1", "x"}, "\"x\""},
      {{"--listen", "localhost"}, "--listen needs an IP address"},
      {{"--home"}, "--home needs a value"},
  };
  // Each case also carries a valid config with port 0, so only the arguments can cause exit code
  // 2. The config must still hold its original bytes afterwards.
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.Args));
    TServerProcess S({.Args = C.Args, .AppendPort = false, .ConfigJson = R"({"port": 0})"});
    EXPECT_FALSE(S.Start());
    EXPECT_EQ(S.Wait(), 2);
    EXPECT_NE(S.Stderr().find(C.Names), std::string::npos) << S.Stderr();
    EXPECT_EQ(S.ReadHomeFile("config.json"), R"({"port": 0})") << "nothing rewritten";
  }
  // --version makes the server exit without listening, so Start fails and Wait returns 0.
  TServerProcess V({.Args = {"--version"}, .AppendPort = false});
  EXPECT_FALSE(V.Start());
  EXPECT_EQ(V.Wait(), 0);
  // rfind at position 0 tests whether stdout starts with the text.
  EXPECT_EQ(V.Stdout().rfind("tarvo-server ", 0), 0u) << V.Stdout();
}

// --listen (or "listen") keeps the server to one address.
TEST(ConsoleBinary, ListensOnTheAddressGiven) {
  TServerProcess S({.Args = {"--listen", "127.0.0.1"}});
  ASSERT_TRUE(S.Start()) << S.Stderr();
  EXPECT_NE(S.Stdout().find("listening on http://127.0.0.1:"), std::string::npos) << S.Stdout();
  EXPECT_EQ(S.Get("/").Status, 200);
  EXPECT_EQ(S.Stop(), 0);
}

// With three numbers the window keeps 1017 by 554; five numbers set left, top, width and height.
TEST(ConsoleBinary, CommandLineForms) {
  struct TCase {
    std::vector<std::string> Args;
    const char* State;
  } Cases[] = {
      {{"0", "100", "200"}, "port=0 left=100 top=200 width=1017 height=554"},
      {{"0", "1", "2", "300", "400"}, "port=0 left=1 top=2 width=300 height=400"},
      // Options are not counted, wherever they stand.
      {{"0", "--debug", "5", "6"}, "port=0 left=5 top=6"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.Args));
    TServerProcess S({.Args = C.Args, .AppendPort = false, .ConfigJson = R"({"port": 0})"});
    // --debug is put first so the [Console] line gets printed. Options() changed before Start is
    // what the process launches with; for the third case the arguments become --debug 0 --debug 5
    // 6.
    S.Options().Args.insert(S.Options().Args.begin(), "--debug");
    ASSERT_TRUE(S.Start()) << S.Stderr();
    EXPECT_NE(StateLine(S).find(C.State), std::string::npos) << StateLine(S);
    EXPECT_EQ(S.Stop(), 0);
  }
}

TEST(ConsoleBinary, TakenPortExitsWithTheMessage) {
  int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof A;
  ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  ASSERT_EQ(::listen(Fd, 1), 0);
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len);
  const std::string Port = std::to_string(ntohs(A.sin_port));

  // The server gets that port explicitly. The socket stays open until after Wait, so the port is
  // still taken while the server tries to listen.
  TServerProcess S({.Args = {Port}, .AppendPort = false});
  EXPECT_FALSE(S.Start());
  EXPECT_EQ(S.Wait(), 1);
  ::close(Fd);
  // Both the localized start-failure message and the system error naming the port must reach
  // stderr.
  EXPECT_NE(S.Stderr().find("未正常启动Tarvo服务程序，请检查端口是否被占用！"), std::string::npos)
      << S.Stderr();
  EXPECT_NE(S.Stderr().find(":" + Port + ": Address already in use"), std::string::npos)
      << S.Stderr();
  EXPECT_EQ(S.Stdout().find("listening"), std::string::npos);
}

TEST(ConsoleBinary, DebugPrintsLogLinesAndSignalsCloseCleanly) {
  // Each signal gets its own server and must give exit code 0.
  for (int Signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(Signal);
    TServerProcess S({.Args = {"--debug"}});
    ASSERT_TRUE(S.Start()) << S.Stderr();
    const std::string Out = S.Stdout();
    // If the [Console] line is missing, find gives npos and the comparison fails.
    EXPECT_LT(Out.find("[Console] port=0 "), Out.find("Tarvo Server listening")) << Out;
    S.Get("/anything");
    // WaitForStdout polls for up to 30 s instead of reading stdout only once.
    EXPECT_TRUE(S.WaitForStdout(" -> Enter OnGetDocument")) << S.Stdout();
    EXPECT_EQ(S.Stop(Signal), 0) << S.Stderr();
    EXPECT_FALSE(S.ReadHomeFile("config.json")) << "nothing changed, nothing written";
    // Nothing is served once it is gone.
    EXPECT_EQ(S.Get("/").Status, 0);
  }
}

TEST(ConsoleBinary, MonitorReceivesRequestFailures) {
  // Read without waiting: what it hears must be there when the answer is.
  TMonitorSocket Monitor("tarvo-console-it-" + std::to_string(::getpid()), SOCK_NONBLOCK);
  // Without a bound socket the server's texts could not be heard, so the test stops here.
  ASSERT_TRUE(Monitor.Bound());

  // TARVO_MONITOR names the socket file the server sends its texts to.
  TServerProcess S({.Env = {{"TARVO_MONITOR", Monitor.Name()}}});
  ASSERT_TRUE(S.Start()) << S.Stderr();
  // A command path that is not JSON: the monitor hears of it before the 404 goes out.
  EXPECT_EQ(S.Get("/%7Bnot-json%7D").Status, 404);
  // Builds the exact datagram: each ASCII byte followed by a zero byte (UTF-16LE), then the
  // closing NUL. The 21 characters make 43 bytes.
  std::string Expected;
  for (char C : std::string("[ERROR] OnGetDocument"))
    Expected += std::string{C, '\0'};
  Expected += '\0';
  bool Found = false;
  char Buf[65536];
  // With SOCK_NONBLOCK, recv returns -1 once the queue is empty, which ends the loop without
  // waiting. Each queued datagram is compared whole; an empty one (0) keeps the loop going.
  for (ssize_t N; (N = ::recv(Monitor.Fd(), Buf, sizeof Buf, 0)) >= 0;)
    Found = Found || std::string(Buf, static_cast<size_t>(N)) == Expected;
  EXPECT_TRUE(Found);
  EXPECT_EQ(S.Stop(), 0);
}

TEST(ConsoleBinary, SqliteDatabaseOnAndUnopenableOff) {
  TServerProcess On(
      {.Args = {"--debug"}, .ConfigJson = R"({"connectionstring": "sqlite3://db=app.db"})"});
  ASSERT_TRUE(On.Start()) << On.Stderr();
  EXPECT_NE(StateLine(On).find("db=\"DB ON\""), std::string::npos) << StateLine(On);
  // The relative sqlite3 path is resolved against the server's home folder.
  EXPECT_TRUE(std::filesystem::exists(On.Home() / "app.db")) << "relative to the home folder";
  EXPECT_EQ(On.Stop(), 0);

  // A folder that does not exist cannot hold the file. The server still starts, with the database
  // off.
  TServerProcess Off(
      {.Args = {"--debug"},
       .ConfigJson = R"({"connectionstring": "sqlite3://db=/no/such/folder/app.db"})"});
  ASSERT_TRUE(Off.Start()) << Off.Stderr();
  EXPECT_NE(StateLine(Off).find("db=\"DB Off\""), std::string::npos) << StateLine(Off);
  EXPECT_NE(Off.Stdout().find("[DB] "), std::string::npos) << "the reason, in debug mode";
  EXPECT_EQ(Off.Stop(), 0);
}

TEST(ConsoleBinary, PostgresqlDatabaseOn) {
  // An empty Unavailable() means a server can be started here; otherwise its reason becomes the
  // skip message.
  if (std::string Why = TPostgresServer::Unavailable(); !Why.empty())
    GTEST_SKIP() << Why;
  TPostgresServer Pg;
  // Start throws std::runtime_error carrying the tools' output, which fails the test.
  Pg.Start();
  TServerProcess On({.Args = {"--debug"},
                     .ConfigJson = Json{{"connectionstring", Pg.ConnectionString()}}.dump()});
  ASSERT_TRUE(On.Start()) << On.Stderr();
  EXPECT_NE(StateLine(On).find("db=\"DB ON\""), std::string::npos) << StateLine(On);
  EXPECT_EQ(On.Stop(), 0);

  // The same server, a database that does not exist.
  TServerProcess Off(
      {.Args = {"--debug"},
       .ConfigJson = Json{{"connectionstring", Pg.ConnectionString("nodb")}}.dump()});
  ASSERT_TRUE(Off.Start()) << Off.Stderr();
  EXPECT_NE(StateLine(Off).find("db=\"DB Off\""), std::string::npos) << StateLine(Off);
  EXPECT_EQ(Off.Stop(), 0);
}

TEST(ConsoleBinary, TestClockLetsTheReaperTakeAnIdleSession) {
  if (!std::filesystem::exists(TServerProcess::BuildHome() / "apps" / "demo.dll"))
    GTEST_SKIP() << "the demo app is not built";
  TServerProcess S;
  // The clock file lives in the home folder, whose path is known once S exists. So the arguments
  // are set on Options() before Start rather than in the constructor.
  const auto Clock = S.Home() / "clock.txt";
  // The clock starts at 0. Each WriteHomeFile replaces the file atomically, so the server never
  // reads a half-written number.
  S.WriteHomeFile("clock.txt", "0");
  S.Options().Args = {"--debug", "--test-clock", Clock.string()};
  ASSERT_TRUE(S.Start()) << S.Stderr();
  ASSERT_EQ(S.Get(CommandPath(InitCommand("demo"))).Status, 200);
  // Right after init, no session has been destroyed.
  EXPECT_EQ(S.Stdout().find("[Destroy]"), std::string::npos);

  // Ten minutes and more without a heartbeat: the next manager tick (every 5 s) reaps it.
  S.WriteHomeFile("clock.txt", "700");
  ASSERT_TRUE(S.WaitForStdout("[Destroy] : ")) << S.Stdout();
  const std::string Out = S.Stdout();
  int When = 0, Snap = 0;
  const size_t Line = Out.find("[Destroy] : Tarvo demo when ");
  ASSERT_NE(Line, std::string::npos) << Out;
  // sscanf must fill both numbers that follow "when" on the destroy line.
  ASSERT_EQ(std::sscanf(Out.c_str() + Line, "[Destroy] : Tarvo demo when %d , %d", &When, &Snap), 2)
      << Out;
  // The clock jumped from 0 to 700. The test needs Snap to be at least 600 and When to be strictly
  // above it.
  EXPECT_GE(Snap, 600);
  EXPECT_GT(When, Snap);
  EXPECT_EQ(S.Stop(), 0);
}

// Two sessions are still open at Stop; an empty stderr means closing them at shut-down reported
// nothing.
TEST(ConsoleBinary, LiveSessionsAreClosedAtShutDown) {
  if (!std::filesystem::exists(TServerProcess::BuildHome() / "apps" / "demo.dll"))
    GTEST_SKIP() << "the demo app is not built";
  TServerProcess S;
  ASSERT_TRUE(S.Start()) << S.Stderr();
  for (int I = 0; I < 2; ++I)
    ASSERT_EQ(S.Get(CommandPath(InitCommand("demo"))).Status, 200);
  EXPECT_EQ(S.Stop(), 0) << S.Stderr();
  EXPECT_EQ(S.Stderr(), "");
}

// SIGHUP takes the limits of config.json again and ends nothing; a file that would not start
// the server changes nothing; the user signals are ignored.
TEST(ConsoleBinary, HangUpReadsTheLimitsAgainAndEndsNothing) {
  // The start-up cap of 10 sessions per address leaves room for the first session.
  TServerProcess S({.ConfigJson = R"({"port": 0, "max_sessions_per_address": 10})"});
  ASSERT_TRUE(S.Start()) << S.Stderr();
  // Seen is the length of the unquoted stderr before the signal, so only text written after it
  // counts. Polling gives up after 500 tries of 20 ms, about 10 s, and the server must still be
  // running.
  auto SignalAndWait = [&](int ASignal, const std::string& AText) {
    const size_t Seen = Unquoted(S.Stderr()).size();
    ::kill(S.Pid(), ASignal);
    for (int I = 0; I < 500 && Unquoted(S.Stderr()).find(AText, Seen) == std::string::npos; ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(Unquoted(S.Stderr()).find(AText, Seen), std::string::npos) << S.Stderr();
    EXPECT_TRUE(S.Running());
  };
  ASSERT_GT(OpenSession(S).Handle, 0);

  // One session is already open, so a cap of 1 leaves no room for another: OpenSession gives
  // handle -1.
  S.WriteHomeFile("config.json", R"({"port": 0, "max_sessions_per_address": 1})");
  SignalAndWait(SIGHUP, "SIGHUP: limits read again from config.json");
  EXPECT_EQ(OpenSession(S).Handle, -1) << "this address is at its new cap";

  // A value that is not a whole number is rejected with that message, and the cap of 1 read before
  // stays.
  S.WriteHomeFile("config.json", R"({"port": 0, "max_sessions_per_address": "many"})");
  SignalAndWait(SIGHUP, "\"max_sessions_per_address\" must be a whole number");
  EXPECT_EQ(OpenSession(S).Handle, -1) << "the cap read before stays";

  // The user signals must leave a line on stderr and the server running.
  SignalAndWait(SIGUSR1, "SIGUSR1 ignored");
  SignalAndWait(SIGUSR2, "SIGUSR2 ignored");
  EXPECT_EQ(S.Stop(), 0) << S.Stderr();
}

// GET /healthz: 200 with the counts while the server runs with its database, 503 while the
// database cannot be reached; answered by the server process whatever its apps do.
TEST(ConsoleBinary, HealthSaysWhetherTheServerCanServe) {
  TServerProcess S;
  ASSERT_TRUE(S.Start()) << S.Stderr();
  // An open session makes the sessions and workers counts at least 1.
  ASSERT_GT(OpenSession(S).Handle, 0);
  auto R = S.Get("/healthz");
  ASSERT_EQ(R.Status, 200) << R.Body;
  // parse throws on a body that is not JSON, which fails the test.
  auto J = nlohmann::json::parse(R.Body);
  EXPECT_EQ(J["state"], "ok");
  EXPECT_EQ(J["database"], true);
  EXPECT_GE(J["sessions"].get<int>(), 1);
  EXPECT_GE(J["workers"].get<int>(), 1);
  EXPECT_EQ(S.Stop(), 0) << S.Stderr();

  // Nothing is expected to answer on port 1 of the loopback, and connect_timeout bounds each
  // attempt at 2 s. The server still starts, with its database unreachable.
  TServerProcess Down({.ConfigJson = R"({"connectionstring":
      "postgresql://host=127.0.0.1 port=1 dbname=none connect_timeout=2"})"});
  ASSERT_TRUE(Down.Start()) << Down.Stderr();
  R = Down.Get("/healthz");
  // 503 with state "degraded" marks a running server that cannot reach its database.
  EXPECT_EQ(R.Status, 503) << R.Body;
  J = nlohmann::json::parse(R.Body);
  EXPECT_EQ(J["state"], "degraded");
  EXPECT_EQ(J["database"], false);
  EXPECT_EQ(Down.Stop(), 0) << Down.Stderr();
}

} // namespace
} // namespace tarvo::test

