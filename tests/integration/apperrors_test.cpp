// What an app's writer sees when the app's code fails: every exception thrown by app code is
// reported with the app, form, component and event where known and the exception's message, on
// the monitor, in the Debug log and (rate-limited) on stderr; the server keeps serving. In Debug
// mode the browser is told too, and a mistyped app address lists the apps there are.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The operator's monitor: an abstract datagram socket whose texts arrive as UTF-16LE.
class TMonitor {
public:
  TMonitor() : FSocket("tarvo-apperrors-" + std::to_string(::getpid())) {}
  const std::string& Name() const { return FSocket.Name(); }
  bool Bound() const { return FSocket.Bound(); }

  // Waits (a few seconds at most) for a text that starts with APrefix and returns it; empty
  // when none came.
  std::string Next(std::string_view APrefix) {
    char Buf[65536];
    for (ssize_t N; (N = ::recv(FSocket.Fd(), Buf, sizeof Buf, 0)) > 0;) {
      std::string Text;
      for (ssize_t I = 0; I + 1 < N; I += 2)
        Text += Buf[I]; // every report here is ASCII
      if (Text.starts_with(APrefix))
        return Text;
    }
    return {};
  }

private:
  TMonitorSocket FSocket;
};

class AppErrors : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    ASSERT_TRUE(Monitor.Bound());
    TServerOptions Options{.LinkApps = false, .Env = {{"TARVO_MONITOR", Monitor.Name()}}};
    if (Debug())
      Options.Args = {"--debug"};
    S = std::make_unique<TServerProcess>(Options);
    fs::create_directories(S->Home() / "apps");
    for (auto [From, To] : {std::pair{"apps/demo.dll", "demo.dll"},
                            {"tests/session-home/apps/nullform.dll", "nullform.dll"},
                            {"tests/session-home/apps/faulty.dll", "faulty.dll"},
                            {"tests/session-home/builds/reload_broken.dll", "broken.dll"},
                            {"tests/upload-home/apps/uploadnoexport.dll", "noload.dll"},
                            {"tests/session-home/builds/stale_nostamp.dll", "nostamp.dll"},
                            {"tests/session-home/builds/stale_oldstamp.dll", "oldstamp.dll"}})
      fs::copy_file(TServerProcess::BuildHome() / From, S->Home() / "apps" / To);
    ASSERT_TRUE(S->Start()) << S->Stderr();
  }
  void TearDown() override {
    if (S) {
      EXPECT_EQ(S->Stop(), 0) << S->Stderr();
    }
  }
  bool Debug() const { return GetParam(); }

  // The page an init answers with; empty without a 200 html answer.
  std::string InitPage(const std::string& AUrl, const std::string& AParams = "") {
    const auto R = S->Get(CommandPath(InitCommand(AUrl, AParams)));
    if (R.Status != 200)
      return {};
    const json A = json::parse(DecodeUriComponent(R.Body), nullptr, false);
    return A.is_object() && A.value("m", "") == "html" ? A.value("o", "") : "";
  }

  TMonitor Monitor;
  std::unique_ptr<TServerProcess> S;
};

constexpr const char* MissingApp = "tarvo web not exist !";

TEST_P(AppErrors, FailedInitsAreReportedAndNeverCrash) {
  struct TCase {
    const char* Url;
    const char* Params;
    const char* Report; // on the monitor
    const char* Shown;  // on the page in Debug mode
  } Cases[] = {
      {"faulty.qx", "ctor", "[ERROR] init: app faulty, event qxLoad: constructor says <no>",
       "The app failed: app faulty, event qxLoad: constructor says &lt;no&gt;"},
      {"faulty.qx", "load", "[ERROR] init: app faulty, event qxLoad: an exception of unknown type",
       "The app failed: app faulty, event qxLoad: an exception of unknown type"},
      {"nullform.qx", "", "[ERROR] init: app nullform, event qxLoad: qxLoad returned no form",
       "The app failed: app nullform, event qxLoad: qxLoad returned no form"},
      // Libraries that do not load, or lack the entry point: what the loader said.
      {"broken.qx", "", "[ERROR] init: app broken, event load: ", "undefined symbol"},
      {"noload.qx", "", "[ERROR] init: app noload, event load: the library has no qxLoad",
       "The app failed: app noload, event load: the library has no qxLoad"},
      // Built against other SDK headers: refused before any of its code is called.
      {"nostamp.qx", "",
       "[ERROR] init: app nostamp, event load: built against SDK headers older than this server",
       "The app failed: app nostamp, event load: built against SDK headers older than"},
      {"oldstamp.qx", "",
       "[ERROR] init: app oldstamp, event load: built against other SDK headers (layout 1, this "
       "server",
       "The app failed: app oldstamp, event load: built against other SDK headers (layout 1,"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Report);
    const std::string Page = InitPage(C.Url, C.Params);
    if (Debug()) {
      EXPECT_NE(Page.find(C.Shown), std::string::npos) << Page;
      EXPECT_EQ(Page.find(MissingApp), std::string::npos);
      EXPECT_TRUE(S->WaitForStdout(C.Report, std::chrono::seconds(5))) << "the Debug log";
    } else {
      EXPECT_NE(Page.find(MissingApp), std::string::npos) << Page;
    }
    EXPECT_TRUE(Monitor.Next("[ERROR]").starts_with(C.Report));
  }
  // stderr gets the first of a burst; the rest wait for the next period.
  EXPECT_NE(S->Stderr().find(Cases[0].Report), std::string::npos) << S->Stderr();
  // A failed init leaves nothing behind; the same app still makes forms.
  EXPECT_NE(SessionOf(InitPage("faulty.qx")).Handle, -1);
  EXPECT_NE(SessionOf(InitPage("demo.qx")).Handle, -1);
}

TEST_P(AppErrors, FailedHandlersNameTheirPlace) {
  const TSessionRef Session = SessionOf(InitPage("faulty.qx"));
  ASSERT_NE(Session.Handle, -1);
  const auto R = S->Get(
      CommandPath(json{{"m", "event"}, {"i", Session.Handle}, {"c", "Button1"}, {"e", "onclick"}}),
      Session.Headers());
  const std::string Report = "[ERROR] OnGetDocument: app faulty, form TFormFaulty, component "
                             "Button1, event onclick: click handler failed";
  EXPECT_EQ(Monitor.Next("[ERROR]"), Report);
  if (Debug()) {
    // The page shows it as an Element message; the text is a script string, not markup.
    ASSERT_EQ(R.Status, 200);
    const json A = json::parse(DecodeUriComponent(R.Body));
    EXPECT_EQ(A.value("m", ""), "update");
    EXPECT_EQ(A.value("o", ""), "this.$message({message: \"" + Report.substr(23) +
                                    "\", type: \"error\", duration: 0, showClose: true});");
  } else {
    EXPECT_EQ(R.Status, 404);
  }

  // The timer's tick as its page sends it: no event name.
  S->Get(CommandPath(json{{"m", "event"}, {"i", Session.Handle}, {"c", "Timer1"}}),
         Session.Headers());
  EXPECT_EQ(Monitor.Next("[ERROR]"),
            "[ERROR] OnGetDocument: app faulty, form TFormFaulty, component Timer1: tick failed");

  EXPECT_EQ(S->Get("/faulty.dll?x").Status, 404);
  EXPECT_EQ(Monitor.Next("[ERROR]"),
            "[ERROR] OnGetDocument: app faulty, event qxDirectInteraction: direct call failed");
  EXPECT_EQ(S->Post("/faulty.dll?x", "body").Status, 404);
  EXPECT_EQ(Monitor.Next("[ERROR]"),
            "[ERROR] OnPostDocument: app faulty, event qxDirectInteraction: direct call failed");

  // The session lives on.
  EXPECT_EQ(
      S->Get(CommandPath(json{{"m", "heart"}, {"i", Session.Handle}}), Session.Headers()).Status,
      200);
}

TEST_P(AppErrors, MistypedAddressGets404AndInDebugTheAppList) {
  const auto R = S->Get("/fautly");
  EXPECT_EQ(R.Status, 404);
  if (Debug()) {
    EXPECT_NE(R.Body.find("No app is named fautly"), std::string::npos) << R.Body;
    for (const char* App : {"broken", "demo", "faulty", "noload", "nullform"})
      EXPECT_NE(R.Body.find(std::string("<a href=\"/") + App + "\">"), std::string::npos) << App;
    EXPECT_NE(InitPage("fautly.qx").find("No app is named fautly"), std::string::npos);
  } else {
    EXPECT_EQ(R.Body.find("faulty"), std::string::npos);
    EXPECT_NE(InitPage("fautly.qx").find(MissingApp), std::string::npos);
  }
  // The name is shown as text, never as markup.
  const auto Marked = S->Get("/%3Cb%3Ex");
  EXPECT_EQ(Marked.Status, 404);
  EXPECT_EQ(Marked.Body.find("<b>"), std::string::npos) << Marked.Body;
}

INSTANTIATE_TEST_SUITE_P(, AppErrors, ::testing::Values(false, true),
                         [](const auto& AInfo) { return AInfo.param ? "Debug" : "Silence"; });

} // namespace
} // namespace tarvo::test
