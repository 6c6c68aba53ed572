#include "ADODB.h"

#include <soci/soci.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <deque>
#include <stdexcept>

namespace tarvo {

int TADOConnection::BusyTimeoutMs = 5000;

namespace {
const TClassInfo TADOConnectionInfo{"TADOConnection", TComponent::StaticClass()};

// Bound values must stay put while the statement runs, so they live in deques (which never
// move their elements as they grow).
struct TBindings {
  std::deque<std::string> Texts;
  std::deque<long long> Ints;
  std::deque<double> Floats;
  std::deque<soci::indicator> Inds;

  void Bind(soci::statement& St, const std::vector<TSQLParam>& AParams) {
    for (const TSQLParam& P : AParams) {
      soci::indicator& Ind =
          Inds.emplace_back(P.Kind == TSQLParam::pkNull ? soci::i_null : soci::i_ok);
      switch (P.Kind) {
      case TSQLParam::pkInt:
        St.exchange(soci::use(Ints.emplace_back(P.Int), Ind));
        break;
      case TSQLParam::pkFloat:
        St.exchange(soci::use(Floats.emplace_back(P.Float), Ind));
        break;
      case TSQLParam::pkText:
      case TSQLParam::pkNull:
        St.exchange(soci::use(Texts.emplace_back(P.Text), Ind));
        break;
      }
    }
  }
};

std::string NumberText(double V) {
  char Buf[64];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  return std::string(Buf, R.ptr);
}

std::optional<std::string> ColumnText(const soci::row& R, std::size_t I) {
  if (R.get_indicator(I) == soci::i_null)
    return std::nullopt;
  switch (R.get_properties(I).get_data_type()) {
  case soci::dt_string:
  case soci::dt_xml:
  case soci::dt_blob:
    return R.get<std::string>(I);
  case soci::dt_double:
    return NumberText(R.get<double>(I));
  case soci::dt_integer:
    return std::to_string(R.get<int>(I));
  case soci::dt_long_long:
    return std::to_string(R.get<long long>(I));
  case soci::dt_unsigned_long_long:
    return std::to_string(R.get<unsigned long long>(I));
  case soci::dt_date: {
    std::tm T = R.get<std::tm>(I);
    char Buf[32];
    std::strftime(Buf, sizeof Buf, "%Y-%m-%d %H:%M:%S", &T);
    return std::string(Buf);
  }
  }
  return std::nullopt;
}
// Sessions, workers and outside readers share one file: each waits for another's lock instead
// of failing at once, and with the write-ahead log readers and the writer do not block each
// other at all. The journal mode is kept in the file; a file that cannot take it (in memory, on
// a read-only medium) keeps its own and still gets the wait.
void PrepareSqlite(soci::session& ASession, int ABusyTimeoutMs) {
  ASession << "pragma busy_timeout = " + std::to_string(std::max(0, ABusyTimeoutMs));
  std::string Mode;
  try {
    ASession << "pragma journal_mode = wal", soci::into(Mode);
  } catch (const soci::soci_error&) {
  }
}
// What failed, without the statement and its bound values, which SOCI adds to its message:
// apps show the message to their users and logs keep it, and neither is a place for user data.
[[noreturn]] void ThrowStatementError(const soci::soci_error& E) {
  std::string Message = E.get_error_message();
  // The backend names its own function first ("sqlite3_statement_backend::loadOne: ...").
  if (const size_t Cut = Message.find(": ");
      Cut != std::string::npos && Message.find("::") < Cut && Message.find(' ') >= Cut)
    Message.erase(0, Cut + 2);
  throw std::runtime_error(Message);
}
} // namespace

const TClassInfo* TADOConnection::StaticClass() {
  return &TADOConnectionInfo;
}

TADOConnection::TADOConnection(TComponent* AOwner) : TComponent(AOwner) {}

TADOConnection::~TADOConnection() = default;

bool TADOConnection::Connected() const {
  return FSession && FSession->is_connected();
}

void TADOConnection::Open() {
  if (Connected() && FOpenedWith == ConnectionString)
    return;
  Close();
  try {
    FSession = std::make_unique<soci::session>(ConnectionString);
    FOpenedWith = ConnectionString;
    if (FSession->get_backend_name() == "sqlite3")
      PrepareSqlite(*FSession, BusyTimeoutMs);
  } catch (const soci::soci_error& E) {
    throw std::runtime_error("cannot open \"" + ConnectionString + "\": " + E.what());
  }
}

void TADOConnection::Close() {
  FSession.reset();
}

soci::session& TADOConnection::Session() {
  if (!FSession)
    throw std::logic_error("the database connection is closed");
  return *FSession;
}

long long TADOConnection::ExecSQL(const std::string& ASql, const std::vector<TSQLParam>& AParams) {
  try {
    return Exec(ASql, AParams);
  } catch (const soci::soci_error& E) {
    ThrowStatementError(E);
  }
}

std::vector<TSQLRow> TADOConnection::Query(const std::string& ASql,
                                           const std::vector<TSQLParam>& AParams) {
  try {
    return Select(ASql, AParams);
  } catch (const soci::soci_error& E) {
    ThrowStatementError(E);
  }
}

long long TADOConnection::Exec(const std::string& ASql, const std::vector<TSQLParam>& AParams) {
  soci::statement St(Session());
  TBindings B;
  B.Bind(St, AParams);
  St.alloc();
  St.prepare(ASql);
  St.define_and_bind();
  St.execute(true);
  return St.get_affected_rows();
}

std::vector<TSQLRow> TADOConnection::Select(const std::string& ASql,
                                            const std::vector<TSQLParam>& AParams) {
  soci::statement St(Session());
  TBindings B;
  soci::row R;
  St.exchange(soci::into(R));
  B.Bind(St, AParams);
  St.alloc();
  St.prepare(ASql);
  St.define_and_bind();
  std::vector<TSQLRow> Rows;
  for (bool Got = St.execute(true); Got; Got = St.fetch()) {
    TSQLRow& Row = Rows.emplace_back();
    for (std::size_t I = 0; I < R.size(); ++I)
      Row.push_back(ColumnText(R, I));
  }
  return Rows;
}

} // namespace tarvo
