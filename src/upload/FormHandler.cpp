// The small form handler at /cgi-bin/FormHandler: one line per post appended to
// FormHandler.txt in the home folder. Anyone may post, so the file is bounded: before a line
// would take it past "form_handler_max_bytes" it becomes FormHandler.txt.1 (replacing the one
// before) and a new file starts; a line that alone would not fit is refused.
#include "Classes.h"
#include "PostHandlers.h"
#include "UploadText.h"
#include "HostSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

namespace tarvo {

namespace {

// Serialises the appends only; every other step of the handler runs unlocked.
std::mutex FormHandlerLock;

// The value of the first pair named AName (without regard to case) of URL-encoded form data.
std::string FormValue(std::string_view AData, std::string_view AName) {
  while (!AData.empty()) {
    const size_t Amp = AData.find('&');
    const std::string_view Pair = AData.substr(0, Amp);
    AData.remove_prefix(Amp == std::string_view::npos ? AData.size() : Amp + 1);
    const size_t Eq = Pair.find('=');
    if (SameText(UrlFormDecode(Pair.substr(0, Eq)), AName))
      return Eq == std::string_view::npos ? std::string() : UrlFormDecode(Pair.substr(Eq + 1));
  }
  return {};
}

std::string TimeStamp() {
  const std::time_t Now = std::time(nullptr);
  std::tm Local{};
  localtime_r(&Now, &Local);
  char Text[64];
  std::snprintf(Text, sizeof Text, "%04d%02d%02d %02d%02d%02d ", Local.tm_year + 1900,
                Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec);
  return Text;
}

void WriteAll(int Fd, std::string_view AData, const std::string& APath) {
  while (!AData.empty()) {
    const ssize_t N = write(Fd, AData.data(), AData.size());
    if (N < 0 && errno == EINTR)
      continue;
    if (N < 0)
      throw std::system_error(errno, std::generic_category(), "cannot write " + APath);
    AData.remove_prefix(static_cast<size_t>(N));
  }
}

// Appends ALine; a new file starts with the UTF-8 byte-order mark. A file without the mark
// would take the system code page, which is UTF-8 here as well, so the line is written the
// same way in both cases.
void AppendFormLine(const std::string& APath, const std::string& ALine) {
  std::string Out;
  int Fd = open(APath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (Fd >= 0)
    Out = "\xEF\xBB\xBF";
  else if (errno == EEXIST)
    Fd = open(APath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (Fd < 0)
    throw std::system_error(errno, std::generic_category(), "cannot open " + APath);
  Out += ALine;
  struct TCloser {
    int Fd;
    ~TCloser() { close(Fd); }
  } Closer{Fd};
  WriteAll(Fd, Out, APath);
}

// Moves a file that ALine would take past the cap aside. Whether the file has room is read from
// the file itself, so a cap lowered between runs applies at once.
void RotateBeforeAppend(const std::string& APath, const std::string& ALine) {
  struct stat St {};
  if (FormHandlerMaxBytes <= 0 || stat(APath.c_str(), &St) != 0 ||
      St.st_size + static_cast<int64_t>(ALine.size()) <= FormHandlerMaxBytes)
    return;
  if (rename(APath.c_str(), (APath + ".1").c_str()) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot rotate " + APath);
}

} // namespace

void ProcessPostedData_FormHandler(TMyHttpConnection* ClientCnx) {
  const std::string FirstName = FormValue(ClientCnx->FPostedDataBuffer, "FirstName");
  const std::string LastName = FormValue(ClientCnx->FPostedDataBuffer, "LastName");
  const std::string Line =
      TimeStamp() + FirstName + "." + LastName + "@" + ClientCnx->PeerAddr + "\r\n";
  // The byte-order mark of a new file counts too.
  if (FormHandlerMaxBytes > 0 && static_cast<int64_t>(Line.size()) + 3 > FormHandlerMaxBytes) {
    THttpGetFlag Flags = hgSendDoc;
    ClientCnx->AnswerString(Flags, "413 Payload Too Large", "text/plain", "",
                            "the form data is too long to record");
    return;
  }
  {
    std::lock_guard Lock(FormHandlerLock);
    const std::string Path = ExeDir + "FormHandler.txt";
    RotateBeforeAppend(Path, Line);
    AppendFormLine(Path, Line);
  }
  THttpGetFlag Flags = hgSendDoc;
  ClientCnx->AnswerString(Flags, "", "", "",
                          "<HTML><HEAD><TITLE>ICS WebServer Form Demo</TITLE></HEAD>\r\n"
                          "<BODY><H2>Your data has been recorded:</H2>\r\n<P>" +
                              HtmlEscape(FirstName) + "." + HtmlEscape(LastName) + "@" +
                              HtmlEscape(ClientCnx->PeerAddr) +
                              "</P><A HREF=\"/form.html\">More data entry</A><BR>"
                              "<A HREF=\"/FormData.html\">View data file</A><BR>"
                              "<A HREF=\"/demo.html\">Back to demo menu</A><BR>"
                              "</BODY></HTML>");
}

} // namespace tarvo
