/*
 * Reads an Accept-Encoding header into whether a response may use brotli and gzip, and compresses
 * a body into one gzip member with zlib. AcceptedCodings splits the header at commas, compares
 * each element's name case-insensitively with SameWord and reads its q-value with QValue. A coding
 * named outright takes its own q-value over the wildcard's.
 */
#include "ContentCoding.h"

#include <zlib.h>

#include <cstdlib>

namespace tarvo {

namespace {

std::string_view Trim(std::string_view S) {
  while (!S.empty() && (S.front() == ' ' || S.front() == '\t'))
    S.remove_prefix(1);
  while (!S.empty() && (S.back() == ' ' || S.back() == '\t'))
    S.remove_suffix(1);
  return S;
}

// Only A is lowered, so B must be given in lower case: SameWord("GZip", "gzip") is true, but
// SameWord("gzip", "GZIP") is false.
bool SameWord(std::string_view A, std::string_view B) {
  if (A.size() != B.size())
    return false;
  for (size_t I = 0; I < A.size(); ++I) {
    char C = A[I];
    if (C >= 'A' && C <= 'Z')
      C = static_cast<char>(C - 'A' + 'a');
    if (C != B[I])
      return false;
  }
  return true;
}

// The q-value of one list element's parameters; 1 without one. Anything unreadable counts as
// zero, so a garbled parameter never turns a coding on.
double QValue(std::string_view AParams) {
  while (!AParams.empty()) {
    const size_t Semi = AParams.find(';');
    const std::string_view P = Trim(AParams.substr(0, Semi));
    // On the last parameter Semi is npos, so the whole rest is dropped and the loop ends.
    AParams.remove_prefix(Semi == std::string_view::npos ? AParams.size() : Semi + 1);
    if (P.size() >= 2 && (P[0] == 'q' || P[0] == 'Q') && P[1] == '=') {
      const std::string V(Trim(P.substr(2)));
      char* End = nullptr;
      const double Q = std::strtod(V.c_str(), &End);
      // The first q parameter decides and later ones are never read. "q=0.5" gives 0.5, while
      // "q=", "q=0", "q=1.5" or "q=0.5x" give 0, since End must reach the terminator and Q must
      // lie in (0, 1].
      return !V.empty() && End && *End == '\0' && Q > 0 && Q <= 1 ? Q : 0;
    }
  }
  return 1;
}

} // namespace

TAcceptedCodings AcceptedCodings(std::string_view AHeader) {
  // -1: not named; otherwise the named coding's q-value, which wins over "*".
  double Br = -1, Gzip = -1, Star = -1;
  while (!AHeader.empty()) {
    const size_t Comma = AHeader.find(',');
    const std::string_view Item = AHeader.substr(0, Comma);
    AHeader.remove_prefix(Comma == std::string_view::npos ? AHeader.size() : Comma + 1);
    const size_t Semi = Item.find(';');
    const std::string_view Name = Trim(Item.substr(0, Semi));
    // An element without parameters has q 1; a name listed twice keeps the last element's value.
    const double Q = Semi == std::string_view::npos ? 1 : QValue(Item.substr(Semi + 1));
    if (SameWord(Name, "br"))
      Br = Q;
    else if (SameWord(Name, "gzip") || SameWord(Name, "x-gzip"))
      Gzip = Q;
    else if (Name == "*")
      Star = Q;
  }
  // For "gzip;q=0, *", gzip is named with 0 and so refused, while br is not named and "*" with 1
  // accepts it. An empty header leaves all three at -1, so both are false.
  return {Br >= 0 ? Br > 0 : Star > 0, Gzip >= 0 ? Gzip > 0 : Star > 0};
}

bool GzipCompress(std::string_view AIn, std::string& AOut, int ALevel) {
  z_stream Z{};
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&Z, ALevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  // deflateBound gives room for the whole output, so one deflate call with Z_FINISH can end the
  // stream, and Z_STREAM_END confirms that it did.
  AOut.resize(deflateBound(&Z, static_cast<uLong>(AIn.size())));
  Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AIn.data()));
  Z.avail_in = static_cast<uInt>(AIn.size());
  Z.next_out = reinterpret_cast<Bytef*>(AOut.data());
  Z.avail_out = static_cast<uInt>(AOut.size());
  const int Rc = deflate(&Z, Z_FINISH);
  // Cut to what was written, even when deflate failed; deflateEnd frees zlib's state on either
  // path.
  AOut.resize(Z.total_out);
  deflateEnd(&Z);
  return Rc == Z_STREAM_END;
}

} // namespace tarvo
