// App libraries load from private copies, so the file in apps/ can be replaced, or rewritten in
// place, while the server runs. A changed file is loaded as a new build: new sessions get it,
// sessions already open keep running on the build they were made by, and a build that no form
// uses any more is unloaded. A file that fails to load leaves the build that serves in place.
#pragma once

#include "DynLib.h"

#include <string>

namespace tarvo {

// Empty when the loaded library AInst is ours to call: built against this server's SDK headers
// (its qxSdkLayout equals ours) or no plug-in at all (none of the plug-in exports). Else why not.
std::string ForeignSdkLayout(TModuleHandle AInst);

// Copies the library at APath to a file of its own in the temporary folder, loads that and
// removes the file again (the loaded image stays mapped). 0, with the loader's message in
// AError, when it cannot be copied or loaded or was built against other SDK headers.
TModuleHandle LoadLibraryCopy(const std::string& APath, std::string& AError);

// The file AFileName in the apps folder changed: its AppDlls entry, if it has one, gets a new
// build from it. Loaded with qxLoad, it replaces the entry's build, which retires; otherwise
// the entry keeps serving and the failure is reported. False when the file failed to load.
bool ReloadApp(const std::string& AFileName);

// Unloads every retired build whose code no open form runs any more (no form of Screen's has
// its class there). Call when forms have gone, e.g. after reaping; cheap without retired builds.
void UnloadUnusedAppBuilds();
// Retired builds still loaded.
size_t RetiredAppBuilds();

} // namespace tarvo
