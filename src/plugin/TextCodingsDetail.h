// What the source files of the text codings share (TextCodings.cpp, PropertyBag.cpp and the
// host's HostCodings.cpp). Not for apps and renderers: they use TextCodings.h.
#pragma once

#include "Classes.h"

#include <string>
#include <string_view>

namespace tarvo::codings {

// S itself when it is valid UTF-8 (the usual case, no copy); otherwise its repair in Buf, every
// byte that starts no valid sequence read as Latin-1.
TARVO_API std::string_view AsValidUtf8(std::string_view S, std::string& Buf);

// S without the blanks and controls (bytes up to 32) at either end.
inline std::string_view Trim(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= 32)
    S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= 32)
    S.remove_suffix(1);
  return S;
}

} // namespace tarvo::codings
