#include "Router.h"

#include "Answers.h"
#include "Hosting.h"
#include "TextCodings.h"

#include <array>
#include <charconv>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

namespace {
bool IsRegularFile(const std::string& APath) {
  struct stat St {};
  return stat(APath.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

bool StartsWith(std::string_view S, std::string_view Prefix) {
  return S.substr(0, Prefix.size()) == Prefix;
}
} // namespace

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
    if (StartsWith(ADecodedPath, P))
      return true;
  if (ADecodedPath == "favicon.ico")
    return true;
  std::string Ext = LowerCase(PathExtension(ADecodedPath));
  return Ext == ".zip" || Ext == ".rar" || Ext == ".html" || Ext == ".htm";
}

std::string PathExtension(std::string_view APath) {
  size_t Dot = APath.rfind('.');
  if (Dot == std::string_view::npos || APath.find_first_of("\\:", Dot) != std::string_view::npos)
    return {};
  return std::string(APath.substr(Dot));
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

bool IsPlainFileName(std::string_view AName) {
  return !AName.empty() && AName != "." && AName != ".." &&
         AName.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string FindAppLibrary(std::string_view AFileName) {
  if (!IsPlainFileName(AFileName))
    return {};
  std::string Folder = ExeDir + "apps/";
  std::string Exact = Folder + std::string(AFileName);
  if (IsRegularFile(Exact))
    return Exact;
  // App names are not case-sensitive; neither is the file that serves them.
  std::string Key = LowerCase(AFileName);
  std::string Found;
  if (DIR* D = opendir(Folder.c_str())) {
    while (dirent* E = readdir(D))
      if (LowerCase(E->d_name) == Key && IsRegularFile(Folder + E->d_name)) {
        Found = Folder + E->d_name;
        break;
      }
    closedir(D);
  }
  return Found;
}

TRequestScope::TRequestScope(TMainForm& AMain, THttpConnection* AClient, THttpGetFlag& AFlags)
    : FMain(AMain) {
  AMain.FClient = AClient;
  AMain.FFlags = &AFlags;
  AMain.FShuntFlag = 0;
  AMain.FOldSnapshot.clear();
}

TRequestScope::~TRequestScope() {
  FMain.FClient = nullptr;
  FMain.FFlags = nullptr;
}

void TMainForm::SendAnswer(const std::string& AText) {
  std::string Encoded = EncodeReply(AText);
  FClient->AnswerString(*FFlags, "", "", "", Encoded);
  if (DebugMode())
    WriteLog(AnswerLogText(Encoded));
}

void SendEncodedAnswer(TMainForm& AMain, const std::string& ABody) {
  THttpGetFlag Answered = hgSendDoc;
  TRequestScope::Client(AMain)->AnswerString(Answered, "", "", "", ABody);
  if (AMain.DebugMode())
    WriteLog(AnswerLogText(ABody));
}

void TMainForm::HttpServerGetDocument(THttpServer* Sender, THttpConnection* Client,
                                      THttpGetFlag& Flags) {
  // Plug-ins may change the current folder; relative paths resolve against the home.
  if (chdir(ExeDir.c_str()) != 0 && !ExeDir.empty())
    WriteLog(" -> cannot enter the home folder");
  TRequestScope Scope(*this, Client, Flags);
  try {
    WriteLog(" -> Enter OnGetDocument");
    if (Flags == hg401) {
      WriteLog(" -> Exit with hg401");
      return;
    }
    WriteLog(" -> Get ClientCnx");
    std::string Path = DecodeRequestPath(Client->Path);
    if (DebugMode())
      WriteLog(" -> Get sPath : " + Path);

    if (!IsWhitelisted(Path) && IsRegularFile(ExeDir + Path)) {
      Client->Answer404();
      Flags = hgWillSendMySelf;
      return;
    }
    if (DebugMode())
      WriteLog(" -> " + Path + ", Params : " + EscapeJS(Client->Params));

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

    FShuntFlag = ReadShuntFlag(Client->RequestHeader);
    WriteLog(" -> Get iShunt");

    if (Path.front() == '{' && Path.back() == '}') {
      WriteLog(" -> is {}");
      auto Cmd = nlohmann::ordered_json::parse(Path);
      WriteLog(" -> Get Json");
      DispatchCommand(*this, Cmd);
      return;
    }

    std::string Ext = PathExtension(Path);
    if (Ext.empty() && !FindAppLibrary(Path + ".dll").empty()) {
      Path += ".qx";
      Ext = ".qx";
    }
    if (LowerCase(Ext) == ".dll") {
      DirectLibraryCall(*this, Path, Client->Params);
      return;
    }
    if (LowerCase(Path).find(".qx") != std::string::npos) {
      std::string Page = BootstrapPage(Path, Client->Params, NewShuntFlag());
      Client->AnswerString(Flags, "", "", "", Page);
      SendToMonitor(Page);
      return;
    }
  } catch (...) {
    // The request's guard: whatever failed, the client gets the default answer (404 for a
    // command path) and the operator's monitor hears of it.
    SendToMonitor("[ERROR] OnGetDocument");
  }
}

} // namespace tarvo
