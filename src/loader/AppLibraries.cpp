#include "AppLibraries.h"

#include "AppBuilds.h"
#include "AppErrors.h"

#include "Classes.h"
#include "DynLib.h"
#include "qxPlugin.h"
#include "HostSettings.h"
#include "PluginTables.h"

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <time.h>
#include <system_error>
#include <unordered_set>

namespace fs = std::filesystem;

namespace tarvo {

namespace {
// Unloads a library however the call through it ends.
struct TLibraryGuard {
  TModuleHandle Module;
  ~TLibraryGuard() { FreeLibrary(Module); }
};
} // namespace

bool IsPlainFileName(std::string_view AName) {
  return !AName.empty() && AName != "." && AName != ".." &&
         AName.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsRegularFile(const std::string& APath) {
  struct stat St {};
  return stat(APath.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

std::string AppsFolder() {
  return ExeDir + "apps/";
}

std::string FindAppLibraryFile(std::string_view AFileName) {
  if (!IsPlainFileName(AFileName))
    return {};
  const std::string Folder = AppsFolder();
  if (IsRegularFile(Folder + std::string(AFileName)))
    return std::string(AFileName);
  // Names found missing stay missing until an entry of the folder is added, removed or renamed,
  // which changes its modification time: anonymous requests for absent libraries cost one stat
  // instead of a listing of the folder each. File times are coarse (a few ms), so a folder
  // changed within the last second is listed every time: a change in the same tick as the one
  // before would leave its time as it was.
  static std::unordered_set<std::string> Missing;
  static struct timespec MissingAsOf {};
  static std::string MissingFolder;
  struct stat Dir {};
  struct timespec Now {};
  ::clock_gettime(CLOCK_REALTIME, &Now);
  const bool DirKnown = ::stat(Folder.c_str(), &Dir) == 0 && Now.tv_sec - Dir.st_mtim.tv_sec >= 2;
  if (!DirKnown || Folder != MissingFolder || Dir.st_mtim.tv_sec != MissingAsOf.tv_sec ||
      Dir.st_mtim.tv_nsec != MissingAsOf.tv_nsec) {
    Missing.clear();
    MissingFolder = Folder;
    MissingAsOf = Dir.st_mtim;
  }
  const std::string Key = LowerCase(AFileName);
  if (DirKnown && Missing.count(Key))
    return {};
  std::string Found;
  std::error_code Ec;
  for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec)) {
    std::string Name = It->path().filename().string();
    std::error_code KindEc;
    if (LowerCase(Name) == Key && It->is_regular_file(KindEc) && (Found.empty() || Name < Found))
      Found = std::move(Name);
  }
  if (Found.empty() && DirKnown && !Ec) {
    if (Missing.size() >= 4096) // random names must not grow it without bound
      Missing.clear();
    Missing.insert(Key);
  }
  return Found;
}

std::string FindAppLibrary(std::string_view AFileName) {
  std::string File = FindAppLibraryFile(AFileName);
  return File.empty() ? File : AppsFolder() + File;
}

std::string CallDirectInteraction(const std::string& APath, const std::string& AData) {
  // The build that serves the app's sessions shares its state with the call; an app not loaded
  // is loaded for the call alone, from a copy, as the file may be rewritten meanwhile.
  const std::string Key = LowerCase(fs::path(APath).filename().string());
  TModuleHandle Serving = 0;
  for (const TQXAppDLL& E : AppDlls)
    if (E.DllName == Key && E.Inst)
      Serving = E.Inst;
  std::string Error;
  TLibraryGuard Library{Serving ? 0 : LoadLibraryCopy(APath, Error)};
  if (!Serving && !Library.Module)
    throw std::runtime_error("cannot load " + APath + ": " + Error);
  auto Call = reinterpret_cast<PqxDirectInteraction>(
      GetProcAddress(Serving ? Serving : Library.Module, "qxDirectInteraction"));
  if (!Call)
    throw std::runtime_error(APath + " has no qxDirectInteraction");
  // The app's exception object may live in the library that is about to be unloaded; only
  // a host exception, its message copied, may leave this scope.
  std::string App = fs::path(APath).stem().string();
  return GuardAppCall(TAppPlace{.App = std::move(App), .Event = "qxDirectInteraction"}, [&] {
    const char* Result = Call(AData.c_str());
    return std::string(Result ? Result : ""); // copied before the library goes away
  });
}

} // namespace tarvo

namespace tarvo {
std::string AppNameOfLibrary(std::string_view APath) {
  std::string_view Name = APath.substr(APath.rfind('/') + 1);
  if (Name.size() >= 4 && SameText(Name.substr(Name.size() - 4), ".dll"))
    Name.remove_suffix(4);
  return LowerCase(Name);
}
} // namespace tarvo
