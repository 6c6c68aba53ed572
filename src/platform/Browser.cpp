#include "Browser.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tarvo {

std::string BrowserCommand = [] {
  const char* Env = std::getenv("TARVO_BROWSER");
  return std::string(Env && *Env ? Env : "xdg-open");
}();

void OpenBrowser(const std::string& AUrl) {
  // A shell starts the opener in the background and exits at once; waiting for the shell
  // leaves no zombie and never waits for the browser. The address travels as an argument,
  // never through the shell's parser.
  const char* Argv[] = {
      "sh",         "-c",   "\"$0\" \"$1\" </dev/null >/dev/null 2>&1 &", BrowserCommand.c_str(),
      AUrl.c_str(), nullptr};
  pid_t Pid = 0;
  if (posix_spawn(&Pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(Argv), environ) != 0)
    return;
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
}

} // namespace tarvo
