// A blocking loopback client and a fixture that runs a THttpServer on its own loop thread.
#pragma once

#include "http/HttpServer.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::test {

struct TResponse {
  int Status = 0;
  std::string StatusLine;
  std::map<std::string, std::string> Headers; // names in lower case
  std::string Body;

  std::string Header(const std::string& LowerName) const {
    auto It = Headers.find(LowerName);
    return It == Headers.end() ? std::string() : It->second;
  }
};

// Every read gives up after a few seconds, so a server that wrongly stays silent fails the test
// instead of hanging it.
class TClient {
public:
  // From: the local address to connect from ("127.0.0.2"), so that a test can be two clients.
  explicit TClient(unsigned short Port, const char* From = nullptr) {
    FFd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval Tv{10, 0};
    ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
    int One = 1;
    ::setsockopt(FFd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
    if (From) {
      sockaddr_in Local{};
      Local.sin_family = AF_INET;
      ::inet_pton(AF_INET, From, &Local.sin_addr);
      if (::bind(FFd, reinterpret_cast<sockaddr*>(&Local), sizeof Local) != 0)
        throw std::runtime_error("bind failed");
    }
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(Port);
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FFd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0)
      throw std::runtime_error("connect failed");
  }
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;
  ~TClient() { ::close(FFd); }

  // False when the server closed or reset the connection before taking everything.
  bool Send(std::string_view Data) {
    while (!Data.empty()) {
      ssize_t N = ::send(FFd, Data.data(), Data.size(), MSG_NOSIGNAL);
      if (N <= 0)
        return false;
      Data.remove_prefix(static_cast<std::size_t>(N));
    }
    return true;
  }

  // One response; HeadRequest: the answer to a HEAD, which has no body whatever it announces.
  TResponse Read(bool HeadRequest = false) {
    std::size_t End;
    while ((End = FBuf.find("\r\n\r\n")) == std::string::npos)
      if (!Fill())
        throw std::runtime_error("connection closed before a response head; got: " + FBuf);
    TResponse R;
    std::string Head = FBuf.substr(0, End);
    FBuf.erase(0, End + 4);
    std::size_t LineEnd = Head.find("\r\n");
    R.StatusLine = Head.substr(0, LineEnd);
    R.Status = std::atoi(R.StatusLine.substr(9, 3).c_str());
    while (LineEnd != std::string::npos) {
      std::size_t Next = Head.find("\r\n", LineEnd + 2);
      std::string Line =
          Head.substr(LineEnd + 2, Next == std::string::npos ? Next : Next - LineEnd - 2);
      std::size_t Colon = Line.find(':');
      std::string Name = Line.substr(0, Colon);
      for (char& C : Name)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
      std::string Value = Line.substr(Colon + 1);
      Value.erase(0, Value.find_first_not_of(' '));
      R.Headers[Name] = Value;
      LineEnd = Next;
    }
    if (HeadRequest || R.Status / 100 == 1 || R.Status == 204 || R.Status == 304)
      return R;
    if (R.Headers.count("content-length")) {
      std::size_t Length = std::stoul(R.Header("content-length"));
      while (FBuf.size() < Length)
        if (!Fill())
          throw std::runtime_error("connection closed inside a response body");
      R.Body = FBuf.substr(0, Length);
      FBuf.erase(0, Length);
    } else {
      while (Fill()) {
      }
      R.Body.swap(FBuf);
    }
    return R;
  }

  // Waits for the server to end the connection; false if it sent anything more instead.
  bool ClosedByServer() {
    if (!FBuf.empty())
      return false;
    return !Fill();
  }

  void ReadSome() {
    if (!Fill())
      throw std::runtime_error("connection closed");
  }

  // Drops the connection with a reset, as a crashed or impatient client does.
  void Reset() {
    linger L{1, 0};
    ::setsockopt(FFd, SOL_SOCKET, SO_LINGER, &L, sizeof L);
    ::close(FFd);
    FFd = ::socket(AF_INET, SOCK_STREAM, 0);
  }

  std::string Unread() const { return FBuf; }

private:
  bool Fill() {
    char Chunk[65536];
    ssize_t N = ::recv(FFd, Chunk, sizeof Chunk, 0);
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      throw std::runtime_error("no answer from the server");
    if (N <= 0)
      return false;
    FBuf.append(Chunk, static_cast<std::size_t>(N));
    return true;
  }

  int FFd = -1;
  std::string FBuf;
};

inline void WriteFile(const std::filesystem::path& P, const std::string& Content) {
  std::filesystem::create_directories(P.parent_path());
  std::ofstream(P, std::ios::binary) << Content;
}

class THttpFixture : public ::testing::Test {
protected:
  void SetUp() override {
    char Template[] = "/tmp/tarvo-http-XXXXXX";
    Root = ::mkdtemp(Template);
    std::filesystem::create_directories(Root / "doc");
    Server.Addr = "127.0.0.1";
    Server.Port = "0";
    Server.DocDir = (Root / "doc").string() + "/";
  }

  void StartServer() {
    Server.Start();
    Port = Server.BoundPort();
    Loop = std::thread([this] { Ctx.run(); });
  }

  // Runs Fn on the server's thread and waits for it: the server is not thread-safe.
  template <class TFn> auto OnLoop(TFn Fn) {
    std::packaged_task<decltype(Fn())()> Task(std::move(Fn));
    auto Result = Task.get_future();
    boost::asio::post(Ctx, [&Task] { Task(); });
    return Result.get();
  }

  void TearDown() override {
    if (Loop.joinable()) {
      OnLoop([this] { Server.Stop(); });
      Work.reset();
      Ctx.stop();
      Loop.join();
    }
    std::filesystem::remove_all(Root);
  }

  std::filesystem::path Root;
  boost::asio::io_context Ctx;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> Work{Ctx.get_executor()};
  THttpServer Server{Ctx};
  std::thread Loop;
  unsigned short Port = 0;
};

inline std::string Get(std::string_view Target, std::string_view Extra = {}) {
  return "GET " + std::string(Target) + " HTTP/1.1\r\nHost: t\r\n" + std::string(Extra) + "\r\n";
}

} // namespace tarvo::test
