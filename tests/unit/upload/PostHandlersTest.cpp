// The POST handlers driven through the HTTP layer's in-memory transport: the same entry flags,
// body delivery and answers as on a socket, without one.
#include "PostHandlers.h"

#include "Forms.h"
#include "http/MemoryConnection.h"
#include "HostSettings.h"
#include "LogSinks.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// MultipartBody uses this boundary, and MultipartType announces it the way a browser does.
const std::string Boundary = "B0undary";
const std::string MultipartType = "multipart/form-data; boundary=" + Boundary;

// Builds a one-part body with a filename parameter and the closing delimiter. APartName lets a
// case send a part that is not named file.
std::string MultipartBody(const std::string& AFileName, const std::string& AData,
                          const std::string& APartName = "file") {
  return "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"" + APartName +
         "\"; filename=\"" + AFileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
         AData + "\r\n--" + Boundary + "--\r\n";
}

// The exact page the multipart handler answers on an error. The name must be passed already
// HTML-escaped, as the page shows it.
std::string ErrorPage(const std::string& AEscapedName, const std::string& AError) {
  return "<HTML><HEAD><TITLE>ICS WebServer Upload Demo Error</TITLE></HEAD>\r\n"
         "<BODY><H2>ERROR:</H2>\r\n<P>Filename = &quot;" +
         AEscapedName + "&quot;</P><P>" + AError +
         "</P><A HREF=\"/formupload.html\">More file upload</A><BR>"
         "<A HREF=\"/demo.html\">Back to demo menu</A><BR></BODY></HTML>";
}

// The exact page answered when a file has been stored, with the name already HTML-escaped.
std::string SavedPage(const std::string& AEscapedName) {
  return "<HTML><HEAD><TITLE>ICS WebServer Form Demo</TITLE></HEAD>\r\n"
         "<BODY><H2>Your file has been saved1:</H2>\r\n<P>Filename = &quot;" +
         AEscapedName +
         "&quot;</P><A HREF=\"/formupload.html\">More file upload</A><BR>"
         "<A HREF=\"/demo.html\">Back to demo menu</A><BR></BODY></HTML>";
}

std::string ReadFile(const fs::path& APath) {
  std::ifstream In(APath, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Creates or truncates the file, and the temporary stream is flushed and closed at the end of the
// statement.
void WriteFile(const fs::path& APath, const std::string& AData) {
  std::ofstream(APath, std::ios::binary) << AData;
}

// Names in a folder, hidden ones included: a left-over temporary file shows up here. The owner
// records' folder is no upload.
std::set<std::string> Listing(const fs::path& AFolder) {
  // A missing folder gives an empty set, so tests can also check that nothing was created.
  std::set<std::string> Names;
  if (fs::exists(AFolder))
    for (const auto& E : fs::directory_iterator(AFolder))
      if (E.path().filename() != ".owners")
        Names.insert(E.path().filename().string());
  return Names;
}

// Cnx holds the request fields, and T drives them through the server in memory, recording Answers,
// Accepted, DataReceived and Closed. Cnx is declared first because T's constructor takes it.
struct TClient {
  TMyHttpConnection Cnx;
  TMemoryTransport T;
  explicit TClient(THttpServer* AServer) : T(Cnx, AServer) {}
  // Status and body of the last answer, or empty when nothing was answered.
  std::string Status() const { return T.Answers.empty() ? "" : T.Answers.back().Status; }
  std::string Body() const { return T.Answers.empty() ? "" : T.Answers.back().Body; }
};

class PostTest : public ::testing::Test {
protected:
  // Declared before Server, whose constructor takes it.
  boost::asio::io_context Io;
  THttpServer Server{Io};
  fs::path Home;
  std::vector<std::string> Log, Monitor;

  // mkdtemp creates a fresh folder from the template. ExeDir, UploadDir and MaxUploadSize are
  // globals set here, and with UploadDir relative the uploads go to Home/upload.
  void SetUp() override {
    char Template[] = "/tmp/tarvo-upload-test-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Home = Template;
    ExeDir = Home.string() + "/";
    UploadDir = "upload/";
    // The limit is in MiB, so 60 means 62,914,560 bytes.
    MaxUploadSize = 60;
    // The server calls the first handler on the request header, with the flags that decide about
    // the body, and the second when the body data has arrived.
    Server.OnPostDocument = [](THttpServer*, THttpConnection* C, THttpGetFlag& F) {
      PostDocument(C, F);
    };
    Server.OnPostedData = [](THttpServer*, THttpConnection* C, int) { PostedData(C); };
    // The sinks collect log and monitor lines, which the library test compares.
    LogSink = [this](std::string_view S) { Log.emplace_back(S); };
    MonitorSink = [this](std::string_view S) { Monitor.emplace_back(S); };
    // A session form with a 32-character key. Uploads are stored only for a request that names its
    // handle and key.
    Session = std::make_unique<TForm>(nullptr);
    Session->SessionKey = "0123456789abcdef0123456789abcdef";
  }

  // The sinks capture this, so they are cleared before the fixture goes away. MaxUploadSize is
  // reset, and Home and every upload are removed.
  void TearDown() override {
    Session.reset();
    LogSink = nullptr;
    MonitorSink = nullptr;
    MaxUploadSize = 60;
    fs::remove_all(Home);
  }

  fs::path Uploads() const { return Home / "upload"; }

  // The session an upload names unless a test gives headers of its own.
  std::unique_ptr<TForm> Session;
  // clientid carries the form's handle in decimal and tarvokey carries its key. Post sends these
  // two lines when a test gives no header.
  std::vector<std::string> SessionHeader() const {
    return {"clientid: " + std::to_string(Session->Handle()), "tarvokey: " + Session->SessionKey};
  }

  // Sends one request on AClient, the body in chunks as a socket would deliver it.
  void Post(TClient& AClient, const std::string& ATarget, const std::string& AType,
            const std::string& ABody, std::optional<std::vector<std::string>> AHeader = {},
            size_t AChunk = 4093) {
    // The target is split at its first ? into path and query. Without a ?, the query is empty.
    const size_t Q = ATarget.find('?');
    AClient.Cnx.Method = "POST";
    AClient.Cnx.Path = ATarget.substr(0, Q);
    AClient.Cnx.Params = Q == std::string::npos ? "" : ATarget.substr(Q + 1);
    AClient.Cnx.RequestContentType = AType;
    // The announced length is the whole body's, though the body arrives in pieces.
    AClient.Cnx.RequestContentLength = static_cast<int64_t>(ABody.size());
    AClient.Cnx.RequestHeader = AHeader ? std::move(*AHeader) : SessionHeader();
    AClient.Cnx.PeerAddr = "127.0.0.1";
    // Earlier answers are dropped so Status and Body refer to this request only, which matters
    // when a client posts twice.
    AClient.T.Answers.clear();
    // Run handles the header and sets Accepted. Feed then delivers the body in AChunk-byte slices,
    // so a 100,000-byte body comes as 24 slices of 4,093 bytes and a last one of 1,768.
    AClient.T.Run();
    for (size_t At = 0; At < ABody.size(); At += AChunk)
      AClient.T.Feed(std::string_view(ABody).substr(At, AChunk));
  }

  // Posts on a new client and returns it, so the test can read its answers and transport flags.
  std::unique_ptr<TClient> Post(const std::string& ATarget, const std::string& AType,
                                const std::string& ABody,
                                std::optional<std::vector<std::string>> AHeader = {}) {
    auto C = std::make_unique<TClient>(&Server);
    Post(*C, ATarget, AType, ABody, std::move(AHeader));
    return C;
  }
};

TEST_F(PostTest, ByteLimitIsComputedIn64Bits) {
  struct TCase {
    int32_t Setting;
    int64_t Limit;
  };
  // UploadByteLimit is MaxUploadSize MiB in bytes, computed in 64 bits. 60 gives 60 × 1,048,576 =
  // 62,914,560, 2048 gives 2^31, which does not fit in int32, and zero or negative settings give
  // 0.
  const TCase Cases[] = {{60, 62914560},
                         {0, 0},
                         {-5, 0},
                         {2048, int64_t{2048} << 20},
                         {4096, int64_t{4096} << 20},
                         {INT32_MAX, int64_t{INT32_MAX} << 20}};
  for (const TCase& C : Cases) {
    MaxUploadSize = C.Setting;
    EXPECT_EQ(UploadByteLimit(), C.Limit) << C.Setting;
  }
}

TEST_F(PostTest, AnnouncedLengthDecidesAboutTheBody) {
  struct TCase {
    int32_t Setting;
    int64_t Length;
    std::string Outcome; // "accepted" or the status answered at once
  };
  // The decision is made from the header alone. A length up to the limit is accepted and one byte
  // over gets 403. A zero or negative length gets 404, and a limit of zero refuses any length.
  // INT64_MAX with the largest setting must still be refused.
  const TCase Cases[] = {
      {60, int64_t{60} << 20, "accepted"},
      {60, (int64_t{60} << 20) + 1, "403 Forbidden"},
      {1, 1, "accepted"},
      {0, 1, "403 Forbidden"},
      {-1, 1, "403 Forbidden"},
      {60, 0, "404 Not Found"},
      {60, -1, "404 Not Found"},
      {2048, (int64_t{2048} << 20) + 1, "403 Forbidden"},
      {4095, (int64_t{4095} << 20) + 1, "403 Forbidden"},
      {INT32_MAX, INT64_MAX, "403 Forbidden"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Setting) + " MiB, " + std::to_string(C.Length) + " bytes");
    MaxUploadSize = C.Setting;
    TClient Client(&Server);
    Client.Cnx.Method = "POST";
    Client.Cnx.Path = "/uploads/x.bin";
    Client.Cnx.RequestContentType = "application/binary";
    Client.Cnx.RequestContentLength = C.Length;
    Client.Cnx.RequestHeader = SessionHeader();
    // No body is fed, because only the decision Run makes from the header is checked.
    Client.T.Run();
    if (C.Outcome == "accepted") {
      EXPECT_TRUE(Client.T.Accepted);
      EXPECT_TRUE(Client.T.Answers.empty());
    } else {
      EXPECT_FALSE(Client.T.Accepted);
      EXPECT_EQ(Client.Status(), C.Outcome);
    }
  }
}

// (I * 7919) % 256 with an odd factor runs through all 256 byte values, NUL included. The buffer
// must hold a NUL after the last byte, and the file must match byte for byte with no temporary
// file left beside it.
TEST_F(PostTest, BinaryBodyArrivingInChunksIsStoredWhole) {
  std::string Data;
  for (int I = 0; I < 100000; ++I)
    Data += static_cast<char>((I * 7919) % 256);
  auto C = Post("/uploads/a.bin", "application/binary", Data);
  EXPECT_EQ(C->Status(), "200 OK");
  EXPECT_EQ(C->T.Answers.back().ContType, "text/html");
  EXPECT_EQ(C->Body(), SavedPage("a.bin"));
  EXPECT_TRUE(C->T.DataReceived);
  EXPECT_EQ(C->Cnx.FDataLen, static_cast<int64_t>(Data.size()));
  EXPECT_EQ(C->Cnx.FPostedRawData[Data.size()], 0);
  EXPECT_TRUE(ReadFile(Uploads() / "a.bin") == Data);
  EXPECT_EQ(Listing(Uploads()), std::set<std::string>{"a.bin"});
}

// The second, shorter body lands in the same buffer. The NUL after it ends the C string at short,
// so none of the 3,000 a's show through.
TEST_F(PostTest, KeptAliveConnectionReusesItsBuffer) {
  TClient C(&Server);
  Post(C, "/uploads/first.bin", "application/binary", std::string(3000, 'a'));
  const char* Buffer = C.Cnx.FPostedRawData.get();
  Post(C, "/uploads/second.bin", "application/binary", "short");
  EXPECT_EQ(C.Cnx.FPostedRawData.get(), Buffer);
  EXPECT_EQ(ReadFile(Uploads() / "second.bin"), "short");
  EXPECT_EQ(std::string(C.Cnx.FPostedRawData.get()), "short");
  EXPECT_EQ(C.Body(), SavedPage("second.bin"));
}

// The announced 1,000 bytes pass a 1 MiB limit. Lowering the limit to 0 mid-body makes the next
// chunk close the connection, with no answer and no upload folder created.
TEST_F(PostTest, BodyGrowingPastALoweredLimitClosesTheConnection) {
  MaxUploadSize = 1;
  TClient C(&Server);
  C.Cnx.Method = "POST";
  C.Cnx.Path = "/uploads/big.bin";
  C.Cnx.RequestContentType = "application/binary";
  C.Cnx.RequestContentLength = 1000;
  C.Cnx.RequestHeader = SessionHeader();
  C.T.Run();
  C.T.Feed(std::string(10, 'x'));
  MaxUploadSize = 0;
  C.T.Feed(std::string(10, 'x'));
  EXPECT_TRUE(C.T.Closed);
  EXPECT_TRUE(C.T.Answers.empty());
  EXPECT_FALSE(fs::exists(Uploads()));
}

// The stored name is the path from its tenth character on, so /upload/a.bin gives .bin. The name
// is percent-decoded with + as space, and Latin-1 bytes become UTF-8. Empty names, . and ..,
// separators (even encoded ones), a colon and a NUL are refused with 403.
TEST_F(PostTest, BinaryUploadNamesComeFromThePathAfterNineCharacters) {
  struct TCase {
    std::string Target;
    std::string Stored; // "" when refused with 403
  };
  const TCase Cases[] = {
      {"/uploads/a.bin", "a.bin"},
      {"/upload/a.bin", ".bin"},
      {"/uploads/%E4%B8%AD+1.txt", "\xE4\xB8\xAD 1.txt"},
      {"/uploads/caf%E9", "caf\xC3\xA9"},
      {"/uploads/", ""},
      {"/upload", ""},
      {"/uploads/.", ""},
      {"/uploads/..", ""},
      {"/uploads/%2E%2E", ""},
      {"/uploads/a/b", ""},
      {"/uploads/a%2Fb", ""},
      {"/uploads/a%5Cb", ""},
      {"/uploads/c:x", ""},
      {"/uploads/a%00b", ""},
  };
  // Collects the names that must be the only files in the folder at the end.
  std::set<std::string> Expected;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Target);
    auto Client = Post(C.Target, "application/binary", "data of " + C.Target);
    if (C.Stored.empty()) {
      EXPECT_EQ(Client->Status(), "403 Forbidden");
      continue;
    }
    Expected.insert(C.Stored);
    EXPECT_EQ(Client->Status(), "200 OK");
    EXPECT_EQ(ReadFile(Uploads() / C.Stored), "data of " + C.Target);
  }
  EXPECT_EQ(Listing(Uploads()), Expected);

  // The same name again replaces the file; the page shows the name escaped.
  Post("/uploads/a.bin", "application/binary", "new");
  EXPECT_EQ(ReadFile(Uploads() / "a.bin"), "new");
  // The decoded name x&y<".txt is stored and shown escaped: & as &amp;, < as &lt; and the quote as
  // &#34;.
  EXPECT_EQ(Post("/uploads/x%26y%3C%22.txt", "application/binary", "z")->Body(),
            SavedPage("x&amp;y&lt;&#34;.txt"));
}

TEST_F(PostTest, ContentTypeChoosesTheUpload) {
  struct TCase {
    std::string Target, Type;
    bool Stored;
  };
  // multipart/form-data is taken with or without parameters, since the decoder reads the boundary
  // from the body's first line. application/binary is taken in any case but only without
  // parameters. A multipart type in other case, octet-stream and an empty type are refused.
  const TCase Cases[] = {
      {"/upload", MultipartType, true},
      {"/upload", "multipart/form-data", true},
      {"/upload", "Multipart/Form-Data; boundary=" + Boundary, false},
      {"/uploads/t.bin", "application/binary", true},
      {"/uploads/t.bin", "Application/BINARY", true},
      {"/uploads/t.bin", "application/binary; charset=x", false},
      {"/uploads/t.bin", "application/octet-stream", false},
      {"/uploads/t.bin", "", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Type);
    // The folder is emptied before each case, so a file left by an earlier case does not count.
    fs::remove_all(Uploads());
    const bool Multi = C.Target == "/upload";
    auto Client = Post(C.Target, C.Type, Multi ? MultipartBody("t.bin", "body") : "body");
    EXPECT_EQ(Client->Status(), C.Stored ? "200 OK" : "403 Forbidden");
    EXPECT_EQ(fs::exists(Uploads() / "t.bin"), C.Stored);
  }
}

TEST_F(PostTest, MultipartStoresUnderAFreeName) {
  fs::create_directories(Uploads());
  WriteFile(Uploads() / "a.txt", "old");
  WriteFile(Uploads() / "a___1.txt", "old");
  struct TCase {
    std::string ClientName, Stored;
  };
  // A taken name gets ___N before its last extension, counting from 1 past numbers already in use.
  // With a.txt and a___1.txt present, two uploads of a.txt become a___2.txt and a___3.txt, and
  // arch.tar.gz becomes arch.tar___1.gz. A Windows path keeps its last component, and a character
  // reference is decoded.
  const TCase Cases[] = {
      {"a.txt", "a___2.txt"},         {"a.txt", "a___3.txt"},
      {"report", "report"},           {"report", "report___1"},
      {"arch.tar.gz", "arch.tar.gz"}, {"arch.tar.gz", "arch.tar___1.gz"},
      {"C:\\docs\\b.txt", "b.txt"},   {"\xE4\xB8\xAD&#25991;.txt", "\xE4\xB8\xAD\xE6\x96\x87.txt"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.ClientName);
    auto Client =
        Post("/upload", MultipartType, MultipartBody(C.ClientName, "content " + C.Stored));
    EXPECT_EQ(Client->Body(), R"({"m":"update","o":"this.alert('uploaded!');"})");
    EXPECT_EQ(ReadFile(Uploads() / C.Stored), "content " + C.Stored);
  }
  EXPECT_EQ(ReadFile(Uploads() / "a.txt"), "old");
  // The two files written first, plus one per case.
  EXPECT_EQ(Listing(Uploads()).size(), 2u + std::size(Cases));
}

// Separators, . and .., and NUL are refused even when they appear only after character references
// are decoded, as &#47; gives /. A multipart body posted to /uploads/ is refused too, because that
// path takes only application/binary.
TEST_F(PostTest, MultipartRefusesNamesThatLeaveTheFolder) {
  const std::string Names[] = {"dir/a.txt",      ".",        "..",       "a\\..",
                               "&#47;etc&#47;x", "x&#92;..", "a&#58;..", std::string("a\0b", 3)};
  for (const std::string& Name : Names) {
    SCOPED_TRACE(Name);
    auto Client = Post("/upload", MultipartType, MultipartBody(Name, "data"));
    EXPECT_EQ(Client->Status(), "403 Forbidden");
  }
  EXPECT_EQ(Post("/uploads/a.txt", MultipartType, MultipartBody("a.txt", "data"))->Status(),
            "403 Forbidden");
  EXPECT_EQ(Listing(Uploads()), std::set<std::string>{});
}

// These failures come back as 200 with the error page. Decoder errors are prefixed with the
// exception's type name. Two spaces in a name show as a space and &nbsp;, and a bare drive counts
// as no name.
TEST_F(PostTest, MultipartErrorPages) {
  struct TCase {
    const char* Label;
    std::string Body;
    std::string Page;
  };
  const TCase Cases[] = {
      {"no part named file", MultipartBody("a.txt", "data", "other"),
       ErrorPage("", "Missing file")},
      {"empty file name", MultipartBody("", "data"), ErrorPage("", "Missing file name")},
      {"only a drive", MultipartBody("C:", "data"), ErrorPage("", "Missing file name")},
      {"empty file", MultipartBody("x <y>  z.txt", ""),
       ErrorPage("x &lt;y&gt; &nbsp;z.txt", "Empty file")},
      {"truncated body", MultipartBody("a.txt", "data").substr(0, 120),
       ErrorPage("", "EFormDataError: Missing closing boundary")},
      {"no delimiter", "not multipart at all\r\n",
       ErrorPage("", "EFormDataError: Bad boundary line")},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    auto Client = Post("/upload", MultipartType, C.Body);
    EXPECT_EQ(Client->Status(), "200 OK");
    EXPECT_EQ(Client->Body(), C.Page);
  }
  EXPECT_EQ(Listing(Uploads()), std::set<std::string>{});
}

// Only the first header line named exactly clientid in lower case is read, and its value may be
// padded with spaces. tarvokey must equal that session's key. Only the sixth case passes, so the
// folder ends with b5.bin and one s.txt, and Hint records the stored name.
TEST_F(PostTest, UploadsNeedTheSessionNamedByClientidAndItsKey) {
  TForm* Form = Session.get();
  const std::string H = std::to_string(Form->Handle());
  const std::string Key = "tarvokey: " + Form->SessionKey;
  struct TCase {
    std::vector<std::string> Header;
    bool Found;
  };
  const TCase Cases[] = {
      {{Key}, false},
      {{Key, "clientid: 99"}, false},
      {{Key, "clientid: abc"}, false},
      {{Key, "ClientId: " + H}, false},
      {{Key, "x-clientid: " + H}, false},
      {{"Accept: */*", Key, "clientid:  " + H + " ", "clientid: 99"}, true},
      {{Key, "clientid: 99", "clientid: " + H}, false},
      // The handle without the session's key names no session.
      {{"clientid: " + H}, false},
      {{"tarvokey: " + std::string(32, 'f'), "clientid: " + H}, false},
  };
  int Stored = 0, Index = 0;
  for (const TCase& C : Cases) {
    std::string Trace;
    for (const std::string& Line : C.Header)
      Trace += Line + "; ";
    SCOPED_TRACE(Trace);
    // Hint is cleared so each case shows whether this upload set it.
    Form->Hint.clear();
    const std::string Raw = "b" + std::to_string(Index++) + ".bin";
    for (const bool Binary : {false, true}) {
      auto Client = Binary ? Post("/uploads/" + Raw, "application/binary", "x", C.Header)
                           : Post("/upload", MultipartType, MultipartBody("s.txt", "x"), C.Header);
      // Once s.txt is taken, a later successful multipart upload would get s___N.txt. Stored
      // counts the successes to predict that name.
      const std::string Name = Binary   ? Raw
                               : Stored ? "s___" + std::to_string(Stored) + ".txt"
                                        : "s.txt";
      EXPECT_EQ(fs::exists(Uploads() / Name), C.Found) << Name;
      if (C.Found) {
        EXPECT_EQ(Form->Hint, R"({"__upload":")" + Name + R"("})");
        if (!Binary)
          EXPECT_EQ(Client->Body(), R"({"m":"update","o":"this.alert('uploaded!');"})");
      } else {
        EXPECT_EQ(Client->Status(), "403 Forbidden");
        EXPECT_EQ(Form->Hint, "");
      }
    }
    Stored += C.Found;
  }
  EXPECT_EQ(Listing(Uploads()), (std::set<std::string>{"b5.bin", "s.txt"}));
  // An owner record named after the stored file is written under .owners.
  EXPECT_TRUE(fs::exists(Uploads() / ".owners" / "s.txt"));
}

// With z.txt and z___1 to z___9999 all present, the upload answers the error page and writes
// nothing, leaving exactly 10,000 files.
TEST_F(PostTest, MultipartWithEveryNumberedNameTakenWritesNothing) {
  fs::create_directories(Uploads());
  WriteFile(Uploads() / "z.txt", "");
  for (int I = 1; I <= 9999; ++I)
    WriteFile(Uploads() / ("z___" + std::to_string(I) + ".txt"), "");
  auto Client = Post("/upload", MultipartType, MultipartBody("z.txt", "data"));
  EXPECT_EQ(
      Client->Body(),
      ErrorPage("z.txt", "No free file name: z.txt and its numbered names up to ___9999 exist"));
  EXPECT_EQ(Listing(Uploads()).size(), 10000u);
}

// NAME_MAX + 1 characters exceed the file system's limit, so both upload kinds answer 403. A name
// of exactly NAME_MAX characters is stored, but a second copy would need ___1 added and no longer
// fits, so it gets the no-free-name page.
TEST_F(PostTest, NamesTooLongForTheFileSystemAreRefused) {
  const std::string LongName(NAME_MAX + 1, 'n');
  EXPECT_EQ(Post("/upload", MultipartType, MultipartBody(LongName, "data"))->Status(),
            "403 Forbidden");
  EXPECT_EQ(Post("/uploads/" + LongName, "application/binary", "data")->Status(), "403 Forbidden");
  // The longest name is stored; once it is taken, no numbered name would fit beside it.
  const std::string Longest = std::string(NAME_MAX - 4, 'm') + ".txt";
  EXPECT_EQ(Post("/upload", MultipartType, MultipartBody(Longest, "1"))->Body(),
            R"({"m":"update","o":"this.alert('uploaded!');"})");
  EXPECT_EQ(Post("/upload", MultipartType, MultipartBody(Longest, "2"))->Body(),
            ErrorPage(Longest, "No free file name: " + Longest +
                                   " and its numbered names up to ___9999 exist"));
  EXPECT_EQ(Listing(Uploads()), std::set<std::string>{Longest});
}

// A failed store answers 500 and keeps the connection open. The page names the failing place
// relative to the home, or as upload_dir/ when the folder lies outside it, and never shows Home's
// absolute path.
TEST_F(PostTest, FailedStoresAreAnsweredWithoutTheServersPaths) {
  struct TCase {
    std::string Label;
    std::string Shown; // how the answers name the place that failed
  };
  // A folder stands where the session's own file should go; a file stands where the folder
  // should be, in the home and outside it.
  fs::create_directories(Uploads() / "x.bin");
  // Records the session as the owner of x.bin before the binary upload writes to that name.
  RecordUploadOwner(Session.get(), "x.bin");
  const TCase Cases[] = {{"taken by a folder", "cannot store upload/x.bin"},
                         {"no upload folder", "cannot create upload/"},
                         {"no folder outside the home", "cannot create upload_dir/"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    if (C.Label == "no upload folder") {
      fs::remove_all(Uploads());
      WriteFile(Uploads(), "a file where the folder should be");
    } else if (C.Label == "no folder outside the home") {
      ExeDir = (Home / "home").string() + "/";
      fs::create_directories(ExeDir);
      UploadDir = (Home / "outside").string();
      WriteFile(Home / "outside", "a file where the folder should be");
    }
    auto Binary = Post("/uploads/x.bin", "application/binary", "data");
    EXPECT_EQ(Binary->Status(), "500 Internal Server Error");
    EXPECT_FALSE(Binary->T.Closed);
    EXPECT_NE(Binary->Body().find("<P>" + C.Shown), std::string::npos) << Binary->Body();
    EXPECT_EQ(Binary->Body().find(Home.string()), std::string::npos);
    // Multipart would pick a numbered name beside the folder, so it is checked only where the
    // folder itself cannot be made. Its message carries the system_error prefix.
    if (C.Label != "taken by a folder") {
      auto Multi = Post("/upload", MultipartType, MultipartBody("x.bin", "data"));
      EXPECT_NE(Multi->Body().find("<P>system_error: " + C.Shown), std::string::npos)
          << Multi->Body();
      EXPECT_EQ(Multi->Body().find(Home.string()), std::string::npos);
    }
  }
  // Nothing half-written was left behind.
  EXPECT_EQ(Listing(Home / "home"), std::set<std::string>{});
  // TearDown does not reset UploadDir, so the test restores it.
  UploadDir = "upload/";
}

// A relative setting is joined to ExeDir, and both forms end with a slash.
TEST_F(PostTest, UploadFolderSetting) {
  UploadDir = "files";
  EXPECT_EQ(UploadFolder(), ExeDir + "files/");
  UploadDir = (Home / "abs").string();
  EXPECT_EQ(UploadFolder(), (Home / "abs").string() + "/");
  Post("/uploads/in-abs.bin", "application/binary", "x");
  EXPECT_TRUE(fs::exists(Home / "abs" / "in-abs.bin"));
  UploadDir = "upload/";
}

// The form handler's page: the two names joined by a dot, then @ and the peer address.
std::string RecordedPage(const std::string& AFirst, const std::string& ALast) {
  return "<HTML><HEAD><TITLE>ICS WebServer Form Demo</TITLE></HEAD>\r\n"
         "<BODY><H2>Your data has been recorded:</H2>\r\n<P>" +
         AFirst + "." + ALast +
         "@127.0.0.1</P><A HREF=\"/form.html\">More data entry</A><BR>"
         "<A HREF=\"/FormData.html\">View data file</A><BR>"
         "<A HREF=\"/demo.html\">Back to demo menu</A><BR></BODY></HTML>";
}

// Field names match without regard to case, and other fields are ignored. Values are
// percent-decoded with + as space. The page shows non-ASCII as decimal references and escapes <
// and >, while the file gets raw UTF-8. A new file starts with a UTF-8 byte order mark, and each
// post appends one CRLF line of an 8-digit date, a 6-digit time, the names and the address.
TEST_F(PostTest, FormHandlerAppendsOneLinePerPost) {
  const fs::path File = Home / "FormHandler.txt";
  const std::string Type = "application/x-www-form-urlencoded";
  auto First = Post("/cgi-bin/formhandler", Type, "FirstName=%E6%9D%8E&LastName=%E5%9B%9B");
  EXPECT_EQ(First->Body(), RecordedPage("&#26446;", "&#22235;"));
  auto Second = Post("/CGI-BIN/FormHandler", Type, "x=1&lastname=Lee+%3Cb%3E&FIRSTNAME=Ann");
  EXPECT_EQ(Second->Body(), RecordedPage("Ann", "Lee &lt;b&gt;"));
  auto Third = Post("/cgi-bin/FormHandler", Type, "nothing=here");
  EXPECT_EQ(Third->Body(), RecordedPage("", ""));

  const std::regex Expected("\xEF\xBB\xBF"
                            "\\d{8} \\d{6} \xE6\x9D\x8E\\.\xE5\x9B\x9B@127\\.0\\.0\\.1\r\n"
                            "\\d{8} \\d{6} Ann\\.Lee <b>@127\\.0\\.0\\.1\r\n"
                            "\\d{8} \\d{6} \\.@127\\.0\\.0\\.1\r\n");
  EXPECT_TRUE(std::regex_match(ReadFile(File), Expected)) << ReadFile(File);
}

// An existing file without a byte order mark gets none added, and an empty content type is still
// accepted.
TEST_F(PostTest, FormHandlerKeepsAFileWithoutByteOrderMark) {
  const fs::path File = Home / "FormHandler.txt";
  WriteFile(File, "earlier line\r\n");
  Post("/cgi-bin/FormHandler", "", "FirstName=Ann&LastName=Lee");
  const std::regex Expected("earlier line\r\n\\d{8} \\d{6} Ann\\.Lee@127\\.0\\.0\\.1\r\n");
  EXPECT_TRUE(std::regex_match(ReadFile(File), Expected)) << ReadFile(File);
}

// A folder where FormHandler.txt should be makes the append fail, and the connection closes with
// no answer.
TEST_F(PostTest, FormHandlerFailureDropsTheConnection) {
  fs::create_directories(Home / "FormHandler.txt");
  auto C = Post("/cgi-bin/FormHandler", "", "FirstName=Ann");
  EXPECT_TRUE(C->T.Closed);
  EXPECT_TRUE(C->T.Answers.empty());
}

// ExeDir points at the fixture home set by the build, where the probe libraries are found.
class PostLibraryTest : public PostTest {
protected:
  void SetUp() override {
    PostTest::SetUp();
    ExeDir = TARVO_UPLOAD_FIXTURE_HOME "/";
  }
};

TEST_F(PostLibraryTest, CallsTheAppWithoutReadingTheBody) {
  struct TCase {
    std::string Target;
    std::string Status, Body;
  };
  // A POST to a .dll name calls that app with the query as sent and answers its percent-encoded
  // result without accepting the body. For example, a%20b comes back as got%3Aa%2520b. A path
  // before the name or a missing file gives no library, and an exception or a missing export gives
  // 404.
  const TCase Cases[] = {
      {"/uploadprobe.dll?x=1", "200 OK", "got%3Ax%3D1 %E4%B8%AD+%7B%7D"},
      {"/UploadProbe.DLL?a%20b", "200 OK", "got%3Aa%2520b %E4%B8%AD+%7B%7D"},
      {"/uploadprobe.dll", "200 OK", "got%3A %E4%B8%AD+%7B%7D"},
      {"/uploadprobe.dll?null", "200 OK", ""},
      {"/missing.dll?x=1", "200 OK", "no library"},
      {"/../apps/uploadprobe.dll?x=1", "200 OK", "no library"},
      {"/apps/uploadprobe.dll?x=1", "200 OK", "no library"},
      {"/uploadprobe.dll?throw", "404 Not Found", ""},
      {"/uploadnoexport.dll", "404 Not Found", ""},
  };
  LogValues = true; // the trace shows the app's answer
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Target);
    auto Client = Post(C.Target, "application/binary", "body that is never read");
    EXPECT_FALSE(Client->T.Accepted);
    EXPECT_EQ(Client->Status(), C.Status);
    if (C.Status == "200 OK") {
      EXPECT_EQ(Client->Body(), C.Body);
    }
  }
  LogValues = false;
  // The first logged line is the probe's decoded answer to x=1.
  EXPECT_EQ(Log.front(), "got:x=1 \xE4\xB8\xAD {}");
  // The app's own failure names the app and its message; a missing export is the host's.
  EXPECT_EQ(Monitor, (std::vector<std::string>{
                         "[ERROR] OnPostDocument: app uploadprobe, event qxDirectInteraction: "
                         "probe failure",
                         "[ERROR] OnPostDocument"}));
  // No upload folder was created, since no body was read.
  EXPECT_FALSE(fs::exists(Home / "upload"));
}

} // namespace
} // namespace tarvo
