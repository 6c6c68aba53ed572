// Component classes the host does not know, served by fixture renderers through the optional
// exports alone: a timer-like component that the page takes over, and a control whose typed
// text is not sent back.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class Contract : public ::testing::Test {
protected:
  void SetUp() override {
    S = std::make_unique<TServerProcess>(TServerOptions{.LinkVcls = false, .LinkApps = false});
    // The standard renderers and the fixture's side by side, as one vcls folder.
    const fs::path Fixture = TServerProcess::BuildHome() / "fixtures" / "contract";
    fs::create_directories(S->Home() / "vcls");
    for (const fs::path& Dir : {TServerProcess::BuildHome() / "vcls", Fixture / "vcls"})
      for (const fs::directory_entry& E : fs::directory_iterator(Dir))
        fs::create_symlink(E.path(), S->Home() / "vcls" / E.path().filename());
    ASSERT_TRUE(fs::exists(S->Home() / "vcls" / "qxtticker.dll"));
    fs::create_directories(S->Home() / "apps");
    fs::copy_file(Fixture / "apps" / "contractfix.dll", S->Home() / "apps" / "contractfix.dll");
    ASSERT_TRUE(S->Start()) << S->Stderr();

    const json Init = Send(InitCommand("contractfix.qx"));
    Page = Init.value("o", "");
    Session = SessionOf(Page);
    ASSERT_EQ(Init.value("m", ""), "html") << Init;
    ASSERT_GE(Session.Handle, 0);
  }

  // The decoded answer; null when the server gave no 200 answer.
  json Send(const json& ACmd) {
    THeaders Headers = Session.Headers();
    Headers.emplace_back("shuntflag", "42");
    const THttpReply R = S->Get(CommandPath(ACmd), Headers);
    if (R.Status != 200)
      return json();
    const std::string Text = DecodeUriComponent(R.Body);
    return json::accept(Text) ? json::parse(Text) : json(Text);
  }

  // The script of the update answering an event.
  std::string Event(const std::string& AComponent, const std::string& AEvent,
                    const std::string& AValue = "0") {
    const json A = Send(
        {{"m", "event"}, {"i", Session.Handle}, {"c", AComponent}, {"e", AEvent}, {"v", AValue}});
    EXPECT_EQ(A.value("m", ""), "update") << A;
    return A.value("o", "");
  }

  std::unique_ptr<TServerProcess> S;
  std::string Page;
  TSessionRef Session;
};

TEST_F(Contract, TimerLikeComponentIsLaunchedHandedOverAndTicked) {
  const std::string Launch =
      "let me=this;\r\nqxKeys(me,\"FormContract\");\r\n/* ticker Ticker1 */\r\n"
      "window.setInterval(function() {axios.get('{\"m\":\"event\",\"i\":" +
      std::to_string(Session.Handle) + ",\"c\":\"Ticker1\",\"e\":\"ontick\"}',";
  EXPECT_NE(Page.find(Launch), std::string::npos) << Page;
  EXPECT_NE(Page.find(".then(resp =>{me.procResp(resp.data);})}, 250);\r\n"), std::string::npos);
  // Ticker2 does not tick; it stays with the server.
  EXPECT_EQ(Page.find("Ticker2"), std::string::npos);

  // The tick reaches the handler through the parsed-command export, after the page has taken
  // Ticker1 over and the host has recorded both tickers' state.
  const std::string Script = Event("Ticker1", "ontick");
  EXPECT_NE(Script.find("tick via parsed; Ticker1 handed over DesignInfo 1; Ticker2 running "
                        "DesignInfo 0"),
            std::string::npos)
      << Script;
}

TEST_F(Contract, TypedTextOfAnUnknownControlIsNotEchoed) {
  EXPECT_NE(Page.find("<input data-qx=\"Note1\" v-model=\"Note1__txt\""), std::string::npos);

  // The handler upper-cases the text; while typing, the page keeps what the user typed.
  std::string Script = Event("Note1", "oninput", "abc");
  EXPECT_NE(Script.find("note ABC via text"), std::string::npos) << Script;
  EXPECT_EQ(Script.find("Note1__txt"), std::string::npos) << Script;

  // A commit is answered in full.
  Script = Event("Note1", "oncommit", "abd");
  EXPECT_NE(Script.find("note ABD via text"), std::string::npos) << Script;
  EXPECT_NE(Script.find("this.Note1__txt=\"ABD\";"), std::string::npos) << Script;
}

} // namespace
} // namespace tarvo::test
