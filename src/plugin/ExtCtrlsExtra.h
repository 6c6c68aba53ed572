// Radio groups, images and scrolling boxes.
#pragma once

#include "ExtCtrls.h"
#include "StdCtrlsExtra.h"

namespace tarvo {

// A captioned group of radio buttons made from Items; the checked one is ItemIndex.
class TARVO_API TRadioGroup : public TCustomControl {
  QX_SDK_CLASS(TRadioGroup)
public:
  explicit TRadioGroup(TComponent* AOwner);
  TStrings Items;
  int ItemIndex = -1;
  int Columns = 1;
};

// An image in memory, shown by a TImage. The page gets the bytes inline, so nothing is written
// to disk to serve them.
class TARVO_API TPicture {
public:
  // Reads the whole file; the type comes from its first bytes. Throws std::runtime_error when
  // the file cannot be read or is no PNG, JPEG, GIF, WebP, BMP or SVG image.
  void LoadFromFile(const std::string& AFileName);
  // The same for bytes in memory.
  void LoadFromBytes(std::string ABytes);
  void Clear();
  bool Empty() const { return FBytes.empty(); }
  const std::string& Bytes() const { return FBytes; }
  // "image/png" and the like; empty when there is no image.
  const std::string& MimeType() const { return FMime; }

private:
  std::string FBytes;
  std::string FMime;
};

class TARVO_API TImage : public TGraphicControl {
  QX_SDK_CLASS(TImage)
public:
  explicit TImage(TComponent* AOwner);
  TPicture Picture;
  bool Stretch = false;      // fill the control, ignoring the aspect ratio
  bool Proportional = false; // shrink or grow to fit, keeping it
  bool Center = false;
};

// A box whose children may extend past its bounds; it scrolls to show them.
class TARVO_API TScrollBox : public TScrollingWinControl {
  QX_SDK_CLASS(TScrollBox)
public:
  explicit TScrollBox(TComponent* AOwner);
};

} // namespace tarvo
