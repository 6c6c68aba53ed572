// The monitor datagram and the browser opener, against a real socket and a real process.
#include "Browser.h"
#include "ConsoleFixture.h"
#include "Monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tarvo::test {
namespace {

// A socket file of our own, so that a monitor or another test run on this machine does not
// interfere.
const std::string MonitorName = [] {
  std::string N = "/tmp/tarvo-monitor-unit-" + std::to_string(::getpid()) + ".mon";
  ::setenv("TARVO_MONITOR", N.c_str(), 1);
  return N;
}();

int BindMonitor(const std::string& APath = MonitorName) {
  int Fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  // Bound from its folder: the path may be longer than a socket address holds.
  const std::filesystem::path P(APath);
  const std::string Name = P.filename().string();
  std::memcpy(A.sun_path, Name.data(), Name.size());
  auto Len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Name.size());
  const auto Cwd = std::filesystem::current_path();
  std::filesystem::current_path(P.parent_path());
  ::unlink(Name.c_str());
  const int Bound = ::bind(Fd, reinterpret_cast<sockaddr*>(&A), Len);
  std::filesystem::current_path(Cwd);
  if (Bound != 0) {
    ::close(Fd);
    return -1;
  }
  return Fd;
}

// The next datagram's bytes; empty when none is queued.
std::string Receive(int AFd) {
  char Buf[256];
  const ssize_t N = ::recv(AFd, Buf, sizeof Buf, 0);
  return std::string(Buf, static_cast<size_t>(std::max<ssize_t>(N, 0)));
}

TEST(Monitor, PayloadIsUtf16LeWithOneZeroByte) {
  const std::pair<std::string, std::string> Cases[] = {
      {"", std::string("\0", 1)},
      {"A", std::string("A\0\0", 3)},
      {"<p>", std::string("<\0p\0>\0\0", 7)},
      {"a中", std::string("a\0\x2D\x4E\0", 5)},
      {"中", std::string("\x2D\x4E\0", 3)},
      {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE\0", 5)},
      {"\xE9", std::string("\xE9\0\0", 3)}, // not UTF-8: Latin-1
  };
  for (const auto& [Text, Bytes] : Cases)
    EXPECT_EQ(MonitorPayload(Text), Bytes) << Text;
}

TEST(Monitor, DatagramReachesAListenerAndNobodyListeningIsSilent) {
  EXPECT_EQ(MonitorSocketPath(), MonitorName);
  SendMonitorMessage("nobody there"); // no listener: returns quietly
  int Fd = BindMonitor();
  ASSERT_GE(Fd, 0);
  SendMonitorMessage("[ERROR] OnGetDocument");
  SendMonitorMessage("");
  char Buf[256];
  // The datagrams are queued before SendMonitorMessage returns.
  ssize_t N = ::recv(Fd, Buf, sizeof Buf, 0);
  EXPECT_EQ(std::string(Buf, static_cast<size_t>(std::max<ssize_t>(N, 0))),
            MonitorPayload("[ERROR] OnGetDocument"));
  N = ::recv(Fd, Buf, sizeof Buf, 0);
  EXPECT_EQ(N, 1);
  EXPECT_LT(::recv(Fd, Buf, sizeof Buf, 0), 0) << "nothing from before the listener";
  ::close(Fd);
  ::unlink(MonitorName.c_str());
}

TEST(Monitor, AFullQueueNeverBlocks) {
  int Fd = BindMonitor();
  ASSERT_GE(Fd, 0);
  const std::string Big(60000, 'x');
  for (int I = 0; I < 200; ++I) // far beyond the socket's queue
    SendMonitorMessage(Big);
  ::close(Fd);
  ::unlink(MonitorName.c_str());
}

// A home deeper than a socket address holds is still reached; a socket file that another user
// made hears nothing (it would hand them the server's reports).
TEST(Monitor, LongPathsReachTheMonitorAndOtherUsersSocketsDoNot) {
  const std::filesystem::path Deep =
      "/tmp/tarvo-monitor-unit-" + std::to_string(::getpid()) + "-" + std::string(120, 'd');
  std::filesystem::create_directories(Deep);
  const std::string Path = (Deep / MonitorSocketFile).string();
  ::unsetenv("TARVO_MONITOR");
  SetMonitorHome(Deep.string() + "/");
  EXPECT_EQ(MonitorSocketPath(), Path);
  const int Fd = BindMonitor(Path);
  ASSERT_GE(Fd, 0);
  SendMonitorMessage("deep");
  EXPECT_EQ(Receive(Fd), MonitorPayload("deep"));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(Path.c_str(), 65534, 65534), 0); // nobody's
    SendMonitorMessage("secret");
    EXPECT_EQ(Receive(Fd), "") << "sent to another user's socket";
  }
  ::close(Fd);
  std::filesystem::remove_all(Deep);
  ::setenv("TARVO_MONITOR", MonitorName.c_str(), 1);
  SetMonitorHome("/nonexistent/");
  EXPECT_EQ(MonitorSocketPath(), MonitorName) << "TARVO_MONITOR comes first";
}

// Waits (bounded) for a file that a detached process writes.
std::string WaitForFile(const std::filesystem::path& P) {
  for (int I = 0; I < 1000 && !std::filesystem::exists(P); ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::string S;
  for (int I = 0; I < 100; ++I) {
    S = ReadFileBytes(P);
    if (!S.empty() && S.back() == '\n')
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return S;
}

using BrowserOpen = ConsoleFixture;

TEST_F(BrowserOpen, AddressTravelsAsOneArgument) {
  const auto Script = Home / "browser.sh";
  const auto Out = Home / "opened.txt";
  WriteFileBytes(Script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + Out.string() + "'\n");
  std::filesystem::permissions(Script, std::filesystem::perms::owner_all);
  const std::string OldCommand = BrowserCommand;
  BrowserCommand = Script.string();

  OpenBrowser("http://127.0.0.1:1/a b?x=$(touch pwned)&y='\"`");
  EXPECT_EQ(WaitForFile(Out), "1|http://127.0.0.1:1/a b?x=$(touch pwned)&y='\"`\n");
  std::filesystem::remove(Out);

  // The app list: nothing without a selection, else the edit's port and the caption.
  StartConsole();
  for (const char* App : {"demo", "other"})
    Main->ListView_Apps->Items.Add()->Caption = App;
  Main->ListView_AppsDblClick(Main->ListView_Apps);
  Main->SpinEdit_Port->SetValue(8080);
  Main->ListView_Apps->ItemIndex = 0;
  Main->ListView_AppsDblClick(Main->ListView_Apps);
  EXPECT_EQ(WaitForFile(Out), "1|http://127.0.0.1:8080/demo\n");
  EXPECT_FALSE(std::filesystem::exists(Home / "pwned"));

  BrowserCommand = Home.string() + "/no-such-program";
  OpenBrowser("http://127.0.0.1/"); // a missing opener is not reported
  BrowserCommand = OldCommand;
}

} // namespace
} // namespace tarvo::test
