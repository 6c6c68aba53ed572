// The optional database connection handed to every app. SOCI does the work; its headers stay
// out of here so that apps which never touch the database do not compile Boost and SOCI.
#pragma once

#include "Classes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace tarvo {

// A parameter of ExecSQL/Query: text, an integer, a float or SQL NULL (std::nullopt).
struct TARVO_API TSQLParam {
  enum TKind { pkNull, pkText, pkInt, pkFloat } Kind = pkNull;
  std::string Text;
  long long Int = 0;
  double Float = 0;

  TSQLParam() = default;
  TSQLParam(std::nullopt_t) {}
  TSQLParam(std::string S) : Kind(pkText), Text(std::move(S)) {}
  TSQLParam(const char* S) : Kind(pkText), Text(S) {}
  TSQLParam(int V) : Kind(pkInt), Int(V) {}
  TSQLParam(long V) : Kind(pkInt), Int(V) {}
  TSQLParam(long long V) : Kind(pkInt), Int(V) {}
  TSQLParam(double V) : Kind(pkFloat), Float(V) {}
};

// One result row, every column as text; SQL NULL reads as std::nullopt.
using TSQLRow = std::vector<std::optional<std::string>>;

class TARVO_API TADOConnection : public TComponent {
  QX_SDK_CLASS(TADOConnection)
public:
  explicit TADOConnection(TComponent* AOwner);
  ~TADOConnection() override;

  // "backend://parameters": "sqlite3://db=tarvo.db" (a file in the current folder, which is
  // the home folder once the server runs) or "postgresql://host=... dbname=... user=...".
  std::string ConnectionString = "sqlite3://db=tarvo.db";
  // SQLite only: how long a statement waits for another connection's lock (a backup, the
  // sqlite3 shell, another worker) before it fails with "database is locked"; applied by Open.
  // SQLite files are opened in WAL mode, so readers never block a writer. One setting for the
  // process, kept outside the object so that its layout stays what plug-ins were built with.
  static int BusyTimeoutMs;

  bool Connected() const;
  // Opens ConnectionString; throws std::runtime_error (with the backend's message) on
  // failure. The host hands one connection to every session, so an app opens it where it
  // needs it: opening it again with the same ConnectionString keeps the open session, and with
  // the host's default string that is the embedded database in the home folder. A changed
  // ConnectionString reopens it. A statement that fails (SQLite still locked past
  // BusyTimeoutMs, a constraint) throws from ExecSQL and Query: the app decides what its user
  // sees.
  void Open();
  void Close();

  // The open SOCI session, for everything beyond the conveniences below. Throws
  // std::logic_error when the connection is closed.
  soci::session& Session();

  // Runs one statement. Parameters bind, in order, to the statement's placeholders (":1",
  // ":name", ...); they are never spliced into the text. Returns the rows affected. A failure
  // throws std::runtime_error with the database's message alone ("database is locked"), never
  // the statement or its values.
  long long ExecSQL(const std::string& ASql, const std::vector<TSQLParam>& AParams = {});
  // Runs a query and returns every row with each column as text.
  std::vector<TSQLRow> Query(const std::string& ASql, const std::vector<TSQLParam>& AParams = {});

private:
  long long Exec(const std::string& ASql, const std::vector<TSQLParam>& AParams);
  std::vector<TSQLRow> Select(const std::string& ASql, const std::vector<TSQLParam>& AParams);
  std::unique_ptr<soci::session> FSession;
  std::string FOpenedWith;
};

} // namespace tarvo
