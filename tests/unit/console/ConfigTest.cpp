/*
 * Checks the configuration helpers: turning raw file bytes into UTF-8, reading a file into an
 * ordered JSON object with a three-way result, writing it back through a temporary, and reading
 * single keys whatever their JSON type.
 */
#include "Config.h"

#include "ConsoleFixture.h"

#include <gtest/gtest.h>

namespace tarvo::test {
namespace {

// Bytes is the raw file content, Utf8 is what ConfigTextFromBytes must return, and Name tags a
// failing case in the output.
struct TBytesCase {
  const char* Name;
  std::string Bytes;
  std::string Utf8;
};

// A byte order mark picks the encoding and is dropped from the result; without one the bytes are
// taken as UTF-8, or as Latin-1 where they are not valid UTF-8. The UTF-16 inputs are built with
// an explicit length because they contain NUL bytes that a plain literal would cut off.
TEST(ConfigText, ByteOrderMarksAreHonoured) {
  const TBytesCase Cases[] = {
      {"utf8 plain", "{\"a\":\"\xE4\xB8\xAD\"}", "{\"a\":\"\xE4\xB8\xAD\"}"},
      {"utf8 bom", "\xEF\xBB\xBF{}", "{}"},
      {"utf16le bom", std::string("\xFF\xFE{\0\x2D\x4E}\0", 8), "{\xE4\xB8\xAD}"},
      {"utf16be bom", std::string("\xFE\xFF\0{\x4E\x2D\0}", 8), "{\xE4\xB8\xAD}"},
      // U+1F600 as a surrogate pair.
      {"utf16le pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      {"utf16le lone surrogate", std::string("\xFF\xFE\x3D\xD8\x41\x00", 6),
       "\xEF\xBF\xBD"
       "A"},
      {"utf16le odd last byte", std::string("\xFF\xFE\x41\x00\x42", 5), "A\xEF\xBF\xBD"},
      // Not UTF-8: read as Latin-1, so the value survives instead of failing the parse.
      {"latin1 byte", "\"caf\xE9\"", "\"caf\xC3\xA9\""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ConfigTextFromBytes(C.Bytes), C.Utf8) << C.Name;
}

// Each test gets a fresh folder from MakeTempDir, and TearDown deletes it with its contents, so no
// file carries over between tests.
class ConfigFile : public ::testing::Test {
protected:
  void SetUp() override { Dir = MakeTempDir(); }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  std::filesystem::path Dir;
  std::string Path() const { return (Dir / "config.json").string(); }
};

// A missing file must leave whatever the caller already put in J, so defaults set before the read
// survive it.
TEST_F(ConfigFile, AbsentLeavesTheObjectAlone) {
  nlohmann::ordered_json J = {{"keep", 1}};
  std::string Error;
  EXPECT_EQ(ReadConfigFile(Path(), J, Error), TConfigRead::Absent);
  EXPECT_EQ(J.dump(), "{\"keep\":1}");
}

// J starts empty and must stay empty, so no partially parsed data is kept, and Error must be
// filled for every case.
TEST_F(ConfigFile, WhatIsNotOneJsonObjectIsUnreadable) {
  for (std::string Bytes : {"", "{\"port\": 80", "[1,2]", "42", "{\"a\":1} trailing"}) {
    WriteFileBytes(Dir / "config.json", Bytes);
    nlohmann::ordered_json J = nlohmann::ordered_json::object();
    std::string Error;
    EXPECT_EQ(ReadConfigFile(Path(), J, Error), TConfigRead::Unreadable) << Bytes;
    EXPECT_FALSE(Error.empty());
    EXPECT_TRUE(J.empty());
  }
}

// Builds UTF-16LE by hand, low byte first after the FF FE mark, so the read has to go through mark
// detection before parsing.
TEST_F(ConfigFile, Utf16FileLoads) {
  std::u16string Text = u"{\"third\":\"http://例子/dist\",\"port\":81}";
  std::string Bytes = "\xFF\xFE";
  for (char16_t U : Text) {
    Bytes.push_back(static_cast<char>(U & 0xFF));
    Bytes.push_back(static_cast<char>(U >> 8));
  }
  WriteFileBytes(Dir / "config.json", Bytes);
  nlohmann::ordered_json J;
  std::string Error;
  ASSERT_EQ(ReadConfigFile(Path(), J, Error), TConfigRead::Loaded) << Error;
  EXPECT_EQ(J["third"], "http://例子/dist");
  EXPECT_EQ(J["port"], 81);
}

// Keys must stay in insertion order rather than sorted, non-ASCII text must stay raw rather than
// escaped, and the output must be indented and parse back equal.
TEST_F(ConfigFile, WriteKeepsOrderAndUnicodeWithoutBom) {
  auto J = nlohmann::ordered_json::parse(R"({"zeta":1,"alpha":"中文","port":80,"resource":2})");
  WriteConfigFile(Path(), J);
  std::string Bytes = ReadFileBytes(Path());
  EXPECT_NE(Bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(Bytes.find("\"alpha\": \"中文\""), std::string::npos) << Bytes;
  EXPECT_LT(Bytes.find("zeta"), Bytes.find("alpha"));
  EXPECT_LT(Bytes.find("port"), Bytes.find("resource"));
  EXPECT_NE(Bytes.find('\n'), std::string::npos) << "indented";
  EXPECT_EQ(nlohmann::ordered_json::parse(Bytes), J);
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), {}), 1);
}

// Both failure points, the final rename and the creation of the temporary, must throw
// std::system_error and leave no temporary behind.
TEST_F(ConfigFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
  // A folder where the file should be: the final rename fails.
  std::filesystem::create_directory(Dir / "config.json");
  WriteFileBytes(Dir / "config.json" / "inner", "x");
  EXPECT_THROW(WriteConfigFile(Path(), {{"port", 1}}), std::system_error);
  EXPECT_TRUE(std::filesystem::is_directory(Dir / "config.json"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), {}), 1);
  // A folder that does not exist: the temporary cannot even be created.
  EXPECT_THROW(WriteConfigFile((Dir / "missing" / "config.json").string(), {{"port", 1}}),
               std::system_error);
}

// ConfigInt truncates 81.9 to 81, parses numeric text, maps true to 1, gives 0 for other text,
// null or a missing key, and clamps 99999999999 to INT32_MAX. ConfigText prints numbers as text
// and gives an empty string for null or a missing key.
TEST(ConfigValues, LateBoundReads) {
  auto J = nlohmann::ordered_json::parse(
      R"({"i":8081,"f":81.9,"s":"8082","bad":"x","b":true,"n":null,"big":99999999999,
          "t":"text","num":5})");
  EXPECT_EQ(ConfigInt(J, "i"), 8081);
  EXPECT_EQ(ConfigInt(J, "f"), 81);
  EXPECT_EQ(ConfigInt(J, "s"), 8082);
  EXPECT_EQ(ConfigInt(J, "bad"), 0);
  EXPECT_EQ(ConfigInt(J, "b"), 1);
  EXPECT_EQ(ConfigInt(J, "n"), 0);
  EXPECT_EQ(ConfigInt(J, "absent"), 0);
  EXPECT_EQ(ConfigInt(J, "big"), INT32_MAX);
  EXPECT_EQ(ConfigText(J, "t"), "text");
  EXPECT_EQ(ConfigText(J, "num"), "5");
  EXPECT_EQ(ConfigText(J, "absent"), "");
  EXPECT_EQ(ConfigText(J, "n"), "");
}

} // namespace
} // namespace tarvo::test
