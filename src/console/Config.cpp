/*
 * Reads config.json, writes it back, and turns single keys into values. ReadConfigFile decodes the
 * bytes through ConfigTextFromBytes and accepts only a JSON object. WriteConfigFile replaces the
 * file through a temporary named after this process's pid. RemoveStaleConfigTemps deletes such
 * temporaries when their writer is judged gone through kill and /proc. ConfigInt and ConfigText
 * fall back to 0 or empty text instead of failing.
 */
#include "Config.h"

#include "TextCodings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tarvo {

namespace {
// Gives the first line of /proc/<pid>/comm, the process's command name. It is empty when that
// cannot be read, for example after the process has ended.
std::string ProcessName(const std::string& AProcDir) {
  std::ifstream In(AProcDir + "/comm");
  std::string Name;
  std::getline(In, Name);
  return Name;
}

// Whether the process that named a temporary may still be writing it: alive, and running this
// program. Our own pid is a former process's: this one has written nothing yet.
bool WriterMayRun(pid_t APid) {
  if (APid == ::getpid())
    return false;
  // Signal 0 only tests for existence. Success, or EPERM for a process of another user, means the
  // pid is in use.
  if (::kill(APid, 0) != 0 && errno != EPERM)
    return false;
  const std::string Theirs = ProcessName("/proc/" + std::to_string(APid));
  // An unreadable name counts as possibly running, so a doubtful temporary is kept.
  return Theirs.empty() || Theirs == ProcessName("/proc/self");
}
} // namespace

std::string ConfigTextFromBytes(std::string_view ABytes) {
  // The marks are tested in this order; the last argument is true for big-endian FE FF.
  if (ABytes.starts_with("\xEF\xBB\xBF"))
    return qxUtf8(ABytes.substr(3));
  if (ABytes.starts_with("\xFF\xFE"))
    return qxUtf16BytesToUtf8(ABytes.substr(2), false);
  if (ABytes.starts_with("\xFE\xFF"))
    return qxUtf16BytesToUtf8(ABytes.substr(2), true);
  return qxUtf8(ABytes);
}

TConfigRead ReadConfigFile(const std::string& APath, nlohmann::ordered_json& AConfig,
                           std::string& AError) {
  std::error_code Ec;
  // An error from exists also reads as absent.
  if (!std::filesystem::exists(APath, Ec))
    return TConfigRead::Absent;
  std::ifstream In(APath, std::ios::binary);
  std::ostringstream Bytes;
  if (!In || !(Bytes << In.rdbuf()) || In.bad()) {
    // An empty file also lands here (nothing to copy): it is not a JSON object either.
    AError = APath + ": cannot be read or is empty";
    return TConfigRead::Unreadable;
  }
  // Parsing without exceptions gives a discarded value on bad JSON, which is tested next.
  auto J = nlohmann::ordered_json::parse(ConfigTextFromBytes(Bytes.str()), nullptr, false);
  if (J.is_discarded()) {
    AError = APath + ": not valid JSON";
    return TConfigRead::Unreadable;
  }
  if (!J.is_object()) {
    AError = APath + ": not a JSON object";
    return TConfigRead::Unreadable;
  }
  AConfig = std::move(J);
  return TConfigRead::Loaded;
}

void WriteConfigFile(const std::string& APath, const nlohmann::ordered_json& AConfig) {
  const std::string Text = qxDumpIndented(AConfig);
  // For example "config.json.tmp1234". Staying in the same folder keeps the rename atomic, and the
  // pid suffix is what RemoveStaleConfigTemps parses back.
  const std::string Temp = APath + ".tmp" + std::to_string(::getpid());
  // Fail takes errno before unlink can change it, removes the temporary and throws. FailOpen first
  // closes the descriptor, keeping errno across close.
  auto Fail = [&](const char* What) {
    std::error_code Ec(errno, std::system_category());
    ::unlink(Temp.c_str());
    throw std::system_error(Ec, std::string(What) + " " + Temp);
  };
  // A file that exists keeps its mode and owner (a config holding a database password is
  // often 0640); the temporary is owner-only until it has them.
  struct stat Old {};
  const bool Existed = ::stat(APath.c_str(), &Old) == 0;
  // O_NOFOLLOW refuses a symbolic link at the temporary's name. A new file gets 0644, less the
  // umask.
  int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                  Existed ? 0600 : 0644);
  if (Fd < 0)
    throw std::system_error(errno, std::system_category(), "create " + Temp);
  auto FailOpen = [&](const char* What) {
    int Saved = errno;
    ::close(Fd);
    errno = Saved;
    Fail(What);
  };
  if (Existed) {
    // fchown is called only when the owner or group differ, so rewriting one's own file needs no
    // privilege.
    if ((Old.st_uid != ::geteuid() || Old.st_gid != ::getegid()) &&
        ::fchown(Fd, Old.st_uid, Old.st_gid) != 0)
      FailOpen("keep the owner of config.json on");
    if (::fchmod(Fd, Old.st_mode & 07777) != 0)
      FailOpen("keep the mode of config.json on");
  }
  // write may take less than asked, so the loop resumes at Done and retries on EINTR.
  for (size_t Done = 0; Done < Text.size();) {
    ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0 && errno == EINTR)
      continue;
    if (N < 0)
      FailOpen("write");
    Done += static_cast<size_t>(N);
  }
  // The data must be on disk before the rename makes it the file, or a crash could leave an
  // empty config.json behind.
  if (::fsync(Fd) != 0)
    FailOpen("sync");
  // close can report a deferred write error, so it is checked before the rename.
  if (::close(Fd) != 0)
    Fail("close");
  if (::rename(Temp.c_str(), APath.c_str()) != 0)
    Fail("rename");
}

std::vector<std::string> RemoveStaleConfigTemps(const std::string& APath) {
  namespace fs = std::filesystem;
  const fs::path Target(APath);
  const std::string Prefix = Target.filename().string() + ".tmp";
  std::vector<std::string> Removed;
  std::error_code Ec;
  for (fs::directory_iterator It(Target.parent_path(), Ec), End; !Ec && It != End;
       It.increment(Ec)) {
    const std::string Name = It->path().filename().string();
    std::error_code KindEc;
    if (!Name.starts_with(Prefix) || It->is_directory(KindEc))
      continue;
    const char* Digits = Name.data() + Prefix.size();
    const char* NameEnd = Name.data() + Name.size();
    pid_t Pid = 0;
    // For config.json, "config.json.tmp1234" gives pid 1234. "config.json.tmp",
    // "config.json.tmp0123" and "config.json.tmp12x" are left alone, since to_string never writes
    // a leading zero.
    auto [Ptr, Err] = std::from_chars(Digits, NameEnd, Pid);
    // Only the writer's own names: anything else is somebody's file.
    if (Err != std::errc() || Ptr != NameEnd || Digits == NameEnd || *Digits == '0' || Pid <= 0 ||
        WriterMayRun(Pid))
      continue;
    std::error_code RemoveEc;
    // Failures to list or remove are silent; only names actually removed are returned.
    if (fs::remove(It->path(), RemoveEc))
      Removed.push_back(Name);
  }
  return Removed;
}

int32_t ConfigInt(const nlohmann::ordered_json& AConfig, const char* AKey) {
  auto It = AConfig.find(AKey);
  if (It == AConfig.end() || It->is_null())
    return 0;
  if (It->is_number_integer()) {
    auto V = It->get<int64_t>();
    // Integers outside int32 saturate: 5000000000 gives INT32_MAX.
    return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
  }
  if (It->is_number()) {
    // Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3; NaN and infinities give 0.
    double V = std::trunc(It->get<double>());
    return std::isfinite(V) ? static_cast<int32_t>(std::clamp<double>(V, INT32_MIN, INT32_MAX)) : 0;
  }
  if (It->is_boolean())
    return It->get<bool>() ? 1 : 0;
  if (It->is_string()) {
    // stol reads a leading number and ignores the rest, so "12abc" gives 12. Text with no number,
    // or an overflow, throws invalid_argument or out_of_range, both logic_errors, and gives 0.
    try {
      return static_cast<int32_t>(std::stol(It->get<std::string>()));
    } catch (const std::logic_error&) {
      return 0;
    }
  }
  // Arrays and objects give 0.
  return 0;
}

std::string ConfigText(const nlohmann::ordered_json& AConfig, const char* AKey) {
  auto It = AConfig.find(AKey);
  if (It == AConfig.end())
    return {};
  // Any present value, null included, goes through qxJsonToText.
  return qxJsonToText(*It);
}

} // namespace tarvo
