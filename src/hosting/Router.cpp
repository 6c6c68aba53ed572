#include "Router.h"

#include "Answers.h"
#include "AppErrors.h"
#include "AppRoute.h"
#include "HostCodings.h"
#include "HostSettings.h"
#include "Hosting.h"
#include "LogSinks.h"
#include "SessionKeys.h"
#include "UploadStore.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

namespace {
struct TPastLimit {};

bool PathExists(const std::string& APath) {
  struct stat St {};
  return stat(APath.c_str(), &St) == 0;
}
} // namespace

bool ParseCommand(std::string_view AText, nlohmann::ordered_json& ACmd) {
  using TEvent = nlohmann::ordered_json::parse_event_t;
  if (AText.size() > TCommandLimits::MaxBytes)
    return false;
  // One entry per open container: its member or element count so far, and whether it is an
  // array (whose elements come as values, where an object's members come as keys).
  struct TOpen {
    size_t Count;
    bool Array;
  };
  std::vector<TOpen> Open;
  auto CountChild = [&Open] {
    if (!Open.empty() && Open.back().Array && ++Open.back().Count > TCommandLimits::MaxMembers)
      throw TPastLimit{};
  };
  auto Check = [&](int, TEvent AEvent, nlohmann::ordered_json&) {
    switch (AEvent) {
    case TEvent::object_start:
    case TEvent::array_start:
      CountChild();
      if (Open.size() >= static_cast<size_t>(TCommandLimits::MaxDepth))
        throw TPastLimit{};
      Open.push_back({0, AEvent == TEvent::array_start});
      break;
    case TEvent::object_end:
    case TEvent::array_end:
      Open.pop_back();
      break;
    case TEvent::key:
      if (++Open.back().Count > TCommandLimits::MaxMembers)
        throw TPastLimit{};
      break;
    case TEvent::value:
      CountChild();
      break;
    }
    return true;
  };
  try {
    ACmd = nlohmann::ordered_json::parse(AText.begin(), AText.end(), Check);
    return true;
  } catch (const TPastLimit&) {
    return false;
  } catch (const nlohmann::ordered_json::exception&) {
    return false; // not JSON, or a number past what a double holds
  }
}

namespace {
bool IsPageDecimal(std::string_view S) {
  size_t P = !S.empty() && S[0] == '-' ? 1 : 0;
  const size_t IntStart = P;
  while (P < S.size() && S[P] >= '0' && S[P] <= '9')
    ++P;
  if (P == IntStart)
    return false;
  if (P < S.size() && S[P] == '.') {
    const size_t FracStart = ++P;
    while (P < S.size() && S[P] >= '0' && S[P] <= '9')
      ++P;
    if (P == FracStart)
      return false;
  }
  return P == S.size();
}

[[noreturn]] void RefuseNumber(std::string_view AName) {
  throw std::out_of_range("member \"" + std::string(AName) + "\" is not a number in range");
}
} // namespace

double ReadCommandNumber(const nlohmann::ordered_json& ACmd, std::string_view AName, double AMin,
                         double AMax) {
  const auto* V = qxFindMember(ACmd, AName);
  double D = 0;
  if (V && V->is_number()) {
    D = V->get<double>();
  } else if (V && V->is_string()) {
    const auto& S = V->get_ref<const std::string&>();
    // A page never writes more digits than a double tells apart; the cap keeps reading cheap.
    if (S.size() > 40 || !IsPageDecimal(S))
      RefuseNumber(AName);
    auto [End, Err] = std::from_chars(S.data(), S.data() + S.size(), D);
    if (Err != std::errc() || End != S.data() + S.size())
      RefuseNumber(AName);
  } else {
    RefuseNumber(AName);
  }
  if (!(std::isfinite(D) && D >= AMin && D <= AMax))
    RefuseNumber(AName);
  return D;
}

int64_t ReadCommandInt(const nlohmann::ordered_json& ACmd, std::string_view AName, int64_t AMin,
                       int64_t AMax) {
  const auto* V = qxFindMember(ACmd, AName);
  // Integers as they are: a double cannot hold every 64-bit handle or count.
  if (V && V->is_number_unsigned()) {
    const auto U = V->get<uint64_t>();
    if (AMax < 0 || U > static_cast<uint64_t>(AMax) ||
        static_cast<int64_t>(U) < AMin)
      RefuseNumber(AName);
    return static_cast<int64_t>(U);
  }
  if (V && V->is_number_integer()) {
    const auto I = V->get<int64_t>();
    if (I < AMin || I > AMax)
      RefuseNumber(AName);
    return I;
  }
  const double D = std::nearbyint(ReadCommandNumber(ACmd, AName, -9.2e18, 9.2e18));
  if (D < static_cast<double>(AMin) || D > static_cast<double>(AMax))
    RefuseNumber(AName);
  return static_cast<int64_t>(D);
}

std::string DecodeRequestPath(std::string_view APath) {
  std::string Decoded = JSUnescape(DecodeBraces(APath));
  if (!Decoded.empty())
    Decoded.erase(0, 1);
  return Decoded;
}

bool IsWhitelisted(std::string_view ADecodedPath) {
  static constexpr std::array<std::string_view, 5> Prefixes = {"dl/", "download/", "dist/",
                                                               "ZXing_files/", "media/"};
  for (auto P : Prefixes)
    if (ADecodedPath.starts_with(P))
      return true;
  if (ADecodedPath == "favicon.ico")
    return true;
  std::string Ext = LowerCase(PathExtension(ADecodedPath));
  return Ext == ".zip" || Ext == ".rar" || Ext == ".html" || Ext == ".htm";
}

void ApplyLongNames(std::string& APath) {
  if (APath.find("\"mode\":") == std::string::npos)
    return;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> Names = {{
      {"\"mode\":", "\"m\":"},
      {"\"cid\":", "\"i\":"},
      {"\"component\":", "\"c\":"},
      {"\"method\":", "\"t\":"},
      {"\"value\":", "\"v\":"},
      {"\"class\":", "\"s\":"},
  }};
  for (auto [Long, Short] : Names)
    if (size_t P = APath.find(Long); P != std::string::npos)
      APath.replace(P, Long.size(), Short);
}

int32_t ReadShuntFlag(const std::vector<std::string>& AHeaderLines) {
  for (const std::string& Line : AHeaderLines) {
    if (Line.size() < 10 || Line.compare(0, 10, "shuntflag:") != 0)
      continue;
    size_t P = 10;
    while (P < Line.size() && Line[P] == ' ')
      ++P;
    // The whole rest must be a decimal integer, as a strict conversion reads it.
    std::string_view Rest = std::string_view(Line).substr(P);
    int32_t Value = 0;
    auto [End, Err] = std::from_chars(Rest.data(), Rest.data() + Rest.size(), Value);
    return (Err == std::errc() && End == Rest.data() + Rest.size()) ? Value : 0;
  }
  return 0;
}

void THost::SendAnswer(TRequest& ARequest, const std::string& AText) {
  SendCodedAnswer(*ARequest.Client, *ARequest.Flags, EncodeReply(AText), Debug());
}

void THost::SendEncodedAnswer(TRequest& ARequest, const std::string& ABody) {
  THttpGetFlag Answered = hgSendDoc;
  SendCodedAnswer(*ARequest.Client, Answered, ABody, Debug());
}

std::string CommandLogText(std::string_view ACommand) {
  nlohmann::ordered_json Cmd;
  if (!ParseCommand(ACommand, Cmd) || !Cmd.is_object())
    return "(" + std::to_string(ACommand.size()) + " bytes, no command)";
  static constexpr std::array<std::string_view, 7> Names = {"m", "i", "c", "e", "s", "t", "url"};
  for (auto& [Key, Value] : Cmd.items()) {
    const bool Naming = std::find(Names.begin(), Names.end(), Key) != Names.end();
    if (!Naming && !(Key != "v" && Value.is_number()))
      Value = "***";
  }
  return Cmd.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void THost::GetDocument(THttpConnection* AClient, THttpGetFlag& AFlags) {
  // Plug-ins may change the current folder; relative paths resolve against the home. Where no
  // app code runs, nothing changes it.
  if (AppCodeRunsHere && chdir(ExeDir.c_str()) != 0 && !ExeDir.empty())
    WriteLog(" -> cannot enter the home folder");
  TRequest Request{.Client = AClient, .Flags = &AFlags, .Path = {}, .ShuntFlag = 0,
                   .Peer = AClient->PeerAddr};
  OldSnapshot.clear();
  try {
    WriteLog(" -> Enter OnGetDocument");
    if (AFlags == hg401) {
      WriteLog(" -> Exit with hg401");
      return;
    }
    WriteLog(" -> Get ClientCnx");
    Request.Path = DecodeRequestPath(AClient->Path);
    Route(Request);
  } catch (const TAppError& E) {
    // The client gets the default answer as for any failure; the app's writer learns why.
    ReportAppError("OnGetDocument", E);
  } catch (...) {
    // The request's guard: whatever failed, the client gets the default answer (404 for a
    // command path) and the operator's monitor hears of it.
    SendToMonitor("[ERROR] OnGetDocument");
  }
  // Forms released by this request's handlers go once none of their code runs any more.
  qxFreeReleasedForms();
}

void THost::Route(TRequest& ARequest) {
  THttpConnection* Client = ARequest.Client;
  std::string& Path = ARequest.Path;
  const bool IsCommand = !Path.empty() && Path.front() == '{';
  // An event's value is shown (or not) once its component is known: see DispatchEvent.
  if (Debug())
    WriteLog(" -> Get sPath : " +
             (IsCommand && (!LogValues || Path.find("\"event\"") != std::string::npos)
                  ? CommandLogText(Path)
                  : Path));

  // Uploads go back only to the session that stored them, where its form lives, or to nobody.
  if (const std::string Upload = UploadNameOfPath(Path); !Upload.empty()) {
    Client->Kind = rkUpload;
    int64_t Handle = 0;
    const std::string_view Id = HeaderValue(Client->RequestHeader, "clientid");
    std::from_chars(Id.data(), Id.data() + Id.size(), Handle);
    if (UploadAccess == uaSession && AppForwarder && Handle > 0 &&
        AppForwarder->Forward(Client, *ARequest.Flags, {.App = {}, .Handle = Handle}))
      return;
    ServeUpload(*this, ARequest, Upload);
    return;
  }
  if (!IsWhitelisted(Path) && IsRegularFile(ExeDir + Path)) {
    Client->Answer404();
    *ARequest.Flags = hgWillSendMySelf;
    return;
  }
  if (Debug() && !IsCommand)
    WriteLog(" -> " + Path + ", Params : " +
             (LogValues || Client->Params.empty()
                  ? EscapeJS(Client->Params)
                  : "(" + std::to_string(Client->Params.size()) + " bytes)"));

  ApplyLongNames(Path);

  auto& Redir = ServerConfig["redir"];
  if (Redir.is_null())
    Redir = nlohmann::ordered_json::array();
  for (const auto& Item : Redir) {
    if (Item.at(0).get<std::string>() == Path) {
      Path = Item.at(1).get<std::string>();
      break;
    }
  }

  if (Path.empty())
    Path = "default.qx";

  ARequest.ShuntFlag = ReadShuntFlag(Client->RequestHeader);
  WriteLog(" -> Get iShunt");

  if (Path.front() == '{' && Path.back() == '}') {
    WriteLog(" -> is {}");
    TCommand Cmd;
    if (!ParseCommand(Path, Cmd))
      throw std::invalid_argument("not a command within the limits");
    WriteLog(" -> Get Json");
    DispatchCommand(*this, ARequest, Cmd);
    return;
  }

  std::string Ext(PathExtension(Path));
  if (Ext.empty() && !FindAppLibrary(Path + ".dll").empty()) {
    Path += ".qx";
    Ext = ".qx";
  }
  if (LowerCase(Ext) == ".dll") {
    Client->Kind = rkDirect;
    DirectLibraryCall(*this, ARequest, Path, Client->Params);
    return;
  }
  if (LowerCase(Path).find(".qx") != std::string::npos) {
    Client->Kind = rkPage;
    // A draining instance starts no tab: nginx takes this 503 to another instance.
    if (Draining) {
      Client->AnswerString(*ARequest.Flags, "503 Service Unavailable", "text/plain",
                           "Retry-After: 1\r\nCache-Control: no-store\r\n", "draining");
      return;
    }
    std::string Page = BootstrapPage(Path, Client->Params, NewShuntFlag());
    Client->AnswerString(*ARequest.Flags, "", "", AppPageHeaders, Page);
    return;
  }
  // An app's address with a typo: still the server's 404, but its writer sees the apps there are.
  if (Ext.empty() && Debug() && *ARequest.Flags == hgSendDoc && !PathExists(ExeDir + Path))
    Client->AnswerString(*ARequest.Flags, "404 Not Found", "text/html", "",
                         InstalledAppsPage(Path));
}

} // namespace tarvo
