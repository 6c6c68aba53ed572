#include "Config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

TEST(StaleConfigTemps, OnlyEndedOrForeignWritersLoseTheirFiles) {
  std::string Tmpl = (fs::temp_directory_path() / "tarvo-stale-XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(Tmpl.data()));
  const fs::path Dir = Tmpl;

  // A live process of this same program, as a second server writing its config would be.
  const pid_t Twin = ::fork();
  ASSERT_GE(Twin, 0);
  if (Twin == 0) {
    ::pause();
    ::_exit(0);
  }
  long PidMax = 4194304;
  std::ifstream("/proc/sys/kernel/pid_max") >> PidMax;
  const std::string Ended = std::to_string(PidMax + 1); // no process ever has it

  struct TCase {
    std::string Name;
    bool Removed;
  };
  const TCase Cases[] = {
      {"config.json.tmp" + Ended, true},
      {"config.json.tmp" + std::to_string(::getpid()), true},  // a former process's
      {"config.json.tmp" + std::to_string(::getppid()), true}, // alive, another program
      {"config.json.tmp" + std::to_string(Twin), false},
      {"config.json", false},
      {"config.json.tmp", false},
      {"config.json.tmpnotes", false},
      {"config.json.tmp12x", false},
      {"config.json.tmp0" + Ended, false},
      {"other.json.tmp" + Ended, false},
  };
  for (const auto& C : Cases)
    std::ofstream(Dir / C.Name) << "{";
  fs::create_directory(Dir / ("config.json.tmp" + std::to_string(PidMax + 2)));

  auto Removed = RemoveStaleConfigTemps((Dir / "config.json").string());
  for (const auto& C : Cases) {
    EXPECT_EQ(!fs::exists(Dir / C.Name), C.Removed) << C.Name;
    EXPECT_EQ(std::count(Removed.begin(), Removed.end(), C.Name), C.Removed ? 1 : 0) << C.Name;
  }
  EXPECT_EQ(Removed.size(), 3u);
  EXPECT_TRUE(fs::is_directory(Dir / ("config.json.tmp" + std::to_string(PidMax + 2))));
  // A folder that cannot be listed: nothing to do, nothing thrown.
  EXPECT_TRUE(RemoveStaleConfigTemps((Dir / "missing" / "config.json").string()).empty());

  ::kill(Twin, SIGKILL);
  ::waitpid(Twin, nullptr, 0);
  fs::remove_all(Dir);
}

} // namespace
} // namespace tarvo::test
