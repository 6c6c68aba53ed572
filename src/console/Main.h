// The console: a form of the object model that owns the settings' life, the HTTP server, the
// database connection and the plug-in tables. A front-end (headless or a window) drives it;
// every method runs on the core thread.
#pragma once

#include "ADODB.h"
#include "ConfigSchema.h"
#include "ConsoleControls.h"
#include "Host.h"
#include "WorkerPool.h"
#include "http/HttpServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvo {

class TAsioTimerHost;
class TFolderWatch;

// config.json is unusable (not one JSON object, or a key of the wrong kind or out of range):
// the server does not start.
class TConfigError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TMainForm : public TForm {
  QX_CLASS(TMainForm, TForm)
public:
  TMainForm(TComponent* AOwner, boost::asio::io_context& ACtx);
  ~TMainForm() override;

  boost::asio::io_context& Context() { return FCtx; }

  // --- Components, in the order the window creates them ---
  TPanel* Panel_Banner;
  TLabel* Label6;
  TLabel* Label_Hours;
  TPanel* Panel_Top;
  TToolBar* ToolBar_Main;
  TToolButton* ToolButton_Start;
  TToolButton* ToolButton_Stop;
  TToolButton* ToolButton_Debug;
  TToolButton* ToolButton_Clear;
  TToolButton* ToolButton_DB;
  TToolButton* ToolButton_Gitee;
  TToolButton* ToolButton_CreateHtml;
  TToolButton* ToolButton_Expand; // opens the hint dialog
  TSpinEdit* SpinEdit_Port;
  TPanel* Panel_Resource;
  TRadioButton* RadioButton_Local;
  TRadioButton* RadioButton_Public;
  TRadioButton* RadioButton_Third;
  TListView* ListView_Apps;
  TMemo* Memo_msg;
  TFileListBox* FileListBox_Apps;
  TFileListBox* FileListBox_Vcls;
  TPanel* Panel_Forms;
  TPanel* Panel_Progress;
  TPanel* Panel_Title;
  TTimer* Timer_Manager;
  TTimer* Timer_Init;
  TADOConnection* ADOConnection;

  std::unique_ptr<THttpServer> HttpServer;

  // --- App isolation ---
  // "isolation": "process" runs apps in worker processes, "none" here. The server binary sets
  // it before FormCreate (its default); a console made without it, as in tests, runs them here.
  bool Isolated = false;
  TWorkerSettings WorkerSettings;
  // The server process's workers, made at the first start when Isolated.
  std::unique_ptr<TWorkerPool> Workers;
  // Set in a worker: the one app it loads; it then never listens.
  std::string WorkerApp;
  // Options every worker is started with besides the home (--debug, --test-clock …).
  std::vector<std::string> WorkerArgs;
  // The HTTP server object with its handlers, not listening; a worker runs requests through it.
  THttpServer& PrepareHttpServer();
  // The pool, installed as the forwarder of app requests; ended at shut-down.
  void StartWorkers();
  void StopWorkers();

  // --- Start-up, shut-down (Main.cpp) ---
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void FormDestroy(TObject* Sender);
  // The last Start action failed and no Stop came since: the "start failed" state.
  bool StartFailed = false;
  // Why the last start failed, naming the address and port.
  std::string StartError;
  int StartHttpServer();
  int StopHttpServer();
  // Writes back the keys an operator changed (NoteOperatorChange) over the file as it is now;
  // nothing when none was. Throws std::system_error when the file cannot be written.
  void SaveConfig();
  // The console window or tarvo-ctl changed AKey ("port", "resource"): it is saved at close.
  // Changes by the program (the command line's port, routing) are not the operator's.
  void NoteOperatorChange(const std::string& AKey) { FChangedKeys.insert(AKey); }
  // SIGHUP: the limits of config.json taken again; what happened, for the log.
  std::string ReloadLiveSettings();
  void ApplyLiveSettings();

  // --- Drain (Drain.cpp) ---
  // Takes no new session from now on; once the last session here has ended (but not before
  // DrainGraceSeconds, for tabs whose page was written just before) or at "drain_timeout"
  // (seconds, default 300) OnDrained closes the server. What was done, for the operator.
  std::string BeginDrain();
  std::function<void()> OnDrained; // the front-end's close, as on SIGTERM
  static constexpr double DrainGraceSeconds = 3;
  static constexpr int DefaultDrainTimeout = 300;

  // --- Operator actions (Main.cpp) ---
  void ToolButton_StartClick(TObject* Sender);
  void ToolButton_StopClick(TObject* Sender);
  void ToolButton_DebugClick(TObject* Sender);
  void ToolButton_ClearClick(TObject* Sender);
  void ToolButton_GiteeClick(TObject* Sender);
  void ToolButton_CreateHtmlClick(TObject* Sender);
  void ToolButton_ExpandClick(TObject* Sender);
  // The static export behind "Html" (StaticExport.cpp): the files written, in the apps' order;
  // AFailed hears why an app was skipped.
  std::vector<std::string> ExportHtml(const std::function<void(const std::string&)>& AFailed = {});
  // Hears each caption of the "Html" button during an export, the final "Html" included.
  std::function<void(const std::string&)> OnExportProgress;
  void RadioButton_LocalClick(TObject* Sender);
  void RadioButton_PublicClick(TObject* Sender);
  void RadioButton_ThirdClick(TObject* Sender);
  void SpinEdit_PortChange(TObject* Sender);
  void ListView_AppsDblClick(TObject* Sender);

  // --- Diagnostic sinks ---
  void WriteLog(std::string_view AText);
  // The log pane keeps at least the newest MaxLogLines lines and never more than
  // MaxLogLines + LogTrimChunk; a line is kept up to MaxLogLineBytes.
  static constexpr int MaxLogLines = 10000;
  static constexpr int LogTrimChunk = 1000;
  static constexpr size_t MaxLogLineBytes = 4096;
  void SendToMonitor(std::string_view AText);
  bool DebugMode() const { return ToolButton_Debug->Caption == "Debug"; }

  // --- Timers ---
  void Timer_ManagerTimer(TObject* Sender); // Reaper.cpp
  void Timer_InitTimer(TObject* Sender);    // Prefetch.cpp
  // The loading half of the start-up step: renderer and app libraries, and the app list.
  void LoadPlugins();

  // The host core that answers GET requests (src/hosting); the console gives it the database
  // connection, the parking window and the log mode.
  THost Host;

  // --- Requests: the HTTP server's events, forwarded to the host core and the POST handlers ---
  void HttpServerGetDocument(THttpServer* Sender, THttpConnection* Client, THttpGetFlag& Flags);
  // The host's answer writer (THost::SendAnswer) for a request being handled.
  void SendAnswer(TRequest& ARequest, const std::string& AText);
  void HttpServerPostDocument(THttpServer* Sender, THttpConnection* Client, THttpGetFlag& Flags);
  void HttpServerPostedData(THttpServer* Sender, THttpConnection* Client, int Error);

  // Command-line arguments (without options starting with "--"), applied at the first show.
  std::vector<std::string> CommandLine;
  // Set when config.json existed but could not be parsed: it is then never overwritten.
  bool FConfigUnreadable = false;
  // The address to listen on: --listen, else config.json's "listen", else every IPv4 address.
  std::string ListenOverride, ListenAddress = "0.0.0.0";
  // "metrics_from": who may fetch /metrics and /healthz, when set (ProbeAllowed).
  std::vector<TNetworkRange> MetricsFrom;
  bool MetricsFromSet = false;

  // The home folder given with --home; empty: the executable's folder. Read by FormCreate.
  std::string HomeDir;
  // The front-end showing this console (message boxes, exit confirmation, log echo); without
  // one, messages go to stderr and closing needs no confirmation.
  TConsoleFrontEnd* FrontEnd = nullptr;
  // One line describing the console's state (port, window, database, resource base, upload
  // settings), for the headless front-end's debug output.
  std::string StateText() const;

private:
  void ApplyConfig(std::string& AConnectionString);
  void ShowMessage(std::string_view AText);
  void CloseSessionForms();
  void DrainTick();

  boost::asio::io_context& FCtx;
  std::set<std::string> FChangedKeys;
  bool FInitialized = false;
  bool FDestroyed = false;
  std::unique_ptr<TAsioTimerHost> FTimerHost;
  // Reloads an app whose file in apps/ changed.
  std::unique_ptr<TFolderWatch> FAppWatch;
  std::unique_ptr<boost::asio::steady_timer> FDrainTimer;
  double FDrainSince = 0, FDrainDeadline = 0;
};

extern TMainForm* MainForm;

} // namespace tarvo
