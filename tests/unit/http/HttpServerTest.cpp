// The socket layer against a real loopback client: keep-alive, pipelining, limits, bodies,
// closing, and what the server does when handlers misbehave.
#include "HttpTestSupport.h"

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace tarvo::test {
namespace {

// What the POST handlers collect: a connection class of the app's own, as the server is meant
// to be used.
class TTestConnection : public THttpConnection {
public:
  // The POST body gathered so far for this connection's current request.
  std::string Body;
  std::size_t ReadSize = 7; // small reads force several rounds of OnPostedData
};

// One GET /echo on AClient's connection; the answer's status.
int EchoStatus(TClient& AClient) {
  // Read can throw once the server has closed the connection, which the hog loop below relies on.
  AClient.Send(Get("/echo"));
  return AClient.Read().Status;
}

class HttpServerTest : public THttpFixture {
protected:
  // ClientClass makes every connection a TTestConnection, which the static_casts in the POST
  // handlers depend on.
  void SetUp() override {
    THttpFixture::SetUp();
    WriteFile(Root / "doc" / "index.htm", "<p>home</p>");
    Server.ClientClass = [] { return std::make_unique<TTestConnection>(); };
    // A path with no branch here keeps the flag the server set, so /index.htm is served from the
    // doc folder and /missing gets 404.
    Server.OnGetDocument = [this](THttpServer*, THttpConnection* C, THttpGetFlag& Flags) {
      ++GetCalls;
      if (C->Path == "/echo") {
        C->AnswerString(Flags, "", "text/plain", "X-Test: yes\r\n",
                        C->Method + " " + C->Path + "?" + C->Params);
      } else if (C->Path == "/items") {
        std::string Text = C->PeerAddr + "|" + C->RequestCookies + "|" + C->RequestContentType;
        for (const auto& Line : C->RequestHeader)
          Text += "|" + Line;
        C->AnswerString(Flags, "", "text/plain", "", Text);
      } else if (C->Path == "/late") {
        // Answered from a later turn of the loop, after the pipelined requests have arrived.
        Flags = hgWillSendMySelf;
        // The posted task runs on a later turn of the loop, after the handler has returned with
        // hgWillSendMySelf.
        boost::asio::post(Ctx, [C] {
          THttpGetFlag F = hgWillSendMySelf;
          C->AnswerString(F, "", "text/plain", "", "late");
        });
      } else if (C->Path == "/boom") {
        throw std::runtime_error("handler failure");
      } else if (C->Path == "/close") {
        C->CloseDelayed();
      } else if (C->Path.rfind("/long/", 0) == 0) {
        C->AnswerString(Flags, "", "text/plain", "", std::to_string(C->Path.size()));
      } else if (C->Path == "/status") {
        // No content type is given, so the answer carries the server's default of text/html.
        C->AnswerString(Flags, "418 I'm a teapot", "", "", "tea");
      }
    };
    Server.OnPostDocument = [this](THttpServer*, THttpConnection* C, THttpGetFlag& Flags) {
      // The server preset the flag: 403 for a path with "..", otherwise 404, and leaving it means
      // the body is refused.
      EXPECT_EQ(Flags, C->Path == "/../x" ? hg403 : hg404);
      // Only hgAcceptData makes the server deliver the body through OnPostedData.
      if (C->Path == "/upload" || C->Path == "/upload-big" || C->Path == "/upload-throw") {
        Flags = hgAcceptData;
        auto* T = static_cast<TTestConnection*>(C);
        T->Body.clear();
        T->ReadSize = C->Path == "/upload-big" ? 65536 : 7;
      } else if (C->Path == "/forbid") {
        Flags = hg403;
      } else if (C->Path == "/answer-now") {
        C->AnswerString(Flags, "", "text/plain", "", "now");
      }
    };
    // Called as body bytes become available. Each call takes at most ReadSize bytes, so one body
    // needs many calls: 44 bytes in 7-byte reads take at least 7.
    Server.OnPostedData = [this](THttpServer*, THttpConnection* C, int) {
      auto* T = static_cast<TTestConnection*>(C);
      // Thrown before the counter, so a failing upload never adds to PostedDataCalls.
      if (C->Path == "/upload-throw")
        throw std::runtime_error("upload failure");
      ++PostedDataCalls;
      std::string Chunk(T->ReadSize, '\0');
      int64_t N = C->Receive(Chunk.data(), Chunk.size());
      if (N > 0)
        T->Body.append(Chunk.data(), static_cast<std::size_t>(N));
      // Done when the gathered size equals Content-Length. PostedDataReceived comes before the
      // answer, and bodies over 1000 bytes are echoed as "size:hash" to keep answers small.
      if (static_cast<int64_t>(T->Body.size()) == C->RequestContentLength) {
        C->PostedDataReceived();
        THttpGetFlag F = hgAcceptData;
        std::string Echo = T->Body.size() > 1000
                               ? std::to_string(T->Body.size()) + ":" +
                                     std::to_string(std::hash<std::string>{}(T->Body))
                               : T->Body;
        C->AnswerString(F, "", "text/plain", "", Echo);
      }
    };
  }

  // Polls the server's state from its own thread until Pred holds or a few seconds pass.
  template <class TPred> bool Eventually(TPred Pred) {
    // 500 tries 10 ms apart, about five seconds. OnLoop runs Pred on the server's thread, so
    // server state is read without racing it.
    for (int I = 0; I < 500; ++I) {
      if (OnLoop(Pred))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  uint64_t Held() {
    return OnLoop([this] { return Server.BodyBytesHeld(); });
  }
  void RecordLimits() {
    // OnLimit is called on the server's thread, so the mutex guards LimitLines against the test
    // thread's reads.
    Server.OnLimit = [this](std::string_view Line) {
      std::lock_guard Lock(LimitMutex);
      LimitLines.emplace_back(Line);
    };
  }
  bool LimitReported(std::string_view Part) {
    std::lock_guard Lock(LimitMutex);
    for (const auto& Line : LimitLines)
      if (Line.find(Part) != std::string::npos)
        return true;
    return false;
  }

  // Atomic because handlers increment these on the server's thread while the test reads them.
  std::atomic<int> GetCalls{0};
  std::atomic<int> PostedDataCalls{0};
  std::mutex LimitMutex;
  std::vector<std::string> LimitLines;
};

// Content-Length is taken from Body, and Extra header lines go before the blank line that ends the
// head.
std::string Post(std::string_view Target, std::string_view Body, std::string_view Extra = {}) {
  return "POST " + std::string(Target) +
         " HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n" +
         std::string(Extra) + "\r\n" + std::string(Body);
}

// The query reaches the handler undecoded, including "%7B" and a second '?'.
TEST_F(HttpServerTest, RequestItemsReachTheHandlerAsReceived) {
  StartServer();
  TClient C(Port);
  C.Send("GET /echo?a=1&b=%7B?x HTTP/1.1\r\nHost: t\r\n\r\n");
  TResponse R = C.Read();
  EXPECT_EQ(R.Status, 200);
  EXPECT_EQ(R.Body, "GET /echo?a=1&b=%7B?x");
  EXPECT_EQ(R.Header("content-type"), "text/plain");
  EXPECT_EQ(R.Header("x-test"), "yes");

  // The two Cookie lines are joined with "; ", and RequestHeader keeps every line in arrival
  // order, Host included.
  C.Send("GET /items HTTP/1.1\r\nHost: t\r\nCookie: a=1\r\nshuntflag: 12\r\nCookie: b=2\r\n"
         "Content-Type: text/x\r\n\r\n");
  EXPECT_EQ(C.Read().Body, "127.0.0.1|a=1; b=2|text/x|Host: t|Cookie: a=1|shuntflag: 12|"
                           "Cookie: b=2|Content-Type: text/x");
  // An absolute-form target is reduced to its path and query.
  C.Send("GET http://example.test/echo?q HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(C.Read().Body, "GET /echo?q");
  C.Send(Get("/status"));
  R = C.Read();
  EXPECT_EQ(R.StatusLine, "HTTP/1.1 418 I'm a teapot");
  EXPECT_EQ(R.Header("content-type"), "text/html");
}

TEST_F(HttpServerTest, PipelinedAnswersKeepRequestOrder) {
  StartServer();
  TClient C(Port);
  // The first answer is written late; the others must still wait behind it.
  C.Send(Get("/late") + Get("/echo?2") + Get("/index.htm") + Get("/missing") +
         Post("/upload", "body") + Get("/echo?6"));
  // /late is answered only after its handler returns, yet the five answers behind it still come
  // out in request order.
  EXPECT_EQ(C.Read().Body, "late");
  EXPECT_EQ(C.Read().Body, "GET /echo?2");
  EXPECT_EQ(C.Read().Body, "<p>home</p>");
  EXPECT_EQ(C.Read().Status, 404);
  EXPECT_EQ(C.Read().Body, "body");
  EXPECT_EQ(C.Read().Body, "GET /echo?6");
}

// In HTTP/1.1 the connection stays open with no Connection header in the answer, while 1.0 closes
// unless the client asks for keep-alive.
TEST_F(HttpServerTest, KeepAliveFollowsVersionAndConnectionHeader) {
  StartServer();
  struct TCase {
    std::string Request;
    std::string Connection; // expected header in the answer
    bool StaysOpen;
  } Cases[] = {
      {"GET /echo HTTP/1.1\r\nHost: t\r\n\r\n", "", true},
      {"GET /echo HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n", "close", false},
      {"GET /echo HTTP/1.0\r\n\r\n", "close", false},
      {"GET /echo HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "keep-alive", true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Request);
    TClient C(Port);
    C.Send(Case.Request);
    TResponse R = C.Read();
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Header("connection"), Case.Connection);
    if (Case.StaysOpen) {
      C.Send(Case.Request);
      EXPECT_EQ(C.Read().Body, "GET /echo?");
    } else {
      EXPECT_TRUE(C.ClosedByServer());
    }
  }
}

// Unknown methods get 501 and keep the connection. Missing or chunked lengths, bad request lines,
// differing Content-Lengths and a 1.1 request without Host get a closing answer.
TEST_F(HttpServerTest, MalformedAndUnsupportedRequests) {
  StartServer();
  struct TCase {
    std::string Request;
    int Status;
    bool Closes;
  } Cases[] = {
      {"DELETE /echo HTTP/1.1\r\nHost: t\r\n\r\n", 501, false},
      {"PUT /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc", 501, false},
      {"POST /upload HTTP/1.1\r\nHost: t\r\n\r\n", 411, true},
      {"POST /upload HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       411, true},
      {"hello there\r\n\r\n", 400, true},
      {"GET * HTTP/1.1\r\nHost: t\r\n\r\n", 400, true},
      {"GET /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400,
       true},
      // HTTP/1.1 requires Host; HTTP/1.0 predates it.
      {"GET /echo HTTP/1.1\r\n\r\n", 400, true},
      {"POST /upload HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 400, true},
      {"GET /echo HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 200, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Request);
    TClient C(Port);
    C.Send(Case.Request);
    TResponse R = C.Read();
    EXPECT_EQ(R.Status, Case.Status);
    if (Case.Closes) {
      EXPECT_EQ(R.Header("connection"), "close");
      EXPECT_TRUE(C.ClosedByServer());
    } else {
      // Any body was skipped: the next request on the connection is read correctly.
      C.Send(Get("/echo"));
      EXPECT_EQ(C.Read().Body, "GET /echo?");
    }
  }
}

// The 1 MiB limit covers the request line and all header lines together.
TEST_F(HttpServerTest, HeadLimitIsOneMebibyteForTheWholeHead) {
  StartServer();
  const std::size_t Limit = 1 << 20;
  // Fixed is 32 bytes, so HeadOfSize(N) has a path of N - 26 characters ("/long/" plus N - 32 x's)
  // and a head of exactly N bytes.
  auto HeadOfSize = [](std::size_t Size) {
    std::string Fixed = "GET /long/ HTTP/1.1\r\nHost: t\r\n\r\n";
    return "GET /long/" + std::string(Size - Fixed.size(), 'x') + " HTTP/1.1\r\nHost: t\r\n\r\n";
  };
  {
    TClient C(Port);
    C.Send(Get("/long/" + std::string(900 * 1024, 'y')));
    // The path is "/long/" plus 900 KiB of y's, 921606 characters.
    EXPECT_EQ(C.Read().Body, std::to_string(900 * 1024 + 6));
    std::string Exact = HeadOfSize(Limit);
    ASSERT_EQ(Exact.size(), Limit);
    C.Send(Exact);
    // A head of exactly the limit is accepted, and the connection still serves the next request.
    EXPECT_EQ(C.Read().Body, std::to_string(Limit - 26));
    C.Send(Get("/echo"));
    EXPECT_EQ(C.Read().Body, "GET /echo?");
  }
  {
    TClient C(Port);
    // One byte over the limit gets 431 and the connection is closed.
    C.Send(HeadOfSize(Limit + 1));
    TResponse R = C.Read();
    EXPECT_EQ(R.Status, 431);
    EXPECT_TRUE(C.ClosedByServer());
  }
  {
    // Many header lines count as well, not just a long path.
    TClient C(Port);
    // Each filler line is 112 bytes, added until their sum alone passes the limit.
    std::string Lines;
    while (Lines.size() <= Limit)
      Lines += "X-Filler: " + std::string(100, 'z') + "\r\n";
    C.Send(Get("/echo", Lines));
    EXPECT_EQ(C.Read().Status, 431);
  }
}

TEST_F(HttpServerTest, PostBodyArrivesInChunksIncludingBytesSentWithTheHead) {
  StartServer();
  TClient C(Port);
  std::string Body = "0123456789abcdefghijklmnopqrstuvwxyz-the-end";
  std::string Request = Post("/upload", Body);
  // Head and the first part of the body in one packet, then the rest in pieces.
  std::size_t HeadAndSome = Request.size() - Body.size() + 10;
  // The first packet carries the head plus 10 body bytes, then 20 more follow, then the last 14
  // with the next GET.
  C.Send(Request.substr(0, HeadAndSome));
  C.Send(Request.substr(HeadAndSome, 20));
  C.Send(Request.substr(HeadAndSome + 20) + Get("/echo?after"));
  EXPECT_EQ(C.Read().Body, Body);
  EXPECT_EQ(C.Read().Body, "GET /echo?after");
  // At 7 bytes per read the 44-byte body takes at least 6 calls.
  EXPECT_GE(PostedDataCalls.load(), static_cast<int>(Body.size() / 7));

  // The whole body already read with the head, far more than one turn of small reads takes.
  std::string Long(900, 'L');
  // The 900-byte body arrives with its head, yet needs at least 129 seven-byte reads, so delivery
  // must continue beyond the first read.
  C.Send(Post("/upload", Long) + Get("/echo?last"));
  EXPECT_EQ(C.Read().Body, Long);
  EXPECT_EQ(C.Read().Body, "GET /echo?last");
}

// A 3 MiB body is sent from its own thread so writing and reading at once cannot block each other
// on full socket buffers.
TEST_F(HttpServerTest, LargeBodyIsDeliveredWhole) {
  StartServer();
  // The bytes vary and include zeros, so any lost or reordered chunk changes the hash.
  std::string Body(3 << 20, '\0');
  for (std::size_t I = 0; I < Body.size(); ++I)
    Body[I] = static_cast<char>((I * 7919) >> 3);
  TClient C(Port);
  std::thread Sender([&] { C.Send(Post("/upload-big", Body) + Get("/echo")); });
  TResponse R = C.Read();
  Sender.join();
  EXPECT_EQ(R.Body,
            std::to_string(Body.size()) + ":" + std::to_string(std::hash<std::string>{}(Body)));
  EXPECT_EQ(C.Read().Body, "GET /echo?");
}

// A body is refused in four ways: no handler branch (404), an explicit 403, an answer given at
// once, or a ".." path. In each case the 200000 bytes are skipped and the following GET is still
// read.
TEST_F(HttpServerTest, RefusedBodyIsDiscardedThenTheConnectionGoesOn) {
  StartServer();
  struct TCase {
    std::string Path;
    int Status;
  } Cases[] = {{"/refuse", 404}, {"/forbid", 403}, {"/answer-now", 200}, {"/../x", 403}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Path);
    TClient C(Port);
    std::string Body(200000, 'b');
    std::thread Sender([&] { C.Send(Post(Case.Path, Body) + Get("/echo")); });
    EXPECT_EQ(C.Read().Status, Case.Status);
    EXPECT_EQ(C.Read().Body, "GET /echo?");
    Sender.join();
  }
  // No refused body ever reaches OnPostedData.
  EXPECT_EQ(PostedDataCalls.load(), 0);
}

TEST_F(HttpServerTest, ExpectContinueOnlyWhenTheBodyIsWanted) {
  StartServer();
  {
    TClient C(Port);
    // The interim 100 Continue is sent only after the handler accepted the body; the client then
    // sends it.
    C.Send("POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    TResponse Interim = C.Read();
    EXPECT_EQ(Interim.StatusLine, "HTTP/1.1 100 Continue");
    C.Send("hello");
    EXPECT_EQ(C.Read().Body, "hello");
  }
  {
    TClient C(Port);
    // Refused before the body: the answer is 404 with close, since the server cannot tell whether
    // body bytes will follow.
    C.Send("POST /refuse HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
    TResponse R = C.Read();
    EXPECT_EQ(R.Status, 404);
    // The client may or may not send the body now; the connection cannot be reused.
    EXPECT_EQ(R.Header("connection"), "close");
    EXPECT_TRUE(C.ClosedByServer());
  }
}

TEST_F(HttpServerTest, CloseDelayedSendsEarlierAnswersThenCloses) {
  StartServer();
  TClient C(Port);
  C.Send(Get("/echo?1") + Get("/close") + Get("/echo?3"));
  EXPECT_EQ(C.Read().Body, "GET /echo?1");
  // The answer for /echo?1 arrives, /close gets none, and /echo?3 is never answered.
  EXPECT_TRUE(C.ClosedByServer());
}

TEST_F(HttpServerTest, HandlerExceptionClosesOnlyItsConnection) {
  StartServer();
  TClient Other(Port);
  Other.Send(Get("/echo?other"));
  EXPECT_EQ(Other.Read().Body, "GET /echo?other");
  // A throwing GET handler and a throwing POST data handler each close only their own connection;
  // the answer queued before the throw is still sent.
  for (std::string Request : {Get("/echo?1") + Get("/boom"), Post("/upload-throw", "abc")}) {
    SCOPED_TRACE(Request);
    TClient C(Port);
    C.Send(Request);
    if (Request.rfind("GET", 0) == 0) {
      EXPECT_EQ(C.Read().Body, "GET /echo?1");
    }
    EXPECT_TRUE(C.ClosedByServer());
  }
  Other.Send(Get("/echo?again"));
  EXPECT_EQ(Other.Read().Body, "GET /echo?again");
}

TEST_F(HttpServerTest, StopClosesClientsAndStartListensAgain) {
  StartServer();
  TClient C(Port);
  C.Send(Get("/echo"));
  C.Read();
  EXPECT_EQ(OnLoop([this] { return Server.ClientCount(); }), 1u);
  // Stop runs on the loop thread; afterwards new connections are refused, which the TClient
  // constructor reports by throwing.
  OnLoop([this] { Server.Stop(); });
  EXPECT_TRUE(C.ClosedByServer());
  EXPECT_FALSE(OnLoop([this] { return Server.Listening(); }));
  EXPECT_EQ(OnLoop([this] { return Server.ClientCount(); }), 0u);
  EXPECT_THROW(TClient{Port}, std::runtime_error);

  // Port is set to the number used before so clients can connect to the same place again.
  OnLoop([this] {
    Server.Port = std::to_string(Port);
    Server.Start();
  });
  TClient Again(Port);
  EXPECT_EQ(EchoStatus(Again), 200);
}

TEST_F(HttpServerTest, StartFailsOnTakenPortOrBadSettings) {
  StartServer();
  for (auto [Addr, PortText] :
       {std::pair<std::string, std::string>{"127.0.0.1", std::to_string(Port)},
        {"0.0.0.0", std::to_string(Port)},
        {"127.0.0.1", "http"},
        {"127.0.0.1", "70000"},
        {"127.0.0.1", ""},
        {"no-such-address", "0"}}) {
    SCOPED_TRACE(Addr + ":" + PortText);
    boost::asio::io_context OtherCtx;
    THttpServer Other(OtherCtx);
    Other.Addr = Addr;
    Other.Port = PortText;
    EXPECT_THROW(Other.Start(), std::runtime_error);
    EXPECT_FALSE(Other.Listening());
  }
}

TEST_F(HttpServerTest, ClientsBeyondTheCapAreTurnedAway) {
  Server.MaxClients = 2;
  StartServer();
  auto First = std::make_unique<TClient>(Port);
  TClient Second(Port);
  for (TClient* C : {First.get(), &Second})
    EXPECT_EQ(EchoStatus(*C), 200);
  {
    // The third client sends nothing and still gets 503 before being closed.
    TClient Third(Port);
    TResponse R = Third.Read();
    EXPECT_EQ(R.Status, 503);
    EXPECT_TRUE(Third.ClosedByServer());
  }
  First.reset();
  // Waits up to about five seconds for the closed first client to leave the count, then a new
  // client fits.
  for (int I = 0; I < 500 && OnLoop([this] { return Server.ClientCount(); }) > 1; ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  TClient Fourth(Port);
  EXPECT_EQ(EchoStatus(Fourth), 200);
}

TEST_F(HttpServerTest, IdleAndSlowHeadConnectionsAreClosed) {
  Server.IdleTimeout = std::chrono::seconds(1);
  Server.HeaderTimeout = std::chrono::seconds(1);
  StartServer();
  TClient Idle(Port);
  Idle.Send(Get("/echo"));
  Idle.Read();
  TClient Slow(Port);
  // The head stops mid-line, so only the header timeout can end this connection.
  Slow.Send("GET /echo HTTP/1.1\r\nHost:");
  EXPECT_TRUE(Idle.ClosedByServer());
  EXPECT_TRUE(Slow.ClosedByServer());
}

} // namespace
} // namespace tarvo::test

namespace tarvo::test {
namespace {

TEST_F(HttpServerTest, HeadRunsTheHandlerAndLeavesOutOnlyTheBody) {
  StartServer();
  TClient C(Port);
  C.Send("HEAD /echo?x HTTP/1.1\r\nHost: t\r\n\r\n");
  TResponse R = C.Read(true);
  EXPECT_EQ(R.Status, 200);
  // The content-length is that of the body a GET would have had: "HEAD /echo?x" is 12 bytes.
  EXPECT_EQ(R.Header("content-length"), std::to_string(std::string("HEAD /echo?x").size()));
  EXPECT_EQ(R.Header("x-test"), "yes");
  // Not a byte of the body followed: the next answer starts where the head ended.
  C.Send(Get("/echo"));
  EXPECT_EQ(C.Read().Body, "GET /echo?");
  // Two handler calls, one for HEAD and one for GET: HEAD runs the handler like any GET.
  EXPECT_EQ(GetCalls.load(), 2);
}

TEST_F(HttpServerTest, BodiesSlowerThanTheFloorAreCutOff) {
  Server.BodyGrace = std::chrono::seconds(1);
  Server.BodyMinRate = 1024;
  RecordLimits();
  StartServer();
  TClient Stalled(Port), Skipped(Port), Paced(Port);
  // Declares 100000 body bytes but sends 4, far below 1024 bytes per second after the 1 s grace.
  Stalled.Send("POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: 100000\r\n\r\nsome");
  // A body nobody wants, skipped after the answer, is held to the same floor.
  Skipped.Send("GET /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 100000\r\n\r\nsome");
  // The floor holds over a sliding window: 16 KiB at once buy no pause past it.
  const std::string Body(20 * 1024, 'p');
  // 20 KiB at 1024 bytes/s would need about 20 s, so the early burst cannot cover the stall that
  // follows.
  std::string Request = Post("/upload", Body);
  // All but the last 4 KiB are sent at once and the rest never, so the rate over the last second
  // falls to zero.
  const std::size_t Early = Request.size() - 4 * 1024;
  Paced.Send(Request.substr(0, Early));

  // The unwanted body is skipped only after the answer, so the 200 comes first and the close
  // follows.
  EXPECT_EQ(Skipped.Read().Status, 200);
  EXPECT_EQ(Stalled.Read().Status, 408);
  EXPECT_TRUE(Stalled.ClosedByServer());
  EXPECT_TRUE(Skipped.ClosedByServer());
  EXPECT_EQ(Paced.Read().Status, 408);
  EXPECT_TRUE(Paced.ClosedByServer());
  EXPECT_EQ(Held(), 0u);
  EXPECT_TRUE(LimitReported("slower than 1024 bytes/s over the last 1 s"));
}

TEST_F(HttpServerTest, BodiesPastTheTotalCapGet503AndEveryEndGivesTheShareBack) {
  Server.MaxBodyBytesTotal = 1000;
  RecordLimits();
  StartServer();
  auto Stalled = std::make_unique<TClient>(Port);
  std::string Request = Post("/upload", std::string(600, 's'));
  // Sends the head and 100 of 600 body bytes; the server reserves the full declared 600 at once.
  Stalled->Send(Request.substr(0, Request.size() - 500));
  // Held counts declared lengths, not bytes received.
  ASSERT_TRUE(Eventually([this] { return Server.BodyBytesHeld() == 600; }));
  {
    TClient Over(Port);
    // 600 held plus 401 exceeds 1000, so this body is refused with 503 and a closing connection.
    Over.Send(Post("/upload", std::string(401, 'o')));
    TResponse R = Over.Read();
    EXPECT_EQ(R.Status, 503);
    EXPECT_EQ(R.Header("connection"), "close");
    EXPECT_TRUE(Over.ClosedByServer());
  }
  {
    TClient Fits(Port);
    // 600 plus 400 is exactly 1000, which still fits.
    Fits.Send(Post("/upload", std::string(400, 'f')) + Get("/echo"));
    EXPECT_EQ(Fits.Read().Body, std::string(400, 'f'));
    EXPECT_EQ(Fits.Read().Body, "GET /echo?");
  }
  // The finished 400-byte body gave its share back, leaving the stalled client's 600.
  EXPECT_EQ(Held(), 600u);
  EXPECT_TRUE(LimitReported("gets 503"));

  // A client that goes away and a handler that fails both end their bodies.
  Stalled->Reset();
  // The client reset frees its 600 bytes.
  EXPECT_TRUE(Eventually([this] { return Server.BodyBytesHeld() == 0; }));
  {
    TClient Failing(Port);
    // 1000 bytes fill the whole cap; the throwing handler must still free them, or the final
    // 1000-byte upload would be refused.
    Failing.Send(Post("/upload-throw", std::string(1000, 't')));
    EXPECT_TRUE(Failing.ClosedByServer());
  }
  EXPECT_EQ(Held(), 0u);
  TClient Whole(Port);
  Whole.Send(Post("/upload", std::string(1000, 'w')));
  EXPECT_EQ(Whole.Read().Body, std::string(1000, 'w'));
  EXPECT_EQ(Held(), 0u);
}

TEST_F(HttpServerTest, ConnectionsPerAddressAreCappedExceptForTrustedProxies) {
  Server.MaxConnectionsPerAddress = 2;
  RecordLimits();
  StartServer();
  auto First = std::make_unique<TClient>(Port);
  TClient Second(Port);
  for (TClient* C : {First.get(), &Second})
    EXPECT_EQ(EchoStatus(*C), 200);
  {
    // Sends its request at once, as real clients do, and still reads the answer.
    TClient Third(Port);
    Third.Send(Get("/echo"));
    TResponse R = Third.Read();
    EXPECT_EQ(R.Status, 503);
    EXPECT_TRUE(Third.ClosedByServer());
  }
  EXPECT_TRUE(LimitReported("127.0.0.1 has 2 connections open"));
  // The second argument binds the client's local address, so this one counts as another address.
  TClient Elsewhere(Port, "127.0.0.2");
  EXPECT_EQ(EchoStatus(Elsewhere), 200);

  // A closed connection frees its place.
  First.reset();
  // Two remain after First closes, Second and Elsewhere, leaving room for one more from 127.0.0.1.
  ASSERT_TRUE(Eventually([this] { return Server.ClientCount() == 2; }));
  TClient Again(Port);
  EXPECT_EQ(EchoStatus(Again), 200);

  // Restarting picks up the new TrustedProxies list.
  OnLoop([this] {
    Server.Stop();
    Server.Port = std::to_string(Port);
    Server.TrustedProxies = {"::ffff:127.0.0.1", "not an address"};
    Server.Start();
  });
  // Four connections from one trusted proxy, double the per-address cap, are all served.
  std::vector<std::unique_ptr<TClient>> Proxied;
  for (int I = 0; I < 4; ++I) {
    Proxied.push_back(std::make_unique<TClient>(Port));
    EXPECT_EQ(EchoStatus(*Proxied.back()), 200) << I;
  }
}

TEST_F(HttpServerTest, AFloodFromOneAddressCannotFillTheClientCap) {
  Server.MaxConnectionsPerAddress = 1;
  Server.MaxClients = 300;
  StartServer();
  // Refused clients that never read nor close: their lingering refusals are bounded, the rest
  // are turned away at once.
  std::vector<std::unique_ptr<TClient>> Flood;
  // 400 clients from one address, more than MaxClients, connect without reading or closing.
  for (int I = 0; I < 400; ++I)
    Flood.push_back(std::make_unique<TClient>(Port));
  EXPECT_EQ(Flood.back()->Read().Status, 503);
  TClient Elsewhere(Port, "127.0.0.2");
  EXPECT_EQ(EchoStatus(Elsewhere), 200);
  // Refused clients may linger only in bounded number, so the count stays below the cap.
  EXPECT_LT(OnLoop([this] { return Server.ClientCount(); }), 300u);
}

TEST_F(HttpServerTest, AFullClientCapTakesANewcomerBeforeAnAddressPastItsShare) {
  Server.MaxClients = 4;
  RecordLimits();
  StartServer();
  std::vector<std::unique_ptr<TClient>> Hog;
  for (int I = 0; I < 3; ++I) {
    Hog.push_back(std::make_unique<TClient>(Port));
    EXPECT_EQ(EchoStatus(*Hog.back()), 200) << I;
  }
  TClient Other(Port, "127.0.0.2");
  EXPECT_EQ(EchoStatus(Other), 200);
  // Full: the address that holds three gives one up for a newcomer.
  TClient Newcomer(Port, "127.0.0.3");
  // The full cap still admits the newcomer by closing one connection of the address holding the
  // most.
  EXPECT_EQ(EchoStatus(Newcomer), 200);
  EXPECT_TRUE(LimitReported("one of the 3 of 127.0.0.1 is closed for a newcomer"));
  // Exactly one of the three hog clients was closed, so two still answer.
  int Served = 0;
  for (auto& C : Hog) {
    try {
      Served += EchoStatus(*C) == 200 ? 1 : 0;
    } catch (const std::exception&) { // the one closed
    }
  }
  EXPECT_EQ(Served, 2);
  // Now no address holds more than the newcomer's would: the newcomer is the one refused.
  ASSERT_TRUE(Eventually([this] { return Server.ClientCount() == 4; }));
  // Now .1 holds 2 and .2 and .3 hold 1 each. A second .2 connection would hold as many as the
  // largest, so the newcomer is refused this time.
  TClient Refused(Port, "127.0.0.2");
  EXPECT_EQ(Refused.Read().Status, 503);
  EXPECT_EQ(EchoStatus(Other), 200);
  EXPECT_EQ(EchoStatus(Newcomer), 200);
}

// The address handlers see is taken from X-Forwarded-For only when the peer is a trusted proxy.
TEST_F(HttpServerTest, TrustedProxiesNameTheClientInXForwardedFor) {
  Server.MaxConnectionsPerAddress = 1;
  Server.TrustedProxies = {"127.0.0.1", "127.0.0.4"};
  StartServer();
  struct TCase {
    const char* From;
    std::string Forwarded; // "" sends no header
    std::string Seen;      // the address handlers see
  } Cases[] = {
      {"127.0.0.1", "10.0.0.1", "10.0.0.1"},
      {"127.0.0.1", "6.6.6.6, 10.0.0.2", "10.0.0.2"}, // what the client wrote itself is ignored
      {"127.0.0.1", "10.0.0.3, 127.0.0.4", "10.0.0.3"}, // so is a hop through a trusted proxy
      {"127.0.0.1", "::ffff:10.0.0.5", "10.0.0.5"},
      {"127.0.0.1", "not an address", "127.0.0.1"},
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.2", "10.0.0.6", "127.0.0.2"}, // not a trusted proxy: the header means nothing
  };
  // The rightmost entry that is not itself a trusted proxy is used, and a mapped IPv4 form is
  // shortened. An entry that does not parse, or a missing header, leaves the proxy's own address.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string(Case.From) + " forwarding " + Case.Forwarded);
    TClient C(Port, Case.From);
    C.Send("GET /items HTTP/1.1\r\nHost: t\r\n" +
           (Case.Forwarded.empty() ? "" : "X-Forwarded-For: " + Case.Forwarded + "\r\n") +
           "\r\n");
    TResponse R = C.Read();
    EXPECT_EQ(R.Status, 200);
    // /items puts the address before the first '|'.
    EXPECT_EQ(R.Body.substr(0, R.Body.find('|')), Case.Seen);
  }
  // The connection cap counts the forwarded client: its second connection through the proxy
  // is refused, another client's is not, and a connection that carries another client's
  // request next counts for that one.
  const std::string Ask = "GET /echo HTTP/1.1\r\nHost: t\r\nX-Forwarded-For: 10.0.0.9\r\n\r\n";
  TClient First(Port);
  First.Send(Ask);
  EXPECT_EQ(First.Read().Status, 200);
  {
    TClient Second(Port);
    Second.Send(Ask);
    EXPECT_EQ(Second.Read().Status, 503);
  }
  TClient Third(Port);
  Third.Send("GET /echo HTTP/1.1\r\nHost: t\r\nX-Forwarded-For: 10.0.0.8\r\n\r\n");
  EXPECT_EQ(Third.Read().Status, 200);
  First.Send("GET /echo HTTP/1.1\r\nHost: t\r\nX-Forwarded-For: 10.0.0.7\r\n\r\n");
  EXPECT_EQ(First.Read().Status, 200);
  TClient Fourth(Port);
  Fourth.Send(Ask);
  EXPECT_EQ(Fourth.Read().Status, 200);
}

} // namespace
} // namespace tarvo::test
