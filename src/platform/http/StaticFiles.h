// The default document handling: request path to file, whitelist, content type, dates, entity
// tags, precompressed copies picked by Accept-Encoding, and a small cache of file contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvo {

class THttpServer;

namespace detail {

// Percent-decodes a request path ("/dist/a%20b.js") into a path relative to the document folder
// ("dist/a b.js"). False for anything that could leave the folder or that only a crafted spelling
// would produce: "." and ".." segments, doubled slashes, backslashes, encoded slashes, control
// bytes such as NUL, and broken escapes. A trailing slash (a folder) is kept.
bool MapDocPath(std::string_view Path, std::string& Rel);

// Content type by extension, for the file extensions the server publishes.
std::string_view ContentTypeOf(std::string_view RelPath);

// Files of THttpServer::AttachmentDir go out as downloads: with these lines, and with a type
// a browser would render or run (html, svg, script, style) replaced by an opaque one.
constexpr std::string_view AttachmentHeader =
    "Content-Disposition: attachment\r\nX-Content-Type-Options: nosniff\r\n";
std::string_view AttachmentContentType(std::string_view ContType);

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), spelled out by hand because strftime follows the
// process locale, which a GUI toolkit may have changed.
void AppendHttpDate(std::string& Out, std::time_t T);
bool ParseHttpDate(std::string_view Text, std::time_t& T);

class TFileHandle {
public:
  TFileHandle() = default;
  explicit TFileHandle(int Fd) : FFd(Fd) {}
  TFileHandle(TFileHandle&& O) noexcept : FFd(O.FFd) { O.FFd = -1; }
  TFileHandle& operator=(TFileHandle&& O) noexcept;
  ~TFileHandle() { Reset(); }
  int Fd() const { return FFd; }
  explicit operator bool() const { return FFd >= 0; }
  void Reset();
  // Reads up to ASize bytes from the file's start into ABuf; fewer when it ends (or fails) first.
  std::size_t ReadFromStart(char* ABuf, std::size_t ASize) const;

private:
  int FFd = -1;
};

struct TDocEntry {
  std::string Content; // whole file when Cached
  bool Cached = false;
  std::string LastModified;
  std::string_view ContType;
  int64_t Size = 0;
  int64_t MTimeNs = 0;
  uint64_t Ino = 0;
};

struct TStaticDoc {
  enum TKind { dkForbidden, dkNotFound, dkNotModified, dkFile };
  TKind Kind = dkNotFound;
  std::shared_ptr<const TDocEntry> Entry; // dkNotModified and dkFile
  TFileHandle File;                       // dkFile of a file too large to cache
  bool Attachment = false;                // inside THttpServer::AttachmentDir
  std::string Headers; // ETag, and Content-Encoding, Vary, Cache-Control where they apply
};

// What of a request picks and validates the representation of a file.
struct TDocQuery {
  std::string_view Path;
  std::string_view Params; // the query: a "v=" parameter marks a versioned, immutable URL
  std::string_view IfModifiedSince;
  std::string_view IfNoneMatch;
  std::string_view AcceptEncoding;
};

// Whether an If-None-Match value ("*", or a list of tags, weak ones included) names AETag.
bool ETagListed(std::string_view AIfNoneMatch, std::string_view AETag);

class TStaticFiles {
public:
  // Small files are kept in memory and checked against the file's time, size and inode on
  // every request; larger ones go out with sendfile.
  static constexpr int64_t CacheFileMax = 256 * 1024;
  static constexpr std::size_t CacheTotalMax = 64u << 20;

  TStaticDoc Find(const THttpServer& Server, const TDocQuery& Query);
  TStaticDoc Find(const THttpServer& Server, std::string_view Path,
                  std::string_view IfModifiedSince) {
    return Find(Server, TDocQuery{Path, {}, IfModifiedSince, {}, {}});
  }
  void Clear();

private:
  std::shared_ptr<const TDocEntry> Load(const std::string& Full, std::string_view Rel,
                                        TFileHandle& File);
  bool InAttachmentDir(const THttpServer& Server);
  bool FolderInAttachmentDir(const THttpServer& Server);
  std::unordered_map<std::string, std::shared_ptr<const TDocEntry>> FCache;
  std::size_t FCacheBytes = 0;
  // Whether a folder (full path, no trailing '/') lies in FAttachmentDir: the answer costs a
  // stat per level, and folders do not move under a running server.
  std::unordered_map<std::string, bool> FFolders;
  std::string FAttachmentDir;
  std::string FRel, FFull, FFolder, FServed, FVariant; // scratch, reused across requests
};

} // namespace detail
} // namespace tarvo
