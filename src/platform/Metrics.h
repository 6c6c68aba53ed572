// Process-wide counters for GET /metrics. Every update is one relaxed atomic add on a fixed
// slot, so the request path takes no lock and allocates nothing; the exposition reads them
// without stopping anyone. Each process has its own: the server's are what it sees of its
// requests, sessions and workers.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

// What a request was for, as the router sorted it. A connection starts each request as
// rkOther; the default document handling makes it rkStatic.
enum TRequestKind : uint8_t {
  rkOther,
  rkStatic, // files of the home (dist/, images …)
  rkPage,   // an app's address: the page that starts a session
  rkInit,   // "init": a new session and its whole page
  rkEvent,  // an event or a dialog's answer
  rkHeart,  // heartbeats
  rkDirect, // a direct call into an app library
  rkUpload, // uploads and their downloads
  rkBeacon, // a closing tab's /_close
  rkForm,   // /cgi-bin/FormHandler
  rkProbe,  // /healthz and /metrics
  rkKindCount
};
std::string_view RequestKindName(TRequestKind AKind);

// The caps that turn a client or a request away.
enum TCapKind : uint8_t {
  ckClients,               // the server's client cap
  ckConnectionsPerAddress, // "max_connections_per_address"
  ckBodyBytes,             // "max_body_bytes_total" / "max_body_bytes_per_address"
  ckBodyRate,              // "body_min_rate" / "body_deadline_rate"
  ckSessions,              // "max_sessions"
  ckSessionsPerAddress,    // "max_sessions_per_address"
  ckInitData,              // "max_init_cookie_bytes" / "max_init_params_bytes", bad figures
  ckUploadQuota,           // "upload_quota_session" / "upload_quota_total", "max_upload_size"
  ckFormHandler,           // "form_handler_max_bytes"
  ckCapCount
};
std::string_view CapName(TCapKind AKind);

struct TMetrics {
  using TCounter = std::atomic<uint64_t>;
  static constexpr int MaxStatus = 600;
  // Upper bounds of the event latency buckets, in seconds; one more bucket takes the rest.
  static constexpr std::array<double, 14> LatencyBounds = {
      0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

  std::array<std::array<TCounter, MaxStatus>, rkKindCount> Requests{};
  std::array<TCounter, rkKindCount> ResponseBytes{};
  std::array<TCounter, LatencyBounds.size() + 1> EventLatency{};
  TCounter EventLatencyNanos{0};
  std::array<TCounter, ckCapCount> Caps{};
  TCounter SessionsCreated{0};
  TCounter WorkersStarted{0};
  TCounter WorkerCrashes{0};  // died or was killed for hanging
  TCounter WorkerKills{0};    // of those, killed by the server (no answer, broken channel)
  TCounter AppReloads{0};     // new builds of apps taken up
  TCounter DatabaseErrors{0}; // failures the server process met opening or probing its database

  // One answered request. AStatus is the HTTP status line ("200 OK"); ABytes the body sent.
  void Answered(TRequestKind AKind, std::string_view AStatus, uint64_t ABytes) noexcept;
  void EventTook(std::chrono::nanoseconds ATime) noexcept;
  void Cap(TCapKind AKind) noexcept { Caps[AKind].fetch_add(1, std::memory_order_relaxed); }
  static void Add(TCounter& ACounter, uint64_t AN = 1) noexcept {
    ACounter.fetch_add(AN, std::memory_order_relaxed);
  }
  static uint64_t Read(const TCounter& ACounter) noexcept {
    return ACounter.load(std::memory_order_relaxed);
  }

  // The counters in the Prometheus text format (0.0.4), each family with its HELP and TYPE.
  void Write(std::string& AOut) const;
};

extern TMetrics Metrics;

// Helpers for writing further families in the same format.
void WriteMetricHead(std::string& AOut, std::string_view AName, std::string_view AType,
                     std::string_view AHelp);
void WriteMetricValue(std::string& AOut, std::string_view AName, std::string_view ALabels,
                      double AValue);
// A label value escaped as the format wants: backslash, double quote and line feed.
std::string MetricLabelValue(std::string_view AValue);

} // namespace tarvo
