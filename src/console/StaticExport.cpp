// The "Html" button: every app whose form allows it (AlphaBlend) is written as a stand-alone
// page beside the server, from a fresh form that never becomes a session.
#include "Main.h"
#include "PageGen.h"
#include "Snapshot.h"

#include <fstream>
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
  FileListBox_Apps->Directory = ExeDir + "apps/";
  FileListBox_Apps->Update();
  if (chdir(ExeDir.c_str()) != 0)
    return;
  const std::vector<std::string> Files = FileListBox_Apps->Items;
  for (size_t I = 0; I < Files.size(); ++I) {
    ToolButton_CreateHtml->Caption = ProgressMark(I);
    FCtx.poll(); // lets queued requests and the front-end see the mark
    const std::string& File = Files[I];
    try {
      TLibraryRef Library{LoadLibrary(ExeDir + "apps/" + File)};
      auto Load = reinterpret_cast<PqxLoad>(GetProcAddress(Library.Module, "qxLoad"));
      std::unique_ptr<TForm> Form(Load ? Load("", ADOConnection, Application, Screen) : nullptr);
      if (Form && Form->AlphaBlend) {
        Form->Show();
        Form->SetParent(Panel_Forms);
        std::string Page;
        if (qxFormToHtml(Form.get(), Page)) {
          Page = ReplaceFormPlaceholders(Page, Form.get(), 0);
          std::string Base = File.substr(0, File.rfind('.'));
          WriteExportedPage(ExeDir + Base + ".html", Page);
        }
      }
      // The form goes before the library that holds its code.
      Form.reset();
    } catch (const std::exception& E) {
      WriteLog("Html export of " + File + " failed: " + E.what());
    }
    ToolButton_CreateHtml->Caption = "Html";
  }
}

} // namespace tarvo
