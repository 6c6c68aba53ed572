/*
 * Validates a parsed config object against a fixed table of known keys and provides the strict
 * parsers it shares. CheckConfig looks each key up in Keys(). An unknown name becomes a non-fatal
 * finding with a spelling suggestion from NearestConfigKey. A known key is tested by Misfit
 * according to its TKind, and a mismatch is fatal. StrictConfigInt, ParseAddressRange with
 * TNetworkRange::Contains, and ParsePort are exported for integers, CIDR ranges and ports.
 */
#include "ConfigSchema.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

namespace tarvo {

namespace {

using json = nlohmann::ordered_json;

// Selects how Misfit tests a key's value.
enum class TKind { Int, Bool, Text, HeaderValue, Choice, Addresses, Address, Ranges, Redirects };

// Min and Max bound an Int inclusively, and Choices lists the only texts a Choice accepts; the
// other kinds ignore these fields.
struct TKey {
  const char* Name;
  TKind Kind;
  int64_t Min = 0, Max = 0;
  std::vector<const char*> Choices = {};
};

constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t Int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t Day = 86400;

// Built once on first use. Table order decides which key NearestConfigKey returns on a tie.
const std::vector<TKey>& Keys() {
  static const std::vector<TKey> K = {
      {"port", TKind::Int, 0, 65535},
      {"listen", TKind::Address},
      {"resource", TKind::Int, std::numeric_limits<int32_t>::min(), Int32Max}, // not 0 or 1: third
      {"third", TKind::Text},
      {"connectionstring", TKind::Text},
      {"redir", TKind::Redirects},
      {"max_upload_size", TKind::Int, 0, 1 << 20}, // MiB
      {"upload_dir", TKind::Text},
      {"max_sessions", TKind::Int, 0, Int32Max},
      {"isolation", TKind::Choice, 0, 0, {"process", "none"}},
      {"workers_per_app", TKind::Int, 1, 32},
      {"app_timeout", TKind::Int, 1, Day},
      {"worker_memory_limit", TKind::Int, 0, Int64Max},
      {"rapid_fail_count", TKind::Int, 1, 1000000},
      {"rapid_fail_seconds", TKind::Int, 1, Day},
      {"body_timeout", TKind::Int, 0, Day},
      {"body_min_rate", TKind::Int, 0, Int32Max},
      {"max_body_bytes_total", TKind::Int, 0, Int64Max},
      {"max_connections_per_address", TKind::Int, 0, Int32Max},
      {"trusted_proxies", TKind::Addresses},
      {"body_deadline_rate", TKind::Int, 0, Int64Max},
      {"max_body_bytes_per_address", TKind::Int, 0, Int64Max},
      {"max_sessions_per_address", TKind::Int, 0, Int32Max},
      {"max_init_cookie_bytes", TKind::Int, 0, Int32Max},
      {"max_init_params_bytes", TKind::Int, 0, Int32Max},
      {"frame_options", TKind::HeaderValue},
      {"frame_ancestors", TKind::HeaderValue},
      {"upload_access", TKind::Choice, 0, 0, {"none", "session"}},
      {"upload_quota_session", TKind::Int, 0, Int64Max},
      {"upload_quota_total", TKind::Int, 0, Int64Max},
      {"form_handler_max_bytes", TKind::Int, 0, Int64Max},
      {"db_busy_timeout", TKind::Int, 0, Int32Max},
      {"metrics_from", TKind::Ranges},
      {"instance", TKind::Int, 1, Int32Max},
      {"drain_timeout", TKind::Int, 0, Day},
      {"access_log", TKind::Bool},
      {"log_values", TKind::Bool},
  };
  return K;
}

size_t EditDistance(std::string_view A, std::string_view B) {
  std::vector<size_t> Row(B.size() + 1);
  for (size_t J = 0; J <= B.size(); ++J)
    Row[J] = J;
  for (size_t I = 1; I <= A.size(); ++I) {
    size_t Diagonal = Row[0];
    Row[0] = I;
    for (size_t J = 1; J <= B.size(); ++J) {
      const size_t Up = Row[J];
      Row[J] = std::min({Row[J] + 1, Row[J - 1] + 1, Diagonal + (A[I - 1] == B[J - 1] ? 0 : 1)});
      Diagonal = Up;
    }
  }
  return Row[B.size()];
}

bool IsAddress(const json& V) {
  if (!V.is_string())
    return false;
  boost::system::error_code Ec;
  // The error-code overload accepts IPv4 or IPv6 text without throwing.
  boost::asio::ip::make_address(V.get_ref<const std::string&>(), Ec);
  return !Ec;
}

std::string Quoted(const char* AName) { return std::string("\"") + AName + "\""; }

// Why V does not fit AKey; empty when it does.
std::string Misfit(const TKey& AKey, const json& V) {
  switch (AKey.Kind) {
  case TKind::Int:
    // The value is tested against the key's range, then against any int64. A whole number outside
    // the range is reported as out of range, so port 70000 gives "is out of range: 70000 is not
    // within 0-65535". Floats, booleans and non-numeric text get the type message instead.
    if (StrictConfigInt(V, AKey.Min, AKey.Max))
      return {};
    if (StrictConfigInt(V, std::numeric_limits<int64_t>::min(), Int64Max))
      return "is out of range: " + V.dump() + " is not within " + std::to_string(AKey.Min) +
             "-" + std::to_string(AKey.Max);
    return "must be a whole number from " + std::to_string(AKey.Min) + " to " +
           std::to_string(AKey.Max) + ", not " + V.dump();
  case TKind::Bool:
    return V.is_boolean() ? std::string() : "must be true or false, not " + V.dump();
  case TKind::Text:
    return V.is_string() ? std::string() : "must be text, not " + V.dump();
  case TKind::HeaderValue:
    if (!V.is_string())
      return "must be text, not " + V.dump();
    return V.get_ref<const std::string&>().find_first_of("\r\n") == std::string::npos
               ? std::string()
               : "must be one line of text";
  case TKind::Choice:
    // A match returns at once. Anything else, including a non-string, falls into the block that
    // lists the choices, for example must be "process" or "none", not 3.
    if (V.is_string())
      for (const char* C : AKey.Choices)
        if (V.get_ref<const std::string&>() == C)
          return {};
    {
      std::string Allowed;
      for (const char* C : AKey.Choices)
        Allowed += (Allowed.empty() ? "" : " or ") + Quoted(C);
      return "must be " + Allowed + ", not " + V.dump();
    }
  case TKind::Address:
    return IsAddress(V) ? std::string() : "must be an IP address such as \"127.0.0.1\", not " + V.dump();
  case TKind::Addresses:
    if (!V.is_array())
      return "must be an array of IP addresses, not " + V.dump();
    for (const json& Item : V)
      if (!IsAddress(Item))
        return "holds " + Item.dump() + ", which is not an IP address";
    return {};
  case TKind::Ranges:
    if (!V.is_array())
      return "must be an array of IP addresses or CIDR ranges, not " + V.dump();
    for (const json& Item : V)
      if (!Item.is_string() || !ParseAddressRange(Item.get_ref<const std::string&>()))
        return "holds " + Item.dump() + ", which is not an IP address or a CIDR range";
    return {};
  case TKind::Redirects:
    // null counts as having no redirects.
    if (V.is_null())
      return {};
    if (!V.is_array())
      return "must be an array of [from, to] pairs of paths, not " + V.dump();
    for (const json& Item : V)
      if (!Item.is_array() || Item.size() != 2 || !Item[0].is_string() || !Item[1].is_string())
        return "holds " + Item.dump() + ", which is not a [from, to] pair of paths";
    return {};
  }
  return {};
}

} // namespace

// Accepts integers and fully numeric text such as "8080". Floats, booleans, "+5", " 5" and empty
// text are refused, because from_chars must consume the whole string. Unsigned values above the
// int64 maximum are refused before the cast would turn them negative. Both bounds are inclusive.
std::optional<int64_t> StrictConfigInt(const json& V, int64_t AMin, int64_t AMax) {
  int64_t N = 0;
  if (V.is_number_unsigned()) {
    if (V.get<uint64_t>() > static_cast<uint64_t>(Int64Max))
      return std::nullopt;
    N = static_cast<int64_t>(V.get<uint64_t>());
  } else if (V.is_number_integer()) {
    N = V.get<int64_t>();
  } else if (V.is_string()) {
    const std::string& S = V.get_ref<const std::string&>();
    const char* End = S.data() + S.size();
    const auto [P, Ec] = std::from_chars(S.data(), End, N);
    if (S.empty() || Ec != std::errc() || P != End)
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (N < AMin || N > AMax)
    return std::nullopt;
  return N;
}

namespace {
boost::asio::ip::address Unmapped(const boost::asio::ip::address& A) {
  if (A.is_v6() && A.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, A.to_v6());
  return A;
}
} // namespace

std::optional<TNetworkRange> ParseAddressRange(std::string_view AText) {
  // With no slash, npos makes substr take the whole text.
  const size_t Slash = AText.find('/');
  boost::system::error_code Ec;
  const auto Base = boost::asio::ip::make_address(std::string(AText.substr(0, Slash)), Ec);
  if (Ec)
    return std::nullopt;
  // Bits follows the text's own family, so a mapped base is checked against 128 before its prefix
  // is converted.
  const unsigned Bits = Base.is_v4() ? 32 : 128;
  TNetworkRange R{Unmapped(Base), Bits};
  // Without a slash the range is the single address, with prefix 32 or 128.
  if (Slash != std::string_view::npos) {
    const std::string_view Length = AText.substr(Slash + 1);
    const auto [P, E] =
        std::from_chars(Length.data(), Length.data() + Length.size(), R.PrefixLength);
    if (Length.empty() || E != std::errc() || P != Length.data() + Length.size() ||
        R.PrefixLength > Bits)
      return std::nullopt;
  }
  // An IPv4-mapped range ("::ffff:10.0.0.0/104") is the IPv4 range it maps.
  if (R.Base.is_v4() && Base.is_v6()) {
    // A prefix below 96 reaches outside the mapped block and is refused; /104 becomes /8.
    if (R.PrefixLength < 96)
      return std::nullopt;
    R.PrefixLength -= 96;
  }
  return R;
}

bool TNetworkRange::Contains(std::string_view AAddress) const {
  boost::system::error_code Ec;
  const auto A = Unmapped(boost::asio::ip::make_address(std::string(AAddress), Ec));
  if (Ec || A.is_v4() != Base.is_v4())
    return false;
  auto Compare = [this](const auto& X, const auto& Y) {
    unsigned Left = PrefixLength;
    for (size_t I = 0; I < X.size() && Left > 0; ++I) {
      const unsigned Take = std::min(Left, 8u);
      // Keeps the top Take bits of a byte. Take 3 gives 0xFF00 >> 3 = 0x1FE0, whose low byte is
      // 0xE0. A prefix of 0 compares nothing and matches every address of the family.
      const auto Mask = static_cast<unsigned char>(0xFF00u >> Take);
      if ((X[I] & Mask) != (Y[I] & Mask))
        return false;
      Left -= Take;
    }
    return true;
  };
  return A.is_v4() ? Compare(A.to_v4().to_bytes(), Base.to_v4().to_bytes())
                   : Compare(A.to_v6().to_bytes(), Base.to_v6().to_bytes());
}

std::optional<int32_t> ParsePort(std::string_view AText) {
  // At most five digits, so from_chars cannot overflow int32. "080" gives 80, and "65536" is
  // refused.
  if (AText.empty() || AText.size() > 5 ||
      !std::all_of(AText.begin(), AText.end(), [](char C) { return C >= '0' && C <= '9'; }))
    return std::nullopt;
  int32_t N = 0;
  std::from_chars(AText.data(), AText.data() + AText.size(), N);
  if (N > 65535)
    return std::nullopt;
  return N;
}

std::optional<std::string> NearestConfigKey(std::string_view AKey) {
  const TKey* Best = nullptr;
  size_t BestDistance = 0;
  for (const TKey& K : Keys()) {
    const size_t D = EditDistance(AKey, K.Name);
    // The strict less-than keeps the first of equally distant keys. The allowance is at least 2:
    // "conectionstring", with 15 characters, allows 5.
    if (!Best || D < BestDistance) {
      Best = &K;
      BestDistance = D;
    }
  }
  // A third of the name may be wrong: "conectionstring", "max_sesions", "Port".
  if (!Best || BestDistance > std::max<size_t>(2, AKey.size() / 3))
    return std::nullopt;
  return std::string(Best->Name);
}

std::vector<TConfigFinding> CheckConfig(const json& AConfig) {
  std::vector<TConfigFinding> Found;
  // An ordered_json keeps file order, so findings follow the file.
  for (const auto& Item : AConfig.items()) {
    const std::string& Name = Item.key();
    const json& Value = Item.value();
    const auto It = std::find_if(Keys().begin(), Keys().end(),
                                 [&](const TKey& K) { return Name == K.Name; });
    // Unknown keys give warnings only, and the key is ignored.
    if (It == Keys().end()) {
      std::string Text = "unknown key \"" + Name + "\" is ignored";
      if (const auto Near = NearestConfigKey(Name))
        Text += "; did you mean \"" + *Near + "\"?";
      Found.push_back({false, std::move(Text)});
      continue;
    }
    // A misfit produces, for example, "\"port\" is out of range: 70000 is not within 0-65535".
    if (std::string Why = Misfit(*It, Value); !Why.empty())
      Found.push_back({true, "\"" + Name + "\" " + Why});
  }
  return Found;
}

} // namespace tarvo
