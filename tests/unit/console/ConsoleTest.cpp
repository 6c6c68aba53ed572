// The console model: configuration rules at start-up, the command line, the operator actions
// and the configuration save.
#include "ConsoleFixture.h"

#include "HostSettings.h"
#include "LogSinks.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::test {
namespace {

// Stands in for the user interface. It records every message, log line and start result the
// console reports, and it answers exit confirmations with Answer while counting how often it was
// asked.
class TRecordingFrontEnd : public TConsoleFrontEnd {
public:
  std::vector<std::string> Messages, Lines;
  std::vector<bool> Starts;
  bool Answer = true;
  int Confirmations = 0;
  void ShowMessage(std::string_view T) override { Messages.emplace_back(T); }
  bool ConfirmExit(std::string_view) override {
    ++Confirmations;
    return Answer;
  }
  void LogLine(std::string_view T) override { Lines.emplace_back(T); }
  void StartFinished(bool L) override { Starts.push_back(L); }
};

using ConsoleConfig = ConsoleFixture;

// Checks the designed state right after construction, before FormCreate runs: the port field at
// 8080, local resources selected, one memo line, the manager timer stopped at 5000 and the
// start-up timer at 1000. It also checks that constructing a TMainForm sets the global MainForm.
TEST_F(ConsoleConfig, ComponentsStartAsDesigned) {
  EXPECT_EQ(Main->Caption, "Tarvo Server");
  EXPECT_FALSE(Main->Panel_Top->Enabled);
  EXPECT_EQ(Main->SpinEdit_Port->Value(), 8080);
  EXPECT_TRUE(Main->RadioButton_Local->Checked());
  EXPECT_EQ(Main->Label_Hours->Caption, "持续 0 秒");
  EXPECT_EQ(Main->Memo_msg->Lines.Count(), 1);
  EXPECT_FALSE(Main->Timer_Manager->Enabled());
  EXPECT_EQ(Main->Timer_Manager->Interval(), 5000u);
  EXPECT_EQ(Main->Timer_Init->Interval(), 1000u);
  Main.reset(); // the fixture disables the start-up timer; a fresh console has it running
  Main = std::make_unique<TMainForm>(nullptr, Ctx);
  EXPECT_TRUE(Main->Timer_Init->Enabled());
  // Stopped again so the remaining checks and TearDown do not run the plug-in loading.
  Main->Timer_Init->SetEnabled(false);
  EXPECT_FALSE(Main->Panel_Progress->Visible);
  EXPECT_EQ(Main->ToolButton_Debug->Caption, "Silence");
  EXPECT_EQ(MainForm, Main.get());
}

// With no config.json the fixture's settings stand, the manager timer starts, the working folder
// moves to the home folder and an apps folder is created there. SaveConfig writes nothing until a
// key is noted as changed by the operator, and then it writes only that key.
TEST_F(ConsoleConfig, NoFileKeepsDefaultsAndSavesOnlyWhatTheOperatorChanged) {
  StartConsole();
  EXPECT_EQ(Main->SpinEdit_Port->Value(), 80);
  EXPECT_EQ(ServerPort, 80);
  EXPECT_EQ(ResourceMode, 0);
  EXPECT_EQ(ResourceBases[2], PublicResourceBase);
  EXPECT_EQ(UploadDir, "upload/");
  EXPECT_EQ(MaxUploadSize, 60);
  EXPECT_EQ(Main->ToolButton_DB->Caption, "DB Off");
  EXPECT_TRUE(Main->Timer_Manager->Enabled());
  EXPECT_EQ(std::filesystem::current_path(), Home);
  EXPECT_TRUE(std::filesystem::is_directory(Home / "apps"));
  Main->SaveConfig();
  EXPECT_FALSE(std::filesystem::exists(Home / "config.json")) << "nothing changed";
  Main->NoteOperatorChange("port");
  Main->SaveConfig();
  // Exact bytes: two-space indentation and no trailing newline.
  EXPECT_EQ(SavedConfig(), "{\n  \"port\": 80\n}");
}

// Each case resets the fixture so settings read from one file cannot leak into the next. Saved
// shows that unknown keys such as "x" keep their place and order, that noted keys missing from the
// file are appended after them, and that any resource outside 0 and 1 is stored as 2.
TEST_F(ConsoleConfig, KeyRules) {
  struct TCase {
    const char* File;
    int Port;
    int Mode;
    const char* Third;
    const char* Saved; // after SaveConfig, compact
  } Cases[] = {
      // "port" absent reads as 0, "third" absent as empty.
      {R"({"resource": 1})", 0, 1, "", R"({"resource":1,"port":0})"},
      // Any resource but 0 and 1 is "third", written back as 2.
      {R"({"resource": 7, "port": 8081})", 8081, 2, "", R"({"resource":2,"port":8081})"},
      {R"({"port": 81, "resource": 0, "third": "http://cdn.example/dist", "x": [1, {"y": null}]})",
       81, 0, "http://cdn.example/dist",
       R"({"port":81,"resource":0,"third":"http://cdn.example/dist","x":[1,{"y":null}]})"},
      // Key names are case-sensitive.
      {R"({"Port": 81, "Resource": 1})", 0, 0, "",
       R"({"Port":81,"Resource":1,"port":0,"resource":0})"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.File);
    TearDown();
    SetUp();
    WriteConfig(C.File);
    // Only FormCreate runs, without the first show, so the values come from the file alone.
    Main->FormCreate(Main.get());
    EXPECT_EQ(ServerPort, C.Port);
    EXPECT_EQ(Main->SpinEdit_Port->Value(), C.Port);
    EXPECT_EQ(ResourceMode, C.Mode);
    EXPECT_EQ(ResourceBases[2], C.Third);
    // Both keys are noted so SaveConfig writes them even when the file lacked them.
    Main->NoteOperatorChange("port");
    Main->NoteOperatorChange("resource");
    Main->SaveConfig();
    EXPECT_EQ(nlohmann::ordered_json::parse(SavedConfig()).dump(), C.Saved);
  }
}

// Upload settings are replaced only by keys present in the file; a file without them leaves the
// fixture's 60 and "upload/".
TEST_F(ConsoleConfig, UploadKeysOnlyWhenPresent) {
  WriteConfig(R"({"max_upload_size": 5, "upload_dir": "incoming/"})");
  Main->FormCreate(Main.get());
  EXPECT_EQ(MaxUploadSize, 5);
  EXPECT_EQ(UploadDir, "incoming/");
  TearDown();
  SetUp();
  WriteConfig(R"({"port": 1})");
  Main->FormCreate(Main.get());
  EXPECT_EQ(MaxUploadSize, 60);
  EXPECT_EQ(UploadDir, "upload/");
}

TEST_F(ConsoleConfig, ByteOrderMarkedFilesApply) {
  WriteConfig("\xEF\xBB\xBF{\"port\": 8090, \"resource\": 1}");
  Main->FormCreate(Main.get());
  EXPECT_EQ(ServerPort, 8090);
  EXPECT_EQ(ResourceMode, 1);
  // Written back without the mark.
  Main->NoteOperatorChange("port");
  Main->SaveConfig();
  EXPECT_EQ(SavedConfig().substr(0, 1), "{");
}

// A file the operator meant something by and that cannot be used stops the start, whatever is
// wrong with it, and is left as it is for the operator to mend.
TEST_F(ConsoleConfig, UnusableFileStopsTheStartAndIsKept) {
  // Each case pairs broken content with what the error must name. Parse failures name the file,
  // and a value of the wrong type or range, such as port 65536 or a fractional worker count, names
  // its quoted key.
  const struct {
    const char* Bytes;
    const char* Names; // what the message names
  } Cases[] = {
      {"{\"port\": 8081, oops", "config.json"},
      {"", "config.json"},
      {"[1, 2]", "config.json"},
      {R"({"max_sessions": "100k"})", "\"max_sessions\""},
      {R"({"port": "8o8o"})", "\"port\""},
      {R"({"port": 65536})", "\"port\""},
      {R"({"max_sessions": -1})", "\"max_sessions\""},
      {R"({"workers_per_app": 2.5})", "\"workers_per_app\""},
      {R"({"isolation": "threads"})", "\"isolation\""},
      {R"({"redir": "oops"})", "\"redir\""},
      {R"({"redir": [["/a"]]})", "\"redir\""},
      {R"({"connectionstring": 5})", "\"connectionstring\""},
      {R"({"listen": "localhost:80"})", "\"listen\""},
      {R"({"trusted_proxies": ["10.0.0.1", "proxy"]})", "\"trusted_proxies\""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Bytes);
    TearDown();
    SetUp();
    WriteConfig(C.Bytes);
    try {
      // FormCreate must throw TConfigError; reaching the next line means the console started.
      Main->FormCreate(Main.get());
      ADD_FAILURE() << "started";
    } catch (const TConfigError& E) {
      EXPECT_NE(std::string(E.what()).find(C.Names), std::string::npos) << E.what();
      EXPECT_NE(std::string(E.what()).find("config.json"), std::string::npos) << E.what();
    }
    // The file must stay byte for byte as written, so a refused start never rewrites it.
    EXPECT_EQ(SavedConfig(), C.Bytes);
  }
  // Numbers kept as text by older files still read.
  TearDown();
  SetUp();
  WriteConfig(R"({"port": "8090", "max_sessions": "500", "zeta": 1})");
  Main->FormCreate(Main.get());
  EXPECT_EQ(ServerPort, 8090);
  EXPECT_EQ(MaxSessions, 500);
}

// With the file setting port 7000, one argument gives the port, three add left and top, and five
// add width and height. Two behave like one, four or six are ignored entirely, and a first
// argument that is not a whole integer gives 80. A non-integer coordinate such as "x" reads as 0,
// and the chosen port is also stored in ServerConfig.
TEST_F(ConsoleConfig, CommandLine) {
  struct TCase {
    std::vector<std::string> Args;
    int Port, Left, Top, Width, Height;
  } Cases[] = {
      {{"8081"}, 8081, 0, 0, 1017, 554},
      {{"8081", "9"}, 8081, 0, 0, 1017, 554},
      {{"8081", "100", "200"}, 8081, 100, 200, 1017, 554},
      {{"8081", "100", "x"}, 8081, 100, 0, 1017, 554},
      {{"8081", "1", "2", "3"}, 7000, 0, 0, 1017, 554}, // four: ignored, the configured port stays
      {{"8081", "1", "2", "300", "400"}, 8081, 1, 2, 300, 400},
      {{"8081", "1", "2", "3", "4", "5"}, 7000, 0, 0, 1017, 554},
      {{"http"}, 80, 0, 0, 1017, 554}, // not an integer: 80, not the configured port
      {{"80a"}, 80, 0, 0, 1017, 554},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.Args));
    TearDown();
    SetUp();
    WriteConfig(R"({"port": 7000})");
    StartConsole(C.Args);
    EXPECT_EQ(ServerPort, C.Port);
    EXPECT_EQ(Main->SpinEdit_Port->Value(), C.Port);
    EXPECT_EQ(ServerConfig["port"], C.Port);
    EXPECT_EQ(Main->Left, C.Left);
    EXPECT_EQ(Main->Top, C.Top);
    EXPECT_EQ(Main->Width, C.Width);
    EXPECT_EQ(Main->Height, C.Height);
  }
}

// The command line applies only on the first show. After hiding and showing again, the port set in
// the field, which also updates ServerPort, is not overwritten by 8081.
TEST_F(ConsoleConfig, FirstShowOnly) {
  StartConsole({"8081"});
  Main->SpinEdit_Port->SetValue(9090);
  Main->Hide();
  Main->Show();
  EXPECT_EQ(ServerPort, 9090);
}

// A working connection string sets "DB ON" and creates its sqlite file relative to the home
// folder. An unknown backend keeps "DB Off" and logs a "[DB]" line instead of stopping the start.
TEST_F(ConsoleConfig, DatabaseState) {
  WriteConfig(R"({"connectionstring": "sqlite3://db=app.db"})");
  Main->FormCreate(Main.get());
  EXPECT_EQ(Main->ToolButton_DB->Caption, "DB ON");
  EXPECT_TRUE(std::filesystem::exists(Home / "app.db")) << "relative to the home folder";
  TearDown();
  SetUp();
  WriteConfig(R"({"connectionstring": "nosuchbackend://x"})");
  // Puts the button in the state where log lines reach the memo, as in LogModeToggleAndClear, so
  // the "[DB]" line can be checked.
  Main->ToolButton_Debug->Caption = "Debug";
  Main->FormCreate(Main.get());
  EXPECT_EQ(Main->ToolButton_DB->Caption, "DB Off");
  EXPECT_NE(Main->Memo_msg->Text().find("[DB]"), std::string::npos);
}

// Only files ending in .dll are listed, in any letter case, and the list includes the symlink. It
// leaves out the folder named dir.dll, the hidden file and c.txt. Directory gains a trailing
// slash, and pointing it at a missing folder gives an empty list.
TEST_F(ConsoleConfig, AppFileList) {
  std::filesystem::create_directories(Home / "apps" / "dir.dll");
  for (const char* F : {"b.dll", "A.DLL", "c.txt", "a2.dll", ".hidden.dll"})
    WriteFileBytes(Home / "apps" / F, "x");
  std::filesystem::create_symlink(Home / "apps" / "b.dll", Home / "apps" / "link.dll");
  Main->FormCreate(Main.get());
  EXPECT_EQ(Main->FileListBox_Apps->Directory, (Home / "apps").string() + "/");
  EXPECT_EQ(Main->FileListBox_Apps->Items,
            (std::vector<std::string>{"A.DLL", "a2.dll", "b.dll", "link.dll"}));
  Main->FileListBox_Apps->Directory = (Home / "missing/").string();
  Main->FileListBox_Apps->Update();
  EXPECT_TRUE(Main->FileListBox_Apps->Items.empty());
}

// Hooks the recording front end in before each test, so dialogs and log lines are captured instead
// of shown.
class ConsoleActions : public ConsoleFixture {
protected:
  void SetUp() override {
    ConsoleFixture::SetUp();
    Main->FrontEnd = &FrontEnd;
  }
  TRecordingFrontEnd FrontEnd;
};

// In the starting mode log lines are dropped, and each click flips the mode along with the
// button's caption. Once logging is on, both the process-wide WriteLog and the form's own reach
// the memo and the front end; the memo's leading empty line is the single line it starts with.
TEST_F(ConsoleActions, LogModeToggleAndClear) {
  Main->WriteLog("quiet");
  EXPECT_EQ(Main->Memo_msg->Lines.Count(), 1);
  std::vector<std::string> Captions;
  for (int I = 0; I < 3; ++I) {
    Main->ToolButton_Debug->Click();
    Captions.push_back(Main->ToolButton_Debug->Caption);
  }
  EXPECT_EQ(Captions, (std::vector<std::string>{"Debug", "Silence", "Debug"}));
  WriteLog("one"); // through the process-wide sink
  Main->WriteLog("two");
  EXPECT_EQ(Main->Memo_msg->Text(), "\none\ntwo");
  EXPECT_EQ(FrontEnd.Lines, (std::vector<std::string>{"one", "two"}));
  Main->ToolButton_Clear->Click();
  EXPECT_EQ(Main->Memo_msg->Lines.Count(), 0);
}

// The radio buttons exclude each other and set ResourceMode directly: 1 for public, 2 for third.
TEST_F(ConsoleActions, ResourceButtonsAndSave) {
  StartConsole();
  Main->RadioButton_Public->SetChecked(true);
  EXPECT_EQ(ResourceMode, 1);
  EXPECT_FALSE(Main->RadioButton_Local->Checked());
  Main->RadioButton_Third->SetChecked(true);
  EXPECT_EQ(ResourceMode, 2);
  EXPECT_FALSE(Main->RadioButton_Public->Checked());
  Main->NoteOperatorChange("resource");
  Main->SaveConfig();
  EXPECT_EQ(nlohmann::ordered_json::parse(SavedConfig())["resource"], 2);
}

// Port 0 lets the system pick any free port, so the first start succeeds. Starting disables Start
// and the port field and enables Stop, and stopping reverses all three.
TEST_F(ConsoleActions, StartStopAndTakenPort) {
  StartConsole({"0"});
  Main->ToolButton_Start->Click();
  ASSERT_EQ(FrontEnd.Starts, std::vector<bool>{true});
  EXPECT_TRUE(Main->HttpServer->Listening());
  EXPECT_FALSE(Main->ToolButton_Start->Enabled);
  EXPECT_TRUE(Main->ToolButton_Stop->Enabled);
  EXPECT_FALSE(Main->SpinEdit_Port->Enabled);
  THttpServer* Server = Main->HttpServer.get();

  Main->ToolButton_Stop->Click();
  EXPECT_FALSE(Main->HttpServer->Listening());
  EXPECT_TRUE(Main->ToolButton_Start->Enabled);
  EXPECT_FALSE(Main->ToolButton_Stop->Enabled);
  EXPECT_TRUE(Main->SpinEdit_Port->Enabled);

  // A port someone else listens on: one message, every control stays usable.
  int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // A loopback socket bound to a system-chosen port and listening holds that port, so the server's
  // later bind on it fails.
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  ASSERT_EQ(::listen(Fd, 1), 0);
  socklen_t Len = sizeof A;
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &Len);
  Main->SpinEdit_Port->SetValue(ntohs(A.sin_port));
  EXPECT_EQ(ServerPort, ntohs(A.sin_port));
  EXPECT_EQ(ServerConfig["port"], ntohs(A.sin_port));
  Main->ToolButton_Start->Click();
  ::close(Fd);
  EXPECT_EQ(FrontEnd.Messages,
            std::vector<std::string>{"未正常启动Tarvo服务程序，请检查端口是否被占用！"});
  EXPECT_EQ(FrontEnd.Starts, (std::vector<bool>{true, false}));
  // A failed start changes no button: the stopped states stay.
  EXPECT_TRUE(Main->ToolButton_Start->Enabled);
  EXPECT_FALSE(Main->ToolButton_Stop->Enabled);
  EXPECT_TRUE(Main->SpinEdit_Port->Enabled);
  EXPECT_EQ(Main->HttpServer.get(), Server) << "the server object is kept";

  // The port given up: the same component listens again.
  Main->ToolButton_Start->Click();
  EXPECT_EQ(FrontEnd.Starts.back(), true);
  EXPECT_EQ(Main->HttpServer.get(), Server);
  EXPECT_EQ(Main->HttpServer->BoundPort(), ntohs(A.sin_port));
}

// While the progress panel is visible, closing is refused without asking; otherwise the front
// end's answer decides. FormClose then stops the manager timer, drops the server and saves only
// the keys the operator changed.
TEST_F(ConsoleActions, CloseQueryAndClose) {
  StartConsole({"0"});
  Main->Panel_Progress->Visible = true;
  bool CanClose = true;
  Main->FormCloseQuery(Main.get(), CanClose);
  EXPECT_FALSE(CanClose);
  EXPECT_EQ(FrontEnd.Confirmations, 0) << "no dialog while loading";

  Main->Panel_Progress->Visible = false;
  FrontEnd.Answer = false;
  Main->FormCloseQuery(Main.get(), CanClose);
  EXPECT_FALSE(CanClose);
  FrontEnd.Answer = true;
  Main->FormCloseQuery(Main.get(), CanClose);
  EXPECT_TRUE(CanClose);

  Main->ToolButton_Start->Click();
  Main->RadioButton_Public->SetChecked(true);
  Main->NoteOperatorChange("resource");
  TCloseAction Action = caFree;
  Main->FormClose(Main.get(), Action);
  EXPECT_FALSE(Main->Timer_Manager->Enabled());
  EXPECT_EQ(Main->HttpServer, nullptr);
  // The command line's port is not the operator's change.
  EXPECT_EQ(nlohmann::ordered_json::parse(SavedConfig()).dump(), R"({"resource":1})");
}

// Forms marked with ScreenSnap and an unexpired SnapBuffer are treated as sessions. FormDestroy
// closes and then destroys each one in reverse creation order, while the plain form is left alone
// for the test to delete.
TEST_F(ConsoleActions, DestroyClosesSessionsLastFirstAndLeavesOtherForms) {
  StartConsole();
  std::vector<std::string> Order;
  auto* Plain = new TForm(nullptr);
  for (const char* Name : {"s1", "s2"}) {
    auto* F = new TForm(nullptr);
    F->Caption = Name;
    F->ScreenSnap = true;
    F->SnapBuffer = 1 << 30; // far from expiry
    F->OnClose = [&Order, F](TObject*, TCloseAction&) { Order.push_back("close " + F->Caption); };
    F->OnDestroy = [&Order, F](TObject*) { Order.push_back("destroy " + F->Caption); };
  }
  // Counted after all three forms exist, so a drop of exactly two shows that the plain form
  // survived.
  const int Before = Screen->FormCount();
  Main->FormDestroy(Main.get());
  EXPECT_EQ(Order, (std::vector<std::string>{"close s2", "destroy s2", "close s1", "destroy s1"}));
  EXPECT_EQ(Screen->FormCount(), Before - 2);
  delete Plain;
}

} // namespace
} // namespace tarvo::test
