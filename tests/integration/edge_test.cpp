// The HTTP edge of the real server: what a client can do with connections, bodies and uploads
// gets a clear answer and never exhausts the server.
#include "Multipart.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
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

TEST_F(Edge, StalledBodiesAreCutOffAndFreeTheirShareOfTheCap) {
  // Room for three bodies of 1 MiB; a body must average 1 KiB/s after 3 s.
  StartServer(R"({"max_upload_size": 1, "max_body_bytes_total": 3145728, "body_timeout": 3,
                  "body_min_rate": 1024})");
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
  EXPECT_NE(Err.find("moved slower than 1024 bytes/s after 3 s"), std::string::npos) << Err;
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
