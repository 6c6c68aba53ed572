/*
 * Runs the scale-out test cluster: one throw-away PostgreSQL, several server instances that each
 * carry a copy of the scale app, and nginx in front of their loopback ports. TNginx::Start renders
 * the site file with the deploy script, writes a main nginx.conf around it in a temporary folder,
 * and forks nginx as a foreground child. TCluster::Start must start PostgreSQL first, because its
 * connection string goes into every instance's config, and nginx last, once all upstream ports are
 * known. Stop, called by the destructor, kills nginx, waits for it and deletes the folder.
 */
#include "Cluster.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarvo::test {

namespace {

const fs::path NginxBinary = "/usr/sbin/nginx";

std::string Quoted(const fs::path& APath) {
  // Single quotes keep each path one word in the shell command lines built below.
  return "'" + APath.string() + "'";
}

} // namespace

// --- nginx ---

std::string TNginx::Unavailable() {
  if (::access(NginxBinary.c_str(), X_OK) != 0)
    return "nginx is not installed (" + NginxBinary.string() + ")";
  return {};
}

void TNginx::Start(const std::vector<unsigned short>& AUpstreams, const fs::path& ADist) {
  // mkdtemp overwrites the XXXXXX in place, so the template must be a writable array, not a string
  // literal.
  char Template[] = "/tmp/tarvo-nginx-XXXXXX";
  if (!::mkdtemp(Template))
    throw std::runtime_error("mkdtemp failed");
  FDir = Template;
  fs::create_directories(FDir / "logs");
  fs::create_directories(FDir / "temp");
  // A copy nginx's unprivileged workers can read wherever the build lives (a clone in a
  // private temporary folder, a home folder of mode 0700).
  fs::copy(ADist, FDir / "dist", fs::copy_options::recursive);

  FPort = FreeLoopbackPort();
  std::string Command = Quoted(fs::path(TARVO_DEPLOY_DIR) / "render-nginx-conf") +
                        " --listen 127.0.0.1:" + std::to_string(FPort) + " --dist " +
                        Quoted(FDir / "dist") + " --access-log " + Quoted(FDir / "logs/access.log");
  for (unsigned short Port : AUpstreams)
    Command += " 127.0.0.1:" + std::to_string(Port);
  std::string Output;
  // Whatever RunShell gathered in Output becomes part of the exception message.
  if (RunShell(Command + " > " + Quoted(FDir / "tarvo.conf"), &Output) != 0)
    throw std::runtime_error(Command + " failed:\n" + Output);

  // What a distribution's nginx.conf gives around the site's file, in this folder.
  const std::string Dir = FDir.string();
  // "daemon off" keeps nginx in the forked child, so FPid is nginx itself and kill and waitpid in
  // Stop reach it; the pid file, logs and temp paths all stay inside FDir.
  std::ofstream(FDir / "nginx.conf")
      << "daemon off;\nworker_processes 1;\npid " << Dir << "/nginx.pid;\n"
      << "error_log " << Dir << "/logs/error.log warn;\n"
      << "events { worker_connections 1024; }\n"
      << "http {\n  include /etc/nginx/mime.types;\n  default_type application/octet-stream;\n"
      << "  access_log off;\n"
      << "  client_body_temp_path " << Dir << "/temp/body;\n"
      << "  proxy_temp_path " << Dir << "/temp/proxy;\n"
      << "  fastcgi_temp_path " << Dir << "/temp/fastcgi;\n"
      << "  uwsgi_temp_path " << Dir << "/temp/uwsgi;\n"
      << "  scgi_temp_path " << Dir << "/temp/scgi;\n"
      << "  include " << Dir << "/tarvo.conf;\n}\n";

  uid_t Uid = ::geteuid();
  gid_t Gid = ::getegid();
  // As root, nginx runs as nobody, and the chown lets nobody's workers write the logs and temp
  // folders.
  if (Uid == 0) {
    const passwd* Nobody = ::getpwnam("nobody");
    if (!Nobody)
      throw std::runtime_error("no user nobody to run nginx as");
    Uid = Nobody->pw_uid;
    Gid = Nobody->pw_gid;
    if (RunShell("chown -R " + std::to_string(Uid) + ":" + std::to_string(Gid) + " " + Quoted(FDir),
                 &Output) != 0)
      throw std::runtime_error("chown failed: " + Output);
  }
  const std::string Prefix = Dir + "/", Conf = Dir + "/nginx.conf";
  const std::string Log = Dir + "/logs/stderr.log";
  FPid = ::fork();
  if (FPid < 0)
    throw std::runtime_error("fork failed");
  if (FPid == 0) {
    // Only async-signal-safe calls from here on.
    const int Out = ::open(Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (Out >= 0) {
      ::dup2(Out, 1);
      ::dup2(Out, 2);
    }
    // setgroups and setgid come before setuid, because once the uid is dropped the process may no
    // longer change its groups; exit 126 marks a failed drop, 127 a failed exec.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(Gid) != 0 || ::setuid(Uid) != 0))
      ::_exit(126);
    ::execl(NginxBinary.c_str(), "nginx", "-p", Prefix.c_str(), "-c", Conf.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Polls up to 200 times with 50 ms pauses, checking first whether nginx has already exited.
  for (int Try = 0; Try < 200; ++Try) {
    int Status = 0;
    if (::waitpid(FPid, &Status, WNOHANG) == FPid) {
      // The child has been reaped here, so clearing FPid keeps Stop from signalling or waiting on
      // a stale pid.
      FPid = -1;
      throw std::runtime_error("nginx exited at start:\n" + ReadFile(Log) + ErrorLog());
    }
    if (const int Fd = ConnectLoopback(FPort, std::chrono::seconds(60)); Fd >= 0) {
      ::close(Fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("nginx does not listen on " + std::to_string(FPort) + ":\n" +
                           ReadFile(Log) + ErrorLog());
}

void TNginx::Stop() {
  // Both branches reset their member, so Stop may run twice, as it does when called explicitly and
  // then by the destructor.
  if (FPid > 0) {
    ::kill(FPid, SIGTERM);
    int Status = 0;
    ::waitpid(FPid, &Status, 0);
    FPid = -1;
  }
  if (!FDir.empty()) {
    // The error_code overload keeps a failed removal from throwing inside the destructor.
    std::error_code Ec;
    fs::remove_all(FDir, Ec);
    FDir.clear();
  }
}

TNginx::~TNginx() {
  Stop();
}

std::string TNginx::Config() const {
  return ReadFile(FDir / "tarvo.conf");
}

std::string TNginx::ErrorLog() const {
  return ReadFile(FDir / "logs/error.log");
}

// --- The cluster ---

std::string TCluster::Unavailable() {
  // The checks run in order and return the first reason found.
  if (std::string Why = TNginx::Unavailable(); !Why.empty())
    return Why;
  if (std::string Why = TPostgresServer::Unavailable(); !Why.empty())
    return Why;
  if (!fs::exists(fs::path(TARVO_SCALE_APP)))
    return std::string("the scale-out app is not built: ") + TARVO_SCALE_APP;
  return {};
}

void TCluster::Start(int ACount, const std::vector<std::string>& AArgs,
                     const std::string& AConfig) {
  Pg.Start();
  // The instances' own config.json, as deploy/ suggests it: the shared database, and nginx's
  // address exempt from the per-address connection cap.
  nlohmann::json Json = {{"connectionstring", Pg.ConnectionString()},
                         // One worker per app: the app names its process, and the test counts
                         // one per instance.
                         {"workers_per_app", 1},
                         {"trusted_proxies", {"127.0.0.1"}}};
  // update replaces top-level keys, so AConfig can override the defaults above; for example
  // {"drain_timeout":120} just adds a key. parse throws on invalid JSON.
  Json.update(nlohmann::json::parse(AConfig));
  const std::string Config = Json.dump();
  std::vector<unsigned short> Ports;
  for (int I = 0; I < ACount; ++I) {
    auto S = std::make_unique<TServerProcess>(
        TServerOptions{.Args = AArgs, .ConfigJson = Config, .LinkApps = false});
    fs::create_directories(S->Home() / "apps");
    // LinkApps is false, so each home gets its own copy of the app as apps/scale.dll.
    fs::copy_file(TARVO_SCALE_APP, S->Home() / "apps/scale.dll");
    if (!S->Start())
      throw std::runtime_error("instance " + std::to_string(I) + " did not start:\n" + S->Stderr());
    Ports.push_back(S->Port());
    Instances.push_back(std::move(S));
  }
  Nginx.Start(Ports, TServerProcess::BuildHome() / "dist");
}

bool TCluster::Restart(size_t AIndex) {
  TServerProcess& S = *Instances.at(AIndex);
  // When AppendPort is set, the current port is pinned as an explicit argument and the flag is
  // cleared, so the restarted instance binds the port nginx already has and later restarts do not
  // append it again.
  if (TServerOptions& O = S.Options(); O.AppendPort) {
    O.AppendPort = false;
    O.Args.push_back(std::to_string(S.Port()));
  }
  return S.Start();
}

TServerProcess* TCluster::InstanceOf(pid_t APid) const {
  // A pid matches an instance's main process or one of its workers; the first match wins.
  for (const auto& S : Instances)
    if (S->Pid() == APid || S->IsWorker(APid))
      return S.get();
  return nullptr;
}

} // namespace tarvo::test
