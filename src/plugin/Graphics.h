/*
 * Defines TColor with its named RGB and system colours, the RGB packer, and a plain font record
 * whose colour defaults to a system colour.
 */
#pragma once

#include "Classes.h"

namespace tarvo {

// 0x00BBGGRR for an RGB colour; 0xFF0000nn for the system colour with index nn.
using TColor = int32_t;

// Each channel is masked to a byte, so RGB(0x12, 0x34, 0x56) is 0x563412 and RGB(256, 0, 0) is 0.
constexpr TColor RGB(int R, int G, int B) { return (B & 0xFF) << 16 | (G & 0xFF) << 8 | (R & 0xFF); }

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;

// As a signed 32-bit value this is negative, so every system colour below is negative and no RGB
// colour is.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
// The low byte indexes ColorToRGB's table. Index 25 has no name here but still resolves.
constexpr TColor clScrollBar = clSystemColor | 0, clBackground = clSystemColor | 1,
                 clActiveCaption = clSystemColor | 2, clInactiveCaption = clSystemColor | 3,
                 clMenu = clSystemColor | 4, clWindow = clSystemColor | 5,
                 clWindowFrame = clSystemColor | 6, clMenuText = clSystemColor | 7,
                 clWindowText = clSystemColor | 8, clCaptionText = clSystemColor | 9,
                 clActiveBorder = clSystemColor | 10, clInactiveBorder = clSystemColor | 11,
                 clAppWorkSpace = clSystemColor | 12, clHighlight = clSystemColor | 13,
                 clHighlightText = clSystemColor | 14, clBtnFace = clSystemColor | 15,
                 clBtnShadow = clSystemColor | 16, clGrayText = clSystemColor | 17,
                 clBtnText = clSystemColor | 18, clInactiveCaptionText = clSystemColor | 19,
                 clBtnHighlight = clSystemColor | 20, cl3DDkShadow = clSystemColor | 21,
                 cl3DLight = clSystemColor | 22, clInfoText = clSystemColor | 23,
                 clInfoBk = clSystemColor | 24, clHotLight = clSystemColor | 26,
                 clGradientActiveCaption = clSystemColor | 27,
                 clGradientInactiveCaption = clSystemColor | 28, clMenuHighlight = clSystemColor | 29,
                 clMenuBar = clSystemColor | 30;
// Neither value has 0xFF as its top byte, so ColorToRGB masks them like RGB colours instead of
// resolving them.
constexpr TColor clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// Resolves a system colour to the standard desktop value; other colours pass unchanged
// (masked to 24 bits).
TARVO_API TColor ColorToRGB(TColor AColor);

// Bit values combined with |, so bold italic is 3.
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TARVO_API TFont {
  std::string Name = "Tahoma";
  int Size = 9; // points
  // A system colour, so ColorToRGB turns it into its desktop value.
  TColor Color = clWindowText;
  uint8_t Style = 0; // TFontStyle bits
};

} // namespace tarvo
