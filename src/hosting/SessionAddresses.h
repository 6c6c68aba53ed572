// Live sessions counted by the client address that opened them, for the cap per address. Where
// forms live (one process, or each worker) the table is kept as sessions start and end; a
// worker hands its changes to the server with each frame, and the server keeps the sum of all
// its workers', plus the inits under way, so the cap holds across every worker of every app.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvo {

class TSessionAddresses {
public:
  // ASince: when it began (session seconds), for the reaping of unused sessions.
  void Add(int64_t AHandle, const std::string& AAddress, double ASince = 0);
  // The session has sent an event of its own: it is in use.
  void Used(int64_t AHandle);
  // Sessions that never sent an event and began before ABefore, of every address that holds
  // more than AAbove sessions here.
  std::vector<int64_t> Unused(std::size_t AAbove, double ABefore) const;
  void Drop(int64_t AHandle);
  // Drops every session for which AAlive says false.
  void Prune(const std::function<bool(int64_t)>& AAlive);
  // Drops every session whose handle ends in ASlot (its worker is gone).
  void DropSlot(uint32_t ASlot, uint32_t ASlotBits);
  // An init of AAddress is under way (ADelta +1) or over (-1).
  void Pending(const std::string& AAddress, int ADelta);
  // Live sessions of AAddress, with its inits under way.
  std::size_t Count(const std::string& AAddress) const;
  std::size_t Size() const { return FByHandle.size(); }

  // What changed since the last call (kept only while journaling, in a worker).
  bool Journal = false;
  std::vector<std::pair<int64_t, std::string>> TakeAdded();
  std::vector<int64_t> TakeDropped();

private:
  void Less(const std::string& AAddress);
  struct TEntry {
    std::string Address;
    double Since = 0;
    bool Used = false;
  };
  std::unordered_map<int64_t, TEntry> FByHandle;
  std::unordered_map<std::string, std::size_t> FByAddress;
  std::vector<std::pair<int64_t, std::string>> FAdded;
  std::vector<int64_t> FDropped;
};

// The process's table.
extern TSessionAddresses SessionAddresses;
// Past this many live sessions of one address its "init" gets "server busy". 0: no cap.
extern int64_t MaxSessionsPerAddress;
// Under pressure, sessions that never sent an event go after this many seconds.
constexpr double UnusedSessionSeconds = 60;
// The most bytes of Cookie header and of "params" an init may carry; past them it is refused.
extern int64_t MaxInitCookieBytes, MaxInitParamsBytes;

} // namespace tarvo
