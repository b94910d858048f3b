#include "api/server.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>

#include "api/access_guard.h"
#include "api/json_response.h"
#include "api/static_files.h"
#include "core/catalog.h"
#include "core/shuffle.h"

namespace lumenveil::api {

namespace {

// Open streams hold a worker each for as long as they run, and browsers keep
// idle connections open, so the pool is far larger than the core count.
constexpr size_t kWorkerThreads = 32;
constexpr size_t kKeepAliveRequests = 1000;
constexpr size_t kMaxBodyBytes = size_t{1} << 20;
constexpr const char* kFallbackAddr = "127.0.0.1:0";
constexpr const char* kNotBuiltMessage =
    "not implemented: saver actions arrive with the overlay controller";

class NoHacks : public HackDiscovery {
 public:
  std::vector<Screensaver> Discover(const std::set<std::string>&) override { return {}; }
};

// Stands in until the virtual-display streamer exists; with no hacks in the
// catalogue no stream request gets this far.
class NoStreamer : public HackStreamer {
 public:
  void ServeMJPEG(const httplib::Request&, httplib::Response& response, const Screensaver&,
                  const std::optional<ParamValues>&, int, const std::string&, int, int,
                  int64_t) override {
    WritePlainError(response, 501, "not implemented: hack streaming is not built yet");
  }
  void StopClient(const std::string&, const std::string&) override {}
  void StopAll() override {}
};

// The worker pool. Each task it runs is one connection, so a worker forgets
// the access guard's verdict on its previous peer before taking up the next.
class ConnectionPool : public httplib::ThreadPool {
 public:
  using ThreadPool::ThreadPool;
  void enqueue(std::function<void()> connection) override {
    ThreadPool::enqueue([connection = std::move(connection)] {
      access::Guard::ForgetConnectionPeer();
      connection();
    });
  }
};

std::string toLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct HostPort {
  std::string host;
  int port = 0;
};

// "host:port", "[v6]:port" or ":port" (every interface).
Result<HostPort> splitHostPort(const std::string& addr) {
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) return Fail(fmt::format("listen tcp {}: missing port in address", addr));
  std::string host = addr.substr(0, colon);
  std::string portText = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  int port = -1;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (portText.empty() || ec != std::errc() || end != portText.data() + portText.size() ||
      port < 0 || port > 65535) {
    return Fail(fmt::format("listen tcp {}: invalid port {:?}", addr, portText));
  }
  if (host.empty()) host = "0.0.0.0";
  return HostPort{host, port};
}

// Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which
// would let a second server share a busy port instead of moving to a free one.
void reuseAddressOnly(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

bool carriesBody(const httplib::Request& req) {
  const std::string& method = req.method;
  if (method != "POST" && method != "PUT" && method != "PATCH" && method != "DELETE") {
    return false;
  }
  if (req.has_header("Transfer-Encoding")) return true;
  return req.get_header_value<uint64_t>("Content-Length") > 0;
}

}  // namespace

class Server::Listener : public httplib::Server {
 public:
  std::atomic<bool> finished{false};

  // The bound address as the socket reports it ("127.0.0.1:8642", "[::1]:80").
  Result<std::string> BoundAddress() const {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (getsockname(svr_sock_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
      return Fail(fmt::format("cannot read the listening address: {}", std::strerror(errno)));
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
      return fmt::format("[{}]:{}", text, ntohs(v6->sin6_port));
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
    return fmt::format("{}:{}", text, ntohs(v4->sin_port));
  }

  Status Bind(const std::string& addr) {
    auto target = splitHostPort(addr);
    if (!target) return std::unexpected(target.error());
    errno = 0;
    bool bound = target->port == 0 ? bind_to_any_port(target->host) > 0
                                   : bind_to_port(target->host, target->port);
    if (!bound) {
      int cause = errno;
      return Fail(fmt::format("listen tcp {}: {}", addr,
                              cause != 0 ? std::strerror(cause) : "cannot bind"));
    }
    return {};
  }
};

Server::Server(config::Manager& config, FileTree frontend, ServerParts parts)
    : config_(config),
      idleMon_(idle::Monitor::NewMonitor()),
      streamer_(parts.streamer ? std::move(parts.streamer) : std::make_unique<NoStreamer>()),
      discovery_(parts.discovery ? std::move(parts.discovery) : std::make_unique<NoHacks>()),
      frontend_(frontend) {}

std::unique_ptr<Server> Server::NewServer(config::Manager& config, FileTree frontend,
                                          ServerParts parts) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<Server> server(new Server(config, frontend, std::move(parts)));
  server->RefreshCatalog();
  return server;
}

Server::~Server() {
  // Streams keep workers busy; they end first so the listener's pool can join.
  streamer_->StopAll();
  stopListening();
}

std::shared_ptr<const Server::Catalog> Server::catalog() const {
  std::shared_lock lock(mu_);
  return catalog_;
}

std::vector<Screensaver> Server::RefreshCatalog() {
  std::vector<Screensaver> savers = catalog::BuiltinScreensavers();
  std::set<std::string> builtinNames;
  for (const auto& saver : savers) {
    builtinNames.insert(toLower(saver.ID));
    builtinNames.insert(toLower(saver.Name));
  }
  std::vector<Screensaver> hacks = discovery_->Discover(builtinNames);
  savers.insert(savers.end(), std::make_move_iterator(hacks.begin()),
                std::make_move_iterator(hacks.end()));

  auto next = std::make_shared<Catalog>();
  next->encoded = EncodeCompact(ToJsonList(savers));
  next->savers = std::move(savers);
  {
    std::unique_lock lock(mu_);
    catalog_ = next;
  }
  return next->savers;
}

std::vector<Screensaver> Server::GetSavers() const { return catalog()->savers; }

std::optional<Screensaver> Server::FindSaver(const std::string& id) const {
  auto current = catalog();
  for (const auto& saver : current->savers) {
    if (saver.ID == id) return saver;
  }
  return std::nullopt;
}

std::string Server::PickRandomSaver() {
  AppConfig cfg = config_.Get();
  std::vector<std::string> pool = cfg.EnabledSavers.value_or(std::vector<std::string>{});
  if (pool.empty()) {
    auto current = catalog();
    for (const auto& saver : current->savers) pool.push_back(saver.ID);
  }
  if (pool.empty()) return "glmatrix";
  return shuffle::Next(config_.ShufflePath(), pool);
}

std::string Server::BaseURL() const { return baseURL_; }

Server::HttpHandler Server::Handler() {
  return [this](const Request& req, Response& res) {
    if (!answerPreflight(req, res)) route(req, res);
  };
}

Result<std::string> Server::StartEmbeddedHTTP(const std::string& addr) {
  if (listener_) return Fail("the API server is already listening");
  auto listener = std::make_unique<Listener>();
  // The library owns the pool it gets from this factory.
  listener->new_task_queue = [] { return new ConnectionPool(kWorkerThreads); };
  listener->set_socket_options(reuseAddressOnly);
  listener->set_tcp_nodelay(true);
  listener->set_keep_alive_max_count(kKeepAliveRequests);
  listener->set_payload_max_length(kMaxBodyBytes);

  access::Guard guard(geteuid());
  listener->set_pre_routing_handler([this, guard](const Request& req, Response& res) {
    if (auto refusal = guard.Check(req)) {
      WriteJSONError(res, 403, *refusal);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (answerPreflight(req, res)) return httplib::Server::HandlerResponse::Handled;
    if (carriesBody(req)) return httplib::Server::HandlerResponse::Unhandled;
    // No body to read: a request without Content-Length or Transfer-Encoding
    // has none, whatever its method.
    route(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto withBody = [this](const Request& req, Response& res,
                         const httplib::ContentReader& reader) {
    if (req.is_multipart_form_data()) {
      WriteJSONError(res, 400, "multipart request bodies are not accepted");
      return;
    }
    std::string body;
    bool tooLarge = false;
    bool complete = reader([&](const char* data, size_t length) {
      if (body.size() + length > kMaxBodyBytes) {
        tooLarge = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (tooLarge || res.status == 413) {
      res.set_header("Connection", "close");
      WriteJSONError(res, 413, "request body too large: the limit is 1 MiB");
      return;
    }
    if (!complete) {
      WriteJSONError(res, 400, "cannot read the request body");
      return;
    }
    Request withBody = req;
    withBody.body = std::move(body);
    route(withBody, res);
  };
  const std::string anyPath = "[\\s\\S]*";
  listener->Post(anyPath, withBody);
  listener->Put(anyPath, withBody);
  listener->Patch(anyPath, withBody);
  listener->Delete(anyPath, withBody);
  // Answers the library produces itself (an over-long declared body).
  listener->set_error_handler(httplib::Server::HandlerWithResponse(
      [](const Request&, Response& res) {
        if (res.status == 413 && res.body.empty()) {
          WriteJSONError(res, 413, "request body too large: the limit is 1 MiB");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      }));

  auto bound = listener->Bind(addr);
  if (!bound) bound = listener->Bind(kFallbackAddr);
  if (!bound) return std::unexpected(bound.error());
  auto address = listener->BoundAddress();
  if (!address) return std::unexpected(address.error());

  listenAddr_ = *address;
  baseURL_ = "http://" + listenAddr_;
  listener_ = std::move(listener);
  serveThread_ = std::thread([listener = listener_.get()] {
    listener->listen_after_bind();
    listener->finished = true;
  });
  // Until the loop runs, stop() would not reach it; wait so that a server
  // destroyed right after starting still ends its thread.
  while (!listener_->is_running() && !listener_->finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return baseURL_;
}

Result<std::string> Server::StartHTTP(const std::string& addr) {
  auto url = StartEmbeddedHTTP(addr);
  if (!url) return url;
  startStartupWallpaper(addr);
  return url;
}

void Server::startStartupWallpaper(const std::string& requestedAddr) {
  // Only the server that got the preferred address brings the wallpaper up
  // at start; a fallback server (a second instance) leaves it alone.
  if (listenAddr_ != requestedAddr) return;
  // The wallpaper switch (SetWallpaperActive) arrives with the overlay
  // controller; until then no wallpaper is started here.
}

void Server::Shutdown() {
  streamer_->StopAll();
  // The overlay processes stop here once the overlay controller exists.
}

void Server::stopListening() {
  if (!serveThread_.joinable()) return;
  listener_->stop();
  serveThread_.join();
}

bool Server::answerPreflight(const Request& req, Response& res) {
  // Pages of other origins get no permission to read answers; loopback
  // pages get their own origin back instead of a wildcard.
  if (req.has_header("Origin")) {
    std::string origin = req.get_header_value("Origin");
    if (access::IsLoopbackOrigin(origin)) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
    }
  }
  res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
  res.set_header("Access-Control-Allow-Headers", "Content-Type");
  if (req.method != "OPTIONS") return false;
  res.status = 204;
  return true;
}

void Server::route(const Request& req, Response& res) {
  struct Route {
    std::string_view pattern;  // a trailing "/" matches every path below it
    void (Server::*handle)(const Request&, Response&);
  };
  static constexpr Route kRoutes[] = {
      {"/api/savers", &Server::handleSavers},
      {"/api/savers/", &Server::handleSaverAction},
      {"/api/xss-stream", &Server::handleXSSStream},
      {"/api/config", &Server::handleConfig},
      {"/api/monitors", &Server::handleMonitors},
      {"/api/status", &Server::handleStatus},
      {"/api/telemetry/blips", &Server::handleBlips},
      {"/api/telemetry/feed", &Server::handleFeed},
      {"/api/action/launch-saver", &Server::handleActionNotBuilt},
      {"/api/action/lock", &Server::handleActionNotBuilt},
      {"/api/action/unlock", &Server::handleActionNotBuilt},
      {"/api/action/stop-saver", &Server::handleActionNotBuilt},
      {"/api/action/toggle-wallpaper", &Server::handleActionNotBuilt},
      {"/api/action/dpms-off", &Server::handleActionNotBuilt},
      {"/api/action/dpms-on", &Server::handleActionNotBuilt},
  };
  std::string_view path = req.path;
  const Route* best = nullptr;
  for (const auto& entry : kRoutes) {
    bool matches = entry.pattern.ends_with('/') ? path.starts_with(entry.pattern)
                                                : path == entry.pattern;
    if (matches && (!best || entry.pattern.size() > best->pattern.size())) best = &entry;
  }
  if (best) {
    (this->*best->handle)(req, res);
  } else {
    serveStatic(req, res);
  }
}

void Server::serveStatic(const Request& req, Response& res) {
  ServeStaticFile(frontend_, req.path, res);
}

void Server::handleActionNotBuilt(const Request&, Response& res) {
  WriteJSONError(res, 501, kNotBuiltMessage);
}

}  // namespace lumenveil::api
