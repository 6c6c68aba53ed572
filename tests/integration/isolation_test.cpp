// Apps in worker processes, seen from outside: an app that dies, hangs or swells takes the
// sessions of its own worker along and nothing else. The server says where it died, puts a new
// worker in its place, stops an app that keeps dying, and takes its workers along when it ends.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char* MissingApp = "tarvo web not exist !";

// --- Processes, from /proc ---

// The fields of /proc/<pid>/stat after the command's name (the first is the state); empty when
// the process is gone.
std::vector<std::string> StatFields(pid_t APid) {
  std::ifstream In("/proc/" + std::to_string(APid) + "/stat");
  std::string Line;
  std::getline(In, Line);
  const size_t Name = Line.rfind(')');
  std::vector<std::string> Fields;
  if (Name == std::string::npos)
    return Fields;
  std::istringstream Rest(Line.substr(Name + 1));
  for (std::string F; Rest >> F;)
    Fields.push_back(F);
  return Fields;
}

// Gone, or dead and not yet reaped by whoever adopted it.
bool Ended(pid_t APid) {
  const auto Fields = StatFields(APid);
  return Fields.empty() || Fields[0] == "Z" || Fields[0] == "X";
}

bool WaitUntilEnded(pid_t APid) {
  for (auto Deadline = std::chrono::steady_clock::now() + 30s;
       std::chrono::steady_clock::now() < Deadline; std::this_thread::sleep_for(20ms))
    if (Ended(APid))
      return true;
  return Ended(APid);
}

// User and system time the process has spent, in clock ticks.
long CpuTicks(pid_t APid) {
  const auto Fields = StatFields(APid);
  return Fields.size() > 12 ? std::stol(Fields[11]) + std::stol(Fields[12]) : -1;
}

int64_t ResidentKiB(pid_t APid) {
  std::ifstream In("/proc/" + std::to_string(APid) + "/status");
  for (std::string Line; std::getline(In, Line);)
    if (Line.rfind("VmRSS:", 0) == 0)
      return std::stoll(Line.substr(6));
  return -1;
}

// APid's children, theirs, and so on.
std::set<pid_t> Descendants(pid_t APid) {
  std::set<pid_t> Found;
  for (std::vector<pid_t> Todo{APid}; !Todo.empty();) {
    const pid_t P = Todo.back();
    Todo.pop_back();
    std::error_code Ec;
    for (fs::directory_iterator It("/proc/" + std::to_string(P) + "/task", Ec), End;
         !Ec && It != End; It.increment(Ec)) {
      std::ifstream In(It->path() / "children");
      for (pid_t Child; In >> Child;)
        if (Found.insert(Child).second)
          Todo.push_back(Child);
    }
  }
  return Found;
}

// Kills APid should it grow past ACeilingKiB resident: a server that ignores the memory limit
// fails the test instead of taking the machine's memory.
class TMemoryGuard {
public:
  TMemoryGuard(pid_t APid, int64_t ACeilingKiB)
      : FThread([this, APid, ACeilingKiB](std::stop_token AStop) {
          while (!AStop.stop_requested() && !Ended(APid)) {
            if (ResidentKiB(APid) > ACeilingKiB) {
              ::kill(APid, SIGKILL);
              FTripped = true;
              return;
            }
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  bool Tripped() const { return FTripped; }

private:
  std::atomic<bool> FTripped = false;
  std::jthread FThread; // last: joined before the flag goes
};

// --- The server and its sessions ---

// A session of the fixture and the process its form lives in (the form's caption says).
struct TCrashSession {
  TSessionRef Ref;
  pid_t Worker = -1;
};

// A line of stderr that matched, and where it ends there.
struct TReport {
  std::vector<std::string> Groups; // [0]: the whole line
  size_t End = 0;
};

// The start of the line that reports a worker's end during a click on the fixture's AButton;
// AHow says how it ended (a regular expression). The last group is the number of sessions.
std::string EventReport(pid_t AWorker, const std::string& AHow, const std::string& AButton) {
  return "\\[ERROR\\] app crashfix: worker " + std::to_string(AWorker) + " " + AHow +
         " in form TFormCrash, component " + AButton + ", event onclick; (\\d+) sessions? ended";
}

struct TCrashCase {
  const char* Button;
  const char* How;       // how the report says the worker ended (a regular expression)
  const char* Function;  // what the backtrace names; null: no backtrace is expected
  std::set<int> Answers; // what the click that ended the worker may get
};

void PrintTo(const TCrashCase& C, std::ostream* AOut) {
  *AOut << C.Button;
}

class Isolation : public ::testing::Test {
protected:
  // The demo and the fixture in the home's own apps folder; AConfig is config.json.
  void StartServer(const std::string& AConfig = "{}") {
    S = std::make_unique<TServerProcess>(TServerOptions{.ConfigJson = AConfig, .LinkApps = false});
    fs::create_directories(S->Home() / "apps");
    for (const fs::path& App : {TServerProcess::BuildHome() / "apps/demo.dll",
                                TServerProcess::BuildHome() / "fixtures/crash/crashfix.dll"}) {
      ASSERT_TRUE(fs::exists(App)) << App;
      fs::copy_file(App, S->Home() / "apps" / App.filename());
    }
    ASSERT_TRUE(S->Start()) << S->Stderr();
  }

  // The page an init answers with; empty without a 200 html answer.
  std::string InitPage(const std::string& AUrl, const std::string& AParams = "") const {
    const auto R = S->Get(CommandPath(InitCommand(AUrl, AParams)));
    if (R.Status != 200)
      return {};
    const json A = json::parse(DecodeUriComponent(R.Body), nullptr, false);
    return A.is_object() && A.value("m", "") == "html" ? A.value("o", "") : "";
  }

  TSessionRef OpenDemo() const { return SessionOf(InitPage("demo.qx")); }

  TCrashSession OpenCrash() const {
    const std::string Page = InitPage("crashfix.qx");
    TCrashSession Session{SessionOf(Page)};
    std::smatch M;
    if (std::regex_search(Page, M, std::regex("<title>Crash fixture, worker (\\d+)</title>")))
      Session.Worker = static_cast<pid_t>(std::stol(M[1]));
    return Session;
  }

  // ADemo sessions of the demo and ACrash of the fixture, kept in Demo and Crash. ASpread: the
  // fixture's sessions must have landed in more than one worker.
  void OpenSessions(int ADemo, int ACrash, bool ASpread) {
    for (int I = 0; I < ADemo; ++I) {
      Demo.push_back(OpenDemo());
      ASSERT_GT(Demo.back().Handle, 0) << "demo session " << I << "\n" << S->Stderr();
    }
    std::set<pid_t> Workers;
    for (int I = 0; I < ACrash; ++I) {
      Crash.push_back(OpenCrash());
      ASSERT_GT(Crash.back().Ref.Handle, 0) << "crashfix session " << I << "\n" << S->Stderr();
      ASSERT_GT(Crash.back().Worker, 0);
      Workers.insert(Crash.back().Worker);
    }
    if (ASpread) {
      ASSERT_GE(Workers.size(), 2u) << ACrash << " sessions of an app with two workers in one";
    }
  }

  THttpReply Heartbeat(const TSessionRef& ASession) const {
    return S->Get(CommandPath({{"m", "heart"}, {"i", ASession.Handle}}), ASession.Headers());
  }

  THttpReply Click(const TSessionRef& ASession, const std::string& AComponent) const {
    return S->Get(CommandPath({{"m", "event"},
                               {"i", ASession.Handle},
                               {"c", AComponent},
                               {"v", "0"},
                               {"e", "onclick"}}),
                  ASession.Headers());
  }

  // The script of an update answer; empty for any other answer.
  static std::string UpdateOf(const THttpReply& AReply) {
    if (AReply.Status != 200)
      return {};
    const json A = json::parse(DecodeUriComponent(AReply.Body), nullptr, false);
    return A.is_object() && A.value("m", "") == "update" ? A.value("o", "") : "";
  }

  static bool IsOk(const THttpReply& AReply) {
    return AReply.Status == 200 &&
           json::parse(DecodeUriComponent(AReply.Body), nullptr, false) == json{{"m", "ok"}};
  }

  // Waits (at most 60 s) for a line of stderr that begins with what ALine matches.
  std::optional<TReport> WaitForReport(const std::string& ALine) const {
    // At the start of a line, or of a log line's message.
    const std::regex Line("(?:^|\n|msg=\")(" + ALine + ")");
    for (auto Deadline = std::chrono::steady_clock::now() + 60s;;
         std::this_thread::sleep_for(20ms)) {
      const std::string Err = S->Stderr();
      std::smatch M;
      if (std::regex_search(Err, M, Line)) {
        TReport R{{}, static_cast<size_t>(M.position(0) + M.length(0))};
        for (size_t I = 1; I < M.size(); ++I)
          R.Groups.push_back(M[I]);
        return R;
      }
      if (std::chrono::steady_clock::now() > Deadline)
        return std::nullopt;
    }
  }

  // Waits (at most 30 s) until stderr holds AText after its first AFrom bytes.
  bool WaitForStderrAfter(size_t AFrom, std::string_view AText) const {
    for (auto Deadline = std::chrono::steady_clock::now() + 30s;;
         std::this_thread::sleep_for(20ms)) {
      const std::string Err = S->Stderr();
      if (Err.size() > AFrom && Err.find(AText, AFrom) != std::string::npos)
        return true;
      if (std::chrono::steady_clock::now() > Deadline)
        return false;
    }
  }

  size_t StderrCount(const std::regex& AText) const {
    const std::string Err = S->Stderr();
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(Err.begin(), Err.end(), AText), std::sregex_iterator()));
  }

  void ExpectDemoAnswers() const {
    for (size_t I = 0; I < Demo.size(); ++I) {
      EXPECT_TRUE(IsOk(Heartbeat(Demo[I]))) << "demo session " << I;
      const auto Reply = Click(Demo[I], "Button1");
      EXPECT_NE(UpdateOf(Reply).find("Label1__cap=\"Hi, "), std::string::npos) << DecodeUriComponent(Reply.Body)
          << "demo session " << I;
    }
  }

  // The fixture's sessions in the worker ADead are unknown now; the others answer as before.
  void ExpectCrashSessions(pid_t ADead) const {
    for (size_t I = 0; I < Crash.size(); ++I) {
      SCOPED_TRACE("crashfix session " + std::to_string(I) + " in worker " +
                   std::to_string(Crash[I].Worker));
      if (Crash[I].Worker == ADead) {
        EXPECT_EQ(Heartbeat(Crash[I].Ref).Status, 404);
        EXPECT_EQ(Click(Crash[I].Ref, "ButtonOk").Status, 404);
      } else {
        EXPECT_TRUE(IsOk(Heartbeat(Crash[I].Ref)));
        EXPECT_NE(UpdateOf(Click(Crash[I].Ref, "ButtonOk")).find("\"ok\""), std::string::npos);
      }
    }
  }

  // A session opened now lives in another worker than ADead, and works.
  void ExpectNewCrashSession(pid_t ADead) const {
    const TCrashSession Fresh = OpenCrash();
    ASSERT_GT(Fresh.Ref.Handle, 0) << S->Stderr();
    EXPECT_GT(Fresh.Worker, 0);
    EXPECT_NE(Fresh.Worker, ADead);
    EXPECT_NE(UpdateOf(Click(Fresh.Ref, "ButtonOk")).find("\"ok\""), std::string::npos);
    EXPECT_TRUE(IsOk(Heartbeat(Fresh.Ref)));
  }

  // Ends the worker of Crash.front() with a click on C.Button and checks what everyone else
  // sees afterwards. The matched report goes to *AReport.
  void EndWorkerAndCheckTheRest(const TCrashCase& C, TReport* AReport = nullptr) {
    const TCrashSession& Victim = Crash.front();
    ASSERT_NE(Victim.Worker, S->Pid()) << "apps run in workers unless told otherwise";
    const int64_t ServerBefore = ResidentKiB(S->Pid());
    const int64_t TreeBefore = TreeResidentKiB();
    const auto Answer = Click(Victim.Ref, C.Button);
    EXPECT_TRUE(C.Answers.contains(Answer.Status)) << "the click got " << Answer.StatusLine;

    const auto Report = WaitForReport(EventReport(Victim.Worker, C.How, C.Button));
    ASSERT_TRUE(Report) << S->Stderr();
    const auto Shared = std::count_if(Crash.begin(), Crash.end(), [&](const TCrashSession& A) {
      return A.Worker == Victim.Worker;
    });
    EXPECT_EQ(std::stol(Report->Groups.back()), Shared) << Report->Groups[0];
    if (C.Function) {
      EXPECT_TRUE(WaitForStderrAfter(Report->End, C.Function))
          << "the backtrace names " << C.Function << "\n"
          << S->Stderr();
    }
    if (AReport)
      *AReport = *Report;

    EXPECT_TRUE(WaitUntilEnded(Victim.Worker));
    ASSERT_TRUE(S->Running()) << S->Stderr();
    ExpectDemoAnswers();
    ExpectCrashSessions(Victim.Worker);
    ExpectNewCrashSession(Victim.Worker);
    EXPECT_TRUE(S->Running()) << S->Stderr();
    // The fault's memory went with its worker; the server kept none of it.
    EXPECT_LT(ResidentKiB(S->Pid()) - ServerBefore, 4 * 1024);
    EXPECT_LT(TreeResidentKiB() - TreeBefore, 64 * 1024);
  }

  // The server's and its workers' resident memory together.
  int64_t TreeResidentKiB() const {
    int64_t Sum = ResidentKiB(S->Pid());
    for (pid_t P : Descendants(S->Pid()))
      Sum += std::max<int64_t>(0, ResidentKiB(P));
    return Sum;
  }

  std::unique_ptr<TServerProcess> S;
  std::vector<TSessionRef> Demo;
  std::vector<TCrashSession> Crash;
};

// --- A worker that dies in a handler ---

class IsolationCrash : public Isolation, public ::testing::WithParamInterface<TCrashCase> {};

TEST_P(IsolationCrash, TakesOnlyItsOwnWorkersSessionsAlong) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(OpenSessions(20, 4, true));
  EndWorkerAndCheckTheRest(GetParam());
  EXPECT_EQ(S->Stop(), 0) << S->Stderr();
}

// A worker that calls exit() did not crash: it leaves no backtrace.
INSTANTIATE_TEST_SUITE_P(
    , IsolationCrash,
    ::testing::Values(TCrashCase{"ButtonNull", "died \\(SIGSEGV\\)", "CrashOnNull", {404, 503}},
                      TCrashCase{"ButtonAbort", "died \\(SIGABRT\\)", "CrashOnAbort", {404, 503}},
                      TCrashCase{"ButtonExit", "died \\(exit 3\\)", nullptr, {404, 503}},
                      TCrashCase{
                          "ButtonOverflow", "died \\(SIGSEGV\\)", "CrashOnOverflow", {404, 503}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Button); });

TEST_F(Isolation, OneWorkerPerAppTakesAllOfTheAppsSessionsAlong) {
  ASSERT_NO_FATAL_FAILURE(StartServer(R"({"workers_per_app": 1})"));
  ASSERT_NO_FATAL_FAILURE(OpenSessions(20, 3, false));
  for (const TCrashSession& C : Crash)
    ASSERT_EQ(C.Worker, Crash.front().Worker) << "one worker for the app";
  EndWorkerAndCheckTheRest({"ButtonNull", "died \\(SIGSEGV\\)", "CrashOnNull", {404, 503}});
  EXPECT_EQ(S->Stop(), 0) << S->Stderr();
}

// --- Workers that hang or swell ---

TEST_F(Isolation, HandlerThatNeverReturnsIsCutOffAtTheTimeout) {
  ASSERT_NO_FATAL_FAILURE(StartServer(R"({"app_timeout": 2})"));
  ASSERT_NO_FATAL_FAILURE(OpenSessions(20, 4, true));
  TReport Report;
  EndWorkerAndCheckTheRest(
      {"ButtonSpin", "killed after ([0-9.]+) s without an answer", "SpinForever", {503}}, &Report);
  ASSERT_EQ(Report.Groups.size(), 3u);
  EXPECT_GE(std::stod(Report.Groups[1]), 2.0) << Report.Groups[0];
  EXPECT_EQ(S->Stop(), 0) << S->Stderr();
}

TEST_F(Isolation, WorkerPastItsMemoryLimitIsEnded) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer reserves terabytes of address space: no limit fits it";
#endif
  constexpr int64_t LimitKiB = 256 * 1024;
  ASSERT_NO_FATAL_FAILURE(
      StartServer(R"({"worker_memory_limit": )" + std::to_string(LimitKiB * 1024) + "}"));
  ASSERT_NO_FATAL_FAILURE(OpenSessions(20, 4, true));
  TMemoryGuard Guard(Crash.front().Worker, 4 * LimitKiB);
  EndWorkerAndCheckTheRest({"ButtonHog", "(?:died|killed)[^\\n]*?", nullptr, {404, 503}});
  EXPECT_FALSE(Guard.Tripped()) << "the worker passed four times its limit";
  EXPECT_EQ(S->Stop(), 0) << S->Stderr();
}

// --- An app that keeps dying ---

TEST_F(Isolation, AppThatKeepsDyingIsStoppedAndSaidSoOnce) {
  constexpr size_t FailCount = 3;
  ASSERT_NO_FATAL_FAILURE(StartServer(R"({"rapid_fail_count": )" + std::to_string(FailCount) +
                                      R"(, "rapid_fail_seconds": 600})"));
  ASSERT_NO_FATAL_FAILURE(OpenSessions(5, 0, false));
  const std::regex Died("\\[ERROR\\] app crashfix: worker \\d+ died ");
  for (size_t Deaths = 1; Deaths <= FailCount; ++Deaths) {
    SCOPED_TRACE("death " + std::to_string(Deaths));
    // Until the last death the app serves as ever.
    EXPECT_EQ(S->Stderr().find("app crashfix stopped"), std::string::npos) << S->Stderr();
    const TCrashSession Doomed = OpenCrash();
    ASSERT_GT(Doomed.Ref.Handle, 0) << S->Stderr();
    Click(Doomed.Ref, "ButtonAbort");
    for (auto Deadline = std::chrono::steady_clock::now() + 60s;
         StderrCount(Died) < Deaths && std::chrono::steady_clock::now() < Deadline;)
      std::this_thread::sleep_for(20ms);
    ASSERT_EQ(StderrCount(Died), Deaths) << S->Stderr();
  }
  ASSERT_TRUE(WaitForStderrAfter(0, "app crashfix stopped")) << S->Stderr();
  for (int I = 0; I < 3; ++I)
    EXPECT_NE(InitPage("crashfix.qx").find(MissingApp), std::string::npos) << I;
  EXPECT_EQ(StderrCount(std::regex("app crashfix stopped")), 1u) << S->Stderr();
  ExpectDemoAnswers();
  EXPECT_NE(OpenDemo().Handle, -1);

  // A new build in apps/ starts it again, as a build tool puts it there.
  const fs::path Apps = S->Home() / "apps";
  fs::copy_file(TServerProcess::BuildHome() / "fixtures/crash/crashfix.dll", Apps / "crashfix.part");
  fs::rename(Apps / "crashfix.part", Apps / "crashfix.dll");
  bool Serves = false;
  for (auto Deadline = std::chrono::steady_clock::now() + 30s;
       !Serves && std::chrono::steady_clock::now() < Deadline; std::this_thread::sleep_for(50ms))
    Serves = OpenCrash().Ref.Handle > 0;
  EXPECT_TRUE(Serves) << "the new build was never served\n" << S->Stderr();
  EXPECT_EQ(S->Stop(), 0) << S->Stderr();
}

// --- A worker that dies making the form ---

class IsolationInit : public Isolation, public ::testing::WithParamInterface<const char*> {};

TEST_P(IsolationInit, InitIsAnsweredAndTheAppServesAgain) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(OpenSessions(20, 0, false));
  EXPECT_NE(InitPage("crashfix.qx", GetParam()).find(MissingApp), std::string::npos);
  const auto Report = WaitForReport("\\[ERROR\\] app crashfix: worker (\\d+) died \\(SIGSEGV\\)");
  ASSERT_TRUE(Report) << S->Stderr();
  // The constructor is called from qxLoad, inlined into it or not.
  EXPECT_TRUE(WaitForStderrAfter(Report->End, "qxLoad")) << S->Stderr();
  EXPECT_TRUE(WaitUntilEnded(static_cast<pid_t>(std::stol(Report->Groups[1]))));
  ASSERT_TRUE(S->Running()) << S->Stderr();
  ExpectDemoAnswers();
  ExpectNewCrashSession(static_cast<pid_t>(std::stol(Report->Groups[1])));
  EXPECT_EQ(S->Stop(), 0) << S->Stderr();
}

INSTANTIATE_TEST_SUITE_P(, IsolationInit, ::testing::Values("crash=load", "crash=ctor"),
                         [](const auto& AInfo) {
                           return std::string(AInfo.param).substr(6); // "load", "ctor"
                         });

// --- A library cut short ---

// An interrupted copy into apps/, present at the start or landing while sessions run: the worker
// that maps it may die of it, the server does not, and every other app keeps serving.
TEST_F(Isolation, ALibraryCutShortCostsOnlyItsOwnInits) {
  const std::string Whole = ReadFile(TServerProcess::BuildHome() / "fixtures/crash/crashfix.dll");
  ASSERT_GT(Whole.size(), 4096u);
  // Byte counts inside the library's loadable segments (the first 95 KB of this build), and
  // half of the file, where only debug information is missing.
  const auto Cut = [&](size_t ABytes) { return Whole.substr(0, std::min(ABytes, Whole.size())); };
  S = std::make_unique<TServerProcess>(TServerOptions{.LinkApps = false});
  fs::create_directories(S->Home() / "apps");
  fs::copy_file(TServerProcess::BuildHome() / "apps/demo.dll", S->Home() / "apps/demo.dll");
  S->WriteHomeFile("apps/cut.dll", Cut(20000));
  ASSERT_TRUE(S->Start()) << S->Stderr();
  ASSERT_NO_FATAL_FAILURE(OpenSessions(10, 0, false));
  // Cut in its code, the library kills the worker that maps it; cut only in its debug
  // information, it may well load and serve.
  for (size_t Bytes : {size_t{20000}, size_t{50000}, size_t{80000}, Whole.size() / 2}) {
    SCOPED_TRACE(Bytes);
    S->WriteHomeFile("apps/cut.dll", Cut(Bytes));
    const std::string Page = InitPage("cut.qx");
    EXPECT_TRUE(Page.find(MissingApp) != std::string::npos ||
                Page.find("<title>Crash fixture") != std::string::npos)
        << Page.substr(0, 300);
    ASSERT_TRUE(S->Running()) << S->Stderr();
    for (const TSessionRef& D : Demo)
      EXPECT_TRUE(IsOk(Heartbeat(D)));
  }
  EXPECT_TRUE(WaitForReport("\\[ERROR\\] app cut: worker (\\d+) died \\(SIGBUS\\)"))
      << "a cut that reaches the code is reported\n"
      << S->Stderr();
  ExpectDemoAnswers();
  EXPECT_EQ(S->Stop(), 0) << S->Stderr();
}

// --- The server's end ---

TEST_F(Isolation, TermWhileAWorkerSpinsEndsTheServerAndEveryWorker) {
  ASSERT_NO_FATAL_FAILURE(StartServer(R"({"app_timeout": 120})"));
  ASSERT_NO_FATAL_FAILURE(OpenSessions(20, 1, false));
  const TCrashSession Spinner = Crash.front();
  const std::string SpinPath = CommandPath({{"m", "event"},
                                            {"i", Spinner.Ref.Handle},
                                            {"c", "ButtonSpin"},
                                            {"v", "0"},
                                            {"e", "onclick"}});
  auto Spin = std::async(std::launch::async, [&, Port = S->Port()] {
    return HttpRequest(Port, "GET", SpinPath, Spinner.Ref.Headers(), {}, 180s);
  });
  // A fifth of a second of CPU: the handler is spinning.
  const long Start = CpuTicks(Spinner.Worker);
  for (auto Deadline = std::chrono::steady_clock::now() + 30s;
       CpuTicks(Spinner.Worker) - Start < ::sysconf(_SC_CLK_TCK) / 5 &&
       std::chrono::steady_clock::now() < Deadline;)
    std::this_thread::sleep_for(20ms);
  EXPECT_GE(CpuTicks(Spinner.Worker) - Start, ::sysconf(_SC_CLK_TCK) / 5);

  // The spin holds its worker only.
  ExpectDemoAnswers();
  EXPECT_NE(Spin.wait_for(0s), std::future_status::ready) << "answered before app_timeout";

  std::set<pid_t> Workers = Descendants(S->Pid());
  Workers.insert(Spinner.Worker);
  EXPECT_EQ(S->Stop(), 0) << S->Stderr();
  for (pid_t W : Workers)
    EXPECT_TRUE(WaitUntilEnded(W)) << "worker " << W << " outlived the server";
  Spin.get();
}

// --- Both modes serve ---

class IsolationModes : public Isolation, public ::testing::WithParamInterface<const char*> {};

TEST_P(IsolationModes, SessionsWorkAndEndWithTheServer) {
  const std::string Mode = GetParam();
  ASSERT_NO_FATAL_FAILURE(StartServer(R"({"isolation": ")" + Mode + "\"}"));
  ASSERT_NO_FATAL_FAILURE(OpenSessions(1, 1, false));
  ExpectDemoAnswers();
  const TCrashSession& C = Crash.front();
  EXPECT_EQ(C.Worker == S->Pid(), Mode == "none") << "the form lives in process " << C.Worker;
  EXPECT_NE(UpdateOf(Click(C.Ref, "ButtonOk")).find("\"ok\""), std::string::npos);
  EXPECT_TRUE(IsOk(Heartbeat(C.Ref)));

  const std::set<pid_t> Workers = Descendants(S->Pid());
  EXPECT_EQ(S->Stop(), 0) << S->Stderr();
  for (pid_t W : Workers)
    EXPECT_TRUE(WaitUntilEnded(W)) << "worker " << W << " outlived the server";
}

INSTANTIATE_TEST_SUITE_P(, IsolationModes, ::testing::Values("process", "none"),
                         [](const auto& AInfo) { return std::string(AInfo.param); });

} // namespace
} // namespace tarvo::test
