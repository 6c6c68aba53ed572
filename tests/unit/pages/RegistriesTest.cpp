/*
 * Tests the two library registries: renderer libraries listed from a folder and loaded into the
 * global VclDlls table, and app libraries found or loaded on demand into the global AppDlls by
 * FindOrLoadApp. The renderer tests use the fixture renderers that SetUp loads, or a temporary
 * folder, and check how FindVclDll and FindControlRenderer map a component to a table index. The
 * app tests point the global ExeDir at a temporary home holding copies of fixture apps. They clear
 * AppDlls before and after each test, because the table is shared by every test.
 */
#include "AppLibraries.h"
#include "HostSettings.h"
#include "PagesTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvo::test {
namespace {

namespace fs = std::filesystem;

// Only files whose name ends in .dll in any letter case are expected back, in the order A.DLL,
// b.dll, c.Dll. readme.txt, dll and x.dll.bak lack the suffix, and .hidden.dll is expected to be
// left out as well.
TEST(ListDllFiles, ListsDllFilesSortedWithoutCase) {
  TTempDir D;
  for (const char* Name :
       {"b.dll", "A.DLL", "c.Dll", "readme.txt", "dll", ".hidden.dll", "x.dll.bak"})
    D.WriteFile(Name, "x");
  // A directory named like a library must not be listed, because it is no file.
  fs::create_directory(D.Path() + "folder.dll");
  EXPECT_EQ(ListDllFiles(D.Path()), (std::vector<std::string>{"A.DLL", "b.dll", "c.Dll"}));
}

// The folder vcls/ is never created, so listing it throws filesystem_error instead of returning an
// empty list.
TEST(ListDllFiles, MissingFolderThrows) {
  TTempDir D;
  EXPECT_THROW(ListDllFiles(D.Path() + "vcls/"), fs::filesystem_error);
}

// SetUp fills the global VclDlls table from the fixture renderers before each test.
class RendererTable : public ::testing::Test {
protected:
  void SetUp() override { LoadFixtureRenderers(); }
};

TEST_F(RendererTable, FollowsTheListingAndSkipsIncompleteRenderers) {
  // Strictly ascending DllName means the table keeps the sorted listing's order with no duplicate
  // names.
  ASSERT_FALSE(VclDlls.empty());
  for (size_t I = 1; I < VclDlls.size(); ++I)
    EXPECT_LT(VclDlls[I - 1].DllName, VclDlls[I].DllName);

  auto Form = MakeForm();
  auto* NoEvent = Make<TNoEvent>(Form.get(), "NoEvent1", Form.get());
  // Loaded, so freed at shut-down, but without qxGetEvent it serves nobody.
  auto It = std::find_if(VclDlls.begin(), VclDlls.end(),
                         [](const TQXVclDLL& E) { return E.DllName == "qxtnoevent.dll"; });
  // The entry has a module handle (Inst not zero) but no GetHead. It stays in the table yet is
  // never chosen, so both lookups give -1 for its component.
  ASSERT_NE(It, VclDlls.end());
  EXPECT_NE(It->Inst, 0u);
  EXPECT_EQ(It->GetHead, nullptr);
  EXPECT_EQ(FindVclDll(NoEvent), -1);
  EXPECT_EQ(FindControlRenderer(NoEvent), -1);
}

TEST_F(RendererTable, LookupFallsBackToTheNearestAncestor) {
  auto Form = MakeForm();
  auto* Button = Make<TButton>(Form.get(), "Button1", Form.get());
  auto* Derived = Make<TMyButton>(Form.get(), "MyButton1", Form.get());
  auto* Panel = Make<TMyPanel>(Form.get(), "MyPanel1", Form.get());
  auto* Embedded = Make<TForm2>(Form.get(), "Form2", Form.get());
  // Its own renderer is unusable, and no ancestor up to TObject has one.
  auto* NoEvent = Make<TNoEvent>(Form.get(), "NoEvent1", Form.get());

  // Turns a table index into the library's name, with any negative index shown as none, so a
  // failed lookup reads plainly in the expectations.
  auto NameOf = [](int AIndex) {
    return AIndex < 0 ? std::string("none") : VclDlls[static_cast<size_t>(AIndex)].DllName;
  };
  EXPECT_EQ(NameOf(FindVclDll(Button)), "qxtbutton.dll");
  // TMyButton has no renderer of its own, so both lookups resolve it to its ancestor TButton's
  // library.
  EXPECT_EQ(NameOf(FindVclDll(Derived)), "qxtbutton.dll");
  EXPECT_EQ(NameOf(FindControlRenderer(Derived)), "qxtbutton.dll");
  EXPECT_EQ(NameOf(FindVclDll(Panel)), "qxtpanel.dll");
  EXPECT_EQ(NameOf(FindVclDll(NoEvent)), "none");
  EXPECT_EQ(NameOf(FindControlRenderer(NoEvent)), "none");

  // A form class keeps to its own name; in a page qxtform.dll draws it.
  EXPECT_EQ(NameOf(FindVclDll(Embedded)), "none");
  // For the embedded form only FindControlRenderer finds a library, while FindVclDll gives none.
  EXPECT_EQ(NameOf(FindControlRenderer(Embedded)), "qxtform.dll");
}

// A file that is no library still gets an entry with Inst 0, so the table keeps one entry per
// listed file. Lookups pass over that entry, and UnloadRenderers empties the table.
TEST(Renderers, UnloadableLibraryKeepsItsEntryAndIsSkipped) {
  TTempDir D;
  D.WriteFile("vcls/qxtbutton.dll", "not a library");
  LoadRenderers(D.Path() + "vcls/", ListDllFiles(D.Path() + "vcls/"));
  ASSERT_EQ(VclDlls.size(), 1u);
  EXPECT_EQ(VclDlls[0].DllName, "qxtbutton.dll");
  EXPECT_EQ(VclDlls[0].Inst, 0u);
  TButton Button(nullptr);
  EXPECT_EQ(FindVclDll(&Button), -1);
  UnloadRenderers();
  EXPECT_TRUE(VclDlls.empty());
}

// The callback runs once per file with a 1-based position and the total. With 5 files the first
// line would be "1/5 " followed by VclDlls[0].DllName.
TEST(Renderers, ProgressReportsEveryLibrary) {
  const std::string Dir = FixtureHome() + "vcls/";
  const auto Files = ListDllFiles(Dir);
  std::vector<std::string> Seen;
  LoadRenderers(Dir, Files, [&](int Pos, int Count, const std::string& Name) {
    Seen.push_back(std::to_string(Pos) + "/" + std::to_string(Count) + " " + Name);
  });
  ASSERT_EQ(Seen.size(), Files.size());
  EXPECT_EQ(Seen.front(), "1/" + std::to_string(Files.size()) + " " + VclDlls[0].DllName);
}

// FindOrLoadApp against a home holding copies of the fixture apps and a broken library.
class AppTable : public ::testing::Test {
protected:
  // ExeDir is saved and pointed at the temporary home, so FindOrLoadApp looks in Home/apps. That
  // folder holds a loadable app (Demo.dll), one that loads but is not usable (noload.dll) and a
  // text file posing as a library (broken.dll).
  void SetUp() override {
    SavedExeDir = ExeDir;
    ExeDir = Home.Path();
    fs::create_directories(Home.Path() + "apps");
    for (const char* Name : {"Demo.dll", "noload.dll"})
      fs::copy_file(FixtureHome() + "apps/" + Name, Home.Path() + "apps/" + Name);
    Home.WriteFile("apps/broken.dll", "not a library");
    // AppDlls is global, and clearing it keeps entries from earlier tests from answering lookups
    // here.
    AppDlls.clear();
  }
  // Clears the table again and restores ExeDir, so later tests see neither this home nor its
  // entries.
  void TearDown() override {
    AppDlls.clear();
    ExeDir = SavedExeDir;
  }
  TTempDir Home;
  std::string SavedExeDir;
};

// The file is Demo.dll, but the entry's DllName is demo.dll. Lookups in any letter case return the
// same module handle and add no second entry.
TEST_F(AppTable, AnyLetterCaseFindsOneEntryLoadedOnce) {
  const TQXAppDLL* First = FindOrLoadApp("demo");
  ASSERT_TRUE(IsUsableApp(First));
  EXPECT_EQ(First->DllName, "demo.dll");
  EXPECT_GT(First->DateTime, 0);
  const TModuleHandle Inst = First->Inst;
  for (const char* Name : {"Demo", "DEMO", "demo"}) {
    const TQXAppDLL* Again = FindOrLoadApp(Name);
    ASSERT_NE(Again, nullptr) << Name;
    EXPECT_EQ(Again->Inst, Inst) << Name;
  }
  EXPECT_EQ(AppDlls.size(), 1u);

  // The app's Load gets an empty JSON object and returns a new form, which the caller must delete.
  TForm* Form = First->Load("{}", nullptr, Application, Screen);
  ASSERT_NE(Form, nullptr);
  EXPECT_EQ(Form->Name, "DemoForm");
  delete Form;
}

// A failed load leaves an entry with Inst 0. Later lookups in any case return that entry without a
// new attempt, even after a loadable file has replaced broken.dll.
TEST_F(AppTable, FailedLoadIsRememberedAndNotRetried) {
  const TQXAppDLL* Broken = FindOrLoadApp("broken");
  ASSERT_NE(Broken, nullptr);
  EXPECT_EQ(Broken->Inst, 0u);
  EXPECT_FALSE(IsUsableApp(Broken));
  // Even a library that would now load is not tried again.
  fs::copy_file(Home.Path() + "apps/Demo.dll", Home.Path() + "apps/broken.dll",
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(FindOrLoadApp("BROKEN")->Inst, 0u);
  EXPECT_EQ(AppDlls.size(), 1u);

  // noload.dll loads (Inst is not zero), yet IsUsableApp still rejects it.
  const TQXAppDLL* NoLoad = FindOrLoadApp("noload");
  ASSERT_NE(NoLoad, nullptr);
  EXPECT_NE(NoLoad->Inst, 0u);
  EXPECT_FALSE(IsUsableApp(NoLoad));
}

// A lookup for a missing file returns null and adds nothing, so a file copied in later is still
// found. LoadApps fills the table first, and the late entry is appended after it in insertion
// order.
TEST_F(AppTable, MissingAppAddsNoEntryAndLaterFileIsAppended) {
  EXPECT_EQ(FindOrLoadApp("late"), nullptr);
  EXPECT_TRUE(AppDlls.empty());
  LoadApps(Home.Path() + "apps/", {"noload.dll"});
  fs::copy_file(Home.Path() + "apps/Demo.dll", Home.Path() + "apps/Late.dll");
  const TQXAppDLL* Late = FindOrLoadApp("late");
  ASSERT_TRUE(IsUsableApp(Late));
  ASSERT_EQ(AppDlls.size(), 2u);
  EXPECT_EQ(AppDlls[0].DllName, "noload.dll");
  EXPECT_EQ(AppDlls[1].DllName, "late.dll");
}

TEST_F(AppTable, NamesThatLeaveTheFolderAreRefused) {
  // A library one level up that the names below would reach if they were used as paths.
  fs::copy_file(Home.Path() + "apps/Demo.dll", Home.Path() + "x.dll");
  fs::create_directories(Home.Path() + "apps/a");
  fs::copy_file(Home.Path() + "apps/Demo.dll", Home.Path() + "apps/a/b.dll");
  // Each name holds a separator, is . or .., is empty, contains a NUL (the length 6 keeps \0 and x
  // in the string) or starts with /. IsPlainFileName rejects each one, and FindOrLoadApp returns
  // null without adding an entry.
  for (const std::string& Name :
       {std::string("../x"), std::string("a/b"), std::string("a\\b"), std::string("."),
        std::string(".."), std::string(), std::string("demo\0x", 6), std::string("/demo")}) {
    EXPECT_FALSE(IsPlainFileName(Name)) << Name;
    EXPECT_EQ(FindOrLoadApp(Name), nullptr) << Name;
  }
  EXPECT_TRUE(AppDlls.empty());
  // Leading dots followed by more characters do not make a name unplain.
  EXPECT_TRUE(IsPlainFileName("..demo"));
}

} // namespace
} // namespace tarvo::test
