// Several real tarvo-server instances behind a real nginx, configured by the files in deploy/,
// with one throw-away PostgreSQL for all of them.
#pragma once

#include "ServerProcess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvo::test {

// nginx with its own prefix, configuration and temporary folders in a temporary folder. Run by
// root, it runs as nobody: nothing of it needs privileges.
class TNginx {
public:
  TNginx() = default;
  ~TNginx(); // stops it and removes its folder
  TNginx(const TNginx&) = delete;
  TNginx& operator=(const TNginx&) = delete;

  // Empty when nginx can run here, else why not (to skip the test).
  static std::string Unavailable();
  // Renders deploy/tarvo-nginx.conf.in for AUpstreams (ports on 127.0.0.1), starts nginx on a
  // free loopback port and waits until it accepts connections. Throws std::runtime_error with
  // the output of the render script or nginx on failure.
  void Start(const std::vector<unsigned short>& AUpstreams, const std::filesystem::path& ADist);
  void Stop();
  unsigned short Port() const { return FPort; }
  // The rendered configuration and nginx's error log, for failure messages.
  std::string Config() const;
  std::string ErrorLog() const;

private:
  std::filesystem::path FDir;
  pid_t FPid = -1;
  unsigned short FPort = 0;
};

// Three (or ACount) instances with the scale-out app, one PostgreSQL, nginx in front.
class TCluster {
public:
  // Empty when the cluster can run here, else why not.
  static std::string Unavailable();
  // AArgs go to every instance (e.g. {"--test-clock", FILE}); AConfig's members are added to
  // their config.json.
  void Start(int ACount = 3, const std::vector<std::string>& AArgs = {},
             const std::string& AConfig = "{}");
  // Starts instance AIndex again, once it has exited, on the port nginx knows it by.
  bool Restart(size_t AIndex);

  TPostgresServer Pg;
  std::vector<std::unique_ptr<TServerProcess>> Instances;
  TNginx Nginx;

  // The instance with process id APid; nullptr when none.
  TServerProcess* InstanceOf(pid_t APid) const;
};

} // namespace tarvo::test
