#include "LogWriter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace tarvo::test {
namespace {

using namespace std::chrono_literals;

// A pipe whose ends close with the test.
struct TPipe {
  TPipe() {
    EXPECT_EQ(::pipe2(Fd, O_CLOEXEC), 0);
    // As small as a pipe gets (one page), so that little fills it.
    ::fcntl(Fd[1], F_SETPIPE_SZ, 4096);
  }
  ~TPipe() {
    CloseRead();
    if (Fd[1] >= 0)
      ::close(Fd[1]);
  }
  // Fills the pipe, so that the next write blocks whoever makes it.
  void Fill() {
    ::fcntl(Fd[1], F_SETFL, O_NONBLOCK);
    while (::write(Fd[1], "full", 4) > 0) {
    }
    ::fcntl(Fd[1], F_SETFL, 0);
  }
  void CloseRead() {
    if (Fd[0] >= 0)
      ::close(Fd[0]);
    Fd[0] = -1;
  }
  // Everything until the write end is closed.
  std::string ReadAll() {
    std::string Out;
    char Buf[65536];
    for (ssize_t N; (N = ::read(Fd[0], Buf, sizeof Buf)) > 0;)
      Out.append(Buf, static_cast<size_t>(N));
    return Out;
  }
  int Fd[2] = {-1, -1};
};

TEST(LogWriter, StopWritesEverythingQueued) {
  TPipe P;
  std::string Expected;
  std::thread Reader;
  std::string Got;
  {
    TLogWriter W(P.Fd[1]);
    Reader = std::thread([&] { Got = P.ReadAll(); });
    for (int I = 0; I < 2000; ++I) {
      W.Write("line " + std::to_string(I));
      Expected += "line " + std::to_string(I) + "\n";
    }
    W.Write("");
    Expected += "\n";
    EXPECT_TRUE(W.Stop(10s));
    EXPECT_EQ(W.Dropped(), 0u);
    W.Write("after the stop");
    EXPECT_EQ(W.Dropped(), 1u);
  }
  ::close(P.Fd[1]);
  P.Fd[1] = -1;
  Reader.join();
  EXPECT_EQ(Got, Expected);
}

TEST(LogWriter, StalledReaderCostsLinesNotTime) {
  TPipe P;
  TLogWriter W(P.Fd[1], 1024);
  // Nobody reads: were Write waiting for the reader, this would never end.
  const int Count = 20000;
  for (int I = 0; I < Count; ++I)
    W.Write("line " + std::to_string(I) + std::string(60, '.'));
  const uint64_t Dropped = W.Dropped();
  EXPECT_GT(Dropped, 0u);
  W.WriteAlways("kept past the bound");

  std::string Got;
  std::thread Reader([&] { Got = P.ReadAll(); });
  EXPECT_TRUE(W.Stop(10s));
  ::close(P.Fd[1]);
  P.Fd[1] = -1;
  Reader.join();

  // Lines come in order, the reports add up to what was dropped, and nothing else is lost.
  std::regex LineRe("line (\\d+)\\.+"),
      DroppedRe(".* level=warn event=log_dropped lines=(\\d+) .*");
  std::smatch M;
  uint64_t Written = 0, Reported = 0;
  long Last = -1;
  std::istringstream In(Got);
  for (std::string Line; std::getline(In, Line);) {
    if (std::regex_match(Line, M, LineRe)) {
      EXPECT_GT(std::stol(M[1]), Last);
      Last = std::stol(M[1]);
      ++Written;
    } else if (std::regex_match(Line, M, DroppedRe)) {
      Reported += std::stoull(M[1]);
    } else {
      EXPECT_EQ(Line, "kept past the bound");
    }
  }
  EXPECT_EQ(Reported, Dropped);
  EXPECT_EQ(Written + Dropped, static_cast<uint64_t>(Count));
  EXPECT_NE(Got.find("kept past the bound\n"), std::string::npos);
}

TEST(LogWriter, StopWaitsOnlyAsLongAsItIsTold) {
  TPipe P;
  P.Fill();
  TLogWriter W(P.Fd[1], 1024);
  for (int I = 0; I < 100; ++I)
    W.Write(std::string(100, 'x'));
  EXPECT_FALSE(W.Stop(100ms)) << "the reader never reads";
  // The writer, left in its write, gets EPIPE (not SIGPIPE, which would end this test) and ends.
  P.CloseRead();
  W.Write("dropped");
  EXPECT_GT(W.Dropped(), 0u);
}

} // namespace
} // namespace tarvo::test
