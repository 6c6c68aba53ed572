/*
 * Implements the shared test helpers: the fixture folder path, loading its renderers, a temporary
 * folder that removes itself, and the standard test form.
 */
#include "PagesTestUtil.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tarvo::test {

std::string FixtureHome() {
  // The macro must be a string literal, which is joined with "/" at compile time.
  return TARVO_PAGES_FIXTURE_HOME "/";
}

void LoadFixtureRenderers() {
  const std::string Dir = FixtureHome() + "vcls/";
  LoadRenderers(Dir, ListDllFiles(Dir));
}

TTempDir::TTempDir() {
  std::string Templ = (std::filesystem::temp_directory_path() / "tarvo-pages-XXXXXX").string();
  // mkdtemp replaces XXXXXX in place, so Templ then holds the created path.
  if (!mkdtemp(Templ.data()))
    throw std::runtime_error("mkdtemp failed");
  FPath = Templ + "/";
}

TTempDir::~TTempDir() {
  std::error_code Ec;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(FPath, Ec);
}

void TTempDir::WriteFile(const std::string& ARelative, const std::string& AText) const {
  const std::filesystem::path P = FPath + ARelative;
  // Parent folders are made first, so relative paths such as "apps/b.dll" can be written.
  std::filesystem::create_directories(P.parent_path());
  std::ofstream(P, std::ios::binary) << AText;
}

std::unique_ptr<TForm1> MakeForm() {
  auto F = std::make_unique<TForm1>(nullptr);
  F->Name = "Form1";
  F->SetBounds(10, 20, 300, 200);
  return F;
}

} // namespace tarvo::test
