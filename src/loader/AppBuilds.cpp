/*
 * Loads app libraries from private temporary copies and swaps in new builds while forms of old
 * builds stay open. LoadLibraryCopy copies the file to a unique temporary name and loads it. It
 * refuses the library when ForeignSdkLayout finds a layout stamp other than the server's, or finds
 * no stamp on a library that exports a known entry point. ReloadApp replaces a loaded entry of
 * AppDlls with a fresh build and parks the old handle in Retired. UnloadUnusedAppBuilds frees
 * retired builds once no open form's virtual table lies in their image.
 */
#include "AppBuilds.h"

#include "AppErrors.h"
#include "AppLibraries.h"
#include "DynLib.h"
#include "RateLimit.h"
#include "Registries.h"
#include "qxPlugin.h"
#include "LogSinks.h"
#include "PluginTables.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace tarvo {

namespace {
// A build replaced by a newer one, loaded while forms made by it are open.
struct TRetiredBuild {
  std::string DllName;
  TModuleHandle Inst = 0;
};
std::vector<TRetiredBuild> Retired;

TRateLimit ReloadReport;

// Every failure goes to the log and the monitor; the structured event goes out only when the rate
// limit lets it through.
void Report(const std::string& ALine) {
  WriteLog(ALine);
  SendToMonitor(ALine);
  if (const std::string Limited = ReloadReport.Report(ALine); !Limited.empty())
    LogEvent(TLogLevel::Error, "app_reload_failed", {{"msg", Limited}});
}

} // namespace

std::string ForeignSdkLayout(TModuleHandle AInst) {
  if (const auto* Stamp = static_cast<const int*>(GetProcAddress(AInst, "qxSdkLayout"))) {
    if (*Stamp == QX_SDK_LAYOUT)
      return "";
    return "built against other SDK headers (layout " + std::to_string(*Stamp) +
           ", this server's is " + std::to_string(QX_SDK_LAYOUT) +
           "): rebuild it against this server's SDK";
  }
  // A library with no stamp and none of these exports is not judged here and passes.
  for (const char* Export : {"qxLoad", "qxDirectInteraction", "qxGetHead", "qxWriteHead"})
    if (GetProcAddress(AInst, Export))
      return "built against SDK headers older than this server's (it carries no layout stamp): "
             "rebuild it against this server's SDK";
  return "";
}

TModuleHandle LoadLibraryCopy(const std::string& APath, std::string& AError) {
  std::error_code Ec;
  std::string Stem = fs::path(APath).stem().string();
  // The copy's name says whose it is, for anyone reading the process's maps.
  std::string Template =
      (fs::temp_directory_path(Ec) / ("tarvo-app-" + Stem + "-XXXXXX.dll")).string();
  if (Ec)
    Template = "/tmp/tarvo-app-" + Stem + "-XXXXXX.dll";
  // mkstemps keeps the last 4 characters, ".dll", and fills in only the X's before them.
  const int Fd = ::mkstemps(Template.data(), 4);
  if (Fd < 0) {
    AError = "cannot make a private copy: " + std::string(std::strerror(errno));
    return 0;
  }
  ::close(Fd);
  // The copy is unlinked on every return, success included. A library already loaded keeps its
  // mapping after its name is gone.
  struct TRemove {
    // A reference to Template, declared before it, so Template outlives the destructor's use of
    // it.
    const std::string& Path;
    ~TRemove() { ::unlink(Path.c_str()); }
  } Remove{Template};
  {
    // Copied from the descriptor that was checked: a FIFO put in apps/ never blocks the copy.
    const int In = OpenRegularFile(APath);
    if (In < 0) {
      const int Err = errno;
      // OpenRegularFile's EINVAL is reported as a file that is not regular.
      AError = "cannot read " + APath + ": " +
               (Err == EINVAL ? "not a regular file" : std::strerror(Err));
      return 0;
    }
    std::ofstream Out(Template, std::ios::binary | std::ios::trunc);
    char Buf[65536];
    ssize_t N = 0;
    // Reads interrupted by a signal are retried. The loop ends at end of file (N 0) or at another
    // error (N below 0).
    while ((N = ::read(In, Buf, sizeof Buf)) > 0 || (N < 0 && errno == EINTR))
      if (N > 0)
        Out.write(Buf, N);
    ::close(In);
    if (N < 0) {
      AError = "cannot read " + APath + ": " + std::strerror(errno);
      return 0;
    }
    if (!Out.flush()) {
      AError = "cannot write a private copy of " + APath;
      return 0;
    }
  }
  const TModuleHandle Inst = LoadLibrary(Template);
  if (!Inst) {
    AError = LastLibraryError();
    return 0;
  }
  if (std::string Why = ForeignSdkLayout(Inst); !Why.empty()) {
    FreeLibrary(Inst);
    AError = std::move(Why);
    return 0;
  }
  return Inst;
}

bool ReloadApp(const std::string& AFileName) {
  // Names are compared lowercased, so "Shop.dll" and "shop.dll" find the same entry; the last
  // match wins.
  const std::string Key = LowerCase(AFileName);
  TQXAppDLL* Entry = nullptr;
  for (TQXAppDLL& E : AppDlls)
    if (E.DllName == Key)
      Entry = &E;
  // Not asked for yet: its first request loads it.
  if (!Entry || !IsPlainFileName(AFileName))
    return true;
  TQXAppDLL Fresh = LoadApp(AppsFolder(), AFileName);
  if (!IsUsableApp(&Fresh)) {
    // A handle that is set but not usable means the library loaded without qxLoad.
    const std::string Why = Fresh.Inst ? "it has no qxLoad" : Fresh.LoadError;
    Report("[ERROR] reload of " + AFileName + ": " + Why +
           (IsUsableApp(Entry) ? "; the build loaded before keeps serving" : ""));
    if (Fresh.Inst)
      FreeLibrary(Fresh.Inst);
    // A working entry keeps serving unchanged; a broken one takes the new error, so later inits
    // report it.
    if (!IsUsableApp(Entry))
      Entry->LoadError = Fresh.LoadError;
    return false;
  }
  // The old handle is kept, not freed: forms made by that build may still run its code.
  if (Entry->Inst)
    Retired.push_back({Entry->DllName, Entry->Inst});
  *Entry = std::move(Fresh);
  WriteLog("[Reload] " + AFileName + ": new sessions get the new build");
  LogEvent(TLogLevel::Info, "app_reloaded", {{"app", Key}});
  // Tried at once, so a build with no forms left goes immediately.
  UnloadUnusedAppBuilds();
  return true;
}

void UnloadUnusedAppBuilds() {
  if (Retired.empty())
    return;
  std::vector<std::vector<TAddressRange>> Ranges;
  Ranges.reserve(Retired.size());
  for (const TRetiredBuild& B : Retired)
    Ranges.push_back(LibraryImage(B.Inst));
  std::vector<bool> Used(Retired.size(), false);
  // A form runs a build's code when its class, and so its virtual table, lives there.
  for (TCustomForm* F : Screen->FormList()) {
    uintptr_t Table = 0;
    // The first word of each form is read as its virtual table address and looked up in each
    // retired image.
    std::memcpy(&Table, static_cast<const void*>(F), sizeof Table);
    for (size_t I = 0; I < Retired.size(); ++I)
      for (const TAddressRange& R : Ranges[I])
        if (Table >= R.Lo && Table < R.Hi)
          Used[I] = true;
  }
  std::vector<TRetiredBuild> Kept;
  for (size_t I = 0; I < Retired.size(); ++I) {
    // A build whose image cannot be found is never unloaded blind.
    if (Used[I] || Ranges[I].empty()) {
      Kept.push_back(Retired[I]);
      continue;
    }
    FreeLibrary(Retired[I].Inst);
    WriteLog("[Reload] " + Retired[I].DllName + ": an old build is unloaded");
  }
  // Retired now holds only the builds still in use or not located.
  Retired.swap(Kept);
}

size_t RetiredAppBuilds() {
  return Retired.size();
}

} // namespace tarvo
