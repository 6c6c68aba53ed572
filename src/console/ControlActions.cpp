/*
 * Turns operator commands and probes into work on the console model. ConsoleStateOf reads a
 * snapshot off the form's controls; ConsoleStateJson, HealthOf and MetricsText render it, with
 * worker and request counts, for the status command, /healthz and /metrics. RunControlCommand
 * checks a command's name and word count against one table, then sets or clicks the same controls
 * the window shows. PostControlCommand lets other threads run a command on the core context and
 * get the result there.
 */
#include "ControlActions.h"

#include "Config.h"
#include "HostSettings.h"
#include "Main.h"
#include "Metrics.h"
#include "SessionClock.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace tarvo {

#ifndef TARVO_VERSION
// Builds that define no TARVO_VERSION report "unknown".
#define TARVO_VERSION "unknown"
#endif
const char* const ServerVersion = TARVO_VERSION;

namespace {

// Each command with the number of words that must follow it.
const std::map<std::string, int, std::less<>>& Commands() {
  static const std::map<std::string, int, std::less<>> C = {
      {"status", 0}, {"stop", 0},  {"start", 0},  {"port", 1}, {"resource", 1},
      {"log", 1},    {"clear", 0}, {"export", 0}, {"quit", 0}, {"drain", 0}};
  return C;
}

TControlResult Done(std::string AText) {
  return {true, std::move(AText)};
}
TControlResult Refused(std::string AText) {
  return {false, std::move(AText)};
}

// A decimal port 0..65535, the whole text.
bool ReadPort(const std::string& S, int& APort) {
  // The end check rejects trailing text ("80x"), the range check a sign or excess ("-1", "70000");
  // "080" reads as 80.
  auto R = std::from_chars(S.data(), S.data() + S.size(), APort);
  return !S.empty() && R.ec == std::errc() && R.ptr == S.data() + S.size() && APort >= 0 &&
         APort <= 65535;
}

// A click on a control the window would show disabled is refused with the reason.
TControlResult Click(TToolButton* AButton, const char* AWhyDisabled) {
  if (!AButton->Enabled)
    return Refused(AWhyDisabled);
  AButton->Click();
  return Done("");
}

TControlResult Start(TMainForm& M) {
  if (!M.ToolButton_Start->Enabled)
    return Refused("the server is already running; stop it first");
  // A start that listens disables the Start button, so one still enabled means the listen failed.
  M.ToolButton_StartClick(M.ToolButton_Start);
  if (M.ToolButton_Start->Enabled)
    return Refused("cannot listen on port " + std::to_string(M.SpinEdit_Port->Value()) +
                   ": the port is taken or not allowed");
  // BoundPort gives the port actually bound, which differs from the edit when 0 was asked for.
  return Done("running, listening on port " + std::to_string(M.HttpServer->BoundPort()));
}

TControlResult Export(TMainForm& M) {
  if (!M.ToolButton_CreateHtml->Enabled)
    return Refused("an export is already running");
  std::vector<std::string> Failures;
  const std::vector<std::string> Written =
      M.ExportHtml([&](const std::string& AWhy) { Failures.push_back(AWhy); });
  std::string Text;
  for (const std::string& F : Written)
    Text += "wrote " + F + "\n";
  for (const std::string& F : Failures)
    Text += F + "\n";
  if (Written.empty())
    Text += "no app allows the export; nothing written\n";
  // Text is never empty here: it holds a "wrote" line or the "nothing written" line, each ending
  // in a newline that is dropped.
  Text.pop_back();
  // Refused only when nothing was written; failures beside written files still answer Done.
  return Written.empty() ? Refused(Text) : Done(Text);
}

} // namespace

TConsoleState ConsoleStateOf(const TMainForm& M) {
  TConsoleState S;
  // Running is read off the Start button, which a running server keeps disabled.
  const bool Running = !M.ToolButton_Start->Enabled;
  // Loading outranks every other state; draining is a kind of running.
  if (!M.Panel_Top->Enabled)
    S.State = "loading";
  else if (Running)
    S.State = Draining ? "draining" : "running";
  else if (M.StartFailed)
    S.State = "start failed";
  else
    S.State = "stopped";
  S.Port = Running && M.HttpServer ? M.HttpServer->BoundPort() : M.SpinEdit_Port->Value();
  S.Resource = M.RadioButton_Local->Checked() ? 0 : M.RadioButton_Public->Checked() ? 1 : 2;
  S.Log = M.ToolButton_Debug->Caption;
  for (TCustomForm* F : Screen->FormList())
    if (F->ScreenSnap)
      ++S.Sessions;
  // Less one for the console form itself.
  S.Forms = Screen->FormCount() - 1;
  if (M.Workers) { // the sessions and forms live in the workers
    S.Sessions += M.Workers->Sessions();
    S.Forms += M.Workers->Forms();
  }
  S.UptimeSeconds = static_cast<int64_t>(std::floor(ElapsedSeconds()));
  S.Database = M.ToolButton_DB->Caption;
  for (int I = 0; I < M.ListView_Apps->Items.Count(); ++I)
    S.Apps.push_back(M.ListView_Apps->Items[I]->Caption);
  S.Exporting = !M.ToolButton_CreateHtml->Enabled;
  return S;
}

nlohmann::ordered_json ConsoleStateJson(const TConsoleState& S) {
  // Plain names, not the captions of the console's buttons.
  static const char* const Resources[] = {"local", "public", "third"};
  // The clamp keeps an out-of-range Resource inside the name table.
  return {{"state", S.State},
          {"port", S.Port},
          {"resource", Resources[std::clamp(S.Resource, 0, 2)]},
          {"log", S.Log == "Debug" ? "debug" : "silence"},
          {"sessions", S.Sessions},
          {"forms", S.Forms},
          {"uptime_seconds", S.UptimeSeconds},
          {"database", S.Database == "DB ON" ? "connected" : "not connected"},
          {"apps", S.Apps},
          {"exporting", S.Exporting},
          {"instance", InstanceId}};
}

namespace {
// Requests answered so far: in all, by status class and by kind.
nlohmann::ordered_json RequestCounts() {
  uint64_t Total = 0;
  uint64_t Classes[6] = {};
  auto Kinds = nlohmann::ordered_json::object();
  for (int K = 0; K < rkKindCount; ++K) {
    uint64_t OfKind = 0;
    for (int Code = 0; Code < TMetrics::MaxStatus; ++Code) {
      const uint64_t N = TMetrics::Read(Metrics.Requests[K][Code]);
      OfKind += N;
      // A 404 lands in Classes[4] and so in "4xx"; codes below 100 count toward the total but get
      // no class key.
      Classes[Code / 100] += N;
    }
    Total += OfKind;
    Kinds[std::string(RequestKindName(static_cast<TRequestKind>(K)))] = OfKind;
  }
  nlohmann::ordered_json J = {{"total", Total}};
  for (int C = 1; C <= 5; ++C)
    J[std::to_string(C) + "xx"] = Classes[C];
  J["by_kind"] = std::move(Kinds);
  return J;
}

bool IsLoopback(std::string_view AAddress) {
  boost::system::error_code Ec;
  auto A = boost::asio::ip::make_address(std::string(AAddress), Ec);
  if (Ec)
    return false;
  if (A.is_v6() && A.to_v6().is_v4_mapped())
    A = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, A.to_v6());
  return A.is_loopback();
}
} // namespace

bool ProbeAllowed(const TMainForm& M, std::string_view AClient, bool AMetrics) {
  // A set "metrics_from" decides alone, for both probes, even for loopback clients.
  if (M.MetricsFromSet)
    return std::any_of(M.MetricsFrom.begin(), M.MetricsFrom.end(),
                       [&](const TNetworkRange& R) { return R.Contains(AClient); });
  if (!AMetrics || IsLoopback(AClient))
    return true;
  if (!M.HttpServer)
    return false;
  const auto& Proxies = M.HttpServer->TrustedProxies;
  return std::any_of(Proxies.begin(), Proxies.end(), [&](const std::string& P) {
    // Proxy entries are parsed on every call; one that does not parse admits nobody.
    const auto R = ParseAddressRange(P);
    return R && R->Contains(AClient);
  });
}

std::string MetricsText(const TMainForm& M) {
  const TConsoleState S = ConsoleStateOf(M);
  const THealth H = HealthOf(M);
  std::string Out;
  Out.reserve(8192);
  auto Gauge = [&](std::string_view AName, std::string_view AHelp, double AValue) {
    WriteMetricHead(Out, AName, "gauge", AHelp);
    WriteMetricValue(Out, AName, {}, AValue);
  };
  WriteMetricHead(Out, "tarvo_build_info", "gauge", "The server's version; always 1.");
  WriteMetricValue(Out, "tarvo_build_info", "version=\"" + MetricLabelValue(ServerVersion) + "\"",
                   1);
  Gauge("tarvo_up", "1 while the server runs with its database reachable (as /healthz).",
        H.Healthy ? 1 : 0);
  Gauge("tarvo_uptime_seconds", "Seconds since the server started.",
        static_cast<double>(S.UptimeSeconds));
  Gauge("tarvo_sessions_live", "Live sessions, with the new sessions under way.",
        static_cast<double>(S.Sessions));
  // Lists every gauge's help line, then its value; the counters from Metrics come last.
  Gauge("tarvo_forms_live", "Forms of the apps, in every session.", S.Forms);
  Gauge("tarvo_http_connections", "Open client connections.",
        M.HttpServer ? static_cast<double>(M.HttpServer->ClientCount()) : 0);
  Gauge("tarvo_database_up", "1 when the configured database is connected (or none is configured).",
        H.Json.value("database", false) ? 1 : 0);
  if (M.Workers) {
    const auto Apps = M.Workers->Apps();
    WriteMetricHead(Out, "tarvo_workers", "gauge", "Worker processes running, by app.");
    for (const TAppWorkers& A : Apps)
      WriteMetricValue(Out, "tarvo_workers", "app=\"" + MetricLabelValue(A.App) + "\"", A.Workers);
    WriteMetricHead(Out, "tarvo_app_stopped", "gauge",
                    "1 for an app stopped after its workers failed too often.");
    for (const TAppWorkers& A : Apps)
      WriteMetricValue(Out, "tarvo_app_stopped", "app=\"" + MetricLabelValue(A.App) + "\"",
                       A.Stopped ? 1 : 0);
  }
  Metrics.Write(Out);
  return Out;
}

THealth HealthOf(const TMainForm& M) {
  const TConsoleState S = ConsoleStateOf(M);
  THealth H;
  // Without a configured connection apps open the embedded database themselves, on demand.
  const bool Configured = !ConfigText(ServerConfig, "connectionstring").empty();
  // With no connection string the database counts as reachable.
  const bool Database = !Configured || S.Database == "DB ON";
  H.Healthy = S.State == "running" && Database;
  // Only a running server with its database is "ok"; a running one without it is "degraded"; any
  // other state, "draining" included, is reported by name and is unhealthy.
  H.Json = {{"state", H.Healthy ? "ok" : S.State == "running" ? "degraded" : S.State},
            {"sessions", S.Sessions},
            {"database", Database}};
  if (M.Workers) {
    int Workers = 0;
    auto Stopped = nlohmann::ordered_json::array();
    for (const TAppWorkers& A : M.Workers->Apps()) {
      Workers += A.Workers;
      if (A.Stopped)
        Stopped.push_back(A.App);
    }
    H.Json["workers"] = Workers;
    H.Json["stopped_apps"] = std::move(Stopped);
  }
  return H;
}

int ControlCommandArity(const std::string& ACommand) {
  auto It = Commands().find(ACommand);
  return It == Commands().end() ? -1 : It->second;
}

TControlResult RunControlCommand(TMainForm& M, const std::vector<std::string>& W) {
  if (W.empty())
    return Refused("no command given");
  const std::string& Cmd = W[0];
  const int Arity = ControlCommandArity(Cmd);
  if (Arity < 0)
    return Refused("unknown command \"" + Cmd + "\"");
  // ["port"] gives 0 words against an arity of 1: "port takes one argument".
  if (static_cast<int>(W.size()) - 1 != Arity)
    return Refused(Cmd + " takes " + (Arity ? "one argument" : "no argument"));

  // Status and quit run before the loading check, so they answer during the start-up loading.
  if (Cmd == "status") {
    auto Json = ConsoleStateJson(ConsoleStateOf(M));
    Json["pid"] = static_cast<int64_t>(::getpid());
    Json["version"] = ServerVersion;
    Json["listen"] =
        M.HttpServer && M.HttpServer->Listening() ? M.HttpServer->Addr : M.ListenAddress;
    Json["requests"] = RequestCounts();
    if (M.Workers) {
      auto& List = Json["workers"] = nlohmann::ordered_json::array();
      for (const TAppWorkers& A : M.Workers->Apps())
        List.push_back({{"app", A.App},
                        {"state", A.Stopped       ? "stopped"
                                  : A.Workers > 0 ? "running"
                                                  : "idle"},
                        {"workers", A.Workers},
                        {"pids", A.Pids},
                        {"sessions", A.Sessions},
                        {"failures", A.Failures},
                        {"stopped", A.Stopped},
                        {"last_failure", A.LastFailure}});
    }
    // Compact output; invalid UTF-8 in a caption is replaced instead of throwing.
    return Done(Json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  if (Cmd == "quit") {
    // Quit is refused only while the progress panel shows.
    bool CanClose = !M.Panel_Progress->Visible;
    if (!CanClose)
      return Refused("closing is refused while the plug-ins load");
    TCloseAction Action = caFree;
    M.FormClose(&M, Action);
    return {true, "closed: the server stops", true};
  }
  // Until the loading ends the whole control strip is disabled.
  if (!M.Panel_Top->Enabled)
    return Refused("the controls are disabled while the plug-ins load");

  if (Cmd == "start") {
    // Also how the operator lets apps stopped for failing too often start again.
    if (M.Workers)
      M.Workers->RestartApp("");
    return Start(M);
  }
  if (Cmd == "drain") {
    // Refused only when neither draining nor running, so a drain already under way reaches
    // BeginDrain again.
    if (!Draining && M.ToolButton_Start->Enabled)
      return Refused("the server is not running; quit ends it");
    return Done(M.BeginDrain());
  }
  if (Cmd == "stop") {
    // Goes through Click, so a disabled Stop button refuses with the reason.
    auto R = Click(M.ToolButton_Stop, "the server is already stopped");
    return R.Ok ? Done("stopped") : R;
  }
  if (Cmd == "port") {
    int Port = 0;
    if (!ReadPort(W[1], Port))
      return Refused("\"" + W[1] + "\" is not a port number (0 to 65535)");
    if (!M.SpinEdit_Port->Enabled)
      return Refused("the port can be changed only while the server is stopped");
    M.SpinEdit_Port->SetValue(Port);
    M.NoteOperatorChange("port");
    return Done("port " + std::to_string(Port) + ", used at the next start");
  }
  if (Cmd == "resource") {
    static const char* const Names[] = {"local", "public", "third"};
    TRadioButton* Buttons[] = {M.RadioButton_Local, M.RadioButton_Public, M.RadioButton_Third};
    for (int I = 0; I < 3; ++I)
      if (W[1] == Names[I]) {
        Buttons[I]->SetChecked(true);
        M.NoteOperatorChange("resource");
        return Done(std::string("resource ") + Names[I] + " (" + std::to_string(ResourceMode) +
                    "): pages generated from now on name " + SelectedResourceBase());
      }
    return Refused("resource takes local, public or third, not \"" + W[1] + "\"");
  }
  if (Cmd == "log") {
    const std::string Want = W[1] == "debug" ? "Debug" : W[1] == "silence" ? "Silence" : "";
    if (Want.empty())
      return Refused("log takes debug or silence, not \"" + W[1] + "\"");
    // The button toggles, so it is clicked only when the mode differs; asking for the current mode
    // still answers Done.
    if (M.ToolButton_Debug->Caption != Want)
      M.ToolButton_Debug->Click();
    return Done("log " + M.ToolButton_Debug->Caption);
  }
  if (Cmd == "clear") {
    // A disabled Clear button is not clicked, yet the answer is still Done.
    M.ToolButton_Clear->Click();
    return Done("log pane cleared");
  }
  // Every other command name is handled above, so only "export" reaches this point.
  return Export(M);
}

void PostControlCommand(TMainForm& AMain, std::vector<std::string> AWords,
                        std::function<void(TControlResult)> ADone) {
  // AMain is captured by reference and must outlive the handler; with no ADone the result is
  // dropped.
  boost::asio::post(AMain.Context(), [&AMain, W = std::move(AWords), D = std::move(ADone)] {
    TControlResult R = RunControlCommand(AMain, W);
    if (D)
      D(std::move(R));
  });
}

} // namespace tarvo
