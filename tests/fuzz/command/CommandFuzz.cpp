// libFuzzer target over the whole GET command path, in-process: the request path is decoded,
// parsed and dispatched by the real router against a live demo session, with the real
// renderers loaded. "HANDLE" in an input stands for the live session's handle, so mutations of
// the seed commands keep reaching it; every request carries the session's key.
#include "HttpServer.h"
#include "Main.h"
#include "MemoryConnection.h"
#include "Registries.h"
#include "HostSettings.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace tarvo;

namespace {

// Built once in LLVMFuzzerInitialize and kept for the whole run. Handle stays "0" until
// OpenSession finds the page's clientid, and Key stays empty until the page yields a 32-hex-digit
// tarvokey.
struct TWorld {
  boost::asio::io_context Ctx;
  std::unique_ptr<TMainForm> Main;
  std::unique_ptr<THttpServer> Server;
  std::string Handle = "0", Key;
};
TWorld* World = nullptr;

// Runs one GET through the real server in memory, with no socket. The text after the first '?'
// becomes Params, and a path without '?' gets "". The result is the body of the last answer, or ""
// when the server gave none.
std::string Get(const std::string& APath, std::vector<std::string> AHeader) {
  TMemoryConnection C(World->Server.get());
  C.Method = "GET";
  const size_t Q = APath.find('?');
  C.Path = APath.substr(0, Q);
  C.Params = Q == std::string::npos ? "" : APath.substr(Q + 1);
  C.RequestHeader = std::move(AHeader);
  C.PeerAddr = "127.0.0.1";
  C.Run();
  return C.Answers.empty() ? std::string() : C.Last().Body;
}

// Turns each %XX into its byte, so "%7B%22" becomes "{\"". A '%' in the last two positions has no
// room for two digits and is copied as it is.
std::string PercentDecoded(const std::string& A) {
  std::string Out;
  for (size_t I = 0; I < A.size(); ++I) {
    if (A[I] == '%' && I + 2 < A.size()) {
      Out += static_cast<char>(std::stoi(A.substr(I + 1, 2), nullptr, 16));
      I += 2;
    } else {
      Out += A[I];
    }
  }
  return Out;
}

// The init answer comes percent-encoded. When it parses as a JSON object, its "o" field holds the
// page; otherwise the whole decoded text is searched. Handle and Key are overwritten only when
// found, so a failed init keeps the previous ones.
std::string OpenSession() {
  const std::string Answer = PercentDecoded(Get(
      R"(/{"m":"init","url":"demo.qx","params":"","os":1,"clientwidth":800,"clientheight":600,)"
      R"("bodywidth":800,"bodyheight":600,"innerwidth":800,"innerheight":600,)"
      R"("screenwidth":1920,"screenheight":1080,"availwidth":1920,"availheight":1040,)"
      R"("devicepixelratio":1,"orientation":"0"})",
      {}));
  const auto Doc = nlohmann::ordered_json::parse(Answer, nullptr, false);
  const std::string Page = Doc.is_object() ? Doc.value("o", "") : Answer;
  std::smatch M;
  if (std::regex_search(Page, M, std::regex("clientid:(\\d+)")))
    World->Handle = M[1];
  if (std::regex_search(Page, M, std::regex("tarvokey:\"([0-9a-f]{32})\"")))
    World->Key = M[1];
  return Page;
}

} // namespace

// Runs once, before any input. setenv with 0 keeps a TARVO_MONITOR that is already set. Every name
// in vcls longer than four characters and ending in ".dll" goes to LoadRenderers.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TARVO_MONITOR", "TarvoCommandFuzz", 0);
  ExeDir = std::string(TARVO_FUZZ_HOME) + "/";
  ServerConfig = nlohmann::ordered_json::object();
  // Sessions that inputs open are never reaped here: the cap bounds them.
  MaxSessions = 64;
  std::vector<std::string> Renderers;
  if (DIR* D = opendir((ExeDir + "vcls").c_str())) {
    while (const dirent* E = readdir(D))
      if (std::string N = E->d_name; N.size() > 4 && N.ends_with(".dll"))
        Renderers.push_back(N);
    closedir(D);
  }
  LoadRenderers(ExeDir + "vcls/", Renderers);
  World = new TWorld;
  World->Main = std::make_unique<TMainForm>(nullptr, World->Ctx);
  World->Server = std::make_unique<THttpServer>(World->Ctx);
  World->Server->DocDir = ExeDir;
  World->Server->OnGetDocument = [](THttpServer* S, THttpConnection* C, THttpGetFlag& F) {
    World->Main->HttpServerGetDocument(S, C, F);
  };
  // Aborts when the first session yields no key, because every input sends that key.
  if (const std::string Page = OpenSession(); World->Key.empty()) {
    std::fprintf(stderr, "no demo session in %s: %.300s\n", ExeDir.c_str(), Page.c_str());
    std::abort();
  }
  return 0;
}

// The replaced text is digits and cannot hold "HANDLE", so resuming the search at At does not
// loop. When the input has closed or lost the session, a new one is opened so the next inputs
// still reach a live form.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  std::string Path(reinterpret_cast<const char*>(AData), ASize);
  for (size_t At = Path.find("HANDLE"); At != std::string::npos; At = Path.find("HANDLE", At))
    Path.replace(At, 6, World->Handle);
  if (Path.empty() || Path.front() != '/')
    Path.insert(0, 1, '/');
  Get(Path, {"tarvokey: " + World->Key, "shuntflag: 7"});
  if (!FindFormByHandle(std::stoll(World->Handle)))
    OpenSession();
  return 0;
}
