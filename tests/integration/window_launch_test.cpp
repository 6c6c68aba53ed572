// How tarvo-server picks its front-end: the window library is mapped only when a display is
// there and --headless is not given, the executable itself needs no Qt, and a windowed server
// serves and closes like a headless one. The window runs on Qt's offscreen platform here, so
// no X server is needed.
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tarvo::test {
namespace {

// The shared objects the running process has mapped.
std::string Mapped(pid_t APid) {
  return ReadFile("/proc/" + std::to_string(APid) + "/maps");
}

bool WindowLibraryBuilt() {
  return std::filesystem::exists(TServerProcess::BuildHome() / "libtarvo_window.so");
}

THeaders OffscreenDisplay(const std::filesystem::path& ARuntime) {
  return {{"DISPLAY", ":97"},
          {"WAYLAND_DISPLAY", ""},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"XDG_RUNTIME_DIR", ARuntime.string()}};
}

TEST(WindowLaunch, ExecutableLinksNoQt) {
  std::string Needed;
  RunCommand("ldd " + TServerProcess::ServerBinary().string(), &Needed);
  ASSERT_NE(Needed.find("libtarvo_vcl.so"), std::string::npos) << Needed;
  EXPECT_EQ(Needed.find("Qt"), std::string::npos) << Needed;
}

// Which front-end each environment gets: the window only with a display and without
// --headless; a Wayland display counts as one.
TEST(WindowLaunch, FrontEndFollowsDisplayAndHeadless) {
  if (!WindowLibraryBuilt())
    GTEST_SKIP() << "built without the console window";
  struct TCase {
    const char* Name;
    bool Headless;
    const char* Display;
    const char* Wayland;
    const char* Platform;
    bool Loaded;   // the window library (and with it Qt) mapped
    bool Fallback; // said it runs headless after all
  };
  const TCase Cases[] = {
      {"X display", false, ":97", "", "offscreen", true, false},
      {"Wayland display", false, "", "wayland-97", "offscreen", true, false},
      {"display but --headless", true, ":97", "", "offscreen", false, false},
      {"no display", false, "", "", "offscreen", false, false},
      // Nothing listens on :97: Qt would end the process, so the server goes headless.
      {"X display that does not answer", false, ":97", "", "", true, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TServerProcess S({.Headless = C.Headless});
    std::filesystem::create_directories(S.Home() / "xdg");
    std::filesystem::permissions(S.Home() / "xdg", std::filesystem::perms::owner_all);
    S.Options().Env = OffscreenDisplay(S.Home() / "xdg");
    S.Options().Env[0].second = C.Display;
    S.Options().Env[1].second = C.Wayland;
    S.Options().Env[2].second = C.Platform;
    ASSERT_TRUE(S.Start()) << S.Stderr();
    const std::string Maps = Mapped(S.Pid());
    EXPECT_EQ(Maps.find("libtarvo_window.so") != std::string::npos, C.Loaded);
    EXPECT_EQ(Maps.find("libQt6Widgets") != std::string::npos, C.Loaded);
    EXPECT_EQ(S.Stderr().find("running headless") != std::string::npos, C.Fallback) << S.Stderr();
    EXPECT_EQ(S.Get("/demo").Status, 200);
    EXPECT_EQ(S.Stop(), 0) << S.Stderr();
  }
}

// With the window the core runs on its own thread; a signal still closes the console as the
// operator's OK does, and the process ends cleanly. Nobody changed a setting: config.json is
// left as it was.
TEST(WindowLaunch, WindowedServerClosesOnSignal) {
  if (!WindowLibraryBuilt())
    GTEST_SKIP() << "built without the console window";
  TServerProcess S({.Args = {"--debug"}, .ConfigJson = R"({"resource": 1})", .Headless = false});
  std::filesystem::create_directories(S.Home() / "xdg");
  std::filesystem::permissions(S.Home() / "xdg", std::filesystem::perms::owner_all);
  S.Options().Env = OffscreenDisplay(S.Home() / "xdg");
  ASSERT_TRUE(S.Start()) << S.Stderr();
  ASSERT_NE(Mapped(S.Pid()).find("libtarvo_window.so"), std::string::npos);
  // The terminal still gets the log lines of a --debug run.
  EXPECT_EQ(S.Get("/demo").Status, 200);
  EXPECT_TRUE(S.WaitForStdout("demo"));
  EXPECT_EQ(S.Stop(), 0) << S.Stderr();
  EXPECT_EQ(S.ReadHomeFile("config.json"), R"({"resource": 1})");
}

} // namespace
} // namespace tarvo::test
