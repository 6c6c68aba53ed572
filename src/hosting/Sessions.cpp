#include "Answers.h"
#include "AppErrors.h"
#include "HostCodings.h"
#include "Metrics.h"
#include "Hosting.h"
#include "HostSettings.h"
#include "LogSinks.h"
#include "PageGen.h"
#include "Registries.h"
#include "Router.h"
#include "SessionAddresses.h"
#include "SessionClock.h"
#include "SessionKeys.h"
#include "Watchdog.h"
#include "Snapshot.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tarvo {

namespace {
TRateLimit SessionCapReport, InitFailureReport;

const char* const MissingAppPage =
    "<html><body><br/><p style=\"text-align:center\">tarvo web not exist !</p></body></html>";

// A number as its shortest decimal text: 1920 gives "1920", 1.25 gives "1.25".
std::string NumberText(double AValue) {
  char Buf[32];
  auto [End, Err] = std::to_chars(Buf, Buf + sizeof Buf, AValue);
  return std::string(Buf, End);
}

int64_t OrientationAngle(const std::string& AText) {
  int64_t Angle = 0;
  const char* End = AText.data() + AText.size();
  auto [P, Err] = std::from_chars(AText.data(), End, Angle);
  return Err == std::errc() && P == End ? Angle : 0;
}

// Where the debug copy goes: not the home, which serves *.html to anyone, but a folder of this
// user's own in the temporary folder. Empty when that folder is not safely ours.
std::string DebugPagePath() {
  const std::string Dir = (std::filesystem::temp_directory_path() /
                           ("tarvo-debug-" + std::to_string(::getuid())))
                              .string();
  ::mkdir(Dir.c_str(), 0700);
  struct stat St {};
  if (::lstat(Dir.c_str(), &St) != 0 || !S_ISDIR(St.st_mode) || St.st_uid != ::getuid() ||
      (St.st_mode & 077) != 0)
    return {};
  return Dir + "/_qxtemp.html";
}

// The debug copy of a session page: its lines, each ended by CR LF; no session key.
void WriteDebugPage(std::string APage) {
  const std::string Path = DebugPagePath();
  if (Path.empty())
    return;
  RedactSessionKeys(APage);
  TStrings Lines;
  Lines.SetText(APage);
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  for (const std::string& Line : Lines)
    Out << Line << "\r\n";
}

nlohmann::ordered_json InitDocument(const TRequest& ARequest, const TCommand& ACmd,
                                    const std::string& AAppName) {
  nlohmann::ordered_json Doc = nlohmann::ordered_json::object();
  Doc["m"] = "init";
  Doc["params"] = UrlDecode(qxReadText(ACmd, "params"));
  Doc["class"] = AAppName;
  Doc["ip"] = ARequest.Peer;
  for (const char* Name :
       {"os", "screenwidth", "screenheight", "innerwidth", "innerheight", "clientwidth",
        "clientheight", "orientation", "bodywidth", "bodyheight", "devicepixelratio"}) {
    const auto* Member = qxFindMember(ACmd, Name);
    Doc[Name] = Member ? *Member : nlohmann::ordered_json();
  }
  Doc["shuntflag"] = ARequest.ShuntFlag;
  return Doc;
}

// The browser's figures as bag members, read in the order init has always set them. A read that
// throws leaves the members read before it in the bag, as setting them one by one did.
void SetBrowserProps(TForm* AForm, const TCommand& ACmd, const std::string& AIp, int32_t AShunt,
                     int64_t AInst) {
  std::vector<std::pair<std::string, std::string>> Props;
  Props.reserve(20);
  try {
    Props.emplace_back("DllHandle", std::to_string(AInst));
    WriteLog("2 qxSetProp Success.");
    Props.emplace_back("os", qxReadText(ACmd, "os"));
    Props.emplace_back("ip", AIp);
    for (const char* Name : {"screenwidth", "screenheight", "innerwidth", "innerheight",
                             "clientwidth", "clientheight", "availwidth", "availheight",
                             "bodywidth", "bodyheight", "orientation", "devicepixelratio"})
      Props.emplace_back(Name, qxReadText(ACmd, Name));
    Props.emplace_back("params", JSUnescape(qxReadText(ACmd, "params")));
    Props.emplace_back("shuntflag", std::to_string(AShunt));
    double Ratio = qxReadFloat(ACmd, "devicepixelratio");
    Props.emplace_back("truewidth", NumberText(qxReadFloat(ACmd, "screenwidth") * Ratio));
    Props.emplace_back("trueheight", NumberText(qxReadFloat(ACmd, "screenheight") * Ratio));
  } catch (...) {
    qxSetProps(AForm, Props);
    throw;
  }
  qxSetProps(AForm, Props);
}
} // namespace

void ReportLimited(TRateLimit& ALimit, const std::string& AText, std::string_view AEvent) {
  if (const std::string Line = ALimit.Report(AText); !Line.empty()) {
    LogEvent(TLogLevel::Warn, AEvent, {{"msg", Line}});
    SendToMonitor(Line);
  }
}

void HandleInit(THost& AHost, TRequest& ARequest, const TCommand& ACmd) {
  WriteLog(" -> Enter Init");
  if (LiveSessions >= MaxSessions) {
    Metrics.Cap(ckSessions);
    ReportLimited(SessionCapReport,
                  "[Cap] " + std::to_string(MaxSessions) + " live sessions: init refused",
                  "session_cap");
    THttpGetFlag Answered = hgSendDoc;
    ARequest.Client->AnswerString(Answered, "503 Service Unavailable", "text/plain", "",
                                  "server busy");
    return;
  }
  std::string Url = qxReadText(ACmd, "url");
  std::string AppName = Url.substr(0, Url.size() >= 3 ? Url.size() - 3 : 0);
  const nlohmann::ordered_json Doc = InitDocument(ARequest, ACmd, AppName);
  const int32_t Shunt = ARequest.ShuntFlag;

  WriteLog("Load Apps dll.");
  const TQXAppDLL* App = FindOrLoadApp(AppName);
  // A page and its answer are some 35 and 50 KB: their buffers are kept from session to session.
  thread_local std::string Page, Filled, Encoded;
  Page = MissingAppPage;
  if (App && !IsUsableApp(App)) {
    const TAppError E({.App = AppName, .Event = "load"},
                      App->Inst ? "the library has no qxLoad" : App->LoadError);
    ReportAppError("init", E);
    if (AHost.Debug())
      Page = AppErrorPage(E);
  } else if (!App && AHost.Debug()) {
    Page = InstalledAppsPage(AppName);
  }
  if (App && App->Inst > 32 && App->Load) {
    TForm* Form = nullptr;
    int32_t Handle = 0;
    try {
      WriteLog("0 Assigned fLoad.");
      const std::string DocText = qxDump(Doc);
      const TAppPlace LoadPlace{.App = AppName, .Event = "qxLoad"};
      SetWatchDetail({.App = AppName, .Event = "qxLoad"});
      Form = GuardAppCall(
          LoadPlace, [&] { return App->Load(DocText, AHost.Connection, Application, Screen); });
      if (!Form)
        throw TAppError(LoadPlace, "qxLoad returned no form");
      Handle = Form->Handle();
      SetPageShuntFlag(Form, Shunt);
      Form->Hint = MergeJsonText(Form->Hint, DocText);
      WriteLog("1 fLoad Form Success.");
      SetBrowserProps(Form, ACmd, Doc["ip"].get<std::string>(), Shunt, App->Inst);
      WriteLog("3 qxSetProp Success.");

      // The anchors keep the distances the app designed; then the form may take the window.
      Form->Realign();
      if (Form->FillsBrowser())
        FitToBrowser(Form, ACmd);
      Form->SetParentWindow(AHost.FormParent);
      WriteLog("4 Hide Form Success.");
      Form->ScreenSnap = true;
      ++LiveSessions;
      TMetrics::Add(Metrics.SessionsCreated);
      SessionAddresses.Add(Handle, ARequest.Peer, ElapsedSeconds());

      const int64_t Os = ReadCommandInt(ACmd, "os", INT32_MIN, INT32_MAX);
      const int64_t ScreenWidth = ReadCommandInt(ACmd, "screenwidth", INT32_MIN, INT32_MAX);
      const int64_t ScreenHeight = ReadCommandInt(ACmd, "screenheight", INT32_MIN, INT32_MAX);
      std::string Orientation = qxReadText(ACmd, "orientation");
      WriteLog("5 qxSetProp Success.");

      TComponentWatch Alive(Form);
      Form->Show();
      ParseCookies(Form, ARequest.Client->RequestCookies);
      WriteLog("6 oForm.Showed .");

      if (Form->OnMouseUp) {
        int64_t Angle = OrientationAngle(Orientation);
        GuardAppCall(Form, "OnMouseUp", [&] {
          qxFire(Form->OnMouseUp, Form, Angle != 0 && Angle != 180 ? mbRight : mbLeft,
                 OsShift(static_cast<int>(Os)), static_cast<int>(ScreenWidth),
                 static_cast<int>(ScreenHeight));
        });
      }
      if (Alive.Destroyed())
        throw std::runtime_error("the form was destroyed while its session started");
      Form->SnapBuffer = ElapsedSecondsRounded() + 600;

      WriteLog("7 Before qxFormToHtml.");
      qxFormToHtml(Form, Page);
      WriteLog("8 After qxFormToHtml.");
      EnsureSessionKey(Form);
      ReplaceFormPlaceholders(Filled, Page, Form, Shunt);
      Page.swap(Filled);
      if (AHost.Debug())
        WriteDebugPage(Page);
    } catch (...) {
      // A failing app or page answers with whatever page stood at that moment. A form not yet
      // marked as a session would never be reaped: it goes now (a marked one is reaped when it
      // expires). The app's handlers may have destroyed it already, hence the lookup.
      if (Handle && FindControlByHandle(Handle) == Form && !Form->ScreenSnap) {
        qxDestroyForm(Form);
        Page = MissingAppPage;
      }
      try {
        throw;
      } catch (const TAppError& E) {
        ReportAppError("init", E);
        // The app's writer sees why instead of a page saying the app does not exist.
        if (AHost.Debug() && Page == MissingAppPage)
          Page = AppErrorPage(E);
      } catch (...) {
        ReportLimited(InitFailureReport,
                      "[ERROR] init of " + AppName + ": " + CurrentExceptionText());
      }
    }
  }
  EncodedAnswerHtml(Encoded, Page);
  AHost.SendEncodedAnswer(ARequest, Encoded);
  for (std::string* S : {&Page, &Filled, &Encoded})
    ReleaseIfHuge(*S);
}

bool EndSession(int64_t AHandle, std::string_view AKey) {
  TCustomForm* Form = FindFormByHandle(AHandle);
  if (!Form || !SessionKeyEquals(Form, AKey))
    return false;
  // The page may show another form in place of its own; the session is the form up its owners
  // that an init made.
  TComponent* C = Form;
  while (C && !(dynamic_cast<TCustomForm*>(C) && static_cast<TCustomForm*>(C)->ScreenSnap))
    C = C->Owner();
  auto* Session = static_cast<TCustomForm*>(C);
  if (!Session)
    return false;
  const int32_t Handle = Session->Handle();
  SessionAddresses.Drop(Handle);
  WriteLog("[Destroy] : " + Session->Caption + " closed by its page");
  // As the reaper ends an expired session: whatever its close query answers, it goes.
  Session->Close();
  if (FindFormByHandle(Handle) == Session)
    qxDestroyForm(Session);
  if (LiveSessions > 0)
    --LiveSessions;
  return true;
}

} // namespace tarvo
