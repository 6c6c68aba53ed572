// The one-shot start-up step: load every renderer and app library, show the progress on the
// console, then start the server.
#include "Main.h"
#include "AppBuilds.h"
#include "FolderWatch.h"
#include "Metrics.h"
#include "HostSettings.h"
#include "LogSinks.h"
#include "Registries.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <unistd.h>

namespace tarvo {

namespace {

std::string ProgressText(int APos, int ACount, const std::string& AName) {
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%d / %d ", APos, ACount);
  return Buf + AName;
}

void EnterHome() {
  if (!ExeDir.empty() && chdir(ExeDir.c_str()) != 0)
    WriteLog("Cannot enter " + ExeDir);
}

} // namespace

void TMainForm::Timer_InitTimer(TObject* Sender) {
  Timer_Init->SetEnabled(false);
  LoadPlugins();
  Panel_Top->Enabled = true;
  ToolButton_StartClick(nullptr);
}

void TMainForm::LoadPlugins() {
  ToolBar_Main->AutoSize = false;
  ToolBar_Main->AutoSize = true;
  Panel_Title->Caption = "Prefetch Vcls";
  Panel_Progress->Visible = true;
  if (FrontEnd)
    FrontEnd->StateChanged();

  auto Progress = [this](int APos, int ACount, const std::string& AName) {
    Panel_Progress->Caption = ProgressText(APos, ACount, AName);
    if (FrontEnd)
      FrontEnd->StateChanged();
  };

  // Without a vcls folder the server still starts, with no renderers: a console stuck in its
  // loading state would offer no way to find out what is wrong.
  // The server process of isolated apps loads no plug-in: its workers do.
  const bool ServerOfWorkers = Isolated && WorkerApp.empty();
  if (ServerOfWorkers)
    AppCodeRunsHere = false;
  const std::string VclDir = ExeDir + "vcls/";
  FileListBox_Vcls->Directory = VclDir;
  try {
    FileListBox_Vcls->Items = ListDllFiles(VclDir);
  } catch (const std::filesystem::filesystem_error& E) {
    FileListBox_Vcls->Items.clear();
    const std::string Msg = "Cannot list the renderer folder " + VclDir + ": " + E.what();
    WriteLog(Msg);
    SendToMonitor(Msg);
    std::cerr << Msg << std::endl;
  }
  if (!ServerOfWorkers)
    LoadRenderers(VclDir, FileListBox_Vcls->Items, Progress);

  const std::string AppDir = ExeDir + "apps/";
  std::error_code Ec;
  std::filesystem::create_directories(ExeDir + "apps", Ec);
  EnterHome();

  Panel_Title->Caption = "Prefetch Applications";
  FileListBox_Apps->Directory = AppDir;
  try {
    FileListBox_Apps->Items = ListDllFiles(AppDir);
  } catch (const std::filesystem::filesystem_error& E) {
    FileListBox_Apps->Items.clear();
    WriteLog("Cannot list the app folder " + AppDir + ": " + E.what());
  }
  if (!WorkerApp.empty()) {
    // A worker loads its own app and no other.
    std::vector<std::string> Own;
    for (const std::string& File : FileListBox_Apps->Items)
      if (SameText(std::filesystem::path(File).stem().string(), WorkerApp))
        Own.push_back(File);
    LoadApps(AppDir, Own, Progress);
  } else if (!ServerOfWorkers) {
    LoadApps(AppDir, FileListBox_Apps->Items, Progress);
  }

  // A worker keeps the build it started with: the server starts new workers for a new one.
  if (WorkerApp.empty())
    FAppWatch = std::make_unique<TFolderWatch>(
        FCtx, TFolderWatch::QuietFromEnvironment(), [this](const std::string& AName) {
          const std::filesystem::path File(AName);
          if (LowerCase(File.extension().string()) != ".dll")
            return;
          if (Workers)
            Workers->NewBuild(LowerCase(File.stem().string()));
          else if (AppCodeRunsHere && ReloadApp(AName))
            TMetrics::Add(Metrics.AppReloads);
        });
  if (std::string Why; FAppWatch && !FAppWatch->Watch(AppDir, Why))
    WriteLog("Rebuilt apps are not picked up: cannot watch " + AppDir + ": " + Why);

  ListView_Apps->Items.Clear();
  for (const std::string& File : FileListBox_Apps->Items)
    ListView_Apps->Items.Add()->Caption = std::filesystem::path(File).stem().string();

  EnterHome();
  Panel_Progress->Visible = false;
}

} // namespace tarvo
