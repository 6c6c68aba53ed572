// Loading plug-in libraries: dlopen/dlsym/dlclose behind the names the host uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvo {

using TModuleHandle = uintptr_t; // 0 when loading failed

// Regular files only, opened without blocking: anything else fails with its reason.
TModuleHandle LoadLibrary(const std::string& APath);
// The file opened for reading without blocking, or -1 (errno EINVAL: not a regular file).
int OpenRegularFile(const std::string& APath);
void* GetProcAddress(TModuleHandle AModule, const char* AName);
void FreeLibrary(TModuleHandle AModule);
// The loader's message for the last failure (for logs).
std::string LastLibraryError();

// The address ranges a loaded library's segments occupy; empty when it cannot be found.
struct TAddressRange {
  uintptr_t Lo = 0, Hi = 0; // [Lo, Hi)
};
std::vector<TAddressRange> LibraryImage(TModuleHandle AModule);

} // namespace tarvo
