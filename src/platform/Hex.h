// Hex digits, for the decoders of every layer above (the SDK keeps its own: it links nothing of
// the platform).
#pragma once

namespace tarvo {

// The value of a hex digit (either case); -1 for any other character.
constexpr int HexValue(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  if (C >= 'A' && C <= 'F')
    return C - 'A' + 10;
  return -1;
}

} // namespace tarvo
