/*
 * Defines the process-wide settings declared in the header, with their defaults, and keeps a
 * replaceable monotonic clock measured from a start point. Session times read that clock as
 * seconds since the start. SetClockSource swaps the source and re-bases the start, so elapsed time
 * begins at zero under the new source. The diagnostic calls forward text to the installed sinks
 * and drop it when none is set.
 */
#include "qxVars.h"

#include <chrono>
#include <cmath>

namespace tarvo {

std::string ExeDir;
int32_t ServerPort = 80;
int ResourceMode = 0;
const char* const PublicResourceBase = "https://cdn.tarvo-server.org/dist";
std::array<std::string, 3> ResourceBases = {"dist", PublicResourceBase, PublicResourceBase};
std::string UploadDir = "upload/";
int32_t MaxUploadSize = 60;
TUploadAccess UploadAccess = uaNone;
// 256 << 20 is 268435456 bytes (256 MiB); the shift is done in int64_t so that the 4 << 30 on the
// next line cannot overflow a 32-bit int.
int64_t UploadQuotaSession = int64_t{256} << 20;
int64_t UploadQuotaTotal = int64_t{4} << 30;
int64_t FormHandlerMaxBytes = int64_t{1} << 20;
int64_t MaxSessions = 100000;
int64_t LiveSessions = 0;
nlohmann::ordered_json ServerConfig = nlohmann::ordered_json::object();
bool AppCodeRunsHere = true;

std::vector<TQXVclDLL> VclDlls;
std::vector<TQXAppDLL> AppDlls;

std::function<void(std::string_view)> LogSink;
std::function<void(std::string_view)> MonitorSink;

const std::string& SelectedResourceBase() {
  // Any ResourceMode outside 0..2 falls back to index 0; for example, mode 5 selects the local
  // base.
  return ResourceBases[static_cast<size_t>(ResourceMode >= 0 && ResourceMode <= 2 ? ResourceMode : 0)];
}

namespace {
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
std::function<double()> GClock = SteadySeconds;
// Taken during static initialisation; ResetStartTime or SetClockSource moves it later.
double GStart = SteadySeconds();
} // namespace

void SetClockSource(std::function<double()> ASource) {
  // An empty function restores the steady clock instead of leaving GClock uncallable.
  GClock = ASource ? std::move(ASource) : SteadySeconds;
  GStart = GClock();
}

void ResetStartTime() { GStart = GClock(); }

double ElapsedSeconds() { return GClock() - GStart; }

int32_t ElapsedSecondsRounded() {
  // For example, 2.5 s rounds to 2 and 3.5 s rounds to 4.
  return static_cast<int32_t>(std::nearbyint(ElapsedSeconds())); // default mode: ties to even
}

void WriteLog(std::string_view AText) {
  if (LogSink)
    LogSink(AText);
}

void SendToMonitor(std::string_view AText) {
  if (MonitorSink)
    MonitorSink(AText);
}

} // namespace tarvo
