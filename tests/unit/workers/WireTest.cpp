#include "Wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tarvo {
namespace {

// Splits the first frame of ABytes into its id and payload; false when the head is refused.
bool FirstFrame(const std::string& ABytes, uint64_t& AId, std::string& APayload) {
  uint32_t Length = 0;
  if (ABytes.size() < FrameHeadBytes || !ReadFrameHead(ABytes.data(), Length, AId))
    return false;
  APayload = ABytes.substr(FrameHeadBytes, Length);
  return APayload.size() == Length;
}

TEST(Wire, RequestsAndAnswersCrossWhole) {
  // Bytes a request may hold: NUL, invalid UTF-8, any language, an empty field.
  const std::string Odd("a\0b\xff\xfe \xe4\xbd\xa0\xe5\xa5\xbd", 10);
  const TWireRequest R{.Method = "POST", .Path = "/uploads/x.bin", .Params = Odd,
                       .Cookies = "", .ContentType = "application/binary", .Peer = "::1",
                       .Headers = {"tarvokey: 00", "clientid: 1", ""}, .Body = Odd + Odd};
  const TWireAnswer A{.Answered = true, .Closed = true, .Status = "200 OK",
                      .ContType = "text/html", .Header = "ETag: \"x\"\r\n", .Body = Odd,
                      .Sessions = 123456789012, .Forms = 7,
                      .Added = {{4097, "127.0.0.2"}, {-5, ""}}, .Dropped = {65, 1}};
  std::string Bytes;
  AppendFrame(Bytes, 42, R);
  const std::size_t First = Bytes.size();
  AppendFrame(Bytes, 0, A);

  uint64_t Id = 0;
  std::string Payload;
  ASSERT_TRUE(FirstFrame(Bytes, Id, Payload));
  EXPECT_EQ(Id, 42u);
  TWireRequest R2;
  ASSERT_TRUE(DecodePayload(Payload, R2));
  EXPECT_EQ(R2.Method, R.Method);
  EXPECT_EQ(R2.Params, Odd);
  EXPECT_EQ(R2.Headers, R.Headers);
  EXPECT_EQ(R2.Body, R.Body);

  ASSERT_TRUE(FirstFrame(Bytes.substr(First), Id, Payload));
  EXPECT_EQ(Id, 0u);
  TWireAnswer A2;
  ASSERT_TRUE(DecodePayload(Payload, A2));
  EXPECT_TRUE(A2.Answered && A2.Closed);
  EXPECT_EQ(A2.Header, A.Header);
  EXPECT_EQ(A2.Body, Odd);
  EXPECT_EQ(A2.Sessions, 123456789012);
  EXPECT_EQ(A2.Forms, 7);
  EXPECT_EQ(A2.Added, A.Added);
  EXPECT_EQ(A2.Dropped, A.Dropped);
}

// A broken peer's frame is refused, never read past its end.
TEST(Wire, BrokenFramesAreRefused) {
  std::string Bytes;
  TWireRequest Get;
  Get.Method = "GET";
  Get.Headers = {"a: b"};
  AppendFrame(Bytes, 1, Get);
  const std::string Payload = Bytes.substr(FrameHeadBytes);
  TWireRequest R;
  for (std::size_t Cut = 0; Cut < Payload.size(); ++Cut)
    EXPECT_FALSE(DecodePayload(Payload.substr(0, Cut), R)) << "cut at " << Cut;
  EXPECT_FALSE(DecodePayload(Payload + "x", R)) << "bytes past the last field";

  // A header count far past what the payload could hold.
  std::string Huge = Payload;
  const std::size_t CountAt = 6 * 4 + 3; // six empty-ish fields: "GET" is 3 bytes
  const uint32_t Many = 0x7fffffff;
  std::memcpy(Huge.data() + CountAt, &Many, 4);
  EXPECT_FALSE(DecodePayload(Huge, R));

  char Head[FrameHeadBytes] = {};
  uint32_t Length = 0;
  uint64_t Id = 0;
  for (uint32_t Bad : {0u, 7u, MaxFrameBytes + 1}) {
    std::memcpy(Head, &Bad, 4);
    EXPECT_FALSE(ReadFrameHead(Head, Length, Id)) << Bad;
  }
}

// However the stream cuts them (byte by byte, in odd chunks, all at once), frames come out of
// the buffer whole and in order; a frame bigger than one read's room arrives too.
TEST(Wire, FrameBufferTakesFramesHoweverTheStreamCutsThem) {
  std::string Stream;
  std::vector<std::pair<uint64_t, std::string>> Sent;
  for (uint64_t Id : {1u, 2u, 3u, 4u}) {
    TWireAnswer A;
    A.Answered = true;
    A.Body = std::string(Id == 3 ? 200000 : Id * 7, static_cast<char>('a' + Id));
    const size_t Before = Stream.size();
    AppendFrame(Stream, Id, A);
    Sent.emplace_back(Id, Stream.substr(Before + FrameHeadBytes));
  }
  for (size_t Chunk : {size_t{1}, size_t{5}, size_t{13}, size_t{4096}, Stream.size()}) {
    SCOPED_TRACE(Chunk);
    TFrameBuffer Buffer;
    std::vector<std::pair<uint64_t, std::string>> Got;
    for (size_t At = 0; At < Stream.size();) {
      const auto [Room, Size] = Buffer.Space(Chunk == 1 ? 1 : 64);
      const size_t N = std::min({Chunk, Size, Stream.size() - At});
      std::memcpy(Room, Stream.data() + At, N);
      Buffer.Commit(N);
      At += N;
      uint64_t Id = 0;
      std::string_view Payload;
      int R = 0;
      while ((R = Buffer.Next(Id, Payload)) == 1)
        Got.emplace_back(Id, std::string(Payload));
      ASSERT_EQ(R, 0);
    }
    EXPECT_EQ(Got, Sent);
  }

  TFrameBuffer Broken;
  const auto [Room, Size] = Broken.Space();
  ASSERT_GE(Size, FrameHeadBytes);
  std::memset(Room, 0xff, FrameHeadBytes); // a length past the limit
  Broken.Commit(FrameHeadBytes);
  uint64_t Id = 0;
  std::string_view Payload;
  EXPECT_EQ(Broken.Next(Id, Payload), -1);
}

} // namespace
} // namespace tarvo
