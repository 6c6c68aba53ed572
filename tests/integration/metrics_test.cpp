// GET /metrics and /healthz through the real server: the exposition read by prometheus_client's
// own parser, counters that move with the requests that were made, who may fetch them
// ("metrics_from", trusted proxies), a worker's crash, and the readiness notice to systemd.
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// One scrape: each sample by its name and labels ("name{a=\"x\",b=\"y\"}", labels sorted).
struct TScrape {
  std::map<std::string, double> Samples;
  std::map<std::string, std::string> Types; // family name -> type
  // Returns -1 for a key the scrape lacks, so an absent sample stays apart from a sample of 0;
  // Moved below clamps that -1 back to 0.
  double Value(const std::string& AKey) const {
    auto It = Samples.find(AKey);
    return It == Samples.end() ? -1 : It->second;
  }
};

// Builds the same key Requests makes. Labels are joined in the order items() yields them, and
// nlohmann::json keeps object keys sorted. So labels {kind, code, class} come out as class, code,
// kind.
std::string SampleKey(const json& ASample) {
  std::string Key = ASample["name"].get<std::string>();
  // A sample without labels keeps its bare name, as with tarvo_up.
  if (!ASample["labels"].empty()) {
    std::string Labels;
    for (const auto& [Name, Value] : ASample["labels"].items()) // json objects sort their keys
      Labels += (Labels.empty() ? "" : ",") + Name + "=\"" + Value.get<std::string>() + "\"";
    Key += "{" + Labels + "}";
  }
  return Key;
}

// The text parsed by prometheus_client (Debian's python3-prometheus-client).
TScrape Parse(const std::string& AText, const fs::path& ADir) {
  // The text is written into the server's home so the Python parser can read it from a file.
  const fs::path File = ADir / "metrics.txt";
  {
    std::ofstream Out(File, std::ios::binary);
    Out << AText;
  }
  std::string Out;
  const int Code = RunShell("/usr/bin/python3 '" PARSE_METRICS "' '" + File.string() + "'", &Out);
  // EXPECT and not ASSERT: the test goes on with whatever lines the parser did print.
  EXPECT_EQ(Code, 0) << "the exposition does not parse: " << Out << "\n" << AText;
  TScrape S;
  std::istringstream Lines(Out);
  for (std::string Line; std::getline(Lines, Line);) {
    // Parsing without exceptions turns a malformed line into a discarded value, which is not an
    // object and is skipped.
    const json J = json::parse(Line, nullptr, false);
    if (!J.is_object())
      continue;
    // Should the same key come twice, the later value wins.
    S.Samples[SampleKey(J)] = J["value"].get<double>();
    // Every sample of a family writes the same family entry, so the last write decides its type.
    S.Types[J["family"].get<std::string>()] = J["type"].get<std::string>();
  }
  return S;
}

// Fetches /metrics once and checks its status and exposition content type. The scrape counts as a
// "probe" request, and the count shows only in a later scrape.
TScrape Scrape(const TServerProcess& S) {
  const THttpReply R = S.Get("/metrics");
  EXPECT_EQ(R.Status, 200) << R.Body;
  EXPECT_EQ(R.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  return Parse(R.Body, S.Home());
}

// The class label is the hundreds digit: 431 gives class="4xx". So Requests("init", 431) is
// tarvo_http_requests_total{class="4xx",code="431",kind="init"}.
std::string Requests(const std::string& AKind, int ACode) {
  return "tarvo_http_requests_total{class=\"" + std::to_string(ACode / 100) + "xx\",code=\"" +
         std::to_string(ACode) + "\",kind=\"" + AKind + "\"}";
}

TEST(Metrics, ParsedByPrometheusAndMovingWithRequests) {
  TServerProcess S;
  ASSERT_TRUE(S.Start()) << S.Stderr();
  // The baseline is taken before any app traffic, so gauges and histogram counts can be checked as
  // plain values later.
  const TScrape Before = Scrape(S);
  EXPECT_EQ(Before.Value("tarvo_sessions_live"), 0);
  EXPECT_EQ(Before.Value("tarvo_sessions_created_total"), 0);
  EXPECT_EQ(Before.Value("tarvo_event_duration_seconds_count"), 0);
  EXPECT_EQ(Before.Value("tarvo_up"), 1);
  // The skip comes after the baseline checks, so those still run without the demo app.
  if (!fs::exists(TServerProcess::BuildHome() / "apps" / "demo.dll"))
    GTEST_SKIP() << "the demo app is not built";

  // A page, a session, three clicks, a miss and an init refused for its cookies.
  ASSERT_EQ(S.Get("/demo").Status, 200);
  // The init reply body is URI-encoded JSON. Its "o" field carries the page, and SessionOf reads
  // the session from it.
  const THttpReply Init = S.Get(CommandPath(InitCommand("demo.qx")));
  ASSERT_EQ(Init.Status, 200);
  const json Answer = json::parse(DecodeUriComponent(Init.Body), nullptr, false);
  const TSessionRef Session = SessionOf(Answer.is_object() ? Answer.value("o", "") : "");
  // A parse failure leaves Answer non-object and gives an empty page, which fails here with the
  // start of the body shown.
  ASSERT_GT(Session.Handle, 0) << Init.Body.substr(0, 200);
  for (int I = 0; I < 3; ++I) {
    // Each click sends the session's key headers. Without them the event would not reach the
    // session.
    const THttpReply Event = S.Get(CommandPath(json{{"m", "event"},
                                                    {"i", Session.Handle},
                                                    {"c", "Button1"},
                                                    {"v", "0"},
                                                    {"e", "onclick"}}),
                                   Session.Headers());
    EXPECT_EQ(Event.Status, 200) << Event.Body;
  }
  EXPECT_EQ(S.Get("/no-such-file.txt").Status, 404);
  EXPECT_EQ(S.Get(CommandPath(InitCommand("demo.qx")), {{"Cookie", "a=" + std::string(5000, 'x')}})
                .Status,
            431);

  const TScrape After = Scrape(S);
  // A missing family is printed as "absent", so the failure message names it rather than an empty
  // type.
  for (const auto& [Family, Type] :
       std::map<std::string, std::string>{{"tarvo_http_requests", "counter"},
                                          {"tarvo_event_duration_seconds", "histogram"},
                                          {"tarvo_sessions_live", "gauge"},
                                          {"tarvo_sessions_created", "counter"},
                                          {"tarvo_http_response_bytes", "counter"},
                                          {"tarvo_worker_starts", "counter"},
                                          {"tarvo_worker_crashes", "counter"},
                                          {"tarvo_app_reloads", "counter"},
                                          {"tarvo_caps_hit", "counter"},
                                          {"tarvo_database_errors", "counter"},
                                          {"tarvo_up", "gauge"}})
    EXPECT_EQ(After.Types.count(Family) ? After.Types.at(Family) : "absent", Type)
        << Family << " in " << testing::PrintToString(After.Types);
  // A count of nothing has no line.
  auto Moved = [&](const std::string& AKey) {
    // An absent counter reads -1, which is clamped to 0. For example init 431 is missing before
    // (-1 → 0) and 1 after, so Moved gives 1.
    return std::max(0.0, After.Value(AKey)) - std::max(0.0, Before.Value(AKey));
  };
  EXPECT_EQ(Moved(Requests("page", 200)), 1);
  EXPECT_EQ(Moved(Requests("init", 200)), 1);
  EXPECT_EQ(Moved(Requests("init", 431)), 1);
  EXPECT_EQ(Moved(Requests("event", 200)), 3);
  // Only the Before scrape is counted here. The After scrape's own request is not in its own
  // output.
  EXPECT_EQ(Moved(Requests("probe", 200)), 1) << "the first scrape";
  EXPECT_EQ(Moved(Requests("static", 404)), 1);
  EXPECT_EQ(After.Value("tarvo_sessions_live"), 1);
  EXPECT_EQ(Moved("tarvo_sessions_created_total"), 1);
  EXPECT_EQ(After.Value("tarvo_event_duration_seconds_count"), 3);
  EXPECT_EQ(After.Value("tarvo_event_duration_seconds_bucket{le=\"+Inf\"}"), 3);
  EXPECT_GT(After.Value("tarvo_event_duration_seconds_sum"), 0);
  // The bytes counted for init must at least cover the body that was received.
  EXPECT_GE(Moved("tarvo_http_response_bytes_total{kind=\"init\"}"),
            static_cast<double>(Init.Body.size()));
  EXPECT_EQ(Moved("tarvo_caps_hit_total{cap=\"init_data\"}"), 1);
  EXPECT_GE(After.Value("tarvo_worker_starts_total"), 1) << "the demo runs in a worker";
  EXPECT_EQ(After.Value("tarvo_workers{app=\"demo\"}"), 1);
  EXPECT_EQ(S.Stop(), 0) << S.Stderr();
}

// Crashes a worker through the init path and waits for the crash counter.
TEST(Metrics, AWorkerCrashIsCounted) {
  const fs::path Fixture = TServerProcess::BuildHome() / "fixtures/crash/crashfix.dll";
  if (!fs::exists(Fixture))
    GTEST_SKIP() << "the crash fixture is not built";
  // No app links into the home; only the crash fixture is copied in, so it is the single app
  // served.
  TServerProcess S({.LinkApps = false});
  fs::create_directories(S.Home() / "apps");
  fs::copy_file(Fixture, S.Home() / "apps/crashfix.dll");
  ASSERT_TRUE(S.Start()) << S.Stderr();
  // The reply is not checked, because the worker dies during the init.
  S.Get(CommandPath(InitCommand("crashfix.qx", "crash=ctor")));
  // The death is reported once the worker has been reaped.
  TScrape After;
  // Polls up to 300 times, 20 ms apart, skipping the sleep before the first scrape. While the
  // counter is absent it reads -1, which is below 1, so the loop keeps going.
  for (int I = 0; I < 300 && After.Value("tarvo_worker_crashes_total") < 1; ++I) {
    if (I)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    After = Scrape(S);
  }
  EXPECT_EQ(After.Value("tarvo_worker_crashes_total"), 1) << S.Stderr();
  // Zero kills separates a crash from a kill. Zero sessions shows that the failed init made none.
  EXPECT_EQ(After.Value("tarvo_worker_kills_total"), 0);
  EXPECT_EQ(After.Value("tarvo_sessions_created_total"), 0);
  EXPECT_EQ(S.Stop(), 0) << S.Stderr();
}

// Who may fetch /metrics and /healthz. The server trusts 127.0.0.1 as a proxy, so the client
// a request stands for is the address it names in X-Forwarded-For.
TEST(Metrics, MetricsFromDecidesWhoMayFetch) {
  struct TCase {
    const char* MetricsFrom; // nullptr: not set
    const char* Client;      // X-Forwarded-For; nullptr: the loopback peer itself
    int Metrics, Health;
  };
  const TCase Cases[] = {
      {nullptr, nullptr, 200, 200},
      {nullptr, "203.0.113.5", 403, 200}, // health stays open for load balancers
      {R"(["10.1.0.0/16"])", "10.1.2.3", 200, 200},
      {R"(["10.1.0.0/16"])", "10.2.0.1", 403, 403},
      {R"(["10.1.0.0/16"])", nullptr, 403, 403}, // not even this machine, unless listed
      {R"(["2001:db8::/32", "127.0.0.1"])", "2001:db8::7", 200, 200},
      {R"(["2001:db8::/32", "127.0.0.1"])", nullptr, 200, 200},
      {R"(["2001:db8::/32", "127.0.0.1"])", "2001:db9::7", 403, 403},
      {"[]", nullptr, 403, 403},
  };
  // Starts one server per distinct metrics_from text and reuses it for every case that shares it.
  std::map<std::string, std::unique_ptr<TServerProcess>> Servers;
  for (const TCase& C : Cases) {
    const std::string From = C.MetricsFrom ? C.MetricsFrom : "";
    auto& S = Servers[From];
    if (!S) {
      std::string Config = R"({"trusted_proxies": ["127.0.0.1"])";
      if (C.MetricsFrom)
        Config += std::string(R"(, "metrics_from": )") + C.MetricsFrom;
      S = std::make_unique<TServerProcess>(
          TServerOptions{.ConfigJson = Config + "}", .LinkApps = false});
      // A failed start returns from the test. Servers already in the map are then destroyed
      // without their Stop being checked.
      ASSERT_TRUE(S->Start()) << S->Stderr();
    }
    THeaders Headers;
    if (C.Client)
      Headers.emplace_back("X-Forwarded-For", C.Client);
    const std::string What = From + " from " + (C.Client ? C.Client : "127.0.0.1");
    const THttpReply M = S->Get("/metrics", Headers);
    EXPECT_EQ(M.Status, C.Metrics) << What;
    // The counter name must appear exactly when access is allowed, so a 403 body gives away no
    // metrics.
    EXPECT_EQ(M.Status == 200, M.Body.find("tarvo_http_requests_total") != std::string::npos)
        << What;
    EXPECT_EQ(S->Get("/healthz", Headers).Status, C.Health) << What;
  }
  for (auto& [From, S] : Servers)
    EXPECT_EQ(S->Stop(), 0) << From << S->Stderr();
}

// Each value should stop the start: /33 is past an IPv4 prefix, then a string instead of an array,
// a host name, a prefix with no length, and a non-string element.
TEST(Metrics, AMalformedMetricsFromStopsTheStart) {
  for (const char* Value :
       {R"(["10.0.0.0/33"])", R"("127.0.0.1")", R"(["localhost"])", R"(["10.0.0.0/"])", R"([7])"}) {
    TServerProcess S(
        {.ConfigJson = std::string(R"({"metrics_from": )") + Value + "}", .LinkApps = false});
    EXPECT_FALSE(S.Start()) << Value;
    // Once the start has failed, the process must have exited with status 1 and named the key on
    // stderr.
    EXPECT_EQ(S.Wait(), 1) << Value;
    EXPECT_NE(S.Stderr().find("metrics_from"), std::string::npos) << Value << S.Stderr();
  }
}

// The notice a Type=notify unit waits for: READY=1 once the port accepts connections, and
// STOPPING=1 when the close sequence begins.
TEST(Metrics, ReadinessIsToldToTheServiceManager) {
#ifndef TARVO_HAVE_SYSTEMD
  // GTEST_SKIP returns from the test, and the code below is still compiled.
  GTEST_SKIP() << "built without libsystemd";
#endif
  // mkdtemp replaces the XXXXXX with a unique suffix in place in Dir.
  char Dir[] = "/tmp/tarvo-notify-XXXXXX";
  ASSERT_NE(::mkdtemp(Dir), nullptr);
  const std::string Path = std::string(Dir) + "/notify";
  const int Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  // snprintf truncates the path to sun_path's size and always terminates it.
  std::snprintf(A.sun_path, sizeof A.sun_path, "%s", Path.c_str());
  ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  // With a 30 s receive timeout, Next returns an empty string instead of blocking forever when no
  // notice comes.
  timeval Timeout{30, 0};
  ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
  // Each call reads one datagram, that is one notice. A timeout or error gives an empty string.
  auto Next = [Fd] {
    char Buf[512];
    const ssize_t N = ::recv(Fd, Buf, sizeof Buf, 0);
    return N > 0 ? std::string(Buf, static_cast<size_t>(N)) : std::string();
  };

  // NOTIFY_SOCKET tells the server where to send its notices.
  TServerProcess S({.LinkApps = false, .Env = {{"NOTIFY_SOCKET", Path}}});
  ASSERT_TRUE(S.Start()) << S.Stderr();
  const std::string Ready = Next();
  // The READY notice carries a status naming the actual listening port.
  EXPECT_EQ(Ready, "READY=1\nSTATUS=listening on http://0.0.0.0:" + std::to_string(S.Port()) + "/");
  EXPECT_EQ(S.Get("/healthz").Status, 200) << "ready means answering";
  EXPECT_EQ(S.Stop(), 0) << S.Stderr();
  // STOPPING=1 is read after Stop, so it must already be queued on the socket.
  EXPECT_EQ(Next(), "STOPPING=1");
  ::close(Fd);
  fs::remove_all(Dir);
}

} // namespace
} // namespace tarvo::test
