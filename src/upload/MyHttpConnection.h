// The server's client class: a connection that keeps the body of a POST request.
#pragma once

#include "http/HttpServer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvo {

class TMyHttpConnection : public THttpConnection {
public:
  // The body received so far, always followed by a zero byte. The storage lives as long as the
  // connection, so the requests of a kept-alive connection reuse it.
  std::unique_ptr<char[]> FPostedRawData;
  int64_t FPostedRawSize = 0; // bytes allocated
  int64_t FDataLen = 0;       // body bytes received so far
  // The body as text, set for the form handler only while it runs.
  std::string FPostedDataBuffer;

  // Makes room for a body of ALength bytes and its zero byte, and empties the buffer. The
  // storage is left uninitialised, so memory is committed only as bytes arrive.
  void PrepareBody(int64_t ALength);
  std::string_view Body() const { return {FPostedRawData.get(), static_cast<size_t>(FDataLen)}; }

protected:
  // Storage past a small size goes as soon as its body is over, so that kept-alive and closing
  // connections hold no upload-sized buffers.
  void ReleaseBody() override;
};

} // namespace tarvo
