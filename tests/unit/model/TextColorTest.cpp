// Line splitting of memo text and system colours, both of which reach the page.
#include "Probes.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

std::vector<std::string> Lines(const TStrings& S) {
  return {S.begin(), S.end()};
}
using V = std::vector<std::string>;

TEST(Strings, SetTextSplitsOnEveryLineBreakKind) {
  const struct {
    const char* Text;
    V Lines;
    const char* Joined;
  } Cases[] = {
      {"", {}, ""},
      {"one", {"one"}, "one"},
      {"a\r\nb", {"a", "b"}, "a\nb"},
      {"a\nb", {"a", "b"}, "a\nb"},
      {"a\rb", {"a", "b"}, "a\nb"},
      {"a\n\nb", {"a", "", "b"}, "a\n\nb"},
      {"a\r\rb", {"a", "", "b"}, "a\n\nb"},
      {"a\n\rb", {"a", "", "b"}, "a\n\nb"}, // LF then CR is two breaks
      {"a\r\n\r\nb", {"a", "", "b"}, "a\n\nb"},
      {"a\r\n", {"a"}, "a"}, // a trailing break adds no line
      {"a\n", {"a"}, "a"},
      {"a\r", {"a"}, "a"},
      {"a\n\n", {"a", ""}, "a\n"},
      {"\n", {""}, ""},
      {"\r\n\r\n", {"", ""}, "\n"},
      {"\xE4\xB8\xAD\xE6\x96\x87\n\xC3\xA9",
       {"\xE4\xB8\xAD\xE6\x96\x87", "\xC3\xA9"},
       "\xE4\xB8\xAD\xE6\x96\x87\n\xC3\xA9"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(C.Text)));
    TStrings S;
    S.Add("stale");
    S.SetText(C.Text);
    EXPECT_EQ(Lines(S), C.Lines);
    EXPECT_EQ(S.Text(), C.Joined);
  }
}

TEST(Strings, EditingLines) {
  TStrings S;
  EXPECT_EQ(S.Add("b"), 0);
  S.Insert(0, "a");
  S.Insert(99, "c"); // past the end appends
  EXPECT_EQ(Lines(S), (V{"a", "b", "c"}));
  EXPECT_EQ(S.IndexOf("c"), 2);
  EXPECT_EQ(S.IndexOf("C"), -1);
  S.Delete(1);
  S.Delete(7); // out of range: ignored
  EXPECT_EQ(S.Text(), "a\nc");
  EXPECT_THROW(S[5], std::out_of_range);
}

// Browsers send a textarea's value with "\n" breaks; what the user typed must come back
// unchanged in the next update, trailing breaks included.
TEST(MemoText, TypedTextRoundTrips) {
  for (const char* Typed : {"", "one", "one\ntwo", "one\n", "one\n\n", "\n", "\n\nx", "a\n\nb\n"}) {
    TMemo Memo(nullptr);
    Memo.SetText(Typed);
    EXPECT_EQ(Memo.Text(), Typed) << testing::PrintToString(std::string(Typed));
  }
}

TEST(Colors, SystemColorsResolveToDesktopValues) {
  const struct {
    const char* What;
    TColor Color;
    TColor Rgb;
  } Cases[] = {
      {"clBtnFace", clBtnFace, RGB(0xF0, 0xF0, 0xF0)},
      {"clWindow", clWindow, RGB(0xFF, 0xFF, 0xFF)},
      {"clWindowText", clWindowText, RGB(0, 0, 0)},
      {"clHighlight", clHighlight, RGB(0x00, 0x78, 0xD7)},
      {"clHighlightText", clHighlightText, RGB(0xFF, 0xFF, 0xFF)},
      {"clInfoBk", clInfoBk, RGB(0xFF, 0xFF, 0xE1)},
      {"clActiveCaption", clActiveCaption, RGB(0x99, 0xB4, 0xD1)},
      {"clGrayText", clGrayText, RGB(0x6D, 0x6D, 0x6D)},
      {"clMenuHighlight", clMenuHighlight, RGB(0x33, 0x99, 0xFF)},
      {"clRed passes", clRed, 0x0000FF},
      {"RGB passes", RGB(1, 2, 3), 0x030201},
      {"clBlack passes", clBlack, 0},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ColorToRGB(C.Color), C.Rgb) << C.What;
}

} // namespace
} // namespace tarvo
