// What a first load costs and what a second one can skip: static files picked by
// Accept-Encoding from their precompressed copies, entity tags, long-lived versioned URLs, and
// large answers compressed on the fly.
#include "ServerProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <filesystem>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// Decodes a whole gzip body: windowBits 15+16 makes zlib expect a gzip header and trailer, not a
// raw zlib stream. Inflate runs in 64 KiB output rounds while it returns Z_OK, and the check after
// the loop fails the test on a truncated or non-gzip body, still returning whatever was decoded.
std::string Gunzip(const std::string& AIn) {
  z_stream Z{};
  EXPECT_EQ(inflateInit2(&Z, 15 + 16), Z_OK);
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AIn.data()));
  Z.avail_in = static_cast<uInt>(AIn.size());
  std::string Out;
  int Rc = Z_OK;
  while (Rc == Z_OK) {
    char Buf[65536];
    Z.next_out = reinterpret_cast<Bytef*>(Buf);
    Z.avail_out = sizeof Buf;
    Rc = inflate(&Z, Z_NO_FLUSH);
    // Only the bytes this round produced are kept: the buffer size minus the room inflate left in
    // avail_out.
    Out.append(Buf, sizeof Buf - Z.avail_out);
  }
  EXPECT_EQ(Rc, Z_STREAM_END);
  inflateEnd(&Z);
  return Out;
}

// A home of its own dist/ (the copies hold markers, not real compressed bytes: the server picks
// files, it never looks inside them) plus the build's libraries under dist/lib.
class FirstLoad : public ::testing::Test {
protected:
  // One server for the whole suite, so every file is written before Start. stale.js gets copies
  // whose write time is set 10 s before the plain file's, and lone.js has no copies; the case
  // table below expects both to be answered plain.
  static void SetUpTestSuite() {
    S = new TServerProcess(TServerOptions{.ConfigJson = R"({"port": 0})", .LinkDist = false});
    S->WriteHomeFile("dist/app.js", "plain");
    S->WriteHomeFile("dist/app.js.gz", "GZ");
    S->WriteHomeFile("dist/app.js.br", "BR");
    S->WriteHomeFile("dist/stale.js", "new plain");
    S->WriteHomeFile("dist/stale.js.gz", "old GZ");
    S->WriteHomeFile("dist/stale.js.br", "old BR");
    // The copies are dated from stale.js's own write time, so they end up older than it however
    // fast the writes above ran.
    const auto Now = fs::last_write_time(S->Home() / "dist/stale.js");
    fs::last_write_time(S->Home() / "dist/stale.js.gz", Now - std::chrono::seconds(10));
    fs::last_write_time(S->Home() / "dist/stale.js.br", Now - std::chrono::seconds(10));
    S->WriteHomeFile("dist/lone.js", "no copies");
    // dist/lib reaches the build's real dist folder, which TheBuildsLibrariesComeCompressed reads
    // through the same server.
    fs::create_directory_symlink(TServerProcess::BuildHome() / "dist", S->Home() / "dist/lib");
    ASSERT_TRUE(S->Start()) << S->Stderr();
  }
  static void TearDownTestSuite() {
    EXPECT_EQ(S->Stop(), 0);
    delete S;
  }
  // Shared by all tests of the suite; TearDownTestSuite stops and deletes it.
  static inline TServerProcess* S = nullptr;
};

TEST_F(FirstLoad, AcceptEncodingPicksAFreshCopy) {
  struct Case {
    const char* Path;
    const char* Accept; // nullptr: no header
    const char* Body;
    const char* Coding;
    bool Varies;
  };
  // For example, "br;q=0, gzip" refuses br and gets the GZ marker, "*" takes br first, "*, br;q=0"
  // falls back to gzip, and an unreadable q value gets the plain file. Vary is expected only where
  // fresh copies exist, so stale.js and lone.js answer without it.
  for (auto C : std::initializer_list<Case>{
           {"/dist/app.js", "gzip, deflate, br", "BR", "br", true},
           {"/dist/app.js", "gzip", "GZ", "gzip", true},
           {"/dist/app.js", "GZIP;q=0.5, identity", "GZ", "gzip", true},
           {"/dist/app.js", nullptr, "plain", "", true},
           {"/dist/app.js", "identity", "plain", "", true},
           {"/dist/app.js", "br;q=0, gzip", "GZ", "gzip", true},
           {"/dist/app.js", "br; q=0.0, gzip;q=0", "plain", "", true},
           {"/dist/app.js", "*", "BR", "br", true},
           {"/dist/app.js", "*, br;q=0", "GZ", "gzip", true},
           {"/dist/app.js", "br;q=nonsense", "plain", "", true},
           {"/dist/stale.js", "gzip, br", "new plain", "", false},
           {"/dist/lone.js", "gzip, br", "no copies", "", false},
       }) {
    SCOPED_TRACE(std::string(C.Path) + " / " + (C.Accept ? C.Accept : "(none)"));
    THeaders H;
    if (C.Accept)
      H.emplace_back("Accept-Encoding", C.Accept);
    auto R = S->Get(C.Path, H);
    EXPECT_EQ(R.Status, 200);
    EXPECT_EQ(R.Body, C.Body);
    EXPECT_EQ(R.Header("Content-Encoding"), C.Coding);
    EXPECT_EQ(R.Header("Vary"), C.Varies ? "Accept-Encoding" : "");
    EXPECT_EQ(R.Header("Content-Type"), "application/javascript");
    EXPECT_FALSE(R.Header("ETag").empty());
  }
}

// Each representation has its own tag: the br tag and the plain tag differ. A match may be exact,
// weak with a W/ prefix, one entry of a list, or "*". A tag matches only when the request would
// get that same representation again.
TEST_F(FirstLoad, EntityTagsValidateEachRepresentation) {
  const std::string Br = S->Get("/dist/app.js", {{"Accept-Encoding", "br"}}).Header("ETag");
  const std::string Plain = S->Get("/dist/app.js").Header("ETag");
  ASSERT_EQ(Br.front(), '"');
  ASSERT_EQ(Br.back(), '"');
  EXPECT_NE(Br, Plain);
  struct Case {
    std::string IfNoneMatch;
    const char* Accept;
    int Status;
  };
  for (const auto& C : std::vector<Case>{
           {Br, "br", 304},
           {"W/" + Br, "br", 304},
           {"\"x\", " + Br, "br", 304},
           {"*", "br", 304},
           {Plain, "br", 200}, // another representation's tag
           {Br, "gzip", 200},
           {Plain, "", 304},
           {"\"other\"", "br", 200},
       }) {
    SCOPED_TRACE(C.IfNoneMatch + " / " + C.Accept);
    auto R =
        S->Get("/dist/app.js", {{"Accept-Encoding", C.Accept}, {"If-None-Match", C.IfNoneMatch}});
    EXPECT_EQ(R.Status, C.Status);
    EXPECT_EQ(R.Header("Vary"), "Accept-Encoding");
    EXPECT_FALSE(R.Header("ETag").empty());
    if (C.Status == 304)
      EXPECT_EQ(R.Body, "");
  }
  // If-None-Match decides alone: a matching date does not turn a changed tag into a 304.
  auto Dated = S->Get("/dist/app.js");
  auto R = S->Get("/dist/app.js", {{"If-None-Match", "\"other\""},
                                   {"If-Modified-Since", Dated.Header("Last-Modified")}});
  EXPECT_EQ(R.Status, 200);
}

TEST_F(FirstLoad, HeadAnswersAsGetWithoutTheBody) {
  // A raw HEAD over the socket, closed after the answer, so everything after the blank line is
  // what the server sent as a body.
  const std::string Reply = S->Raw("HEAD /dist/app.js HTTP/1.1\r\nHost: x\r\nAccept-Encoding: "
                                   "br\r\nConnection: close\r\n\r\n");
  auto R = TServerProcess::ParseReply(Reply);
  EXPECT_EQ(R.Status, 200);
  EXPECT_EQ(R.Header("Content-Encoding"), "br");
  // The length of the two-byte "BR" marker, the body a GET would have sent.
  EXPECT_EQ(R.Header("Content-Length"), "2");
  EXPECT_EQ(R.Header("Vary"), "Accept-Encoding");
  EXPECT_FALSE(R.Header("ETag").empty());
  EXPECT_EQ(Reply.substr(Reply.find("\r\n\r\n") + 4), "");
}

// Only a non-empty v parameter, wherever it stands in the query, earns the one-year immutable
// Cache-Control; an empty v or a similar name gets none.
TEST_F(FirstLoad, VersionedUrlsAreKeptForGood) {
  for (const char* Path : {"/dist/app.js?v=1a2b", "/dist/app.js?x=1&v=1a2b"})
    EXPECT_EQ(S->Get(Path).Header("Cache-Control"), "public, max-age=31536000, immutable") << Path;
  for (const char* Path : {"/dist/app.js", "/dist/app.js?v=", "/dist/app.js?version=1"})
    EXPECT_EQ(S->Get(Path).Header("Cache-Control"), "") << Path;
}

// The build's own libraries: production builds with real compressed copies, named by the page
// with their version.
TEST_F(FirstLoad, TheBuildsLibrariesComeCompressed) {
  // Each library's gzip copy must inflate to exactly the plain body, and the br copy must be under
  // a third of its size.
  for (const char* File : {"vue.js", "index.js", "axios.min.js", "theme-chalk/index.css"}) {
    SCOPED_TRACE(File);
    const std::string Path = std::string("/dist/lib/") + File;
    auto Plain = S->Get(Path);
    ASSERT_EQ(Plain.Status, 200);
    EXPECT_EQ(Plain.Body.find("You are running Vue in development mode"), std::string::npos);
    auto Gz = S->Get(Path, {{"Accept-Encoding", "gzip"}});
    EXPECT_EQ(Gz.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(Gunzip(Gz.Body), Plain.Body);
    auto Br = S->Get(Path, {{"Accept-Encoding", "gzip, br"}});
    EXPECT_EQ(Br.Header("Content-Encoding"), "br");
    EXPECT_LT(Br.Body.size(), Plain.Body.size() / 3);
  }
  // The size bound tells the production build apart, alongside the missing development-mode
  // warning.
  EXPECT_LT(S->Get("/dist/lib/vue.js").Body.size(), 120000u) << "Vue's production build";
}

// The init answer is large and compressed on the fly: gzip is chosen even when br is offered. The
// Vary header is sent even on the plain answer.
TEST_F(FirstLoad, LargeAnswersAreCompressedForClientsThatTakeIt) {
  const std::string Init = CommandPath(InitCommand("demo.qx"));
  auto Plain = S->Get(Init);
  ASSERT_EQ(Plain.Status, 200);
  EXPECT_EQ(Plain.Header("Content-Encoding"), "");
  EXPECT_EQ(Plain.Header("Vary"), "Accept-Encoding");
  auto Packed = S->Get(Init, {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_EQ(Packed.Status, 200);
  EXPECT_EQ(Packed.Header("Content-Encoding"), "gzip");
  const std::string Page = Gunzip(Packed.Body);
  // The decoded page is percent-encoded JSON, so its start is compared still encoded.
  EXPECT_TRUE(Page.starts_with("%7B%22m%22%3A%22html%22")) << Page.substr(0, 40);
  // On-the-fly gzip must shrink the page to under a quarter of its size.
  EXPECT_LT(Packed.Body.size(), Page.size() / 4);
  EXPECT_NE(DecodeUriComponent(Page).find("vue.js?v="), std::string::npos)
      << "the page names its libraries with their version";

  // A heartbeat's answer is small: sent as it is.
  const TSessionRef Session =
      SessionOf(nlohmann::json::parse(DecodeUriComponent(Page))["o"].get<std::string>());
  ASSERT_GT(Session.Handle, 0);
  THeaders H = Session.Headers();
  H.emplace_back("Accept-Encoding", "gzip");
  // A heartbeat sent with the session's headers and gzip accepted still comes back without
  // Content-Encoding, being too small to compress.
  auto Heart = S->Get(CommandPath({{"m", "heart"}, {"i", Session.Handle}}), H);
  EXPECT_EQ(Heart.Status, 200);
  EXPECT_EQ(Heart.Header("Content-Encoding"), "");
}

} // namespace
} // namespace tarvo::test
