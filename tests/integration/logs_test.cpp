// The log as an operator reads it, from the real server: every line of standard output and
// standard error in the documented shape (time, level, event, key=value pairs), lifecycle
// events without --debug, the access log, and no typed text, password or query anywhere in the
// log or on the monitor, whichever way a page sent it.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <sys/socket.h>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

using TFields = std::vector<std::pair<std::string, std::string>>;

bool IsDigits(std::string_view A) {
  return std::all_of(A.begin(), A.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// One line as the README documents it, or nothing when it breaks the shape. The time comes
// back as "time", the rest in their order.
std::optional<TFields> ParseLogLine(std::string_view L) {
  // 2026-12-14T10:00:00.123Z
  if (L.size() < 25 || L[4] != '-' || L[7] != '-' || L[10] != 'T' || L[13] != ':' || L[16] != ':' ||
      L[19] != '.' || L[23] != 'Z' || L[24] != ' ' || !IsDigits(L.substr(0, 4)) ||
      !IsDigits(L.substr(5, 2)) || !IsDigits(L.substr(8, 2)) || !IsDigits(L.substr(11, 2)) ||
      !IsDigits(L.substr(14, 2)) || !IsDigits(L.substr(17, 2)) || !IsDigits(L.substr(20, 3)))
    return std::nullopt;
  TFields F{{"time", std::string(L.substr(0, 24))}};
  size_t I = 25;
  while (I < L.size()) {
    const size_t Eq = L.find('=', I);
    if (Eq == std::string_view::npos || Eq == I)
      return std::nullopt;
    std::string Key(L.substr(I, Eq - I));
    if (!std::all_of(Key.begin(), Key.end(),
                     [](char C) { return (C >= 'a' && C <= 'z') || C == '_'; }))
      return std::nullopt;
    std::string Value;
    I = Eq + 1;
    if (I < L.size() && L[I] == '"') {
      for (++I;; ++I) {
        if (I >= L.size())
          return std::nullopt; // unterminated
        if (L[I] == '"')
          break;
        if (L[I] == '\\') {
          if (++I >= L.size() || std::string_view("\"\\nrtx").find(L[I]) == std::string_view::npos)
            return std::nullopt;
        } else if (static_cast<unsigned char>(L[I]) < 0x20) {
          return std::nullopt;
        }
        Value += L[I];
      }
      ++I;
    } else {
      const size_t End = std::min(L.find(' ', I), L.size());
      Value = std::string(L.substr(I, End - I));
      if (Value.empty() ||
          Value.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                  "._:/@+,-") != std::string::npos)
        return std::nullopt;
      I = End;
    }
    F.emplace_back(std::move(Key), std::move(Value));
    if (I < L.size() && L[I++] != ' ')
      return std::nullopt;
  }
  // time, level, event, in this order, and a known level
  static const std::vector<std::string> Levels = {"debug", "info", "warn", "error"};
  if (F.size() < 3 || F[1].first != "level" || F[2].first != "event" ||
      std::find(Levels.begin(), Levels.end(), F[1].second) == Levels.end())
    return std::nullopt;
  return F;
}

std::string Field(const TFields& F, std::string_view AKey) {
  for (const auto& [K, V] : F)
    if (K == AKey)
      return V;
  return {};
}

std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> Out;
  std::istringstream In(AText);
  for (std::string L; std::getline(In, L);)
    Out.push_back(L);
  return Out;
}

TEST(LogLine, TheParserKnowsTheShape) {
  for (const char* Good :
       {"2026-12-14T10:00:00.123Z level=info event=listening address=0.0.0.0 port=8080",
        R"(2026-12-14T10:00:00.123Z level=warn event=message msg="a \"b\" c\\ d\n")",
        R"(2026-12-14T10:00:00.123Z level=debug event=trace msg="")"})
    EXPECT_TRUE(ParseLogLine(Good)) << Good;
  for (const char* Bad :
       {"Tarvo Server listening on http://0.0.0.0:8080/",
        "2026-12-14 10:00:00.123Z level=info event=x", "2026-12-14T10:00:00Z level=info event=x",
        "2026-12-14T10:00:00.123Z level=loud event=x",
        "2026-12-14T10:00:00.123Z event=x level=info",
        "2026-12-14T10:00:00.123Z level=info event=x msg=two words",
        R"(2026-12-14T10:00:00.123Z level=info event=x msg="open)"})
    EXPECT_FALSE(ParseLogLine(Bad)) << Bad;
}

// Texts no log may hold: typed into the plain edit, the password edit, and an app's query.
const std::string UserText = "zq7-usr-Wolfram";
const std::string PassText(UserText.rbegin(), UserText.rend());
const std::string QueryText = "Quokka-Token-99";

class Logs : public ::testing::Test {
protected:
  void StartServer(const std::string& AConfig, std::vector<std::string> AArgs) {
    S = std::make_unique<TServerProcess>(
        TServerOptions{.Args = std::move(AArgs),
                       .ConfigJson = AConfig,
                       .LinkApps = false,
                       .Env = {{"TARVO_MONITOR", Monitor.Name()}}});
    fs::create_directories(S->Home() / "apps");
    fs::copy_file(TServerProcess::BuildHome() / "tests/session-home/apps/secret.dll",
                  S->Home() / "apps/secret.dll");
    ASSERT_TRUE(Monitor.Bound());
    ASSERT_TRUE(S->Start()) << S->Stderr();
  }

  // Signs in as a page would: the user name in the path (as older pages send commands), the
  // password in the header of current pages, then "Check". The app's answer to "Check".
  std::string SignIn() {
    EXPECT_EQ(S->Get("/secret?token=" + QueryText).Status, 200);
    const auto Init =
        S->Get(CommandPath(InitCommand("secret.qx", "token=" + QueryText)), {{"shuntflag", "7"}});
    EXPECT_EQ(Init.Status, 200);
    Session = SessionOf(json::parse(DecodeUriComponent(Init.Body)).value("o", ""));
    EXPECT_GT(Session.Handle, 0);
    auto Event = [&](const char* AName, const char* AEvent, const std::string& AValue) {
      return json{
          {"m", "event"}, {"i", Session.Handle}, {"c", AName}, {"v", AValue}, {"e", AEvent}};
    };
    THeaders Headers = Session.Headers();
    Headers.emplace_back("shuntflag", "7");
    EXPECT_EQ(S->Get(CommandPath(Event("EditUser", "onchange", UserText)), Headers).Status, 200);
    THeaders InHeader = Headers;
    InHeader.emplace_back("tarvo-command",
                          CommandPath(Event("EditPass", "onchange", PassText)).substr(1));
    EXPECT_EQ(S->Get("/_command", InHeader).Status, 200);
    InHeader.back().second = CommandPath(Event("ButtonCheck", "onclick", "0")).substr(1);
    const auto Check = S->Get("/_command", InHeader);
    EXPECT_EQ(Check.Status, 200);
    return DecodeUriComponent(Check.Body);
  }

  // What the monitor got so far, each datagram decoded from UTF-16LE (ASCII here).
  std::string MonitorText() {
    std::string All;
    char Buf[65536];
    for (ssize_t N; (N = ::recv(Monitor.Fd(), Buf, sizeof Buf, MSG_DONTWAIT)) > 0;) {
      for (ssize_t I = 0; I + 1 < N; I += 2)
        All += Buf[I];
      All += '\n';
    }
    return All;
  }

  // Every line of both streams parsed; fails the test on one that is not.
  std::vector<TFields> AllLines() {
    std::vector<TFields> Out;
    for (const std::string& Stream : {S->Stdout(), S->Stderr()})
      for (const std::string& L : Lines(Stream)) {
        auto F = ParseLogLine(L);
        EXPECT_TRUE(F) << "not a log line: " << L;
        if (F)
          Out.push_back(std::move(*F));
      }
    return Out;
  }

  TMonitorSocket Monitor{"tarvo-logs-test-" + std::to_string(::getpid())};
  std::unique_ptr<TServerProcess> S;
  TSessionRef Session;
};

TEST_F(Logs, EveryLineHasTheShapeAndNoTypedTextAppears) {
  // An unknown key: a warning, also in the shape.
  StartServer(R"({"access_log": true, "acess_log": true})", {"--debug"});
  EXPECT_NE(SignIn().find("password of 15 characters, the user name reversed"), std::string::npos)
      << "the password reached the app";
  EXPECT_EQ(S->Get("/nothing-here.txt").Status, 404);
  EXPECT_EQ(S->Stop(), 0);

  std::map<std::string, int> Events;
  bool Accessed = false, Bootstrap = false;
  for (const TFields& F : AllLines()) {
    ++Events[Field(F, "event")];
    if (Field(F, "event") != "access")
      continue;
    if (Field(F, "command") == "event" && Field(F, "session") == std::to_string(Session.Handle) &&
        Field(F, "status") == "200" && Field(F, "method") == "GET" && Field(F, "path") == "/")
      Accessed = true;
    if (Field(F, "path") == "/secret" && Field(F, "command") == "-")
      Bootstrap = true;
    EXPECT_FALSE(Field(F, "bytes").empty());
    EXPECT_FALSE(Field(F, "ms").empty());
  }
  for (const char* Event :
       {"listening", "stopped", "worker_started", "app_loaded", "trace", "access", "message"})
    EXPECT_GT(Events[Event], 0) << Event;
  EXPECT_TRUE(Accessed) << "an event's access line names its kind and session";
  EXPECT_TRUE(Bootstrap) << "the app's page, without its query";

  const std::string Monitored = MonitorText();
  for (const std::string& Secret : {UserText, PassText, QueryText}) {
    EXPECT_EQ(S->Stdout().find(Secret), std::string::npos) << Secret;
    EXPECT_EQ(S->Stderr().find(Secret), std::string::npos) << Secret;
    EXPECT_EQ(Monitored.find(Secret), std::string::npos) << Secret;
  }
  EXPECT_EQ(Monitored.find("<html"), std::string::npos) << "no page shells on the monitor";
}

TEST_F(Logs, LogValuesShowsTypedTextButNeverAPassword) {
  StartServer(R"({"log_values": true, "isolation": "none"})", {"--debug"});
  SignIn();
  EXPECT_TRUE(S->WaitForStdout(UserText));
  EXPECT_EQ(S->Stop(), 0);
  AllLines();
  EXPECT_NE(S->Stdout().find("Value of EditPass: *** (a password edit)"), std::string::npos);
  for (const std::string& Out : {S->Stdout(), S->Stderr(), MonitorText()})
    EXPECT_EQ(Out.find(PassText), std::string::npos);
}

TEST_F(Logs, LifecycleWithoutDebugAndNoAccessLogByDefault) {
  StartServer("{}", {});
  SignIn();
  EXPECT_EQ(S->Stop(), 0);
  std::map<std::string, int> Events;
  for (const TFields& F : AllLines())
    ++Events[Field(F, "event")];
  EXPECT_GT(Events["listening"], 0);
  EXPECT_GT(Events["stopped"], 0);
  EXPECT_GT(Events["worker_started"], 0);
  EXPECT_EQ(Events["access"], 0);
  EXPECT_EQ(Events["trace"], 0);
}

} // namespace
} // namespace tarvo::test
