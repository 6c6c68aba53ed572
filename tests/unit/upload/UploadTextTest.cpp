/*
 * Tests the text helpers used by the upload code: HTML escaping, decoding of URL form data, and
 * turning raw bytes into UTF-8 text. Each helper is checked against a table of inputs and expected
 * outputs.
 */
#include "UploadText.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(UploadText, HtmlEscape) {
  struct TCase {
    std::string In, Out;
  };
  // In a run of spaces the first stays a plain space and the rest become &nbsp;, so three spaces
  // give " &nbsp;&nbsp;". A single leading space is left alone, a tab becomes one &nbsp;, and a
  // newline is kept with <BR> after it.
  const TCase Cases[] = {
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&#34;e&#39;f"},
      {"a b  c   d", "a b &nbsp;c &nbsp;&nbsp;d"},
      {" x", " x"},
      {"a\tb", "a&nbsp;b"},
      {"l1\nl2", "l1\n<BR>l2"},
      {"\xC2\xA0\xC2\xA9\xC3\x84\xC3\x9F\xC3\xBF", "&nbsp;&copy;&Auml;&szlig;&yuml;"},
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "&#20013;&#128512;"},
      {"\xC2\x85", "\xC2\x85"},   // below 160: unchanged
      {"caf\xE9", "caf&eacute;"}, // not UTF-8: read as Latin-1
      {"", ""},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(HtmlEscape(C.In), C.Out) << C.In;
}

TEST(UploadText, UrlFormDecode) {
  struct TCase {
    std::string In, Out;
  };
  // A trailing %, a short escape such as %4, or non-hex digits as in %zz are copied through
  // unchanged. Escaped slash and backslash decode like any other byte.
  const TCase Cases[] = {
      {"a+b%20c", "a b c"},
      {"%E6%9D%8E", "\xE6\x9D\x8E"},
      {"%e6%9d%8e", "\xE6\x9D\x8E"},
      {"caf%E9", "caf\xC3\xA9"}, // the bytes are not UTF-8: Latin-1
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz1", "%zz1"},
      {"%2F..%5C", "/..\\"},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(UrlFormDecode(C.In), C.Out) << C.In;
}

TEST(UploadText, BytesToTextKeepsUtf8AndMapsOtherBytes) {
  // A complete multi-byte sequence is kept. A cut-off one has each byte mapped on its own as
  // Latin-1 to two UTF-8 bytes. An embedded NUL survives, so the result is not cut short at it.
  EXPECT_EQ(BytesToText("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
  EXPECT_EQ(BytesToText("\xE4\xB8"), "\xC3\xA4\xC2\xB8");
  EXPECT_EQ(BytesToText(std::string("a\0b", 3)), std::string("a\0b", 3));
}

} // namespace
} // namespace tarvo
