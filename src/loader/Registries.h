// The plug-in tables VclDlls and AppDlls: filling them from the vcls and apps folders, and the
// lookups every other part uses to find a renderer or an app.
#pragma once

#include "PluginTables.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// --- Renderers ---

// The index in VclDlls of the renderer of AComponent's class: the first usable entry whose
// DllName is "qx" + lower-cased class name + ".dll", for its own class or else for its nearest
// ancestor that has one; a form class looks for its own name only. -1: none.
int FindVclDll(const TComponent* AComponent);
// What snapshots ask of every component, per class: its renderer (FindVclDll), whether it is a
// control and whether its class name makes it a form class.
struct TClassFacts {
  std::string ClassName;
  int Renderer = -1;
  bool Control = false;
  bool FormClass = false;
};
const TClassFacts& ClassFacts(const TComponent* AComponent);
// The lookup for controls in a page: as FindVclDll, but an entry named "qxtform.dll" also
// serves every class whose name starts with "tform" (any case), so embedded forms render.
int FindControlRenderer(const TComponent* AControl);
// Whether AEntry is named after AComponent's own class, usable or not.
bool RendererServes(const TQXVclDLL& AEntry, const TComponent* AComponent);
// An entry that lookups may return: its library loaded with every required export.
bool IsUsableRenderer(const TQXVclDLL& AEntry);

// --- Events ---

// Hands ACommand (a parsed command object) to the renderer VclDlls[AIndex] of AComponent: to
// its qxTakeEvent, or else to qxGetEvent as text. Exceptions of the renderer pass through.
void RendererEvent(int AIndex, TComponent* AComponent, const nlohmann::ordered_json& ACommand);
// Whether the update answering ACommand leaves out AComponent's typed text ("<Name>__txt"):
// the renderer's qxIsTyping says so. False without the export.
bool RendererIsTyping(int AIndex, TComponent* AComponent, const nlohmann::ordered_json& ACommand);

// --- Loading ---

// File names of the regular files directly in ADir whose extension is ".dll" in any case,
// sorted without regard to case. Throws std::filesystem::filesystem_error when ADir cannot be
// listed (missing, not a folder, no permission).
std::vector<std::string> ListDllFiles(const std::string& ADir);

// One renderer record for ADir + AFileName. A library that fails to load keeps Inst 0 and no
// entry points. A library lacking a required export (qxGetHead, qxGetData, qxGetMethod,
// qxGetEvent) stays loaded (it is freed at shut-down) but keeps no entry points, so every
// lookup skips it. Failures go to WriteLog. qxGetFlags, when exported, is called once here;
// qxHandOver counts only beside qxWriteLaunch.
TQXVclDLL LoadRenderer(const std::string& ADir, const std::string& AFileName);
// One app record: DllName, the file date, Inst (0 when loading failed) and qxLoad.
TQXAppDLL LoadApp(const std::string& ADir, const std::string& AFileName);

// Called after each library with (position from 1, number of files, DllName).
using TLoadProgress = std::function<void(int, int, const std::string&)>;
// Replaces VclDlls (freeing the previous libraries) by one record per file of AFiles, in order.
void LoadRenderers(const std::string& ADir, const std::vector<std::string>& AFiles,
                   const TLoadProgress& AProgress = {});
// Replaces AppDlls by one record per file of AFiles, in their order.
void LoadApps(const std::string& ADir, const std::vector<std::string>& AFiles,
              const TLoadProgress& AProgress = {});
// Frees the renderer libraries from the last entry to the first and empties VclDlls.
void UnloadRenderers();

// --- Apps ---

// The AppDlls entry of the app AName (a request path without ".qx"), loading and appending it
// on first use; nullptr when the name is unsafe or no such library exists in ExeDir + "apps/".
// Letter case does not matter, neither for the entry nor for the file. A library that fails to
// load keeps its entry with Inst 0, so it is not tried again. The pointer is valid until the
// next call (an append may move the table).
const TQXAppDLL* FindOrLoadApp(std::string_view AName);
// Whether the caller may create a session from the entry: loaded and exporting qxLoad.
inline bool IsUsableApp(const TQXAppDLL* AEntry) {
  return AEntry && AEntry->Inst > 32 && AEntry->Load;
}

} // namespace tarvo
