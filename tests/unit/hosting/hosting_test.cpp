/*
 * Tests the router helpers, the bootstrap page generator and the GET document handler of the main
 * form. The helper and page tests call pure functions on tables of inputs. GetDocument builds a
 * temporary home with apps and dist folders and points ExeDir there. It empties ServerConfig, then
 * wires a THttpServer's OnGetDocument to TMainForm::HttpServerGetDocument. Each Get runs one
 * request on an in-memory connection and gathers the datagrams that the shared TMonitorListener
 * received meanwhile. The listener is a static member, so TARVO_MONITOR is set before any form is
 * made.
 */
#include "Hosting.h"
#include "HostSettings.h"
#include "Main.h"
#include "Router.h"
#include "HostCodings.h"
#include "PageScript.h"
#include "http/MemoryConnection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>

namespace tarvo {
namespace {

// The table shows folder prefixes matched with case, extensions matched without case ("page.HTML",
// "b.Zip"), favicon.ico allowed only at the top, and a backslash, a colon or an empty path always
// refused.
TEST(Router, WhitelistRules) {
  struct Case {
    const char* Path;
    bool Allowed;
  };
  // Each Case is unpacked by value; the path is streamed on failure so the failing row is named.
  for (auto [Path, Allowed] : std::initializer_list<Case>{
           {"dist/vue.js", true},     {"Dist/vue.js", false},  {"media/a.png", true},
           {"dl/x.bin", true},        {"download/y", true},    {"ZXing_files/z.js", true},
           {"zxing_files/z.js", false}, {"favicon.ico", true}, {"sub/favicon.ico", false},
           {"page.HTML", true},       {"a.htm", true},         {"b.Zip", true},
           {"c.rar", true},           {"config.json", false},  {"apps/demo.dll", false},
           {"a.html\\x", false},      {"x.html:y", false},     {"", false}})
    EXPECT_EQ(IsWhitelisted(Path), Allowed) << Path;
}

// The extension runs from the last dot to the end, and a slash after that dot does not end it
// ("a.b/c" gives ".b/c"). A backslash or colon after the dot gives "", as does a name with no dot.
TEST(Router, PathExtension) {
  struct Case {
    const char* Path;
    const char* Ext;
  };
  for (auto [Path, Ext] : std::initializer_list<Case>{{"demo.qx", ".qx"},
                                                      {"a.b/c", ".b/c"},
                                                      {"a.b\\c", ""},
                                                      {"a.b:c", ""},
                                                      {"demo", ""},
                                                      {"x.tar.gz", ".gz"},
                                                      {".", "."}})
    EXPECT_EQ(PathExtension(Path), Ext) << Path;
}

// Key renaming depends on the long "mode" key being present, and each long key is renamed only
// once.
TEST(Router, LongNamesOnlyWithModeAndOnlyFirstOccurrence) {
  std::string P = R"({"mode":"event","cid":1,"component":"B","value":"x","value":"y"})";
  // "mode", "cid", "component" and the first "value" become "m", "i", "c" and "v"; the second
  // "value" stays as written.
  ApplyLongNames(P);
  EXPECT_EQ(P, R"({"m":"event","i":1,"c":"B","v":"x","value":"y"})");
  // Already short: with no "mode" key nothing is rewritten, not even the long "cid".
  std::string Q = R"({"m":"event","cid":1})";
  ApplyLongNames(Q);
  EXPECT_EQ(Q, R"({"m":"event","cid":1})");
}

// Reads the first line whose name is exactly lowercase "shuntflag"; "ShuntFlag" does not match.
TEST(Router, ShuntFlagHeader) {
  struct Case {
    std::vector<std::string> Lines;
    int32_t Flag;
  };
  // A space after the colon is optional ("shuntflag:77"). The first matching line decides even if
  // it is not a number: "abc" gives 0 rather than the later 5.
  for (const auto& [Lines, Flag] : std::initializer_list<Case>{
           {{"Host: x", "shuntflag: 1234"}, 1234},
           {{"ShuntFlag: 1234"}, 0},
           {{"shuntflag:77", "shuntflag: 5"}, 77},
           {{"shuntflag: abc", "shuntflag: 5"}, 0},
           {{}, 0}})
    EXPECT_EQ(ReadShuntFlag(Lines), Flag);
}

// Refuses empty names, "." and "..", and anything with a slash or backslash, while names that only
// start with dots pass.
TEST(Router, PlainFileNames) {
  for (const char* Bad : {"", ".", "..", "a/b", "..\\x", "../demo"})
    EXPECT_FALSE(IsPlainFileName(Bad)) << Bad;
  // Built with an explicit length of 3 so the NUL byte stays inside the name instead of ending it.
  EXPECT_FALSE(IsPlainFileName(std::string_view("a\0b", 3)));
  for (const char* Good : {"demo.dll", "..demo", "x"})
    EXPECT_TRUE(IsPlainFileName(Good)) << Good;
}

// The text between the quotes of "url" or "params" in the page's init line, decoded as the
// router decodes a request path, then read as the JSON string it stands in.
std::string RoundTrip(const std::string& APage, const std::string& AKey) {
  // For AKey "url" the mark is "url":" and the value starts right after it.
  std::string Mark = "\"" + AKey + "\":\"";
  size_t Start = APage.find(Mark) + Mark.size();
  // The value ends at the next "," sequence, so this helper reads only values that another key
  // follows.
  size_t End = APage.find("\",\"", Start);
  std::string Coded = APage.substr(Start, End - Start);
  // Percent and brace decoding come first. Wrapping the result in quotes and parsing it as JSON
  // then resolves the string escapes, so an embedded quote or backslash comes back as written.
  return nlohmann::json::parse("\"" + JSUnescape(DecodeBraces(Coded)) + "\"").get<std::string>();
}

TEST(Bootstrap, PageShapeAndPlaceholders) {
  // Arguments are the app url, the query params and the shuntflag value that ends up in the axios
  // headers.
  std::string Page = BootstrapPage("demo.qx", "x=1&y=2", 1234);
  // Lines end in CR alone: 49 CRs and no LF at all.
  EXPECT_EQ(std::count(Page.begin(), Page.end(), '\r'), 49);
  EXPECT_EQ(Page.find('\n'), std::string::npos);
  EXPECT_EQ(Page.substr(0, 16), "<!DOCTYPE html>\r");
  // Params are percent-coded inside the init line: "x=1&y=2" appears as "x%3D1%26y%3D2".
  EXPECT_NE(Page.find("\"url\":\"demo.qx\",\"params\":\"x%3D1%26y%3D2\""), std::string::npos);
  EXPECT_NE(Page.find("{headers:{shuntflag:1234}})"), std::string::npos);
  EXPECT_NE(Page.find("<script src=\"dist/axios.min.js?v=" + DistVersion() + "\""),
            std::string::npos);
  // No "[!" marker may survive, so every placeholder of the template was replaced.
  EXPECT_EQ(Page.find("[!"), std::string::npos);
  EXPECT_NE(Page.find("isChrome = /(?:Chrome|CriOS)/.test(ua), \r"), std::string::npos);
  EXPECT_NE(Page.find("console.log(error); \r"), std::string::npos);
  // The page ends with "</html>" after a CR, with nothing following it.
  EXPECT_EQ(Page.substr(Page.size() - 8), "\r</html>");
}

// The init line runs from "axios.get('" to the next CR; both must be present.
std::string InitLine(const std::string& APage) {
  size_t Line = APage.find("axios.get('");
  return APage.substr(Line, APage.find('\r', Line) - Line);
}

// Each hostile text serves as both url and params. It must not add a single quote to the init
// line, inject a closing script tag or change on the round trip.
TEST(Bootstrap, HostileUrlAndParamsCannotEscapeAndArriveUnchanged) {
  std::string Plain = InitLine(BootstrapPage("demo.qx", "", 0));
  // The quote count of a harmless page is the baseline, so any extra quote would mean a value
  // escaped its string.
  auto Quotes = std::count(Plain.begin(), Plain.end(), '\'');
  for (std::string Text : {"a'b.qx", "x\"y.qx", "</script><script>alert(1)</script>.qx",
                           "back\\slash.qx", "中文.qx", "50%.qx", "q?x#y.qx", "line\nbreak.qx"}) {
    std::string Page = BootstrapPage(Text, Text, 0);
    EXPECT_EQ(Page.find("</script><script>alert"), std::string::npos) << Text;
    std::string Init = InitLine(Page);
    EXPECT_EQ(std::count(Init.begin(), Init.end(), '\''), Quotes) << Init;
    // Covers non-ASCII, a literal percent sign, "?" and "#", a backslash and a newline, each of
    // which must decode back exactly.
    EXPECT_EQ(RoundTrip(Page, "url"), Text);
    EXPECT_EQ(RoundTrip(Page, "params"), Text);
  }
}

// Listens where the console sends its monitor copies (a name of this process's own).
class TMonitorListener {
public:
  // Setting TARVO_MONITOR here, before any TMainForm exists, points the console's monitor copies
  // at this socket.
  TMonitorListener() {
    ::setenv("TARVO_MONITOR", FName.c_str(), 1);
    // Non-blocking, so Take can drain every waiting datagram and stop when none is left.
    FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un Addr{};
    Addr.sun_family = AF_UNIX;
    // Only the name's characters are copied; the zero-filled Addr supplies the terminator, and the
    // length given to bind counts that one extra byte. Unlinking first clears a leftover socket
    // file of the same name.
    std::memcpy(Addr.sun_path, FName.data(), FName.size());
    ::unlink(FName.c_str());
    ::bind(FSocket, reinterpret_cast<sockaddr*>(&Addr),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + FName.size()));
  }
  // Removes the socket file as well as closing it, so the next process that reuses the pid can
  // bind again.
  ~TMonitorListener() {
    ::close(FSocket);
    ::unlink(FName.c_str());
  }
  // The ASCII texts received since the last call.
  std::vector<std::string> Take() {
    // recv returns -1 once the queue is empty, which ends the loop; the buffer takes datagrams of
    // up to 128 KiB.
    std::vector<std::string> Texts;
    std::string Buf(1 << 17, '\0');
    for (ssize_t N; (N = ::recv(FSocket, Buf.data(), Buf.size(), 0)) > 0;) {
      std::string Text;
      // Keeps the first byte of each two-byte unit, which recovers ASCII text sent as
      // little-endian 16-bit characters; an odd last byte is dropped.
      for (ssize_t I = 0; I + 1 < N; I += 2)
        Text += Buf[static_cast<size_t>(I)];
      Texts.push_back(Text);
    }
    return Texts;
  }

private:
  // The pid in the name keeps concurrent runs from binding the same path.
  std::string FName = "/tmp/tarvo-hosting-test-" + std::to_string(::getpid()) + ".mon";
  int FSocket;
};

// The console with a temporary home and an in-memory connection per request.
class GetDocument : public ::testing::Test {
protected:
  // Home is unique per process and test name, so tests never see each other's files.
  void SetUp() override {
    Home = std::filesystem::temp_directory_path() /
           ("tarvo-hosting-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Home / "apps");
    std::filesystem::create_directories(Home / "dist");
    ExeDir = Home.string() + "/";
    // config.json exists on disk so that a 404 for it proves the whitelist refused it, not that
    // the file was missing.
    Write("config.json", "{}");
    Write("dist/vue.js", "vue");
    // ServerConfig is global; it is reset so a redirect table from one test cannot leak into the
    // next.
    ServerConfig = nlohmann::ordered_json::object();
    Main = std::make_unique<TMainForm>(nullptr, Ctx);
    Server = std::make_unique<THttpServer>(Ctx);
    Server->DocDir = ExeDir;
    Server->AllowDocument = [](const std::string& P) { return IsWhitelisted(P); };
    // Every GET goes through the form's handler, as it would in the running console.
    Server->OnGetDocument = [this](THttpServer* S, THttpConnection* C, THttpGetFlag& F) {
      Main->HttpServerGetDocument(S, C, F);
    };
  }
  void TearDown() override {
    // The server goes first because its OnGetDocument calls into Main.
    Server.reset();
    Main.reset();
    std::filesystem::remove_all(Home);
  }
  // Binary mode writes the bytes unchanged and overwrites any earlier content.
  void Write(const std::string& ARel, const std::string& ABytes) {
    std::ofstream(Home / ARel, std::ios::binary) << ABytes;
  }
  // The path is split at its first '?': "/nothing.dll?x=1" gives Path "/nothing.dll" and Params
  // "x=1".
  TMemoryAnswer Get(const std::string& APath, std::vector<std::string> AHeader = {}) {
    TMemoryConnection C(Server.get());
    C.Method = "GET";
    size_t Q = APath.find('?');
    C.Path = APath.substr(0, Q);
    C.Params = Q == std::string::npos ? "" : APath.substr(Q + 1);
    C.RequestHeader = std::move(AHeader);
    C.PeerAddr = "127.0.0.1";
    // Runs the whole request synchronously on the in-memory connection.
    C.Run();
    // Monitor datagrams from this request are appended, so a test sees everything sent since it
    // last cleared Monitor.
    for (auto& T : Listener.Take())
      Monitor.push_back(std::move(T));
    // With no answer an empty TMemoryAnswer comes back, so Status checks fail instead of crashing.
    return C.Answers.empty() ? TMemoryAnswer{} : C.Last();
  }

  // One socket for the whole process; being static, it exists before any fixture creates a form.
  static inline TMonitorListener Listener;
  boost::asio::io_context Ctx;
  std::filesystem::path Home;
  std::unique_ptr<TMainForm> Main;
  std::unique_ptr<THttpServer> Server;
  std::vector<std::string> Monitor;
};

// The percent-escaped letter in the second path must still be refused, and a whitelisted but
// missing file also gives 404.
TEST_F(GetDocument, StaticFilesFollowTheWhitelist) {
  EXPECT_EQ(Get("/config.json").Status.substr(0, 3), "404");
  EXPECT_EQ(Get("/%63onfig.json").Status.substr(0, 3), "404");
  EXPECT_EQ(Get("/dist/vue.js").Body, "vue");
  EXPECT_EQ(Get("/dist/missing.js").Status.substr(0, 3), "404");
}

TEST_F(GetDocument, RootAndRedirectsGiveBootstrapPages) {
  auto Root = Get("/");
  EXPECT_NE(Root.Body.find("\"url\":\"default.qx\""), std::string::npos);
  // Each pair maps a requested url to another, and the empty first entry redirects the root.
  ServerConfig["redir"] = nlohmann::ordered_json::array(
      {nlohmann::ordered_json::array({"", "shop.qx"}), nlohmann::ordered_json::array({"old.qx", "new.qx"})});
  EXPECT_NE(Get("/").Body.find("\"url\":\"shop.qx\""), std::string::npos);
  EXPECT_NE(Get("/old.qx").Body.find("\"url\":\"new.qx\""), std::string::npos);
  EXPECT_TRUE(Monitor.empty()); // the monitor is for failures, not page shells
}

// Any .qx request reads the redirect table, and reading inserts an empty array when the key is
// absent.
TEST_F(GetDocument, ReadingRedirectsAddsAnEmptyTable) {
  Get("/x.qx");
  ASSERT_TRUE(ServerConfig.contains("redir"));
  EXPECT_EQ(ServerConfig["redir"], nlohmann::ordered_json::array());
}

// Every failure ends in 404. Only some of them also send "[ERROR] OnGetDocument" to the monitor,
// which the Monitored column marks.
TEST_F(GetDocument, FailuresEndInTheDefaultAnswerAndTheMonitor) {
  struct Case {
    const char* Path;
    bool Monitored;
  };
  // Monitor is cleared per case so only that request's datagrams count.
  for (auto [Path, Monitored] : std::initializer_list<Case>{
           {"/{not json}", true},
           {"/%7B%22m%22:%22heart%22%7D", true}, // heartbeat without "i"
           {"/%7B%22m%22:%22Heart%22,%22i%22:1%7D", false},
           {"/%7B%22m%22:%22heart%22,%22i%22:12345%7D", false}, // no such session
           {"/%7Bno brace", false}}) {
    Monitor.clear();
    auto A = Get(Path);
    EXPECT_EQ(A.Status.substr(0, 3), "404") << Path;
    EXPECT_EQ(!Monitor.empty() && Monitor.back() == "[ERROR] OnGetDocument", Monitored) << Path;
  }
}

// A redirect entry that is not a pair turns the whole request into a monitored failure.
TEST_F(GetDocument, BadRedirectTableIsARequestFailure) {
  ServerConfig["redir"] = {"not-a-pair"};
  EXPECT_EQ(Get("/a.qx").Status.substr(0, 3), "404");
  EXPECT_EQ(Monitor.back(), "[ERROR] OnGetDocument");
}

// With no matching library in apps, a direct command and a .dll path both answer "no library", and
// so does a name containing "../".
TEST_F(GetDocument, DirectCallsWithoutLibrary) {
  auto Cmd = Get("/%7B%22m%22:%22direct%22,%22n%22:%22nothing%22,%22data%22:%22x%22%7D");
  EXPECT_EQ(Cmd.Body, "no library");
  EXPECT_EQ(Get("/nothing.dll?x=1").Body, "no library");
  // A name that would leave the apps folder selects nothing.
  EXPECT_EQ(Get("/%7B%22m%22:%22direct%22,%22n%22:%22../apps/x%22,%22data%22:%22%22%7D").Body,
            "no library");
}

// /demo becomes an app page only once apps/demo.dll exists, whatever the file contains.
TEST_F(GetDocument, AppWithoutLibraryIsNotAnAppPage) {
  EXPECT_EQ(Get("/demo").Status.substr(0, 3), "404");
  Write("apps/demo.dll", "not really a library");
  EXPECT_NE(Get("/demo").Body.find("\"url\":\"demo.qx\""), std::string::npos);
  // /DEMO still finds demo.dll, and the url keeps the request's own spelling.
  EXPECT_NE(Get("/DEMO").Body.find("\"url\":\"DEMO.qx\""), std::string::npos);
}

TEST_F(GetDocument, InitForAMissingAppAnswersTheMissingPage) {
  std::string Cmd = R"({"m":"init","url":"nothere.qx","params":"","os":1})";
  auto A = Get("/" + Cmd);
  // The reply body is coded and needs DecodeReply before it parses as JSON.
  auto Reply = nlohmann::json::parse(DecodeReply(A.Body));
  EXPECT_EQ(Reply["m"], "html");
  EXPECT_NE(Reply["o"].get<std::string>().find("tarvo web not exist !"), std::string::npos);
}

TEST_F(GetDocument, HtmlButtonExportsOnlyMarkedForms) {
  // TARVO_HOSTFIX names a built fixture library that supplies a loadable app for the export.
  std::filesystem::copy_file(TARVO_HOSTFIX, Home / "apps" / "hostfix.dll");
  Write("apps/broken.dll", "not a library");
  Write("broken.html", "earlier export");
  Main->ToolButton_CreateHtml->Caption = "Html";
  Main->ToolButton_CreateHtmlClick(nullptr);
  EXPECT_EQ(Main->ToolButton_CreateHtml->Caption, "Html");

  std::ifstream In(Home / "hostfix.html", std::ios::binary);
  std::string Page((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // The export starts with a UTF-8 byte order mark and ends with "</html>" and CR LF.
  EXPECT_EQ(Page.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(Page.substr(Page.size() - 9), "</html>\r\n");
  EXPECT_NE(Page.find("<title>Host fixture</title>"), std::string::npos);
  EXPECT_NE(Page.find("shuntflag:0"), std::string::npos);
  EXPECT_EQ(Page.find("[!"), std::string::npos);
  // Every line break is CR LF.
  for (size_t P = Page.find('\n'); P != std::string::npos; P = Page.find('\n', P + 1))
    ASSERT_EQ(Page[P - 1], '\r');
  // Both directions are checked: each LF follows a CR, and each CR is followed by an LF.
  for (size_t P = Page.find('\r'); P != std::string::npos; P = Page.find('\r', P + 1))
    ASSERT_EQ(Page[P + 1], '\n');
  // An app that cannot be loaded is skipped and its earlier file stays; no session was made.
  std::ifstream Old(Home / "broken.html");
  // broken.dll cannot be loaded, so the earlier broken.html must keep its old content.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(Old)), std::istreambuf_iterator<char>()),
            "earlier export");
  // After the export no form is left with ScreenSnap set.
  for (int I = 0; I < Screen->FormCount(); ++I)
    EXPECT_FALSE(Screen->Forms(I)->ScreenSnap);
}

} // namespace
} // namespace tarvo
