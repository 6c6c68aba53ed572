// The to-do app on a real server: its list lives in the database the host hands over, the
// embedded SQLite file without any configuration or PostgreSQL through "connectionstring", and a
// new session reads back what an earlier one wrote. Its list is bounded, and a write that
// another connection's lock holds up is stored or the user is told.
#include "ServerProcess.h"

#include <sqlite3.h>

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

  // Types ATitle into the new item's edit and presses Add; the update.
  std::string Add(const std::string& ATitle) {
    Event("EditNew", "onchange", ATitle);
    return Event("ButtonAdd", "onclick", "0");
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

// A second connection to the embedded database, as the sqlite3 shell or a backup holds one.
class TOtherConnection {
public:
  explicit TOtherConnection(const std::filesystem::path& AFile) {
    EXPECT_EQ(sqlite3_open(AFile.c_str(), &FDb), SQLITE_OK);
  }
  ~TOtherConnection() {
    sqlite3_finalize(FRead);
    sqlite3_close(FDb);
  }
  void Exec(const char* ASql) {
    ASSERT_EQ(sqlite3_exec(FDb, ASql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(FDb);
  }
  // A read transaction left open in the middle of its rows.
  void HoldRead() {
    Exec("begin");
    ASSERT_EQ(sqlite3_prepare_v2(FDb, "select title from todo", -1, &FRead, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(FRead), SQLITE_ROW);
  }

private:
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FRead = nullptr;
};

TEST_F(Todo, WritesWaitForOtherConnectionsOrTellTheUser) {
  // The wait is short, so that a lock held to the end fails at once.
  Start(R"({"db_busy_timeout": 100})");
  ASSERT_GT((Open(), Session.Handle), 0);
  EXPECT_NE(Add("first").find("1 to do, 0 done"), std::string::npos);

  TOtherConnection Other(S->Home() / "tarvo.db");
  Other.HoldRead();
  // A reader does not hold up the write-ahead log's writer.
  for (int I = 2; I <= 5; ++I)
    EXPECT_NE(Add("item" + std::to_string(I)).find(std::to_string(I) + " to do"), std::string::npos)
        << I;

  TOtherConnection Writer(S->Home() / "tarvo.db");
  Writer.Exec("begin immediate");
  const std::string Refused = Add("blocked");
  EXPECT_NE(Refused.find("Not saved: database is locked"), std::string::npos) << Refused;
  Writer.Exec("rollback");
  EXPECT_NE(Add("after").find("6 to do"), std::string::npos);
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Todo, ItemsAreBoundedInLengthAndNumber) {
  Start(std::nullopt);
  ASSERT_GT((Open(), Session.Handle), 0);
  const std::string Longest(200, 'x');
  EXPECT_NE(Add(Longest).find("1 to do"), std::string::npos);
  // Characters count, not bytes: 200 of them in two bytes each are taken.
  std::string Wide;
  for (int I = 0; I < 200; ++I)
    Wide += "%E9";
  EXPECT_NE(Add(Wide).find("2 to do"), std::string::npos);
  const std::string TooLong = Add(Longest + "y");
  EXPECT_NE(TooLong.find("An item holds at most 200 characters."), std::string::npos) << TooLong;
  EXPECT_EQ(TooLong.find("3 to do"), std::string::npos) << TooLong;

  {
    TOtherConnection Other(S->Home() / "tarvo.db");
    Other.Exec("with recursive n(i) as (select 3 union all select i + 1 from n where i < 500) "
               "insert into todo (title, done) select 'item ' || i, 0 from n");
  }
  const std::string Full = Add("one too many");
  EXPECT_NE(Full.find("The list holds at most 500 items; delete some first."), std::string::npos)
      << Full;
  EXPECT_EQ(Open().find("one too many"), std::string::npos);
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
