#include "Registries.h"

#include "AppBuilds.h"
#include "AppLibraries.h"
#include "FileDate.h"
#include "HostSettings.h"
#include "LogSinks.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace fs = std::filesystem;

namespace tarvo {

namespace {

char AsciiLower(char C) {
  return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C;
}

// DllName == lower("qx" + AClassName + ".dll"), without building the name: lookups run for
// every component of every snapshot.
bool NameServes(const std::string& ADllName, std::string_view AClassName) {
  if (ADllName.size() != AClassName.size() + 6 || ADllName.compare(0, 2, "qx") != 0 ||
      ADllName.compare(ADllName.size() - 4, 4, ".dll") != 0)
    return false;
  for (size_t I = 0; I < AClassName.size(); ++I)
    if (AsciiLower(AClassName[I]) != ADllName[I + 2])
      return false;
  return true;
}

bool HasDllExtension(const std::string& AName) {
  return AName.size() > 4 && LowerCase(std::string_view(AName).substr(AName.size() - 4)) == ".dll";
}

template <typename T> T Resolve(TModuleHandle AInst, const char* AName) {
  return reinterpret_cast<T>(GetProcAddress(AInst, AName));
}

} // namespace

bool IsUsableRenderer(const TQXVclDLL& AEntry) {
  return AEntry.Inst && AEntry.GetHead && AEntry.GetData && AEntry.GetMethod && AEntry.GetEvent;
}

bool RendererServes(const TQXVclDLL& AEntry, const TComponent* AComponent) {
  return NameServes(AEntry.DllName, AComponent->ClassName());
}

namespace {
// Snapshots look up every component of a form on every request; the answers per class are
// kept until the renderer table changes. An entry keeps the class name it was made for, since a
// class record's address can be reused by a library loaded later.
std::unordered_map<const TClassInfo*, TClassFacts> KnownClasses;

bool DescendsFrom(const TClassInfo* AClass, const TClassInfo* AAncestor) {
  for (const TClassInfo* C = AClass; C; C = C->Parent)
    if (C == AAncestor)
      return true;
  return false;
}
} // namespace

namespace {
// The first usable entry serving AClass itself or, failing that, its nearest ancestor that has
// one (a TMyButton renders as a TButton). A form class keeps to its own name: what draws an
// embedded form is the page's concern (FindControlRenderer).
int RendererOfChain(const TClassInfo* AClass) {
  const bool FormClass = IsFormClassName(AClass->Name);
  for (const TClassInfo* C = AClass; C; C = FormClass ? nullptr : C->Parent)
    for (size_t I = 0; I < VclDlls.size(); ++I)
      if (NameServes(VclDlls[I].DllName, C->Name) && IsUsableRenderer(VclDlls[I]))
        return static_cast<int>(I);
  return -1;
}
} // namespace

const TClassFacts& ClassFacts(const TComponent* AComponent) {
  std::string_view Cls = AComponent->ClassName();
  auto [It, New] = KnownClasses.try_emplace(AComponent->ClassType());
  TClassFacts& F = It->second;
  if (!New && F.ClassName == Cls)
    return F;
  F.ClassName = Cls;
  F.Renderer = RendererOfChain(AComponent->ClassType());
  F.Control = DescendsFrom(AComponent->ClassType(), TControl::StaticClass());
  F.FormClass = IsFormClassName(Cls);
  return F;
}

int FindVclDll(const TComponent* AComponent) {
  return ClassFacts(AComponent).Renderer;
}

int FindControlRenderer(const TComponent* AControl) {
  std::string_view Cls = AControl->ClassName();
  if (!IsFormClassName(Cls))
    return FindVclDll(AControl);
  // An embedded form: its own renderer or qxtform.dll, whichever the table lists first.
  for (size_t I = 0; I < VclDlls.size(); ++I) {
    const TQXVclDLL& E = VclDlls[I];
    if ((NameServes(E.DllName, Cls) || E.DllName == "qxtform.dll") && IsUsableRenderer(E))
      return static_cast<int>(I);
  }
  return -1;
}

void RendererEvent(int AIndex, TComponent* AComponent, const nlohmann::ordered_json& ACommand) {
  const TQXVclDLL& E = VclDlls[static_cast<size_t>(AIndex)];
  if (E.TakeEvent)
    E.TakeEvent(AComponent, ACommand);
  else
    E.GetEvent(AComponent, qxDump(ACommand));
}

bool RendererIsTyping(int AIndex, TComponent* AComponent, const nlohmann::ordered_json& ACommand) {
  const TQXVclDLL& E = VclDlls[static_cast<size_t>(AIndex)];
  return E.IsTyping && E.IsTyping(AComponent, ACommand);
}

std::vector<std::string> ListDllFiles(const std::string& ADir) {
  std::vector<std::string> Files;
  for (const fs::directory_entry& E : fs::directory_iterator(ADir)) {
    std::string Name = E.path().filename().string();
    std::error_code Ec;
    // Dot files are hidden; the listing shows normal files only.
    if (Name[0] != '.' && HasDllExtension(Name) && E.is_regular_file(Ec))
      Files.push_back(std::move(Name));
  }
  std::sort(Files.begin(), Files.end(), [](const std::string& A, const std::string& B) {
    std::string LA = LowerCase(A), LB = LowerCase(B);
    return LA != LB ? LA < LB : A < B;
  });
  return Files;
}

TQXVclDLL LoadRenderer(const std::string& ADir, const std::string& AFileName) {
  TQXVclDLL R;
  R.DllName = LowerCase(AFileName);
  R.Inst = LoadLibrary(ADir + AFileName);
  if (!R.Inst) {
    WriteLog("Cannot load renderer " + ADir + AFileName + ": " + LastLibraryError());
    return R;
  }
  if (std::string Why = ForeignSdkLayout(R.Inst); !Why.empty()) {
    WriteLog("Cannot load renderer " + ADir + AFileName + ": " + Why);
    FreeLibrary(R.Inst);
    R.Inst = 0;
    return R;
  }
  R.GetExtra = Resolve<PqxGetExtra>(R.Inst, "qxGetExtra");
  R.GetEvent = Resolve<PqxGetEvent>(R.Inst, "qxGetEvent");
  R.GetHead = Resolve<PqxGetHead>(R.Inst, "qxGetHead");
  R.GetTail = Resolve<PqxGetTail>(R.Inst, "qxGetTail");
  R.GetData = Resolve<PqxGetData>(R.Inst, "qxGetData");
  R.GetMount = Resolve<PqxGetMount>(R.Inst, "qxGetMounted");
  R.GetMethod = Resolve<PqxGetMethod>(R.Inst, "qxGetMethod");
  R.WriteState = Resolve<PqxWriteState>(R.Inst, "qxWriteState");
  R.WriteMethod = Resolve<PqxWriteMethod>(R.Inst, "qxWriteMethod");
  R.WriteData = Resolve<PqxWriteData>(R.Inst, "qxWriteData");
  R.WriteHead = Resolve<PqxWriteHead>(R.Inst, "qxWriteHead");
  R.WriteTail = Resolve<PqxWriteTail>(R.Inst, "qxWriteTail");
  R.WriteExtra = Resolve<PqxWriteExtra>(R.Inst, "qxWriteExtra");
  R.TakeEvent = Resolve<PqxTakeEvent>(R.Inst, "qxTakeEvent");
  R.IsTyping = Resolve<PqxIsTyping>(R.Inst, "qxIsTyping");
  if (auto GetFlags = Resolve<PqxGetFlags>(R.Inst, "qxGetFlags"))
    R.Flags = GetFlags();
  R.WriteLaunch = Resolve<PqxWriteLaunch>(R.Inst, "qxWriteLaunch");
  R.HandOver = R.WriteLaunch ? Resolve<PqxHandOver>(R.Inst, "qxHandOver") : nullptr;
  if (!R.WriteState || !R.WriteMethod)
    R.WriteState = nullptr, R.WriteMethod = nullptr;
  if (!IsUsableRenderer(R)) {
    // Calling through a null export would crash a request; the renderer counts as absent.
    WriteLog("Renderer " + R.DllName +
             " lacks qxGetHead, qxGetData, qxGetMethod or qxGetEvent and is not used");
    TModuleHandle Inst = R.Inst;
    R = TQXVclDLL{};
    R.DllName = LowerCase(AFileName);
    R.Inst = Inst;
  }
  return R;
}

TQXAppDLL LoadApp(const std::string& ADir, const std::string& AFileName) {
  TQXAppDLL A;
  const std::string Path = ADir + AFileName;
  A.DllName = LowerCase(AFileName);
  A.DateTime = GetFileDate(Path, 1);
  // From a copy of its own: the file in apps/ may be replaced while this build runs.
  A.Inst = LoadLibraryCopy(Path, A.LoadError);
  if (!A.Inst)
    WriteLog("Cannot load app " + Path + ": " + A.LoadError);
  A.Load = Resolve<PqxLoad>(A.Inst, "qxLoad");
  if (!A.Inst)
    LogEvent(TLogLevel::Error, "app_refused", {{"app", A.DllName}, {"msg", A.LoadError}});
  else if (!A.Load)
    LogEvent(TLogLevel::Error, "app_refused", {{"app", A.DllName}, {"msg", "it has no qxLoad"}});
  else
    LogEvent(TLogLevel::Info, "app_loaded", {{"app", A.DllName}});
  return A;
}

void LoadRenderers(const std::string& ADir, const std::vector<std::string>& AFiles,
                   const TLoadProgress& AProgress) {
  UnloadRenderers();
  KnownClasses.clear();
  VclDlls.reserve(AFiles.size());
  const int N = static_cast<int>(AFiles.size());
  for (int I = 0; I < N; ++I) {
    VclDlls.push_back(LoadRenderer(ADir, AFiles[static_cast<size_t>(I)]));
    if (AProgress)
      AProgress(I + 1, N, VclDlls.back().DllName);
  }
}

void LoadApps(const std::string& ADir, const std::vector<std::string>& AFiles,
              const TLoadProgress& AProgress) {
  AppDlls.clear();
  AppDlls.reserve(AFiles.size());
  const int N = static_cast<int>(AFiles.size());
  for (int I = 0; I < N; ++I) {
    AppDlls.push_back(LoadApp(ADir, AFiles[static_cast<size_t>(I)]));
    if (AProgress)
      AProgress(I + 1, N, AppDlls.back().DllName);
  }
}

void UnloadRenderers() {
  for (auto It = VclDlls.rbegin(); It != VclDlls.rend(); ++It)
    FreeLibrary(It->Inst);
  VclDlls.clear();
  KnownClasses.clear();
}

const TQXAppDLL* FindOrLoadApp(std::string_view AName) {
  if (!AppCodeRunsHere || !IsPlainFileName(AName))
    return nullptr;
  const std::string Key = LowerCase(AName) + ".dll";
  for (const TQXAppDLL& E : AppDlls)
    if (E.DllName == Key)
      return &E;

  // The name in the request may differ in case from the file (Demo.dll asked as /demo).
  const std::string FileName = FindAppLibraryFile(std::string(AName) + ".dll");
  if (FileName.empty())
    return nullptr;
  AppDlls.push_back(LoadApp(AppsFolder(), FileName));
  return &AppDlls.back();
}

} // namespace tarvo
