#include "api/access_guard.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lumenveil::api::access {

namespace {

using Address = std::array<unsigned char, 16>;  // IPv4 as ::ffff:a.b.c.d

// IPv4 text is tried first and stored in mapped form; text neither family accepts, such as a host
// name, yields none.
std::optional<Address> parseAddress(const std::string& text) {
  Address address{};
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    address[10] = 0xff;
    address[11] = 0xff;
    std::memcpy(address.data() + 12, &v4, 4);
    return address;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::memcpy(address.data(), &v6, 16);
    return address;
  }
  return std::nullopt;
}

bool isLoopbackAddress(const Address& address) {
  static constexpr Address kV6Loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr Address kV4MappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (address == kV6Loopback) return true;
  return std::equal(kV4MappedPrefix.begin(), kV4MappedPrefix.begin() + 12, address.begin()) &&
         address[12] == 127;
}

// One end of a socket as /proc/net/tcp{,6} prints it: the address as
// 32-bit words in host order ("0100007F"), a colon, the port in hex.
struct Endpoint {
  Address address{};
  int port = -1;
  bool operator==(const Endpoint&) const = default;
};

std::optional<uint32_t> parseHexWord(std::string_view hex) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  // The whole text must be hex, so an empty field or trailing characters give none.
  if (ec != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  return value;
}

std::optional<Endpoint> parseProcEndpoint(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view hexAddress = text.substr(0, colon);
  auto port = parseHexWord(text.substr(colon + 1));
  // An IPv4 table prints 8 hex digits for the address and an IPv6 table prints 32; any other
  // length is refused.
  if (!port || (hexAddress.size() != 8 && hexAddress.size() != 32)) return std::nullopt;
  Endpoint endpoint;
  endpoint.port = static_cast<int>(*port);
  unsigned char raw[16];
  size_t words = hexAddress.size() / 8;
  for (size_t i = 0; i < words; ++i) {
    auto word = parseHexWord(hexAddress.substr(i * 8, 8));
    if (!word) return std::nullopt;
    // Storing the parsed word back in host order restores the bytes as the kernel held them: on a
    // little-endian host, "0100007F" parses to 0x0100007F, whose bytes in memory are 7F 00 00 01,
    // that is 127.0.0.1.
    std::memcpy(raw + i * 4, &*word, 4);  // printed from the raw network bytes
  }
  // A single word is an IPv4 entry, stored mapped so it equals what parseAddress makes of the same
  // address.
  if (words == 1) {
    endpoint.address[10] = 0xff;
    endpoint.address[11] = 0xff;
    std::memcpy(endpoint.address.data() + 12, raw, 4);
  } else {
    std::memcpy(endpoint.address.data(), raw, 16);
  }
  return endpoint;
}

std::optional<uid_t> findSocketOwner(const char* table, const Endpoint& local,
                                     const Endpoint& remote) {
  std::ifstream file(table);
  if (!file) return std::nullopt;
  std::string line;
  // The first line holds column names and is skipped.
  std::getline(file, line);  // header
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, localText, remoteText, state, queues, timer, retransmits, uidText;
    // The uid is the eighth whitespace-separated field; a line with fewer fields is skipped.
    if (!(fields >> slot >> localText >> remoteText >> state >> queues >> timer >> retransmits >>
          uidText)) {
      continue;
    }
    auto entryLocal = parseProcEndpoint(localText);
    // Both ends of a loopback connection appear in the tables; requiring the local end to be the
    // client and the remote end the server picks the client's socket, not the server's, whose ends
    // are swapped.
    if (!entryLocal || !(*entryLocal == local)) continue;
    auto entryRemote = parseProcEndpoint(remoteText);
    if (!entryRemote || !(*entryRemote == remote)) continue;
    uid_t uid = 0;
    auto [end, ec] = std::from_chars(uidText.data(), uidText.data() + uidText.size(), uid);
    // A uid field that does not parse ends the search with none instead of trying later lines.
    if (ec != std::errc() || end != uidText.data() + uidText.size()) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool isPort(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// The verdict on the peer of the connection that this worker thread serves.
struct PeerVerdict {
  std::string clientAddr;
  int clientPort = -1;
  int serverPort = -1;
  bool ownUser = false;
};
// Per-thread, so workers serving different connections never see each other's verdict.
thread_local std::optional<PeerVerdict> connectionPeer;

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  std::string_view name = host;
  // A bracketed host is an IPv6 literal: "[::1]:8642" gives name "::1" and rest ":8642".
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(1, close - 1);
    std::string_view rest = host.substr(close + 1);
    // After the bracket only nothing or a colon plus 1 to 5 digits may follow; the digits are not
    // range-checked.
    if (!rest.empty() && !(rest.front() == ':' && isPort(rest.substr(1)))) return false;
    auto address = parseAddress(std::string(name));
    return address && isLoopbackAddress(*address);
  }
  // An unbracketed host is split at its first colon, so a bare "::1" fails because ":1" is not a
  // port.
  auto colon = host.find(':');
  if (colon != std::string_view::npos) {
    if (!isPort(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  if (equalsIgnoringCase(name, "localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, std::string(name).c_str(), &v4) != 1) return false;
  return reinterpret_cast<const unsigned char*>(&v4)[0] == 127;
}

bool IsLoopbackOrigin(std::string_view origin) {
  constexpr std::string_view kScheme = "http://";
  if (origin.size() <= kScheme.size() || !equalsIgnoringCase(origin.substr(0, kScheme.size()), kScheme)) {
    return false;
  }
  return IsLoopbackHost(origin.substr(kScheme.size()));
}

std::optional<uid_t> LoopbackPeerUid(const std::string& clientAddr, int clientPort,
                                     const std::string& serverAddr, int serverPort) {
  auto client = parseAddress(clientAddr);
  auto server = parseAddress(serverAddr);
  // An unparsable address or a negative port gives none without opening either table.
  if (!client || !server || clientPort < 0 || serverPort < 0) return std::nullopt;
  Endpoint clientEnd{*client, clientPort};
  Endpoint serverEnd{*server, serverPort};
  // The client's socket is in the table of its own family, whatever family
  // the server's socket has (an IPv4 client of a dual-stack listener).
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (auto uid = findSocketOwner(table, clientEnd, serverEnd)) return uid;
  }
  return std::nullopt;
}

bool Guard::peerIsOwnUser(const httplib::Request& req) const {
  // The cached verdict is reused only when client address, client port and server port all match
  // the connection it was made for.
  if (connectionPeer && connectionPeer->clientAddr == req.remote_addr &&
      connectionPeer->clientPort == req.remote_port &&
      connectionPeer->serverPort == req.local_port) {
    return connectionPeer->ownUser;
  }
  auto uid = LoopbackPeerUid(req.remote_addr, req.remote_port, req.local_addr, req.local_port);
  // No uid, as for a client off this machine or unreadable tables, counts as another user.
  bool ownUser = uid && *uid == ownUid_;
  connectionPeer = PeerVerdict{req.remote_addr, req.remote_port, req.local_port, ownUser};
  return ownUser;
}

std::optional<std::string> Guard::Check(const httplib::Request& req) const {
  // The peer test runs first, so other users' processes get this refusal whatever headers they
  // send.
  if (!peerIsOwnUser(req)) {
    return std::string("forbidden: the connection does not come from this user's processes");
  }
  // A missing Host header reads as an empty string, which IsLoopbackHost refuses.
  std::string host = req.get_header_value("Host");
  if (!IsLoopbackHost(host)) {
    return fmt::format("forbidden: host {:?} is not a loopback address", host);
  }
  // A request with no Origin header, as from command-line tools, passes on the first two tests
  // alone.
  if (req.has_header("Origin")) {
    std::string origin = req.get_header_value("Origin");
    if (!IsLoopbackOrigin(origin)) {
      return fmt::format("forbidden: origin {:?} is not a loopback origin", origin);
    }
  }
  return std::nullopt;
}

void Guard::ForgetConnectionPeer() { connectionPeer.reset(); }

}  // namespace lumenveil::api::access
