// Runs a program of the build to its end and keeps what it printed.
#pragma once

#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tarvo::test {

struct TToolRun {
  int Code = -1; // the exit code; 128 + signal when it died of one
  std::string Out, Err;
};

inline TToolRun RunTool(const std::string& AProgram, const std::vector<std::string>& AArgs) {
  namespace fs = std::filesystem;
  char Tmpl[] = "/tmp/tarvo-tool-XXXXXX";
  const fs::path Dir = ::mkdtemp(Tmpl);
  const fs::path OutFile = Dir / "out", ErrFile = Dir / "err";
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    if (!::freopen(OutFile.c_str(), "w", stdout) || !::freopen(ErrFile.c_str(), "w", stderr))
      ::_exit(127);
    std::vector<char*> Argv{const_cast<char*>(AProgram.c_str())};
    for (const std::string& A : AArgs)
      Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    ::execv(AProgram.c_str(), Argv.data());
    ::_exit(127);
  }
  TToolRun R;
  int Status = 0;
  ::waitpid(Pid, &Status, 0);
  R.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  R.Out = ReadFile(OutFile);
  R.Err = ReadFile(ErrFile);
  fs::remove_all(Dir);
  return R;
}

} // namespace tarvo::test
