/*
 * Tests DecodeMultipartFormData. It splits a multipart/form-data body on the boundary given by the
 * body's first line and returns each part's name, file name, content type and bytes. It throws
 * EFormDataError on malformed input. Bodies pass through Decode, which copies them into a block of
 * exactly their size, and through Error, which returns the exception's message or an empty string
 * on success. The cases cover line endings, Content-Disposition parameters, header forms,
 * malformed bodies and a large body full of near-delimiters.
 */
#include "Multipart.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace tarvo {
namespace {

// Decodes from a heap block of exactly the body's size, so that under AddressSanitizer any
// read past the body fails the test.
struct TDecoded {
  // Kept together with Parts, so the block the decoder read from lives as long as the result.
  std::unique_ptr<char[]> Block;
  std::vector<TFormDataPart> Parts;
};

TDecoded Decode(const std::string& ABody) {
  TDecoded D;
  // An empty body still gets a one-byte block, so the pointer is valid. The view's length stays 0.
  D.Block.reset(new char[ABody.size() ? ABody.size() : 1]);
  std::memcpy(D.Block.get(), ABody.data(), ABody.size());
  D.Parts = DecodeMultipartFormData(std::string_view(D.Block.get(), ABody.size()));
  return D;
}

// An empty string means the body decoded without throwing. Only EFormDataError is caught, so any
// other exception fails the test.
std::string Error(const std::string& ABody) {
  try {
    Decode(ABody);
  } catch (const EFormDataError& E) {
    return E.what();
  }
  return "";
}

// The first line of each body. The boundary is XyZ123, and the closing delimiter adds -- after it.
const std::string B = "--XyZ123";

// Builds a file part's header block followed by its data. EOL lets a case use bare LF, and the
// caller adds the line break and delimiter after the data.
std::string FilePart(std::string_view AName, std::string_view AFileName, std::string_view AData,
                     std::string_view EOL = "\r\n") {
  std::string S = "Content-Disposition: form-data; name=\"" + std::string(AName) +
                  "\"; filename=\"" + std::string(AFileName) + "\"" + std::string(EOL) +
                  "Content-Type: application/octet-stream" + std::string(EOL) + std::string(EOL);
  return S + std::string(AData);
}

TEST(Multipart, BrowserBodyGivesEveryPartWithItsBytes) {
  // The data holds a NUL, 0xFF, a CRLF, a delimiter one character short and one followed by x, and
  // none of these may end the part. sizeof minus 1 drops only the literal's terminator.
  static const char Raw[] = "\x00\r\n\xff--XyZ12\r\n--XyZ123x\n\r";
  const std::string Binary(Raw, sizeof Raw - 1);
  // Text after the closing delimiter is ignored.
  const std::string Body = B + "\r\n" + FilePart("file", "a.bin", Binary) + "\r\n" + B + "\r\n" +
                           "Content-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n" + B +
                           "--\r\nepilogue ignored";
  auto D = Decode(Body);
  ASSERT_EQ(D.Parts.size(), 2u);
  EXPECT_EQ(D.Parts[0].Name, "file");
  EXPECT_TRUE(D.Parts[0].HasFileName);
  EXPECT_EQ(D.Parts[0].FileName, "a.bin");
  EXPECT_EQ(D.Parts[0].ContentType, "application/octet-stream");
  EXPECT_EQ(D.Parts[0].Data, Binary);
  EXPECT_EQ(D.Parts[1].Name, "note");
  EXPECT_FALSE(D.Parts[1].HasFileName);
  EXPECT_EQ(D.Parts[1].Data, "hello");
  // Part names are matched without regard to case, and a name not present gives null.
  EXPECT_EQ(FindFormDataPart(D.Parts, "FILE"), &D.Parts[0]);
  EXPECT_EQ(FindFormDataPart(D.Parts, "missing"), nullptr);
}

TEST(Multipart, LineEndingVariants) {
  struct TCase {
    const char* Label;
    std::string Body;
    std::string Data;
  };
  // Covers bare LF endings, and a CRLF in the data that is kept because only the line break right
  // before the delimiter belongs to it. Also covers spaces and tabs after a boundary, empty data,
  // and a body that ends right at the closing --.
  const TCase Cases[] = {
      {"LF only", B + "\n" + FilePart("f", "a", "x\r\ny", "\n") + "\n" + B + "--\n", "x\r\ny"},
      {"CRLF data keeps its own line break",
       B + "\r\n" + FilePart("f", "a", "line\r\n") + "\r\n" + B + "--", "line\r\n"},
      {"padding after the boundary",
       B + " \t\r\n" + FilePart("f", "a", "x") + "\r\n" + B + "  \r\n" + FilePart("g", "b", "y") +
           "\r\n" + B + "--",
       "x"},
      {"empty data", B + "\r\n" + FilePart("f", "a", "") + "\r\n" + B + "--", ""},
      {"empty data, LF only", B + "\n" + FilePart("f", "a", "", "\n") + "\n" + B + "--", ""},
      {"close delimiter at the very end", B + "\r\n" + FilePart("f", "a", "z") + "\r\n" + B + "--",
       "z"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    auto D = Decode(C.Body);
    ASSERT_GE(D.Parts.size(), 1u);
    EXPECT_EQ(D.Parts[0].Data, C.Data);
    EXPECT_EQ(D.Parts[0].Name, "f");
  }
}

// Parameters split only outside quotes, so a;b stays whole. Parameter names ignore case, unquoted
// values are accepted and backslashes are kept. filename* is decoded from its charset, but with
// filename* followed by filename the plain one is used. A character reference is decoded only when
// it ends in ; and its code is above zero and in range. Latin-1 bytes that are not valid UTF-8
// become UTF-8.
TEST(Multipart, DispositionParameters) {
  struct TCase {
    const char* Disposition;
    std::string Name;
    std::string FileName;
    bool HasFileName;
  };
  const TCase Cases[] = {
      {R"(form-data; name="a;b"; filename="x; y.txt")", "a;b", "x; y.txt", true},
      // No backslash escapes: Windows clients send the path as it is.
      {R"(form-data; name="File"; filename="C:\docs\a.txt")", "File", "C:\\docs\\a.txt", true},
      {R"(form-data; NAME=file; FileName=plain.txt)", "file", "plain.txt", true},
      {R"(form-data; name="f"; filename="")", "f", "", true},
      {R"(form-data; name="f"; filename*=UTF-8''%E4%B8%AD.txt)", "f", "\xE4\xB8\xAD.txt", true},
      {R"(form-data; name="f"; filename*=ISO-8859-1''%E4.txt)", "f", "\xC3\xA4.txt", true},
      {R"(form-data; name="f"; filename*=UTF-8''ext.txt; filename="plain.txt")", "f", "plain.txt",
       true},
      {R"(form-data; name="f"; filename="&#20013;&#x6587;&#47;&#0;&#99999999;&#12")", "f",
       "\xE4\xB8\xAD\xE6\x96\x87/&#0;&#99999999;&#12", true},
      // Latin-1 bytes, not valid UTF-8, become the characters of their codes.
      {"form-data; name=\"f\"; filename=\"caf\xE9.txt\"", "f", "caf\xC3\xA9.txt", true},
      {"form-data; name=\"f\"; filename=\"caf\xC3\xA9.txt\"", "f", "caf\xC3\xA9.txt", true},
      {R"(form-data; name="unterminated)", "unterminated", "", false},
      {R"(form-data)", "", "", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Disposition);
    std::string Body = B + "\r\nContent-Disposition: ";
    Body.append(C.Disposition).append("\r\n\r\nd\r\n").append(B).append("--\r\n");
    auto D = Decode(Body);
    ASSERT_EQ(D.Parts.size(), 1u);
    EXPECT_EQ(D.Parts[0].Name, C.Name);
    EXPECT_EQ(D.Parts[0].FileName, C.FileName);
    EXPECT_EQ(D.Parts[0].HasFileName, C.HasFileName);
    EXPECT_EQ(D.Parts[0].Data, "d");
  }
}

TEST(Multipart, HeaderVariants) {
  // Folded header lines, names in any case, a part without any header.
  const std::string Body = B +
                           "\r\ncontent-disposition: form-data;\r\n\tname=\"folded\"\r\n"
                           "CONTENT-TYPE: text/plain\r\n\r\none\r\n" +
                           B + "\r\n\r\ntwo\r\n" + B + "--";
  auto D = Decode(Body);
  ASSERT_EQ(D.Parts.size(), 2u);
  EXPECT_EQ(D.Parts[0].Name, "folded");
  EXPECT_EQ(D.Parts[0].ContentType, "text/plain");
  EXPECT_EQ(D.Parts[0].Data, "one");
  // A part with no header at all gets an empty name.
  EXPECT_EQ(D.Parts[1].Name, "");
  EXPECT_EQ(D.Parts[1].Data, "two");
}

TEST(Multipart, MalformedBodiesAreRefused) {
  const std::string Part = FilePart("file", "a.txt", "data");
  struct TCase {
    const char* Label;
    std::string Body;
  };
  // Every case must make the decoder throw. "delimiter too long" uses a 71-character boundary, one
  // more than RFC 2046 allows. The two checks after the loop pin the exact messages.
  const TCase Cases[] = {
      {"empty body", ""},
      {"no line break at all", B},
      {"first line is no delimiter", "XyZ123\r\n" + Part + "\r\nXyZ123--"},
      {"delimiter too short", "--\r\n" + Part + "\r\n----"},
      {"delimiter too long", "--" + std::string(71, 'b') + "\r\n" + Part},
      {"no final boundary", B + "\r\n" + Part},
      {"truncated inside the data", B + "\r\n" + Part + "\r\n" + B.substr(0, 4)},
      {"truncated right after a delimiter", B + "\r\n" + Part + "\r\n" + B},
      {"truncated after a delimiter's CR", B + "\r\n" + Part + "\r\n" + B + "\r"},
      {"header block never ends",
       B + "\r\nContent-Disposition: form-data; name=\"file\"\r\n" + B + "--\r\n"},
      {"header block cut off", B + "\r\nContent-Disposition: form-data"},
      {"huge header",
       B + "\r\nX-Big: " + std::string(MaxPartHeaderSize, 'h') + "\r\n\r\nd\r\n" + B + "--"},
      {"huge header without line break", B + "\r\n" + std::string(3 * MaxPartHeaderSize, 'h')},
      {"boundary only as a prefix of data lines", B + "\r\n" + Part + "\r\n" + B + "x\r\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    EXPECT_NE(Error(C.Body), "");
  }
  EXPECT_EQ(
      Error(B + "\r\nX-Big: " + std::string(MaxPartHeaderSize, 'h') + "\r\n\r\nd\r\n" + B + "--"),
      "Part header too large");
  EXPECT_EQ(Error(B + "\r\n" + Part), "Missing closing boundary");
}

TEST(Multipart, LargeBodyFullOfNearDelimiters) {
  // 8 MiB of line breaks and near-delimiters: all of it is data.
  std::string Data;
  // 8u << 20 is 8,388,608 bytes. Each 20-byte repeat holds line breaks, a delimiter one character
  // short, and a full delimiter followed by y, which makes it no boundary.
  while (Data.size() < (8u << 20))
    Data += "\r\n--XyZ12\n\n--XyZ123y";
  const std::string Body = B + "\r\n" + FilePart("file", "big", Data) + "\r\n" + B + "--\r\n";
  auto D = Decode(Body);
  ASSERT_EQ(D.Parts.size(), 1u);
  EXPECT_EQ(D.Parts[0].Data.size(), Data.size());
  // EXPECT_TRUE on == keeps gtest from printing two 8 MiB strings when the check fails.
  EXPECT_TRUE(D.Parts[0].Data == Data);
}

} // namespace
} // namespace tarvo
