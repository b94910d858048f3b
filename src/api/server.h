// The API server: the hub of every long-running role. It owns the saver
// catalogue (built-in savers followed by the installed hacks) and the idle
// monitor, and answers the JSON control API and the embedded page on one
// loopback HTTP endpoint that only the user's own processes may talk to.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config_store.h"
#include "core/error.h"
#include "core/file_tree.h"
#include "core/records.h"
#include "system/idle_monitor.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace lumenveil::api {

// Finds the installed XScreenSaver hacks for the catalogue.
class HackDiscovery {
 public:
  virtual ~HackDiscovery() = default;
  // Hack records in discovery order. `builtinNames` holds the lower-cased id
  // and name of every built-in saver; a hack whose description file name is
  // among them stays, with " (XScreenSaver)" appended to its Name.
  virtual std::vector<Screensaver> Discover(const std::set<std::string>& builtinNames) = 0;
};

// Plays hacks on a virtual display and streams them to pages as motion JPEG.
class HackStreamer {
 public:
  virtual ~HackStreamer() = default;
  // Writes the whole streamed answer for `saver` (a hack with a binary path).
  // `values` are the stored parameter values of the saver, when any.
  virtual void ServeMJPEG(const httplib::Request& request, httplib::Response& response,
                          const Screensaver& saver, const std::optional<ParamValues>& values,
                          int fps, const std::string& monitor, int width, int height,
                          int64_t maxDim) = 0;
  // Ends one client's stream on one monitor; nothing when there is none.
  virtual void StopClient(const std::string& monitor, const std::string& client) = 0;
  // Ends every stream and stops every hack and virtual display.
  virtual void StopAll() = 0;
};

// Replaceable parts of a server; an empty slot gets the built-in stand-in
// (no installed hacks; a streamer that has nothing to stream).
struct ServerParts {
  std::unique_ptr<HackDiscovery> discovery;
  std::unique_ptr<HackStreamer> streamer;
};

class Server {
 public:
  // The in-process request handler (cross-origin headers, OPTIONS, routes).
  using HttpHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Builds the idle monitor and the other parts and fills the catalogue.
  // `frontend` is the page root (the files beside index.html); an empty tree
  // serves no page. `config` must outlive the server.
  static std::unique_ptr<Server> NewServer(config::Manager& config, FileTree frontend,
                                           ServerParts parts = {});
  // Stops streams and the listener and waits for its threads.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // For callers that carry requests themselves (the desktop window). The
  // network listener adds the access guard and the body limit in front of it.
  HttpHandler Handler();

  // Listens on `addr` ("host:port"; port 0 picks a free one), or on a free
  // loopback port when that fails, and serves in the background. Returns the
  // base URL, for example "http://127.0.0.1:8642". Call at most once.
  Result<std::string> StartEmbeddedHTTP(const std::string& addr);
  // StartEmbeddedHTTP plus the start-up wallpaper rule.
  Result<std::string> StartHTTP(const std::string& addr);
  // "http://" + the bound address; empty before listening.
  std::string BaseURL() const;

  // Rebuilds the catalogue (built-in savers, then discovered hacks) and
  // returns it. Lists handed out earlier stay as they were.
  std::vector<Screensaver> RefreshCatalog();
  std::vector<Screensaver> GetSavers() const;
  // Exact, case-sensitive match on ID.
  std::optional<Screensaver> FindSaver(const std::string& id) const;
  // The next id of the shuffle order over enabledSavers (or the whole
  // catalogue when that is empty); "glmatrix" when both are empty.
  std::string PickRandomSaver();

  // Stops every stream (and, once they exist, the overlay processes).
  void Shutdown();

  config::Manager& Config() { return config_; }
  idle::Monitor& IdleMonitor() { return *idleMon_; }

 private:
  // One catalogue, never changed once built; a refresh swaps in a new one.
  struct Catalog {
    std::vector<Screensaver> savers;
    std::string encoded;  // `savers` as an API body, encoded once per refresh
  };
  class Listener;
  using Request = httplib::Request;
  using Response = httplib::Response;

  Server(config::Manager& config, FileTree frontend, ServerParts parts);

  std::shared_ptr<const Catalog> catalog() const;
  void startStartupWallpaper(const std::string& requestedAddr);
  void stopListening();

  // Cross-origin headers, then OPTIONS -> 204; true when answered.
  bool answerPreflight(const Request& req, Response& res);
  // The route table: longest matching pattern wins, handlers check methods.
  void route(const Request& req, Response& res);
  void serveStatic(const Request& req, Response& res);

  void handleSavers(const Request& req, Response& res);
  void handleSaverAction(const Request& req, Response& res);
  void handleXSSStream(const Request& req, Response& res);
  void handleConfig(const Request& req, Response& res);
  void handleMonitors(const Request& req, Response& res);
  void handleStatus(const Request& req, Response& res);
  void handleBlips(const Request& req, Response& res);
  void handleFeed(const Request& req, Response& res);
  void handleActionNotBuilt(const Request& req, Response& res);

  config::Manager& config_;
  std::unique_ptr<idle::Monitor> idleMon_;
  std::unique_ptr<HackStreamer> streamer_;
  std::unique_ptr<HackDiscovery> discovery_;
  const FileTree frontend_;

  mutable std::shared_mutex mu_;  // guards catalog_
  std::shared_ptr<const Catalog> catalog_;

  // Written once by StartEmbeddedHTTP before the first request is served.
  std::string listenAddr_;
  std::string baseURL_;
  std::unique_ptr<Listener> listener_;
  std::thread serveThread_;
};

}  // namespace lumenveil::api
