// Running the console with its window: the window library is loaded only here, so a server
// started without a display (or without Qt installed) never maps it.
#pragma once

#include "Main.h"

#include <functional>
#include <string>

namespace tarvo {

// DISPLAY or WAYLAND_DISPLAY is set and not empty.
bool DisplayAvailable();

// Loads ALibrary, shows the window on the calling (main) thread and runs the core loop on a
// thread of its own (which first calls AOnCoreThread) until the console closes. False, with a
// note on stderr, when the library or its window cannot be had: the caller runs headless.
bool RunWithWindow(TMainForm& AMain, const std::string& ALibrary, int& AArgc, char** AArgv,
                   const std::function<void()>& AOnCoreThread);

} // namespace tarvo
