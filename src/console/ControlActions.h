// The operator's actions on the console model, in a form any front-end can drive: a state
// snapshot, and commands given as words ("port", "9090") that click the same controls the
// window shows, so a disabled control refuses the command as it refuses a click.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

class TMainForm;

struct TConsoleState {
  // "running" ("draining" while a drain runs), "stopped" or "start failed" once the start-up
  // loading ended; "loading" before.
  std::string State;
  // The listening port while running (the one bound when 0 was asked for), else the edit's.
  int Port = 0;
  int Resource = 0; // 0 local, 1 public, 2 third
  std::string Log;  // "Silence" or "Debug"
  int64_t Sessions = 0;
  int Forms = 0; // the count the caption shows: every form but the console
  int64_t UptimeSeconds = 0;
  std::string Database; // "DB ON" or "DB Off"
  std::vector<std::string> Apps;
  bool Exporting = false;
};

TConsoleState ConsoleStateOf(const TMainForm& AMain);
nlohmann::ordered_json ConsoleStateJson(const TConsoleState& AState);

// What a load balancer or an orchestrator asks of GET /healthz: healthy while the server runs,
// not draining, with its database reachable. The JSON names the state, sessions, database and
// workers.
struct THealth {
  bool Healthy = false;
  nlohmann::ordered_json Json;
};
THealth HealthOf(const TMainForm& AMain);

// GET /metrics: the server's counters and gauges in the Prometheus text format (0.0.4).
std::string MetricsText(const TMainForm& AMain);
// Whether a client may fetch /healthz (AMetrics false) or /metrics. With "metrics_from" set
// only the addresses it lists may fetch either; without it /healthz is open to everyone, for
// load balancers, and /metrics to this machine and the trusted proxies.
bool ProbeAllowed(const TMainForm& AMain, std::string_view AClient, bool AMetrics);

// The version the server was built as.
extern const char* const ServerVersion;

struct TControlResult {
  bool Ok = false;
  std::string Text; // what happened, or why nothing did
  // The close sequence ran: the front-end ends the run once the answer is out.
  bool Quit = false;
};

// The commands and the number of words each takes after its name; for front-ends that check
// a command before sending it.
int ControlCommandArity(const std::string& ACommand); // -1: no such command

// Runs one command on the core thread. "quit" runs the close sequence as if the exit
// confirmation had been answered OK.
TControlResult RunControlCommand(TMainForm& AMain, const std::vector<std::string>& AWords);

// From any thread: runs the command on the core thread and hands the result to ADone there.
void PostControlCommand(TMainForm& AMain, std::vector<std::string> AWords,
                        std::function<void(TControlResult)> ADone);

} // namespace tarvo
