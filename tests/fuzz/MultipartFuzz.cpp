// Feeds arbitrary bytes to the multipart decoder and the text rules of the POST handlers.
// libFuzzer hands over a block of exactly the input's size, so AddressSanitizer reports any
// read past the body.
#include "Multipart.h"
#include "UploadText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Body(reinterpret_cast<const char*>(Data), Size);
  try {
    const auto Parts = tarvo::DecodeMultipartFormData(Body);
    for (const tarvo::TFormDataPart& P : Parts) {
      // Every part lies inside the body.
      if (!P.Data.empty() &&
          (P.Data.data() < Body.data() || P.Data.data() + P.Data.size() > Body.data() + Size))
        std::abort();
      tarvo::HtmlEscape(P.FileName);
      tarvo::HtmlEscape(P.Name);
    }
  } catch (const tarvo::EFormDataError&) {
  }
  tarvo::HtmlEscape(Body);
  tarvo::UrlFormDecode(Body);
  return 0;
}
