/*
 * Counts answered requests, event latencies, cap hits and lifecycle events into fixed slots of the
 * process-wide Metrics, and renders them as Prometheus text. Answered maps a status line to a code
 * slot (0 when it cannot be parsed or is out of range) and also counts a 413 from an upload or the
 * form handler as a quota cap. EventTook drops a duration into the first bucket whose bound it
 * does not exceed. Write walks the slots in enum order, skipping request code slots that were
 * never hit. The free helpers let other callers write further families with the same head, value
 * and label escaping.
 */
#include "Metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarvo {

// The process's one instance; its counters start at zero through the members' braced initializers.
TMetrics Metrics;

namespace {
// Indexed by TRequestKind, so the order must match the enum; rkHeart is written as "heartbeat".
constexpr std::string_view KindNames[rkKindCount] = {"other",  "static",    "page",   "init",
                                                     "event",  "heartbeat", "direct", "upload",
                                                     "beacon", "form",      "probe"};
// Indexed by TCapKind, in enum order.
constexpr std::string_view CapNames[ckCapCount] = {
    "clients",     "connections_per_address", "body_bytes", "body_rate",
    "sessions",    "sessions_per_address",    "init_data",  "upload_quota",
    "form_handler"};

// Reads at most the first three characters as a number. "404 Not Found" gives 404, while "99 x",
// "600 y", "" or "OK" give 0, the slot that Write labels "other".
int StatusCode(std::string_view AStatus) {
  int Code = 0;
  auto R =
      std::from_chars(AStatus.data(), AStatus.data() + std::min<size_t>(3, AStatus.size()), Code);
  return R.ec == std::errc() && Code >= 100 && Code < TMetrics::MaxStatus ? Code : 0;
}

// NaN and the infinities take the Prometheus spellings, which differ from the lowercase ones
// to_chars would print.
void AppendNumber(std::string& AOut, double AValue) {
  if (std::isnan(AValue)) {
    AOut += "NaN";
    return;
  }
  if (std::isinf(AValue)) {
    AOut += AValue > 0 ? "+Inf" : "-Inf";
    return;
  }
  // Fixed notation: "0.0005", not "5e-04", in the bucket bounds people read.
  char Buf[400];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, AValue, std::chars_format::fixed);
  AOut.append(Buf, R.ptr);
}
} // namespace

std::string_view RequestKindName(TRequestKind AKind) {
  // Values out of range fall back to "other" rather than reading past the table.
  return AKind < rkKindCount ? KindNames[AKind] : "other";
}

std::string_view CapName(TCapKind AKind) {
  return AKind < ckCapCount ? CapNames[AKind] : "other";
}

void TMetrics::Answered(TRequestKind AKind, std::string_view AStatus, uint64_t ABytes) noexcept {
  // A kind out of range is counted as rkOther, so the Requests index stays in bounds.
  const TRequestKind K = AKind < rkKindCount ? AKind : rkOther;
  const int Code = StatusCode(AStatus);
  Add(Requests[K][Code]);
  // Quotas refuse in the worker that holds the session; the server sees their answers.
  if (Code == 413 && (K == rkUpload || K == rkForm))
    Cap(K == rkUpload ? ckUploadQuota : ckFormHandler);
  // A zero-byte answer skips the atomic add.
  if (ABytes)
    Add(ResponseBytes[K], ABytes);
}

void TMetrics::EventTook(std::chrono::nanoseconds ATime) noexcept {
  const double Seconds = std::chrono::duration<double>(ATime).count();
  size_t I = 0;
  // A linear search finds the first bound not below the time. For 0.003 s it passes 0.0005, 0.001
  // and 0.0025 and stops at 0.005, index 3. Anything above 10 s lands in the last, overflow slot,
  // index 14.
  while (I < LatencyBounds.size() && Seconds > LatencyBounds[I])
    ++I;
  Add(EventLatency[I]);
  // A negative duration adds nothing to the sum but is still counted in the first bucket.
  Add(EventLatencyNanos, static_cast<uint64_t>(std::max<int64_t>(0, ATime.count())));
}

void WriteMetricHead(std::string& AOut, std::string_view AName, std::string_view AType,
                     std::string_view AHelp) {
  AOut.append("# HELP ").append(AName).append(" ").append(AHelp).append("\n");
  AOut.append("# TYPE ").append(AName).append(" ").append(AType).append("\n");
}

void WriteMetricValue(std::string& AOut, std::string_view AName, std::string_view ALabels,
                      double AValue) {
  AOut.append(AName);
  if (!ALabels.empty())
    AOut.append("{").append(ALabels).append("}");
  AOut += ' ';
  AppendNumber(AOut, AValue);
  AOut += '\n';
}

std::string MetricLabelValue(std::string_view AValue) {
  std::string Out;
  Out.reserve(AValue.size());
  for (char C : AValue) {
    if (C == '\\')
      Out += "\\\\";
    else if (C == '"')
      Out += "\\\"";
    else if (C == '\n')
      Out += "\\n";
    else
      Out += C;
  }
  return Out;
}

void TMetrics::Write(std::string& AOut) const {
  auto Counter = [&](std::string_view AName, std::string_view AHelp, const TCounter& C) {
    WriteMetricHead(AOut, AName, "counter", AHelp);
    WriteMetricValue(AOut, AName, {}, static_cast<double>(Read(C)));
  };

  WriteMetricHead(AOut, "tarvo_http_requests_total", "counter",
                  "HTTP requests answered, by kind, status code and status class.");
  // Only nonzero code slots are written, so only the codes seen appear.
  for (int K = 0; K < rkKindCount; ++K)
    for (int Code = 0; Code < MaxStatus; ++Code) {
      const uint64_t N = Read(Requests[K][Code]);
      if (!N)
        continue;
      std::string Labels = "kind=\"";
      Labels.append(KindNames[K]).append("\",code=\"");
      Labels.append(Code ? std::to_string(Code) : "other").append("\",class=\"");
      // The class comes from integer division: 404 gives "4xx".
      Labels.append(Code ? std::to_string(Code / 100) + "xx" : "other").append("\"");
      WriteMetricValue(AOut, "tarvo_http_requests_total", Labels, static_cast<double>(N));
    }

  WriteMetricHead(AOut, "tarvo_http_response_bytes_total", "counter",
                  "Body bytes of the answers, by request kind; page and init are the pages.");
  for (int K = 0; K < rkKindCount; ++K)
    WriteMetricValue(AOut, "tarvo_http_response_bytes_total",
                     "kind=\"" + std::string(KindNames[K]) + "\"",
                     static_cast<double>(Read(ResponseBytes[K])));

  WriteMetricHead(AOut, "tarvo_event_duration_seconds", "histogram",
                  "Time from an event's request to its answer, as the server process sees it.");
  // Buckets are cumulative: each le line carries every event at or below its bound. The last one,
  // +Inf, equals the total, which is reused as _count.
  uint64_t Cumulative = 0;
  for (size_t I = 0; I < EventLatency.size(); ++I) {
    Cumulative += Read(EventLatency[I]);
    std::string Le = "+Inf";
    if (I < LatencyBounds.size()) {
      Le.clear();
      AppendNumber(Le, LatencyBounds[I]);
    }
    WriteMetricValue(AOut, "tarvo_event_duration_seconds_bucket", "le=\"" + Le + "\"",
                     static_cast<double>(Cumulative));
  }
  WriteMetricValue(AOut, "tarvo_event_duration_seconds_sum", {},
                   static_cast<double>(Read(EventLatencyNanos)) / 1e9);
  WriteMetricValue(AOut, "tarvo_event_duration_seconds_count", {}, static_cast<double>(Cumulative));

  WriteMetricHead(AOut, "tarvo_caps_hit_total", "counter",
                  "Clients or requests turned away by a cap, by cap.");
  // Every cap is written, even at zero, unlike the request codes.
  for (int C = 0; C < ckCapCount; ++C)
    WriteMetricValue(AOut, "tarvo_caps_hit_total", "cap=\"" + std::string(CapNames[C]) + "\"",
                     static_cast<double>(Read(Caps[C])));

  Counter("tarvo_sessions_created_total", "Sessions created since the server started.",
          SessionsCreated);
  Counter("tarvo_worker_starts_total", "Worker processes started.", WorkersStarted);
  Counter("tarvo_worker_crashes_total",
          "Worker processes that died or were killed for leaving a request unanswered.",
          WorkerCrashes);
  Counter("tarvo_worker_kills_total",
          "Of those, workers the server killed: no answer within app_timeout, a broken channel.",
          WorkerKills);
  Counter("tarvo_app_reloads_total", "New builds of apps taken up while running.", AppReloads);
  Counter("tarvo_database_errors_total",
          "Failures of the server's own database connection (opening it at start).",
          DatabaseErrors);
}

} // namespace tarvo
