#include "ControlActions.h"

#include "Config.h"
#include "HostSettings.h"
#include "Main.h"
#include "SessionClock.h"

#include <boost/asio/post.hpp>

#include <charconv>
#include <cmath>
#include <map>

namespace tarvo {

namespace {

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
  M.ToolButton_StartClick(M.ToolButton_Start);
  if (M.ToolButton_Start->Enabled)
    return Refused("cannot listen on port " + std::to_string(M.SpinEdit_Port->Value()) +
                   ": the port is taken or not allowed");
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
  Text.pop_back();
  return Done(Text);
}

} // namespace

TConsoleState ConsoleStateOf(const TMainForm& M) {
  TConsoleState S;
  const bool Running = !M.ToolButton_Start->Enabled;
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
  return {{"state", S.State},
          {"port", S.Port},
          {"resource", S.Resource},
          {"log", S.Log},
          {"sessions", S.Sessions},
          {"forms", S.Forms},
          {"uptime_seconds", S.UptimeSeconds},
          {"database", S.Database},
          {"apps", S.Apps},
          {"exporting", S.Exporting},
          {"instance", InstanceId}};
}

THealth HealthOf(const TMainForm& M) {
  const TConsoleState S = ConsoleStateOf(M);
  THealth H;
  // Without a configured connection apps open the embedded database themselves, on demand.
  const bool Configured = !ConfigText(ServerConfig, "connectionstring").empty();
  const bool Database = !Configured || S.Database == "DB ON";
  H.Healthy = S.State == "running" && Database;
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
  if (static_cast<int>(W.size()) - 1 != Arity)
    return Refused(Cmd + " takes " + (Arity ? "one argument" : "no argument"));

  if (Cmd == "status") {
    auto Json = ConsoleStateJson(ConsoleStateOf(M));
    if (M.Workers) {
      auto& List = Json["workers"] = nlohmann::ordered_json::array();
      for (const TAppWorkers& A : M.Workers->Apps())
        List.push_back({{"app", A.App},
                        {"workers", A.Workers},
                        {"sessions", A.Sessions},
                        {"failures", A.Failures},
                        {"stopped", A.Stopped},
                        {"last_failure", A.LastFailure}});
    }
    return Done(Json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  if (Cmd == "quit") {
    bool CanClose = !M.Panel_Progress->Visible;
    if (!CanClose)
      return Refused("closing is refused while the plug-ins load");
    TCloseAction Action = caFree;
    M.FormClose(&M, Action);
    return {true, "closed: config.json saved, the server stops", true};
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
    if (!Draining && M.ToolButton_Start->Enabled)
      return Refused("the server is not running; quit ends it");
    return Done(M.BeginDrain());
  }
  if (Cmd == "stop") {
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
    return Done("port " + std::to_string(Port) + ", used at the next start");
  }
  if (Cmd == "resource") {
    static const char* const Names[] = {"local", "public", "third"};
    TRadioButton* Buttons[] = {M.RadioButton_Local, M.RadioButton_Public, M.RadioButton_Third};
    for (int I = 0; I < 3; ++I)
      if (W[1] == Names[I]) {
        Buttons[I]->SetChecked(true);
        return Done(std::string("resource ") + Names[I] + " (" + std::to_string(ResourceMode) +
                    "): pages generated from now on name " + SelectedResourceBase());
      }
    return Refused("resource takes local, public or third, not \"" + W[1] + "\"");
  }
  if (Cmd == "log") {
    const std::string Want = W[1] == "debug" ? "Debug" : W[1] == "silence" ? "Silence" : "";
    if (Want.empty())
      return Refused("log takes debug or silence, not \"" + W[1] + "\"");
    if (M.ToolButton_Debug->Caption != Want)
      M.ToolButton_Debug->Click();
    return Done("log " + M.ToolButton_Debug->Caption);
  }
  if (Cmd == "clear") {
    M.ToolButton_Clear->Click();
    return Done("log pane cleared");
  }
  return Export(M);
}

void PostControlCommand(TMainForm& AMain, std::vector<std::string> AWords,
                        std::function<void(TControlResult)> ADone) {
  boost::asio::post(AMain.Context(), [&AMain, W = std::move(AWords), D = std::move(ADone)] {
    TControlResult R = RunControlCommand(AMain, W);
    if (D)
      D(std::move(R));
  });
}

} // namespace tarvo
