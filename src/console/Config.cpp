#include "Config.h"

#include "TextCodings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace tarvo {

namespace {
void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out.push_back(static_cast<char>(C));
  } else if (C < 0x800) {
    Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else if (C < 0x10000) {
    Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  } else {
    Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
    Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
  }
}

std::string Utf16ToUtf8(std::string_view B, bool BigEndian) {
  constexpr char32_t Replacement = 0xFFFD;
  auto Unit = [&](size_t I) -> char16_t {
    auto Hi = static_cast<unsigned char>(B[BigEndian ? I : I + 1]);
    auto Lo = static_cast<unsigned char>(B[BigEndian ? I + 1 : I]);
    return static_cast<char16_t>(Hi << 8 | Lo);
  };
  std::string Out;
  Out.reserve(B.size());
  size_t I = 0;
  for (; I + 1 < B.size(); I += 2) {
    char16_t U = Unit(I);
    if (U >= 0xD800 && U <= 0xDBFF && I + 3 < B.size()) {
      char16_t L = Unit(I + 2);
      if (L >= 0xDC00 && L <= 0xDFFF) {
        AppendUtf8(Out, 0x10000 + ((char32_t(U) - 0xD800) << 10) + (char32_t(L) - 0xDC00));
        I += 2;
        continue;
      }
    }
    AppendUtf8(Out, (U >= 0xD800 && U <= 0xDFFF) ? Replacement : char32_t(U));
  }
  if (I < B.size())
    AppendUtf8(Out, Replacement);
  return Out;
}

bool StartsWith(std::string_view S, std::string_view P) {
  return S.substr(0, P.size()) == P;
}
} // namespace

std::string ConfigTextFromBytes(std::string_view ABytes) {
  if (StartsWith(ABytes, "\xEF\xBB\xBF"))
    return qxUtf8(ABytes.substr(3));
  if (StartsWith(ABytes, "\xFF\xFE"))
    return Utf16ToUtf8(ABytes.substr(2), false);
  if (StartsWith(ABytes, "\xFE\xFF"))
    return Utf16ToUtf8(ABytes.substr(2), true);
  return qxUtf8(ABytes);
}

TConfigRead ReadConfigFile(const std::string& APath, nlohmann::ordered_json& AConfig,
                           std::string& AError) {
  std::error_code Ec;
  if (!std::filesystem::exists(APath, Ec))
    return TConfigRead::Absent;
  std::ifstream In(APath, std::ios::binary);
  std::ostringstream Bytes;
  if (!In || !(Bytes << In.rdbuf()) || In.bad()) {
    // An empty file also lands here (nothing to copy): it is not a JSON object either.
    AError = APath + ": cannot be read or is empty";
    return TConfigRead::Unreadable;
  }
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
  const std::string Temp = APath + ".tmp" + std::to_string(::getpid());
  auto Fail = [&](const char* What) {
    std::error_code Ec(errno, std::system_category());
    ::unlink(Temp.c_str());
    throw std::system_error(Ec, std::string(What) + " " + Temp);
  };
  int Fd = ::open(Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd < 0)
    throw std::system_error(errno, std::system_category(), "create " + Temp);
  for (size_t Done = 0; Done < Text.size();) {
    ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (N < 0 && errno == EINTR)
      continue;
    if (N < 0) {
      int Saved = errno;
      ::close(Fd);
      errno = Saved;
      Fail("write");
    }
    Done += static_cast<size_t>(N);
  }
  // The data must be on disk before the rename makes it the file, or a crash could leave an
  // empty config.json behind.
  if (::fsync(Fd) != 0) {
    int Saved = errno;
    ::close(Fd);
    errno = Saved;
    Fail("sync");
  }
  if (::close(Fd) != 0)
    Fail("close");
  if (::rename(Temp.c_str(), APath.c_str()) != 0)
    Fail("rename");
}

int32_t ConfigInt(const nlohmann::ordered_json& AConfig, const char* AKey) {
  auto It = AConfig.find(AKey);
  if (It == AConfig.end() || It->is_null())
    return 0;
  if (It->is_number_integer()) {
    auto V = It->get<int64_t>();
    return static_cast<int32_t>(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
  }
  if (It->is_number()) {
    double V = std::trunc(It->get<double>());
    return std::isfinite(V) ? static_cast<int32_t>(std::clamp<double>(V, INT32_MIN, INT32_MAX)) : 0;
  }
  if (It->is_boolean())
    return It->get<bool>() ? 1 : 0;
  if (It->is_string()) {
    try {
      return static_cast<int32_t>(std::stol(It->get<std::string>()));
    } catch (const std::logic_error&) {
      return 0;
    }
  }
  return 0;
}

std::string ConfigText(const nlohmann::ordered_json& AConfig, const char* AKey) {
  auto It = AConfig.find(AKey);
  if (It == AConfig.end())
    return {};
  return qxJsonToText(*It);
}

} // namespace tarvo
