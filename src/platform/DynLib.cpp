#include "DynLib.h"

#include <dlfcn.h>

namespace tarvo {

TModuleHandle LoadLibrary(const std::string& APath) {
  // RTLD_NOW: a plug-in with a missing symbol fails here, not in the middle of a request.
  return reinterpret_cast<TModuleHandle>(dlopen(APath.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* GetProcAddress(TModuleHandle AModule, const char* AName) {
  return AModule ? dlsym(reinterpret_cast<void*>(AModule), AName) : nullptr;
}

void FreeLibrary(TModuleHandle AModule) {
  if (AModule)
    dlclose(reinterpret_cast<void*>(AModule));
}

std::string LastLibraryError() {
  const char* E = dlerror();
  return E ? E : "";
}

} // namespace tarvo
