// The GET router on the real server: what a static path may reach, app pages, and the answers
// to malformed commands.
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::test {
namespace {

// One server is shared by every test in the suite. It is started once and stopped once, through
// the static pointer S.
class Router : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // With redir, an empty path and old.qx both serve demo.qx, as AppPagesDefaultAppAndRedirects
    // expects. TARVO_MONITOR points the server at the monitor socket path.
    S = new TServerProcess(TServerOptions{
        .Args = {"--debug"},
        .ConfigJson = R"({"port": 0, "redir": [["", "demo.qx"], ["old.qx", "demo.qx"]]})",
        .Env = {{"TARVO_MONITOR", TMonitorSocket::PathOf(MonitorName())}}});
    // These files are written before the start. secret.txt sits in the home but outside what may
    // be served; page.HTML and media/a.png sit inside it.
    S->WriteHomeFile("secret.txt", "secret");
    S->WriteHomeFile("page.HTML", "<p>page</p>");
    S->WriteHomeFile("media/a.png", "png");
    ASSERT_TRUE(S->Start()) << S->Stderr();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(S->Stop(), 0);
    delete S;
  }
  // The pid in the name keeps concurrent test runs from sharing one monitor socket.
  static std::string MonitorName() { return "tarvo-router-test-" + std::to_string(::getpid()); }
  static inline TServerProcess* S = nullptr;
};

TEST_F(Router, StaticPathsStayInsideTheWhitelist) {
  struct Case {
    const char* Path;
    int Status;
  };
  // Each path is fetched over HTTP. Encoded dots, slashes, backslashes, NUL, doubled slashes and
  // case changes must not reach secret.txt or leave the whitelist.
  for (auto [Path, Status] : std::initializer_list<Case>{{"/media/a.png", 200},
                                                         {"/page.HTML", 200},
                                                         {"/dist/axios.min.js", 200},
                                                         {"/Dist/axios.min.js", 404},
                                                         {"/media/missing.png", 404},
                                                         {"/config.json", 404},
                                                         {"/secret.txt", 404},
                                                         {"/%73ecret.txt", 404},
                                                         {"/apps/demo.dll", 404},
                                                         {"/dist/../secret.txt", 403},
                                                         {"/dist/%2e%2e/secret.txt", 403},
                                                         {"/dist%2f..%2fsecret.txt", 403},
                                                         {"/dist/%2E%2E%2Fsecret.txt", 403},
                                                         {"/dist/..%5csecret.txt", 403},
                                                         {"/dist/%u002e%u002e/secret.txt", 404},
                                                         {"//secret.txt", 404},
                                                         {"/media//a.png", 403},
                                                         {"/media/a.png/", 403},
                                                         {"/dist/..\\secret.txt", 403},
                                                         {"/../../etc/passwd", 403},
                                                         {"/dist/%00secret.txt", 403}}) {
    auto R = S->Get(Path);
    // Any refusal passes as 403 or 404. The table's status for a refused path records the answer
    // without requiring it.
    if (Status == 200)
      EXPECT_EQ(R.Status, 200) << Path;
    else
      EXPECT_TRUE(R.Status == 403 || R.Status == 404) << Path << " gave " << R.Status;
    // Whatever the status, no body may carry the secret file's text or a passwd-style "root:"
    // line.
    EXPECT_EQ(R.Body.find("secret"), std::string::npos) << Path;
    EXPECT_EQ(R.Body.find("root:"), std::string::npos) << Path;
  }
}

TEST_F(Router, AppPagesDefaultAppAndRedirects) {
  struct Case {
    const char* Path;
    const char* Url; // nullptr: no app page
  };
  for (auto [Path, Url] : std::initializer_list<Case>{{"/", "demo.qx"},
                                                      {"/old.qx", "demo.qx"},
                                                      {"/demo", "demo.qx"},
                                                      {"/demo.qx?a=1", "demo.qx"},
                                                      {"/other.qx", "other.qx"},
                                                      {"/nothing", nullptr}}) {
    auto R = S->Get(Path);
    // A nullptr Url means the path must give 404 and no app page.
    if (!Url) {
      EXPECT_EQ(R.Status, 404) << Path;
      continue;
    }
    EXPECT_EQ(R.Status, 200) << Path;
    EXPECT_EQ(R.Header("Content-Type").substr(0, 9), "text/html") << Path;
    // The page must name the app it serves as "url":"<app>", which proves the redirect and the
    // default app.
    EXPECT_NE(R.Body.find(std::string("\"url\":\"") + Url + "\""), std::string::npos) << Path;
  }
}

TEST_F(Router, MalformedCommandsGet404AndReachTheMonitor) {
  { // the first failure with a monitor listening, the others with none
    // The monitor is bound only inside this block, so the later requests fail with no one
    // listening, and the server must cope.
    TMonitorSocket Monitor(MonitorName());
    ASSERT_TRUE(Monitor.Bound());
    EXPECT_EQ(S->Get("/%7Bnot%20json%7D").Status, 404);
    char Buf[256];
    // One recv takes one message. Its text is two bytes per character, so every even-indexed byte
    // is kept. 21 characters give 42 bytes plus one trailing byte, and I + 1 < N skips that last
    // one.
    ssize_t N = ::recv(Monitor.Fd(), Buf, sizeof Buf, 0);
    std::string Text;
    for (ssize_t I = 0; I + 1 < N; I += 2)
      Text += Buf[I];
    EXPECT_EQ(Text, "[ERROR] OnGetDocument");
    EXPECT_EQ(N, 2 * 21 + 1);
  }

  // An unknown command kind and a non-numeric handle both give 404.
  EXPECT_EQ(S->Get("/%7B%22m%22:%22nothing%22%7D").Status, 404);
  EXPECT_EQ(S->Get("/%7B%22m%22:%22heart%22,%22i%22:%22abc%22%7D").Status, 404);
}

TEST_F(Router, DebugModeLogsTheRequestSteps) {
  // Each line is awaited for up to 5 s. "Params : (3 bytes)" is the length of the query "x=1".
  S->Get("/demo?x=1");
  for (const char* Line : {" -> Enter OnGetDocument", " -> Get ClientCnx", " -> Get sPath : demo",
                           " -> demo, Params : (3 bytes)", " -> Get iShunt"})
    EXPECT_TRUE(S->WaitForStdout(Line, std::chrono::seconds(5))) << Line;
}

} // namespace
} // namespace tarvo::test
