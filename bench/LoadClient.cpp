// tarvo-load: a small keep-alive HTTP load client for the session and event benchmarks.
// One thread, C connections to 127.0.0.1, one request in flight per connection, poll().
// Every run stops by itself at --count operations or --seconds, whichever comes first.
//
//   tarvo-load sessions --port P [-c 4] [--count N] [--seconds S]
//       one operation = bootstrap page GET + "init" command (a new session)
//   tarvo-load events --port P [-c 4] [--sessions K] [--count N] [--seconds S] [--pid PID]
//       creates K sessions ("init" only), sends each one untimed event, then sends timer
//       events to them in turn;
//       with --pid, prints the server's VmRSS growth per session created
//
// Results are printed as "RESULT <name> <value> <unit>" lines for the scripts to collect.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point T0) {
  return std::chrono::duration<double>(Clock::now() - T0).count();
}

struct TOptions {
  std::string Mode;
  int Port = 0;
  int Connections = 4;
  long Count = 100000;
  double Seconds = 10;
  long Sessions = 1;
  int Pid = 0;
  std::string App = "demo";
  std::string Event = "Timer1";
};

[[noreturn]] void Fail(const std::string& AText) {
  std::fprintf(stderr, "tarvo-load: %s\n", AText.c_str());
  std::exit(1);
}

// A command as a page sends it: the JSON text as the path, '"', '{', '}' and ' ' escaped.
std::string CommandPath(const std::string& AJson) {
  std::string Out = "/";
  for (char C : AJson) {
    switch (C) {
    case '"':
      Out += "%22";
      break;
    case '{':
      Out += "%7B";
      break;
    case '}':
      Out += "%7D";
      break;
    case ' ':
      Out += "%20";
      break;
    default:
      Out += C;
    }
  }
  return Out;
}

// AFlag: the page's shunt flag, sent as its header unless negative. Behind a balancer that
// hashes on it, sessions spread over the instances by their flags.
std::string Request(const std::string& APath, int AFlag, const std::string& AKey = "") {
  std::string R = "GET " + APath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (AFlag >= 0)
    R += "shuntflag: " + std::to_string(AFlag) + "\r\n";
  if (!AKey.empty())
    R += "tarvokey: " + AKey + "\r\n";
  return R + "\r\n";
}

std::string InitRequest(const std::string& AApp, int AFlag) {
  return Request(CommandPath(R"({"m":"init","url":")" + AApp +
                             R"(.qx","params":"","os":1,"clientwidth":1280,"clientheight":720,)"
                             R"("bodywidth":1280,"bodyheight":720,"innerwidth":1280,)"
                             R"("innerheight":720,"screenwidth":1920,"screenheight":1080,)"
                             R"("availwidth":1920,"availheight":1040,"devicepixelratio":1,)"
                             R"("orientation":"undefined"})"),
                 AFlag);
}

int HexValue(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  if (C >= 'A' && C <= 'F')
    return C - 'A' + 10;
  return -1;
}

struct TSession {
  long Handle = -1;
  std::string Key;
  int Flag = 0;
};

// The flag a bootstrap page gives its "init": the number in "{headers:{shuntflag:N}}".
int BootstrapFlag(const std::string& ABody) {
  const size_t P = ABody.find("{headers:{shuntflag:");
  return P == std::string::npos ? -1 : std::atoi(ABody.c_str() + P + 20);
}

// The session of an "init" answer: the number after "clientid:" in the percent-encoded page
// (the colon itself arrives as %3A) and the key after "tarvokey:".
TSession SessionOfInitAnswer(const std::string& ABody) {
  std::string Text;
  Text.reserve(ABody.size());
  for (size_t I = 0; I < ABody.size(); ++I) {
    if (ABody[I] == '%' && I + 2 < ABody.size() && HexValue(ABody[I + 1]) >= 0 &&
        HexValue(ABody[I + 2]) >= 0) {
      Text += static_cast<char>(HexValue(ABody[I + 1]) * 16 + HexValue(ABody[I + 2]));
      I += 2;
    } else {
      Text += ABody[I];
    }
  }
  TSession S;
  if (size_t P = Text.find("clientid:"); P != std::string::npos)
    S.Handle = std::atol(Text.c_str() + P + 9);
  if (size_t P = Text.find("shuntflag:"); P != std::string::npos)
    S.Flag = std::atoi(Text.c_str() + P + 10);
  // The page is a JSON string inside the answer: its quotes arrive escaped.
  if (size_t P = Text.find("tarvokey:"); P != std::string::npos) {
    P += 9;
    while (P < Text.size() && (Text[P] == '\\' || Text[P] == '"'))
      ++P;
    S.Key = Text.substr(P, 32);
  }
  return S;
}

// One keep-alive connection with at most one request in flight.
struct TConnection {
  int Fd = -1;
  std::string In;
  Clock::time_point Sent;
  int Step = 0; // which request of a multi-request operation is in flight
  Clock::time_point OpStart;
};

int Connect(int APort) {
  int Fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (Fd < 0)
    Fail(std::string("socket: ") + std::strerror(errno));
  int One = 1;
  setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(static_cast<uint16_t>(APort));
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 && errno != EINPROGRESS)
    Fail(std::string("connect: ") + std::strerror(errno));
  pollfd P{Fd, POLLOUT, 0};
  if (poll(&P, 1, 5000) != 1)
    Fail("connect timed out");
  int Err = 0;
  socklen_t Len = sizeof Err;
  getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Err, &Len);
  if (Err)
    Fail(std::string("connect: ") + std::strerror(Err));
  return Fd;
}

void SendAll(TConnection& C, const std::string& AData) {
  size_t Done = 0;
  while (Done < AData.size()) {
    ssize_t N = send(C.Fd, AData.data() + Done, AData.size() - Done, MSG_NOSIGNAL);
    if (N > 0) {
      Done += static_cast<size_t>(N);
    } else if (N < 0 && errno == EAGAIN) {
      pollfd P{C.Fd, POLLOUT, 0};
      poll(&P, 1, 1000);
    } else {
      Fail(std::string("send: ") + std::strerror(errno));
    }
  }
  C.Sent = Clock::now();
}

// Splits one complete answer off C.In: its status and body. False while incomplete.
bool TakeAnswer(TConnection& C, int& AStatus, std::string& ABody) {
  size_t End = C.In.find("\r\n\r\n");
  if (End == std::string::npos)
    return false;
  std::string Head = C.In.substr(0, End);
  for (char& Ch : Head)
    Ch = static_cast<char>(std::tolower(static_cast<unsigned char>(Ch)));
  if (Head.find("transfer-encoding: chunked") != std::string::npos)
    Fail("chunked answers are not supported");
  size_t L = Head.find("content-length:");
  size_t Length = L == std::string::npos ? 0 : std::strtoul(Head.c_str() + L + 15, nullptr, 10);
  if (C.In.size() < End + 4 + Length)
    return false;
  AStatus = std::atoi(Head.c_str() + 9);
  ABody = C.In.substr(End + 4, Length);
  C.In.erase(0, End + 4 + Length);
  return true;
}

// Runs operations over C connections until ACount are done or ASeconds have passed. AStart
// sends the first request of an operation; AOnAnswer gets each answer and returns true when
// the operation is complete (it may send the next request of the same operation).
struct TRunResult {
  long Done = 0;
  double Seconds = 0;
  std::vector<double> Latencies; // seconds per operation
};

TRunResult Run(int APort, int AConnections, long ACount, double ASeconds,
               const std::function<void(TConnection&)>& AStart,
               const std::function<bool(TConnection&, int, const std::string&)>& AOnAnswer) {
  std::vector<TConnection> Conns(static_cast<size_t>(AConnections));
  std::vector<pollfd> Polls(Conns.size());
  TRunResult R;
  R.Latencies.reserve(static_cast<size_t>(std::min<long>(ACount, 4000000)));
  const auto T0 = Clock::now();
  long Started = 0;
  for (size_t I = 0; I < Conns.size(); ++I) {
    Conns[I].Fd = Connect(APort);
    Polls[I] = {Conns[I].Fd, POLLIN, 0};
    if (Started < ACount) {
      ++Started;
      Conns[I].OpStart = Clock::now();
      AStart(Conns[I]);
    } else {
      Polls[I].fd = -1; // nothing for this one to do
    }
  }
  long InFlight = Started;
  char Buf[65536];
  while (InFlight > 0) {
    int N = poll(Polls.data(), Polls.size(), 1000);
    if (N < 0 && errno != EINTR)
      Fail(std::string("poll: ") + std::strerror(errno));
    const bool TimeUp = SecondsSince(T0) >= ASeconds;
    for (size_t I = 0; I < Conns.size(); ++I) {
      TConnection& C = Conns[I];
      if (Polls[I].fd < 0)
        continue;
      if (!(Polls[I].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (SecondsSince(C.Sent) > 30)
          Fail("no answer within 30 s");
        continue;
      }
      ssize_t Got = recv(C.Fd, Buf, sizeof Buf, 0);
      if (Got <= 0)
        Fail("the server closed a connection");
      C.In.append(Buf, static_cast<size_t>(Got));
      int Status = 0;
      std::string Body;
      while (TakeAnswer(C, Status, Body)) {
        if (!AOnAnswer(C, Status, Body))
          continue;
        ++R.Done;
        --InFlight;
        R.Latencies.push_back(SecondsSince(C.OpStart));
        if (Started < ACount && !TimeUp) {
          ++Started;
          ++InFlight;
          C.Step = 0;
          C.OpStart = Clock::now();
          AStart(C);
        } else {
          Polls[I].fd = -1; // this connection is finished
        }
      }
    }
  }
  R.Seconds = SecondsSince(T0);
  for (auto& C : Conns)
    close(C.Fd);
  return R;
}

double Percentile(std::vector<double> AValues, double AP) {
  if (AValues.empty())
    return 0;
  size_t K = std::min(AValues.size() - 1, static_cast<size_t>(AP * (AValues.size() - 1) + 0.5));
  std::nth_element(AValues.begin(), AValues.begin() + static_cast<long>(K), AValues.end());
  return AValues[K];
}

void Report(const std::string& AName, const TRunResult& R) {
  std::printf("RESULT %s_per_s %.0f 1/s\n", AName.c_str(), R.Done / R.Seconds);
  std::printf("RESULT %s_median_us %.0f us\n", AName.c_str(), Percentile(R.Latencies, 0.5) * 1e6);
  std::printf("RESULT %s_p99_us %.0f us\n", AName.c_str(), Percentile(R.Latencies, 0.99) * 1e6);
  std::printf("# %s: %ld in %.2f s\n", AName.c_str(), R.Done, R.Seconds);
  std::fflush(stdout);
}

long VmRssKiB(int APid) {
  std::ifstream In("/proc/" + std::to_string(APid) + "/status");
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind("VmRSS:", 0) == 0)
      return std::atol(Line.c_str() + 6);
  Fail("no VmRSS for pid " + std::to_string(APid));
}

void CheckStatus(int AStatus, const char* AWhat) {
  if (AStatus != 200)
    Fail(std::string(AWhat) + " answered " + std::to_string(AStatus));
}

int Sessions(const TOptions& O) {
  const std::string Page = Request("/" + O.App, -1);
  auto R = Run(
      O.Port, O.Connections, O.Count, O.Seconds, [&](TConnection& C) { SendAll(C, Page); },
      [&](TConnection& C, int Status, const std::string& Body) {
        if (C.Step == 0) {
          CheckStatus(Status, "the bootstrap page");
          const int Flag = BootstrapFlag(Body);
          if (Flag < 0)
            Fail("the bootstrap page holds no shunt flag");
          C.Step = 1;
          SendAll(C, InitRequest(O.App, Flag));
          return false;
        }
        CheckStatus(Status, "init");
        if (SessionOfInitAnswer(Body).Handle <= 0)
          Fail("init answered no page");
        return true;
      });
  Report("sessions", R);
  return 0;
}

// Creates AN sessions with "init" alone and returns them.
std::vector<TSession> CreateSessions(const TOptions& O, long AN, const char* AName) {
  std::vector<TSession> Handles;
  Handles.reserve(static_cast<size_t>(AN));
  // Flags as distinct as the sessions (7919 is prime to 10,000), as bootstrap pages opened at
  // different moments give them.
  long Made = 0;
  auto R = Run(
      O.Port, O.Connections, AN, 600,
      [&](TConnection& C) {
        SendAll(C, InitRequest(O.App, static_cast<int>(Made++ * 7919 % 10000)));
      },
      [&](TConnection&, int Status, const std::string& Body) {
        CheckStatus(Status, "init");
        TSession Session = SessionOfInitAnswer(Body);
        if (Session.Handle <= 0)
          Fail("init answered no page");
        Handles.push_back(std::move(Session));
        return true;
      });
  if (AName)
    Report(AName, R);
  return Handles;
}

int Events(const TOptions& O) {
  // The first session loads the app; memory is counted from there on.
  std::vector<TSession> Handles = CreateSessions(O, 1, nullptr);
  const long Before = O.Pid ? VmRssKiB(O.Pid) : 0;
  if (O.Sessions > 1) {
    auto More = CreateSessions(O, O.Sessions - 1, "inits");
    Handles.insert(Handles.end(), More.begin(), More.end());
  }
  if (O.Pid) {
    const long After = VmRssKiB(O.Pid);
    std::printf("RESULT rss_before_kib %ld KiB\nRESULT rss_after_kib %ld KiB\n", Before, After);
    if (O.Sessions > 1)
      std::printf("RESULT rss_per_session_kib %.2f KiB\n",
                  static_cast<double>(After - Before) / static_cast<double>(O.Sessions - 1));
  }
  if (O.Count == 0)
    return 0;

  std::vector<std::string> Requests;
  Requests.reserve(Handles.size());
  for (const TSession& H : Handles)
    Requests.push_back(Request(CommandPath(R"({"m":"event","i":)" + std::to_string(H.Handle) +
                                           R"(,"c":")" + O.Event + "\"}"),
                               H.Flag, H.Key));
  size_t Next = 0;
  auto Send = [&](TConnection& C) { SendAll(C, Requests[Next++ % Requests.size()]); };
  auto Check = [&](TConnection&, int Status, const std::string& Body) {
    CheckStatus(Status, "event");
    // {"m":"update" percent-encoded
    if (Body.rfind("%7B%22m%22%3A%22update%22", 0) != 0)
      Fail("event answered " + Body.substr(0, 80));
    return true;
  };
  // One untimed event per session first: a session's first update has no page state kept
  // from an earlier one and takes a whole snapshot; the figure is about sessions in use.
  Run(O.Port, O.Connections, static_cast<long>(Requests.size()), 600, Send, Check);
  auto R = Run(O.Port, O.Connections, O.Count, O.Seconds, Send, Check);
  Report("events", R);
  return 0;
}

TOptions ParseOptions(int argc, char** argv) {
  if (argc < 2)
    Fail("usage: tarvo-load sessions|events --port P [-c N] [--count N] [--seconds S] "
         "[--sessions K] [--pid PID] [--app NAME] [--event COMPONENT]");
  TOptions O;
  O.Mode = argv[1];
  for (int I = 2; I < argc; ++I) {
    std::string A = argv[I];
    if (I + 1 >= argc)
      Fail(A + " needs a value");
    std::string V = argv[++I];
    if (A == "--port")
      O.Port = std::stoi(V);
    else if (A == "-c" || A == "--connections")
      O.Connections = std::stoi(V);
    else if (A == "--count")
      O.Count = std::stol(V);
    else if (A == "--seconds")
      O.Seconds = std::stod(V);
    else if (A == "--sessions")
      O.Sessions = std::stol(V);
    else if (A == "--pid")
      O.Pid = std::stoi(V);
    else if (A == "--app")
      O.App = V;
    else if (A == "--event")
      O.Event = V;
    else
      Fail("unknown option " + A);
  }
  if (O.Port <= 0 || O.Connections < 1 || O.Sessions < 1 || O.Count < 0 || O.Seconds <= 0)
    Fail("bad options");
  return O;
}

} // namespace

int main(int argc, char** argv) {
  TOptions O = ParseOptions(argc, argv);
  if (O.Mode == "sessions")
    return Sessions(O);
  if (O.Mode == "events")
    return Events(O);
  Fail("unknown mode " + O.Mode);
}
