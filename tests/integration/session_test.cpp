// What an outsider can do with commands: hostile JSON, guessed or predicted sessions, inits that
// fail half-way, and the caps on sessions and their data.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <set>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class Commands : public ::testing::Test {
protected:
  // The demo app and one that makes no form, in the home's own apps folder.
  void StartServer(std::optional<std::string> AConfig = std::nullopt) {
    S = std::make_unique<TServerProcess>(
        TServerOptions{.ConfigJson = std::move(AConfig), .LinkApps = false});
    fs::create_directories(S->Home() / "apps");
    for (const fs::path& App :
         {TServerProcess::BuildHome() / "apps/demo.dll",
          TServerProcess::BuildHome() / "tests/session-home/apps/nullform.dll"})
      fs::copy_file(App, S->Home() / "apps" / App.filename());
    ASSERT_TRUE(S->Start()) << S->Stderr();
  }

  // The decoded answer of a command; null when the server gave no 200 answer.
  json Send(const json& ACmd, const THeaders& AHeaders = {}) {
    const auto R = S->Get(CommandPath(ACmd), AHeaders);
    if (R.Status != 200)
      return json();
    const std::string Text = DecodeUriComponent(R.Body);
    return json::accept(Text) ? json::parse(Text) : json(Text);
  }

  TSessionRef Open(const std::string& AUrl = "demo.qx") {
    const json A = Send(InitCommand(AUrl));
    return A.is_object() ? SessionOf(A.value("o", "")) : TSessionRef{};
  }

  // The server still answers, and serves an app page.
  void ExpectAlive() {
    ASSERT_TRUE(S->Running()) << S->Stderr();
    EXPECT_EQ(S->Get("/demo").Status, 200);
  }

  std::unique_ptr<TServerProcess> S;
};

// A command path with the JSON's structural characters left as they are, as a hostile client
// may send them: the smallest request that carries the document.
std::string RawCommandPath(const std::string& AJson) {
  return "/" + AJson;
}

std::string Nested(size_t ADepth, const std::string& AOpen, const std::string& AClose,
                   const std::string& AInner = "0") {
  std::string S;
  S.reserve(ADepth * (AOpen.size() + AClose.size()) + AInner.size());
  for (size_t I = 0; I < ADepth; ++I)
    S += AOpen;
  S += AInner;
  for (size_t I = 0; I < ADepth; ++I)
    S += AClose;
  return S;
}

std::string Elements(size_t ACount) {
  std::string S = "0";
  for (size_t I = 1; I < ACount; ++I)
    S += ",0";
  return S;
}

// Member names as short as they can be, so that 100,000 members fit in one request head.
std::string WideObject(size_t AMembers) {
  static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string S = "{\"m\":\"event\"";
  for (size_t I = 0; I < AMembers; ++I) {
    S += ",\"";
    for (size_t N = I;; N /= 62) {
      S += Digits[N % 62];
      if (N < 62)
        break;
    }
    S += "\":0";
  }
  return S + "}";
}

TEST_F(Commands, HostileDocumentsAreRefusedWhileOthersAreServed) {
  StartServer();
  struct TCase {
    const char* Name;
    std::string Json;
  };
  const std::vector<TCase> Cases = {
      {"55,000 nested arrays", "{\"m\":\"event\",\"x\":" + Nested(55000, "[", "]") + "}"},
      {"55,000 nested objects", Nested(55000, "{\"a\":", "}")},
      {"deep and not even valid", Nested(55000, "[", "")},
      {"direct call with deep data",
       "{\"m\":\"direct\",\"n\":\"demo\",\"data\":" + Nested(50000, "[", "]") + "}"},
      {"100,000 members", WideObject(100000)},
      {"100,000 array elements", "{\"m\":\"event\",\"x\":[" + Elements(100000) + "]}"},
      {"a number past a double", "{\"m\":\"heart\",\"i\":1e400}"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A page is asked for while the hostile command is on its way: the core thread must come
    // back to it.
    auto Hostile =
        std::async(std::launch::async, [&] { return S->Get(RawCommandPath(C.Json)).Status; });
    EXPECT_EQ(S->Get("/demo").Status, 200);
    EXPECT_EQ(Hostile.get(), 404);
    ExpectAlive();
  }
}

TEST_F(Commands, LimitsSitAtTheirEdges) {
  StartServer();
  const TSessionRef Ref = Open();
  ASSERT_GT(Ref.Handle, 0);
  auto Heart = [&](const std::string& AExtra) {
    return S
        ->Get(RawCommandPath("{\"m\":\"heart\",\"i\":" + std::to_string(Ref.Handle) +
                             ",\"x\":" + AExtra + "}"),
              Ref.Headers())
        .Status;
  };
  // The command object itself is the first level.
  EXPECT_EQ(Heart(Nested(63, "[", "]")), 200);
  EXPECT_EQ(Heart(Nested(64, "[", "]")), 404);
  EXPECT_EQ(Heart("[" + Elements(1000) + "]"), 200);
  EXPECT_EQ(Heart("[" + Elements(1001) + "]"), 404);
  std::string Members = WideObject(998); // with "m", "i" and "x": 1,000 members
  EXPECT_EQ(S->Get(RawCommandPath(Members.substr(0, Members.size() - 1) +
                                  ",\"i\":" + std::to_string(Ref.Handle) + "}"))
                .Status,
            404); // an event without its key: not this session
  ExpectAlive();
}

// The MT19937 recurrence that a state recovery rests on: each output follows from the outputs
// 624, 623 and 227 before it. Handles drawn as uniform_int_distribution(1, INT32_MAX) keep 31
// of the 32 bits of an output, so each handle stands for two candidate outputs.
uint32_t Temper(uint32_t Y) {
  Y ^= Y >> 11;
  Y ^= (Y << 7) & 0x9D2C5680u;
  Y ^= (Y << 15) & 0xEFC60000u;
  return Y ^ (Y >> 18);
}

uint32_t Untemper(uint32_t Y) {
  Y ^= Y >> 18;
  Y ^= (Y << 15) & 0xEFC60000u;
  uint32_t X = Y;
  for (int I = 0; I < 5; ++I) // each round fixes 7 more low-order bits
    X = Y ^ ((X << 7) & 0x9D2C5680u);
  Y = X;
  for (int I = 0; I < 3; ++I) // and 11 more high-order bits
    X = Y ^ (X >> 11);
  return X;
}

// The generator outputs a handle may have come from, whichever way the library scales an
// output down to the range (by division, or by multiplication and a shift).
std::vector<uint32_t> StatesOf(int64_t AHandle) {
  const auto Q = static_cast<uint64_t>(AHandle - 1);
  std::vector<uint32_t> States;
  for (uint64_t Out = Q * 2; Out <= Q * 2 + 3 && Out <= UINT32_MAX; ++Out)
    if (Out >> 1 == Q || (Out * 0x7FFFFFFFu) >> 32 == Q)
      States.push_back(Untemper(static_cast<uint32_t>(Out)));
  return States;
}

// How many of the handles a predictor that knows the generator gets right from the ones before.
size_t PredictedHandles(const std::vector<int64_t>& AHandles) {
  size_t Hits = 0;
  for (size_t I = 0; I + 624 < AHandles.size(); ++I) {
    std::set<int64_t> Predicted;
    for (uint32_t A : StatesOf(AHandles[I]))
      for (uint32_t B : StatesOf(AHandles[I + 1]))
        for (uint32_t M : StatesOf(AHandles[I + 397])) {
          const uint32_t Y = (A & 0x80000000u) | (B & 0x7FFFFFFFu);
          const uint32_t Next = M ^ (Y >> 1) ^ ((Y & 1) ? 0x9908B0DFu : 0);
          const uint64_t Out = Temper(Next);
          Predicted.insert(static_cast<int64_t>(Out >> 1) + 1);
          Predicted.insert(static_cast<int64_t>((Out * 0x7FFFFFFFu) >> 32) + 1);
        }
    Hits += Predicted.count(AHandles[I + 624]);
  }
  return Hits;
}

TEST_F(Commands, HandlesCannotBePredicted) {
  // The predictor works: on a seeded generator it foretells nearly every handle.
  std::mt19937 Gen(12345);
  std::uniform_int_distribution<int32_t> Dist(1, INT32_MAX);
  std::vector<int64_t> Local(1300);
  for (auto& H : Local)
    H = Dist(Gen);
  EXPECT_GT(PredictedHandles(Local), (1300 - 624) * 9 / 10);

  StartServer(R"({"max_sessions": 2000, "max_sessions_per_address": 0})");
  std::vector<int64_t> Handles;
  for (int I = 0; I < 1300; ++I) {
    const TSessionRef Ref = Open();
    ASSERT_GT(Ref.Handle, 0);
    Handles.push_back(Ref.Handle);
  }
  EXPECT_EQ(PredictedHandles(Handles), 0u);
  EXPECT_EQ(std::set<int64_t>(Handles.begin(), Handles.end()).size(), Handles.size());
}

TEST_F(Commands, OnlyTheSessionKeyOpensASession) {
  StartServer();
  const TSessionRef A = Open(), B = Open();
  ASSERT_GT(A.Handle, 0);
  ASSERT_EQ(A.Key.size(), 32u);
  ASSERT_NE(A.Key, B.Key);
  std::string Flipped = A.Key;
  Flipped[31] = Flipped[31] == '0' ? '1' : '0';
  std::string Upper = A.Key;
  for (char& C : Upper)
    C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));

  const std::vector<json> Kinds = {
      {{"m", "heart"}, {"i", A.Handle}},
      {{"m", "event"}, {"i", A.Handle}, {"c", "Button1"}, {"e", "onclick"}, {"v", "0"}},
      {{"m", "interaction"}, {"i", A.Handle}, {"t", "x"}, {"v", "y"}},
  };
  const std::vector<std::pair<const char*, THeaders>> Refused = {
      {"no key", {}},
      {"empty key", {{"tarvokey", ""}}},
      {"one digit off", {{"tarvokey", Flipped}}},
      {"another session's key", {{"tarvokey", B.Key}}},
      {"key in capitals", {{"tarvokey", Upper}}},
      {"key with more after it", {{"tarvokey", A.Key + "0"}}},
  };
  for (const json& Cmd : Kinds) {
    SCOPED_TRACE(Cmd.dump());
    for (const auto& [Name, Headers] : Refused) {
      const auto R = S->Get(CommandPath(Cmd), Headers);
      EXPECT_EQ(R.Status, 404) << Name;
    }
    EXPECT_EQ(S->Get(CommandPath(Cmd), A.Headers()).Status, 200);
    EXPECT_EQ(S->Get(CommandPath(Cmd), {{"TarvoKey", A.Key}}).Status, 200);
  }
}

TEST_F(Commands, AnotherOriginGetsNoPreflight) {
  StartServer();
  const TSessionRef A = Open();
  const std::string Path = CommandPath({{"m", "heart"}, {"i", A.Handle}});
  const auto R = TServerProcess::ParseReply(
      S->Raw("OPTIONS " + Path +
             " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://other.example\r\n"
             "Access-Control-Request-Method: GET\r\n"
             "Access-Control-Request-Headers: tarvokey\r\nConnection: close\r\n\r\n"));
  EXPECT_FALSE(R.Status >= 200 && R.Status < 300) << R.StatusLine;
  EXPECT_EQ(R.Header("Access-Control-Allow-Origin"), "");
  EXPECT_EQ(R.Header("Access-Control-Allow-Headers"), "");
}

// The server's resident memory in KiB.
int64_t ResidentKiB(pid_t APid) {
  std::ifstream In("/proc/" + std::to_string(APid) + "/status");
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind("VmRSS:", 0) == 0)
      return std::stoll(Line.substr(6));
  return -1;
}

TEST_F(Commands, FailedInitsLeaveNoFormBehind) {
  StartServer(R"({"max_sessions": 5})");
  // Inits that fail half-way, after the app made its form, and inits of an app that makes none.
  auto FailedInits = [&](int ACount) {
    for (int I = 0; I < ACount; ++I) {
      const json Cmd = I % 100 == 99 ? InitCommand("nullform.qx")
                                     : json{{"m", "init"}, {"url", "demo.qx"}, {"params", ""}};
      const json A = Send(Cmd);
      ASSERT_TRUE(A.is_object()) << I;
      ASSERT_NE(A.value("o", "").find("tarvo web not exist !"), std::string::npos) << I;
    }
  };
  FailedInits(300); // the allocator and the kept page buffers settle
  const int64_t Before = ResidentKiB(S->Pid());
  FailedInits(3000);
  // A demo session's forms take some 14 KB: 3,000 left behind would add over 40 MB. Under
  // AddressSanitizer freed memory waits in its quarantine, so resident size says nothing there.
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(ResidentKiB(S->Pid()) - Before, 8 * 1024);
#else
  (void)Before;
#endif
  for (int I = 0; I < 5; ++I)
    EXPECT_GT(Open().Handle, 0) << I;
  const auto Busy = S->Get(CommandPath(InitCommand("demo.qx")));
  EXPECT_EQ(Busy.Status, 503);
  EXPECT_EQ(Busy.Body, "server busy");
  ExpectAlive();
}

TEST_F(Commands, InitDataPastItsLimitsIsRefusedAndHoldsNoMemory) {
  StartServer(R"({"max_init_cookie_bytes": 4096, "max_init_params_bytes": 4096})");
  struct TCase {
    const char* Name;
    std::size_t Cookie, Params; // bytes
    int Status;
  } Cases[] = {
      {"both at their limits", 4096, 4096, 200},
      {"cookies past theirs", 4097, 0, 431},
      {"params past theirs", 0, 4097, 400},
      {"0.9 MB of cookies", 900000, 0, 431},
      {"0.9 MB of params", 0, 900000, 400},
      {"0.45 MB of each", 450000, 450000, 431},
  };
  auto Init = [&](const TCase& ACase) {
    THeaders Headers;
    if (ACase.Cookie > 0)
      Headers.emplace_back("Cookie", "c=" + std::string(ACase.Cookie - 2, 'c'));
    return S->Get(CommandPath(InitCommand("demo.qx", std::string(ACase.Params, 'p'))), Headers);
  };
  for (const auto& Case : Cases) {
    const auto R = Init(Case);
    EXPECT_EQ(R.Status, Case.Status) << Case.Name;
    if (Case.Status == 200) {
      EXPECT_GT(SessionOf(json::parse(DecodeUriComponent(R.Body)).value("o", "")).Handle, 0)
          << Case.Name;
    }
  }
  // 2,000 refused inits of 0.9 MB each, the allocator settled first: had any of it stayed with a
  // session, resident memory would have grown by 1.8 GB.
  for (int I = 0; I < 30; ++I)
    Init(Cases[3 + I % 3]);
  const int64_t Before = ResidentKiB(S->Pid());
#ifdef __SANITIZE_ADDRESS__
  constexpr int Refused = 200; // the sanitizer's allocator makes resident memory no measure
#else
  constexpr int Refused = 2000;
#endif
  for (int I = 0; I < Refused; ++I)
    ASSERT_EQ(Init(Cases[3 + I % 3]).Status, Cases[3 + I % 3].Status) << I;
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(ResidentKiB(S->Pid()) - Before, 16 * 1024);
#else
  (void)Before;
#endif
  for (pid_t Worker : S->Workers())
    EXPECT_LT(ResidentKiB(Worker), 200 * 1024) << "worker " << Worker;
  ExpectAlive();
}

TEST_F(Commands, CookieDataIsCapped) {
  StartServer();
  const TSessionRef A = Open();
  auto Cookie = [&](const std::string& AName, const std::string& AValue) {
    return S
        ->Get(CommandPath({{"m", "event"},
                           {"i", A.Handle},
                           {"c", "_cookie"},
                           {"name", AName},
                           {"v", AValue}}),
              A.Headers())
        .Status;
  };
  const std::string Kb(1000, 'x');
  int Stored = 0;
  while (Stored < 200 && Cookie("c" + std::to_string(Stored), Kb) == 200)
    ++Stored;
  EXPECT_GE(Stored, 60);
  EXPECT_LE(Stored, 66);
  EXPECT_EQ(Cookie("late", Kb), 404);
  // A refused event left the bag as it was: emptying one cookie makes room for another.
  EXPECT_EQ(Cookie("c0", ""), 200);
  EXPECT_EQ(Cookie("late", Kb), 200);
  ExpectAlive();
}

TEST_F(Commands, ScrollValuesAreReadStrictly) {
  StartServer();
  const TSessionRef A = Open();
  auto Scroll = [&](const json& AValue) {
    return S
        ->Get(CommandPath({{"m", "event"}, {"i", A.Handle}, {"c", "_scroll"}, {"v", AValue}}),
              A.Headers())
        .Status;
  };
  for (const json& Good : {json("0"), json("120"), json("12.5"), json("-3"), json(340)})
    EXPECT_EQ(Scroll(Good), 200) << Good;
  for (const json& Bad : {json("nan"), json("inf"), json("-inf"), json("1e300"), json("1e3"),
                          json("0x10"), json(" 12"), json("12."), json(""), json("1.2.3"),
                          json("99999999999"), json(1e300), json(nullptr), json::array()})
    EXPECT_EQ(Scroll(Bad), 404) << Bad;
  ExpectAlive();
}

} // namespace
} // namespace tarvo::test
