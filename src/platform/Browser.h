// Opening an address in the user's browser, as the console's app list and project button do.
#pragma once

#include <string>

namespace tarvo {

// The program that opens addresses: TARVO_BROWSER from the environment when set, else
// "xdg-open". Tests point it at a script that records its argument.
extern std::string BrowserCommand;

// Starts BrowserCommand with AUrl as its only argument, detached, and returns at once.
// Whether a browser appears is not reported (a missing program included).
void OpenBrowser(const std::string& AUrl);

} // namespace tarvo
