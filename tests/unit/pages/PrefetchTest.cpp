// The start-up step of the console: plug-in tables, console states, then the server start.
#include "Main.h"
#include "Registries.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <filesystem>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh temporary home. TearDown destroys the console, unloads the renderers,
// clears AppDlls, restores the working directory, then removes the home, because starting the
// console changes all of these.
class Prefetch : public ::testing::Test {
protected:
  void SetUp() override {
    OldCwd = fs::current_path();
    std::string Tmpl = (fs::temp_directory_path() / "tarvo-prefetch-XXXXXX").string();
    ASSERT_NE(mkdtemp(Tmpl.data()), nullptr);
    Home = Tmpl;
  }
  void TearDown() override {
    Main.reset();
    UnloadRenderers();
    AppDlls.clear();
    // The start-up moves the working directory into Home, so the old one is restored before Home
    // is removed.
    fs::current_path(OldCwd);
    fs::remove_all(Home);
  }

  void CopyFixtures(const char* AFolder) {
    fs::copy(fs::path(TARVO_PAGES_FIXTURE_HOME) / AFolder, Home / AFolder,
             fs::copy_options::recursive);
  }

  // The console as the front-end starts it, on a free port, with the start-up tick pending.
  void StartConsole() {
    Main = std::make_unique<TMainForm>(nullptr, Ctx);
    Main->HomeDir = Home.string();
    // "0" matches the free port of the comment above; BoundPort is only checked to be above 0.
    Main->CommandLine = {"0"};
    Main->FormCreate(Main.get());
    Main->Show();
  }

  std::vector<std::string> DllNames(bool Apps) const {
    std::vector<std::string> R;
    if (Apps)
      for (const auto& E : AppDlls)
        R.push_back(E.DllName);
    else
      for (const auto& E : VclDlls)
        R.push_back(E.DllName);
    return R;
  }

  fs::path Home, OldCwd;
  boost::asio::io_context Ctx;
  std::unique_ptr<TMainForm> Main;
};

TEST_F(Prefetch, LoadsBothFoldersThenStartsTheServer) {
  CopyFixtures("vcls");
  CopyFixtures("apps");
  StartConsole();
  ASSERT_FALSE(Main->Panel_Top->Enabled);
  // Calls the start-up tick handler directly, without running an event loop.
  Main->Timer_InitTimer(Main->Timer_Init);

  EXPECT_FALSE(Main->Timer_Init->Enabled());
  EXPECT_EQ(Main->FileListBox_Vcls->Items, ListDllFiles(Home.string() + "/vcls/"));
  EXPECT_EQ(VclDlls.size(), Main->FileListBox_Vcls->Items.size());
  // qxtbadjson.dll comes first in the listed order; app names are lower case, while captions keep
  // the file's case without the extension.
  EXPECT_EQ(VclDlls.front().DllName, "qxtbadjson.dll");
  EXPECT_EQ(DllNames(true), (std::vector<std::string>{"demo.dll", "noload.dll"}));
  std::vector<std::string> Captions;
  for (int I = 0; I < Main->ListView_Apps->Items.Count(); ++I)
    Captions.push_back(Main->ListView_Apps->Items[I]->Caption);
  EXPECT_EQ(Captions, (std::vector<std::string>{"Demo", "noload"}));

  EXPECT_EQ(Main->Panel_Title->Caption, "Prefetch Applications");
  // The progress text keeps the last of the 2 app libraries, though the panel is hidden by then.
  EXPECT_EQ(Main->Panel_Progress->Caption, "2 / 2 noload.dll");
  EXPECT_FALSE(Main->Panel_Progress->Visible);
  EXPECT_TRUE(Main->Panel_Top->Enabled);
  EXPECT_EQ(fs::current_path(), fs::canonical(Home));
  ASSERT_TRUE(Main->HttpServer);
  EXPECT_GT(Main->HttpServer->BoundPort(), 0);
  EXPECT_FALSE(Main->ToolButton_Start->Enabled);
}

TEST_F(Prefetch, MissingRendererFolderStillStartsTheServer) {
  CopyFixtures("apps");
  StartConsole();
  Main->Timer_InitTimer(Main->Timer_Init);

  // With no vcls folder the renderer list is empty, yet the apps load and the server still starts.
  EXPECT_TRUE(VclDlls.empty());
  EXPECT_TRUE(Main->FileListBox_Vcls->Items.empty());
  EXPECT_EQ(DllNames(true), (std::vector<std::string>{"demo.dll", "noload.dll"}));
  EXPECT_FALSE(Main->Panel_Progress->Visible);
  EXPECT_TRUE(Main->Panel_Top->Enabled);
  ASSERT_TRUE(Main->HttpServer);
  EXPECT_GT(Main->HttpServer->BoundPort(), 0);
}

} // namespace
} // namespace tarvo::test
