// The console window over the real console model and a real server on loopback, the way
// tarvo-server runs them: the model on a core thread of its own, the window on this one, every
// operator action a real click on a Qt control. Runs on Qt's offscreen platform.
//
// The cases run in order and share one console, as an operator's session would: the last one
// closes it.
#include "ConsoleWindow.h"
#include "ConsoleBridge.h"
#include "ServerProcess.h"

#include "Browser.h"
#include "qxReg.h"
#include "HostSettings.h"
#include "LogSinks.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <boost/asio/post.hpp>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace tarvo;
namespace fs = std::filesystem;

namespace {

constexpr int Patience = 20000; // ms: how long a QTRY waits for the core

// One blocking GET to 127.0.0.1; status 0 when nothing answered.
test::THttpReply Get(unsigned short APort, const std::string& APath,
                     const test::THeaders& AHeaders = {}) {
  return test::HttpRequest(APort, "GET", APath, AHeaders, {}, std::chrono::seconds(10));
}

template <class W> W* Named(QWidget* AIn, const char* AName) {
  return AIn->findChild<W*>(AName);
}

QMessageBox* OpenBox(QWidget* AOwner, const char* AName) {
  for (auto* Box : AOwner->findChildren<QMessageBox*>(AName))
    if (Box->isVisible())
      return Box;
  return nullptr;
}

} // namespace

class TConsoleWindowTest : public QObject {
  Q_OBJECT

  // Runs AFn on the core thread and waits for its result. Everything the core sent the window
  // before it is then queued, so a Drain() shows it.
  template <class F> auto OnCore(F AFn) -> decltype(AFn()) {
    std::packaged_task<decltype(AFn())()> Task(std::move(AFn));
    auto Result = Task.get_future();
    boost::asio::post(*FCtx, [&Task] { Task(); });
    return Result.get();
  }

  unsigned short ServerPort() {
    return OnCore([this] { return FMain->HttpServer->BoundPort(); });
  }

  QString LastPaneLine() { return FWindow->Memo_msg->document()->lastBlock().text(); }

  fs::path FHome;
  QTemporaryDir FDir;
  std::unique_ptr<boost::asio::io_context> FCtx;
  TMainForm* FMain = nullptr;
  std::unique_ptr<TWindowBridge> FBridge;
  std::unique_ptr<TConsoleWindow> FWindow;
  std::thread FCore;
  unsigned short FChosenPort = 0;

private slots:
  // The model's position and size (the command line's) place the window; the size is the
  // client area.
  void firstViewPlacesTheWindow() {
    struct TIdleCore : TConsoleCore {
      void Act(TConsoleAction, int32_t) override {}
    } Core;
    TConsoleView View;
    View.Left = 100;
    View.Top = 200;
    View.Width = 800;
    View.Height = 500;
    TConsoleWindow Window(Core, View);
    QCOMPARE(Window.pos(), QPoint(100, 200));
    QCOMPARE(Window.size(), QSize(800, 500));
  }

  void initTestCase() {
    QVERIFY(FDir.isValid());
    FHome = FDir.path().toStdString();
    const fs::path Build = test::TServerProcess::BuildHome();
    fs::create_directories(FHome / "apps");
    fs::create_symlink(Build / "apps" / "demo.dll", FHome / "apps" / "demo.dll");
    fs::create_directory_symlink(Build / "vcls", FHome / "vcls");
    fs::create_directory_symlink(Build / "dist", FHome / "dist");
    {
      std::ofstream(FHome / "config.json") << R"({"port": 0})";
      // The browser opener records the address it was asked to open.
      std::ofstream Opener(FHome / "opener.sh");
      Opener << "#!/bin/sh\necho \"$1\" >> '" << (FHome / "opened.txt").string() << "'\n";
    }
    fs::permissions(FHome / "opener.sh", fs::perms::owner_all);
    BrowserCommand = (FHome / "opener.sh").string();

    Application->Title = "Tarvo Server";
    QApplication::setApplicationDisplayName("Tarvo Server");
    FCtx = std::make_unique<boost::asio::io_context>(1);
    FMain = new TMainForm(nullptr, *FCtx);
    FMain->HomeDir = FHome.string();
    FMain->FormCreate(FMain);
    Form_Reg = new TForm_Reg(Application);
    FMain->Show();

    FBridge = std::make_unique<TWindowBridge>(*FMain);
    FWindow = std::make_unique<TConsoleWindow>(*FBridge, TakeConsoleView(*FMain));
    FBridge->Attach(*FWindow);
    FBridge->Start();
    FCore = std::thread([this] { FBridge->RunCore(); });
    FWindow->show();

    // The design's first state: a disabled strip, the uptime, the client area.
    QVERIFY(!FWindow->Panel_Top->isEnabled());
    QCOMPARE(FWindow->Label_Hours->text(), QString("持续 0 秒"));
    QCOMPARE(FWindow->size(), QSize(1017, 554));
    QCOMPARE(FWindow->ListView_Apps->height(), 280);
    // Loaded and listening.
    QTRY_VERIFY_WITH_TIMEOUT(
        FWindow->Panel_Top->isEnabled() && !FWindow->ToolButton_Start->isEnabled(), Patience);
    QVERIFY(FWindow->ToolButton_Stop->isEnabled());
    QVERIFY(!FWindow->SpinEdit_Port->isEnabled());
    QVERIFY(FWindow->Panel_Progress->isHidden());
    QCOMPARE(FWindow->ListView_Apps->count(), 1);
    QCOMPARE(FWindow->ListView_Apps->item(0)->text(), QString("demo"));
    QCOMPARE(FWindow->ToolButton_DB->text(), QString("DB Off"));
    QCOMPARE(Get(ServerPort(), "/demo").Status, 200);
  }

  void logModeTogglesAndGatesLines() {
    QToolButton* Debug = FWindow->ToolButton_Debug;
    QCOMPARE(Debug->text(), QString("Silence"));
    // Silence: a request adds no line, in the model or the pane.
    const QString Before = FWindow->Memo_msg->toPlainText();
    QCOMPARE(Get(ServerPort(), "/demo").Status, 200);
    const int ModelLines = OnCore([this] { return FMain->Memo_msg->Lines.Count(); });
    QCOMPARE(ModelLines, 1);
    FWindow->Drain();
    QCOMPARE(FWindow->Memo_msg->toPlainText(), Before);

    for (const char* Expected : {"Debug", "Silence", "Debug"}) {
      QTest::mouseClick(Debug, Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(Debug->text(), QString(Expected), Patience);
    }
    // Debug: the request's lines reach the pane, the model's last line last.
    QCOMPARE(Get(ServerPort(), "/demo").Status, 200);
    const std::string Last =
        OnCore([this] { return FMain->Memo_msg->Lines[FMain->Memo_msg->Lines.Count() - 1]; });
    FWindow->Drain();
    QVERIFY(FWindow->Memo_msg->blockCount() > 1);
    QCOMPARE(LastPaneLine(), QString::fromStdString(Last));
  }

  void clearEmptiesThePane() {
    QVERIFY(!FWindow->Memo_msg->toPlainText().isEmpty());
    QTest::mouseClick(FWindow->ToolButton_Clear, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->Memo_msg->toPlainText().isEmpty(), Patience);
    QCOMPARE(OnCore([this] { return FMain->Memo_msg->Lines.Count(); }), 0);
  }

  // A flood of lines in Debug mode: the pane keeps exactly the newest ones and stays responsive.
  void logFloodKeepsTheNewestLines() {
    const int Total = TConsoleWindow::LogLines + 5000;
    OnCore([this, Total] {
      for (int I = 0; I < Total; ++I)
        FMain->WriteLog("flood " + std::to_string(I));
      return 0;
    });
    QTRY_COMPARE_WITH_TIMEOUT(LastPaneLine(), QString("flood %1").arg(Total - 1), Patience);
    QCOMPARE(FWindow->Memo_msg->blockCount(), TConsoleWindow::LogLines);
    QCOMPARE(FWindow->Memo_msg->document()->firstBlock().text(),
             QString("flood %1").arg(Total - TConsoleWindow::LogLines));
    QTest::mouseClick(FWindow->ToolButton_Clear, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->Memo_msg->toPlainText().isEmpty(), Patience);
  }

  void startOnATakenPortShowsTheMessage() {
    QTest::mouseClick(FWindow->ToolButton_Stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->ToolButton_Start->isEnabled(), Patience);
    QVERIFY(!FWindow->ToolButton_Stop->isEnabled());
    QVERIFY(FWindow->SpinEdit_Port->isEnabled());

    test::TTakenPort Taken;
    QVERIFY(Taken.Port != 0);
    FWindow->SpinEdit_Port->setValue(Taken.Port);
    QTest::mouseClick(FWindow->ToolButton_Start, Qt::LeftButton);
    QMessageBox* Box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((Box = OpenBox(FWindow.get(), "Message")) != nullptr, Patience);
    QCOMPARE(Box->text(), QString("未正常启动Tarvo服务程序，请检查端口是否被占用！"));
    QCOMPARE(Box->windowTitle(), QString("Tarvo Server"));
    Box->button(QMessageBox::Ok)->click();
    // A failed start changes no control: Start and the edit stay enabled, Stop as it was.
    FWindow->Drain();
    QVERIFY(FWindow->ToolButton_Start->isEnabled());
    QVERIFY(!FWindow->ToolButton_Stop->isEnabled());
    QVERIFY(FWindow->SpinEdit_Port->isEnabled());
    QCOMPARE(OnCore([this] { return FMain->HttpServer->Listening(); }), false);
  }

  void stopPortStartListensOnTheNewPort() {
    FChosenPort = test::FreeLoopbackPort();
    FWindow->SpinEdit_Port->setValue(FChosenPort);
    QTest::mouseClick(FWindow->ToolButton_Start, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!FWindow->ToolButton_Start->isEnabled(), Patience);
    QVERIFY(!FWindow->SpinEdit_Port->isEnabled());
    QCOMPARE(ServerPort(), FChosenPort);
    QCOMPARE(Get(FChosenPort, "/demo").Status, 200);
  }

  void publicWhileRunningNamesThePublicBase() {
    QTest::mouseClick(FWindow->RadioButton_Public, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(OnCore([] { return ResourceMode; }), 1, Patience);
    QCOMPARE(FWindow->RadioButton_Public->toolTip(), QString("website resource"));
    const test::THttpReply R =
        Get(FChosenPort, test::CommandPath(test::InitCommand("demo.qx")), {{"shuntflag", "7"}});
    QCOMPARE(R.Status, 200);
    const std::string Page = test::DecodeUriComponent(R.Body);
    QVERIFY2(Page.find(std::string(PublicResourceBase) + "/vue") != std::string::npos,
             Page.substr(0, 300).c_str());
    QVERIFY(Page.find("\"dist/vue") == std::string::npos);
  }

  void doubleClickOpensOnlyTheSelectedApp() {
    QListWidget* List = FWindow->ListView_Apps;
    const fs::path Opened = FHome / "opened.txt";
    // No selection: a double-click beside the item does nothing.
    List->clearSelection();
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, List->viewport()->rect().center());
    OnCore([] { return 0; });
    // The demo item selected: the loopback address with the edit's port.
    const QPoint Item = List->visualItemRect(List->item(0)).center();
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Item);
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, Item);
    const std::string Expected = "http://127.0.0.1:" + std::to_string(FChosenPort) + "/demo\n";
    QTRY_COMPARE_WITH_TIMEOUT(test::ReadFile(Opened), Expected, Patience);
  }

  void hintDialogOpensModallyAndCloses() {
    QTest::mouseClick(FWindow->ToolButton_Expand, Qt::LeftButton);
    QWidget* Dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((Dialog = QApplication::activeModalWidget()) != nullptr, Patience);
    QCOMPARE(Dialog->objectName(), QString("Form_Reg"));
    QCOMPARE(Dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(Dialog->windowTitle(), QString("  Tarvo优化"));
    QCOMPARE(Dialog->size(), QSize(427, 224));
    const QString Key =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
    QVERIFY(Named<QLabel>(Dialog, "Label1")->text().contains("USERProcessHandleQuota值 为500000"));
    QCOMPARE(Named<QLineEdit>(Dialog, "Edit1")->text(), Key);
    QVERIFY(Named<QLineEdit>(Dialog, "Edit1")->isReadOnly());
    QTRY_VERIFY_WITH_TIMEOUT(OnCore([] { return Form_Reg->Visible; }), Patience);
    QPushButton* Ok = Named<QPushButton>(Dialog, "Button1");
    QCOMPARE(Ok->text(), QString("确定"));
    QTest::mouseClick(Ok, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, Patience);
    QTRY_VERIFY_WITH_TIMEOUT(!OnCore([] { return Form_Reg->Visible; }), Patience);
  }

  // Off from the click until the export has run, so a second click cannot queue another.
  void htmlButtonIsOffWhileTheExportRuns() {
    QToolButton* Html = FWindow->ToolButton_CreateHtml;
    QVERIFY(Html->isEnabled());
    QTest::mouseClick(Html, Qt::LeftButton);
    QVERIFY(!Html->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(Html->isEnabled(), Patience);
    QCOMPARE(Html->text(), QString("Html"));
  }

  void closeIsRefusedWhileLoading() {
    OnCore([this] { return FMain->Panel_Progress->Visible = true; });
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->Panel_Progress->isVisible(), Patience);
    QVERIFY(!FWindow->close());
    // The core refuses as well when asked directly.
    FBridge->Act(TConsoleAction::CloseQuery);
    OnCore([] { return 0; });
    FWindow->Drain();
    QVERIFY(OpenBox(FWindow.get(), "ConfirmExit") == nullptr);
    QVERIFY(FWindow->isVisible());
    OnCore([this] { return FMain->Panel_Progress->Visible = false; });
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->Panel_Progress->isHidden(), Patience);
  }

  void cancelKeepsTheServerAndSavesNothing() {
    const std::string Config = test::ReadFile(FHome / "config.json");
    QVERIFY(!FWindow->close());
    QMessageBox* Box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((Box = OpenBox(FWindow.get(), "ConfirmExit")) != nullptr, Patience);
    QCOMPARE(Box->text(), QString("Are you sure to exit?"));
    QCOMPARE(Box->icon(), QMessageBox::Question);
    Box->button(QMessageBox::Cancel)->click();
    OnCore([] { return 0; });
    QCOMPARE(Get(FChosenPort, "/demo").Status, 200);
    QCOMPARE(test::ReadFile(FHome / "config.json"), Config);
    QVERIFY(FWindow->isVisible());
    QVERIFY(!FWindow->Finished());
  }

  // Stopped again before closing: the port written is still the edit's.
  void okClosesAndSaves() {
    QTest::mouseClick(FWindow->ToolButton_Stop, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->ToolButton_Start->isEnabled(), Patience);
    QVERIFY(!FWindow->close());
    QMessageBox* Box = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((Box = OpenBox(FWindow.get(), "ConfirmExit")) != nullptr, Patience);
    Box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY_WITH_TIMEOUT(FWindow->Finished(), Patience);
    FCore.join();
    QVERIFY(!FWindow->isVisible());
    const auto Config = nlohmann::json::parse(test::ReadFile(FHome / "config.json"));
    QCOMPARE(Config.value("port", -1), int(FChosenPort));
    QCOMPARE(Config.value("resource", -1), 1);
  }

  void cleanupTestCase() {
    if (FCore.joinable()) {
      FBridge->Act(TConsoleAction::Close);
      FCore.join();
    }
    FWindow.reset();
    FBridge.reset();
    delete FMain;
    delete Form_Reg;
    Form_Reg = nullptr;
    FCtx.reset();
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt wants a private runtime folder; a throw-away one keeps it quiet.
  QTemporaryDir Runtime;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && Runtime.isValid())
    qputenv("XDG_RUNTIME_DIR", Runtime.path().toUtf8());
  QApplication App(argc, argv);
  TConsoleWindowTest Test;
  return QTest::qExec(&Test, argc, argv);
}

#include "ConsoleWindowTest.moc"
