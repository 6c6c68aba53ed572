// Content codings: which ones a request's Accept-Encoding allows, and gzip for answers made on
// the fly. Static files come precompressed (.br, .gz beside them) and are only picked here.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

struct TAcceptedCodings {
  bool Br = false;
  bool Gzip = false;
};

// Reads "gzip, deflate, br;q=0.5" and the like: a coding is accepted when it is listed, or
// covered by "*", with a q-value above zero. An absent header accepts none of them.
TAcceptedCodings AcceptedCodings(std::string_view AHeader);

// AIn as one gzip member; false (AOut unspecified) if zlib fails.
bool GzipCompress(std::string_view AIn, std::string& AOut, int ALevel = 6);

} // namespace tarvo
