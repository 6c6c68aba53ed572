/*
 * Encodes and decodes the worker channel's frames: each is a 4-byte length covering id and
 * payload, an 8-byte id, then fields in host byte order, with numbers copied raw and text as a
 * 32-bit length followed by its bytes. Frame reserves the length slot, lets a writer append the
 * payload, then patches the length in. TFrameBuffer takes stream reads into Space, and Next peels
 * whole frames off its front as views into its buffer. DecodePayload reads fields in the order
 * AppendFrame wrote them and fails on any overrun or leftover byte.
 */
#include "Wire.h"

#include <algorithm>
#include <cstring>

namespace tarvo {

namespace {
void PutU32(std::string& AOut, uint32_t V) {
  char B[4];
  std::memcpy(B, &V, 4);
  AOut.append(B, 4);
}
void PutU64(std::string& AOut, uint64_t V) {
  char B[8];
  std::memcpy(B, &V, 8);
  AOut.append(B, 8);
}
void PutText(std::string& AOut, std::string_view S) {
  PutU32(AOut, static_cast<uint32_t>(S.size()));
  AOut.append(S);
}

// Reads fields off the front of a payload; any overrun leaves it failed.
struct TReader {
  std::string_view Rest;
  bool Ok = true;
  // On a short input it returns zero without consuming anything; Ok stays false once set, so
  // callers test it once after a run of reads.
  template <class T> T Number() {
    T V{};
    if (Rest.size() < sizeof V) {
      Ok = false;
      return V;
    }
    std::memcpy(&V, Rest.data(), sizeof V);
    Rest.remove_prefix(sizeof V);
    return V;
  }
  void Text(std::string& AOut) {
    const auto N = Number<uint32_t>();
    // Testing Ok here also covers a failed length read, whose N is zero.
    if (!Ok || Rest.size() < N) {
      Ok = false;
      return;
    }
    AOut.assign(Rest.substr(0, N));
    Rest.remove_prefix(N);
  }
};

// Writes the head once the payload is in place behind it.
template <class TFn> void Frame(std::string& AOut, uint64_t AId, TFn&& AWrite) {
  const std::size_t Start = AOut.size();
  PutU32(AOut, 0);
  PutU64(AOut, AId);
  AWrite();
  // Example: a 10-byte payload appended at Start 0 leaves 22 bytes, so Length is 22 - 0 - 4 = 18,
  // the id's 8 plus the payload's 10.
  const auto Length = static_cast<uint32_t>(AOut.size() - Start - 4);
  std::memcpy(AOut.data() + Start, &Length, 4);
}
} // namespace

void AppendFrame(std::string& AOut, uint64_t AId, const TWireRequest& R) {
  Frame(AOut, AId, [&] {
    for (const std::string* S : {&R.Method, &R.Path, &R.Params, &R.Cookies, &R.ContentType, &R.Peer})
      PutText(AOut, *S);
    PutU32(AOut, static_cast<uint32_t>(R.Headers.size()));
    for (const std::string& H : R.Headers)
      PutText(AOut, H);
    PutText(AOut, R.Body);
  });
}

void AppendFrame(std::string& AOut, uint64_t AId, const TWireAnswer& A) {
  Frame(AOut, AId, [&] {
    // One flags byte: bit 0 is Answered and bit 1 is Closed, so both set gives 3.
    AOut += static_cast<char>((A.Answered ? 1 : 0) | (A.Closed ? 2 : 0));
    PutU64(AOut, static_cast<uint64_t>(A.Sessions));
    PutU64(AOut, static_cast<uint64_t>(A.Forms));
    for (const std::string* S : {&A.Status, &A.ContType, &A.Header, &A.Body})
      PutText(AOut, *S);
    PutU32(AOut, static_cast<uint32_t>(A.Added.size()));
    for (const auto& [Handle, Address] : A.Added) {
      PutU64(AOut, static_cast<uint64_t>(Handle));
      PutText(AOut, Address);
    }
    PutU32(AOut, static_cast<uint32_t>(A.Dropped.size()));
    for (int64_t Handle : A.Dropped)
      PutU64(AOut, static_cast<uint64_t>(Handle));
  });
}

bool ReadFrameHead(const char* AHead, uint32_t& APayload, uint64_t& AId) {
  uint32_t Length = 0;
  std::memcpy(&Length, AHead, 4);
  std::memcpy(&AId, AHead + 4, 8);
  // A length under 8 has no room for the id.
  if (Length < 8 || Length > MaxFrameBytes)
    return false;
  APayload = Length - 8;
  return true;
}

std::pair<char*, std::size_t> TFrameBuffer::Space(std::size_t AMin) {
  // Once everything is consumed the indices restart at zero, so the buffer is reused from its
  // front.
  if (FBegin == FEnd) {
    FBegin = FEnd = 0;
    // A big frame's room is given back once it has been taken.
    if (FBuf.size() > (std::size_t{1} << 20))
      std::string().swap(FBuf);
  }
  // Example: FWant 100000 with 20000 bytes held gives Need = max(65536, 80000) = 80000, so the
  // rest of the frame fits in one read.
  const std::size_t Need = std::max(AMin, FWant > FEnd - FBegin ? FWant - (FEnd - FBegin) : 0);
  if (FBuf.size() - FEnd < Need) {
    // Compacting comes before growing, so a buffer already large enough is not resized.
    if (FBegin > 0) {
      std::memmove(FBuf.data(), FBuf.data() + FBegin, FEnd - FBegin);
      FEnd -= FBegin;
      FBegin = 0;
    }
    if (FBuf.size() - FEnd < Need)
      FBuf.resize(FEnd + Need);
  }
  // The memmove or resize above can move the data, which is why payload views from Next last only
  // until the next Space.
  return {FBuf.data() + FEnd, FBuf.size() - FEnd};
}

int TFrameBuffer::Next(uint64_t& AId, std::string_view& APayload) {
  const std::size_t Have = FEnd - FBegin;
  if (Have < FrameHeadBytes)
    return 0;
  uint32_t Payload = 0;
  if (!ReadFrameHead(FBuf.data() + FBegin, Payload, AId))
    return -1;
  // Kept so that Space can make room for the whole frame even when the frame is incomplete.
  FWant = FrameHeadBytes + Payload;
  if (Have < FWant)
    return 0;
  APayload = std::string_view(FBuf.data() + FBegin + FrameHeadBytes, Payload);
  FBegin += FWant;
  FWant = 0;
  return 1;
}

bool DecodePayload(std::string_view APayload, TWireRequest& R) {
  TReader In{APayload};
  for (std::string* S : {&R.Method, &R.Path, &R.Params, &R.Cookies, &R.ContentType, &R.Peer})
    In.Text(*S);
  const auto N = In.Number<uint32_t>();
  // Each header takes at least its length field: a count past that is a broken frame.
  if (!In.Ok || N > In.Rest.size() / 4)
    return false;
  // The bound checked above keeps a corrupt count from forcing a huge resize.
  R.Headers.resize(N);
  for (std::string& H : R.Headers)
    In.Text(H);
  In.Text(R.Body);
  // Trailing bytes make the frame invalid, just as an overrun does.
  return In.Ok && In.Rest.empty();
}

bool DecodePayload(std::string_view APayload, TWireAnswer& A) {
  TReader In{APayload};
  // If this read fails, Ok stays false and the count checks below return false.
  const auto Flags = In.Number<uint8_t>();
  A.Answered = Flags & 1;
  A.Closed = Flags & 2;
  A.Sessions = static_cast<int64_t>(In.Number<uint64_t>());
  A.Forms = static_cast<int64_t>(In.Number<uint64_t>());
  for (std::string* S : {&A.Status, &A.ContType, &A.Header, &A.Body})
    In.Text(*S);
  // Each entry takes at least 12 and 8 bytes: a count past that is a broken frame.
  const auto Added = In.Number<uint32_t>();
  if (!In.Ok || Added > In.Rest.size() / 12)
    return false;
  A.Added.resize(Added);
  for (auto& [Handle, Address] : A.Added) {
    Handle = static_cast<int64_t>(In.Number<uint64_t>());
    In.Text(Address);
  }
  const auto Dropped = In.Number<uint32_t>();
  if (!In.Ok || Dropped > In.Rest.size() / 8)
    return false;
  A.Dropped.resize(Dropped);
  for (int64_t& Handle : A.Dropped)
    Handle = static_cast<int64_t>(In.Number<uint64_t>());
  return In.Ok && In.Rest.empty();
}

} // namespace tarvo
