// tarvo-server --check: whether a home would start and serve, without starting it. Nothing in
// the home is written and no port is opened; app code runs only in processes of its own.
#pragma once

#include <ostream>
#include <string>

namespace tarvo {

// Checks config.json, the renderers in vcls/, the apps in apps/ and the database connection of
// AHome (ending in '/'), printing one line per item to AOut ("<item>: ok", "<item>: warning:
// …", "<item>: error: …") and a last line with the count. 0 when nothing is in error, else 1.
int RunCheck(const std::string& AHome, std::ostream& AOut);

// The process --check starts for one app (--check-app FILE): loads AHome + "apps/" + AFile as
// the server would and writes "ok" or why not to its standard output. 0 when it loaded.
int RunAppCheck(const std::string& AHome, const std::string& AFile);

} // namespace tarvo
