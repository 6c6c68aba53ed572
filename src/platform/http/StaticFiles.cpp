/*
 * Maps request paths to files under DocDir and prepares what goes out for them. MapDocPath decodes
 * and checks the path; Find then stats the file (using DefaultDoc for folders), picks a
 * precompressed .br or .gz sibling, builds the ETag, Vary and Cache-Control lines and settles
 * If-None-Match or If-Modified-Since into a 304. Files up to CacheFileMax are read whole and
 * cached by served path, reused only while mtime, size and inode still match; larger ones leave
 * their open handle in the TStaticDoc. InAttachmentDir tells per folder, memoized, whether a file
 * lies under AttachmentDir, which turns off compressed variants and long caching. Find writes its
 * work into member strings (FRel, FFull, FServed, FVariant), so each call overwrites the previous
 * call's values.
 */
#include "StaticFiles.h"

#include "ContentCoding.h"
#include "Hex.h"
#include "HttpServer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::detail {

namespace {

// Empty segments (from "//"), "." and ".." are refused.
bool SegmentAllowed(std::string_view Segment) {
  return !Segment.empty() && Segment != "." && Segment != "..";
}

char LowerAscii(char C) {
  return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

constexpr std::array<const char*, 7> DayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> MonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads exactly Count decimal digits starting at At; short text or a non-digit fails.
bool ReadDigits(std::string_view Text, std::size_t At, std::size_t Count, int& Value) {
  Value = 0;
  for (std::size_t I = At; I < At + Count; ++I) {
    if (I >= Text.size() || Text[I] < '0' || Text[I] > '9')
      return false;
    Value = Value * 10 + (Text[I] - '0');
  }
  return true;
}

// Mtime as one nanosecond count, used for the ETag, the freshness check of variants and cache
// validation.
int64_t MTimeNsOf(const struct stat& St) {
  return static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
}

} // namespace

// Rel receives the path without its leading slash, percent-decoded; each segment is checked when
// its slash arrives. Example: "/a/%41b/" gives Rel "a/Ab/" and true; "/a/%2e%2e/b" fails because
// the decoded ".." is checked on Rel. A Rel ending in '/' is treated as a folder by Find.
bool MapDocPath(std::string_view Path, std::string& Rel) {
  Rel.clear();
  if (Path.empty() || Path[0] != '/')
    return false;
  std::size_t SegmentStart = 0;
  for (std::size_t I = 1; I < Path.size(); ++I) {
    char C = Path[I];
    if (C == '/') {
      if (!SegmentAllowed(std::string_view(Rel).substr(SegmentStart)))
        return false;
      Rel += '/';
      SegmentStart = Rel.size();
      continue;
    }
    if (C == '%') {
      // Both hex digits must be present and valid: a trailing "%4" leaves High at -1, Low at -1
      // and fails.
      int High = I + 2 < Path.size() ? HexValue(Path[I + 1]) : -1;
      int Low = High >= 0 ? HexValue(Path[I + 2]) : -1;
      if (Low < 0)
        return false;
      C = static_cast<char>(High * 16 + Low);
      I += 2;
      // An encoded slash would make the segments seen here differ from the file system's.
      if (C == '/')
        return false;
    }
    // Checked after decoding, so an encoded backslash or control character is refused too.
    if (C == '\\' || static_cast<unsigned char>(C) < 0x20 || C == 0x7f)
      return false;
    Rel += C;
  }
  // An empty last segment means the path ended in '/'.
  std::string_view Last = std::string_view(Rel).substr(SegmentStart);
  return Last.empty() || SegmentAllowed(Last);
}

// The extension counts only when its dot is inside the last segment, and is matched
// case-insensitively. Example: "img/Logo.PNG" gives image/png; "a.b/file" and anything longer than
// five characters give application/octet-stream.
std::string_view ContentTypeOf(std::string_view RelPath) {
  std::size_t Slash = RelPath.rfind('/');
  std::size_t Dot = RelPath.rfind('.');
  if (Dot == std::string_view::npos || (Slash != std::string_view::npos && Dot < Slash))
    return "application/octet-stream";
  std::string_view Ext = RelPath.substr(Dot + 1);
  if (Ext.size() > 5)
    return "application/octet-stream";
  char Lower[6] = {};
  for (std::size_t I = 0; I < Ext.size() && I < sizeof Lower; ++I)
    Lower[I] = LowerAscii(Ext[I]);
  std::string_view L(Lower, Ext.size());
  static constexpr std::pair<std::string_view, std::string_view> Types[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "application/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"zip", "application/zip"},
      {"rar", "application/vnd.rar"},
      {"txt", "text/plain"},
  };
  for (const auto& [Key, Type] : Types)
    if (Key == L)
      return Type;
  return "application/octet-stream";
}

// Example: "text/html" or "image/svg+xml" in the attachment folder go out as
// application/octet-stream, while "image/png" is kept.
std::string_view AttachmentContentType(std::string_view ContType) {
  // Types that no browser runs as a page or a script; everything else is made opaque.
  static constexpr std::string_view Kept[] = {
      "image/png",           "image/jpeg", "image/gif",       "image/x-icon",
      "font/woff",           "font/woff2", "font/ttf",        "application/zip",
      "application/vnd.rar", "text/plain", "application/json"};
  for (std::string_view K : Kept)
    if (K == ContType)
      return ContType;
  return "application/octet-stream";
}

// Writes the fixed-width GMT form that ParseHttpDate reads back; the modulo keeps the name lookups
// in bounds.
void AppendHttpDate(std::string& Out, std::time_t T) {
  struct tm Tm {};
  gmtime_r(&T, &Tm);
  char Buf[40];
  int N = std::snprintf(Buf, sizeof Buf, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                        DayNames[static_cast<std::size_t>(Tm.tm_wday) % 7], Tm.tm_mday,
                        MonthNames[static_cast<std::size_t>(Tm.tm_mon) % 12], Tm.tm_year + 1900,
                        Tm.tm_hour, Tm.tm_min, Tm.tm_sec);
  Out.append(Buf, static_cast<std::size_t>(std::max(N, 0)));
}

// Fields are read at fixed offsets and the weekday name is not checked. Example "Sun, 06 Nov 1994
// 08:49:37 GMT": day at 5, month name at 8, year at 12, hour at 17, minute at 20, second at 23.
bool ParseHttpDate(std::string_view Text, std::time_t& T) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"; some clients append "; length=...".
  if (Text.size() < 29 || Text.substr(3, 2) != ", " || Text.substr(25, 4) != " GMT")
    return false;
  struct tm Tm {};
  int Month = -1;
  for (std::size_t I = 0; I < MonthNames.size(); ++I)
    if (Text.substr(8, 3) == MonthNames[I])
      Month = static_cast<int>(I);
  if (Month < 0 || Text[7] != ' ' || Text[11] != ' ' || Text[16] != ' ' || Text[19] != ':' ||
      Text[22] != ':')
    return false;
  if (!ReadDigits(Text, 5, 2, Tm.tm_mday) || !ReadDigits(Text, 12, 4, Tm.tm_year) ||
      !ReadDigits(Text, 17, 2, Tm.tm_hour) || !ReadDigits(Text, 20, 2, Tm.tm_min) ||
      !ReadDigits(Text, 23, 2, Tm.tm_sec))
    return false;
  Tm.tm_year -= 1900;
  Tm.tm_mon = Month;
  T = timegm(&Tm);
  // timegm returning -1 counts as failure.
  return T != static_cast<std::time_t>(-1);
}

// The handle's own descriptor is closed first; the source is left at -1, so only one handle ever
// closes a given descriptor.
TFileHandle& TFileHandle::operator=(TFileHandle&& O) noexcept {
  if (this != &O) {
    Reset();
    FFd = O.FFd;
    O.FFd = -1;
  }
  return *this;
}

// pread at offset Got leaves the file position alone; EINTR retries, end of file or an error ends
// the loop, so the result may be shorter than ASize.
std::size_t TFileHandle::ReadFromStart(char* ABuf, std::size_t ASize) const {
  std::size_t Got = 0;
  while (Got < ASize) {
    ssize_t N = ::pread(FFd, ABuf + Got, ASize - Got, static_cast<off_t>(Got));
    if (N < 0 && errno == EINTR)
      continue;
    if (N <= 0)
      break;
    Got += static_cast<std::size_t>(N);
  }
  return Got;
}

void TFileHandle::Reset() {
  if (FFd >= 0)
    ::close(FFd);
  FFd = -1;
}

void TStaticFiles::Clear() {
  FCache.clear();
  FCacheBytes = 0;
  FFolders.clear();
}

// The list is split on commas, blanks trimmed and a W/ prefix dropped; "*" matches anything.
// Example: W/"1a-2b", "x" against "1a-2b" in quotes is true.
bool ETagListed(std::string_view AIfNoneMatch, std::string_view AETag) {
  while (!AIfNoneMatch.empty()) {
    const size_t Comma = AIfNoneMatch.find(',');
    std::string_view Tag = AIfNoneMatch.substr(0, Comma);
    AIfNoneMatch.remove_prefix(Comma == std::string_view::npos ? AIfNoneMatch.size() : Comma + 1);
    while (!Tag.empty() && (Tag.front() == ' ' || Tag.front() == '\t'))
      Tag.remove_prefix(1);
    while (!Tag.empty() && (Tag.back() == ' ' || Tag.back() == '\t'))
      Tag.remove_suffix(1);
    if (Tag.starts_with("W/")) // If-None-Match compares weakly
      Tag.remove_prefix(2);
    if (Tag == "*" || Tag == AETag)
      return true;
  }
  return false;
}

namespace {

// Size and time of the file that goes out, and its coding: each representation has its own tag.
void AppendETag(std::string& Out, const struct stat& St, std::string_view Coding) {
  // Example: size 0x1a, mtime 0x2b ns, coding br gives "1a-2b-br" in quotes.
  char Buf[64];
  const int N =
      std::snprintf(Buf, sizeof Buf, "\"%llx-%llx", static_cast<unsigned long long>(St.st_size),
                    static_cast<unsigned long long>(MTimeNsOf(St)));
  Out.append(Buf, static_cast<std::size_t>(std::max(N, 0)));
  if (!Coding.empty())
    Out.append("-").append(Coding);
  Out += '"';
}

// A "v=" parameter: the page names the file with its version, so this URL never changes.
bool Versioned(std::string_view Params) {
  while (!Params.empty()) {
    const size_t Amp = Params.find('&');
    const std::string_view P = Params.substr(0, Amp);
    // "v=" needs a value: "x=1&v=3" is versioned, a bare "v=" is not.
    if (P.size() > 2 && P.starts_with("v="))
      return true;
    Params.remove_prefix(Amp == std::string_view::npos ? Params.size() : Amp + 1);
  }
  return false;
}

} // namespace

TStaticDoc TStaticFiles::Find(const THttpServer& Server, const TDocQuery& Query) {
  TStaticDoc Doc;
  const std::string_view Path = Query.Path;
  // A path MapDocPath refuses is answered as forbidden; every other failure below returns the Doc
  // without setting its Kind.
  if (!MapDocPath(Path, FRel)) {
    Doc.Kind = TStaticDoc::dkForbidden;
    return Doc;
  }
  FFull.assign(Server.DocDir).append(FRel);
  struct stat St {};
  // "/" or a path ending in '/' is a folder without a stat; a name that turns out to be a
  // directory gets a slash added and becomes one too.
  bool Folder = FRel.empty() || FRel.back() == '/';
  if (!Folder) {
    if (::stat(FFull.c_str(), &St) != 0)
      return Doc;
    if (S_ISDIR(St.st_mode)) {
      FRel += '/';
      FFull += '/';
      Folder = true;
    }
  }
  if (Folder) {
    FRel += Server.DefaultDoc;
    FFull += Server.DefaultDoc;
    if (::stat(FFull.c_str(), &St) != 0)
      return Doc;
  }
  // Devices, pipes and the like are refused, also when reached as DefaultDoc.
  if (!S_ISREG(St.st_mode))
    return Doc;
  // AllowDocument sees the relative path including DefaultDoc.
  if (Server.AllowDocument && !Server.AllowDocument(FRel))
    return Doc;
  Doc.Attachment = InAttachmentDir(Server);

  // A precompressed copy beside the file goes out instead when the client takes its coding and
  // the copy is no older than the file (a stale one would serve old content). Uploads never.
  FServed = FFull;
  std::string_view Coding;
  bool Varies = false;
  // br is tried before gz and the first one the client takes wins. Vary is sent whenever a fresh
  // variant exists even if not taken, because the answer then depends on Accept-Encoding. St
  // switches to the taken variant, so ETag and cache check use its size and time.
  if (!Doc.Attachment) {
    const TAcceptedCodings Accepted = AcceptedCodings(Query.AcceptEncoding);
    const struct stat Source = St;
    for (const auto& [Ext, Name, Takes] :
         {std::tuple{".br", "br", Accepted.Br}, std::tuple{".gz", "gzip", Accepted.Gzip}}) {
      FVariant.assign(FFull).append(Ext);
      struct stat V {};
      if (::stat(FVariant.c_str(), &V) != 0 || !S_ISREG(V.st_mode) ||
          MTimeNsOf(V) < MTimeNsOf(Source))
        continue;
      Varies = true;
      if (Takes && Coding.empty()) {
        Coding = Name;
        FServed = FVariant;
        St = V;
      }
    }
  }
  // Headers begins with "ETag: ", which is why the tag is read back at offset 6 below.
  AppendETag(Doc.Headers.append("ETag: "), St, Coding);
  Doc.Headers += "\r\n";
  if (!Coding.empty())
    Doc.Headers.append("Content-Encoding: ").append(Coding).append("\r\n");
  if (Varies)
    Doc.Headers += "Vary: Accept-Encoding\r\n";
  if (!Doc.Attachment && Versioned(Query.Params))
    Doc.Headers += "Cache-Control: public, max-age=31536000, immutable\r\n";

  std::shared_ptr<const TDocEntry> Entry;
  // The key is the served path, so each variant has its own entry; a file replaced in place (new
  // inode) misses even at equal size and time.
  auto It = FCache.find(FServed);
  if (It != FCache.end() && It->second->MTimeNs == MTimeNsOf(St) &&
      It->second->Size == St.st_size && It->second->Ino == St.st_ino)
    Entry = It->second;

  // If-None-Match, when sent, decides alone.
  bool NotModified = false;
  if (!Query.IfNoneMatch.empty()) {
    const size_t TagAt = 6, TagEnd = Doc.Headers.find("\r\n");
    NotModified =
        ETagListed(Query.IfNoneMatch, std::string_view(Doc.Headers).substr(TagAt, TagEnd - TagAt));
  } else if (!Query.IfModifiedSince.empty()) {
    // If-Modified-Since matches either verbatim against the cached Last-Modified or as a parsed
    // date at or after the file's mtime in seconds.
    std::time_t Since = 0;
    NotModified = (Entry && Query.IfModifiedSince == Entry->LastModified) ||
                  (ParseHttpDate(Query.IfModifiedSince, Since) && St.st_mtime <= Since);
  }
  if (NotModified) {
    // A 304 without a cache entry gets a metadata-only entry that is not stored.
    if (!Entry) {
      auto Meta = std::make_shared<TDocEntry>();
      AppendHttpDate(Meta->LastModified, St.st_mtime);
      Meta->ContType = ContentTypeOf(FRel);
      Entry = std::move(Meta);
    }
    Doc.Kind = TStaticDoc::dkNotModified;
    Doc.Entry = std::move(Entry);
    return Doc;
  }
  // Load returning null (open failed) leaves the Doc without a kind.
  if (!Entry)
    Entry = Load(FServed, FRel, Doc.File);
  if (Entry) {
    Doc.Kind = TStaticDoc::dkFile;
    Doc.Entry = std::move(Entry);
  }
  return Doc;
}

bool TStaticFiles::InAttachmentDir(const THttpServer& Server) {
  if (Server.AttachmentDir.empty())
    return false;
  // A changed AttachmentDir clears the memo, whose verdicts were made against the old folder.
  if (FAttachmentDir != Server.AttachmentDir) {
    FFolders.clear();
    FAttachmentDir = Server.AttachmentDir;
  }
  FFolder.assign(FFull, 0, FFull.rfind('/'));
  auto It = FFolders.find(FFolder);
  if (It != FFolders.end())
    return It->second;
  return FolderInAttachmentDir(Server);
}

// Compared by device and inode, folder by folder from FFolder up to DocDir, so that neither
// the spelling of AttachmentDir nor links in either path matter.
bool TStaticFiles::FolderInAttachmentDir(const THttpServer& Server) {
  struct stat Dir {};
  // A folder that does not exist (no upload yet) holds nothing, and may yet come.
  if (::stat(Server.AttachmentDir.c_str(), &Dir) != 0)
    return false;
  // The memo is bounded by clearing it whole at 4096 folders.
  if (FFolders.size() >= 4096)
    FFolders.clear();
  bool& Verdict = FFolders[FFolder];
  std::string Folder = FFolder;
  // Walks up from FFolder comparing device and inode with AttachmentDir. Example with DocDir
  // "/srv/www/": checks "/srv/www/up/a", "/srv/www/up" and "/srv/www", then stops because the
  // folder is shorter than DocDir.
  for (;;) {
    struct stat St {};
    if (::stat(Folder.empty() ? "/" : Folder.c_str(), &St) == 0 && St.st_dev == Dir.st_dev &&
        St.st_ino == Dir.st_ino)
      return Verdict = true;
    std::size_t Slash = Folder.rfind('/');
    if (Slash == std::string::npos || Folder.size() + 1 <= Server.DocDir.size())
      return Verdict = false;
    Folder.resize(Slash);
  }
}

std::shared_ptr<const TDocEntry> TStaticFiles::Load(const std::string& Full, std::string_view Rel,
                                                    TFileHandle& File) {
  // fstat on the opened descriptor makes the metadata describe the same file that is read, even if
  // the path is replaced meanwhile.
  TFileHandle Fd(::open(Full.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat St {};
  if (!Fd || ::fstat(Fd.Fd(), &St) != 0 || !S_ISREG(St.st_mode))
    return nullptr;
  auto Entry = std::make_shared<TDocEntry>();
  AppendHttpDate(Entry->LastModified, St.st_mtime);
  Entry->ContType = ContentTypeOf(Rel);
  Entry->Size = St.st_size;
  Entry->MTimeNs = MTimeNsOf(St);
  Entry->Ino = St.st_ino;
  // Large files are not read here: the open handle moves into File for the transport to send from,
  // and Content stays empty.
  if (St.st_size > CacheFileMax) {
    File = std::move(Fd);
    return Entry;
  }
  Entry->Content.resize(static_cast<std::size_t>(St.st_size));
  const std::size_t Got = Fd.ReadFromStart(Entry->Content.data(), Entry->Content.size());
  Entry->Cached = true;
  // A short read means the file changed; the entry is still Cached (its Content is the body) but
  // is not stored.
  if (Got != Entry->Content.size()) {
    // Changed while being read: send what is there, keep nothing.
    Entry->Content.resize(Got);
    Entry->Size = static_cast<int64_t>(Got);
    return Entry;
  }
  // Going over CacheTotalMax drops the whole cache and the folder memo rather than single entries.
  if (FCacheBytes + Got > CacheTotalMax)
    Clear();
  auto& Slot = FCache[Full];
  // Replacing an entry for the same path first takes its old size out of the total.
  if (Slot)
    FCacheBytes -= static_cast<std::size_t>(Slot->Size);
  Slot = Entry;
  FCacheBytes += Got;
  return Entry;
}

} // namespace tarvo::detail
