// The database component over SOCI's SQLite backend (PostgreSQL runs in the integration tests).
#include "ADODB.h"
#include "ConsoleFixture.h"

#include <gtest/gtest.h>

#include <soci/soci.h>

namespace tarvo::test {
namespace {

class Database : public ::testing::Test {
protected:
  void SetUp() override {
    Dir = MakeTempDir();
    OldCwd = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
  }
  void TearDown() override {
    std::filesystem::current_path(OldCwd);
    std::filesystem::remove_all(Dir);
  }
  std::filesystem::path Dir, OldCwd;
};

TEST_F(Database, DefaultIsAnSqliteFileInTheCurrentFolder) {
  TADOConnection C(nullptr);
  EXPECT_EQ(C.ConnectionString, "sqlite3://db=tarvo.db");
  EXPECT_FALSE(C.Connected());
  C.Open();
  EXPECT_TRUE(C.Connected());
  EXPECT_TRUE(std::filesystem::exists(Dir / "tarvo.db"));
  C.Close();
  EXPECT_FALSE(C.Connected());
  EXPECT_THROW(C.Session(), std::logic_error);
}

// Workers, sessions and outside readers share the file: it is in WAL mode and a statement waits
// for another's lock; what still fails says why without the statement or its values.
TEST_F(Database, SqliteWaitsForLocksAndReportsWhatFailed) {
  struct TRestore {
    int Was = TADOConnection::BusyTimeoutMs;
    ~TRestore() { TADOConnection::BusyTimeoutMs = Was; }
  } Restore;
  TADOConnection C(nullptr);
  C.BusyTimeoutMs = 50;
  C.Open();
  EXPECT_EQ(C.Query("pragma journal_mode").at(0).at(0), "wal");
  EXPECT_EQ(C.Query("pragma busy_timeout").at(0).at(0), "50");
  C.ExecSQL("create table t (x text)");
  TADOConnection Other(nullptr);
  Other.Open();
  Other.ExecSQL("begin immediate");
  try {
    C.ExecSQL("insert into t values (:1)", {"secret value"});
    ADD_FAILURE() << "the insert went through a held lock";
  } catch (const std::runtime_error& E) {
    EXPECT_STREQ(E.what(), "database is locked");
  }
  Other.ExecSQL("rollback");
  EXPECT_EQ(C.ExecSQL("insert into t values (:1)", {"after"}), 1);
}

// Every session's app opens the one shared connection: opening it again must not drop what
// the others have open, while a new connection string does reopen it.
TEST_F(Database, OpeningAgainKeepsTheSessionUntilTheStringChanges) {
  TADOConnection C(nullptr);
  C.ConnectionString = "sqlite3://db=:memory:";
  C.Open();
  C.ExecSQL("create table kept (x integer)");
  C.Open();
  EXPECT_TRUE(C.Query("select x from kept").empty());
  C.ConnectionString = "sqlite3://db=other.db";
  C.Open();
  EXPECT_THROW(C.Query("select x from kept"), std::exception);
  EXPECT_TRUE(std::filesystem::exists(Dir / "other.db"));
}

TEST_F(Database, ParametersAreBoundNeverSpliced) {
  TADOConnection C(nullptr);
  C.Open();
  C.ExecSQL("create table t (id integer, name text, score real)");
  const std::string Hostile = "x'); drop table t; --";
  EXPECT_EQ(C.ExecSQL("insert into t values (:1, :2, :3)", {1, Hostile, 2.5}), 1);
  EXPECT_EQ(C.ExecSQL("insert into t values (:1, :2, :3)", {2, std::nullopt, 1e100}), 1);
  EXPECT_EQ(C.ExecSQL("update t set score = :s where id > :id", {0.5, 0}), 2);
  auto Rows = C.Query("select id, name, score from t where id >= :1 order by id", {1});
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[0], (TSQLRow{"1", Hostile, "0.5"}));
  EXPECT_EQ(Rows[1], (TSQLRow{"2", std::nullopt, "0.5"}));
  EXPECT_TRUE(C.Query("select id from t where name = :1", {"nobody"}).empty());
  // Everything SOCI offers stays reachable.
  int Count = 0;
  C.Session() << "select count(*) from t", soci::into(Count);
  EXPECT_EQ(Count, 2);
}

TEST_F(Database, FailuresThrowAndLeaveItClosed) {
  TADOConnection C(nullptr);
  for (const char* Bad : {"nonsense", "nosuchbackend://x", "sqlite3://db=/no/such/folder/x.db"}) {
    C.ConnectionString = Bad;
    EXPECT_THROW(C.Open(), std::runtime_error) << Bad;
    EXPECT_FALSE(C.Connected());
  }
  C.ConnectionString = "sqlite3://db=:memory:";
  C.Open();
  EXPECT_THROW(C.ExecSQL("not sql at all"), std::exception);
  EXPECT_TRUE(C.Connected()) << "a failed statement keeps the connection";
}

} // namespace
} // namespace tarvo::test
