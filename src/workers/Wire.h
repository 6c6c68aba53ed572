// The channel between the server process and a worker: frames on a local stream socket, each
// a 32-bit length, a 64-bit request id and a payload of length-prefixed fields. The server
// sends a request as parsed; the worker sends back the answer's parts, which the server writes
// to the client unchanged, and its session and form counts with every answer (id 0: counts
// alone).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo {

struct TWireRequest {
  std::string Method, Path, Params, Cookies, ContentType, Peer;
  std::vector<std::string> Headers;
  std::string Body; // a POST's body, complete
};

struct TWireAnswer {
  bool Answered = false; // false: the handlers gave no answer at all
  bool Closed = false;   // the connection is to be closed after it
  std::string Status, ContType, Header, Body;
  int64_t Sessions = 0, Forms = 0; // the worker's counts after the request
  // Sessions that began (handle, client address) and ended since the worker's last frame.
  std::vector<std::pair<int64_t, std::string>> Added;
  std::vector<int64_t> Dropped;
};

// Frames larger than this are refused: a peer that sends one is broken.
constexpr uint32_t MaxFrameBytes = 1u << 30;
constexpr std::size_t FrameHeadBytes = 12; // length (of id and payload) + id
// The worker's first frame: its app loaded (empty body) or why not.
constexpr uint64_t ReadyFrameId = ~uint64_t{0};

// Appends a whole frame to AOut.
void AppendFrame(std::string& AOut, uint64_t AId, const TWireRequest& ARequest);
void AppendFrame(std::string& AOut, uint64_t AId, const TWireAnswer& AAnswer);
// The payload length and id of a frame head; false when the length is out of range.
bool ReadFrameHead(const char* AHead, uint32_t& APayload, uint64_t& AId);
// False when the payload does not decode.
bool DecodePayload(std::string_view APayload, TWireRequest& ARequest);
bool DecodePayload(std::string_view APayload, TWireAnswer& AAnswer);

// Frames out of a byte stream. Reads land in Space() and whole frames are taken out by Next(),
// so frames that arrive together cost one read, and a frame's head and payload one between
// them.
class TFrameBuffer {
public:
  // Free room at the end, at least AMin bytes and enough for the rest of a frame begun.
  std::pair<char*, std::size_t> Space(std::size_t AMin = 64 * 1024);
  void Commit(std::size_t AN) { FEnd += AN; }
  // 1: a whole frame, its payload valid until the next Space(); 0: more bytes needed; -1: a
  // broken frame head.
  int Next(uint64_t& AId, std::string_view& APayload);

private:
  std::string FBuf;
  std::size_t FBegin = 0, FEnd = 0;
  std::size_t FWant = 0; // bytes of the frame begun, head included; 0: not known yet
};

} // namespace tarvo
