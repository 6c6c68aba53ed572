// Small text helpers shared by the host's layers; anything the standard library already says
// (starts_with, case-blind comparison in SameText) is used directly instead.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

// Text from the last "." to the end, provided no "\" or ":" follows that dot; else empty.
inline std::string_view PathExtension(std::string_view APath) {
  const size_t Dot = APath.rfind('.');
  if (Dot == std::string_view::npos || APath.find_first_of("\\:", Dot) != std::string_view::npos)
    return {};
  return APath.substr(Dot);
}

// Text kept with LF line ends (in the source tree, for editors) as the page writes it: every LF
// becomes CR LF.
inline std::string CrLf(std::string_view S) {
  std::string R;
  R.reserve(S.size() + S.size() / 16);
  for (char C : S) {
    if (C == '\n')
      R += '\r';
    R += C;
  }
  return R;
}

// The lines of S (each ended by LF) joined by a lone CR, as some designed page lines are.
inline std::string CrJoined(std::string_view S) {
  if (S.ends_with('\n'))
    S.remove_suffix(1);
  std::string R(S);
  for (char& C : R)
    if (C == '\n')
      C = '\r';
  return R;
}

} // namespace tarvo
