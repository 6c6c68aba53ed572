// The HTTP edge of the real server: what a client can do with connections, bodies and uploads
// gets a clear answer and never exhausts the server.
#include "Multipart.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// A connection kept open across requests, from a chosen loopback address. Reads give up after
// ten seconds, so a server that wrongly stays silent fails the test instead of hanging it.
class TConnection {
public:
  explicit TConnection(unsigned short APort, const char* AFrom = "127.0.0.1") {
    FFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FFd < 0)
      throw std::runtime_error("no socket");
    timeval Tv{10, 0};
    ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
    sockaddr_in Local{};
    Local.sin_family = AF_INET;
    ::inet_pton(AF_INET, AFrom, &Local.sin_addr);
    sockaddr_in Remote{};
    Remote.sin_family = AF_INET;
    Remote.sin_port = htons(APort);
    Remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(FFd, reinterpret_cast<sockaddr*>(&Local), sizeof Local) != 0 ||
        ::connect(FFd, reinterpret_cast<sockaddr*>(&Remote), sizeof Remote) != 0) {
      ::close(FFd);
      throw std::runtime_error("cannot connect");
    }
  }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  ~TConnection() { ::close(FFd); }

  void Send(std::string_view AData) {
    while (!AData.empty()) {
      ssize_t N = ::send(FFd, AData.data(), AData.size(), MSG_NOSIGNAL);
      if (N <= 0)
        return;
      AData.remove_prefix(static_cast<size_t>(N));
    }
  }

  // One answer; Status 0 when the connection ended or stayed silent first.
  THttpReply Read(bool AHeadRequest = false) {
    size_t End;
    while ((End = FBuf.find("\r\n\r\n")) == std::string::npos)
      if (!Fill())
        return {};
    THttpReply R = TServerProcess::ParseReply(FBuf.substr(0, End + 4));
    FBuf.erase(0, End + 4);
    const std::string Length = R.Header("Content-Length");
    const size_t Size = AHeadRequest || Length.empty() ? 0 : std::stoul(Length);
    while (FBuf.size() < Size)
      if (!Fill())
        return {};
    R.Body = FBuf.substr(0, Size);
    FBuf.erase(0, Size);
    return R;
  }

  // Waits for the server to end the connection; false if it sent anything more instead.
  bool ClosedByServer() { return FBuf.empty() && !Fill(); }

  // Whether the server has sent something (or closed) within AWait.
  bool Answered(std::chrono::milliseconds AWait = std::chrono::milliseconds(0)) {
    pollfd P{FFd, POLLIN, 0};
    return !FBuf.empty() || ::poll(&P, 1, static_cast<int>(AWait.count())) > 0;
  }

private:
  bool Fill() {
    char Chunk[65536];
    ssize_t N = ::recv(FFd, Chunk, sizeof Chunk, 0);
    if (N <= 0)
      return false;
    FBuf.append(Chunk, static_cast<size_t>(N));
    return true;
  }

  int FFd = -1;
  std::string FBuf;
};

std::string Request(const std::string& AMethod, const std::string& APath,
                    const std::string& AExtra = "") {
  return AMethod + " " + APath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + AExtra + "\r\n";
}

class Edge : public ::testing::Test {
protected:
  void StartServer(const std::string& AConfig) {
    S = std::make_unique<TServerProcess>(TServerOptions{.ConfigJson = AConfig});
    ASSERT_TRUE(S->Start()) << S->Stderr();
  }
  void TearDown() override {
    if (S) {
      EXPECT_EQ(S->Stop(), 0);
    }
  }
  std::unique_ptr<TServerProcess> S;
};

// The header lines with which a page's upload names its session.
std::string SessionHeaderLines(const TSessionRef& A) {
  return "clientid: " + std::to_string(A.Handle) + "\r\ntarvokey: " + A.Key + "\r\n";
}

TEST_F(Edge, StalledBodiesAreCutOffAndFreeTheirShareOfTheCap) {
  // Room for three bodies of 1 MiB, all from one address; a body must move 1 KiB/s over 3 s.
  StartServer(R"({"max_upload_size": 1, "max_body_bytes_total": 3145728, "body_timeout": 3,
                  "body_min_rate": 1024, "max_body_bytes_per_address": 0})");
  const TSessionRef A = OpenSession(*S);
  ASSERT_GT(A.Handle, 0);
  const std::string Head = "POST /uploads/stalled.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Content-Type: application/binary\r\nContent-Length: 1048576\r\n"
                           "clientid: " +
                           std::to_string(A.Handle) + "\r\ntarvokey: " + A.Key +
                           "\r\nExpect: 100-continue\r\n\r\n";
  std::vector<std::unique_ptr<TConnection>> Stalled;
  for (int I = 0; I < 3; ++I) {
    Stalled.push_back(std::make_unique<TConnection>(S->Port()));
    Stalled.back()->Send(Head);
    // 100 Continue: the body is accepted and its length now counts against the cap.
    ASSERT_EQ(Stalled.back()->Read().Status, 100) << I;
    Stalled.back()->Send("a few bytes, then nothing");
  }
  {
    TConnection Fourth(S->Port());
    Fourth.Send(Head);
    THttpReply R = Fourth.Read();
    EXPECT_EQ(R.Status, 503);
    EXPECT_TRUE(Fourth.ClosedByServer());
  }
  for (auto& C : Stalled) {
    EXPECT_EQ(C->Read().Status, 408);
    EXPECT_TRUE(C->ClosedByServer());
  }
  // The three gave their share back: a full body fits again.
  const std::string Body(1 << 20, 'b');
  EXPECT_EQ(S->Post("/uploads/whole.bin", Body, WithSession(BinaryHeaders, A)).Status, 200);
  EXPECT_EQ(S->ReadHomeFile("upload/whole.bin"), Body);
  EXPECT_FALSE(fs::exists(S->Home() / "upload/stalled.bin"));
  EXPECT_EQ(S->Stop(), 0); // once it has gone, all its reports are on stderr
  const std::string Err = S->Stderr();
  EXPECT_NE(Err.find("of 3145728 bytes: a body of 1048576 from 127.0.0.1 gets 503"),
            std::string::npos)
      << Err;
  EXPECT_NE(Err.find("moved slower than 1024 bytes/s over the last 3 s"), std::string::npos)
      << Err;
}

TEST_F(Edge, BodiesThatKeepMovingAreStillCutOff) {
  struct TCase {
    const char* Name;
    std::string Config;
    std::size_t Length, Burst; // announced, sent at once
    std::size_t Piece;         // then sent every 200 ms
    const char* Report;
  } Cases[] = {
      // 1 MiB at once would have bought 17 minutes under an average since the head.
      {"burst then trickle", R"({"max_upload_size": 4, "body_timeout": 2, "body_min_rate": 1024})",
       4 << 20, 1 << 20, 1, "moved slower than 1024 bytes/s over the last 2 s"},
      // 250 bytes/s clears the window's floor but not the deadline of 2 + 2000/1000 + 1 s.
      {"steady past its deadline",
       R"({"body_timeout": 2, "body_min_rate": 10, "body_deadline_rate": 1000})", 2000, 0, 50,
       "was not whole 5 s after its head"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    StartServer(Case.Config);
    const TSessionRef A = OpenSession(*S);
    ASSERT_GT(A.Handle, 0);
    TConnection C(S->Port());
    C.Send("POST /uploads/slow.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/binary\r\nContent-Length: " +
           std::to_string(Case.Length) + "\r\n" + SessionHeaderLines(A) + "\r\n" +
           std::string(Case.Burst, 'b'));
    // Keeps sending until the server answers (or 30 s pass), never the whole body: no time is
    // asserted, only that the answer comes while the client still sends.
    std::size_t Sent = Case.Burst;
    for (int Round = 0; Round < 150 && !C.Answered(std::chrono::milliseconds(200)) &&
                        Sent + Case.Piece < Case.Length;
         ++Round) {
      C.Send(std::string(Case.Piece, 't'));
      Sent += Case.Piece;
    }
    EXPECT_EQ(C.Read().Status, 408);
    EXPECT_TRUE(C.ClosedByServer());
    EXPECT_FALSE(fs::exists(S->Home() / "upload/slow.bin"));
    EXPECT_EQ(S->Stop(), 0);
    EXPECT_NE(S->Stderr().find(Case.Report), std::string::npos) << S->Stderr();
    S.reset();
  }
}

TEST_F(Edge, TricklingBodiesOfOneAddressLeaveRoomForAnHonestUpload) {
  // Room for eight bodies of 512 KiB in all, four of them for one address; the window is long,
  // so no body is cut off while the test runs.
  StartServer(R"({"max_upload_size": 1, "max_body_bytes_total": 4194304,
                  "max_body_bytes_per_address": 2097152, "body_timeout": 120})");
  const TSessionRef A = OpenSession(*S);
  ASSERT_GT(A.Handle, 0);
  const std::string Head = "POST /uploads/trickle.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Content-Type: application/binary\r\nContent-Length: 524288\r\n" +
                           SessionHeaderLines(A) + "Expect: 100-continue\r\n\r\n";
  std::vector<std::unique_ptr<TConnection>> Trickling;
  int Accepted = 0, Refused = 0;
  for (int I = 0; I < 17; ++I) {
    Trickling.push_back(std::make_unique<TConnection>(S->Port()));
    Trickling.back()->Send(Head);
    const int Status = Trickling.back()->Read().Status;
    if (Status == 100) {
      ++Accepted;
      Trickling.back()->Send(std::string(4096, 't'));
    } else {
      EXPECT_EQ(Status, 503) << I;
      ++Refused;
    }
  }
  EXPECT_EQ(Accepted, 4);
  EXPECT_EQ(Refused, 13);
  // Another address still has the rest of the total.
  TConnection Honest(S->Port(), "127.0.0.2");
  const std::string Body(1 << 20, 'h');
  Honest.Send("POST /uploads/honest.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n"
              "Content-Type: application/binary\r\nContent-Length: 1048576\r\n" +
              SessionHeaderLines(A) + "\r\n" + Body);
  EXPECT_EQ(Honest.Read().Status, 200);
  EXPECT_EQ(S->ReadHomeFile("upload/honest.bin"), Body);
  EXPECT_EQ(S->Stop(), 0);
  EXPECT_NE(S->Stderr().find("request bodies of 127.0.0.1 in progress hold 2097152 of its share"),
            std::string::npos)
      << S->Stderr();
}

TEST_F(Edge, ConnectionsPerAddressAreCappedUnlessTrusted) {
  struct TCase {
    std::string Config;
    const char* From; // where the sixth connection comes from
    int Status;       // what it gets
  } Cases[] = {
      {R"({"max_connections_per_address": 5})", "127.0.0.1", 503},
      {R"({"max_connections_per_address": 5})", "127.0.0.2", 404},
      {R"({"max_connections_per_address": 5, "trusted_proxies": ["127.0.0.1"]})", "127.0.0.1", 404},
      {R"({"max_connections_per_address": 0})", "127.0.0.1", 404},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Config + " from " + Case.From);
    StartServer(Case.Config);
    std::vector<std::unique_ptr<TConnection>> Open;
    for (int I = 0; I < 5; ++I) {
      Open.push_back(std::make_unique<TConnection>(S->Port()));
      Open.back()->Send(Request("GET", "/nothing"));
      ASSERT_EQ(Open.back()->Read().Status, 404) << I;
    }
    TConnection Sixth(S->Port(), Case.From);
    Sixth.Send(Request("GET", "/nothing"));
    EXPECT_EQ(Sixth.Read().Status, Case.Status);
    if (Case.Status == 503)
      EXPECT_TRUE(Sixth.ClosedByServer());
    // The five are still served.
    Open.front()->Send(Request("GET", "/nothing"));
    EXPECT_EQ(Open.front()->Read().Status, 404);
    EXPECT_EQ(S->Stop(), 0);
    // Read once the server has gone: its report may reach stderr after the answer.
    if (Case.Status == 503)
      EXPECT_NE(S->Stderr().find("127.0.0.1 has 5 connections open"), std::string::npos);
    S.reset();
  }
}

// An init from AFrom, forwarding AForwarded when not empty: its status, and the session it
// opened (handle -1 when none).
std::pair<int, TSessionRef> InitFrom(unsigned short APort, const char* AFrom,
                                     const std::string& AForwarded) {
  TConnection C(APort, AFrom);
  C.Send(Request("GET", CommandPath(InitCommand("demo.qx")),
                 AForwarded.empty() ? "" : "X-Forwarded-For: " + AForwarded + "\r\n"));
  const THttpReply R = C.Read();
  TSessionRef Ref;
  if (R.Status == 200)
    Ref = SessionOf(nlohmann::ordered_json::parse(DecodeUriComponent(R.Body)).value("o", ""));
  return {R.Status, Ref};
}

TEST_F(Edge, SessionsPerAddressAreCappedForTheClientATrustedProxyNames) {
  for (const char* Isolation : {"process", "none"}) {
    SCOPED_TRACE(Isolation);
    StartServer(std::string(R"({"max_sessions_per_address": 3, "trusted_proxies": ["127.0.0.1"],
                                "isolation": ")") + Isolation + "\"}");
    if (!fs::exists(S->Home() / "apps/demo.dll"))
      GTEST_SKIP() << "the demo app is not built";
    struct TCase {
      const char* From;
      std::string Forwarded;
      int Status; // of the next init, after three of the same row's client
    } Cases[] = {
        {"127.0.0.1", "10.0.0.1", 503},
        // A client's own entries before the proxy's are ignored: this is 10.0.0.2.
        {"127.0.0.1", "10.0.0.1, 10.0.0.2", 503},
        // Not a trusted proxy: its header is ignored, 127.0.0.2 itself is the client.
        {"127.0.0.2", "10.0.0.3", 503},
    };
    std::vector<TSessionRef> Opened;
    for (const auto& Case : Cases) {
      SCOPED_TRACE(std::string(Case.From) + " forwarding " + Case.Forwarded);
      for (int I = 0; I < 3; ++I) {
        auto [Status, Ref] = InitFrom(S->Port(), Case.From, Case.Forwarded);
        ASSERT_EQ(Status, 200) << I;
        ASSERT_GT(Ref.Handle, 0) << I;
        Opened.push_back(Ref);
      }
      const auto [Status, Ref] = InitFrom(S->Port(), Case.From, Case.Forwarded);
      EXPECT_EQ(Status, Case.Status);
    }
    // The untrusted peer's header named nobody: 10.0.0.3 has no session and gets one.
    EXPECT_EQ(InitFrom(S->Port(), "127.0.0.1", "10.0.0.3").first, 200);
    // A session that ends (its page closed) makes room for its address at once.
    const TSessionRef& First = Opened.front();
    const auto Closed = S->Post("/_close?shuntflag=0",
                                R"({"i":)" + std::to_string(First.Handle) + R"(,"tarvokey":")" +
                                    First.Key + R"("})");
    EXPECT_EQ(Closed.Status, 200);
    EXPECT_EQ(InitFrom(S->Port(), "127.0.0.1", "10.0.0.1").first, 200);
    EXPECT_EQ(InitFrom(S->Port(), "127.0.0.1", "10.0.0.1").first, 503);
    EXPECT_EQ(S->Stop(), 0);
    EXPECT_NE(S->Stderr().find("10.0.0.1 holds 3 sessions, the cap per address"),
              std::string::npos)
        << S->Stderr();
    S.reset();
  }
}

TEST_F(Edge, UnusedSessionsOfAnAddressNearItsCapGoFirst) {
  for (const char* Isolation : {"none", "process"}) {
    SCOPED_TRACE(Isolation);
    S = std::make_unique<TServerProcess>(TServerOptions{
        .ConfigJson = std::string(R"({"max_sessions_per_address": 4, "workers_per_app": 1,
                                      "isolation": ")") + Isolation + "\"}"});
    S->Options().Args = {"--test-clock", (S->Home() / "clock.txt").string()};
    S->WriteHomeFile("clock.txt", "0");
    ASSERT_TRUE(S->Start()) << S->Stderr();
    if (!fs::exists(S->Home() / "apps/demo.dll"))
      GTEST_SKIP() << "the demo app is not built";
    auto Alive = [&](const TSessionRef& ARef) {
      return S->Get(CommandPath({{"m", "heart"}, {"i", ARef.Handle}}), ARef.Headers()).Status ==
             200;
    };
    // Three sessions of one address, past a quarter of its cap; one of them is used. Another
    // address holds one unused session.
    std::vector<TSessionRef> Unused;
    for (int I = 0; I < 2; ++I)
      Unused.push_back(InitFrom(S->Port(), "127.0.0.1", "").second);
    const TSessionRef Used = InitFrom(S->Port(), "127.0.0.1", "").second;
    const TSessionRef Other = InitFrom(S->Port(), "127.0.0.2", "").second;
    ASSERT_GT(Used.Handle, 0);
    ASSERT_GT(Other.Handle, 0);
    EXPECT_EQ(S->Get(CommandPath({{"m", "interaction"}, {"i", Used.Handle}, {"t", "x"},
                                  {"v", "y"}}),
                     Used.Headers())
                  .Status,
              200);
    // Two minutes on: a manager tick (every 5 s) ends the unused ones of the crowded address.
    S->WriteHomeFile("clock.txt", "120");
    bool Gone = false;
    for (int I = 0; I < 300 && !Gone; ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Gone = !Alive(Unused[0]) && !Alive(Unused[1]);
    }
    EXPECT_TRUE(Gone);
    EXPECT_TRUE(Alive(Used));
    EXPECT_TRUE(Alive(Other));
    EXPECT_EQ(S->Stop(), 0);
    S.reset();
  }
}

TEST_F(Edge, AFifoInAppsBlocksNothing) {
  struct TCase {
    const char* Isolation;
    const char* Report; // why the FIFO put in place of the app's library was not loaded
  } Cases[] = {{"none", "not a regular file"}, {"process", "no library demo.dll in apps/"}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Isolation);
    S = std::make_unique<TServerProcess>(TServerOptions{
        .ConfigJson = std::string(R"({"isolation": ")") + Case.Isolation + "\"}",
        .LinkApps = false});
    fs::create_directories(S->Home() / "apps");
    const fs::path Demo = TServerProcess::BuildHome() / "apps/demo.dll";
    if (!fs::exists(Demo))
      GTEST_SKIP() << "the demo app is not built";
    fs::copy_file(Demo, S->Home() / "apps/demo.dll");
    // One there at the start, and one that replaces the app being served.
    ASSERT_EQ(::mkfifo((S->Home() / "apps/fifo.dll").c_str(), 0644), 0);
    ASSERT_TRUE(S->Start()) << S->Stderr();
    const TSessionRef Session = InitFrom(S->Port(), "127.0.0.1", "").second;
    ASSERT_GT(Session.Handle, 0);
    EXPECT_NE(S->Get("/fifo.dll").Body.find("no library"), std::string::npos);
    ASSERT_EQ(::mkfifo((S->Home() / "apps/new.fifo").c_str(), 0644), 0);
    fs::rename(S->Home() / "apps/new.fifo", S->Home() / "apps/demo.dll");
    bool Reported = false;
    for (int I = 0; I < 300 && !Reported; ++I) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Reported = S->Stderr().find("reload of demo.dll") != std::string::npos;
    }
    EXPECT_TRUE(Reported) << S->Stderr();
    EXPECT_NE(S->Stderr().find(Case.Report), std::string::npos) << S->Stderr();
    // Nothing waits for a writer, and the build loaded before keeps serving its session.
    EXPECT_EQ(S->Get("/nothing").Status, 404);
    EXPECT_EQ(S->Get(CommandPath({{"m", "heart"}, {"i", Session.Handle}}), Session.Headers())
                  .Status,
              200);
    EXPECT_EQ(S->Stop(), 0);
    S.reset();
  }
}

TEST_F(Edge, AnAppThatAppearsIsFoundThoughItsNameWasMissingBefore) {
  S = std::make_unique<TServerProcess>(TServerOptions{.ConfigJson = "{}", .LinkApps = false});
  fs::create_directories(S->Home() / "apps");
  const fs::path Demo = TServerProcess::BuildHome() / "apps/demo.dll";
  if (!fs::exists(Demo))
    GTEST_SKIP() << "the demo app is not built";
  // A folder that changed lately is listed at every lookup; this one has been quiet for long.
  fs::last_write_time(S->Home() / "apps", fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_TRUE(S->Start()) << S->Stderr();
  // Asked for twice while missing: the second answer may come from what the first found.
  for (int I = 0; I < 2; ++I) {
    EXPECT_NE(S->Get("/late.dll").Body.find("no library"), std::string::npos) << I;
    EXPECT_EQ(S->Get("/late").Status, 404) << I;
  }
  fs::copy_file(Demo, S->Home() / "apps/late.dll.tmp");
  fs::rename(S->Home() / "apps/late.dll.tmp", S->Home() / "apps/Late.dll");
  EXPECT_EQ(S->Get("/late.dll").Body.find("no library"), std::string::npos);
  EXPECT_EQ(S->Get("/late").Status, 200);
}

TEST_F(Edge, FramingAProxyCouldReadOtherwiseGets400) {
  StartServer("{}");
  const std::string Body = "Connection: close\r\n";
  struct TCase {
    std::string Request;
    int Status;
  } Cases[] = {
      {"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
      {"GET /nothing HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", 400},
      {"POST /nothing HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: xchunked\r\n"
       "Content-Length: 5\r\n" + Body + "\r\nhello", 400},
      {"POST /nothing HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
       "Content-Length: 5\r\n" + Body + "\r\n5\r\nhello\r\n0\r\n\r\n", 400},
      {"POST /nothing HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n" + Body +
       "\r\nhello", 400},
      {"POST /nothing HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
       "Transfer-Encoding: chunked\r\n" + Body + "\r\n0\r\n\r\n", 400},
      // Well framed: chunked bodies are not taken, plain ones reach the handlers.
      {"POST /nothing HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: Chunked\r\n" + Body +
       "\r\n0\r\n\r\n", 411},
      {"POST /nothing HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n" + Body +
       "\r\nhello", 403},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(TServerProcess::ParseReply(S->Raw(Case.Request)).Status, Case.Status)
        << Case.Request;
}

TEST_F(Edge, AppPagesMayBeFramedOnlyBySameOriginPages) {
  struct TCase {
    std::string Config;
    const char* FrameOptions; // "" when absent
    const char* Policy;
  } Cases[] = {
      {"{}", "SAMEORIGIN", "frame-ancestors 'self'"},
      {R"({"frame_options": "DENY", "frame_ancestors": "'none'"})", "DENY",
       "frame-ancestors 'none'"},
      {R"({"frame_options": "", "frame_ancestors": "https://portal.example"})", "",
       "frame-ancestors https://portal.example"},
      {R"({"frame_options": "", "frame_ancestors": ""})", "", ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Config);
    StartServer(Case.Config);
    if (!fs::exists(S->Home() / "apps/demo.dll"))
      GTEST_SKIP() << "the demo app is not built";
    const THttpReply Page = S->Get("/demo");
    EXPECT_EQ(Page.Status, 200);
    EXPECT_EQ(Page.Header("X-Frame-Options"), Case.FrameOptions);
    EXPECT_EQ(Page.Header("Content-Security-Policy"), Case.Policy);
    EXPECT_EQ(S->Stop(), 0);
    S.reset();
  }
}

TEST_F(Edge, OpenFileLimitIsRaisedAtStart) {
  // The server inherits a low soft limit; without raising it, it could not hold the clients.
  rlimit Saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &Saved), 0);
  const rlim_t Clients = 300;
  if (Saved.rlim_max != RLIM_INFINITY && Saved.rlim_max < 4 * Clients)
    GTEST_SKIP() << "hard open-file limit too low: " << Saved.rlim_max;
  rlimit Low = Saved;
  Low.rlim_cur = 128;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Low), 0);
  S = std::make_unique<TServerProcess>(
      TServerOptions{.ConfigJson = R"({"max_connections_per_address": 0})"});
  const bool Started = S->Start();
  ::setrlimit(RLIMIT_NOFILE, &Saved);
  ASSERT_TRUE(Started) << S->Stderr();
  std::vector<std::unique_ptr<TConnection>> Open;
  for (rlim_t I = 0; I < Clients; ++I) {
    Open.push_back(std::make_unique<TConnection>(S->Port()));
    Open.back()->Send(Request("GET", "/nothing"));
    ASSERT_EQ(Open.back()->Read().Status, 404) << I;
  }
}

TEST_F(Edge, UploadedFilesAreNeverStaticFiles) {
  StartServer("{}");
  const TSessionRef A = OpenSession(*S);
  const std::string Page = "<script>document.title='owned'</script>";
  ASSERT_EQ(
      S->Post("/upload", MultipartBody("x.html", Page), WithSession(MultipartHeaders, A)).Status,
      200);
  S->WriteHomeFile("own.html", Page);
  // Whitelisted names in the upload folder are not served by default, whoever asks.
  for (const char* Path : {"/upload/x.html", "/upload//x.html", "/upload/./x.html"}) {
    SCOPED_TRACE(Path);
    for (const auto& R : {S->Get(Path), S->Get(Path, WithSession({}, A))}) {
      EXPECT_TRUE(R.Status == 404 || R.Status == 403) << R.Status;
      EXPECT_EQ(R.Body.find("owned"), std::string::npos);
    }
  }
  const auto Own = S->Get("/own.html");
  EXPECT_EQ(Own.Status, 200);
  EXPECT_EQ(Own.Header("Content-Type"), "text/html");
}

TEST_F(Edge, UploadNamesAndStoresThatFailGetClearAnswers) {
  StartServer("{}");
  const TSessionRef A = OpenSession(*S);
  const THeaders Raw = WithSession(BinaryHeaders, A), Multipart = WithSession(MultipartHeaders, A);
  const std::string Long(300, 'n');
  EXPECT_EQ(S->Post("/uploads/" + Long, "x", Raw).Status, 403);
  EXPECT_EQ(S->Post("/upload", MultipartBody(Long, "x"), Multipart).Status, 403);

  // A file where the upload folder should be: nothing can be stored, and the answers say so
  // without telling where the server lives.
  S->WriteHomeFile("upload", "not a folder");
  auto Binary = S->Post("/uploads/a.bin", "x", Raw);
  EXPECT_EQ(Binary.Status, 500);
  auto Multi = S->Post("/upload", MultipartBody("a.bin", "x"), Multipart);
  EXPECT_EQ(Multi.Status, 200);
  for (const auto* R : {&Binary, &Multi}) {
    EXPECT_NE(R->Body.find("cannot create upload/"), std::string::npos) << R->Body;
    EXPECT_EQ(R->Body.find(S->Home().string()), std::string::npos) << R->Body;
  }
  // The server goes on.
  EXPECT_EQ(S->Get("/nothing").Status, 404);
}

TEST_F(Edge, HeadAnswersAsGetWouldAndHttp11NeedsHost) {
  StartServer("{}");
  if (!fs::exists(S->Home() / "apps/demo.dll"))
    GTEST_SKIP() << "the demo app is not built";
  const nlohmann::ordered_json Init = InitCommand("demo.qx");
  for (const std::string Path : {std::string("/demo"), CommandPath(Init)}) {
    SCOPED_TRACE(Path.substr(0, 40));
    auto Get = S->Get(Path, {{"shuntflag", "1"}});
    ASSERT_EQ(Get.Status, 200);
    const std::string Raw = S->Raw(Request("HEAD", Path, "Connection: close\r\nshuntflag: 1\r\n"));
    auto Head = TServerProcess::ParseReply(Raw);
    EXPECT_EQ(Head.Status, 200);
    EXPECT_EQ(Head.Header("Content-Type"), Get.Header("Content-Type"));
    EXPECT_GT(std::stoul(Head.Header("Content-Length")), 0u);
    // Nothing follows the head.
    EXPECT_EQ(Raw.substr(Raw.find("\r\n\r\n") + 4), "");
  }
  struct TCase {
    std::string Request;
    int Status;
  } Cases[] = {{"GET /nothing HTTP/1.1\r\nConnection: close\r\n\r\n", 400},
               {"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 404},
               {"GET /nothing HTTP/1.0\r\n\r\n", 404}};
  for (const auto& Case : Cases)
    EXPECT_EQ(TServerProcess::ParseReply(S->Raw(Case.Request)).Status, Case.Status) << Case.Request;
}

} // namespace
} // namespace tarvo::test
