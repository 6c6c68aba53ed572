/*
 * Runs a home's checks in a fixed order and prints one line per item through TReport, whose error
 * count alone decides the result. The config file is read first, and its parsed object feeds the
 * database check. Renderers are loaded in this process, with the log sink redirected so that each
 * refusal is caught. Every app library is instead loaded by a fresh copy of this program started
 * with --check-app. That copy answers over descriptor 3 and is killed after AppLoadLimit, which
 * makes RunCheck and RunAppCheck the two ends of one pipe.
 */
#include "Check.h"

#include "AppLibraries.h"
#include "Config.h"
#include "ConfigSchema.h"
#include "DynLib.h"
#include "LogSinks.h"
#include "Registries.h"

#include <soci/soci.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarvo {

namespace {

namespace fs = std::filesystem;

// An app's library gets this long to load in its check process.
constexpr std::chrono::seconds AppLoadLimit{20};

// Collects the check's output lines. Only Error counts, so warnings never change RunCheck's exit
// status.
class TReport {
public:
  explicit TReport(std::ostream& AOut) : FOut(AOut) {}
  // The note is added in parentheses when given. Ok("config.json", "absent: the defaults are
  // used") prints "config.json: ok (absent: the defaults are used)".
  void Ok(const std::string& AItem, const std::string& ANote = {}) {
    FOut << AItem << ": ok" << (ANote.empty() ? "" : " (" + ANote + ")") << "\n";
  }
  void Warning(const std::string& AItem, const std::string& AWhy) {
    FOut << AItem << ": warning: " << AWhy << "\n";
  }
  void Error(const std::string& AItem, const std::string& AWhy) {
    FOut << AItem << ": error: " << AWhy << "\n";
    ++FErrors;
  }
  int Errors() const { return FErrors; }

private:
  std::ostream& FOut;
  int FErrors = 0;
};

// A connection string as it may be shown: a password in it is not.
std::string WithoutPassword(const std::string& AText) {
  // Keeps group 1, the "password =" part in any letter case, and masks the value, whether quoted
  // or running up to the next space. "host=h Password='a b' user=u" becomes "host=h Password=***
  // user=u".
  static const std::regex Password(R"((password\s*=\s*)('[^']*'|"[^"]*"|\S+))", std::regex::icase);
  return std::regex_replace(AText, Password, "$1***");
}

// The "db=" (or "dbname=") value of a SQLite connection string; empty when it has none.
std::string SqliteFile(const std::string& AParameters) {
  // The key must start the text or follow whitespace, so "mydb=x" does not match. A value that
  // opens with a quote loses its first and last characters, so "db='my file.db'" gives my file.db.
  static const std::regex File(R"((?:^|\s)(?:db|dbname)\s*=\s*('[^']*'|"[^"]*"|\S+))");
  std::smatch M;
  if (!std::regex_search(AParameters, M, File))
    return {};
  std::string V = M[1];
  if (V.size() >= 2 && (V.front() == '\'' || V.front() == '"'))
    V = V.substr(1, V.size() - 2);
  return V;
}

// AUsable goes false only when the file exists but cannot be read or parsed. Fatal schema findings
// are reported as errors yet leave it true, so the database is still checked with the parsed
// object. An absent file gives an empty object, which the database check treats as having no
// connection string.
nlohmann::ordered_json CheckConfigFile(const std::string& AHome, TReport& R, bool& AUsable) {
  nlohmann::ordered_json Config = nlohmann::ordered_json::object();
  std::string Error;
  AUsable = true;
  switch (ReadConfigFile(AHome + "config.json", Config, Error)) {
  case TConfigRead::Absent:
    R.Ok("config.json", "absent: the defaults are used");
    return Config;
  case TConfigRead::Unreadable:
    AUsable = false;
    R.Error("config.json", Error);
    return Config;
  case TConfigRead::Loaded:
    break;
  }
  bool Fatal = false;
  for (const TConfigFinding& F : CheckConfig(Config)) {
    if (F.Fatal) {
      Fatal = true;
      R.Error("config.json", F.Text);
    } else {
      R.Warning("config.json", F.Text);
    }
  }
  // The ok line appears only when no finding was fatal; warnings alone still allow it.
  if (!Fatal)
    R.Ok("config.json");
  return Config;
}

void CheckRenderers(const std::string& AHome, TReport& R) {
  const std::string Dir = AHome + "vcls/";
  std::vector<std::string> Files;
  try {
    Files = ListDllFiles(Dir);
  } catch (const fs::filesystem_error& E) {
    R.Error("vcls/",
            std::string("cannot be listed, so no page can be drawn: ") + E.code().message());
    return;
  }
  // An empty folder is only a warning, while a folder that cannot be listed is an error.
  if (Files.empty())
    R.Warning("vcls/", "no renderer: no control can be drawn");
  // The loader says why a library is not used through the log.
  std::string Why;
  // Each logged line replaces Why, so the error shown is the last reason the loader gave for that
  // file, or "not usable" when it logged nothing.
  LogSink = [&Why](std::string_view AText) { Why = AText; };
  for (const std::string& File : Files) {
    Why.clear();
    const TQXVclDLL Entry = LoadRenderer(Dir, File);
    if (IsUsableRenderer(Entry))
      R.Ok("renderer " + File);
    else
      R.Error("renderer " + File, Why.empty() ? "not usable" : Why);
    // Every entry is handed to FreeLibrary, usable or not.
    FreeLibrary(Entry.Inst);
  }
  // The sink captures the local Why by reference, so it is cleared before this function returns.
  LogSink = nullptr;
}

// Runs this program with --check-app for AFile and gives what it said (empty: loaded).
std::string CheckAppInProcess(const std::string& AHome, const std::string& AFile) {
  // The child is this same executable, found through /proc/self/exe, so that RunAppCheck runs the
  // load in a process of its own.
  std::error_code Ec;
  const std::string Exe = fs::read_symlink("/proc/self/exe", Ec).string();
  if (Ec)
    return "this program cannot be found to check it: " + Ec.message();
  int Pipe[2];
  // O_CLOEXEC keeps both pipe ends out of the exec'd child. dup2 gives the write end a new
  // descriptor 3 without that flag, so only descriptor 3 survives execv.
  if (::pipe2(Pipe, O_CLOEXEC) != 0)
    return std::string("pipe: ") + std::strerror(errno);
  // Words owns the strings that Argv points into, so it must outlive the execv call.
  std::vector<std::string> Words = {Exe, "--check-app", AFile, "--home", AHome};
  std::vector<char*> Argv;
  for (std::string& W : Words)
    Argv.push_back(W.data());
  Argv.push_back(nullptr);
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::dup2(Pipe[1], 3); // the answer; stdout and stderr stay the operator's
    ::execv(Argv[0], Argv.data());
    ::_exit(127);
  }
  ::close(Pipe[1]);
  // The parent's write end is already closed here, so read returns 0 once the child's descriptor 3
  // closes, which ends the loop below. A failed fork closes the read end as well.
  if (Pid < 0) {
    ::close(Pipe[0]);
    return std::string("fork: ") + std::strerror(errno);
  }
  std::string Said;
  // One deadline covers the whole read. Each poll waits only the time left, never below 0 ms, so
  // an app that keeps writing cannot stretch the limit.
  const auto Deadline = std::chrono::steady_clock::now() + AppLoadLimit;
  bool TimedOut = false;
  for (;;) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        Deadline - std::chrono::steady_clock::now());
    pollfd P{Pipe[0], POLLIN, 0};
    const int N = ::poll(&P, 1, static_cast<int>(std::max<int64_t>(0, Left.count())));
    // A signal restarts poll with the time then left. Any other poll failure gives Got -1 and ends
    // the loop.
    if (N < 0 && errno == EINTR)
      continue;
    // On timeout the child is killed, and waitpid below still reaps it.
    if (N == 0) {
      TimedOut = true;
      ::kill(Pid, SIGKILL);
      break;
    }
    char Buf[4096];
    const ssize_t Got = N > 0 ? ::read(Pipe[0], Buf, sizeof Buf) : -1;
    if (Got <= 0)
      break;
    Said.append(Buf, static_cast<size_t>(Got));
  }
  ::close(Pipe[0]);
  int Status = 0;
  // Reaps the child in every case, retrying on EINTR, so no zombie remains and Status is filled.
  while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  // RunAppCheck ends its answer with a newline; stripping it lets "ok\n" compare equal to "ok".
  while (!Said.empty() && Said.back() == '\n')
    Said.pop_back();
  // Verdicts are tested in order. A timeout comes first, since its SIGKILL would otherwise read as
  // a crash; then death by a signal; then success, which needs exit 0 together with "ok". Anything
  // else returns the child's words, or its exit code when it said nothing.
  if (TimedOut)
    return "loading it did not end within " + std::to_string(AppLoadLimit.count()) + " s";
  if (WIFSIGNALED(Status))
    return "loading it killed its process (signal " + std::to_string(WTERMSIG(Status)) + ")";
  if (WIFEXITED(Status) && WEXITSTATUS(Status) == 0 && Said == "ok")
    return {};
  return Said.empty() ? "its check process ended with " + std::to_string(WEXITSTATUS(Status))
                      : Said;
}

// Unlike vcls/, an apps/ folder that is empty or cannot be listed only gives a warning.
void CheckApps(const std::string& AHome, TReport& R) {
  std::vector<std::string> Files;
  try {
    Files = ListDllFiles(AHome + "apps/");
  } catch (const fs::filesystem_error& E) {
    R.Warning("apps/", "cannot be listed, so no app is served: " + E.code().message());
    return;
  }
  if (Files.empty())
    R.Warning("apps/", "no app library");
  // Each library is loaded in its own process, one after another, so a crash or hang is reported
  // for that file alone.
  for (const std::string& File : Files) {
    const std::string Why = CheckAppInProcess(AHome, File);
    if (Why.empty())
      R.Ok("app " + File);
    else
      R.Error("app " + File, Why);
  }
}

void CheckDatabase(const std::string& AHome, const nlohmann::ordered_json& AConfig, TReport& R) {
  const auto It = AConfig.find("connectionstring");
  const bool Configured = It != AConfig.end() && It->is_string() && !It->get<std::string>().empty();
  // Without one, apps open the embedded default themselves.
  const std::string Text = Configured ? It->get<std::string>() : "sqlite3://db=tarvo.db";
  const std::string Item = "database " + WithoutPassword(Text);
  const size_t Scheme = Text.find("://");
  const std::string Backend = Scheme == std::string::npos ? "" : Text.substr(0, Scheme);
  if (Backend == "sqlite3" || Backend == "sqlite") {
    const std::string File = SqliteFile(Text.substr(Scheme + 3));
    // With no db value, or ":memory:", there is nothing on disk to inspect.
    if (File.empty() || File == ":memory:") {
      R.Ok(Item, "in memory");
      return;
    }
    // Relative to the home, as the server opens it; a check creates no file.
    const fs::path Path = fs::path(AHome) / File;
    std::error_code Ec;
    // A missing file passes when its folder allows writing and entering, which is what creating it
    // needs, and errno from access explains a refusal. An existing file falls through to a real
    // connection.
    if (!fs::exists(Path, Ec)) {
      const fs::path Dir = Path.parent_path();
      if (::access(Dir.c_str(), W_OK | X_OK) == 0)
        R.Ok(Item, Path.string() + " does not exist yet; it is made at the first use");
      else
        R.Error(Item, Path.string() + " does not exist and cannot be made in " + Dir.string() +
                          ": " + std::strerror(errno));
      return;
    }
  }
  try {
    soci::session Session(Text);
    // SQLite opens lazily: reading its schema shows whether the file is a database at all.
    int Tables = 0;
    // Only sqlite3 needs this query; for other backends, constructing the session is the
    // connection attempt.
    if (Session.get_backend_name() == "sqlite3")
      Session << "select count(*) from sqlite_master", soci::into(Tables);
    R.Ok(Item, "connected");
  } catch (const std::exception& E) {
    // Driver messages may echo the connection string, so they are masked too.
    R.Error(Item, "cannot connect: " + WithoutPassword(E.what()));
  }
}

} // namespace

// The config is read before the database check, which uses it, and the working directory is
// changed first. A home that is not a folder stops everything with one error.
int RunCheck(const std::string& AHome, std::ostream& AOut) {
  TReport R(AOut);
  std::error_code Ec;
  if (!fs::is_directory(AHome, Ec)) {
    R.Error("home " + AHome, "not a folder");
    AOut << "check: 1 error\n";
    return 1;
  }
  // A relative database file is the home's, as for the server.
  fs::current_path(AHome, Ec);
  bool Usable = true;
  const nlohmann::ordered_json Config = CheckConfigFile(AHome, R, Usable);
  CheckRenderers(AHome, R);
  CheckApps(AHome, R);
  // Skipped only when config.json could not be read or parsed, not when it merely has fatal
  // findings.
  if (Usable)
    CheckDatabase(AHome, Config, R);
  else
    R.Warning("database", "not checked, as config.json is unusable");
  // Prints "check: ok", "check: 1 error" or, for example, "check: 3 errors".
  AOut << "check: "
       << (R.Errors() ? std::to_string(R.Errors()) + " error" + (R.Errors() > 1 ? "s" : "")
                      : std::string("ok"))
       << std::endl;
  return R.Errors() ? 1 : 0;
}

// Runs as the child of CheckAppInProcess and answers on descriptor 3, the pipe's write end.
int RunAppCheck(const std::string& AHome, const std::string& AFile) {
  // Ends with the check that started it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A refused name is answered like a failed load, so the check shows it as that app's reason.
  if (!IsPlainFileName(AFile)) {
    [[maybe_unused]] const ssize_t N = ::write(3, "not a file name in apps/\n", 25);
    return 1;
  }
  const TQXAppDLL App = LoadApp(AHome + "apps/", AFile);
  // There are three outcomes: LoadApp's own error when the library did not open, a missing qxLoad,
  // or "ok", the only answer CheckAppInProcess accepts.
  const std::string Said = !App.Inst   ? App.LoadError
                           : !App.Load ? std::string("the library has no qxLoad")
                                       : std::string("ok");
  const std::string Line = Said + "\n";
  // A failed write is ignored, because the exit code still tells the parent the result.
  [[maybe_unused]] const ssize_t N = ::write(3, Line.data(), Line.size());
  return Said == "ok" ? 0 : 1;
}

} // namespace tarvo
