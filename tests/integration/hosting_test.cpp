// Sessions and the command protocol, seen from a browser's side of the wire.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

namespace tarvo::test {
namespace {

using json = nlohmann::ordered_json;

// The browser's escape() of ASCII and BMP text given as UTF-8.
std::string Escape(const std::string& AText) {
  static const char* Hex = "0123456789ABCDEF";
  std::string Out;
  for (size_t I = 0; I < AText.size();) {
    auto C = static_cast<unsigned char>(AText[I]);
    uint32_t Cp = C;
    size_t Len = 1;
    if (C >= 0xE0) {
      Cp = (C & 0x0F) << 12 | (AText[I + 1] & 0x3F) << 6 | (AText[I + 2] & 0x3F);
      Len = 3;
    } else if (C >= 0xC0) {
      Cp = (C & 0x1F) << 6 | (AText[I + 1] & 0x3F);
      Len = 2;
    }
    I += Len;
    if (std::isalnum(static_cast<int>(Cp < 128 ? Cp : 0)) ||
        (Cp < 128 && std::string_view("@*_+-./").find(static_cast<char>(Cp)) != std::string::npos))
      Out += static_cast<char>(Cp);
    else if (Cp < 256)
      Out += {'%', Hex[Cp >> 4], Hex[Cp & 15]};
    else
      Out += {'%', 'u', Hex[Cp >> 12], Hex[(Cp >> 8) & 15], Hex[(Cp >> 4) & 15], Hex[Cp & 15]};
  }
  return Out;
}

class Sessions : public ::testing::Test {
protected:
  void StartServer(std::vector<std::string> AArgs = {}) {
    S = std::make_unique<TServerProcess>(
        TServerOptions{.Args = std::move(AArgs), .LinkApps = false});
    auto Fixture = TServerProcess::BuildHome() / "fixtures" / "hosting" / "hostfix.dll";
    ASSERT_TRUE(std::filesystem::exists(Fixture)) << Fixture;
    std::filesystem::create_directories(S->Home() / "apps");
    std::filesystem::copy_file(Fixture, S->Home() / "apps" / "hostfix.dll");
    ASSERT_TRUE(S->Start()) << S->Stderr();
  }

  // The decoded answer of a command; null when the server gave no 200 answer.
  json Send(const json& ACmd) {
    THeaders Headers;
    if (!Flag.empty())
      Headers.emplace_back("shuntflag", Flag);
    // The key of the session the command names, as its page would send it.
    for (const char* Name : {"i", "cid"})
      if (auto I = ACmd.find(Name); I != ACmd.end() && I->is_number_integer())
        if (auto K = Keys.find(I->get<int64_t>()); K != Keys.end())
          Headers.emplace_back("tarvokey", K->second);
    auto R = S->Get(CommandPath(ACmd), Headers);
    if (R.Status != 200)
      return json();
    std::string Text = DecodeUriComponent(R.Body);
    return json::accept(Text) ? json::parse(Text) : json(Text);
  }

  int64_t Init(const std::string& AUrl = "hostfix.qx", const std::string& AParams = "") {
    json A = Send(InitCommand(AUrl, AParams));
    LastPage = A.value("o", "");
    const TSessionRef Ref = SessionOf(LastPage);
    if (A.value("m", "") != "html" || Ref.Handle < 0)
      return -1;
    Keys[Ref.Handle] = Ref.Key;
    return Ref.Handle;
  }

  json Event(int64_t AHandle, const std::string& AName, const std::string& AEvent = "onclick",
             const std::string& AValue = "0") {
    return Send({{"m", "event"}, {"i", AHandle}, {"c", AName}, {"v", AValue}, {"e", AEvent}});
  }

  std::unique_ptr<TServerProcess> S;
  std::string Flag = "42"; // the "shuntflag" header Send gives its commands; empty: none
  std::string LastPage;
  std::map<int64_t, std::string> Keys;
};

TEST_F(Sessions, AppPagesAndInit) {
  StartServer();
  for (const char* Path : {"/hostfix", "/hostfix.qx", "/HostFix"}) {
    auto R = S->Get(Path);
    EXPECT_EQ(R.Status, 200) << Path;
    EXPECT_NE(R.Body.find("\"m\":\"init\""), std::string::npos) << Path;
  }
  int64_t A = Init();
  ASSERT_GT(A, 0) << LastPage;
  EXPECT_EQ(LastPage.find("[!"), std::string::npos);
  EXPECT_NE(LastPage.find("<title>Host fixture</title>"), std::string::npos);
  EXPECT_NE(LastPage.find("shuntflag:42"), std::string::npos);
  int64_t B = Init("HOSTFIX.qx");
  ASSERT_GT(B, 0);
  EXPECT_NE(A, B);

  json Missing = Send({{"m", "init"}, {"url", "absent.qx"}, {"params", ""}});
  EXPECT_EQ(Missing["m"], "html");
  EXPECT_NE(Missing["o"].get<std::string>().find("tarvo web not exist !"), std::string::npos);
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Sessions, HeartbeatsEventsAndReplies) {
  StartServer();
  int64_t H = Init();
  ASSERT_GT(H, 0);
  EXPECT_EQ(Send({{"m", "heart"}, {"i", H}}), json({{"m", "ok"}}));
  EXPECT_TRUE(Send({{"m", "heart"}, {"i", H + 1}}).is_null());
  EXPECT_TRUE(Send({{"m", "Heart"}, {"i", H}}).is_null());

  json Nothing = Event(H, "Label1");
  EXPECT_EQ(Nothing, json({{"m", "update"}, {"o", ""}}));

  json Click = Event(H, "ButtonClick");
  EXPECT_EQ(Click["m"], "update");
  EXPECT_NE(Click["o"].get<std::string>().find("\"clicked\""), std::string::npos) << Click;

  // Typing: the label follows, the edit's own text is not sent back.
  json Typed = Event(H, "Edit1", "onchange", Escape("héllo 中文"));
  std::string Script = Typed["o"];
  EXPECT_NE(Script.find("typed:héllo 中文"), std::string::npos) << Script;
  EXPECT_EQ(Script.find("this.Edit1__txt="), std::string::npos) << Script;

  json Scripted = Event(H, "ButtonScript");
  EXPECT_NE(Scripted["o"].get<std::string>().find("console.log('from app');"), std::string::npos);
  EXPECT_EQ(Event(H, "ButtonScript")["o"], "console.log('from app');");

  json Full = Event(H, "ButtonFull");
  EXPECT_EQ(Full["m"], "html");
  EXPECT_NE(Full["o"].get<std::string>().find("clientid:" + std::to_string(H)), std::string::npos);
  EXPECT_EQ(Event(H, "ButtonClick")["m"], "update");

  json Shown = Event(H, "ButtonShow");
  EXPECT_EQ(Shown["m"], "showform");
  EXPECT_NE(Shown["o"].get<std::string>().find("<title>Other</title>"), std::string::npos);
  EXPECT_EQ(Event(H, "ButtonClick")["m"], "update");

  // Another reply mode silences the reply; each event starts without the last event's script.
  EXPECT_TRUE(Event(H, "ButtonQuiet").is_null());
  json Normal = Event(H, "ButtonNormal");
  EXPECT_NE(Normal["o"].get<std::string>().find("normal again"), std::string::npos);
  EXPECT_EQ(Normal["o"].get<std::string>().find("stale();"), std::string::npos);

  // A failing handler ends that request only; the session lives on.
  EXPECT_TRUE(Event(H, "ButtonFail").is_null());
  EXPECT_EQ(Send({{"m", "heart"}, {"i", H}}), json({{"m", "ok"}}));
  EXPECT_TRUE(Event(H, "NoSuchComponent").is_null());
  EXPECT_EQ(S->Stop(), 0);
}

// The argument lists of every axios call in APage's script (quoted text skipped when matching
// the brackets).
std::vector<std::string> AxiosCalls(const std::string& APage) {
  std::vector<std::string> Calls;
  static const std::regex Start(R"(axios\.(get|post)\()");
  for (auto It = std::sregex_iterator(APage.begin(), APage.end(), Start);
       It != std::sregex_iterator(); ++It) {
    const size_t Open = static_cast<size_t>(It->position() + It->length());
    int Depth = 1;
    size_t P = Open;
    for (char Quote = 0; P < APage.size() && Depth > 0; ++P) {
      const char C = APage[P];
      if (Quote) {
        if (C == '\\')
          ++P;
        else if (C == Quote)
          Quote = 0;
      } else if (C == '\'' || C == '"') {
        Quote = C;
      } else {
        Depth += C == '(' ? 1 : C == ')' ? -1 : 0;
      }
    }
    Calls.push_back(APage.substr(Open, P - Open));
  }
  return Calls;
}

// Behind a balancer that hashes on the flag, a request without it, or a page written with
// another, lands on an instance that does not hold the session.
TEST_F(Sessions, EveryPageRequestAndEveryRewrittenPageKeepTheTabsFlag) {
  StartServer();
  int64_t H = Init();
  ASSERT_GT(H, 0);
  // The host form reports scrolling; the other form, without OnHelp, does not.
  auto CarriesFlag = [](const std::string& APage, const char* AWhat, bool AScrolls = true) {
    EXPECT_NE(APage.find("shuntflag:42\r\n"), std::string::npos) << AWhat;
    const auto Calls = AxiosCalls(APage);
    EXPECT_GE(Calls.size(), 5u) << AWhat;
    bool Upload = false;
    for (const std::string& Call : Calls) {
      EXPECT_TRUE(std::regex_search(Call, std::regex(R"(shuntflag: ?42\b)")))
          << AWhat << ": " << Call;
      Upload = Upload || Call.starts_with("\"/upload\"");
    }
    EXPECT_TRUE(Upload) << AWhat;
    std::vector<std::string> Sites = {"\"getfilename\"", "\"onenddock\""};
    if (AScrolls)
      Sites.emplace_back("\"_scroll\"");
    for (const std::string& Site : Sites)
      EXPECT_TRUE(
          std::any_of(Calls.begin(), Calls.end(),
                      [&](const std::string& C) { return C.find(Site) != std::string::npos; }))
          << AWhat << " sends " << Site;
  };
  CarriesFlag(LastPage, "first page");

  // Pages written again for a request that carries no flag or another one keep the tab's.
  for (const char* Other : {"", "7"}) {
    Flag = Other;
    json Full = Event(H, "ButtonFull");
    ASSERT_EQ(Full["m"], "html") << Other;
    CarriesFlag(Full["o"], "new page");
    json Shown = Event(H, "ButtonShow");
    ASSERT_EQ(Shown["m"], "showform") << Other;
    CarriesFlag(Shown["o"], "other form's page", false);
  }
  EXPECT_EQ(S->Stop(), 0);
}

// Handlers that destroy their own sender, its parent or the whole form: the server touches
// nothing freed (the sanitizer build runs this too), the update hides what went, and the
// session of a destroyed form is gone while others live on.
TEST_F(Sessions, HandlersMayDestroyWhatRunsThem) {
  StartServer();
  const int64_t H = Init();
  ASSERT_GT(H, 0);
  json Self = Event(H, "CheckSelf", "onclick", "true");
  ASSERT_EQ(Self["m"], "update") << Self;
  std::string Script = Self["o"];
  EXPECT_NE(Script.find("self gone"), std::string::npos) << Script;
  EXPECT_NE(Script.find("this.CheckSelf__vis=false;"), std::string::npos) << Script;
  EXPECT_TRUE(Event(H, "CheckSelf", "onclick", "false").is_null()); // no such component now

  json Parent = Event(H, "ButtonParent");
  Script = Parent["o"];
  EXPECT_NE(Script.find("parent gone"), std::string::npos) << Script;
  for (const char* Gone : {"this.PanelGone__vis=false;", "this.ButtonParent__vis=false;"})
    EXPECT_NE(Script.find(Gone), std::string::npos) << Gone << " in " << Script;
  EXPECT_EQ(Script.find("this.Label1__vis=false;"), std::string::npos) << Script;
  EXPECT_EQ(Event(H, "ButtonClick")["m"], "update");

  // Release: the reply still comes from the form, which is gone after the request.
  json Released = Event(H, "ButtonRelease");
  EXPECT_NE(Released["o"].get<std::string>().find("released"), std::string::npos) << Released;
  EXPECT_TRUE(Send({{"m", "heart"}, {"i", H}}).is_null());

  const int64_t Other = Init();
  const int64_t Doomed = Init();
  ASSERT_GT(Doomed, 0);
  EXPECT_EQ(Event(Doomed, "ButtonDestroy"), json({{"m", "update"}, {"o", ""}}));
  EXPECT_TRUE(Send({{"m", "heart"}, {"i", Doomed}}).is_null());
  EXPECT_EQ(Send({{"m", "heart"}, {"i", Other}}), json({{"m", "ok"}}));
  EXPECT_EQ(S->Stop(), 0);
}

// A question goes out with the update and the server does not wait; the answer comes back as a
// command of its own and reaches the handler once, and only with a button the box offered.
TEST_F(Sessions, MessageDlgAnswersReachTheirHandler) {
  StartServer();
  const int64_t H = Init();
  ASSERT_GT(H, 0);
  const std::string Script = Event(H, "ButtonAsk")["o"];
  EXPECT_NE(Script.find("$msgbox("), std::string::npos) << Script;
  EXPECT_NE(Script.find("message:\"Delete \\\"it\\\"?\""), std::string::npos) << Script;
  for (const char* Caption : {"confirmButtonText:\"Yes\"", "cancelButtonText:\"No\""})
    EXPECT_NE(Script.find(Caption), std::string::npos) << Caption << " in " << Script;
  std::smatch M;
  ASSERT_TRUE(std::regex_search(Script, M, std::regex("t:\"(msgdlg[0-9]+)\"")));
  const std::string Token = M[1];
  auto Answer = [&](const std::string& AToken, const std::string& AValue) {
    return Send({{"m", "interaction"}, {"i", H}, {"s", "msgdlg"}, {"t", AToken}, {"v", AValue}})
        .value("o", "?");
  };
  EXPECT_EQ(Answer(Token, "3"), ""); // Abort was not offered
  EXPECT_EQ(Answer("msgdlg999", "6"), "");
  EXPECT_NE(Answer(Token, "2").find("answer:2"), std::string::npos); // closed: Cancel
  EXPECT_EQ(Answer(Token, "6"), ""); // answered already
  // The other handlers still see ordinary interactions.
  const json Other = Send({{"m", "interaction"}, {"i", H}, {"s", "inputquery"}, {"t", Token}, {"v", "x"}});
  EXPECT_NE(Other.value("o", "").find("interaction:null:" + Token + "=x"), std::string::npos)
      << Other;
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Sessions, ScreenScrollCookieAndInteraction) {
  StartServer();
  int64_t H = Init();
  ASSERT_GT(H, 0);
  // The value the reply gives Label2's caption (a JSON string literal in the statement).
  auto Label2 = [](const json& A) {
    std::string O = A.value("o", "");
    size_t P = O.find("Label2__cap=\"");
    if (P == std::string::npos)
      return O;
    size_t Start = P + 12, End = Start + 1;
    while (End < O.size() && O[End] != '"')
      End += O[End] == '\\' ? 2 : 1;
    return json::parse(O.substr(Start, End - Start + 1)).get<std::string>();
  };
  // Without "os" the device counts as a desktop: ssAlt (2); landscape 90 gives mbRight (1).
  json Screen = Send({{"m", "event"},
                      {"i", H},
                      {"c", "_screen"},
                      {"width", 1024},
                      {"height", 768},
                      {"orientation", "90"},
                      {"innerwidth", 1},
                      {"innerheight", 2},
                      {"clientwidth", 3},
                      {"clientheight", 4}});
  EXPECT_EQ(Label2(Screen), "mouseup:1,2,1024,768");
  EXPECT_EQ(Label2(Send({{"m", "event"}, {"i", H}, {"c", "_scroll"}, {"v", "12.5"}})),
            "scroll:0,12");
  EXPECT_EQ(Label2(Send({{"m", "event"}, {"i", H}, {"c", "_scroll"}, {"v", "13.5"}})),
            "scroll:0,14");
  EXPECT_EQ(Send({{"m", "event"}, {"i", H}, {"c", "_cookie"}, {"name", "k"}, {"v", "v1"}}),
            json({{"m", "ok"}}));
  std::string Bag = Label2(Event(H, "ButtonBag"));
  EXPECT_NE(Bag.find(R"("_cookies":{"k":"v1"})"), std::string::npos) << Bag;
  EXPECT_NE(Bag.find(R"("app":"hostfix")"), std::string::npos) << Bag;
  json Inter =
      Send({{"m", "interaction"}, {"i", H}, {"s", "inputquery"}, {"t", "ask"}, {"v", "42"}});
  EXPECT_EQ(Label2(Inter), "interaction:null:ask=42");
  // Long names are read as their short forms.
  json Long = Send({{"mode", "interaction"},
                    {"cid", H},
                    {"class", "inputquery"},
                    {"method", "m2"},
                    {"value", "v2"}});
  EXPECT_EQ(Label2(Long), "interaction:null:m2=v2");

  int64_t Plain = Init("hostfix.qx", "plain");
  ASSERT_GT(Plain, 0);
  EXPECT_EQ(Send({{"m", "event"}, {"i", Plain}, {"c", "_screen"}}), json({{"m", "ok"}}));
  EXPECT_EQ(Send({{"m", "event"}, {"i", Plain}, {"c", "_scroll"}, {"v", "1"}}),
            json({{"m", "ok"}}));
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Sessions, DirectCalls) {
  StartServer();
  EXPECT_EQ(DecodeUriComponent(S->Get("/hostfix.dll?x=1").Body), "echo:x=1");
  EXPECT_EQ(Send({{"m", "direct"}, {"n", "hostfix"}, {"data", "hi there"}}), json("echo:hi there"));
  EXPECT_EQ(Send({{"m", "direct"}, {"n", "missing"}, {"data", ""}}), json("no library"));
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Sessions, ReaperEndsSilentSessionsAndSparesLiveOnes) {
  auto Clock = std::filesystem::temp_directory_path() / ("tarvo-clock-" + std::to_string(getpid()));
  auto SetClock = [&](int ASeconds) { std::ofstream(Clock) << ASeconds; };
  SetClock(0);
  StartServer({"--debug", "--test-clock", Clock.string()});
  int64_t Live = Init();
  int64_t Silent = Init();
  ASSERT_GT(Live, 0);
  ASSERT_GT(Silent, 0);
  SetClock(300);
  EXPECT_EQ(Send({{"m", "heart"}, {"i", Live}}), json({{"m", "ok"}}));
  SetClock(700); // Silent expired at 600, Live lasts until 900
  ASSERT_TRUE(S->WaitForStdout("[Destroy] : Host fixture when 70", std::chrono::seconds(20)))
      << S->Stdout();
  EXPECT_TRUE(Send({{"m", "heart"}, {"i", Silent}}).is_null());
  EXPECT_EQ(Send({{"m", "heart"}, {"i", Live}}), json({{"m", "ok"}}));
  EXPECT_EQ(S->Stop(), 0);
  std::filesystem::remove(Clock);
}

} // namespace
} // namespace tarvo::test
