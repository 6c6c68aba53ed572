// What the upload tests post: a file as a page's upload control sends it, and the headers of
// each kind of body.
#pragma once

#include "ServerProcess.h"

#include <nlohmann/json.hpp>

#include <string>

namespace tarvo::test {

inline const std::string MultipartBoundary = "----TarvoUploadBoundary7MA4YWxk";
inline const THeaders MultipartHeaders = {
    {"Content-Type", "multipart/form-data; boundary=" + MultipartBoundary}};
inline const THeaders BinaryHeaders = {{"Content-Type", "application/binary"}};

// One file field "file" named AFileName with the bytes AData.
inline std::string MultipartBody(const std::string& AFileName, const std::string& AData) {
  return "--" + MultipartBoundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + AFileName +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + AData + "\r\n--" +
         MultipartBoundary + "--\r\n";
}

// A new session of AUrl's app on AServer, as its page holds it; Handle -1 when none opened.
inline TSessionRef OpenSession(const TServerProcess& AServer, const std::string& AUrl = "demo.qx") {
  const auto R = AServer.Get(CommandPath(InitCommand(AUrl)), {{"shuntflag", "1"}});
  const std::string Text = DecodeUriComponent(R.Body);
  if (R.Status != 200 || !nlohmann::json::accept(Text))
    return {};
  return SessionOf(nlohmann::json::parse(Text).value("o", ""));
}

// AHeaders and the headers that name ASession, as the page's upload sends them.
inline THeaders WithSession(THeaders AHeaders, const TSessionRef& ASession) {
  AHeaders.emplace_back("clientid", std::to_string(ASession.Handle));
  AHeaders.emplace_back("tarvokey", ASession.Key);
  return AHeaders;
}

} // namespace tarvo::test
