/*
 * Defaults for the host's settings, which start-up then overwrites; SelectedResourceBase picks one
 * of three resource bases by ResourceMode.
 */
#include "HostSettings.h"

namespace tarvo {

std::string ExeDir;
int32_t ServerPort = 80;
int ResourceMode = 0;
const char* const PublicResourceBase = "https://cdn.tarvo-server.org/dist";
std::array<std::string, 3> ResourceBases = {"dist", PublicResourceBase, PublicResourceBase};
std::string UploadDir = "upload/";
int32_t MaxUploadSize = 60;
int64_t MaxSessions = 100000;
bool LogValues = false;
bool AccessLog = false;
std::string AppPageHeaders =
    "X-Frame-Options: SAMEORIGIN\r\nContent-Security-Policy: frame-ancestors 'self'\r\n";
int64_t LiveSessions = 0;
nlohmann::ordered_json ServerConfig = nlohmann::ordered_json::object();
bool AppCodeRunsHere = true;
int32_t InstanceId = 0;
bool Draining = false;
TUploadAccess UploadAccess = uaNone;
// The shifts give 256 MiB per session, 4 GiB in total and 1 MiB for FormHandler.txt.
int64_t UploadQuotaSession = int64_t{256} << 20;
int64_t UploadQuotaTotal = int64_t{4} << 30;
int64_t FormHandlerMaxBytes = int64_t{1} << 20;

const std::string& SelectedResourceBase() {
  // Any ResourceMode outside 0..2 reads index 0, never past the array.
  return ResourceBases[static_cast<size_t>(ResourceMode >= 0 && ResourceMode <= 2 ? ResourceMode : 0)];
}

} // namespace tarvo
