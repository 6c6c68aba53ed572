// The to-do app on a real server: its list lives in the database the host hands over, the
// embedded SQLite file without any configuration or PostgreSQL through "connectionstring", and a
// new session reads back what an earlier one wrote.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <regex>

namespace tarvo::test {
namespace {

using json = nlohmann::ordered_json;

class Todo : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::filesystem::exists(TServerProcess::BuildHome() / "apps" / "todo.dll"))
      GTEST_SKIP() << "the todo app is not built";
  }

  void Start(std::optional<std::string> AConfig) {
    S = std::make_unique<TServerProcess>(TServerOptions{.ConfigJson = std::move(AConfig)});
    ASSERT_TRUE(S->Start()) << S->Stderr();
  }

  json Send(const json& ACmd) {
    auto R = S->Get(CommandPath(ACmd), Session.Headers());
    if (R.Status != 200)
      return json();
    const std::string Text = DecodeUriComponent(R.Body);
    return json::accept(Text) ? json::parse(Text) : json(Text);
  }

  std::string Open() {
    const json A = Send(InitCommand("todo.qx"));
    const std::string Page = A.value("o", "");
    Session = SessionOf(Page);
    return Page;
  }

  std::string Event(const std::string& AName, const std::string& AEvent, const std::string& AValue) {
    return Send({{"m", "event"}, {"i", Session.Handle}, {"c", AName}, {"v", AValue}, {"e", AEvent}})
        .value("o", "");
  }

  // Adds, ticks, renames, filters, deletes after a Yes and reads back in a new session.
  void RoundTrip() {
    std::string Page = Open();
    ASSERT_GT(Session.Handle, 0) << Page;
    EXPECT_NE(Page.find(R"(StatusBar__stx:"0 to do, 0 done")"), std::string::npos);
    Event("EditNew", "onchange", "Buy%20milk");
    std::string Added = Event("ButtonAdd", "onclick", "0");
    EXPECT_NE(Added.find(R"(this.ListTodo__r0=["Buy milk"];)"), std::string::npos) << Added;
    EXPECT_NE(Added.find("1 to do, 0 done"), std::string::npos) << Added;
    Event("EditNew", "onchange", "It%27s%20%22quoted%22");
    EXPECT_NE(Event("ButtonAdd", "onclick", "0").find("2 to do, 0 done"), std::string::npos);
    // The row ticked, then every ticked row.
    EXPECT_NE(Event("ListTodo", "onclickcheck", "0,0").find("1 to do, 1 done"), std::string::npos);

    // Picking a row puts its title into the item bar; typing there renames it.
    const std::string Picked = Event("ListTodo", "onclick", "1");
    EXPECT_NE(Picked.find(R"(this.EditTitle__txt="It's \"quoted\"";)"), std::string::npos)
        << Picked;
    const std::string Renamed = Event("EditTitle", "onchange", "Walk%20%3Cb%3Edog%3C%2Fb%3E");
    EXPECT_NE(Renamed.find(R"(this.ListTodo__r0=["Buy milk","Walk <b>dog<\/b>"];)"), std::string::npos)
        << Renamed;

    // The filter shows the ticked or the open rows only; "All" both again.
    EXPECT_NE(Event("ComboFilter", "onchange", "Done").find(R"(this.ListTodo__n=1;)"),
              std::string::npos);
    EXPECT_NE(Event("ComboFilter", "onchange", "All").find(R"(this.ListTodo__n=2;)"),
              std::string::npos);
    EXPECT_EQ(Event("ComboFilter", "onchange", "Nonsense").find("ListTodo__n"), std::string::npos);

    Event("ListTodo", "onclick", "1");
    const std::string Asked = Event("ButtonDelete", "onclick", "0");
    std::smatch M;
    ASSERT_TRUE(std::regex_search(Asked, M, std::regex("t:\"(msgdlg[0-9]+)\""))) << Asked;
    EXPECT_NE(Asked.find("Walk"), std::string::npos) << Asked;
    const std::string Gone =
        Send({{"m", "interaction"}, {"i", Session.Handle}, {"s", "msgdlg"}, {"t", M[1].str()},
              {"v", "6"}})
            .value("o", "");
    EXPECT_NE(Gone.find("0 to do, 1 done"), std::string::npos) << Gone;
    EXPECT_NE(Gone.find(R"(this.ButtonDelete__ena=false;)"), std::string::npos) << Gone;

    Page = Open(); // another tab, the same list
    EXPECT_NE(Page.find(R"(ListTodo__r0:["Buy milk"])"), std::string::npos);
    EXPECT_NE(Page.find(R"(ListTodo__chk:[0])"), std::string::npos);
    EXPECT_NE(Page.find(R"(StatusBar__stx:"0 to do, 1 done")"), std::string::npos);
  }

  std::unique_ptr<TServerProcess> S;
  TSessionRef Session;
};

TEST_F(Todo, KeepsItsListInTheEmbeddedDatabaseWithoutConfiguration) {
  Start(std::nullopt);
  RoundTrip();
  EXPECT_TRUE(std::filesystem::exists(S->Home() / "tarvo.db"));
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Todo, KeepsItsListInPostgresql) {
  if (std::string Why = TPostgresServer::Unavailable(); !Why.empty())
    GTEST_SKIP() << Why;
  TPostgresServer Pg;
  Pg.Start();
  Start(json{{"connectionstring", Pg.ConnectionString()}}.dump());
  RoundTrip();
  EXPECT_FALSE(std::filesystem::exists(S->Home() / "tarvo.db"));
  EXPECT_EQ(S->Stop(), 0);
}

} // namespace
} // namespace tarvo::test
