// The in-memory transport: the same dispatch as the sockets, driven without any socket and
// without running the io_context.
#include "http/MemoryConnection.h"
#include "http/StaticFiles.h"

#include "HttpTestSupport.h"

namespace tarvo::test {
namespace {

// An app connection class with a body buffer of its own, as the upload code has.
class TBufferedConnection : public THttpConnection {
public:
  // Collects body bytes across calls of OnPostedData, which reaches it through a dynamic_cast; a
  // plain THttpConnection falls back to a string local to one call, so its bytes never add up to a
  // complete body.
  std::string Data;
};

class HttpMemoryConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    char Template[] = "/tmp/tarvo-mem-XXXXXX";
    Root = ::mkdtemp(Template);
    WriteFile(Root / "doc" / "index.htm", "<p>home</p>");
    WriteFile(Root / "doc" / "big.bin", Big);
    WriteFile(Root / "secret.txt", "secret");
    Server.DocDir = (Root / "doc").string() + "/";
    // Only "/cmd" and "/boom" are handled here. Any other path leaves Flags as it came, so the
    // default document handling answers: "/" gives index.htm and "/nothing.htm" gives 404.
    Server.OnGetDocument = [](THttpServer* S, THttpConnection* C, THttpGetFlag& Flags) {
      EXPECT_EQ(C->Server(), S);
      if (C->Path == "/cmd")
        C->AnswerString(Flags, "", "", "", "done:" + C->Params);
      else if (C->Path == "/boom")
        throw std::runtime_error("handler failure");
    };
    // Reads the way the upload code does: at most what is missing, answer when complete.
    Server.OnPostDocument = [](THttpServer*, THttpConnection* C, THttpGetFlag& Flags) {
      // Bodies of 1 to 100 bytes are accepted, and larger ones get 403. A zero length leaves Flags
      // untouched, and the second block of RefusedBodiesAndFailingHandlers expects 404 for that.
      if (C->RequestContentLength > 0 && C->RequestContentLength <= 100) {
        Flags = hgAcceptData;
      } else if (C->RequestContentLength > 100) {
        Flags = hg403;
      }
    };
    Server.OnPostedData = [](THttpServer*, THttpConnection* C, int) {
      auto* B = dynamic_cast<TBufferedConnection*>(C);
      std::string Local;
      std::string& Data = B ? B->Data : Local;
      // Four bytes per call, so a body arrives over several calls.
      // FedBodyReachesAnAppConnectionInChunks expects Receive never to return bytes past
      // RequestContentLength.
      char Chunk[4];
      int64_t N = C->Receive(Chunk, sizeof Chunk);
      if (N <= 0)
        return;
      Data.append(Chunk, static_cast<std::size_t>(N));
      // The answer is given only when the collected size equals the announced length exactly.
      // PostedDataReceived comes first, before AnswerString.
      if (static_cast<int64_t>(Data.size()) == C->RequestContentLength) {
        C->PostedDataReceived();
        THttpGetFlag F = hgAcceptData;
        C->AnswerString(F, "", "text/plain", "", Data);
      }
    };
  }
  void TearDown() override { std::filesystem::remove_all(Root); }

  // Too large for the cache: read from the file for each answer.
  const std::string Big = [] {
    // CacheFileMax plus 1000 bytes keeps the file over the cache limit. The letters cycle with
    // period 23, so a chunk sent twice or out of place changes the body.
    std::string B(detail::TStaticFiles::CacheFileMax + 1000, '\0');
    for (std::size_t I = 0; I < B.size(); ++I)
      B[I] = static_cast<char>('a' + I % 23);
    return B;
  }();
  std::filesystem::path Root;
  boost::asio::io_context Ctx; // never run
  THttpServer Server{Ctx};
};

TEST_F(HttpMemoryConnectionTest, GetRunsRouterThenDefaultDocumentHandling) {
  struct TCase {
    std::string Method, Path, Params;
    std::string Status, Body;
  } Cases[] = {
      {"GET", "/cmd", "x=1", "200 OK", "done:x=1"},
      {"GET", "/", "", "200 OK", "<p>home</p>"},
      {"HEAD", "/", "", "200 OK", ""},
      {"GET", "/big.bin", "", "200 OK", Big},
      {"HEAD", "/big.bin", "", "200 OK", ""},
      {"GET", "/nothing.htm", "", "404 Not Found", ""},
      {"GET", "/../secret.txt", "", "403 Forbidden", ""},
      {"DELETE", "/", "", "501 Not Implemented", ""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Method + " " + Case.Path);
    // A fresh connection for each case, so that ASSERT_EQ on Answers.size() counts only this
    // case's answer.
    TMemoryConnection C(&Server);
    C.Method = Case.Method;
    C.Path = Case.Path;
    C.Params = Case.Params;
    C.Run();
    ASSERT_EQ(C.Answers.size(), 1u);
    EXPECT_EQ(C.Last().Status, Case.Status);
    if (Case.Status == "200 OK")
      EXPECT_EQ(C.Last().Body, Case.Body);
    else
      EXPECT_NE(C.Last().Body.find(Case.Status.substr(4)), std::string::npos);
    EXPECT_FALSE(C.Closed);
  }
}

TEST_F(HttpMemoryConnectionTest, FedBodyReachesAnAppConnectionInChunks) {
  // The app's own connection class is wrapped by TMemoryTransport, so the dynamic_cast in
  // OnPostedData finds Data and the bytes persist between calls.
  TBufferedConnection C;
  TMemoryTransport T(C, &Server);
  C.Method = "POST";
  C.Path = "/upload";
  C.RequestContentLength = 10;
  T.Feed("012");
  // Only 3 of the 10 bytes are available: the body is accepted and those bytes are handed out, but
  // no answer exists yet.
  T.Run();
  EXPECT_TRUE(T.Accepted);
  EXPECT_EQ(C.Data, "012");
  EXPECT_TRUE(T.Answers.empty());
  // More than the body: the rest belongs to whatever follows and is never handed out.
  T.Feed("3456789-next");
  EXPECT_EQ(C.Data, "0123456789");
  EXPECT_TRUE(T.DataReceived);
  EXPECT_EQ(T.Last().Body, "0123456789");
  EXPECT_EQ(T.Pending(), 5u);
}

TEST_F(HttpMemoryConnectionTest, RefusedBodiesAndFailingHandlers) {
  {
    TMemoryConnection C(&Server);
    C.Method = "POST";
    C.Path = "/upload";
    C.RequestContentLength = 1000;
    C.Run();
    EXPECT_FALSE(C.Accepted);
    EXPECT_EQ(C.Last().Status, "403 Forbidden");
  }
  {
    TMemoryConnection C(&Server);
    C.Method = "POST";
    C.Path = "/upload";
    C.Run();
    EXPECT_EQ(C.Last().Status, "404 Not Found");
  }
  {
    // A handler that throws ends with the connection closed and no answer written.
    TMemoryConnection C(&Server);
    C.Method = "GET";
    C.Path = "/boom";
    C.Run();
    EXPECT_TRUE(C.Closed);
    EXPECT_TRUE(C.Answers.empty());
  }
}

TEST_F(HttpMemoryConnectionTest, HandlersCanBeCalledDirectlyWithoutAServer) {
  // Built without a server, so AnswerString and Receive are exercised on their own. An empty
  // status and an empty content type come out as "200 OK" and "text/html".
  TMemoryConnection C;
  THttpGetFlag Flags = hgSendDoc;
  C.AnswerString(Flags, "", "", "Set-Cookie: a=1\r\n", "hi");
  // After the first answer, Flags reads hgWillSendMySelf, and this second answer is dropped.
  C.AnswerString(Flags, "500 Oops", "", "", "ignored: one answer per request");
  EXPECT_EQ(Flags, hgWillSendMySelf);
  ASSERT_EQ(C.Answers.size(), 1u);
  EXPECT_EQ(C.Last().Status, "200 OK");
  EXPECT_EQ(C.Last().ContType, "text/html");
  EXPECT_EQ(C.Last().Header, "Set-Cookie: a=1\r\n");
  EXPECT_EQ(C.Last().Body, "hi");
  C.Feed("abc");
  char Buf[8];
  EXPECT_EQ(C.Receive(Buf, sizeof Buf), 3);
  // Once the fed bytes are drained, Receive returns 0.
  EXPECT_EQ(C.Receive(Buf, sizeof Buf), 0);
  C.CloseDelayed();
  EXPECT_TRUE(C.Closed);
}

} // namespace
} // namespace tarvo::test
