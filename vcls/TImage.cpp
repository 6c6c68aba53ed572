// Renderer of TImage: an <img> whose source is the picture's bytes inline (a data: address), so
// serving it leaves no file behind. __fit is the CSS object-fit of Stretch and Proportional.
#include "qxCommon.h"

using namespace tarvo;

namespace {

constexpr unsigned Set = qmHint;

// Base64: three bytes become four characters. A rest of one byte gives two characters and "==", a
// rest of two gives three and "="; five bytes yield eight characters ending in one '='.
void AppendBase64(std::string& AOut, std::string_view ABytes) {
  static constexpr char Digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t I = 0;
  for (; I + 2 < ABytes.size(); I += 3) {
    const uint32_t V = static_cast<uint8_t>(ABytes[I]) << 16 |
                       static_cast<uint8_t>(ABytes[I + 1]) << 8 |
                       static_cast<uint8_t>(ABytes[I + 2]);
    AOut += Digits[V >> 18];
    AOut += Digits[V >> 12 & 63];
    AOut += Digits[V >> 6 & 63];
    AOut += Digits[V & 63];
  }
  if (const size_t Rest = ABytes.size() - I) {
    uint32_t V = static_cast<uint8_t>(ABytes[I]) << 16;
    if (Rest == 2)
      V |= static_cast<uint8_t>(ABytes[I + 1]) << 8;
    AOut += Digits[V >> 18];
    AOut += Digits[V >> 12 & 63];
    AOut += Rest == 2 ? Digits[V >> 6 & 63] : '=';
    AOut += '=';
  }
}

void Members(TqxMembers& M, TImage* I) {
  qxAddControlMembers(M, I, Set);
  M.Add(I, "fit", I->Stretch ? "fill" : I->Proportional ? "contain" : "none");
  M.Add(I, "pos", I->Center ? "center" : "left top");
  // When recording, the address is never built: the mime type and bytes are fed instead, and they
  // decide the same address.
  if (M.Recording()) {
    // The bytes decide the address; hashing them spares encoding them on every snapshot.
    M.AddRecord(I, I->Picture.MimeType().data(), I->Picture.MimeType().size());
    M.AddRecord(I, I->Picture.Bytes().data(), I->Picture.Bytes().size());
    return;
  }
  std::string Src;
  // An empty picture leaves Src empty, and the v-if in Head then renders no img.
  if (!I->Picture.Empty()) {
    // Base64 needs 4 characters per 3 bytes; the 32 extra cover "data:", the mime type, ";base64,"
    // and padding for short types.
    Src.reserve(I->Picture.Bytes().size() * 4 / 3 + 32);
    Src += "data:";
    Src += I->Picture.MimeType();
    Src += ";base64,";
    AppendBase64(Src, I->Picture.Bytes());
  }
  M.Add(I, "src", Src);
}

} // namespace

QX_STYLE_EXTRA_EXPORTS("<style>.qx-image{overflow:hidden}.qx-image img{width:100%;height:100%;"
                       "display:block}</style>")

void Head(TqxLines& L, TImage* I) {
  const std::string& N = qxCheckedName(I);
  L << qxTooltipOpen(I) << "<div" << qxAttrs(I, Set, "qx-image");
  // A click is reported only when OnClick is set, so an image without a handler sends nothing.
  if (I->OnClick)
    L << " @click=\"" << qxEvent(I, "0", "onclick") << '"';
  L << "><img v-if=\"" << N << "__src\" :src=\"" << N
    << "__src\" alt=\"\" :style=\"{objectFit:" << N << "__fit,objectPosition:" << N
    << "__pos}\"></div>" << qxTooltipClose(I) << qxEnd;
}
QX_HEAD_EXPORTS(TImage, Head)

QX_MEMBER_EXPORTS(TImage, Members)

void Event(TImage* I, const nlohmann::ordered_json& ACommand) {
  if (qxEventName(ACommand) == "onclick")
    qxFire(I->OnClick, I);
}
QX_EVENT_EXPORTS(TImage, Event)
