// The "Html" button: every app whose form allows it (AlphaBlend) is written as a stand-alone
// page beside the server, from a fresh form that never becomes a session.
#include "AppBuilds.h"
#include "Main.h"
#include "PageGen.h"
#include "Snapshot.h"

#include <fstream>
#include <functional>
#include <stdexcept>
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

std::vector<std::string>
TMainForm::ExportHtml(const std::function<void(const std::string&)>& AFailed) {
  std::vector<std::string> Written;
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
