#include "api_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "system/unique_fd.h"

namespace lumenveil::apitest {

namespace {

// hyprctl answering the three questions the server asks it: a still cursor,
// one monitor, no focused window.
constexpr const char* kHyprctl = R"(#!/bin/sh
case "$*" in
  "cursorpos") echo "100, 200" ;;
  "monitors -j") echo '[{"id":3,"name":"DP-7","description":"Test panel","make":"Acme","model":"P1","width":1920,"height":1080,"refreshRate":60,"x":0,"y":0,"scale":1,"focused":true}]' ;;
  "activewindow -j") echo '{}' ;;
  *) exit 1 ;;
esac
)";

}  // namespace

// A missing header reads as an empty string, so tests can compare without checking presence first.
std::string Answer::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

// Text that is not JSON records a non-fatal failure and yields a default Json, so the test keeps
// running and its later expectations fail on that value.
Json Answer::BodyJson() const {
  auto parsed = ParseJson(body);
  if (!parsed) {
    ADD_FAILURE() << "not JSON: " << body;
    return Json();
  }
  return *parsed;
}

void ApiTest::SetUp() {
  // The runner's PATH is saved before it is replaced; when PATH is unset, the usual system folders
  // stand in.
  originalPath_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/sbin:/usr/bin:/sbin:/bin";
  toolsDir_ = dir_ / "bin";
  std::filesystem::create_directories(toolsDir_);
  WriteTool("hyprctl", kHyprctl);
  setenv("PATH", toolsDir_.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("HYPRLAND_INSTANCE_SIGNATURE");
  unsetenv("SWAYSOCK");
  setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  // An empty runtime folder: no compositor to find, so the cursor is polled.
  std::filesystem::create_directories(dir_ / "run");
  // owner_all is mode 0700, the access a runtime folder is expected to have.
  std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);

  auto manager = config::Manager::NewManager((dir_ / "config.json").string());
  ASSERT_TRUE(manager.has_value());
  config_ = std::move(*manager);
  server_ = api::Server::NewServer(*config_, Frontend(), MakeParts());
  // Port 0 makes the system pick a free port, and the returned URL carries it for PortOf.
  auto url = server_->StartEmbeddedHTTP("127.0.0.1:0");
  ASSERT_TRUE(url.has_value()) << url.error().message;
  port_ = PortOf(*url);
}

void ApiTest::TearDown() {
  // Stop the server before the members restore the environment and remove
  // its folder.
  server_.reset();
  // The server holds a reference to *config_, so it has to be reset first.
  config_.reset();
}

void ApiTest::WriteTool(const std::string& name, const std::string& script) {
  auto path = toolsDir_ / name;
  // The temporary stream is flushed and closed at the end of this statement, before the
  // permissions change.
  std::ofstream(path) << script;
  // owner_all includes the execute bit, so the script can be run.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

Answer ApiTest::Send(const std::string& method, const std::string& path, const std::string& body,
                     const httplib::Headers& headers) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(std::chrono::seconds(10));
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = headers;
  req.body = body;
  auto result = client.send(req);
  if (!result) {
    ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(result.error());
    // A transport failure returns a default Answer whose status is 0.
    return {};
  }
  return Answer{result->status, result->get_header_value("Content-Type"), result->body,
                result->headers};
}

int PortOf(const std::string& baseURL) {
  auto colon = baseURL.rfind(':');
  return colon == std::string::npos ? 0 : std::atoi(baseURL.c_str() + colon + 1);
}

std::string RawExchange(int port, const std::string& request) {
  UniqueFd sock(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sock.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return {};
  size_t sent = 0;
  std::string answer;
  // Send and read at once: a server that refuses a body may answer (and
  // close) before it has all of it.
  while (true) {
    // Writability is asked for only while unsent bytes remain; after that the loop only waits for
    // readable data.
    pollfd entry{sock.Get(), static_cast<short>(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0};
    // A poll error, or a second with nothing ready, ends the exchange with whatever has been read.
    if (poll(&entry, 1, 1000) <= 0) break;
    // Reading is served before writing in each round, so an early refusal is collected before more
    // of the body is pushed.
    if (entry.revents & POLLIN) {
      char buffer[65536];
      ssize_t n = recv(sock.Get(), buffer, sizeof(buffer), 0);
      // recv returning 0 means the server closed the connection.
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (entry.revents & POLLOUT) {
      ssize_t n = send(sock.Get(), request.data() + sent,
                       std::min<size_t>(request.size() - sent, 65536), MSG_NOSIGNAL);
      // After a send error the loop stops writing but keeps reading, so the server's answer is
      // still collected.
      if (n < 0) sent = request.size();  // the server stopped reading
      else sent += static_cast<size_t>(n);
      continue;
    }
    break;
  }
  return answer;
}

}  // namespace lumenveil::apitest
