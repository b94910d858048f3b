// Who may talk to the API: processes of the server's own user, addressing it
// by a loopback name, from no page or a loopback page. Other local users and
// web pages reached through the user's browser (directly or by DNS
// rebinding) would otherwise end a lock, guess the password or turn locking
// off.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
}

namespace lumenveil::api::access {

// A Host header naming 127.0.0.0/8, localhost or [::1], with or without port.
bool IsLoopbackHost(std::string_view host);
// "http://" followed by a loopback host as above.
bool IsLoopbackOrigin(std::string_view origin);

// The user id owning the client end of a loopback TCP connection, from
// /proc/net/tcp and /proc/net/tcp6: the entry whose local end is the client's
// address and port and whose remote end is the server's. None when the
// client is not on this machine or the tables cannot be read.
std::optional<uid_t> LoopbackPeerUid(const std::string& clientAddr, int clientPort,
                                     const std::string& serverAddr, int serverPort);

class Guard {
 public:
  explicit Guard(uid_t ownUid) : ownUid_(ownUid) {}

  // The reason to refuse the request (403), or none to let it through. The
  // peer's user is looked up once per connection and kept on the worker
  // thread that serves it.
  std::optional<std::string> Check(const httplib::Request& req) const;

  // Forgets the peer kept on the calling thread; the listener calls it each
  // time a worker thread takes up a new connection.
  static void ForgetConnectionPeer();

 private:
  bool peerIsOwnUser(const httplib::Request& req) const;

  const uid_t ownUid_;
};

}  // namespace lumenveil::api::access
