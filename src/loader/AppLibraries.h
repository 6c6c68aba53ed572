// App libraries as requests name them: the file-name and file checks, the lookup in ExeDir +
// "apps/" that ignores letter case, and the form-less call of an app (qxDirectInteraction).
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// A name from a request that selects a file directly inside one folder: no separators, no
// "." or "..", no NUL, not empty.
bool IsPlainFileName(std::string_view AName);

// Whether APath names a regular file, following symbolic links.
bool IsRegularFile(const std::string& APath);

// ExeDir + "apps/".
std::string AppsFolder();
// The name of the file in AppsFolder() that AFileName selects: the exact name when it is a
// regular file, else the first (in byte order, so the choice is repeatable) whose name differs
// only in ASCII letter case, as app names are not case-sensitive. Empty when the name is not
// plain or no such file exists.
std::string FindAppLibraryFile(std::string_view AFileName);
// AppsFolder() + FindAppLibraryFile(AFileName), or empty.
std::string FindAppLibrary(std::string_view AFileName);
// The app a library path names: its file name without ".dll", lower-cased.
std::string AppNameOfLibrary(std::string_view APath);

// Loads the library at APath, calls its qxDirectInteraction with AData and unloads it again,
// returning a copy of the result (a null result reads as empty). A library that cannot be
// loaded or has no such export gives a std::runtime_error naming APath; one whose call throws
// gives a TAppError.
std::string CallDirectInteraction(const std::string& APath, const std::string& AData);

} // namespace tarvo
