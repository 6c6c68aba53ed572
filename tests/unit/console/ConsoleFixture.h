// A console model in a temporary home folder, with the process-wide settings reset and a clock
// the test moves by hand.
#pragma once

#include "HostSettings.h"
#include "Main.h"
#include "SessionClock.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace tarvo::test {

inline std::string ReadFileBytes(const std::filesystem::path& P) {
  std::ifstream In(P, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

inline void WriteFileBytes(const std::filesystem::path& P, std::string_view Bytes) {
  std::ofstream Out(P, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

inline std::filesystem::path MakeTempDir() {
  std::string Tmpl = (std::filesystem::temp_directory_path() / "tarvo-console-XXXXXX").string();
  if (!::mkdtemp(Tmpl.data()))
    throw std::runtime_error("mkdtemp failed");
  return Tmpl;
}

class ConsoleFixture : public ::testing::Test {
protected:
  void SetUp() override {
    FOldCwd = std::filesystem::current_path();
    Home = MakeTempDir();
    ServerPort = 80;
    ResourceMode = 0;
    ResourceBases = {"dist", PublicResourceBase, PublicResourceBase};
    UploadDir = "upload/";
    MaxUploadSize = 60;
    ServerConfig = nlohmann::ordered_json::object();
    SetClockSource([this] { return Now; });
    Main = std::make_unique<TMainForm>(nullptr, Ctx);
    Main->HomeDir = Home.string();
    // The plug-in loading is not under test here; a poll inside FormClose must not run it.
    Main->Timer_Init->SetEnabled(false);
  }

  void TearDown() override {
    Main.reset();
    SetClockSource(nullptr);
    std::filesystem::current_path(FOldCwd);
    std::filesystem::remove_all(Home);
  }

  void WriteConfig(std::string_view Bytes) { WriteFileBytes(Home / "config.json", Bytes); }
  std::string SavedConfig() { return ReadFileBytes(Home / "config.json"); }
  // FormCreate then the first show, as the front-end runs them.
  void StartConsole(std::vector<std::string> Args = {}) {
    Main->CommandLine = std::move(Args);
    Main->FormCreate(Main.get());
    Main->Show();
  }

  double Now = 1000; // the injected clock; FormCreate takes the start time from it
  std::filesystem::path Home;
  boost::asio::io_context Ctx;
  std::unique_ptr<TMainForm> Main;

private:
  std::filesystem::path FOldCwd;
};

} // namespace tarvo::test
