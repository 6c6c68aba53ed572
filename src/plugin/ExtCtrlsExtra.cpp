/*
 * Registers class info for the radio group, image and scroll box, and loads pictures. LoadFromFile
 * reads a file's bytes and hands them to LoadFromBytes, which takes the MIME type from
 * SniffImageType and keeps the bytes and type together in the TPicture. The constructors only set
 * default bounds.
 */
#include "ExtCtrlsExtra.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarvo {

namespace {
const TClassInfo TCustomRadioGroupInfo{"TCustomRadioGroup", TGroupBox::StaticClass()};
const TClassInfo TRadioGroupInfo{"TRadioGroup", &TCustomRadioGroupInfo};
const TClassInfo TCustomImageInfo{"TCustomImage", TGraphicControl::StaticClass()};
const TClassInfo TImageInfo{"TImage", &TCustomImageInfo};
const TClassInfo TScrollBoxInfo{"TScrollBox", TScrollingWinControl::StaticClass()};

// The type by the file's signature: a name or a claimed type could lie, and the page shows the
// bytes under the type given here.
std::string SniffImageType(std::string_view B) {
  // A prefix longer than B yields a shorter substring, so short input fails each check instead of
  // throwing.
  auto Starts = [&](std::string_view P) { return B.substr(0, P.size()) == P; };
  if (Starts("\x89PNG\r\n\x1a\n"))
    return "image/png";
  if (Starts("\xff\xd8\xff"))
    return "image/jpeg";
  if (Starts("GIF87a") || Starts("GIF89a"))
    return "image/gif";
  // The size test keeps substr(8, 4) from starting past the end, where it would throw.
  if (Starts("RIFF") && B.size() >= 12 && B.substr(8, 4) == "WEBP")
    return "image/webp";
  if (Starts("BM"))
    return "image/bmp";
  // SVG is text: look for its root element near the start.
  const std::string_view Head = B.substr(0, 512);
  // Binary signatures are tested first. The 512-byte window lets a prolog or comment come before
  // the root element, but a "<svg" further into the data is not found.
  if (Head.find("<svg") != std::string_view::npos)
    return "image/svg+xml";
  return {};
}
} // namespace

const TClassInfo* TRadioGroup::StaticClass() { return &TRadioGroupInfo; }
const TClassInfo* TImage::StaticClass() { return &TImageInfo; }
const TClassInfo* TScrollBox::StaticClass() { return &TScrollBoxInfo; }

TRadioGroup::TRadioGroup(TComponent* AOwner) : TCustomControl(AOwner) {
  SetBounds(0, 0, 185, 105);
}

void TPicture::LoadFromFile(const std::string& AFileName) {
  std::ifstream In(AFileName, std::ios::binary);
  if (!In)
    throw std::runtime_error("cannot read the picture file " + AFileName);
  LoadFromBytes(std::string(std::istreambuf_iterator<char>(In), {}));
}

void TPicture::LoadFromBytes(std::string ABytes) {
  // Sniffed before anything is assigned, so rejected bytes throw and leave the previous picture as
  // it was.
  std::string Mime = SniffImageType(ABytes);
  if (Mime.empty())
    throw std::runtime_error("the picture is no PNG, JPEG, GIF, WebP, BMP or SVG image");
  FBytes = std::move(ABytes);
  FMime = std::move(Mime);
}

void TPicture::Clear() {
  FBytes.clear();
  FMime.clear();
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 105, 105); }

TScrollBox::TScrollBox(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  SetBounds(0, 0, 185, 41);
}

} // namespace tarvo
