// A decoder of multipart/form-data bodies (RFC 7578), as browsers post file inputs. The
// delimiter is taken from the body's first line, so the Content-Type's boundary parameter is
// not needed. Every read stays inside the body, whatever it holds.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// The body is not well-formed multipart data.
class EFormDataError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TFormDataPart {
  // The Content-Disposition parameters as text: bytes read as UTF-8 when valid, else as
  // Latin-1, then numeric character references resolved.
  std::string Name;
  std::string FileName;     // the client's name as sent, path included; see HasFileName
  bool HasFileName = false; // a filename (or filename*) parameter was present, maybe empty
  std::string ContentType;  // the part's Content-Type, "" without one
  std::string_view Data;    // the part's bytes, untouched; points into the decoded body
};

// The parts of a complete body, in order. Throws EFormDataError when the first line is no
// delimiter, a part header does not end, a header block exceeds MaxPartHeaderSize, or the
// body ends before the close delimiter (a truncated upload is never taken for a whole one).
std::vector<TFormDataPart> DecodeMultipartFormData(std::string_view ABody);

// The first part whose name equals AName, ASCII letters compared without case; nullptr if none.
const TFormDataPart* FindFormDataPart(const std::vector<TFormDataPart>& AParts,
                                      std::string_view AName);

inline constexpr size_t MaxPartHeaderSize = 64 * 1024;

} // namespace tarvo
