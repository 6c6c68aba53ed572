/*
 * Checks how an app library is found by name in the apps folder under ExeDir, and how a direct
 * call into a found library behaves. Lookup ignores letter case, prefers an exact spelling, and
 * refuses folders, paths, embedded NULs and names outside the folder. A direct call hands the data
 * through or throws a message naming the library. The fixture points ExeDir at a temporary home
 * for each test and puts it back afterwards, so lookups see only the files it made.
 */
#include "AppLibraries.h"
#include "HostSettings.h"
#include "PagesTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tarvo {
namespace {

using test::FixtureHome;
using test::TTempDir;

class AppLibraries : public ::testing::Test {
protected:
  void SetUp() override {
    // ExeDir is global and the lookup reads it, so it is saved here and restored in TearDown;
    // otherwise later tests would search a deleted folder.
    SavedExeDir = ExeDir;
    ExeDir = Home.Path();
    // A folder that carries a library's name, so lookup must skip anything that is not a file.
    fs::create_directories(Home.Path() + "apps/dir.dll");
    fs::copy_file(FixtureHome() + "apps/Demo.dll", Home.Path() + "apps/Demo.dll");
    // Two spellings of one name: a request in a third spelling gets the first in byte order.
    Home.WriteFile("apps/b.dll", "");
    Home.WriteFile("apps/B.dll", "");
    // Holds plain text, so loading it fails and CallDirectInteraction throws "cannot load".
    Home.WriteFile("apps/broken.dll", "not a library");
    // Lies beside apps/, not in it: the "../outside.dll" cases must not reach it.
    Home.WriteFile("outside.dll", "");
  }
  void TearDown() override { ExeDir = SavedExeDir; }
  TTempDir Home;
  std::string SavedExeDir;
};

TEST_F(AppLibraries, LookupIgnoresLetterCaseAndStaysInsideTheFolder) {
  struct Case {
    std::string Name;
    const char* File; // "" when nothing may be selected
  };
  // The NUL case is built with an explicit length of 10 so the NUL and the 'x' stay in the name;
  // it must not match Demo.dll.
  for (const auto& [Name, File] : std::initializer_list<Case>{
           {"Demo.dll", "Demo.dll"},
           {"demo.dll", "Demo.dll"},
           {"DEMO.DLL", "Demo.dll"},
           {"b.dll", "b.dll"}, // an exact match wins over the byte order
           {"b.DLL", "B.dll"},
           {"dir.dll", ""}, // folders are not libraries, whatever their name
           {"Dir.dll", ""},
           {"missing.dll", ""},
           {"../outside.dll", ""},
           {"apps/Demo.dll", ""},
           {"..\\outside.dll", ""},
           {std::string("Demo.dll\0x", 10), ""},
           {".", ""},
           {"..", ""},
           {"", ""}}) {
    EXPECT_EQ(FindAppLibraryFile(Name), File) << Name;
    // An empty File means both lookups give "". Example: "DEMO.DLL" gives "Demo.dll", then
    // Home.Path() + "apps/Demo.dll".
    EXPECT_EQ(FindAppLibrary(Name), *File ? Home.Path() + "apps/" + File : "") << Name;
  }
}

TEST_F(AppLibraries, DirectCallPassesTheDataAndReturnsTheResult) {
  // Looked up in lower case, relying on the case-insensitive lookup above.
  const std::string Path = FindAppLibrary("demo.dll");
  for (const std::string Data : {"", "x=1&y=2", "\xE4\xBD\xA0\xE5\xA5\xBD \"quoted\""})
    EXPECT_EQ(CallDirectInteraction(Path, Data), Data);
}

TEST_F(AppLibraries, DirectCallFailuresThrowNamingTheLibrary) {
  const std::string Broken = Home.Path() + "apps/broken.dll";
  // A renderer library exports no qxDirectInteraction.
  const std::string NoExport = FixtureHome() + "vcls/qxtbutton.dll";
  // Only the start of each message is compared; the loader's text after "cannot load <path>: " is
  // not checked.
  for (const auto& [Path, Message] : std::initializer_list<std::pair<std::string, std::string>>{
           {Broken, "cannot load " + Broken + ": "},
           {Home.Path() + "apps/none.dll", "cannot load " + Home.Path() + "apps/none.dll: "},
           {NoExport, NoExport + " has no qxDirectInteraction"}}) {
    try {
      CallDirectInteraction(Path, "x");
      // ADD_FAILURE records the failure but goes on, so the remaining cases still run.
      ADD_FAILURE() << Path << " did not throw";
    } catch (const std::runtime_error& E) {
      EXPECT_EQ(std::string(E.what()).substr(0, Message.size()), Message) << Path;
    }
  }
}

} // namespace
} // namespace tarvo
