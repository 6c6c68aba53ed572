/*
 * Finds app libraries in the "apps/" folder beside the executable and calls their
 * qxDirectInteraction export. A requested name must be a single path component. An exact file
 * match wins; otherwise a case-insensitive folder scan picks the matching regular file with the
 * smallest name in byte order. CallDirectInteraction loads the library, looks up the export,
 * copies its result, and lets TLibraryGuard unload the library on every exit path.
 */
#include "AppLibraries.h"

#include "Classes.h"
#include "DynLib.h"
#include "qxPlugin.h"
#include "qxVars.h"

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>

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
  // The set is built with length 3 so the NUL is part of it; names holding '/', '\\' or NUL are
  // rejected along with empty, "." and "..".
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
  const std::string Key = LowerCase(AFileName);
  std::string Found;
  std::error_code Ec;
  // Errors end the scan quietly, leaving Found empty. Among names differing only in case, such as
  // "App.so" and "app.so", "App.so" wins whatever the folder order.
  for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec)) {
    std::string Name = It->path().filename().string();
    std::error_code KindEc;
    if (LowerCase(Name) == Key && It->is_regular_file(KindEc) && (Found.empty() || Name < Found))
      Found = std::move(Name);
  }
  return Found;
}

std::string FindAppLibrary(std::string_view AFileName) {
  std::string File = FindAppLibraryFile(AFileName);
  // Empty means not found and is passed on unchanged.
  return File.empty() ? File : AppsFolder() + File;
}

std::string CallDirectInteraction(const std::string& APath, const std::string& AData) {
  // The guard is built before any check, so each throw below still reaches its destructor.
  TLibraryGuard Library{LoadLibrary(APath)};
  if (!Library.Module)
    throw std::runtime_error("cannot load " + APath + ": " + LastLibraryError());
  auto Call =
      reinterpret_cast<PqxDirectInteraction>(GetProcAddress(Library.Module, "qxDirectInteraction"));
  if (!Call)
    throw std::runtime_error(APath + " has no qxDirectInteraction");
  try {
    const char* Result = Call(AData.c_str());
    return Result ? Result : ""; // copied before the library goes away
  } catch (...) {
    // The app's exception object may live in the library that is about to be unloaded; only
    // a host exception may leave this scope.
    throw std::runtime_error(APath + ": qxDirectInteraction failed");
  }
}

} // namespace tarvo
