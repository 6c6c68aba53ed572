// The "Html" button: every app whose form allows it (AlphaBlend) is written as a stand-alone
// page beside the server, from a fresh form that never becomes a session.
#include "AppBuilds.h"
#include "HostSettings.h"
#include "Main.h"
#include "PageGen.h"
#include "Snapshot.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo {

namespace {
// ">" for the first five apps, ">>" for the next five, ">>>" for the five after, and round.
const char* ProgressMark(size_t AIndex) {
  static const char* const Marks[] = {">", ">>", ">>>"};
  return Marks[(AIndex % 15) / 5];
}

// UTF-8 with a byte-order mark; every line ends with CR LF, the last one too. Written beside
// the target and renamed, so a failed export leaves the earlier file whole.
void WriteExportedPage(const std::string& APath, const std::string& APage) {
  TStrings Lines;
  Lines.SetText(APage);
  std::string Temp = APath + ".tmp";
  {
    std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
    Out << "\xEF\xBB\xBF";
    for (const std::string& Line : Lines)
      Out << Line << "\r\n";
    if (!Out.flush())
      throw std::runtime_error("cannot write " + Temp);
  }
  if (std::rename(Temp.c_str(), APath.c_str()) != 0) {
    std::remove(Temp.c_str());
    throw std::runtime_error("cannot replace " + APath);
  }
}

struct TLibraryRef {
  TModuleHandle Module;
  ~TLibraryRef() { FreeLibrary(Module); }
};
} // namespace

void TMainForm::ToolButton_CreateHtmlClick(TObject* Sender) {
  ExportHtml();
}

namespace {
// The export of a server whose apps run in workers: `tarvo-server --export` in a process of its
// own loads them there. The loop keeps serving while it runs.
std::vector<std::string> ExportInChild(boost::asio::io_context& ACtx, const std::string& AHome,
                                       const std::function<void(const std::string&)>& AFailed) {
  std::vector<std::string> Written;
  std::error_code Ec;
  const std::string Exe = std::filesystem::read_symlink("/proc/self/exe", Ec).string();
  int Out[2], Err[2];
  if (Ec || ::pipe2(Out, O_CLOEXEC) != 0)
    return Written;
  if (::pipe2(Err, O_CLOEXEC) != 0) {
    ::close(Out[0]);
    ::close(Out[1]);
    return Written;
  }
  std::vector<std::string> Words = {Exe, "--export", "--home", AHome};
  std::vector<char*> Argv;
  for (std::string& W : Words)
    Argv.push_back(W.data());
  Argv.push_back(nullptr);
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::dup2(Out[1], 1);
    ::dup2(Err[1], 2);
    sigset_t None;
    sigemptyset(&None);
    ::sigprocmask(SIG_SETMASK, &None, nullptr);
    ::execv(Argv[0], Argv.data());
    ::_exit(127);
  }
  ::close(Out[1]);
  ::close(Err[1]);
  std::string Text[2];
  pollfd Fds[2] = {{Out[0], POLLIN, 0}, {Err[0], POLLIN, 0}};
  int Open = Pid > 0 ? 2 : 0;
  while (Open > 0) {
    if (::poll(Fds, 2, 20) > 0) {
      for (int I = 0; I < 2; ++I) {
        if (Fds[I].fd < 0 || !(Fds[I].revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
        char Buf[4096];
        const ssize_t N = ::read(Fds[I].fd, Buf, sizeof Buf);
        if (N > 0) {
          Text[I].append(Buf, static_cast<size_t>(N));
        } else {
          ::close(Fds[I].fd);
          Fds[I].fd = -1;
          --Open;
        }
      }
    }
    ACtx.poll(); // requests keep being answered meanwhile
  }
  for (int Fd : {Fds[0].fd, Fds[1].fd})
    if (Fd >= 0)
      ::close(Fd);
  if (Pid > 0) {
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
  }
  TStrings Files, Failures;
  Files.SetText(Text[0]);
  Failures.SetText(Text[1]);
  for (const std::string& F : Files)
    if (!F.empty())
      Written.push_back(F);
  for (const std::string& Why : Failures)
    if (!Why.empty() && AFailed && Why.find("no app allows the export") == std::string::npos)
      AFailed(Why);
  return Written;
}
} // namespace

std::vector<std::string>
TMainForm::ExportHtml(const std::function<void(const std::string&)>& AFailed) {
  std::vector<std::string> Written;
  if (!AppCodeRunsHere) {
    ToolButton_CreateHtml->Enabled = false;
    Written = ExportInChild(FCtx, ExeDir, AFailed);
    ToolButton_CreateHtml->Caption = "Html";
    ToolButton_CreateHtml->Enabled = true;
    if (OnExportProgress)
      OnExportProgress(ToolButton_CreateHtml->Caption);
    return Written;
  }
  FileListBox_Apps->Directory = ExeDir + "apps/";
  FileListBox_Apps->Update();
  if (chdir(ExeDir.c_str()) != 0)
    return Written;
  // The progress polls the loop, where a second click would start a second export inside
  // this one; the button stays disabled until the end.
  ToolButton_CreateHtml->Enabled = false;
  struct TReenable {
    TToolButton* Button;
    ~TReenable() {
      Button->Caption = "Html";
      Button->Enabled = true;
    }
  } Reenable{ToolButton_CreateHtml};
  const std::vector<std::string> Files = FileListBox_Apps->Items;
  for (size_t I = 0; I < Files.size(); ++I) {
    ToolButton_CreateHtml->Caption = ProgressMark(I);
    if (OnExportProgress)
      OnExportProgress(ToolButton_CreateHtml->Caption);
    FCtx.poll(); // lets queued requests and the front-end see the mark
    const std::string& File = Files[I];
    try {
      // Declared before the form, so that the form goes before the library holding its code,
      // also when the export of this app fails part-way.
      TLibraryRef Library{LoadLibrary(ExeDir + "apps/" + File)};
      if (!Library.Module)
        throw std::runtime_error("not a loadable library: " + LastLibraryError());
      if (std::string Why = ForeignSdkLayout(Library.Module); !Why.empty())
        throw std::runtime_error(Why);
      auto Load = reinterpret_cast<PqxLoad>(GetProcAddress(Library.Module, "qxLoad"));
      if (!Load)
        throw std::runtime_error("no qxLoad export");
      std::unique_ptr<TForm> Form(Load("", ADOConnection, Application, Screen));
      if (Form && Form->AlphaBlend) {
        Form->Show();
        Form->SetParent(Panel_Forms);
        std::string Page;
        if (!qxFormToHtml(Form.get(), Page))
          throw std::runtime_error("the page could not be generated");
        Page = ReplaceFormPlaceholders(Page, Form.get(), 0);
        const std::string Target = ExeDir + File.substr(0, File.rfind('.')) + ".html";
        WriteExportedPage(Target, Page);
        Written.push_back(Target);
      }
    } catch (const std::exception& E) {
      const std::string Why = "Html export of " + File + " failed: " + E.what();
      WriteLog(Why);
      if (AFailed)
        AFailed(Why);
    }
    ToolButton_CreateHtml->Caption = "Html";
  }
  if (OnExportProgress)
    OnExportProgress(ToolButton_CreateHtml->Caption);
  return Written;
}

} // namespace tarvo
