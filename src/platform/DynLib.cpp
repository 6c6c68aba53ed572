#include "DynLib.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>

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

std::vector<TAddressRange> LibraryImage(TModuleHandle AModule) {
  std::vector<TAddressRange> Ranges;
  link_map* Map = nullptr;
  if (!AModule || dlinfo(reinterpret_cast<void*>(AModule), RTLD_DI_LINKMAP, &Map) != 0 || !Map)
    return Ranges;
  struct TSearch {
    const link_map* Map;
    std::vector<TAddressRange>* Out;
  } Search{Map, &Ranges};
  dl_iterate_phdr(
      [](dl_phdr_info* AInfo, size_t, void* AData) {
        auto* S = static_cast<TSearch*>(AData);
        if (AInfo->dlpi_addr != S->Map->l_addr || !AInfo->dlpi_name ||
            std::strcmp(AInfo->dlpi_name, S->Map->l_name) != 0)
          return 0;
        for (int I = 0; I < AInfo->dlpi_phnum; ++I) {
          const ElfW(Phdr)& P = AInfo->dlpi_phdr[I];
          if (P.p_type == PT_LOAD)
            S->Out->push_back(
                {AInfo->dlpi_addr + P.p_vaddr, AInfo->dlpi_addr + P.p_vaddr + P.p_memsz});
        }
        return 1;
      },
      &Search);
  return Ranges;
}

} // namespace tarvo
