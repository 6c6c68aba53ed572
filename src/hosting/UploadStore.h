// The upload folder and who stored what in it. Each upload has an owner record in the folder's
// hidden ".owners" folder naming the session that stored it (its handle and a fingerprint of its
// key, so a later session that draws the same handle is someone else). Files without a record
// (put there by hand, or by an older server) belong to no session: never served, never replaced.
#pragma once

#include "Forms.h"
#include "Host.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

// ExeDir + UploadDir, or UploadDir alone when it is absolute; always ending in '/'.
std::string UploadFolder();
// The name owner records take inside the upload folder; no upload may take it.
inline constexpr std::string_view OwnersFolderName = ".owners";

// Whether AForm's session stored the upload AName (a plain name inside the upload folder).
bool SessionOwnsUpload(TCustomForm* AForm, const std::string& AName);
// Records AForm's session as the owner of the stored upload AName. Throws std::system_error.
void RecordUploadOwner(TCustomForm* AForm, const std::string& AName);

// Bytes the session of AForm has stored in this process's lifetime, held against
// "upload_quota_session"; AForm's own count, whatever other session had its handle before.
int64_t& SessionUploadBytes(TCustomForm* AForm);
// Bytes of the files in the upload folder, held against "upload_quota_total".
int64_t UploadFolderBytes();

// The upload name a GET path (decoded, relative to the home) names: a plain file name directly
// inside the upload folder, when that folder lies in the home. Empty otherwise.
std::string UploadNameOfPath(std::string_view APath);
// A GET of an upload, for "upload_access": "session": the file as a download to the session
// that stored it (named by the "clientid" and "tarvokey" headers, as the page's upload sends
// them), 404 to anyone else. Runs where the session's form lives.
void ServeUpload(THost& AHost, TRequest& ARequest, const std::string& AName);

} // namespace tarvo
