// What the upload tests post: a file as a page's upload control sends it, and the headers of
// each kind of body.
#pragma once

#include "ServerProcess.h"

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

} // namespace tarvo::test
