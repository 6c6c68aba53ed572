// What config.json may hold: every key the server reads, its kind and its range. A file that
// breaks it stops the start (a typo must not start a public server on defaults); a key nobody
// reads is a warning that names the nearest known key.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

struct TConfigFinding {
  bool Fatal = false;
  std::string Text; // names the key
};

// Checks AConfig (one JSON object) key by key.
std::vector<TConfigFinding> CheckConfig(const nlohmann::ordered_json& AConfig);

// The known key closest to AKey by edit distance, if one is close enough to be a typo of it.
std::optional<std::string> NearestConfigKey(std::string_view AKey);

// A whole number in [AMin, AMax] from AValue: a JSON integer, or text holding nothing but one
// (older files keep numbers as text). Nothing for anything else.
std::optional<int64_t> StrictConfigInt(const nlohmann::ordered_json& AValue, int64_t AMin,
                                       int64_t AMax);

// An address or a range of them in CIDR form ("10.0.0.0/8", "::1"), as "metrics_from" lists.
struct TNetworkRange {
  boost::asio::ip::address Base;
  unsigned PrefixLength = 0;
  // Whether the address, as text, is in the range; an IPv4-mapped IPv6 address counts as IPv4.
  bool Contains(std::string_view AAddress) const;
};
std::optional<TNetworkRange> ParseAddressRange(std::string_view AText);

// A listening port from the command line or the console: all digits, 0-65535.
std::optional<int32_t> ParsePort(std::string_view AText);

} // namespace tarvo
