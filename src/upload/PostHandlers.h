// POST requests: form-less library calls, body buffering within the upload limit, file
// uploads and the small form handler. TMainForm's POST events forward here; the functions need
// no console, so tests drive them with an in-memory connection.
#pragma once

#include "MyHttpConnection.h"
#include "UploadStore.h" // UploadFolder

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// MaxUploadSize mebibytes in bytes, in 64 bits; a negative setting counts as 0.
int64_t UploadByteLimit();
// A POST path's file name: its characters from the tenth on ("/uploads/" is nine), URL-form
// decoded. Empty for a path of nine characters or fewer.
std::string UrlFileName(std::string_view APath);

// The request head: answers a call of an app library, or accepts the body (hgAcceptData),
// refuses it (hg403) or leaves Flags for a 404.
void PostDocument(THttpConnection* Client, THttpGetFlag& Flags);
// Body bytes can be read: collects them and handles the body once it is complete.
void PostedData(THttpConnection* Client);

// The handle named by the first header line starting with "clientid": 0 without one, -1 when
// its value is not a decimal integer.
int64_t ClientIdHandle(const std::vector<std::string>& AHeaderLines);

// The steps of a complete body (Uploads.cpp, FormHandler.cpp).
void ProcessPostedData_FileUpload(TMyHttpConnection* ClientCnx);
void ProcessPosteData_FileUploadMultipartFormData(TMyHttpConnection* ClientCnx,
                                                  const std::string& AFileName);
void ProcessPosteData_FileUploadBinaryData(TMyHttpConnection* ClientCnx,
                                           const std::string& FileName);
void ProcessPostedData_FormHandler(TMyHttpConnection* ClientCnx);

} // namespace tarvo
