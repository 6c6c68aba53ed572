// The static export through the real binary: `tarvo-server --export` and `tarvo-ctl export`
// over three app fixtures (only the second allows it) and a file that is not a library.
#include "ServerProcess.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <regex>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// A home with the build's renderers and the export fixtures as its apps, plus a .dll that is
// no library and a page left by an earlier export of an app that no longer allows it.
void LayOutExportHome(TServerProcess& S) {
  const fs::path Fixtures = TServerProcess::BuildHome() / "fixtures" / "export" / "apps";
  fs::create_directories(S.Home() / "apps");
  for (const char* App : {"a_plain.dll", "b_page.dll", "c_noload.dll"})
    fs::copy_file(Fixtures / App, S.Home() / "apps" / App);
  S.WriteHomeFile("apps/d_junk.dll", "not a library\n");
  S.WriteHomeFile("a_plain.html", "from an earlier export");
}

std::vector<std::string> HtmlFiles(const fs::path& AHome) {
  std::vector<std::string> Names;
  for (const auto& E : fs::directory_iterator(AHome))
    if (E.path().extension() == ".html")
      Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

void ExpectExportedPage(const std::string& APage) {
  ASSERT_TRUE(APage.starts_with("\xEF\xBB\xBF")) << "UTF-8 with a byte-order mark";
  ASSERT_TRUE(APage.ends_with("\r\n"));
  EXPECT_EQ(std::regex_search(APage, std::regex("[^\r]\n")), false) << "every line ends CR LF";
  // The caption is filled first, so the placeholder it holds is filled too.
  EXPECT_NE(APage.find("<title>Leaflet from dist</title>"), std::string::npos);
  EXPECT_EQ(APage.find("[!"), std::string::npos) << "no placeholder left";
  EXPECT_NE(APage.find("exported as designed"), std::string::npos);
  EXPECT_EQ(APage.find("hearttimer = window.setInterval"), std::string::npos)
      << "a static page sends no heartbeat";
}

TEST(Export, OnceFromTheCommandLineWithoutListening) {
  TServerProcess S({.LinkApps = false});
  LayOutExportHome(S);
  const TToolRun R =
      RunTool(TServerProcess::ServerBinary().string(), {"--export", "--home", S.Home().string()});
  EXPECT_EQ(R.Code, 0) << R.Err;
  EXPECT_EQ(R.Out, (S.Home() / "b_page.html").string() + "\n");
  for (const char* Why :
       {"c_noload.dll failed: no qxLoad export", "d_junk.dll failed: not a loadable library"})
    EXPECT_NE(R.Err.find(Why), std::string::npos) << R.Err;
  EXPECT_EQ(HtmlFiles(S.Home()), (std::vector<std::string>{"a_plain.html", "b_page.html"}));
  EXPECT_EQ(S.ReadHomeFile("a_plain.html"), "from an earlier export");
  ExpectExportedPage(S.ReadHomeFile("b_page.html").value_or(""));
  EXPECT_FALSE(fs::exists(S.Home() / "config.json")) << "an export saves no settings";
  EXPECT_FALSE(fs::exists(fs::symlink_status(S.Home() / "tarvo.ctl")));
}

TEST(Export, FromTarvoCtlOnARunningServer) {
  TServerProcess S({.LinkApps = false});
  LayOutExportHome(S);
  ASSERT_TRUE(S.Start()) << S.Stderr();
  const TToolRun R = RunTool(TARVO_CTL_BINARY, {"--home", S.Home().string(), "export"});
  EXPECT_EQ(R.Code, 0) << R.Err;
  EXPECT_NE(R.Out.find("wrote " + (S.Home() / "b_page.html").string()), std::string::npos) << R.Out;
  EXPECT_NE(R.Out.find("c_noload.dll failed"), std::string::npos) << R.Out;
  ExpectExportedPage(S.ReadHomeFile("b_page.html").value_or(""));
  // The server goes on serving, with the export's form gone again.
  EXPECT_EQ(S.Get("/b_page").Status, 200);
  EXPECT_EQ(S.Stop(), 0) << S.Stderr();
}

// Nothing to write is a failure for a script to see, and an export is no reason to create the
// embedded database: the to-do app opens it while it loads.
TEST(Export, NothingWrittenExitsOneAndLeavesNoDatabase) {
  TServerProcess S({.LinkApps = false});
  fs::create_directories(S.Home() / "apps");
  fs::copy_file(TServerProcess::BuildHome() / "fixtures" / "export" / "apps" / "a_plain.dll",
                S.Home() / "apps" / "a_plain.dll");
  const fs::path Todo = TServerProcess::BuildHome() / "apps" / "todo.dll";
  if (fs::exists(Todo))
    fs::copy_file(Todo, S.Home() / "apps" / "todo.dll");
  const TToolRun R =
      RunTool(TServerProcess::ServerBinary().string(), {"--export", "--home", S.Home().string()});
  EXPECT_EQ(R.Code, 1) << R.Out << R.Err;
  EXPECT_EQ(R.Out, "");
  EXPECT_NE(R.Err.find("nothing written"), std::string::npos) << R.Err;
  EXPECT_EQ(HtmlFiles(S.Home()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(S.Home() / "tarvo.db")) << "the export created the database";

  // The same through tarvo-ctl on a running server: refused, so it exits 1.
  fs::remove(S.Home() / "apps" / "todo.dll");
  ASSERT_TRUE(S.Start()) << S.Stderr();
  const TToolRun Ctl = RunTool(TARVO_CTL_BINARY, {"--home", S.Home().string(), "export"});
  EXPECT_EQ(Ctl.Code, 1) << Ctl.Out << Ctl.Err;
  EXPECT_NE(Ctl.Err.find("nothing written"), std::string::npos) << Ctl.Err;
  EXPECT_EQ(S.Stop(), 0) << S.Stderr();
}

} // namespace
} // namespace tarvo::test
