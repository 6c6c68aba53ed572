// Three instances behind nginx, configured by deploy/, sharing one PostgreSQL: every request of
// a tab reaches the instance that holds its session, and losing an instance loses its sessions
// only.
#include "Cluster.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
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
    const THttpReply Init =
        Request("GET", CommandPath(InitCommand("scale.qx")), {{"shuntflag", Tab.Flag}});
    const std::string Text = DecodeUriComponent(Init.Body);
    const json A = json::accept(Text) ? json::parse(Text) : json();
    const std::string Page = A.is_object() ? A.value("o", "") : "";
    const TSessionRef Ref = SessionOf(Page);
    if (Init.Status != 200 || Ref.Handle < 0) {
      AFaults.Add(Tab, "init: " + std::to_string(Init.Status) + " " + Text.substr(0, 200));
      return Tab;
    }
    Tab.Handle = Ref.Handle;
    Tab.Key = Ref.Key;
    if (std::regex_search(Page, M, std::regex(R"re("pid:(\d+)")re")))
      Tab.Pid = std::stoi(M[1]);
    if (Page.find("shuntflag:" + Tab.Flag + "\r\n") == std::string::npos)
      AFaults.Add(Tab, "the first page carries another flag");
    return Tab;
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

// What lands in nginx's configuration is checked: a typo or a stray ";" must fail the script, not
// become a directive.
TEST(RenderNginxConf, WritesOnlyWellFormedValues) {
  struct TCase {
    const char* Args;
    bool Accepted;
  };
  for (auto [Args, Accepted] : std::initializer_list<TCase>{
           {"--listen 8080 --max-body 10m 10.0.0.1:8081 [::1]:8082 tarvo-b.lan:8081", true},
           {"--listen 127.0.0.1:80 127.0.0.1:8081", true},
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
    EXPECT_EQ(Out.find('@'), std::string::npos) << "a placeholder left: " << Out;
    if (std::string_view(Args).starts_with("--listen 8080")) {
      for (const char* Line :
           {"    listen 8080;\n", "    client_max_body_size 10m;\n",
            "    server 10.0.0.1:8081 max_fails=1 fail_timeout=10s;\n",
            "    server [::1]:8082 max_fails=1 fail_timeout=10s;\n",
            "    server tarvo-b.lan:8081 max_fails=1 fail_timeout=10s;\n    keepalive",
            "    hash $tarvo_shunt consistent;\n", "        alias /usr/local/lib/tarvo/dist/;\n"})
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
  ASSERT_TRUE(std::regex_search(Output, M, std::regex(R"(RESULT pid:(\d+) file:(\S+))"))) << Output;
  TServerProcess* Holder = C.InstanceOf(std::stoi(M[1]));
  ASSERT_NE(Holder, nullptr) << Output;
  for (const auto& S : C.Instances)
    EXPECT_EQ(S->ReadHomeFile("upload/" + M[2].str()).has_value(), S.get() == Holder);
}

} // namespace
} // namespace tarvo::test
