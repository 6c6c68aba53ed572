/*
 * Fills a file list box from its folder: regular files matching the mask, sorted ignoring case.
 */
#include "ConsoleControls.h"

#include <algorithm>
#include <filesystem>
#include <fnmatch.h>

namespace tarvo {

void TFileListBox::Update() {
  namespace fs = std::filesystem;
  Items.clear();
  std::error_code Ec;
  for (fs::directory_iterator It(Directory, Ec), End; !Ec && It != End; It.increment(Ec)) {
    std::error_code FileEc;
    if (!It->is_regular_file(FileEc))
      continue;
    std::string Name = It->path().filename().string();
    // FNM_PERIOD makes a leading dot match only literally, so "*.dll" skips ".x.dll".
    if (::fnmatch(Mask.c_str(), Name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0)
      Items.push_back(std::move(Name));
  }
  std::sort(Items.begin(), Items.end(), [](const std::string& A, const std::string& B) {
    std::string LA = LowerCase(A), LB = LowerCase(B);
    return LA != LB ? LA < LB : A < B;
  });
}

} // namespace tarvo
