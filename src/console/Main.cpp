#include "Main.h"

#include "Browser.h"
#include "Config.h"
#include "ConfigSchema.h"
#include "ControlActions.h"
#include "FolderWatch.h"
#include "HomeLock.h"
#include "HostSettings.h"
#include "LogSinks.h"
#include "Metrics.h"
#include "Monitor.h"
#include "MyHttpConnection.h"
#include "PostHandlers.h"
#include "Readiness.h"
#include "Registries.h"
#include "Router.h"
#include "SessionAddresses.h"
#include "SessionClock.h"
#include "SessionKeys.h"
#include "TimerHost.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace tarvo {

TMainForm* MainForm = nullptr;

namespace {
const char* const StartFailedText = "未正常启动Tarvo服务程序，请检查端口是否被占用！";
const char* const ProjectPage = "https://gitee.com/tarvo-server/tarvo-server";

// The whole text as a decimal integer, or AFallback.
int32_t IntOr(std::string_view S, int32_t AFallback) {
  int32_t V = 0;
  auto R = std::from_chars(S.data(), S.data() + S.size(), V);
  return R.ec == std::errc() && R.ptr == S.data() + S.size() && !S.empty() ? V : AFallback;
}

// A byte count from config.json, read in 64 bits; negative counts as 0.
uint64_t ConfigBytes(const nlohmann::ordered_json& AConfig, const char* AKey) {
  const auto& V = AConfig.at(AKey);
  if (V.is_number_unsigned())
    return V.get<uint64_t>();
  if (V.is_number_integer())
    return static_cast<uint64_t>(std::max<int64_t>(0, V.get<int64_t>()));
  return static_cast<uint64_t>(std::max(0, ConfigInt(AConfig, AKey)));
}

// AText with the value of every "password=" (the database's error names its connection
// string) put out of sight.
std::string WithoutPassword(std::string AText) {
  std::string Lower = AText;
  std::transform(Lower.begin(), Lower.end(), Lower.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  static constexpr std::string_view Key = "password=";
  for (size_t At = Lower.find(Key); At != std::string::npos; At = Lower.find(Key, At + 1)) {
    const size_t From = At + Key.size();
    size_t To = From;
    while (To < AText.size() && AText[To] != ' ' && AText[To] != ';' && AText[To] != '"')
      ++To;
    AText.replace(From, To - From, "***");
    Lower.replace(From, To - From, "***");
  }
  return AText;
}

// What the access log says of a request's path: the route, never a command's values. A command
// path ("/{...}", old pages) is cut at the command, which gives only its kind and session.
struct TAccessRoute {
  std::string Path, Command, Session;
};

TAccessRoute AccessRoute(const THttpConnection& AClient) {
  constexpr size_t MaxPath = 256;
  TAccessRoute R;
  const std::string Decoded = DecodeRequestPath(AClient.Path);
  const size_t Brace = Decoded.find('{');
  R.Path = "/" + Decoded.substr(0, std::min(Brace, MaxPath));
  if (Brace != std::string::npos) {
    nlohmann::ordered_json Cmd;
    R.Command = "unreadable";
    if (ParseCommand(std::string_view(Decoded).substr(Brace), Cmd) && Cmd.is_object()) {
      const auto M = Cmd.find("m");
      const auto I = Cmd.find("i");
      if (M != Cmd.end() && M->is_string()) {
        const std::string& Kind = M->get_ref<const std::string&>();
        const bool Word =
            !Kind.empty() && Kind.size() <= 16 && std::all_of(Kind.begin(), Kind.end(), [](char C) {
              return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
            });
        R.Command = Word ? Kind : "other";
      }
      if (I != Cmd.end() && I->is_number_integer())
        R.Session = std::to_string(I->get<int64_t>());
    }
  } else if (const std::string_view Id = HeaderValue(AClient.RequestHeader, "clientid");
             !Id.empty() && Id.size() <= 20 &&
             std::all_of(Id.begin(), Id.end(), [](char C) { return C >= '0' && C <= '9'; })) {
    R.Session = std::string(Id); // an upload names its session so
  }
  return R;
}

void LogAccess(const THttpConnection& AClient, std::string_view AStatus, int64_t ABytes,
               std::chrono::steady_clock::duration ATook) {
  const TAccessRoute R = AccessRoute(AClient);
  char Ms[32];
  std::snprintf(Ms, sizeof Ms, "%.3f", std::chrono::duration<double, std::milli>(ATook).count());
  LogEvent(TLogLevel::Info, "access",
           {{"method", AClient.Method.empty() ? std::string("-") : AClient.Method},
            {"path", AClient.Method.empty() ? std::string("-") : R.Path},
            {"command", R.Command.empty() ? std::string("-") : R.Command},
            {"status", AStatus.substr(0, AStatus.find(' '))},
            {"bytes", std::max<int64_t>(0, ABytes)},
            {"ms", std::string_view(Ms)},
            {"session", R.Session.empty() ? std::string("-") : R.Session},
            {"client", AClient.PeerAddr.empty() ? std::string("-") : AClient.PeerAddr}});
}

// Uploads are no static files, whatever the spelling of their path ("upload//x.zip", a link
// to the folder): the host gives each to the session that stored it, or to nobody.
bool InUploadFolder(const std::string& ARelPath) {
  namespace fs = std::filesystem;
  std::error_code Ec;
  const fs::path File = fs::canonical(ExeDir + ARelPath, Ec);
  if (Ec)
    return false; // no such file: nothing is served anyway
  const fs::path Folder = fs::canonical(UploadFolder(), Ec);
  if (Ec)
    return false;
  return std::mismatch(Folder.begin(), Folder.end(), File.begin(), File.end()).first ==
         Folder.end();
}

// The HTTP edge's settings from config.json; an absent key keeps the server's value.
void ApplyHttpLimits(THttpServer& S, const nlohmann::ordered_json& C) {
  if (C.contains("body_timeout"))
    S.BodyGrace = std::chrono::seconds(std::max(0, ConfigInt(C, "body_timeout")));
  if (C.contains("body_min_rate"))
    S.BodyMinRate = static_cast<uint64_t>(std::max(0, ConfigInt(C, "body_min_rate")));
  // Unset, it leaves room for at least one upload at the limit however high that is set.
  S.MaxBodyBytesTotal = C.contains("max_body_bytes_total")
                            ? ConfigBytes(C, "max_body_bytes_total")
                            : std::max<uint64_t>(uint64_t{1} << 30, UploadByteLimit());
  if (C.contains("body_deadline_rate"))
    S.BodyDeadlineRate = ConfigBytes(C, "body_deadline_rate");
  // Unset, a quarter of the total, yet room for one upload at the limit.
  if (C.contains("max_body_bytes_per_address")) {
    S.MaxBodyBytesPerAddress = ConfigBytes(C, "max_body_bytes_per_address");
  } else {
    const uint64_t Total = S.MaxBodyBytesTotal ? S.MaxBodyBytesTotal : uint64_t{1} << 30;
    S.MaxBodyBytesPerAddress = std::max<uint64_t>(Total / 4, UploadByteLimit());
  }
  if (C.contains("max_connections_per_address"))
    S.MaxConnectionsPerAddress =
        static_cast<std::size_t>(std::max(0, ConfigInt(C, "max_connections_per_address")));
  S.TrustedProxies.clear();
  auto Proxies = C.find("trusted_proxies");
  if (Proxies == C.end() || !Proxies->is_array())
    return;
  for (const auto& Item : *Proxies) {
    boost::system::error_code Ec;
    if (Item.is_string())
      boost::asio::ip::make_address(Item.get<std::string>(), Ec);
    if (Item.is_string() && !Ec)
      S.TrustedProxies.push_back(Item.get<std::string>());
    else
      std::cerr << "config.json: trusted_proxies entry " << Item.dump()
                << " is not an IP address and is ignored" << std::endl;
  }
}

std::string ExecutableFolder() {
  std::error_code Ec;
  auto Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
  if (Ec)
    return std::filesystem::current_path().string() + "/";
  return Exe.parent_path().string() + "/";
}

template <class T> T* Make(TComponent* AOwner, const char* AName) {
  auto* C = new T(AOwner);
  C->Name = AName;
  return C;
}

template <class T> T* Make(TComponent* AOwner, TWinControl* AParent, const char* AName) {
  auto* C = Make<T>(AOwner, AName);
  C->SetParent(AParent);
  return C;
}
} // namespace

TMainForm::TMainForm(TComponent* AOwner, boost::asio::io_context& ACtx)
    : TForm(AOwner), FCtx(ACtx) {
  MainForm = this;
  // The host is in place before the first timer exists, so every timer is driven.
  FTimerHost = std::make_unique<TAsioTimerHost>(ACtx);
  FTimerHost->Install();
  LogSink = [this](std::string_view T) { WriteLog(T); };
  MonitorSink = [this](std::string_view T) { SendToMonitor(T); };

  Name = "MainForm";
  Caption = "Tarvo Server";
  Width = 1017;
  Height = 554;

  Panel_Banner = Make<TPanel>(this, this, "Panel_Banner");
  Panel_Banner->SetBounds(0, 0, 1017, 57);
  Panel_Banner->Color = clWhite;
  Label6 = Make<TLabel>(this, Panel_Banner, "Label6");
  Label6->Caption = "Tarvo Server\ndesktop forms, published to the web";
  Label_Hours = Make<TLabel>(this, Panel_Banner, "Label_Hours");
  Label_Hours->Caption = "持续 0 秒";

  Panel_Top = Make<TPanel>(this, this, "Panel_Top");
  Panel_Top->SetBounds(0, 57, 1017, 44);
  Panel_Top->Enabled = false;
  ToolBar_Main = Make<TToolBar>(this, Panel_Top, "ToolBar_Main");
  auto Button = [this](const char* AName, const char* ACaption, TNotifyEvent AClick) {
    auto* B = Make<TToolButton>(this, ToolBar_Main, AName);
    B->Caption = ACaption;
    B->OnClick = std::move(AClick);
    return B;
  };
  ToolButton_Start =
      Button("ToolButton_Start", "Start", [this](TObject* S) { ToolButton_StartClick(S); });
  ToolButton_Stop =
      Button("ToolButton_Stop", "Stop", [this](TObject* S) { ToolButton_StopClick(S); });
  ToolButton_Debug =
      Button("ToolButton_Debug", "Silence", [this](TObject* S) { ToolButton_DebugClick(S); });
  ToolButton_Clear =
      Button("ToolButton_Clear", "Clear", [this](TObject* S) { ToolButton_ClearClick(S); });
  ToolButton_DB = Button("ToolButton_DB", "DataBase", nullptr);
  ToolButton_Gitee =
      Button("ToolButton_Gitee", "Gitee", [this](TObject* S) { ToolButton_GiteeClick(S); });
  ToolButton_CreateHtml = Button("ToolButton_CreateHtml", "Html",
                                 [this](TObject* S) { ToolButton_CreateHtmlClick(S); });
  // The hint dialog has no button of its own in the designed strip; this one opens it.
  ToolButton_Expand =
      Button("ToolButton_Expand", "Tips", [this](TObject* S) { ToolButton_ExpandClick(S); });

  SpinEdit_Port = Make<TSpinEdit>(this, Panel_Top, "SpinEdit_Port");
  SpinEdit_Port->SetValue(8080); // as designed, before the handler is attached
  SpinEdit_Port->OnChange = [this](TObject* S) { SpinEdit_PortChange(S); };

  Panel_Resource = Make<TPanel>(this, Panel_Top, "Panel_Resource");
  Panel_Resource->Hint = "website resource";
  auto Radio = [this](const char* AName, const char* ACaption, TNotifyEvent AClick) {
    auto* R = Make<TRadioButton>(this, Panel_Resource, AName);
    R->Caption = ACaption;
    R->Hint = "website resource";
    R->OnClick = std::move(AClick);
    return R;
  };
  RadioButton_Local =
      Radio("RadioButton_Local", "local", [this](TObject* S) { RadioButton_LocalClick(S); });
  RadioButton_Public =
      Radio("RadioButton_Public", "public", [this](TObject* S) { RadioButton_PublicClick(S); });
  RadioButton_Third =
      Radio("RadioButton_Third", "third", [this](TObject* S) { RadioButton_ThirdClick(S); });
  RadioButton_Local->SetChecked(true);

  ListView_Apps = Make<TListView>(this, this, "ListView_Apps");
  ListView_Apps->Height = 280;
  ListView_Apps->OnDblClick = [this](TObject* S) { ListView_AppsDblClick(S); };
  Memo_msg = Make<TMemo>(this, this, "Memo_msg");
  Memo_msg->Lines.Add("");

  FileListBox_Apps = Make<TFileListBox>(this, this, "FileListBox_Apps");
  FileListBox_Apps->Visible = false;
  FileListBox_Vcls = Make<TFileListBox>(this, this, "FileListBox_Vcls");
  FileListBox_Vcls->Visible = false;
  Panel_Forms = Make<TPanel>(this, this, "Panel_Forms");
  Panel_Forms->Visible = false;
  Panel_Progress = Make<TPanel>(this, this, "Panel_Progress");
  Panel_Progress->SetBounds(358, 200, 300, 137);
  Panel_Progress->Caption = "...";
  Panel_Progress->Visible = false;
  Panel_Title = Make<TPanel>(this, Panel_Progress, "Panel_Title");

  Timer_Manager = Make<TTimer>(this, "Timer_Manager");
  Timer_Manager->SetEnabled(false);
  Timer_Manager->SetInterval(5000);
  Timer_Manager->SetOnTimer([this](TObject* S) { Timer_ManagerTimer(S); });
  Timer_Init = Make<TTimer>(this, "Timer_Init");
  Timer_Init->SetInterval(1000);
  Timer_Init->SetOnTimer([this](TObject* S) { Timer_InitTimer(S); });

  ADOConnection = Make<TADOConnection>(this, "ADOConnection");

  Host.Connection = ADOConnection;
  Host.FormParent = Panel_Forms->Handle();
  Host.DebugMode = [this] { return DebugMode(); };

  OnShow = [this](TObject* S) { FormShow(S); };
  OnCloseQuery = [this](TObject* S, bool& CanClose) { FormCloseQuery(S, CanClose); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

TMainForm::~TMainForm() {
  FormDestroy(this);
  HttpServer.reset();
  LogSink = nullptr;
  MonitorSink = nullptr;
  if (MainForm == this)
    MainForm = nullptr;
  // Gone before the owned timers, which then find no host to tell.
  FTimerHost.reset();
}

// --- Start-up ---

void TMainForm::FormCreate(TObject* Sender) {
  namespace fs = std::filesystem;
  ExeDir = ResolveHome(HomeDir);
  fs::create_directories(ExeDir + "apps"); // throws: the server cannot run without its home
  // Current before the database opens, so that a relative database file lands in the home
  // folder whatever folder the server was started from.
  fs::current_path(ExeDir);

  ServerPort = 80;
  ServerConfig = nlohmann::ordered_json::object();
  FConfigUnreadable = false;
  std::string ConnectionString;
  std::string Error;
  for (const std::string& Stale : RemoveStaleConfigTemps(ExeDir + "config.json"))
    WriteLog("[Config] removed " + Stale + ", left by a writer that was stopped");
  const std::string ConfigPath = ExeDir + "config.json";
  switch (ReadConfigFile(ConfigPath, ServerConfig, Error)) {
  case TConfigRead::Loaded: {
    // A server on defaults where the operator meant something else (another database, a
    // limit) is worse than none: a mistake stops the start, a stray key is said once.
    const bool Worker = !WorkerApp.empty();
    for (const TConfigFinding& F : CheckConfig(ServerConfig)) {
      if (F.Fatal)
        throw TConfigError(ConfigPath + ": " + F.Text);
      if (!Worker)
        std::cerr << "tarvo-server: warning: " << ConfigPath << ": " << F.Text << std::endl;
    }
    ApplyConfig(ConnectionString);
    break;
  }
  case TConfigRead::Unreadable:
    // Kept as it is for the operator to mend.
    FConfigUnreadable = true;
    throw TConfigError(ConfigPath + ": " + Error + "; nothing started, the file is left unchanged");
  case TConfigRead::Absent:
    break;
  }
  ListenAddress = !ListenOverride.empty()               ? ListenOverride
                  : ServerConfig.contains("listen") ? ConfigText(ServerConfig, "listen")
                                                        : "0.0.0.0";

  if (!ConnectionString.empty()) {
    // The kind of database only: the rest of the string may hold a password.
    const std::string Kind = ConnectionString.substr(0, ConnectionString.find("://"));
    try {
      ADOConnection->Close();
      ADOConnection->ConnectionString = ConnectionString;
      ADOConnection->Open();
      if (WorkerApp.empty())
        LogEvent(TLogLevel::Info, "database_connected", {{"database", Kind}});
    } catch (const std::exception& E) {
      // The operator sees "DB Off"; apps get the closed connection.
      TMetrics::Add(Metrics.DatabaseErrors);
      const std::string Why = WithoutPassword(E.what());
      WriteLog("[DB] " + Why);
      LogEvent(TLogLevel::Error, "database_failed",
               {{"database", Kind}, {"app", WorkerApp}, {"msg", Why}});
    }
  }
  ToolButton_DB->Caption = ADOConnection->Connected() ? "DB ON" : "DB Off";

  ResetStartTime();
  Timer_Manager->SetEnabled(true);
  FileListBox_Apps->Directory = ExeDir + "apps/";
  FileListBox_Apps->Update();
  fs::current_path(ExeDir);
}

// The settings a running server takes again from config.json on SIGHUP: limits and quotas.
// Where they live in the server process (HTTP edge, init data, sessions per address) they
// hold at once; workers take them when they start.
void TMainForm::ApplyLiveSettings() {
  if (ServerConfig.contains("max_upload_size"))
    MaxUploadSize = ConfigInt(ServerConfig, "max_upload_size");
  if (ServerConfig.contains("upload_quota_session"))
    UploadQuotaSession = static_cast<int64_t>(ConfigBytes(ServerConfig, "upload_quota_session"));
  if (ServerConfig.contains("upload_quota_total"))
    UploadQuotaTotal = static_cast<int64_t>(ConfigBytes(ServerConfig, "upload_quota_total"));
  if (ServerConfig.contains("form_handler_max_bytes"))
    FormHandlerMaxBytes = static_cast<int64_t>(ConfigBytes(ServerConfig, "form_handler_max_bytes"));
  if (ServerConfig.contains("max_sessions"))
    MaxSessions = std::max(0, ConfigInt(ServerConfig, "max_sessions"));
  if (ServerConfig.contains("max_sessions_per_address"))
    MaxSessionsPerAddress = std::max(0, ConfigInt(ServerConfig, "max_sessions_per_address"));
  if (ServerConfig.contains("max_init_cookie_bytes"))
    MaxInitCookieBytes = std::max(0, ConfigInt(ServerConfig, "max_init_cookie_bytes"));
  if (ServerConfig.contains("max_init_params_bytes"))
    MaxInitParamsBytes = std::max(0, ConfigInt(ServerConfig, "max_init_params_bytes"));
  AccessLog = ServerConfig.value("access_log", false);
  LogValues = ServerConfig.value("log_values", false);
  if (HttpServer)
    ApplyHttpLimits(*HttpServer, ServerConfig);
}

std::string TMainForm::ReloadLiveSettings() {
  nlohmann::ordered_json Read;
  std::string Error;
  switch (ReadConfigFile(ExeDir + "config.json", Read, Error)) {
  case TConfigRead::Absent:
    return "config.json is gone; the settings are kept";
  case TConfigRead::Unreadable:
    return Error + "; the settings are kept";
  case TConfigRead::Loaded:
    break;
  }
  for (const TConfigFinding& F : CheckConfig(Read))
    if (F.Fatal)
      return F.Text + "; the settings are kept";
  static constexpr const char* Live[] = {"max_upload_size",
                                         "upload_quota_session",
                                         "upload_quota_total",
                                         "form_handler_max_bytes",
                                         "max_sessions",
                                         "max_sessions_per_address",
                                         "max_init_cookie_bytes",
                                         "max_init_params_bytes",
                                         "body_timeout",
                                         "body_min_rate",
                                         "body_deadline_rate",
                                         "max_body_bytes_total",
                                         "max_body_bytes_per_address",
                                         "access_log",
                                         "log_values"};
  for (const char* Key : Live) {
    if (Read.contains(Key))
      ServerConfig[Key] = Read[Key];
    else
      ServerConfig.erase(Key);
  }
  ApplyLiveSettings();
  return "limits read again from config.json";
}

void TMainForm::ApplyConfig(std::string& AConnectionString) {
  ServerPort = ConfigInt(ServerConfig, "port");
  SpinEdit_Port->SetValue(ServerPort);
  switch (ConfigInt(ServerConfig, "resource")) {
  case 0:
    RadioButton_Local->SetChecked(true);
    break;
  case 1:
    RadioButton_Public->SetChecked(true);
    break;
  default:
    RadioButton_Third->SetChecked(true);
    break;
  }
  ResourceBases[2] = ConfigText(ServerConfig, "third");
  AConnectionString = ConfigText(ServerConfig, "connectionstring");
  ApplyLiveSettings();
  if (ServerConfig.contains("upload_dir"))
    UploadDir = ConfigText(ServerConfig, "upload_dir");
  if (ServerConfig.contains("upload_access")) {
    const std::string Access = ConfigText(ServerConfig, "upload_access");
    if (Access == "none" || Access == "session")
      UploadAccess = Access == "session" ? uaSession : uaNone;
    else
      std::cerr << "config.json: upload_access \"" << Access
                << "\" is neither \"none\" nor \"session\"; \"none\" is used" << std::endl;
  }
  if (ServerConfig.contains("db_busy_timeout"))
    ADOConnection->BusyTimeoutMs = std::max(0, ConfigInt(ServerConfig, "db_busy_timeout"));
  {
    // Each is a header value; "" leaves that header out. Line breaks would split the head.
    auto Value = [](const char* AKey, const char* ADefault) {
      std::string V = ServerConfig.contains(AKey) ? ConfigText(ServerConfig, AKey) : ADefault;
      return V.find_first_of("\r\n") == std::string::npos ? V : std::string(ADefault);
    };
    const std::string Options = Value("frame_options", "SAMEORIGIN");
    const std::string Ancestors = Value("frame_ancestors", "'self'");
    AppPageHeaders.clear();
    if (!Options.empty())
      AppPageHeaders += "X-Frame-Options: " + Options + "\r\n";
    if (!Ancestors.empty())
      AppPageHeaders += "Content-Security-Policy: frame-ancestors " + Ancestors + "\r\n";
  }
  MetricsFrom.clear();
  MetricsFromSet = ServerConfig.contains("metrics_from");
  if (MetricsFromSet)
    for (const auto& Item : ServerConfig["metrics_from"]) // checked by CheckConfig
      if (auto Range = Item.is_string() ? ParseAddressRange(Item.get<std::string>()) : std::nullopt)
        MetricsFrom.push_back(*Range);
  if (ServerConfig.contains("isolation")) {
    const std::string Mode = ConfigText(ServerConfig, "isolation");
    if (Mode == "none" || Mode == "process")
      Isolated = Mode == "process";
    else
      std::cerr << "config.json: isolation \"" << Mode
                << "\" is neither \"process\" nor \"none\"; \"process\" is used" << std::endl;
  }
  auto& S = WorkerSettings;
  if (ServerConfig.contains("workers_per_app"))
    S.PerApp = std::clamp(ConfigInt(ServerConfig, "workers_per_app"), 1, 32);
  if (ServerConfig.contains("app_timeout"))
    S.AppTimeout = std::chrono::milliseconds(
        static_cast<int64_t>(std::max(1, ConfigInt(ServerConfig, "app_timeout"))) * 1000);
  if (ServerConfig.contains("worker_memory_limit"))
    S.MemoryLimit = static_cast<int64_t>(ConfigBytes(ServerConfig, "worker_memory_limit"));
  if (ServerConfig.contains("rapid_fail_count"))
    S.FailCount = std::max(1, ConfigInt(ServerConfig, "rapid_fail_count"));
  if (ServerConfig.contains("rapid_fail_seconds"))
    S.FailWindow = std::chrono::seconds(std::max(1, ConfigInt(ServerConfig, "rapid_fail_seconds")));
}

void TMainForm::FormShow(TObject* Sender) {
  if (FInitialized)
    return;
  FInitialized = true;
  const size_t N = CommandLine.size();
  if (N == 1 || N == 2 || N == 3 || N == 5) {
    ServerPort = IntOr(CommandLine[0], 80);
    if (N >= 3) {
      Left = IntOr(CommandLine[1], Left);
      Top = IntOr(CommandLine[2], Top);
    }
    if (N == 5) {
      Width = IntOr(CommandLine[3], Width);
      Height = IntOr(CommandLine[4], Height);
    }
  }
  SpinEdit_Port->SetValue(ServerPort);
}

std::string TMainForm::StateText() const {
  const char* Resource = RadioButton_Local->Checked()    ? "local"
                         : RadioButton_Public->Checked() ? "public"
                                                         : "third";
  return "port=" + std::to_string(SpinEdit_Port->Value()) + " left=" + std::to_string(Left) +
         " top=" + std::to_string(Top) + " width=" + std::to_string(Width) +
         " height=" + std::to_string(Height) + " db=\"" + ToolButton_DB->Caption +
         "\" resource=" + Resource + " resource_mode=" + std::to_string(ResourceMode) +
         " third=\"" + ResourceBases[2] + "\" upload_dir=\"" + UploadDir +
         "\" max_upload_size=" + std::to_string(MaxUploadSize) +
         " config=" + (FConfigUnreadable ? "unreadable" : "ok");
}

// --- Requests ---

void TMainForm::HttpServerGetDocument(THttpServer*, THttpConnection* Client, THttpGetFlag& Flags) {
  // Answered by the server process itself, whatever its apps and workers are doing.
  if (Client->Path == "/healthz" || Client->Path == "/metrics") {
    Client->Kind = rkProbe;
    const bool IsMetrics = Client->Path == "/metrics";
    if (!ProbeAllowed(*this, Client->PeerAddr, IsMetrics)) {
      Client->AnswerString(Flags, "403 Forbidden", "text/plain", "Cache-Control: no-store\r\n",
                           "not allowed from this address (\"metrics_from\")\n");
      return;
    }
    if (IsMetrics) {
      Client->AnswerString(Flags, "200 OK", "text/plain; version=0.0.4; charset=utf-8",
                           "Cache-Control: no-store\r\n", MetricsText(*this));
      return;
    }
    const THealth H = HealthOf(*this);
    Client->AnswerString(Flags, H.Healthy ? "200 OK" : "503 Service Unavailable",
                         "application/json", "Cache-Control: no-store\r\n", H.Json.dump());
    return;
  }
  // Pages send commands as this header, out of the URL that proxies and logs keep; the command
  // in the path is still taken.
  if (Client->Path == "/_command") {
    if (const std::string_view Command = HeaderValue(Client->RequestHeader, "tarvo-command");
        !Command.empty())
      Client->Path = "/" + std::string(Command);
  }
  Host.GetDocument(Client, Flags);
}

void TMainForm::SendAnswer(TRequest& ARequest, const std::string& AText) {
  Host.SendAnswer(ARequest, AText);
}

void TMainForm::HttpServerPostDocument(THttpServer*, THttpConnection* Client,
                                       THttpGetFlag& Flags) {
  PostDocument(Client, Flags);
}

void TMainForm::HttpServerPostedData(THttpServer*, THttpConnection* Client, int) {
  PostedData(Client);
}

// --- Server control ---

THttpServer& TMainForm::PrepareHttpServer() {
  if (!HttpServer) {
    HttpServer = std::make_unique<THttpServer>(FCtx);
    HttpServer->OnGetDocument = [this](THttpServer* S, THttpConnection* C, THttpGetFlag& F) {
      HttpServerGetDocument(S, C, F);
    };
    HttpServer->OnPostDocument = [this](THttpServer* S, THttpConnection* C, THttpGetFlag& F) {
      HttpServerPostDocument(S, C, F);
    };
    HttpServer->OnPostedData = [this](THttpServer* S, THttpConnection* C, int E) {
      HttpServerPostedData(S, C, E);
    };
    HttpServer->AllowDocument = [](const std::string& APath) {
      return IsWhitelisted(APath) && !InUploadFolder(APath);
    };
    HttpServer->MaxClients = ClientCapForFileLimit(RaiseOpenFileLimit());
    HttpServer->OnLimit = [this](std::string_view ALine) {
      LogEvent(TLogLevel::Warn, "cap", {{"msg", ALine}});
      SendToMonitor(ALine);
    };
    // A worker's requests come from this process, which logs them.
    if (WorkerApp.empty())
      HttpServer->OnAnswer = [](const THttpConnection& AClient, std::string_view AStatus,
                                int64_t ABytes, std::chrono::steady_clock::duration ATook) {
        if (AccessLog)
          LogAccess(AClient, AStatus, ABytes, ATook);
      };
  }
  HttpServer->DocDir = ExeDir;
  HttpServer->DefaultDoc = "index.htm";
  HttpServer->Port = std::to_string(ServerPort);
  HttpServer->Addr = ListenAddress;
  HttpServer->ClientClass = [] { return std::make_unique<TMyHttpConnection>(); };
  HttpServer->TemplateDir = ExeDir;
  // Whatever lands there is a client's file: handed out as a download, never as a page.
  HttpServer->AttachmentDir = UploadFolder();
  ApplyHttpLimits(*HttpServer, ServerConfig);
  return *HttpServer;
}

void TMainForm::StartWorkers() {
  AppCodeRunsHere = false;
  std::error_code Ec;
  const auto Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
  WorkerSettings.Executable = Ec ? ExecutableFolder() + "tarvo-server" : Exe.string();
  WorkerSettings.Args = {"--home", ExeDir};
  WorkerSettings.Args.insert(WorkerSettings.Args.end(), WorkerArgs.begin(), WorkerArgs.end());
  if (DebugMode())
    WorkerSettings.Args.push_back("--debug");
  Workers = std::make_unique<TWorkerPool>(FCtx, WorkerSettings);
  // A worker's step trace shows in this process's log mode; its other lines always.
  Workers->Log = [this](std::string_view ALine) {
    if (LogLineLevel(ALine) != TLogLevel::Debug)
      PassLogLine(ALine);
    else
      WriteLog(ALine);
  };
  Workers->Report = [this](const std::string& AText) {
    LogEvent(TLogLevel::Error, "app_failure", {{"msg", AText}});
    SendToMonitor(AText);
    WriteLog(AText);
  };
  // A request whose worker is gone is answered by this process's host, which runs no app: an
  // unknown session, a missing app. The forwarder stands aside meanwhile.
  Workers->AnswerHere = [this](THttpConnection* AClient) {
    if (AClient->Method == "GET" || AClient->Method == "HEAD") {
      TAppForwarder* Saved = AppForwarder;
      AppForwarder = nullptr;
      THttpGetFlag Flags = hgSendDoc;
      Host.GetDocument(AClient, Flags);
      AppForwarder = Saved;
    }
    AClient->Answer404(); // dropped when the host answered
  };
  AppForwarder = Workers.get();
}

void TMainForm::StopWorkers() {
  if (!Workers)
    return;
  if (AppForwarder == Workers.get())
    AppForwarder = nullptr;
  Workers->Shutdown(std::chrono::milliseconds(1500));
  Workers.reset();
}

int TMainForm::StartHttpServer() {
  try {
    PrepareHttpServer();
    if (Isolated && !Workers)
      StartWorkers();
    HttpServer->Start();
    // The id nginx maps to this instance; the port by default, which differs between the
    // instances of one machine.
    InstanceId = ServerConfig.contains("instance") ? ConfigInt(ServerConfig, "instance")
                                                   : HttpServer->BoundPort();
  } catch (const std::exception& E) {
    StartError = E.what(); // names the address, the port and the reason
    WriteLog("[Start] " + StartError);
    return -1;
  }
  StartError.clear();
  return 0;
}

int TMainForm::StopHttpServer() {
  if (HttpServer)
    HttpServer->Stop();
  return 0;
}

void TMainForm::ToolButton_StartClick(TObject* Sender) {
  ServerPort = SpinEdit_Port->Value();
  StartFailed = StartHttpServer() != 0;
  if (StartFailed) {
    ShowMessage(StartFailedText);
    if (FrontEnd)
      FrontEnd->StartFinished(false);
    return;
  }
  ToolButton_Start->Enabled = false;
  ToolButton_Stop->Enabled = !ToolButton_Start->Enabled;
  SpinEdit_Port->Enabled = ToolButton_Start->Enabled;
  if (FrontEnd)
    FrontEnd->StartFinished(true);
}

void TMainForm::ToolButton_StopClick(TObject* Sender) {
  StopHttpServer();
  StartFailed = false;
  ToolButton_Start->Enabled = true;
  ToolButton_Stop->Enabled = !ToolButton_Start->Enabled;
  SpinEdit_Port->Enabled = ToolButton_Start->Enabled;
}

// --- Operator actions ---

void TMainForm::ToolButton_DebugClick(TObject* Sender) {
  ToolButton_Debug->Caption = ToolButton_Debug->Caption == "Silence" ? "Debug" : "Silence";
}

void TMainForm::ToolButton_ClearClick(TObject* Sender) {
  Memo_msg->Lines.Clear();
}

void TMainForm::ToolButton_GiteeClick(TObject* Sender) {
  OpenBrowser(ProjectPage);
}

void TMainForm::RadioButton_LocalClick(TObject* Sender) {
  ResourceMode = 0;
}
void TMainForm::RadioButton_PublicClick(TObject* Sender) {
  ResourceMode = 1;
}
void TMainForm::RadioButton_ThirdClick(TObject* Sender) {
  ResourceMode = 2;
}

void TMainForm::SpinEdit_PortChange(TObject* Sender) {
  ServerPort = SpinEdit_Port->Value();
  ServerConfig["port"] = ServerPort;
}

void TMainForm::ListView_AppsDblClick(TObject* Sender) {
  const int I = ListView_Apps->ItemIndex;
  if (I < 0 || I >= ListView_Apps->Items.Count())
    return;
  // The edit's port, not the socket's: the address is the same whether or not the server runs.
  OpenBrowser("http://127.0.0.1:" + std::to_string(SpinEdit_Port->Value()) + "/" +
              ListView_Apps->Items[I]->Caption);
}

// --- Diagnostic sinks ---

void TMainForm::WriteLog(std::string_view AText) {
  if (!DebugMode())
    return;
  // Debug mode logs every request path and page: unbounded, a busy server would keep them all.
  TStrings& Lines = Memo_msg->Lines;
  if (AText.size() <= MaxLogLineBytes)
    Lines.Add(std::string(AText));
  else {
    size_t Cut = MaxLogLineBytes; // not inside a UTF-8 sequence
    while (Cut > 0 && (static_cast<unsigned char>(AText[Cut]) & 0xC0) == 0x80)
      --Cut;
    Lines.Add(std::string(AText.substr(0, Cut)) + " ... (" + std::to_string(AText.size()) +
              " bytes)");
  }
  // Trimmed a chunk at a time, so that a full pane does not shift every line on every add.
  if (Lines.Count() >= MaxLogLines + LogTrimChunk) {
    TStrings Kept;
    for (int I = Lines.Count() - MaxLogLines; I < Lines.Count(); ++I)
      Kept.Add(std::move(Lines[I]));
    Lines = std::move(Kept);
  }
  if (FrontEnd)
    FrontEnd->LogLine(AText);
}

void TMainForm::SendToMonitor(std::string_view AText) {
  SendMonitorMessage(AText);
}

void TMainForm::ShowMessage(std::string_view AText) {
  if (FrontEnd)
    FrontEnd->ShowMessage(AText);
  else
    std::cerr << AText << std::endl;
}

// --- Shut-down ---

void TMainForm::FormCloseQuery(TObject* Sender, bool& CanClose) {
  if (Panel_Progress->Visible) {
    CanClose = false;
    return;
  }
  CanClose = !FrontEnd || FrontEnd->ConfirmExit("Are you sure to exit?");
}

void TMainForm::FormClose(TObject* Sender, TCloseAction& Action) {
  NotifyStopping();
  try {
    Timer_Manager->SetEnabled(false);
    // Requests that already arrived are still answered by the live server.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    FCtx.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SaveConfig();
    // The workers end their sessions while the server still stands, then it goes.
    StopWorkers();
    HttpServer.reset();
  } catch (const std::exception& E) {
    // The window closes all the same; the server goes with it in the tear-down.
    std::cerr << "closing: " << E.what() << std::endl;
    WriteLog(std::string("[Close] ") + E.what());
  }
}

void TMainForm::SaveConfig() {
  if (FChangedKeys.empty())
    return;
  // Over the file as it is now, so that keys edited by hand while the server ran are kept.
  const std::string Path = ExeDir + "config.json";
  nlohmann::ordered_json Saved = nlohmann::ordered_json::object();
  std::string Error;
  if (ReadConfigFile(Path, Saved, Error) == TConfigRead::Unreadable) {
    std::cerr << "tarvo-server: " << Error
              << "; the port and resource set in the console are not saved" << std::endl;
    return;
  }
  if (FChangedKeys.count("port"))
    Saved["port"] = ServerPort;
  if (FChangedKeys.count("resource"))
    Saved["resource"] = RadioButton_Local->Checked() ? 0 : RadioButton_Public->Checked() ? 1 : 2;
  WriteConfigFile(Path, Saved);
  FChangedKeys.clear();
}

void TMainForm::CloseSessionForms() {
  // Handles are taken before anything is destroyed: a form's destruction may take forms it
  // owns with it, and the handle index tells whether a form is still alive.
  std::vector<std::pair<TCustomForm*, int32_t>> Sessions;
  auto Forms = Screen->FormList();
  for (size_t I = Forms.size(); I-- > 0;)
    if (Forms[I] != this && Forms[I]->ScreenSnap)
      Sessions.emplace_back(Forms[I], Forms[I]->Handle());
  for (auto [Form, Handle] : Sessions) {
    if (FindFormByHandle(Handle) != Form)
      continue;
    try {
      Form->Close();
    } catch (const std::exception& E) {
      // Shut-down goes on: the form is destroyed whatever its close handler did.
      std::cerr << "closing " << Form->Caption << ": " << E.what() << std::endl;
    }
    if (FindFormByHandle(Handle) == Form)
      qxDestroyForm(Form);
  }
}

void TMainForm::FormDestroy(TObject* Sender) {
  if (FDestroyed)
    return;
  FDestroyed = true;
  Timer_Manager->SetEnabled(false);
  StopWorkers();
  CloseSessionForms();
  // Last loaded first; app libraries stay until the process ends.
  UnloadRenderers();
}

} // namespace tarvo
