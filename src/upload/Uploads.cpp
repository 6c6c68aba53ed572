// File uploads into the upload folder: multipart forms from the generated page, and raw
// binary bodies named by the URL.
#include "AppLibraries.h"
#include "Multipart.h"
#include "PostHandlers.h"
#include "SessionKeys.h"
#include "TextCodings.h"
#include "UploadStore.h"
#include "UploadText.h"
#include "HostSettings.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <typeinfo>

namespace tarvo {

namespace {

const char* const PageLinks = "<A HREF=\"/formupload.html\">More file upload</A><BR>"
                              "<A HREF=\"/demo.html\">Back to demo menu</A><BR>"
                              "</BODY></HTML>";

void Answer(THttpConnection* Client, std::string_view ABody) {
  THttpGetFlag Flags = hgSendDoc;
  Client->AnswerString(Flags, "", "", "", ABody);
}

// The error text is escaped too: exception messages can quote the client's file name.
std::string ErrorPage(const std::string& AFileName, const std::string& AError) {
  return "<HTML><HEAD><TITLE>ICS WebServer Upload Demo Error</TITLE></HEAD>\r\n"
         "<BODY><H2>ERROR:</H2>\r\n<P>Filename = &quot;" +
         HtmlEscape(AFileName) + "&quot;</P><P>" + HtmlEscape(AError) + "</P>" + PageLinks;
}

bool PathExists(const std::string& APath) {
  struct stat St {};
  return lstat(APath.c_str(), &St) == 0;
}

[[noreturn]] void ThrowErrno(const std::string& AWhat) {
  throw std::system_error(errno, std::generic_category(), AWhat);
}

// How answers name a path: relative to the home, and a path outside it by the setting that put
// it there, so that no answer tells a client where the server lives.
std::string ShownPath(const std::string& APath) {
  if (!ExeDir.empty() && APath.compare(0, ExeDir.size(), ExeDir) == 0)
    return APath.substr(ExeDir.size());
  const std::string Folder = UploadFolder();
  if (APath.compare(0, Folder.size(), Folder) == 0)
    return "upload_dir/" + APath.substr(Folder.size());
  return "upload_dir";
}

// The upload folder, created when missing.
std::string PreparedUploadFolder() {
  const std::string Folder = UploadFolder();
  std::error_code Ec;
  std::filesystem::create_directories(Folder, Ec);
  if (Ec)
    throw std::system_error(Ec, "cannot create " + ShownPath(Folder));
  return Folder;
}

// Longer names fail only when the file is written, and on some paths without an answer.
bool FitsFileSystem(std::string_view AName) {
  return AName.size() <= NAME_MAX;
}

// The first free name among folder + name, then base___1.ext to base___9999.ext; empty when all
// are taken.
std::string FreeTargetName(const std::string& AFolder, const std::string& AFileName) {
  std::string Target = AFolder + AFileName;
  if (!PathExists(Target))
    return Target;
  // The file name holds no separator, so its extension starts at its last dot.
  const size_t Dot = AFileName.rfind('.');
  const std::string Base =
      AFolder + (Dot == std::string::npos ? AFileName : AFileName.substr(0, Dot));
  const std::string Ext = Dot == std::string::npos ? "" : AFileName.substr(Dot);
  for (int I = 1; I <= 9999; ++I) {
    const std::string Number = "___" + std::to_string(I);
    if (AFileName.size() + Number.size() > NAME_MAX)
      break;
    std::string Candidate = Base;
    Candidate.append(Number).append(Ext);
    if (!PathExists(Candidate))
      return Candidate;
  }
  return {};
}

// Writes AData to a temporary file in AFolder and moves it into place once complete, so a
// failed write leaves no partial file: over AReplace when that is given, else under the first
// free name of AFileName, never over a file that another process placed meanwhile (workers of
// several apps store into one folder). Returns the stored path; empty when no name was free.
std::string StoreFile(const std::string& AFolder, const std::string& AFileName,
                      std::string_view AData, const std::string& AReplace) {
  std::string Temp = AFolder + ".upload-XXXXXX";
  const int Fd = mkstemp(Temp.data());
  if (Fd < 0)
    ThrowErrno("cannot create a file in " + ShownPath(AFolder));
  struct TTempGuard {
    std::string Path;
    int Fd;
    ~TTempGuard() {
      if (Fd >= 0)
        close(Fd);
      unlink(Path.c_str()); // gone once linked or renamed into place
    }
  } Guard{Temp, Fd};
  fchmod(Fd, 0644);
  while (!AData.empty()) {
    const ssize_t N = write(Fd, AData.data(), AData.size());
    if (N < 0) {
      if (errno == EINTR)
        continue;
      ThrowErrno("cannot write " + ShownPath(AFolder + AFileName));
    }
    AData.remove_prefix(static_cast<size_t>(N));
  }
  Guard.Fd = -1;
  if (close(Fd) != 0)
    ThrowErrno("cannot write " + ShownPath(AFolder + AFileName));
  if (!AReplace.empty()) {
    if (rename(Temp.c_str(), AReplace.c_str()) != 0)
      ThrowErrno("cannot store " + ShownPath(AReplace));
    return AReplace;
  }
  // link() fails on a name that exists, where rename() would replace it.
  for (int Tries = 0; Tries < 100; ++Tries) {
    const std::string Target = FreeTargetName(AFolder, AFileName);
    if (Target.empty())
      return {};
    if (link(Temp.c_str(), Target.c_str()) == 0)
      return Target;
    if (errno != EEXIST)
      ThrowErrno("cannot store " + ShownPath(Target));
  }
  return {};
}

const char* const NoSession = "An upload needs the session and key of an open page.";

// Why the session may not store ASize bytes more; empty when it may.
std::string QuotaRefusal(TCustomForm* AForm, int64_t ASize, int64_t AFreed) {
  if (UploadQuotaSession > 0 && SessionUploadBytes(AForm) - AFreed + ASize > UploadQuotaSession)
    return "This session's uploads would pass its quota of " + std::to_string(UploadQuotaSession) +
           " bytes.";
  if (UploadQuotaTotal > 0 && UploadFolderBytes() - AFreed + ASize > UploadQuotaTotal)
    return "The upload folder is full.";
  return {};
}

void AnswerStatus(THttpConnection* Client, const char* AStatus, const std::string& AFileName,
                  const std::string& AError) {
  THttpGetFlag Flags = hgSendDoc;
  Client->AnswerString(Flags, AStatus, "", "", ErrorPage(AFileName, AError));
}

std::string ExceptionClassName(const std::exception& E) {
  const char* Mangled = typeid(E).name();
  int Status = 0;
  std::unique_ptr<char, void (*)(void*)> Demangled(
      abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status), std::free);
  std::string Name = Status == 0 && Demangled ? Demangled.get() : Mangled;
  const size_t Colons = Name.rfind("::");
  return Colons == std::string::npos ? Name : Name.substr(Colons + 2);
}

bool HasSeparatorOrNul(std::string_view AName) {
  return AName.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos;
}

// A name no upload may take: it leaves the folder, or it is the owner records' folder.
bool IsForbiddenName(std::string_view AName) {
  return HasSeparatorOrNul(AName) || AName == "." || AName == ".." || AName == OwnersFolderName ||
         !FitsFileSystem(AName);
}

TCustomForm* UploadSession(TMyHttpConnection* ClientCnx) {
  return FindSessionForm(ClientIdHandle(ClientCnx->RequestHeader), ClientCnx->RequestHeader);
}

} // namespace

void ProcessPostedData_FileUpload(TMyHttpConnection* ClientCnx) {
  const std::string FileName = UrlFileName(ClientCnx->Path);
  const std::string& Type = ClientCnx->RequestContentType;
  if (Type.find("multipart/form-data") != std::string::npos)
    ProcessPosteData_FileUploadMultipartFormData(ClientCnx, FileName);
  else if (SameText(Type, "application/binary"))
    ProcessPosteData_FileUploadBinaryData(ClientCnx, FileName);
  else
    ClientCnx->Answer403();
}

void ProcessPosteData_FileUploadMultipartFormData(TMyHttpConnection* ClientCnx,
                                                  const std::string& AFileName) {
  if (!AFileName.empty()) {
    ClientCnx->Answer403();
    return;
  }
  TCustomForm* Form = UploadSession(ClientCnx);
  if (!Form) {
    AnswerStatus(ClientCnx, "403 Forbidden", "", NoSession);
    return;
  }
  std::string ErrorText, FileName, Stored;
  const char* Status = "";
  try {
    const std::vector<TFormDataPart> Parts = DecodeMultipartFormData(ClientCnx->Body());
    const TFormDataPart* File = FindFormDataPart(Parts, "File");
    if (!File) {
      ErrorText = "Missing file";
    } else {
      // Browsers of old sent the client's whole path.
      FileName = File->FileName;
      const size_t Cut = FileName.find_last_of("\\:");
      if (Cut != std::string::npos)
        FileName.erase(0, Cut + 1);
      if (FileName.empty()) {
        ErrorText = "Missing file name";
      } else if (File->Data.empty()) {
        ErrorText = "Empty file";
      } else if (IsForbiddenName(FileName)) {
        ClientCnx->Answer403();
        return;
      } else if (const int64_t Size = static_cast<int64_t>(File->Data.size());
                 !(ErrorText = QuotaRefusal(Form, Size, 0)).empty()) {
        Status = "413 Payload Too Large";
      } else {
        // A name taken, by this session or another, gets a number: nothing is overwritten.
        Stored = StoreFile(PreparedUploadFolder(), FileName, File->Data, "");
        if (Stored.empty()) {
          ErrorText =
              "No free file name: " + FileName + " and its numbered names up to ___9999 exist";
        } else {
          const std::string Name = Stored.substr(Stored.rfind('/') + 1);
          RecordUploadOwner(Form, Name);
          SessionUploadBytes(Form) += Size;
        }
      }
    }
  } catch (const std::exception& E) {
    ErrorText = ExceptionClassName(E) + ": " + E.what();
  }
  if (!ErrorText.empty()) {
    AnswerStatus(ClientCnx, Status, FileName, ErrorText);
    return;
  }
  qxSetProp(Form, "__upload", Stored.substr(Stored.rfind('/') + 1));
  Answer(ClientCnx, R"({"m":"update","o":"this.alert('uploaded!');"})");
}

void ProcessPosteData_FileUploadBinaryData(TMyHttpConnection* ClientCnx,
                                           const std::string& FileName) {
  if (IsForbiddenName(FileName) || !IsPlainFileName(FileName)) {
    ClientCnx->Answer403();
    return;
  }
  TCustomForm* Form = UploadSession(ClientCnx);
  if (!Form) {
    AnswerStatus(ClientCnx, "403 Forbidden", FileName, NoSession);
    return;
  }
  std::string Stored;
  try {
    const std::string Folder = PreparedUploadFolder();
    // The session's own file of that name is replaced; anyone else's stays, and this one takes
    // a numbered name.
    const std::string Own = SessionOwnsUpload(Form, FileName) ? Folder + FileName : "";
    struct stat Old {};
    const int64_t Freed = !Own.empty() && lstat(Own.c_str(), &Old) == 0 ? Old.st_size : 0;
    const int64_t Size = static_cast<int64_t>(ClientCnx->Body().size());
    if (const std::string Why = QuotaRefusal(Form, Size, Freed); !Why.empty()) {
      AnswerStatus(ClientCnx, "413 Payload Too Large", FileName, Why);
      return;
    }
    Stored = StoreFile(Folder, FileName, ClientCnx->Body(), Own);
    if (Stored.empty()) {
      AnswerStatus(ClientCnx, "409 Conflict", FileName,
                   "No free file name: " + FileName +
                       " and its numbered names up to ___9999 exist");
      return;
    }
    RecordUploadOwner(Form, Stored.substr(Stored.rfind('/') + 1));
    SessionUploadBytes(Form) += Size - Freed;
  } catch (const std::system_error& E) {
    // The store failed, not the request: the client learns so instead of losing the connection.
    AnswerStatus(ClientCnx, "500 Internal Server Error", FileName, E.what());
    return;
  }
  const std::string Name = Stored.substr(Stored.rfind('/') + 1);
  qxSetProp(Form, "__upload", Name);
  Answer(ClientCnx, "<HTML><HEAD><TITLE>ICS WebServer Form Demo</TITLE></HEAD>\r\n"
                    "<BODY><H2>Your file has been saved1:</H2>\r\n<P>Filename = &quot;" +
                        HtmlEscape(Name) + "&quot;</P>" + PageLinks);
}

int64_t ClientIdHandle(const std::vector<std::string>& AHeaderLines) {
  for (const std::string& Line : AHeaderLines) {
    if (Line.compare(0, 8, "clientid") != 0)
      continue;
    const size_t Colon = Line.find(':');
    std::string_view Value =
        std::string_view(Line).substr(Colon == std::string::npos ? 0 : Colon + 1);
    while (!Value.empty() && static_cast<unsigned char>(Value.front()) <= ' ')
      Value.remove_prefix(1);
    while (!Value.empty() && static_cast<unsigned char>(Value.back()) <= ' ')
      Value.remove_suffix(1);
    if (!Value.empty() && Value.front() == '+')
      Value.remove_prefix(1);
    int64_t Handle = 0;
    const auto [End, Err] = std::from_chars(Value.data(), Value.data() + Value.size(), Handle);
    return Err == std::errc() && End == Value.data() + Value.size() && !Value.empty() ? Handle : -1;
  }
  return 0;
}

} // namespace tarvo
