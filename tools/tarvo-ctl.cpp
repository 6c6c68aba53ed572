// tarvo-ctl: runs one console command on a server through the control socket in its home.
#include <nlohmann/json.hpp>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Printed to stdout for --help or -h, and to stderr after the reason for a bad command line.
const char* const Usage = R"(Usage: tarvo-ctl [--home DIR] [--timeout SECONDS] COMMAND [ARGUMENT]

Runs a console command on the Tarvo Server whose home is DIR (default: the folder of this
program), through the socket tarvo.ctl there.

  status                      the console's state, as one JSON object: state, port, pid,
                              version, listen address, sessions, request counts, database,
                              and each app's workers
  stop | start                stop listening, or listen again on the port shown
  port N                      the port for the next start (only while stopped)
  resource local|public|third where pages fetch their browser libraries
  log debug|silence           the log mode
  clear                       empty the log pane
  export                      write the static pages of the apps that allow it (refused
                              when none does)
  quit                        close the server as its console's OK would
  drain                       take no new session (nginx sends new tabs to the other
                              instances); close as quit does once the last session here
                              ended, at the latest after "drain_timeout" seconds

Exits with 0 when the command was carried out, 1 when the server refused it or no server
answers on that home, 2 for a bad command line. --timeout (default 120) bounds the wait.
)";

// Each command and how many words must follow it; main rejects a name missing here with exit 2,
// and so does a wrong count: "port 8080" passes with one word after the name, while "port" alone
// fails.
const std::map<std::string, int> Arity = {{"status", 0},   {"stop", 0}, {"start", 0}, {"port", 1},
                                          {"resource", 1}, {"log", 1},  {"clear", 0}, {"export", 0},
                                          {"quit", 0},     {"drain", 0}};

// Every bad command line ends here: the reason, then the whole usage text, on stderr, and 2 as the
// exit code.
int BadUsage(const std::string& AWhy) {
  std::cerr << "tarvo-ctl: " << AWhy << "\n" << Usage;
  return 2;
}

// Resolves /proc/self/exe so the real folder of the binary is found, even when it was started
// through a link or the PATH. If readlink fails it falls back to argv[0], and a name with no
// slash, such as "tarvo-ctl", gives ".".
std::string ProgramFolder(const char* AArgv0) {
  char Buf[PATH_MAX];
  ssize_t N = ::readlink("/proc/self/exe", Buf, sizeof Buf - 1);
  std::string P = N > 0 ? std::string(Buf, static_cast<size_t>(N)) : std::string(AArgv0);
  size_t Slash = P.rfind('/');
  return Slash == std::string::npos ? "." : P.substr(0, Slash);
}

// Exit code 1, for both a refused command and a server that cannot be reached.
int Fail(const std::string& AWhy) {
  std::cerr << "tarvo-ctl: " << AWhy << std::endl;
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  std::string Home;
  int Timeout = 120;
  std::vector<std::string> Words;
  for (int I = 1; I < argc; ++I) {
    std::string A = argv[I];
    if (A == "--help" || A == "-h") {
      std::cout << Usage;
      return 0;
    }
    // Options count only before the first command word, so "--home" given after "port" is taken as
    // the port argument and then rejected by the server. --help counts anywhere.
    if (Words.empty() && (A == "--home" || A == "--timeout")) {
      if (I + 1 >= argc)
        return BadUsage(A + " needs a value");
      std::string V = argv[++I];
      if (A == "--home") {
        Home = V;
      } else {
        char* End = nullptr;
        // End must reach the end of the text, so "30s" is refused. The range 1 to 86400 keeps
        // Timeout * 1000 within an int for poll (86,400,000 at most).
        long T = std::strtol(V.c_str(), &End, 10);
        if (V.empty() || *End || T < 1 || T > 86400)
          return BadUsage("--timeout takes a number of seconds (1 to 86400)");
        Timeout = static_cast<int>(T);
      }
      continue;
    }
    Words.push_back(A);
  }
  if (Words.empty())
    return BadUsage("no command given");
  auto It = Arity.find(Words[0]);
  if (It == Arity.end())
    return BadUsage("unknown command \"" + Words[0] + "\"");
  // Words[0] is the command, so the words after it must match its arity; "clear now" is refused
  // with "clear takes no argument".
  if (static_cast<int>(Words.size()) - 1 != It->second)
    return BadUsage(Words[0] + (It->second ? " takes one argument" : " takes no argument"));
  // Without --home the server is looked for in the folder of this program.
  if (Home.empty())
    Home = ProgramFolder(argv[0]);

  // Connected by its name inside the home: a socket address holds at most 107 bytes.
  if (::chdir(Home.c_str()) != 0)
    return Fail("no server on " + Home + ": " + std::strerror(errno));
  // SOCK_CLOEXEC keeps the descriptor out of any program started through exec.
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0)
    return Fail(std::string("socket: ") + std::strerror(errno));
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  // A relative name, resolved against the home after the chdir above.
  std::snprintf(Addr.sun_path, sizeof Addr.sun_path, "%s", "tarvo.ctl");
  // errno is saved at once because building the message can change it. ENOENT means no socket
  // file, ECONNREFUSED a file that no server listens on.
  if (::connect(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0) {
    const int E = errno;
    if (E == ENOENT)
      return Fail("no server on " + Home + " (no tarvo.ctl there)");
    if (E == ECONNREFUSED)
      return Fail("no server on " + Home + " (tarvo.ctl is left from a server that ended)");
    return Fail("cannot reach the server on " + Home + ": " + std::strerror(E));
  }

  // The command goes as a JSON array of strings ending in a newline, e.g. ["port","8080"]; the
  // argument stays a string.
  const std::string Request = nlohmann::json(Words).dump() + "\n";
  // Loops until every byte is written, retrying after EINTR. MSG_NOSIGNAL makes a closed peer an
  // error return instead of SIGPIPE, which would end the process without a message.
  for (size_t Sent = 0; Sent < Request.size();) {
    ssize_t N = ::send(Fd, Request.data() + Sent, Request.size() - Sent, MSG_NOSIGNAL);
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0)
      return Fail(std::string("the server closed the connection: ") + std::strerror(errno));
    Sent += static_cast<size_t>(N);
  }

  // The answer is one line; the server closes the connection after it.
  std::string Reply;
  char Buf[4096];
  // Reads until end of file (N == 0) or a read error. Each poll waits up to Timeout seconds, so
  // the limit applies to each wait for data, not to the whole reply.
  for (;;) {
    pollfd P{Fd, POLLIN, 0};
    int R = ::poll(&P, 1, Timeout * 1000);
    if (R < 0 && errno == EINTR)
      continue;
    if (R == 0)
      return Fail("no answer from the server on " + Home + " within " + std::to_string(Timeout) +
                  " s");
    ssize_t N = ::read(Fd, Buf, sizeof Buf);
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0)
      break;
    Reply.append(Buf, static_cast<size_t>(N));
  }
  ::close(Fd);

  // Parsing with exceptions off yields a discarded value for a cut or malformed reply; that value
  // is no object, so it takes the error branch below.
  auto J = nlohmann::json::parse(Reply, nullptr, false);
  if (!J.is_object() || !J.contains("ok") || !J["ok"].is_boolean() || !J.contains("text") ||
      !J["text"].is_string())
    return Fail("the server on " + Home + " gave no answer it could read");
  const std::string Text = J["text"].get<std::string>();
  // A refusal prints the server's text on stderr and exits 1; success prints it on stdout and
  // exits 0.
  if (!J["ok"].get<bool>())
    return Fail(Text);
  std::cout << Text << std::endl;
  return 0;
}
