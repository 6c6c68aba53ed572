// POST requests against the real server: body limits on the wire, uploads into the home's
// upload folder and whose they are, the form handler's file and form-less library calls.
#include "Multipart.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

class Uploads : public ::testing::Test {
protected:
  // A home with the demo app and the probe library in its own apps folder.
  void StartServer(std::optional<std::string> AConfig = std::nullopt) {
    S = std::make_unique<TServerProcess>(
        TServerOptions{.ConfigJson = std::move(AConfig), .LinkApps = false});
    fs::create_directories(S->Home() / "apps");
    const fs::path Probe = TServerProcess::BuildHome() / "tests/upload-home/apps/uploadprobe.dll";
    ASSERT_TRUE(fs::exists(Probe)) << Probe;
    fs::copy_file(Probe, S->Home() / "apps/uploadprobe.dll");
    // Uploads need a session: the demo's.
    fs::copy_file(TServerProcess::BuildHome() / "apps/demo.dll", S->Home() / "apps/demo.dll");
    ASSERT_TRUE(S->Start()) << S->Stderr();
    A = OpenSession(*S);
    ASSERT_GT(A.Handle, 0);
  }

  // Sends only the head of a POST (of session A) and returns the answer the server gives
  // without the body.
  THttpReply PostHeadOnly(const std::string& APath, int64_t ALength) {
    return TServerProcess::ParseReply(
        S->Raw("POST " + APath +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
               "Content-Type: application/binary\r\nContent-Length: " +
               std::to_string(ALength) + "\r\nclientid: " + std::to_string(A.Handle) +
               "\r\ntarvokey: " + A.Key + "\r\n\r\n"));
  }

  THeaders BinaryOf(const TSessionRef& ASession) const {
    return WithSession(BinaryHeaders, ASession);
  }
  THeaders MultipartOf(const TSessionRef& ASession) const {
    return WithSession(MultipartHeaders, ASession);
  }

  fs::path UploadDir() const { return S->Home() / "upload"; }

  std::unique_ptr<TServerProcess> S;
  TSessionRef A; // the session most uploads here belong to
};

TEST_F(Uploads, DefaultLimitIsSixtyMebibytes) {
  StartServer();
  const int64_t Limit = int64_t{60} << 20;
  // Refused on the head alone: the client need not send the body.
  EXPECT_EQ(PostHeadOnly("/uploads/over.bin", Limit + 1).Status, 403);
  EXPECT_EQ(PostHeadOnly("/uploads/empty.bin", 0).Status, 404);

  const std::string Body(static_cast<size_t>(Limit), 'L');
  auto R = S->Post("/uploads/limit.bin", Body, BinaryOf(A));
  EXPECT_EQ(R.Status, 200);
  EXPECT_NE(R.Body.find("&quot;limit.bin&quot;"), std::string::npos);
  EXPECT_EQ(fs::file_size(UploadDir() / "limit.bin"), static_cast<uintmax_t>(Limit));
  EXPECT_FALSE(fs::exists(UploadDir() / "over.bin"));
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Uploads, ZeroLimitRefusesEveryBodyButLibraryCalls) {
  StartServer(R"({"max_upload_size": 0})");
  EXPECT_EQ(S->Post("/uploads/one.bin", "1", BinaryHeaders).Status, 403);
  EXPECT_EQ(S->Post("/upload", MultipartBody("a.txt", "x"), MultipartHeaders).Status, 403);
  auto R = S->Post("/uploadprobe.dll?x=1", "a body the call never reads", BinaryHeaders);
  EXPECT_EQ(R.Status, 200);
  EXPECT_EQ(DecodeUriComponent(R.Body), "got:x=1 \xE4\xB8\xAD+{}");
  EXPECT_FALSE(fs::exists(UploadDir()));
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Uploads, BinaryUploadsNamedByThePath) {
  StartServer();
  EXPECT_EQ(S->Post("/uploads/a.bin", std::string("\0\1\2", 3), BinaryOf(A)).Status, 200);
  EXPECT_EQ(S->Post("/upload/a.bin", "dot", BinaryOf(A)).Status, 200);
  EXPECT_EQ(S->Post("/uploads/..", "x", BinaryOf(A)).Status, 403);
  EXPECT_EQ(S->Post("/uploads/%2E%2E%2Fescape", "x", BinaryOf(A)).Status, 403);
  EXPECT_EQ(S->ReadHomeFile("upload/a.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(S->ReadHomeFile("upload/.bin"), "dot");
  EXPECT_FALSE(fs::exists(S->Home() / "escape"));

  // A name longer than the file system takes is refused; the server goes on.
  EXPECT_EQ(S->Post("/uploads/" + std::string(300, 'n'), "x", BinaryOf(A)).Status, 403);
  EXPECT_EQ(S->Post("/uploads/after.bin", "ok", BinaryOf(A)).Status, 200);
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Uploads, UploadsBelongToTheirSession) {
  StartServer();
  const TSessionRef B = OpenSession(*S);
  ASSERT_GT(B.Handle, 0);
  TSessionRef WrongKey = A;
  WrongKey.Key = std::string(32, '0');
  TSessionRef Gone = OpenSession(*S);
  ASSERT_EQ(S->Post("/_close", json{{"i", Gone.Handle}, {"tarvokey", Gone.Key}}.dump()).Status,
            200);

  // Without a live session and its key nothing is stored, multipart or raw.
  struct TRefused {
    const char* Why;
    THeaders Multipart, Binary;
  } Refused[] = {{"anonymous", MultipartHeaders, BinaryHeaders},
                 {"wrong key", MultipartOf(WrongKey), BinaryOf(WrongKey)},
                 {"ended session", MultipartOf(Gone), BinaryOf(Gone)}};
  for (const auto& R : Refused) {
    SCOPED_TRACE(R.Why);
    EXPECT_EQ(S->Post("/upload", MultipartBody("a.txt", "stranger"), R.Multipart).Status, 403);
    EXPECT_EQ(S->Post("/uploads/r.zip", "stranger", R.Binary).Status, 403);
  }
  EXPECT_FALSE(fs::exists(UploadDir() / "a.txt"));
  EXPECT_FALSE(fs::exists(UploadDir() / "r.zip"));

  // A name another session holds is never overwritten: the newcomer gets a numbered name and
  // learns it; only a raw upload of the session's own file replaces it.
  auto R = S->Post("/upload", MultipartBody("C:\\docs\\a.txt", "A's"), MultipartOf(A));
  EXPECT_EQ(R.Body, R"({"m":"update","o":"this.alert('uploaded!');"})");
  EXPECT_EQ(S->Post("/upload", MultipartBody("a.txt", "B's"), MultipartOf(B)).Status, 200);
  EXPECT_EQ(S->ReadHomeFile("upload/a.txt"), "A's");
  EXPECT_EQ(S->ReadHomeFile("upload/a___1.txt"), "B's");
  R = S->Post("/uploads/r.zip", "A's first", BinaryOf(A));
  EXPECT_NE(R.Body.find("&quot;r.zip&quot;"), std::string::npos) << R.Body;
  R = S->Post("/uploads/r.zip", "B's", BinaryOf(B));
  EXPECT_NE(R.Body.find("&quot;r___1.zip&quot;"), std::string::npos) << R.Body;
  EXPECT_EQ(S->Post("/uploads/r.zip", "A's second", BinaryOf(A)).Status, 200);
  EXPECT_EQ(S->ReadHomeFile("upload/r.zip"), "A's second");
  EXPECT_EQ(S->ReadHomeFile("upload/r___1.zip"), "B's");
  EXPECT_FALSE(fs::exists(UploadDir() / "r___2.zip"));
  // The app is told the stored name: the upload control's end event reads it.
  const auto Event = S->Get(CommandPath({{"m", "event"},
                                         {"i", B.Handle},
                                         {"c", "Upload1"},
                                         {"e", "onenddock"},
                                         {"v", "success"}}),
                            B.Headers());
  EXPECT_EQ(Event.Status, 200);
  EXPECT_NE(DecodeUriComponent(Event.Body).find("r___1.zip"), std::string::npos)
      << DecodeUriComponent(Event.Body);

  EXPECT_EQ(S->Post("/upload", MultipartBody("dir/a.txt", "x"), MultipartOf(A)).Status, 403);
  EXPECT_EQ(S->Post("/uploads/.owners", "x", BinaryOf(A)).Status, 403);
  auto Other = MultipartOf(A);
  Other[0].second = "Multipart/Form-Data; boundary=" + MultipartBoundary;
  EXPECT_EQ(S->Post("/upload", MultipartBody("b.txt", "x"), Other).Status, 403);
  EXPECT_FALSE(fs::exists(UploadDir() / "b.txt"));

  // By default nobody gets them back, the owner neither.
  for (const auto& H : {THeaders{}, WithSession({}, A)})
    EXPECT_EQ(S->Get("/upload/a.txt", H).Status, 404);
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Uploads, DownloadsGoOnlyToTheSessionThatStoredThem) {
  StartServer(R"({"upload_access": "session"})");
  const TSessionRef B = OpenSession(*S);
  const std::string Page = "<script>document.title='owned'</script>";
  ASSERT_EQ(S->Post("/upload", MultipartBody("x.html", Page), MultipartOf(A)).Status, 200);
  S->WriteHomeFile("upload/by-hand.txt", "nobody's");
  TSessionRef WrongKey = A;
  WrongKey.Key = B.Key;
  struct TCase {
    const char* Path;
    THeaders Headers;
    bool Served; // else 404, or 403 for a path the HTTP layer refuses outright
  } Cases[] = {
      {"/upload/x.html", WithSession({}, A), true},
      {"/upload/x.html", WithSession({}, B), false},
      {"/upload/x.html", WithSession({}, WrongKey), false},
      {"/upload/x.html", {}, false},
      {"/upload//x.html", WithSession({}, A), false}, // no other spelling is a static file
      {"/upload/./x.html", {}, false},
      {"/upload/by-hand.txt", WithSession({}, A), false},
      {"/upload/.owners/x.html", WithSession({}, A), false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Path) + " " + std::to_string(C.Headers.size()));
    const auto R = S->Get(C.Path, C.Headers);
    if (C.Served) {
      EXPECT_EQ(R.Status, 200);
      EXPECT_EQ(R.Body, Page);
      EXPECT_EQ(R.Header("Content-Type"), "application/octet-stream");
      EXPECT_EQ(R.Header("Content-Disposition"), "attachment; filename=\"x.html\"");
      EXPECT_EQ(R.Header("X-Content-Type-Options"), "nosniff");
    } else {
      EXPECT_TRUE(R.Status == 404 || R.Status == 403) << R.Status;
      EXPECT_EQ(R.Body.find("owned"), std::string::npos);
    }
  }
  // Once the session ends its key opens nothing.
  ASSERT_EQ(S->Post("/_close", json{{"i", A.Handle}, {"tarvokey", A.Key}}.dump()).Status, 200);
  EXPECT_EQ(S->Get("/upload/x.html", WithSession({}, A)).Status, 404);
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Uploads, QuotasPerSessionAndInTotal) {
  struct TCase {
    const char* Config;
    int BStatus; // B's upload after A has used most of the room
  } Cases[] = {{R"({"upload_quota_session": 10})", 200}, {R"({"upload_quota_total": 10})", 413}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Config);
    StartServer(C.Config);
    const TSessionRef B = OpenSession(*S);
    EXPECT_EQ(S->Post("/uploads/a.bin", "12345678", BinaryOf(A)).Status, 200);
    // Replacing one's own file counts its new size only.
    EXPECT_EQ(S->Post("/uploads/a.bin", "87654321", BinaryOf(A)).Status, 200);
    const auto Over = S->Post("/upload", MultipartBody("b.txt", "123"), MultipartOf(A));
    EXPECT_EQ(Over.Status, 413);
    EXPECT_NE(Over.Body.find(C.BStatus == 200 ? "quota of 10 bytes" : "folder is full"),
              std::string::npos)
        << Over.Body;
    EXPECT_EQ(S->Post("/uploads/c.bin", "123", BinaryOf(B)).Status, C.BStatus);
    EXPECT_FALSE(fs::exists(UploadDir() / "b.txt"));
    EXPECT_EQ(S->Stop(), 0);
  }
}

TEST_F(Uploads, FormHandlerFileIsCappedAndRotated) {
  StartServer(R"({"form_handler_max_bytes": 120})");
  const THeaders Form = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // Each line is "YYYYMMDD HHMMSS " + "Nnn.Lee@127.0.0.1\r\n": 16 + 20 bytes.
  for (int I = 10; I < 20; ++I)
    ASSERT_EQ(
        S->Post("/cgi-bin/FormHandler", "FirstName=N" + std::to_string(I) + "&LastName=Lee", Form)
            .Status,
        200);
  const auto Current = S->ReadHomeFile("FormHandler.txt");
  const auto Older = S->ReadHomeFile("FormHandler.txt.1");
  ASSERT_TRUE(Current && Older);
  EXPECT_LE(Current->size(), 120u);
  EXPECT_LE(Older->size(), 120u);
  EXPECT_NE(Current->find("N19.Lee@"), std::string::npos) << *Current;
  EXPECT_TRUE(Current->starts_with("\xEF\xBB\xBF"));
  // A line that could never fit is refused and changes nothing.
  EXPECT_EQ(S->Post("/cgi-bin/FormHandler", "FirstName=" + std::string(200, 'x'), Form).Status,
            413);
  EXPECT_EQ(S->ReadHomeFile("FormHandler.txt"), Current);
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Uploads, FormHandlerRecordsEveryPost) {
  StartServer();
  const THeaders Form = {{"Content-Type", "application/x-www-form-urlencoded"}};
  auto R = S->Post("/cgi-bin/formhandler", "FirstName=%E5%BC%A0&LastName=%E4%B8%89", Form);
  EXPECT_EQ(R.Status, 200);
  EXPECT_NE(R.Body.find("<P>&#24352;.&#19977;@127.0.0.1</P>"), std::string::npos) << R.Body;
  R = S->Post("/cgi-bin/FormHandler", "FirstName=Ann&LastName=Lee", Form);
  EXPECT_NE(R.Body.find("<P>Ann.Lee@127.0.0.1</P>"), std::string::npos) << R.Body;

  const std::regex Lines("\xEF\xBB\xBF"
                         "\\d{8} \\d{6} \xE5\xBC\xA0\\.\xE4\xB8\x89@127\\.0\\.0\\.1\r\n"
                         "\\d{8} \\d{6} Ann\\.Lee@127\\.0\\.0\\.1\r\n");
  const auto File = S->ReadHomeFile("FormHandler.txt");
  ASSERT_TRUE(File);
  EXPECT_TRUE(std::regex_match(*File, Lines)) << *File;
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Uploads, LibraryCallsOverPost) {
  StartServer();
  auto R = S->Post("/uploadprobe.dll?x=1", "ignored", BinaryHeaders);
  EXPECT_EQ(R.Status, 200);
  EXPECT_EQ(R.Header("Content-Type"), "text/html");
  EXPECT_EQ(R.Body, "got%3Ax%3D1 %E4%B8%AD+%7B%7D");
  EXPECT_EQ(S->Post("/nothing.dll", "", BinaryHeaders).Body, "no library");
  EXPECT_EQ(S->Post("/uploadprobe.dll?throw", "", BinaryHeaders).Status, 404);
  EXPECT_EQ(S->Post("/uploadprobe.dll?again", "", BinaryHeaders).Status, 200);
  EXPECT_EQ(S->Stop(), 0);
}

} // namespace
} // namespace tarvo::test
