// The default document handling over real sockets: mapping, whitelist, traversal spellings,
// content types, HEAD, 304 and the file cache.
#include "HttpTestSupport.h"

#include "http/StaticFiles.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace tarvo::test {
namespace {

// AllowDocument records every relative path it sees and refuses names ending in ".cfg".
// OnGetDocument counts calls, records the flag it was entered with, and turns the query "404",
// "403" or "401" into that flag. Both callbacks run on the server's loop thread while the test
// thread reads what they record, hence Mutex and the atomic counter.
class HttpStaticDocTest : public THttpFixture {
protected:
  void SetUp() override {
    THttpFixture::SetUp();
    auto Doc = Root / "doc";
    WriteFile(Doc / "index.htm", "<p>home</p>");
    WriteFile(Doc / "sub" / "index.htm", "<p>sub</p>");
    WriteFile(Doc / "a b.txt", "spaced");
    WriteFile(Doc / "app.js", "var x;");
    WriteFile(Doc / "IMG.PNG", "png");
    WriteFile(Doc / "dir.v1" / "readme", "readme");
    WriteFile(Doc / "secret.cfg", "secret");
    std::filesystem::create_directories(Doc / "emptydir");
    // Must never be reachable, whatever the spelling.
    WriteFile(Root / "outside.txt", "outside");
    // Just over 1 MiB of bytes taken from a multiplicative hash of the index, so any chunk sent
    // twice, dropped or reordered changes the body. Mid is a 100000-byte slice of it.
    Big.resize((1 << 20) + 123);
    for (std::size_t I = 0; I < Big.size(); ++I)
      Big[I] = static_cast<char>((I * 2654435761u) >> 13);
    WriteFile(Doc / "big.bin", Big);
    Mid = Big.substr(1000, 100000);
    WriteFile(Doc / "mid.js", Mid);

    Server.AllowDocument = [this](const std::string& Rel) {
      std::lock_guard Lock(Mutex);
      Allowed.push_back(Rel);
      // Names shorter than 4 characters cannot end in ".cfg" and are always allowed.
      return Rel.size() < 4 || Rel.substr(Rel.size() - 4) != ".cfg";
    };
    Server.OnGetDocument = [this](THttpServer*, THttpConnection* C, THttpGetFlag& Flags) {
      ++GetCalls;
      {
        std::lock_guard Lock(Mutex);
        EntryFlags.push_back(Flags);
      }
      if (C->Params == "404")
        Flags = hg404;
      else if (C->Params == "403")
        Flags = hg403;
      else if (C->Params == "401")
        Flags = hg401;
    };
  }

  std::vector<std::string> AllowedSoFar() {
    std::lock_guard Lock(Mutex);
    return Allowed;
  }
  THttpGetFlag LastEntryFlag() {
    std::lock_guard Lock(Mutex);
    return EntryFlags.back();
  }

  std::string Big, Mid; // sent from disk, and from the cache by reference
  std::mutex Mutex;
  std::vector<std::string> Allowed;
  std::vector<THttpGetFlag> EntryFlags;
  std::atomic<int> GetCalls{0};
};

// Expected: "/sub" without a slash serves sub/index.htm, "%20" is decoded, and the type follows
// the extension whatever its case. A name with no known extension such as "readme" is
// octet-stream. A file that AllowDocument refuses answers 404, not 403.
TEST_F(HttpStaticDocTest, ServesFilesByDecodedPath) {
  StartServer();
  struct TCase {
    std::string Path;
    int Status;
    std::string Type;
    std::string Body;
  } Cases[] = {
      {"/", 200, "text/html", "<p>home</p>"},
      {"/sub/", 200, "text/html", "<p>sub</p>"},
      {"/sub", 200, "text/html", "<p>sub</p>"},
      {"/a%20b.txt", 200, "text/plain", "spaced"},
      {"/app.js", 200, "application/javascript", "var x;"},
      {"/IMG.PNG", 200, "image/png", "png"},
      {"/dir.v1/readme", 200, "application/octet-stream", "readme"},
      {"/missing.htm", 404, "text/html", ""},
      {"/secret.cfg", 404, "text/html", ""},
      {"/index.htm/", 404, "text/html", ""},
      {"/emptydir/", 404, "text/html", ""},
  };
  TClient C(Port);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Path);
    C.Send(Get(Case.Path));
    TResponse R = C.Read();
    EXPECT_EQ(R.Status, Case.Status);
    EXPECT_EQ(R.Header("content-type"), Case.Type);
    // The router is entered with hgSendDoc even for missing or refused files, so the file lookup
    // has not decided the answer before the router runs.
    EXPECT_EQ(LastEntryFlag(), hgSendDoc);
    if (Case.Status == 200) {
      EXPECT_EQ(R.Body, Case.Body);
      // 29 characters is the length of a fixed-format HTTP date such as "Sun, 06 Nov 1994 08:49:37
      // GMT".
      EXPECT_EQ(R.Header("last-modified").size(), 29u);
    } else {
      EXPECT_NE(R.Body.find("Not Found"), std::string::npos);
    }
  }
  // AllowDocument gets the decoded path relative to the doc folder, with index.htm already
  // appended for folder requests.
  auto Seen = AllowedSoFar();
  for (std::string Rel : {"index.htm", "sub/index.htm", "a b.txt", "secret.cfg"})
    EXPECT_NE(std::find(Seen.begin(), Seen.end(), Rel), Seen.end()) << Rel;
}

// Every spelling here must be refused before AllowDocument is asked, as checked at the end, and
// the router must be entered with hg403 already set.
TEST_F(HttpStaticDocTest, PathsThatCouldLeaveTheFolderAreForbidden) {
  StartServer();
  const char* Paths[] = {
      "/../outside.txt",
      "/sub/../../outside.txt",
      "/%2e%2e/outside.txt",
      "/%2E%2E/outside.txt",
      "/..%2foutside.txt",
      "/sub%2f..%2f..%2foutside.txt",
      "/sub%2Findex.htm",
      "/..%5coutside.txt",
      "/..\\outside.txt",
      "/sub\\index.htm",
      "/index.htm%00.txt",
      "//outside.txt",
      "/sub//index.htm",
      "/./index.htm",
      "/sub/.",
      "/sub/..",
      "/../",
      "/%zz",
      "/%",
      "/%2",
      "/a%0ab",
  };
  TClient C(Port);
  for (const char* Path : Paths) {
    SCOPED_TRACE(Path);
    C.Send(Get(Path));
    TResponse R = C.Read();
    EXPECT_EQ(R.Status, 403);
    EXPECT_EQ(R.Body.find("outside"), std::string::npos);
    EXPECT_EQ(LastEntryFlag(), hg403);
  }
  EXPECT_TRUE(AllowedSoFar().empty());
}

TEST_F(HttpStaticDocTest, RouterFlagsDecideTheAnswer) {
  StartServer();
  struct TCase {
    std::string Target;
    int Status;
  } Cases[] = {{"/index.htm?404", 404},
               {"/index.htm?403", 403},
               {"/index.htm?401", 401},
               {"/index.htm?x", 200},
               {"/../outside.txt?x", 403}};
  TClient C(Port);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Target);
    C.Send(Get(Case.Target));
    EXPECT_EQ(C.Read().Status, Case.Status);
  }
}

// Each HEAD must produce one router call and the same status, type and date as the GET. Its
// content-length must equal the GET's body size, including for error pages.
TEST_F(HttpStaticDocTest, HeadAnswersLikeGetWithoutBody) {
  StartServer();
  TClient C(Port);
  for (std::string Path :
       {"/index.htm", "/mid.js", "/big.bin", "/missing.htm", "/../outside.txt", "/index.htm?404"}) {
    SCOPED_TRACE(Path);
    C.Send(Get(Path));
    TResponse Full = C.Read();
    int CallsBefore = GetCalls.load();
    C.Send("HEAD " + Path + " HTTP/1.1\r\nHost: t\r\n\r\n");
    TResponse Head = C.Read(true);
    // The router sees HEAD as it sees GET, so both get the same answer.
    EXPECT_EQ(GetCalls.load(), CallsBefore + 1);
    EXPECT_EQ(Head.Status, Full.Status);
    EXPECT_EQ(Head.Header("content-length"), std::to_string(Full.Body.size()));
    EXPECT_EQ(Head.Header("content-type"), Full.Header("content-type"));
    EXPECT_EQ(Head.Header("last-modified"), Full.Header("last-modified"));
  }
  // No body bytes followed any HEAD answer.
  C.Send(Get("/app.js"));
  EXPECT_EQ(C.Read().Body, "var x;");
}

// Every file under the attachment folder goes out with "attachment" and nosniff, including files
// in subfolders and files reached through the symlink. HTML, SVG and JS become octet-stream, while
// the PNG keeps image/png. The same headers hold for HEAD and for a 304.
TEST_F(HttpStaticDocTest, FilesOfTheAttachmentFolderGoOutAsDownloadsOnly) {
  auto Doc = Root / "doc";
  WriteFile(Doc / "up" / "x.html", "<script>alert(1)</script>");
  WriteFile(Doc / "up" / "pic.svg", "<svg onload=alert(1)></svg>");
  WriteFile(Doc / "up" / "a.js", "alert(1)");
  WriteFile(Doc / "up" / "IMG.PNG", "png");
  WriteFile(Doc / "up" / "deep" / "y.htm", "<p>");
  std::filesystem::create_directory_symlink(Doc / "up", Doc / "alias");
  // Spelled unlike the request paths: the folder is recognised as itself.
  Server.AttachmentDir = (Doc / "." / "up").string() + "/";
  StartServer();
  struct TCase {
    std::string Path, Type;
    bool Download;
  } Cases[] = {
      {"/up/x.html", "application/octet-stream", true},
      {"/up/pic.svg", "application/octet-stream", true},
      {"/up/a.js", "application/octet-stream", true},
      {"/up/IMG.PNG", "image/png", true},
      {"/up/deep/y.htm", "application/octet-stream", true},
      {"/alias/x.html", "application/octet-stream", true},
      {"/index.htm", "text/html", false},
      {"/app.js", "application/javascript", false},
  };
  TClient C(Port);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Path);
    C.Send(Get(Case.Path));
    TResponse R = C.Read();
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Header("content-type"), Case.Type);
    EXPECT_EQ(R.Header("content-disposition"), Case.Download ? "attachment" : "");
    EXPECT_EQ(R.Header("x-content-type-options"), Case.Download ? "nosniff" : "");
    C.Send("HEAD " + Case.Path + " HTTP/1.1\r\nHost: t\r\n\r\n");
    TResponse Head = C.Read(true);
    EXPECT_EQ(Head.Header("content-type"), Case.Type);
    EXPECT_EQ(Head.Header("content-disposition"), R.Header("content-disposition"));
    C.Send(Get(Case.Path, "If-Modified-Since: " + R.Header("last-modified") + "\r\n"));
    TResponse Cached = C.Read();
    EXPECT_EQ(Cached.Status, 304);
    EXPECT_EQ(Cached.Header("content-disposition"), R.Header("content-disposition"));
  }
}

// Expected: the exact stamp or a later date gives 304, and the stamp with "; length=6" after it
// still gives 304. An earlier or unparseable date gives a full answer. Last-Modified is sent in
// every case.
TEST_F(HttpStaticDocTest, IfModifiedSinceGivesNotModified) {
  StartServer();
  TClient C(Port);
  C.Send(Get("/app.js"));
  std::string Stamp = C.Read().Header("last-modified");
  struct TCase {
    std::string Since;
    int Status;
  } Cases[] = {
      {Stamp, 304},
      {"Fri, 01 Jan 2100 00:00:00 GMT", 304},
      {Stamp + "; length=6", 304},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 200},
      {"yesterday", 200},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Since);
    C.Send(Get("/app.js", "If-Modified-Since: " + Case.Since + "\r\n"));
    TResponse R = C.Read();
    EXPECT_EQ(R.Status, Case.Status);
    EXPECT_EQ(R.Header("last-modified"), Stamp);
    EXPECT_EQ(R.Body, Case.Status == 200 ? "var x;" : "");
  }
  // After the 304 answers, the connection still reads the next answer in step.
  C.Send(Get("/index.htm"));
  EXPECT_EQ(C.Read().Body, "<p>home</p>");
}

TEST_F(HttpStaticDocTest, ChangedFilesAreServedFresh) {
  StartServer();
  auto File = Root / "doc" / "app.js";
  TClient C(Port);
  C.Send(Get("/app.js"));
  EXPECT_EQ(C.Read().Body, "var x;");
  // Same size, later time: only the time tells the cached copy is stale.
  WriteFile(File, "var y;");
  // Sets the mtime to 2000000000 seconds and leaves the access time as it was.
  timespec Times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, File.c_str(), Times, 0), 0);
  C.Send(Get("/app.js"));
  EXPECT_EQ(C.Read().Body, "var y;");
  std::filesystem::remove(File);
  C.Send(Get("/app.js"));
  EXPECT_EQ(C.Read().Status, 404);
}

TEST_F(HttpStaticDocTest, LargerFilesGoOutWholeAndInOrder) {
  StartServer();
  TClient C(Port);
  // Six requests are pipelined in one send, and each answer must come back whole and in request
  // order.
  C.Send(Get("/big.bin") + Get("/mid.js") + Get("/index.htm") + Get("/mid.js") + Get("/big.bin") +
         Get("/app.js"));
  TResponse First = C.Read();
  EXPECT_EQ(First.Header("content-type"), "application/octet-stream");
  EXPECT_TRUE(First.Body == Big);
  TResponse Second = C.Read();
  EXPECT_EQ(Second.Header("content-type"), "application/javascript");
  EXPECT_TRUE(Second.Body == Mid);
  EXPECT_EQ(C.Read().Body, "<p>home</p>");
  EXPECT_TRUE(C.Read().Body == Mid);
  EXPECT_TRUE(C.Read().Body == Big);
  EXPECT_EQ(C.Read().Body, "var x;");
}

TEST_F(HttpStaticDocTest, ClientsVanishingMidAnswerDoNotHurtTheServer) {
  StartServer();
  for (int I = 0; I < 20; ++I) {
    TClient C(Port);
    // ReadSome waits until the first bytes of an answer arrive, so the reset hits the server in
    // the middle of sending. After 20 rounds, a new client must still get the complete file.
    C.Send(Get("/big.bin") + Get("/mid.js") + Get("/big.bin"));
    // Part of an answer is on its way: the rest is written into a dead connection.
    C.ReadSome();
    C.Reset();
  }
  TClient After(Port);
  After.Send(Get("/big.bin"));
  EXPECT_TRUE(After.Read().Body == Big);
}

TEST(HttpDate, FormatsAndParsesImfFixdate) {
  std::string Text;
  // 784111777 seconds formats as the example date, and parsing the text gives back the same value.
  detail::AppendHttpDate(Text, 784111777);
  EXPECT_EQ(Text, "Sun, 06 Nov 1994 08:49:37 GMT");
  std::time_t T = 0;
  EXPECT_TRUE(detail::ParseHttpDate(Text, T));
  EXPECT_EQ(T, 784111777);
  // Rejected: empty text, no "GMT", an unknown month, a one-digit day, and the hyphenated
  // two-digit-year form.
  for (const char* Bad : {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Foo 1994 08:49:37 GMT",
                          "Sun, 6 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT"}) {
    SCOPED_TRACE(Bad);
    EXPECT_FALSE(detail::ParseHttpDate(Bad, T));
  }
}

} // namespace
} // namespace tarvo::test
