/*
 * Wraps the POSIX dynamic loader behind the host's names, using integer handles where 0 means
 * failure. LoadLibrary first checks that the path opens as a regular file without blocking. If it
 * does not, the reason is recorded in a per-thread string and dlopen is never asked.
 * LastLibraryError hands out that reason once, then falls back to dlerror. LibraryImage finds the
 * module's link map and walks the loaded objects to collect its loadable segment ranges.
 */
#include "DynLib.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <dlfcn.h>
#include <link.h>

namespace tarvo {

namespace {
// One per thread, so a failure on one thread never shows up in another thread's LastLibraryError.
thread_local std::string NotRegular; // why the last load failed before dlopen was asked
}

int OpenRegularFile(const std::string& APath) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  const int Fd = ::open(APath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0)
    return -1;
  struct stat St {};
  if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    ::close(Fd);
    // Set after close, so close cannot overwrite it; callers tell "not a regular file" apart from
    // a real open error by this value.
    errno = EINVAL;
    return -1;
  }
  return Fd;
}

TModuleHandle LoadLibrary(const std::string& APath) {
  // A FIFO or a device there would block the loader's open (or load something else).
  const int Fd = OpenRegularFile(APath);
  if (Fd < 0) {
    NotRegular = APath + ": " + (errno == EINVAL ? "not a regular file" : std::strerror(errno));
    return 0;
  }
  ::close(Fd);
  // Cleared so that a later dlopen failure is reported by dlerror rather than by a stale reason.
  NotRegular.clear();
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
  // exchange returns the reason and empties it, so the next call goes to dlerror.
  if (!NotRegular.empty())
    return std::exchange(NotRegular, {});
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
        // dl_iterate_phdr takes no handle, so the module is matched by load address and name;
        // returning 1 stops the walk at the first match.
        if (AInfo->dlpi_addr != S->Map->l_addr || !AInfo->dlpi_name ||
            std::strcmp(AInfo->dlpi_name, S->Map->l_name) != 0)
          return 0;
        for (int I = 0; I < AInfo->dlpi_phnum; ++I) {
          const ElfW(Phdr)& P = AInfo->dlpi_phdr[I];
          // p_vaddr is relative to the load address, and p_memsz includes space beyond the file
          // data. Load address 0x7f0000000000 with p_vaddr 0x1000 and p_memsz 0x2000 gives
          // [0x7f0000001000, 0x7f0000003000).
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
