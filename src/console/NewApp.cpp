/*
 * Scaffolds a new app: checks the name, creates the folder, and writes a source file and a CMake
 * project from templates with each "[!name!]" mark replaced by the name. Each file is first
 * written to a sibling named with the process id, then hard-linked into place, so a target that
 * already exists makes the link fail instead of being overwritten. The result is an exit code (0,
 * 1 or 2), with reasons on stderr and build steps on stdout.
 */
#include "NewApp.h"

#include "ConsoleTemplates.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarvo {

namespace {
bool IsAppName(const std::string& AName) {
  auto Letter = [](char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); };
  // Names of 1 to 64 characters starting with an ASCII letter pass this check, so an empty name is
  // rejected here.
  if (AName.empty() || AName.size() > 64 || !Letter(AName[0]))
    return false;
  for (char C : AName)
    if (!Letter(C) && !(C >= '0' && C <= '9') && C != '_' && C != '-')
      return false;
  return true;
}

std::string Filled(std::string_view ATemplate, const std::string& AName) {
  std::string Text(ATemplate);
  const std::string Mark = "[!name!]";
  // P moves past the inserted name, so marks are never searched inside it: "a[!name!]b" with "x"
  // gives "axb", and the next search starts at 2.
  for (size_t P = 0; (P = Text.find(Mark, P)) != std::string::npos; P += AName.size())
    Text.replace(P, Mark.size(), AName);
  return Text;
}

// Written beside the target and linked into place, so that neither a half-written file nor a
// file that appeared meanwhile can result.
bool WriteNew(const fs::path& APath, const std::string& AText) {
  const fs::path Temp = APath.string() + ".new-" + std::to_string(::getpid());
  {
    std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
    Out << AText;
    if (!Out.flush()) {
      std::cerr << "tarvo-server: cannot write " << Temp.string() << std::endl;
      fs::remove(Temp);
      return false;
    }
  }
  // link fails with EEXIST when the target appeared after the existence check, so it is left
  // untouched.
  const bool Linked = ::link(Temp.c_str(), APath.c_str()) == 0;
  if (!Linked)
    std::cerr << "tarvo-server: " << APath.string() << " "
              << (errno == EEXIST ? "exists already; nothing is overwritten" : "cannot be written")
              << std::endl;
  // The temporary name goes in both cases; on success the target keeps the data through its own
  // link.
  fs::remove(Temp);
  return Linked;
}
} // namespace

int WriteNewApp(const std::string& AName, std::string ADir) {
  if (!IsAppName(AName)) {
    std::cerr << "tarvo-server: \"" << AName
              << "\" is no app name: letters, digits, '_' and '-', starting with a letter"
              << std::endl;
    return 2;
  }
  if (ADir.empty())
    ADir = AName;
  std::error_code Ec;
  fs::create_directories(ADir, Ec);
  if (Ec) {
    std::cerr << "tarvo-server: cannot create " << ADir << ": " << Ec.message() << std::endl;
    return 1;
  }
  const fs::path Dir(ADir);
  const fs::path Source = Dir / (AName + ".cpp"), Project = Dir / "CMakeLists.txt";
  for (const fs::path& P : {Source, Project})
    if (fs::exists(fs::symlink_status(P))) {
      std::cerr << "tarvo-server: " << P.string() << " exists already; nothing is overwritten"
                << std::endl;
      return 1;
    }
  if (!WriteNew(Source, Filled(templates::HelloCpp, AName)) ||
      !WriteNew(Project, Filled(templates::CMakeListsTxt, AName)))
    return 1;
  std::cout << "Wrote " << Project.string() << " and " << Source.string()
            << ". Build it against the installed SDK:\n"
            << "  cmake -S " << ADir << " -B " << ADir << "/build -DCMAKE_PREFIX_PATH=<prefix>\n"
            << "  cmake --build " << ADir << "/build && cmake --install " << ADir << "/build\n"
            << "then open http://127.0.0.1:<port>/" << AName << std::endl;
  return 0;
}

} // namespace tarvo
