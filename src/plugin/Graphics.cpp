/*
 * Resolves system colours through a table of desktop values kept as 0xRRGGBB.
 */
#include "Graphics.h"

#include <array>

namespace tarvo {

namespace {
// Standard desktop values of the system colours, as 0xRRGGBB.
constexpr std::array<uint32_t, 31> SystemColors = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0xB5B5B5, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};
} // namespace

TColor ColorToRGB(TColor AColor) {
  if ((static_cast<uint32_t>(AColor) & 0xFF000000u) == 0xFF000000u) {
    uint32_t Index = static_cast<uint32_t>(AColor) & 0xFFu;
    // An index past the table's 31 entries resolves to 0, black.
    uint32_t V = Index < SystemColors.size() ? SystemColors[Index] : 0;
    // Reorders 0xRRGGBB into TColor's 0x00BBGGRR: a table value 0x123456 becomes 0x563412.
    return RGB(static_cast<int>(V >> 16), static_cast<int>(V >> 8), static_cast<int>(V));
  }
  // clDefault also takes this path and gives 0.
  return AColor & 0xFFFFFF;
}

} // namespace tarvo
