// POST requests against the real server: body limits on the wire, uploads into the home's
// upload folder, the form handler's file and form-less library calls.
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
    const fs::path Demo = TServerProcess::BuildHome() / "apps/demo.dll";
    if (fs::exists(Demo))
      fs::copy_file(Demo, S->Home() / "apps/demo.dll");
    ASSERT_TRUE(S->Start()) << S->Stderr();
  }

  // Sends only the head of a POST and returns the answer the server gives without the body.
  THttpReply PostHeadOnly(const std::string& APath, int64_t ALength) {
    return TServerProcess::ParseReply(
        S->Raw("POST " + APath +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
               "Content-Type: application/binary\r\nContent-Length: " +
               std::to_string(ALength) + "\r\n\r\n"));
  }

  fs::path UploadDir() const { return S->Home() / "upload"; }

  std::unique_ptr<TServerProcess> S;
};

TEST_F(Uploads, DefaultLimitIsSixtyMebibytes) {
  StartServer();
  const int64_t Limit = int64_t{60} << 20;
  // Refused on the head alone: the client need not send the body.
  EXPECT_EQ(PostHeadOnly("/uploads/over.bin", Limit + 1).Status, 403);
  EXPECT_EQ(PostHeadOnly("/uploads/empty.bin", 0).Status, 404);

  const std::string Body(static_cast<size_t>(Limit), 'L');
  auto R = S->Post("/uploads/limit.bin", Body, BinaryHeaders);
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
  EXPECT_EQ(S->Post("/uploads/a.bin", std::string("\0\1\2", 3), BinaryHeaders).Status, 200);
  EXPECT_EQ(S->Post("/upload/a.bin", "dot", BinaryHeaders).Status, 200);
  EXPECT_EQ(S->Post("/uploads/..", "x", BinaryHeaders).Status, 403);
  EXPECT_EQ(S->Post("/uploads/%2E%2E%2Fescape", "x", BinaryHeaders).Status, 403);
  EXPECT_EQ(S->ReadHomeFile("upload/a.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(S->ReadHomeFile("upload/.bin"), "dot");
  EXPECT_FALSE(fs::exists(S->Home() / "escape"));

  // A name longer than the file system takes is refused; the server goes on.
  EXPECT_EQ(S->Post("/uploads/" + std::string(300, 'n'), "x", BinaryHeaders).Status, 403);
  EXPECT_EQ(S->Post("/uploads/after.bin", "ok", BinaryHeaders).Status, 200);
  EXPECT_EQ(S->Stop(), 0);
}

TEST_F(Uploads, MultipartUploadsAndTheSession) {
  StartServer();
  // Without a session the file is stored all the same.
  auto R = S->Post("/upload", MultipartBody("C:\\docs\\a.txt", "first"), MultipartHeaders);
  EXPECT_EQ(R.Status, 200);
  EXPECT_EQ(R.Body, R"({"m":"ok"})");
  R = S->Post("/upload", MultipartBody("a.txt", "second"), MultipartHeaders);
  EXPECT_EQ(R.Body, R"({"m":"ok"})");
  EXPECT_EQ(S->ReadHomeFile("upload/a.txt"), "first");
  EXPECT_EQ(S->ReadHomeFile("upload/a___1.txt"), "second");
  EXPECT_EQ(S->Post("/upload", MultipartBody("dir/a.txt", "x"), MultipartHeaders).Status, 403);
  auto Other = MultipartHeaders;
  Other[0].second = "Multipart/Form-Data; boundary=" + MultipartBoundary;
  EXPECT_EQ(S->Post("/upload", MultipartBody("b.txt", "x"), Other).Status, 403);
  EXPECT_FALSE(fs::exists(UploadDir() / "b.txt"));

  if (!fs::exists(S->Home() / "apps/demo.dll"))
    GTEST_SKIP() << "the demo app is not built: no session to upload into";
  const json Init = InitCommand("demo.qx");
  auto Page = S->Get(CommandPath(Init), {{"shuntflag", "1"}});
  ASSERT_EQ(Page.Status, 200);
  std::smatch M;
  const std::string Text = DecodeUriComponent(Page.Body);
  ASSERT_TRUE(std::regex_search(Text, M, std::regex("clientid:(\\d+)"))) << Text.substr(0, 300);
  const std::string Handle = M[1];

  THeaders WithSession = MultipartHeaders;
  // The page's session key goes with every request that names the session (the page sits in
  // a JSON string of the answer, so its quotes may come escaped).
  if (std::regex_search(Text, M, std::regex(R"(tarvokey:\\?"([0-9a-f]{32}))")))
    WithSession.emplace_back("tarvokey", M[1]);
  WithSession.emplace_back("clientid", Handle);
  R = S->Post("/upload", MultipartBody("a.txt", "third"), WithSession);
  EXPECT_EQ(R.Body, R"({"m":"update","o":"this.alert('uploaded!');"})");
  EXPECT_EQ(S->ReadHomeFile("upload/a___2.txt"), "third");
  WithSession.back().second = "1";
  EXPECT_EQ(S->Post("/upload", MultipartBody("a.txt", "x"), WithSession).Body, R"({"m":"ok"})");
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
