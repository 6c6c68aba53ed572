/*
 * Ties uploads to the sessions that stored them and serves uploads back to those sessions only.
 * RecordUploadOwner writes a record under the owners folder holding the form's handle and a 64-bit
 * hash of its key. SessionOwnsUpload requires that record to match exactly, and ServeUpload calls
 * it after FindSessionForm has checked the clientid and tarvokey headers. SessionUploadBytes keeps
 * a running byte count per handle, restarted whenever the key seen for that handle changes. The
 * table of counts drops ended sessions as it grows.
 */
#include "UploadStore.h"

#include "Forms.h"
#include "SessionKeys.h"
#include "qxHash.h"
#include "HostSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unordered_map>

namespace tarvo {

namespace {

std::string OwnerRecordPath(const std::string& AName) {
  return UploadFolder() + std::string(OwnersFolderName) + "/" + AName;
}

// What an owner record holds: the handle, and a fingerprint of the key that tells this session
// from a later one with the same handle. The key itself stays off the disk.
std::string OwnerText(TCustomForm* AForm) {
  char Fingerprint[17];
  // %016llx pads the hash to 16 digits, so the record is the handle, a space, 16 hex digits and a
  // newline.
  std::snprintf(Fingerprint, sizeof Fingerprint, "%016llx",
                static_cast<unsigned long long>(qxHashText(AForm->SessionKey)));
  return std::to_string(AForm->Handle()) + " " + Fingerprint + "\n";
}

bool IsPlainUploadName(std::string_view AName) {
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // stop at it.
  return !AName.empty() && AName != "." && AName != ".." && AName != OwnersFolderName &&
         AName.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

struct TSessionBytes {
  std::string Key;
  int64_t Bytes = 0;
};
std::unordered_map<int64_t, TSessionBytes> StoredBySession;
size_t PruneAt = 64;

// Entries of sessions that ended go once the table has doubled since it was last pruned.
void PruneSessionBytes() {
  // A sweep runs when the table reaches PruneAt. For example, 64 entries start a sweep; if 40
  // survive, the next waits for 80.
  if (StoredBySession.size() < PruneAt)
    return;
  for (auto It = StoredBySession.begin(); It != StoredBySession.end();) {
    const TCustomForm* Form = FindFormByHandle(It->first);
    // A different key means another session now holds the handle, so the old count is of no
    // further use.
    if (!Form || Form->SessionKey != It->second.Key)
      It = StoredBySession.erase(It);
    else
      ++It;
  }
  PruneAt = std::max<size_t>(64, 2 * StoredBySession.size());
}

void Answer404(TRequest& ARequest) {
  ARequest.Client->Answer404();
  *ARequest.Flags = hgWillSendMySelf;
}

} // namespace

std::string UploadFolder() {
  // A relative UploadDir "files" with ExeDir "/srv/app/" gives "/srv/app/files/".
  std::string Folder =
      !UploadDir.empty() && UploadDir.front() == '/' ? UploadDir : ExeDir + UploadDir;
  if (Folder.empty() || Folder.back() != '/')
    Folder += '/';
  return Folder;
}

bool SessionOwnsUpload(TCustomForm* AForm, const std::string& AName) {
  // A form without a key never owns anything, so a record cannot match a session that has no key
  // yet.
  if (!AForm || AForm->SessionKey.empty() || !IsPlainUploadName(AName))
    return false;
  std::ifstream In(OwnerRecordPath(AName), std::ios::binary);
  std::ostringstream Text;
  Text << In.rdbuf();
  // A missing or unreadable record leaves In failed, so the answer is false.
  return In && Text.str() == OwnerText(AForm);
}

void RecordUploadOwner(TCustomForm* AForm, const std::string& AName) {
  const std::string Folder = UploadFolder() + std::string(OwnersFolderName) + "/";
  std::error_code Ec;
  std::filesystem::create_directories(Folder, Ec);
  if (Ec)
    throw std::system_error(Ec, "cannot create the owner records");
  // Whole or not at all: a torn record would give the file to nobody, or to the wrong session.
  std::string Temp = Folder + ".owner-XXXXXX";
  // mkstemp fills in the X's and creates a unique file. The rename then puts the whole record in
  // place at once, replacing any earlier record for the name.
  const int Fd = mkstemp(Temp.data());
  if (Fd < 0)
    throw std::system_error(errno, std::generic_category(), "cannot record the owner");
  const std::string Text = OwnerText(AForm);
  const bool Written = write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  const bool Closed = close(Fd) == 0;
  if (!Written || !Closed || rename(Temp.c_str(), (Folder + AName).c_str()) != 0) {
    // errno is saved before unlink, which may change it.
    const int Error = errno;
    unlink(Temp.c_str());
    throw std::system_error(Error, std::generic_category(), "cannot record the owner");
  }
}

int64_t& SessionUploadBytes(TCustomForm* AForm) {
  PruneSessionBytes();
  // operator[] makes an entry with an empty key for a new handle; the key check below then stamps
  // it with this session's key and zero bytes. The returned reference stays valid until a later
  // sweep erases the entry.
  TSessionBytes& Entry = StoredBySession[AForm->Handle()];
  if (Entry.Key != AForm->SessionKey) // the handle's earlier session
    Entry = {AForm->SessionKey, 0};
  return Entry.Bytes;
}

int64_t UploadFolderBytes() {
  int64_t Total = 0;
  std::error_code Ec;
  // An error ends the walk with the sum so far. Only regular files directly in the folder count,
  // so the owners folder, its records and symbolic links are left out.
  for (std::filesystem::directory_iterator It(UploadFolder(), Ec), End; !Ec && It != End;
       It.increment(Ec)) {
    struct stat St {};
    if (lstat(It->path().c_str(), &St) == 0 && S_ISREG(St.st_mode))
      Total += St.st_size;
  }
  return Total;
}

std::string UploadNameOfPath(std::string_view APath) {
  const std::string Folder = UploadFolder();
  // Only a folder under ExeDir is reachable by a path relative to the home. ExeDir "/srv/app/" and
  // folder "/srv/app/files/" give Rel "files/", so "files/a.txt" names "a.txt" and
  // "files/sub/a.txt" is refused.
  if (Folder.compare(0, ExeDir.size(), ExeDir) != 0)
    return {};
  const std::string_view Rel = std::string_view(Folder).substr(ExeDir.size());
  if (Rel.empty() || !APath.starts_with(Rel))
    return {};
  const std::string_view Name = APath.substr(Rel.size());
  return IsPlainUploadName(Name) ? std::string(Name) : std::string();
}

void ServeUpload(THost&, TRequest& ARequest, const std::string& AName) {
  const auto& Headers = ARequest.Client->RequestHeader;
  int64_t Handle = 0;
  const std::string_view Id = HeaderValue(Headers, "clientid");
  // A missing or non-numeric clientid leaves Handle at 0.
  std::from_chars(Id.data(), Id.data() + Id.size(), Handle);
  TCustomForm* Form = FindSessionForm(Handle, Headers);
  // Any access mode other than session gets the same 404 as a file owned by someone else.
  if (UploadAccess != uaSession || !SessionOwnsUpload(Form, AName))
    return Answer404(ARequest);
  std::ifstream In(UploadFolder() + AName, std::ios::binary);
  std::ostringstream Data;
  Data << In.rdbuf();
  if (!In)
    return Answer404(ARequest);
  // Always a download: an uploaded page must never run as one of ours.
  std::string Quoted;
  // Control characters, quotes, backslashes and DEL are dropped, so the name can end neither the
  // quoted filename nor the header line.
  for (const char C : AName)
    if (static_cast<unsigned char>(C) >= 0x20 && C != '"' && C != '\\' && C != 0x7F)
      Quoted += C;
  ARequest.Client->AnswerString(*ARequest.Flags, "200 OK", "application/octet-stream",
                                "Content-Disposition: attachment; filename=\"" + Quoted +
                                    "\"\r\nX-Content-Type-Options: nosniff\r\n",
                                Data.str());
  *ARequest.Flags = hgWillSendMySelf;
}

} // namespace tarvo
