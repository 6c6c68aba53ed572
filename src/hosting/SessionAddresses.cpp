/*
 * Counts live sessions per client address with two tables kept in step: FByHandle holds each
 * session's address, start time and used flag, and FByAddress holds how many handles plus pending
 * inits name each address. Add, Drop and Pending raise or lower that count, and Less erases it at
 * zero, so an absent address reads 0. While Journal is set, Add and Drop also queue their changes
 * until TakeAdded and TakeDropped hand them over and empty the queues.
 */
#include "SessionAddresses.h"

namespace tarvo {

TSessionAddresses SessionAddresses;
int64_t MaxSessionsPerAddress = 1000;
int64_t MaxInitCookieBytes = 4096, MaxInitParamsBytes = 4096;

void TSessionAddresses::Add(int64_t AHandle, const std::string& AAddress, double ASince) {
  // A handle added again with the same address changes nothing, Since included; with another
  // address, its old address loses one before the new one gains one.
  auto [It, New] = FByHandle.try_emplace(AHandle, TEntry{AAddress, ASince, false});
  if (!New) {
    if (It->second.Address == AAddress)
      return;
    Less(It->second.Address);
    It->second = {AAddress, ASince, false};
  }
  ++FByAddress[AAddress];
  if (Journal)
    FAdded.emplace_back(AHandle, AAddress);
}

void TSessionAddresses::Drop(int64_t AHandle) {
  auto It = FByHandle.find(AHandle);
  if (It == FByHandle.end())
    return;
  Less(It->second.Address);
  FByHandle.erase(It);
  if (Journal)
    FDropped.push_back(AHandle);
}

void TSessionAddresses::Used(int64_t AHandle) {
  if (auto It = FByHandle.find(AHandle); It != FByHandle.end())
    It->second.Used = true;
}

std::vector<int64_t> TSessionAddresses::Unused(std::size_t AAbove, double ABefore) const {
  std::vector<int64_t> Found;
  for (const auto& [Handle, E] : FByHandle)
    if (!E.Used && E.Since < ABefore && Count(E.Address) > AAbove)
      Found.push_back(Handle);
  return Found;
}

// Handles are gathered first because Drop erases from FByHandle, the map this loop walks.
void TSessionAddresses::Prune(const std::function<bool(int64_t)>& AAlive) {
  std::vector<int64_t> Gone;
  for (const auto& [Handle, E] : FByHandle)
    if (!AAlive(Handle))
      Gone.push_back(Handle);
  for (int64_t Handle : Gone)
    Drop(Handle);
}

void TSessionAddresses::DropSlot(uint32_t ASlot, uint32_t ASlotBits) {
  // Mask keeps the low ASlotBits bits: with 4 bits, handle 0x35 gives 5, so that session goes when
  // ASlot is 5.
  const uint64_t Mask = (uint64_t{1} << ASlotBits) - 1;
  Prune([&](int64_t H) { return (static_cast<uint64_t>(H) & Mask) != ASlot; });
}

// Any ADelta not above 0 lowers the count. Pending touches only FByAddress, so Size leaves inits
// under way out.
void TSessionAddresses::Pending(const std::string& AAddress, int ADelta) {
  if (ADelta > 0)
    ++FByAddress[AAddress];
  else
    Less(AAddress);
}

std::size_t TSessionAddresses::Count(const std::string& AAddress) const {
  auto It = FByAddress.find(AAddress);
  return It == FByAddress.end() ? 0 : It->second;
}

std::vector<std::pair<int64_t, std::string>> TSessionAddresses::TakeAdded() {
  return std::exchange(FAdded, {});
}

std::vector<int64_t> TSessionAddresses::TakeDropped() {
  return std::exchange(FDropped, {});
}

void TSessionAddresses::Less(const std::string& AAddress) {
  auto It = FByAddress.find(AAddress);
  // An address with no count is left alone, so the count never goes below zero.
  if (It != FByAddress.end() && --It->second == 0)
    FByAddress.erase(It);
}

} // namespace tarvo
