// Three instances behind nginx, configured by deploy/, sharing one PostgreSQL: every request of
// a tab reaches the instance that holds its session, and losing an instance loses its sessions
// only.
#include "Cluster.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

const std::string Boundary = "----TarvoScaleBoundary";

// One browser tab as the client plays it: what its page says of its session.
struct TTab {
  int Index = 0;
  std::string Flag; // the bootstrap page's shunt flag
  int64_t Handle = -1;
  std::string Key;
  pid_t Pid = 0; // the instance that answered its "init"
};

// What went wrong across the client's threads, kept for one report.
class TFaults {
public:
  void Add(const TTab& ATab, const std::string& AWhat) {
    std::lock_guard Lock(FMutex);
    FFaults.push_back("tab " + std::to_string(ATab.Index) + " (flag " + ATab.Flag + "): " + AWhat);
  }
  std::string Report() const {
    std::string R = std::to_string(FFaults.size()) + " faults";
    for (size_t I = 0; I < FFaults.size() && I < 10; ++I)
      R += "\n  " + FFaults[I];
    return R;
  }
  bool Empty() const { return FFaults.empty(); }

private:
  std::mutex FMutex;
  std::vector<std::string> FFaults;
};

class ScaleOut : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::string Why = TCluster::Unavailable(); !Why.empty())
      GTEST_SKIP() << Why;
    C.Start();
  }

  unsigned short Port() const { return C.Nginx.Port(); }

  // One request through nginx; a minute's patience, as the cluster shares the machine's cores.
  THttpReply Request(const std::string& AMethod, const std::string& APath,
                     const THeaders& AHeaders = {}, std::string_view ABody = {}) const {
    return HttpRequest(Port(), AMethod, APath, AHeaders, ABody, std::chrono::seconds(60));
  }

  // A command of ATab's page through nginx, with the headers its page sends. The decoded
  // answer; AStatus gets the HTTP status.
  json Send(const TTab& ATab, const json& ACmd, int& AStatus) const {
    const THttpReply R =
        Request("GET", CommandPath(ACmd), {{"shuntflag", ATab.Flag}, {"tarvokey", ATab.Key}});
    AStatus = R.Status;
    if (R.Status != 200)
      return json();
    const std::string Text = DecodeUriComponent(R.Body);
    return json::accept(Text) ? json::parse(Text) : json(Text);
  }

  // Opens a tab as a browser does: the bootstrap page, then its "init" with the page's flag.
  TTab Open(int AIndex, TFaults& AFaults) const {
    TTab Tab;
    Tab.Index = AIndex;
    const THttpReply Boot = Request("GET", "/scale");
    std::smatch M;
    if (Boot.Status != 200 ||
        !std::regex_search(Boot.Body, M, std::regex(R"(\{headers:\{shuntflag:(\d+)\}\})"))) {
      AFaults.Add(Tab, "bootstrap page: " + std::to_string(Boot.Status));
      return Tab;
    }
    Tab.Flag = M[1];
    Init(Tab, AFaults);
    return Tab;
  }

  // The "init" ATab's bootstrap page sends, with the page's flag.
  void Init(TTab& ATab, TFaults& AFaults) const {
    std::smatch M;
    const THttpReply Init =
        Request("GET", CommandPath(InitCommand("scale.qx")), {{"shuntflag", ATab.Flag}});
    const std::string Text = DecodeUriComponent(Init.Body);
    const json A = json::accept(Text) ? json::parse(Text) : json();
    const std::string Page = A.is_object() ? A.value("o", "") : "";
    const TSessionRef Ref = SessionOf(Page);
    if (Init.Status != 200 || Ref.Handle < 0) {
      AFaults.Add(ATab, "init: " + std::to_string(Init.Status) + " " + Text.substr(0, 200));
      return;
    }
    ATab.Handle = Ref.Handle;
    ATab.Key = Ref.Key;
    if (std::regex_search(Page, M, std::regex(R"re("pid:(\d+)")re")))
      ATab.Pid = std::stoi(M[1]);
    if (Page.find("shuntflag:" + ATab.Flag + "\r\n") == std::string::npos)
      AFaults.Add(ATab, "the first page carries another flag");
  }

  // Everything a page sends, each answered by the instance that holds the tab's session.
  void Drive(const TTab& ATab, TFaults& AFaults) const {
    const int64_t H = ATab.Handle;
    const std::string Name = "f" + std::to_string(ATab.Index) + ".txt";
    struct TStep {
      const char* What;
      json Command;
      std::string Shows; // in the answer's script or page
    };
    const std::vector<TStep> Before = {
        {"click",
         {{"m", "event"}, {"i", H}, {"c", "ButtonClick"}, {"e", "onclick"}, {"v", "0"}},
         "clicks:1"},
        {"timer", {{"m", "event"}, {"i", H}, {"c", "Timer1"}}, "ticks:1"},
        {"scroll", {{"m", "event"}, {"i", H}, {"c", "_scroll"}, {"v", "40"}}, "scroll:40"},
        {"heartbeat", {{"m", "heart"}, {"i", H}}, ""},
        {"ask",
         {{"m", "event"}, {"i", H}, {"c", "ButtonAsk"}, {"e", "onclick"}, {"v", "0"}},
         "Question"},
        {"answer",
         {{"m", "interaction"},
          {"i", H},
          {"s", "inputquery"},
          {"t", "askname"},
          {"v", "n" + std::to_string(ATab.Index)}},
         "answer:n" + std::to_string(ATab.Index)},
        {"file name",
         {{"m", "event"}, {"i", H}, {"c", "Upload1"}, {"e", "getfilename"}, {"v", Name}},
         Name},
    };
    const std::vector<TStep> After = {
        {"upload end",
         {{"m", "event"}, {"i", H}, {"c", "Upload1"}, {"e", "onenddock"}, {"v", "success"}},
         "stored:" + Name},
        {"new page",
         {{"m", "event"}, {"i", H}, {"c", "ButtonReload"}, {"e", "onclick"}, {"v", "0"}},
         "shuntflag:" + ATab.Flag + "\r\n"},
    };
    auto Run = [&](const TStep& AStep) {
      int Status = 0;
      const json A = Send(ATab, AStep.Command, Status);
      const std::string O = A.is_object() ? A.value("o", "") : "";
      if (Status != 200)
        AFaults.Add(ATab, std::string(AStep.What) + ": " + std::to_string(Status));
      else if (O.find(AStep.Shows) == std::string::npos)
        AFaults.Add(ATab, std::string(AStep.What) + " answers " + A.dump().substr(0, 200));
    };
    for (const TStep& Step : Before)
      Run(Step);
    // The upload as the page posts it: the session's handle and key, and the tab's flag.
    const std::string Body = "--" + Boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                             Name + "\"\r\nContent-Type: text/plain\r\n\r\nfrom tab " +
                             std::to_string(ATab.Index) + "\r\n--" + Boundary + "--\r\n";
    const THttpReply Up = Request("POST", "/upload",
                                  {{"Content-Type", "multipart/form-data; boundary=" + Boundary},
                                   {"clientid", std::to_string(H)},
                                   {"tarvokey", ATab.Key},
                                   {"shuntflag", ATab.Flag}},
                                  Body);
    // Without its session the instance refuses the upload (403).
    if (Up.Status != 200 || Up.Body.find("uploaded!") == std::string::npos)
      AFaults.Add(ATab, "upload: " + std::to_string(Up.Status) + " " + Up.Body);
    for (const TStep& Step : After)
      Run(Step);
  }

  // Runs AWork(I) for I in [0, ACount) on a few client threads.
  template <class F> static void OnThreads(int ACount, F AWork) {
    std::vector<std::thread> Threads;
    for (int T = 0; T < 4; ++T)
      Threads.emplace_back([&, T] {
        for (int I = T; I < ACount; I += 4)
          AWork(I);
      });
    for (auto& Th : Threads)
      Th.join();
  }

  // The shared database as one session's app reads it.
  std::string Count(const TTab& ATab) const {
    int Status = 0;
    const json A = Send(
        ATab,
        {{"m", "event"}, {"i", ATab.Handle}, {"c", "ButtonCount"}, {"e", "onclick"}, {"v", "0"}},
        Status);
    std::smatch M;
    const std::string O = A.is_object() ? A.value("o", "") : "";
    return std::regex_search(O, M, std::regex(R"(rows:\d+ instances:\d+)"))
               ? M.str()
               : std::to_string(Status);
  }

  TCluster C;
};

TEST_F(ScaleOut, EveryRequestReachesItsSessionAndALostInstanceCostsOnlyItsOwn) {
  constexpr int Tabs = 300;
  std::vector<TTab> All(Tabs);
  TFaults Faults;
  OnThreads(Tabs, [&](int I) {
    All[I] = Open(I, Faults);
    if (All[I].Handle > 0)
      Drive(All[I], Faults);
  });
  ASSERT_TRUE(Faults.Empty()) << Faults.Report() << "\n" << C.Nginx.ErrorLog();

  // Where the sessions went: every instance holds some, together all of them, and each
  // upload lies in the home of the instance that holds its session, and only there.
  std::map<pid_t, int> PerInstance;
  for (const TTab& Tab : All) {
    TServerProcess* Holder = C.InstanceOf(Tab.Pid);
    ASSERT_NE(Holder, nullptr) << "tab " << Tab.Index << " names pid " << Tab.Pid;
    ++PerInstance[Tab.Pid];
    const std::string File = "upload/f" + std::to_string(Tab.Index) + ".txt";
    for (const auto& S : C.Instances)
      EXPECT_EQ(S->ReadHomeFile(File).has_value(), S.get() == Holder) << File;
  }
  ASSERT_EQ(PerInstance.size(), 3u);
  int Sum = 0;
  for (auto [Pid, N] : PerInstance)
    Sum += N;
  EXPECT_EQ(Sum, Tabs);
  EXPECT_EQ(Count(All[0]), "rows:300 instances:3");

  // One instance dies. Its tabs find no session any more; all others carry on.
  const pid_t Lost = All[0].Pid;
  EXPECT_EQ(C.InstanceOf(Lost)->Stop(SIGKILL), 128 + SIGKILL);
  OnThreads(Tabs, [&](int I) {
    const TTab& Tab = All[I];
    int Status = 0;
    const json A = Send(
        Tab,
        {{"m", "event"}, {"i", Tab.Handle}, {"c", "ButtonClick"}, {"e", "onclick"}, {"v", "0"}},
        Status);
    if (Tab.Pid == Lost) {
      if (Status != 404)
        Faults.Add(Tab, "on the lost instance, yet answered " + std::to_string(Status));
    } else if (Status != 200 || !A.is_object() ||
               A.value("o", "").find("clicks:2") == std::string::npos) {
      Faults.Add(Tab, "lost its session with another instance: " + std::to_string(Status));
    }
  });
  EXPECT_TRUE(Faults.Empty()) << Faults.Report() << "\n" << C.Nginx.ErrorLog();
  EXPECT_GT(PerInstance[Lost], 0);

  // New tabs go to the two that live, and work there.
  constexpr int Later = 30;
  std::vector<TTab> New(Later);
  OnThreads(Later, [&](int I) {
    New[I] = Open(Tabs + I, Faults);
    if (New[I].Handle <= 0)
      return;
    if (New[I].Pid == Lost || !C.InstanceOf(New[I].Pid))
      Faults.Add(New[I], "opened on pid " + std::to_string(New[I].Pid));
    Drive(New[I], Faults);
  });
  EXPECT_TRUE(Faults.Empty()) << Faults.Report();
  EXPECT_EQ(Count(New[0]), "rows:330 instances:3");
}

// Instances killed and back, drained and upgraded one by one under live tabs. Every instance's
// session clock runs ahead of the real one by what the test writes, for its "drain_timeout".
class ScaleOutDrain : public ScaleOut {
protected:
  static constexpr int DrainTimeout = 120;

  void SetUp() override {
    if (std::string Why = TCluster::Unavailable(); !Why.empty())
      GTEST_SKIP() << Why;
    char Template[] = "/tmp/tarvo-drain-XXXXXX";
    ASSERT_NE(::mkdtemp(Template), nullptr);
    Dir = Template;
    C.Start(3, {"--test-clock", (Dir / "clock").string()},
            R"({"drain_timeout": )" + std::to_string(DrainTimeout) + "}");
  }
  void TearDown() override {
    std::error_code Ec;
    if (!Dir.empty())
      fs::remove_all(Dir, Ec);
  }

  void SetClock(double ASeconds) const {
    std::ofstream(Dir / "clock.writing") << ASeconds;
    fs::rename(Dir / "clock.writing", Dir / "clock");
  }

  // The index of the instance that runs process APid; past the end when none does.
  size_t IndexOf(pid_t APid) const {
    for (size_t I = 0; I < C.Instances.size(); ++I)
      if (C.Instances[I]->Pid() == APid || C.Instances[I]->IsWorker(APid))
        return I;
    return C.Instances.size();
  }

  // A click in ATab's page through nginx: the HTTP status and the count of clicks it shows.
  std::pair<int, int> Click(const TTab& ATab) const {
    int Status = 0;
    const json A = Send(
        ATab,
        {{"m", "event"}, {"i", ATab.Handle}, {"c", "ButtonClick"}, {"e", "onclick"}, {"v", "0"}},
        Status);
    std::smatch M;
    const std::string O = A.is_object() ? A.value("o", "") : "";
    if (!std::regex_search(O, M, std::regex(R"(clicks:(\d+))")))
      return {Status, -1};
    return {Status, std::stoi(M[1])};
  }

  // The beacon of a closing tab, as its page sends it: true when it ended the session.
  bool CloseTab(const TTab& ATab) const {
    const std::string Body = json{{"i", ATab.Handle}, {"tarvokey", ATab.Key}}.dump();
    return Request("POST", "/_close?shuntflag=" + ATab.Flag,
                   {{"Content-Type", "text/plain;charset=UTF-8"}}, Body)
               .Status == 200;
  }

  std::string Ctl(size_t AIndex, const std::string& ACommand, int& ACode) const {
    std::string Out;
    ACode = RunShell(std::string("'") + TARVO_CTL_BINARY + "' --home '" +
                         C.Instances[AIndex]->Home().string() + "' " + ACommand,
                     &Out);
    return Out;
  }

  // The state /healthz of instance AIndex names, asked directly; "" when nothing answers.
  std::string HealthState(size_t AIndex) const {
    const THttpReply R = C.Instances[AIndex]->Get("/healthz");
    const json J = json::parse(R.Body, nullptr, false);
    return J.is_object() ? J.value("state", "") : "";
  }

  fs::path Dir;
};

TEST_F(ScaleOutDrain, AnInstanceBackAfterAnOutageTakesNoTabOfTheOthers) {
  constexpr int Before = 60, During = 30;
  TFaults Faults;
  std::vector<TTab> Tabs(Before + During);
  OnThreads(Before, [&](int I) { Tabs[I] = Open(I, Faults); });
  ASSERT_TRUE(Faults.Empty()) << Faults.Report() << "\n" << C.Nginx.ErrorLog();
  // A page's flag is the id of the instance that holds its session: by default its port.
  std::set<size_t> Holders;
  for (int I = 0; I < Before; ++I) {
    const size_t H = IndexOf(Tabs[I].Pid);
    ASSERT_LT(H, C.Instances.size()) << "tab " << I << " names pid " << Tabs[I].Pid;
    EXPECT_EQ(Tabs[I].Flag, std::to_string(C.Instances[H]->Port()));
    Holders.insert(H);
  }
  ASSERT_EQ(Holders.size(), 3u);

  // One instance is lost; the tabs opened meanwhile go to the two others.
  const size_t Lost = IndexOf(Tabs[0].Pid);
  const std::string LostFlag = Tabs[0].Flag;
  EXPECT_EQ(C.Instances[Lost]->Stop(SIGKILL), 128 + SIGKILL);
  OnThreads(During, [&](int I) { Tabs[Before + I] = Open(Before + I, Faults); });
  ASSERT_TRUE(Faults.Empty()) << Faults.Report() << "\n" << C.Nginx.ErrorLog();
  for (int I = Before; I < Before + During; ++I)
    EXPECT_NE(Tabs[I].Flag, LostFlag);

  // It comes back, and nginx sends its flag to it again at once ...
  ASSERT_TRUE(C.Restart(Lost)) << C.Instances[Lost]->Stderr();
  const THttpReply Back = Request("GET", "/healthz", {{"shuntflag", LostFlag}});
  EXPECT_EQ(Back.Status, 200) << Back.Body << C.Nginx.ErrorLog();
  // ... and nothing else: every tab of the others goes on where it was.
  OnThreads(Before + During, [&](int I) {
    const TTab& Tab = Tabs[I];
    const auto [Status, Clicks] = Click(Tab);
    if (Tab.Flag == LostFlag) {
      if (Status != 404)
        Faults.Add(Tab, "on the lost instance, yet answered " + std::to_string(Status));
    } else if (Status != 200 || Clicks != 1) {
      Faults.Add(Tab, "lost its session: " + std::to_string(Status));
    }
  });
  EXPECT_TRUE(Faults.Empty()) << Faults.Report() << "\n" << C.Nginx.ErrorLog();
}

TEST_F(ScaleOutDrain, ADrainedInstanceTakesNoNewTabAndKeepsItsOwnUntilItsTimeout) {
  constexpr int First = 30, Later = 30;
  TFaults Faults;
  std::vector<TTab> Tabs(First);
  OnThreads(First, [&](int I) { Tabs[I] = Open(I, Faults); });
  ASSERT_TRUE(Faults.Empty()) << Faults.Report() << "\n" << C.Nginx.ErrorLog();
  const size_t D = IndexOf(Tabs[0].Pid);
  ASSERT_LT(D, C.Instances.size());
  TServerProcess& Drained = *C.Instances[D];
  const std::string Flag = Tabs[0].Flag;
  std::string OtherFlag;
  for (const TTab& Tab : Tabs)
    if (Tab.Flag != Flag)
      OtherFlag = Tab.Flag;
  ASSERT_FALSE(OtherFlag.empty());

  int Code = 0;
  const std::string Answer = Ctl(D, "drain", Code);
  ASSERT_EQ(Code, 0) << Answer;
  EXPECT_NE(Answer.find("pid " + std::to_string(Drained.Pid()) + " exits"), std::string::npos)
      << Answer;
  // Balancers and the operator see it draining; it starts no tab itself.
  EXPECT_EQ(Drained.Get("/healthz").Status, 503);
  EXPECT_EQ(HealthState(D), "draining");
  EXPECT_NE(Ctl(D, "status", Code).find(R"("state":"draining")"), std::string::npos);
  EXPECT_EQ(Ctl(D, "drain", Code).substr(0, 9), "draining:") << "a second drain is no error";
  EXPECT_EQ(Drained.Get("/scale").Status, 503);
  EXPECT_EQ(Drained.Get(CommandPath(InitCommand("scale.qx")), {{"shuntflag", OtherFlag}}).Status,
            503);

  // New tabs through nginx go to the others and work there.
  std::vector<TTab> New(Later);
  OnThreads(Later, [&](int I) {
    New[I] = Open(First + I, Faults);
    if (New[I].Handle <= 0)
      return;
    if (New[I].Flag == Flag || IndexOf(New[I].Pid) == D)
      Faults.Add(New[I], "opened on the draining instance");
    if (Click(New[I]) != std::pair(200, 1))
      Faults.Add(New[I], "its click failed");
  });
  EXPECT_TRUE(Faults.Empty()) << Faults.Report() << "\n" << C.Nginx.ErrorLog();

  // Its own tabs go on, a tab whose bootstrap page it wrote before the drain included.
  std::vector<TTab> Own;
  for (const TTab& Tab : Tabs)
    if (Tab.Flag == Flag)
      Own.push_back(Tab);
  TTab Late;
  Late.Index = First + Later;
  Late.Flag = Flag;
  Init(Late, Faults);
  ASSERT_TRUE(Faults.Empty()) << Faults.Report();
  EXPECT_EQ(IndexOf(Late.Pid), D);
  Own.push_back(Late);
  for (const TTab& Tab : Own)
    EXPECT_EQ(Click(Tab), std::pair(200, 1)) << "tab " << Tab.Index;

  // While one of them is left it stays; the others end as their users close them.
  for (size_t I = 1; I < Own.size(); ++I)
    EXPECT_TRUE(CloseTab(Own[I])) << "tab " << Own[I].Index;
  EXPECT_EQ(Click(Own[0]), std::pair(200, 2));
  EXPECT_TRUE(Drained.Running());
  EXPECT_EQ(HealthState(D), "draining");
  // At drain_timeout by the instances' clock it closes as on SIGTERM, with the last session.
  SetClock(DrainTimeout + 1);
  EXPECT_EQ(Drained.Wait(), 0) << Drained.Stderr();
  EXPECT_NE(Drained.Stderr().find("drain_timeout reached"), std::string::npos) << Drained.Stderr();
  // Its page hears that its session is gone, as from the instance itself.
  EXPECT_EQ(Click(Own[0]).first, 404);

  // The others never noticed.
  OnThreads(Later, [&](int I) {
    if (Click(New[I]) != std::pair(200, 2))
      Faults.Add(New[I], "lost its session");
  });
  EXPECT_TRUE(Faults.Empty()) << Faults.Report() << "\n" << C.Nginx.ErrorLog();
}

// deploy/rolling-upgrade drains and restarts the three instances one after the other while
// users open tabs, click in them and close them: no session a user did not close is lost, and
// no bootstrap page (or any other request) gets a 502.
TEST_F(ScaleOutDrain, ARollingUpgradeUnderLiveTabsLosesNoSessionAndAnswersNo502) {
  constexpr int Live = 300;
  struct TLiveTab {
    TTab Tab;
    size_t Holder = 0;
    std::mutex Lock; // one user at a time clicks or closes it
    bool Closed = false;
    int Clicks = 0;
  };
  std::deque<TLiveTab> All; // appended while read: references stay valid
  std::mutex AllLock;
  TFaults Faults;
  auto Add = [&](const TTab& ATab, int AClicks) {
    std::lock_guard Lock(AllLock);
    TLiveTab& L = All.emplace_back();
    L.Tab = ATab;
    L.Holder = IndexOf(ATab.Pid);
    L.Clicks = AClicks;
  };
  auto At = [&](size_t I) -> TLiveTab* {
    std::lock_guard Lock(AllLock);
    return I < All.size() ? &All[I] : nullptr;
  };
  {
    std::vector<TTab> Tabs(Live);
    OnThreads(Live, [&](int I) { Tabs[I] = Open(I, Faults); });
    ASSERT_TRUE(Faults.Empty()) << Faults.Report() << "\n" << C.Nginx.ErrorLog();
    for (const TTab& Tab : Tabs)
      Add(Tab, 0);
  }

  // The homes as the script finds them, HOMES/PORT; the test starts an instance again itself.
  const fs::path Homes = Dir / "homes", Starts = Dir / "starts";
  fs::create_directories(Homes);
  std::string Ports;
  for (const auto& S : C.Instances) {
    fs::create_directory_symlink(S->Home(), Homes / std::to_string(S->Port()));
    Ports += " " + std::to_string(S->Port());
  }
  const std::string Command = std::string("'") + TARVO_DEPLOY_DIR + "/rolling-upgrade' --homes '" +
                              Homes.string() + "' --ctl '" + TARVO_CTL_BINARY +
                              "' --start 'echo {port} >> " + Starts.string() + "'" + Ports;
  std::atomic<bool> ScriptDone = false, Stop = false;
  std::atomic<int> Draining = -1;
  int ScriptCode = -1;
  std::string ScriptOut;
  std::thread Script([&] {
    ScriptCode = RunShell(Command, &ScriptOut);
    ScriptDone = true;
  });

  std::vector<std::thread> Users;
  // New tabs all along, each clicked once: a few hundred, paced over the upgrade, as users
  // open them (past 1,000 the sessions of one address hit their cap).
  Users.emplace_back([&] {
    for (int N = Live; !Stop && N < 2 * Live; ++N) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      TTab Tab = Open(N, Faults);
      if (Tab.Handle <= 0)
        continue;
      if (Click(Tab) != std::pair(200, 1))
        Faults.Add(Tab, "the first click failed");
      Add(Tab, 1);
    }
  });
  // Clicks in every open tab, round after round.
  Users.emplace_back([&] {
    while (!Stop)
      for (size_t I = 0; TLiveTab* L = At(I); ++I) {
        std::lock_guard Lock(L->Lock);
        if (L->Closed)
          continue;
        const auto [Status, Clicks] = Click(L->Tab);
        if (Status != 200 || Clicks != ++L->Clicks)
          Faults.Add(L->Tab, "click " + std::to_string(L->Clicks) + " answered " +
                                 std::to_string(Status) + " clicks:" + std::to_string(Clicks));
      }
  });
  // The users of the draining instance's tabs close them, one after the other.
  Users.emplace_back([&] {
    while (!Stop) {
      if (const int D = Draining; D >= 0)
        for (size_t I = 0; TLiveTab* L = At(I); ++I) {
          std::lock_guard Lock(L->Lock);
          if (L->Closed || L->Holder != static_cast<size_t>(D))
            continue;
          if (!CloseTab(L->Tab))
            Faults.Add(L->Tab, "its close found no session");
          L->Closed = true;
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  auto Until = [&](auto ADone, std::chrono::seconds ALimit) {
    const auto End = std::chrono::steady_clock::now() + ALimit;
    while (!ADone() && !ScriptDone && std::chrono::steady_clock::now() < End)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ADone();
  };
  auto StartsAsked = [&] {
    std::ifstream In(Starts);
    return static_cast<size_t>(std::count(std::istreambuf_iterator<char>(In), {}, '\n'));
  };
  for (size_t I = 0; I < C.Instances.size(); ++I) {
    // The script drains the instances in the order given.
    if (!Until([&] { return HealthState(I) == "draining"; }, std::chrono::seconds(120)))
      ADD_FAILURE() << "instance " << I << " was not drained";
    Draining = static_cast<int>(I);
    if (!Until([&] { return StartsAsked() > I; }, std::chrono::seconds(300)))
      ADD_FAILURE() << "instance " << I << " was not started again";
    Draining = -1;
    EXPECT_EQ(C.Instances[I]->Wait(), 0) << C.Instances[I]->Stderr();
    EXPECT_NE(C.Instances[I]->Stderr().find("the last session ended"), std::string::npos)
        << C.Instances[I]->Stderr();
    ASSERT_TRUE(C.Restart(I)) << C.Instances[I]->Stderr();
  }
  Script.join();
  Stop = true;
  for (auto& U : Users)
    U.join();
  EXPECT_EQ(ScriptCode, 0) << ScriptOut;
  EXPECT_TRUE(Faults.Empty()) << Faults.Report() << "\n" << ScriptOut << C.Nginx.ErrorLog();
  // Every tab nobody closed still works, on the instance that made it.
  size_t Kept = 0;
  for (size_t I = 0; TLiveTab* L = At(I); ++I) {
    if (L->Closed)
      continue;
    ++Kept;
    EXPECT_EQ(Click(L->Tab), std::pair(200, L->Clicks + 1)) << "tab " << L->Tab.Index;
  }
  EXPECT_GT(Kept, 0u);
}

// What lands in nginx's configuration is checked: a typo or a stray ";" must fail the script, not
// become a directive.
TEST(RenderNginxConf, WritesOnlyWellFormedValues) {
  struct TCase {
    const char* Args;
    bool Accepted;
  };
  for (auto [Args, Accepted] : std::initializer_list<TCase>{
           {"--listen 8080 --max-body 10m 10.0.0.1:8081 [::1]:8082 tarvo-b.lan:8081=3", true},
           {"--listen 127.0.0.1:80 127.0.0.1:8081", true},
           {"10.0.0.1:8081=1 10.0.0.2:8081=2147483647", true},
           {"10.0.0.1:8081 10.0.0.2:8081", false}, // one id (the port) for two instances
           {"10.0.0.1:8081=3 10.0.0.2:8082=3", false},
           {"10.0.0.1:8081 10.0.0.1:8081=2", false},
           {"10.0.0.1:8081=0", false},
           {"10.0.0.1:8081=2147483648", false},
           {"10.0.0.1:8081=07", false},
           {"'10.0.0.1:8081=1;'", false},
           {"", false},
           {"127.0.0.1", false},
           {"'127.0.0.1:8081; include /etc/passwd'", false},
           {"--listen '80 default_server' 127.0.0.1:8081", false},
           {"--dist dist 127.0.0.1:8081", false},
           {"--dist '/srv/a b' 127.0.0.1:8081", false},
           {"--dist '/srv/a;b' 127.0.0.1:8081", false},
           {"--max-body 1x 127.0.0.1:8081", false},
           {"--port 80 127.0.0.1:8081", false},
       }) {
    std::string Out;
    const int Code = RunCommand(
        std::string("'") + TARVO_DEPLOY_DIR + "/render-nginx-conf' " + Args + " 2>/dev/null", &Out);
    ASSERT_NE(Code, -1);
    EXPECT_EQ(Code == 0, Accepted) << Args;
    if (!Accepted) {
      EXPECT_EQ(Out, "") << Args;
      continue;
    }
    EXPECT_FALSE(std::regex_search(Out, std::regex("@[A-Z_]+@"))) << "a placeholder left: " << Out;
    if (std::string_view(Args).starts_with("--listen 8080")) {
      for (const char* Line :
           {"    listen 8080;\n", "    client_max_body_size 10m;\n",
            "    server 10.0.0.1:8081 max_fails=1 fail_timeout=10s;\n",
            "    server [::1]:8082 max_fails=1 fail_timeout=10s;\n",
            "    server tarvo-b.lan:8081 max_fails=1 fail_timeout=10s;\n    keepalive",
            // Each flag maps to its instance's own upstream; no flag: any instance.
            "    \"\"      tarvo;\n    8081 tarvo_i8081;\n    8082 tarvo_i8082;\n    3 tarvo_i3;\n"
            "    default tarvo_hashed;\n",
            "upstream tarvo_i8082 {\n    server [::1]:8082;\n",
            "    proxy_next_upstream error timeout http_503;\n",
            "        proxy_pass http://$tarvo_route;\n", "        alias /usr/local/lib/tarvo/dist/;\n"})
        EXPECT_NE(Out.find(Line), std::string::npos) << Line << Out;
    }
  }
}

// The same through a real page: every request of the tab, the upload POST included, carries
// its flag, and each reaches the instance that holds the session.
TEST_F(ScaleOut, ABrowserTabWithAnUploadThroughNginx) {
  const std::string Node = "/usr/bin/node";
  if (!fs::exists(Node))
    GTEST_SKIP() << "node is not installed";
  const std::string Command = "TARVO_URL=http://127.0.0.1:" + std::to_string(Port()) +
                              " TARVO_HOME=" + TServerProcess::BuildHome().string() + " " + Node +
                              " '" + TARVO_SCALEOUT_DIR + "/browser.mjs'";
  std::string Output;
  ASSERT_EQ(RunShell(Command, &Output), 0) << Output << C.Nginx.ErrorLog();

  std::smatch M;
  ASSERT_TRUE(std::regex_search(Output, M, std::regex(R"(RESULT pid:(\d+) file:(\S+) flag:(\d+))")))
      << Output;
  TServerProcess* Holder = C.InstanceOf(std::stoi(M[1]));
  ASSERT_NE(Holder, nullptr) << Output;
  EXPECT_EQ(M[3].str(), std::to_string(Holder->Port())) << "the flag names the holder";
  for (const auto& S : C.Instances)
    EXPECT_EQ(S->ReadHomeFile("upload/" + M[2].str()).has_value(), S.get() == Holder);
}

} // namespace
} // namespace tarvo::test
