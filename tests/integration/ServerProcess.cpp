/*
 * Runs a real server binary for integration tests. TServerProcess gives it a temporary home,
 * linked to the build's vcls, apps and dist when asked, and starts it with posix_spawn. Two reader
 * threads append its stdout and stderr to buffers under FMutex and signal FChanged on every read.
 * Start waits for the listening line and takes the port from it; Get, Post and Raw then send one
 * HTTP/1.1 request each over a new loopback connection. Running, Wait and Stop reap the process
 * and join the readers, and the destructor kills anything left and deletes the home. Free
 * functions cover ports, a monitor datagram socket, shell commands, the page's command encoding
 * and a throwaway PostgreSQL server.
 */
#include "ServerProcess.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarvo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Start looks for this text and reads the port from the URL after it.
const std::string ListeningPrefix = "Tarvo Server listening on http://";

// mkdtemp fills in the XXXXXX in place, so Tmpl names the directory it made. Failure throws with
// the errno text.
fs::path MakeTempDir(const char* APrefix) {
  std::string Tmpl = (fs::temp_directory_path() / (std::string(APrefix) + "-XXXXXX")).string();
  if (!::mkdtemp(Tmpl.data()))
    throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  return Tmpl;
}

// The unsigned char cast keeps bytes above 0x7F out of the negative range, where tolower is
// undefined.
bool SameTextAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size())
    return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (std::tolower(static_cast<unsigned char>(A[I])) !=
        std::tolower(static_cast<unsigned char>(B[I])))
      return false;
  return true;
}

} // namespace

// --- Replies ---

std::string THttpReply::Header(std::string_view AName) const {
  // Gives the first header whose name matches in any case. A missing header returns "", the same
  // as a header with an empty value.
  for (const auto& [Name, Value] : Headers)
    if (SameTextAscii(Name, AName))
      return Value;
  return {};
}

// A reply with no blank line gives a default THttpReply. The status is read from the tenth
// character: "HTTP/1.1 200 OK" gives atoi("200 OK") = 200. A status line shorter than 12
// characters leaves Status at its default. No chunked decoding is done.
THttpReply TServerProcess::ParseReply(const std::string& ABytes) {
  THttpReply R;
  size_t HeadEnd = ABytes.find("\r\n\r\n");
  if (HeadEnd == std::string::npos)
    return R;
  std::string_view Head(ABytes.data(), HeadEnd);
  size_t LineEnd = Head.find("\r\n");
  R.StatusLine = std::string(Head.substr(0, LineEnd));
  if (R.StatusLine.size() >= 12)
    R.Status = std::atoi(R.StatusLine.c_str() + 9);
  // Each pass takes the line after the previous CRLF. The last header line ends at npos, and lines
  // without a colon are skipped.
  while (LineEnd != std::string_view::npos) {
    size_t Start = LineEnd + 2;
    LineEnd = Head.find("\r\n", Start);
    std::string_view Line = Head.substr(
        Start, LineEnd == std::string_view::npos ? std::string_view::npos : LineEnd - Start);
    size_t Colon = Line.find(':');
    if (Colon == std::string_view::npos)
      continue;
    std::string_view Value = Line.substr(Colon + 1);
    while (!Value.empty() && Value.front() == ' ')
      Value.remove_prefix(1);
    R.Headers.emplace_back(std::string(Line.substr(0, Colon)), std::string(Value));
  }
  // Content-Length only trims extra bytes. A body shorter than the header says is kept as it is.
  R.Body = ABytes.substr(HeadEnd + 4);
  if (std::string Length = R.Header("Content-Length"); !Length.empty())
    R.Body.resize(std::min<size_t>(R.Body.size(), std::stoull(Length)));
  return R;
}

// --- The server process ---

fs::path TServerProcess::BuildHome() {
  return TARVO_BUILD_HOME;
}
fs::path TServerProcess::ServerBinary() {
  return TARVO_SERVER_BINARY;
}

// Each directory is linked only when it is wanted and exists in the build home. config.json is
// written now, so it is in place before Start.
TServerProcess::TServerProcess(TServerOptions AOptions) : FOptions(std::move(AOptions)) {
  FHome = MakeTempDir("tarvo-it");
  const std::pair<bool, const char*> Links[] = {
      {FOptions.LinkVcls, "vcls"}, {FOptions.LinkApps, "apps"}, {FOptions.LinkDist, "dist"}};
  for (auto [Wanted, Name] : Links)
    if (Wanted && fs::exists(BuildHome() / Name))
      fs::create_directory_symlink(BuildHome() / Name, FHome / Name);
  if (FOptions.ConfigJson)
    WriteHomeFile("config.json", *FOptions.ConfigJson);
}

// waitpid after SIGKILL leaves no zombie. The readers are joined before the home is removed, and
// the error_code overload keeps remove_all from throwing out of the destructor.
TServerProcess::~TServerProcess() {
  if (FPid > 0) {
    ::kill(FPid, SIGKILL);
    int Status = 0;
    ::waitpid(FPid, &Status, 0);
    FPid = -1;
  }
  JoinReaders();
  std::error_code Ec;
  fs::remove_all(FHome, Ec);
}

void TServerProcess::WriteHomeFile(const fs::path& ARelPath, std::string_view ABytes) const {
  // Replaced in one step: the server may be reading it (a test clock) at any moment.
  const fs::path Target = FHome / ARelPath;
  fs::create_directories(Target.parent_path());
  // The temporary file sits beside the target, so rename stays within one directory and swaps the
  // whole file at once. The inner scope closes the stream, and so flushes it, before the rename.
  const fs::path Temp = Target.string() + ".writing";
  {
    std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
    Out.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
  }
  fs::rename(Temp, Target);
}

// Returns nullopt when the file cannot be opened, and otherwise its bytes unchanged.
std::optional<std::string> TServerProcess::ReadHomeFile(const fs::path& ARelPath) const {
  std::ifstream In(FHome / ARelPath, std::ios::binary);
  if (!In)
    return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Arguments go in this order: the binary, --headless when set, --home and the directory, the extra
// arguments, and then "0" as the port when AppendPort is set.
bool TServerProcess::Start(std::chrono::seconds ATimeout) {
  std::vector<std::string> Args = {ServerBinary().string(), "--home", FHome.string()};
  if (FOptions.Headless)
    Args.insert(Args.begin() + 1, "--headless");
  Args.insert(Args.end(), FOptions.Args.begin(), FOptions.Args.end());
  if (FOptions.AppendPort)
    Args.push_back("0");
  std::vector<char*> Argv;
  for (auto& A : Args)
    Argv.push_back(A.data());
  Argv.push_back(nullptr);

  std::vector<std::string> Env;
  // Drops inherited entries whose name FOptions.Env sets, comparing "NAME=" as a prefix. With Env
  // {"X","1"}, "X=0" is dropped and "XY=2" is kept, and "X=1" is then appended.
  for (char** E = environ; *E; ++E) {
    std::string_view Entry(*E);
    bool Replaced = false;
    for (const auto& Extra : FOptions.Env)
      Replaced = Replaced || Entry.substr(0, Extra.first.size() + 1) == Extra.first + "=";
    if (!Replaced)
      Env.emplace_back(Entry);
  }
  for (const auto& [Name, Value] : FOptions.Env)
    Env.push_back(Name + "=" + Value);
  std::vector<char*> Envp;
  for (auto& E : Env)
    Envp.push_back(E.data());
  Envp.push_back(nullptr);

  // A server started again (on the port it had) says it listens once more: the new line counts.
  size_t From = 0;
  {
    std::lock_guard Lock(FMutex);
    From = FStdout.size();
    // Clears the EOF of an earlier run, which would otherwise end the wait below at once.
    FStdoutClosed = false;
  }
  // The pipes are close-on-exec so the parent's ends stay out of the child. dup2 in the file
  // actions gives the child plain descriptors 1 and 2, and stdin comes from /dev/null.
  int Out[2], Err[2];
  if (::pipe2(Out, O_CLOEXEC) != 0 || ::pipe2(Err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  posix_spawn_file_actions_adddup2(&Actions, Err[1], 2);
  // posix_spawn returns its error number instead of setting errno, hence strerror(Rc). The parent
  // closes the write ends so the readers see EOF once the writers are gone.
  int Rc = ::posix_spawn(&FPid, Argv[0], &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  ::close(Out[1]);
  ::close(Err[1]);
  if (Rc != 0) {
    ::close(Out[0]);
    ::close(Err[0]);
    FPid = -1;
    throw std::runtime_error("cannot start " + Args[0] + ": " + std::strerror(Rc));
  }
  // When ReadStdout is off, the stdout reader stops once a complete listening line, prefix through
  // newline, is in the buffer, and waits until ResumeStdout. A read interrupted by EINTR is
  // retried. EOF or an error marks stdout closed, wakes the waiters and closes the descriptor.
  auto Reader = [this](int Fd, std::string* Into, bool IsStdout) {
    char Buf[4096];
    for (;;) {
      if (IsStdout && !FOptions.ReadStdout) {
        std::unique_lock Lock(FMutex);
        FChanged.wait(Lock, [this] {
          return FStdoutResumed || FStdout.find(ListeningPrefix) == std::string::npos ||
                 FStdout.find('\n', FStdout.find(ListeningPrefix)) == std::string::npos;
        });
      }
      ssize_t N = ::read(Fd, Buf, sizeof Buf);
      if (N < 0 && errno == EINTR)
        continue;
      std::lock_guard Lock(FMutex);
      if (N <= 0) {
        if (IsStdout)
          FStdoutClosed = true;
        FChanged.notify_all();
        break;
      }
      Into->append(Buf, static_cast<size_t>(N));
      FChanged.notify_all();
    }
    ::close(Fd);
  };
  FOutReader = std::thread(Reader, Out[0], &FStdout, true);
  FErrReader = std::thread(Reader, Err[0], &FStderr, false);

  // The wait ends on a complete listening line after From, on stdout closing, or on timeout. A
  // false result means no such line was seen.
  std::unique_lock Lock(FMutex);
  bool Seen = FChanged.wait_for(Lock, ATimeout, [this, From] {
    size_t At = FStdout.find(ListeningPrefix, From);
    return (At != std::string::npos && FStdout.find('\n', At) != std::string::npos) ||
           FStdoutClosed;
  });
  size_t At = FStdout.find(ListeningPrefix, From);
  if (!Seen || At == std::string::npos)
    return false;
  // http://ADDRESS:PORT/, the address perhaps an IPv6 one in brackets.
  const size_t Slash = FStdout.find('/', At + ListeningPrefix.size());
  // The last ':' before the slash is the port's colon, even after a bracketed IPv6 address:
  // "[::1]:8080/" gives 8080. A port that parses as 0 makes Start return false.
  const size_t Colon = FStdout.rfind(':', Slash);
  FPort = static_cast<unsigned short>(std::atoi(FStdout.c_str() + Colon + 1));
  return FPort != 0;
}

// Reads the kernel's list of children of the server's main thread. The list is empty when the
// server is not running or /proc has no such file.
std::vector<pid_t> TServerProcess::Workers() const {
  std::vector<pid_t> List;
  std::ifstream In("/proc/" + std::to_string(FPid) + "/task/" + std::to_string(FPid) + "/children");
  for (pid_t P = 0; In >> P;)
    List.push_back(P);
  return List;
}

// The parent pid follows the state field. The result is false when the stat file cannot be read or
// the server is not running.
bool TServerProcess::IsWorker(pid_t APid) const {
  std::ifstream In("/proc/" + std::to_string(APid) + "/stat");
  std::string Stat((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // "pid (comm) state ppid …": the name may hold spaces, the last ')' ends it.
  const size_t Close = Stat.rfind(')');
  if (Close == std::string::npos)
    return false;
  std::istringstream Rest(Stat.substr(Close + 1));
  std::string State;
  pid_t Parent = 0;
  Rest >> State >> Parent;
  return Parent == FPid && FPid > 0;
}

// A non-blocking waitpid. When the process has exited, it is reaped and its code recorded.
bool TServerProcess::Running() {
  if (FPid <= 0)
    return false;
  int Status = 0;
  if (::waitpid(FPid, &Status, WNOHANG) == FPid) {
    Reap(Status);
    return false;
  }
  return true;
}

void TServerProcess::Reap(int AStatus) {
  // Records the code as a shell reports it: the exit status, or 128 plus the signal, so SIGKILL
  // (9) gives 137.
  FExitCode = WIFEXITED(AStatus) ? WEXITSTATUS(AStatus) : 128 + WTERMSIG(AStatus);
  FPid = -1;
  JoinReaders();
}

void TServerProcess::JoinReaders() {
  // Resuming first matters: a paused stdout reader waits on FChanged, and joining it without this
  // would hang.
  ResumeStdout();
  if (FOutReader.joinable())
    FOutReader.join();
  if (FErrReader.joinable())
    FErrReader.join();
}

// Polls every 5 ms. Past the deadline it kills the process with SIGKILL and returns -1. A waitpid
// error other than EINTR clears FPid and returns the code from the last reap.
int TServerProcess::Wait(std::chrono::seconds ATimeout) {
  const auto Deadline = std::chrono::steady_clock::now() + ATimeout;
  while (FPid > 0) {
    int Status = 0;
    pid_t R = ::waitpid(FPid, &Status, WNOHANG);
    if (R == FPid) {
      Reap(Status);
      break;
    }
    if (R < 0 && errno != EINTR) {
      FPid = -1;
      break;
    }
    if (std::chrono::steady_clock::now() > Deadline) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, &Status, 0);
      FPid = -1;
      JoinReaders();
      return -1;
    }
    std::this_thread::sleep_for(5ms);
  }
  return FExitCode;
}

// When the server is not running, no signal is sent and the previous exit code comes back.
int TServerProcess::Stop(int ASignal) {
  if (FPid > 0)
    ::kill(FPid, ASignal);
  return Wait();
}

std::string TServerProcess::Stdout() const {
  std::lock_guard Lock(FMutex);
  return FStdout;
}

std::string TServerProcess::Stderr() const {
  std::lock_guard Lock(FMutex);
  return FStderr;
}

void TServerProcess::ResumeStdout() {
  std::lock_guard Lock(FMutex);
  // Never reset, so after the first JoinReaders the stdout reader stops pausing for the life of
  // this object.
  FStdoutResumed = true;
  FChanged.notify_all();
}

// Searches all of stdout, including what earlier runs wrote. Stdout closing ends the wait early,
// and the result is true only if the text is there.
bool TServerProcess::WaitForStdout(std::string_view AText, std::chrono::seconds ATimeout) {
  std::unique_lock Lock(FMutex);
  return FChanged.wait_for(Lock, ATimeout, [&] {
    return FStdout.find(AText) != std::string::npos || FStdoutClosed;
  }) && FStdout.find(AText) != std::string::npos;
}

// --- HTTP ---

std::string TServerProcess::Raw(std::string_view ARequest) const {
  // Each call opens its own connection to the port read by Start.
  return RawExchange(FPort, ARequest);
}

THttpReply TServerProcess::Get(const std::string& APath, const THeaders& AHeaders) const {
  return HttpRequest(FPort, "GET", APath, AHeaders);
}

THttpReply TServerProcess::Post(const std::string& APath, std::string_view ABody,
                                const THeaders& AHeaders) const {
  return HttpRequest(FPort, "POST", APath, AHeaders, ABody);
}

// The timeouts apply to each send and recv, so a stalled server makes them fail after ATimeout
// instead of blocking. Returns -1 when the socket cannot be made or connected.
int ConnectLoopback(unsigned short APort, std::chrono::seconds ATimeout) {
  int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0)
    return -1;
  timeval Tv{static_cast<time_t>(ATimeout.count()), 0};
  ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
  ::setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Tv, sizeof Tv);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_port = htons(APort);
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
    ::close(Fd);
    return -1;
  }
  return Fd;
}

// Sends everything, then reads until the peer closes, an error or the timeout. Whatever arrived is
// returned, and "" when the connect failed.
std::string RawExchange(unsigned short APort, std::string_view ARequest,
                        std::chrono::seconds ATimeout) {
  int Fd = ConnectLoopback(APort, ATimeout);
  if (Fd < 0)
    return {};
  for (size_t Done = 0; Done < ARequest.size();) {
    ssize_t N = ::send(Fd, ARequest.data() + Done, ARequest.size() - Done, MSG_NOSIGNAL);
    if (N <= 0)
      break;
    Done += static_cast<size_t>(N);
  }
  std::string Reply;
  char Buf[16384];
  for (ssize_t N; (N = ::recv(Fd, Buf, sizeof Buf, 0)) > 0;)
    Reply.append(Buf, static_cast<size_t>(N));
  ::close(Fd);
  return Reply;
}

THttpReply HttpRequest(unsigned short APort, const std::string& AMethod, const std::string& APath,
                       const THeaders& AHeaders, std::string_view ABody,
                       std::chrono::seconds ATimeout) {
  // Connection: close makes the server end the connection, which is what ends RawExchange's read
  // loop. Only POST gets a Content-Length, and the caller's headers follow the fixed ones.
  std::string Req = AMethod + " " + APath + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (AMethod == "POST")
    Req += "Content-Length: " + std::to_string(ABody.size()) + "\r\n";
  for (const auto& [Name, Value] : AHeaders)
    Req += Name + ": " + Value + "\r\n";
  Req += "\r\n";
  Req += ABody;
  return TServerProcess::ParseReply(RawExchange(APort, Req, ATimeout));
}

// Binding port 0 lets the kernel choose one, and getsockname reads which. The socket is closed
// before returning.
unsigned short FreeLoopbackPort() {
  int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof A;
  if (::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 ||
      ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len) != 0) {
    ::close(Fd);
    throw std::runtime_error("no free port");
  }
  ::close(Fd);
  return ntohs(A.sin_port);
}

// Bound on every address and listening, so the port stays taken while this object lives. Port
// keeps its default when any step fails.
TTakenPort::TTakenPort() : Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t L = sizeof A;
  if (::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A) == 0 && ::listen(Fd, 1) == 0 &&
      ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &L) == 0)
    Port = ntohs(A.sin_port);
}

TTakenPort::~TTakenPort() {
  if (Fd >= 0)
    ::close(Fd);
}

// The path and its terminating NUL must fit in sun_path, or the socket stays unbound. Any old file
// at the path is unlinked so bind can succeed. umask 0177 gives the socket file mode 0600, and the
// address length counts the NUL.
TMonitorSocket::TMonitorSocket(std::string AName, int ASocketFlags)
    : FName(PathOf(AName)), FFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | ASocketFlags, 0)) {
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  if (FFd < 0 || FName.size() + 1 > sizeof A.sun_path)
    return;
  std::memcpy(A.sun_path, FName.data(), FName.size());
  ::unlink(FName.c_str());
  // Owner-only, as tarvo-monitor makes it.
  const mode_t Old = ::umask(0177);
  FBound = ::bind(FFd, reinterpret_cast<sockaddr*>(&A),
                  static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + FName.size())) == 0;
  ::umask(Old);
  timeval Tv{5, 0};
  ::setsockopt(FFd, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
}

// Unlinks the path only when this object bound it.
TMonitorSocket::~TMonitorSocket() {
  if (FFd >= 0)
    ::close(FFd);
  if (FBound)
    ::unlink(FName.c_str());
}

// --- Files and commands ---

std::string ReadFile(const fs::path& APath) {
  std::ifstream In(APath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Runs the command through the shell and reads its stdout to the end. The result is the exit
// status, 128 plus the signal, or -1 when popen fails or the status is neither.
int RunCommand(const std::string& ACommand, std::string* AOutput) {
  if (AOutput)
    AOutput->clear();
  FILE* P = ::popen(ACommand.c_str(), "r");
  if (!P)
    return -1;
  char Buf[4096];
  for (size_t N; (N = std::fread(Buf, 1, sizeof Buf, P)) > 0;)
    if (AOutput)
      AOutput->append(Buf, N);
  const int Status = ::pclose(P);
  if (WIFEXITED(Status))
    return WEXITSTATUS(Status);
  return WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : -1;
}

// Sends stderr into the same output, so failures show their messages.
int RunShell(const std::string& ACommand, std::string* AOutput) {
  return RunCommand(ACommand + " 2>&1", AOutput);
}

// --- The page's side of the protocol ---

std::string CommandPath(const nlohmann::ordered_json& ACommand) {
  // Dumps the JSON and percent-encodes every byte that is not an ASCII letter or digit, in
  // uppercase hex. Bytes from 0x80 up pass raw. {"m":"init"} becomes /%7B%22m%22%3A%22init%22%7D.
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Path = "/";
  for (unsigned char C : ACommand.dump()) {
    if (C >= 0x80 || std::isalnum(C))
      Path += static_cast<char>(C);
    else
      Path += {'%', Hex[C >> 4], Hex[C & 15]};
  }
  return Path;
}

// '+' stays '+'. A '%' in the last two positions is copied as it is.
std::string DecodeUriComponent(std::string_view A) {
  std::string Out;
  for (size_t I = 0; I < A.size(); ++I) {
    if (A[I] == '%' && I + 2 < A.size()) {
      Out += static_cast<char>(std::stoi(std::string(A.substr(I + 1, 2)), nullptr, 16));
      I += 2;
    } else {
      Out += A[I];
    }
  }
  return Out;
}

nlohmann::ordered_json InitCommand(const std::string& AUrl, const std::string& AParams) {
  // ordered_json keeps the fields in this order in the dumped command.
  return {{"m", "init"},
          {"url", AUrl},
          {"params", AParams},
          {"os", 1},
          {"clientwidth", 800},
          {"clientheight", 600},
          {"bodywidth", 800},
          {"bodyheight", 600},
          {"innerwidth", 800},
          {"innerheight", 600},
          {"screenwidth", 1920},
          {"screenheight", 1080},
          {"availwidth", 1920},
          {"availheight", 1040},
          {"devicepixelratio", 1.25},
          {"orientation", "undefined"}};
}

// A field that does not match keeps the default of TSessionRef.
TSessionRef SessionOf(const std::string& APage) {
  TSessionRef Ref;
  std::smatch M;
  if (std::regex_search(APage, M, std::regex("clientid:(\\d+)")))
    Ref.Handle = std::stoll(M[1]);
  if (std::regex_search(APage, M, std::regex("tarvokey:\"([0-9a-f]{32})\"")))
    Ref.Key = M[1];
  return Ref;
}

// --- PostgreSQL ---

namespace {
const fs::path PgBin = "/usr/lib/postgresql/15/bin";
}

// An empty string means the server can be run; anything else gives the reason it cannot.
std::string TPostgresServer::Unavailable() {
  if (!fs::exists(PgBin / "initdb") || !fs::exists(PgBin / "pg_ctl"))
    return "PostgreSQL 15 is not installed (" + PgBin.string() + ")";
  if (::geteuid() != 0)
    return "not root: cannot run the tools as the postgres user";
  if (RunShell("id -u postgres >/dev/null") != 0)
    return "no postgres user";
  return {};
}

// Every step runs through the shell as the postgres user, and any failure throws with its combined
// output. initdb uses -A trust, so connections need no password. pg_ctl waits up to 60 s for a
// server on a free loopback port, with its socket directory inside the temporary directory.
void TPostgresServer::Start() {
  FDir = MakeTempDir("tarvo-pg");
  const fs::path Data = FDir / "data";
  const std::string Log = (FDir / "server.log").string();
  std::string Output;
  auto Run = [&](const std::string& ACommand) {
    if (RunShell(ACommand, &Output) != 0)
      throw std::runtime_error(ACommand + " failed:\n" + Output);
  };
  Run("chown postgres: '" + FDir.string() + "'");
  Run("runuser -u postgres -- " + (PgBin / "initdb").string() + " -D '" + Data.string() +
      "' -A trust -U postgres --no-sync -E UTF8 --locale=C.UTF-8");
  FPort = FreeLoopbackPort();
  Run("runuser -u postgres -- " + (PgBin / "pg_ctl").string() + " -D '" + Data.string() + "' -l '" +
      Log + "' -w -t 60 -o \"-c listen_addresses=127.0.0.1 -c port=" + std::to_string(FPort) +
      " -c fsync=off -c unix_socket_directories='" + FDir.string() + "'\" start");
  FRunning = true;
}

// A second call does nothing, since FRunning is false and FDir is empty; the destructor relies on
// this.
void TPostgresServer::Stop() {
  if (FRunning) {
    RunShell("runuser -u postgres -- " + (PgBin / "pg_ctl").string() + " -D '" +
             (FDir / "data").string() + "' -m immediate -w stop");
    FRunning = false;
  }
  if (!FDir.empty()) {
    std::error_code Ec;
    fs::remove_all(FDir, Ec);
    FDir.clear();
  }
}

TPostgresServer::~TPostgresServer() {
  Stop();
}

std::string TPostgresServer::ConnectionString(const std::string& ADb) const {
  return "postgresql://host=127.0.0.1 port=" + std::to_string(FPort) + " dbname=" + ADb +
         " user=postgres";
}

} // namespace tarvo::test
