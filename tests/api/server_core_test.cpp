// The server core: listening and its fallback port, the embedded page, the
// catalogue with discovered hacks, random picks, and the stream endpoint's
// hand-over to the streamer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <mutex>
#include <set>

#include "api_fixture.h"
#include "core/catalog.h"
#include "system/unique_fd.h"

namespace lumenveil::apitest {
namespace {

// A loopback port held by a plain socket for the test's lifetime.
struct HeldPort {
  // The socket is created in the member initializer, before the constructor body binds it.
  UniqueFd sock{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  int port = 0;
  // The socket binds port 0 on loopback, so the system picks a free port. listen makes the port
  // truly occupied, and getsockname reads back which port was chosen.
  HeldPort() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    // EXPECT is used because gtest's ASSERT macros cannot be used in a constructor.
    EXPECT_EQ(bind(sock.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    EXPECT_EQ(listen(sock.Get(), 1), 0);
    getsockname(sock.Get(), reinterpret_cast<sockaddr*>(&addr), &length);
    port = ntohs(addr.sin_port);
  }
};

using ListenTest = ApiTest;

// The wanted port is held by another socket, so the server must fall back to a different loopback
// port, and BaseURL must report the port it actually took.
TEST_F(ListenTest, BusyAddressMovesToAnotherLoopbackPort) {
  HeldPort held;
  auto other = api::Server::NewServer(*config_, {});
  const std::string wanted = "127.0.0.1:" + std::to_string(held.port);
  auto url = other->StartHTTP(wanted);
  ASSERT_TRUE(url.has_value()) << url.error().message;
  EXPECT_TRUE(url->starts_with("http://127.0.0.1:"));
  EXPECT_NE(*url, "http://" + wanted);
  EXPECT_EQ(other->BaseURL(), *url);
}

// The fixture's server already listens on this port. The second server has to move to another port
// rather than bind alongside it.
TEST_F(ListenTest, SecondServerOnTheSamePortMovesInsteadOfSharingIt) {
  const std::string taken = "127.0.0.1:" + std::to_string(port_);
  auto second = api::Server::NewServer(*config_, {});
  auto url = second->StartHTTP(taken);
  ASSERT_TRUE(url.has_value()) << url.error().message;
  EXPECT_NE(*url, "http://" + taken);
}

// A bracketed IPv6 address is kept as given, and the route answers over ::1.
TEST_F(ListenTest, PreferredAddressIsKeptAndAnsweredOverIPv6Too) {
  auto v6 = api::Server::NewServer(*config_, {});
  auto url = v6->StartEmbeddedHTTP("[::1]:0");
  ASSERT_TRUE(url.has_value()) << url.error().message;
  ASSERT_TRUE(url->starts_with("http://[::1]:")) << *url;
  httplib::Client client("::1", PortOf(*url));
  auto result = client.Get("/api/config");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
}

TEST_F(ListenTest, UnusableAddressFallsBackAndBadFallbackIsReported) {
  auto server = api::Server::NewServer(*config_, {});
  auto url = server->StartHTTP("no-port-here");
  ASSERT_TRUE(url.has_value()) << url.error().message;
  EXPECT_TRUE(url->starts_with("http://127.0.0.1:"));
  auto again = server->StartEmbeddedHTTP("127.0.0.1:0");
  EXPECT_FALSE(again.has_value());
}

// The embedded page: sorted by path, as the build writes it.
const EmbeddedFile kPage[] = {
    {"assets/app.js", "console.log(1)"},
    {"assets/style.css", "body{}"},
    {"docs/index.html", "<p>docs</p>"},
    {"favicon.ico", "ICO"},
    {"index.html", "<html>page</html>"},
};

class StaticPageTest : public ApiTest {
 protected:
  // SetUp calls Frontend() when building the server, so this override gives the server its page.
  FileTree Frontend() override { return kPage; }
};

TEST_F(StaticPageTest, ServesThePageWithTypesByExtension) {
  struct Case {
    std::string path;
    int status;
    std::string contentType;
    std::string body;
  };
  // Folder paths ("/", "/docs", "/docs/") serve that folder's index.html. "/assets/" has no index,
  // so it answers 404. Dot segments are resolved, and an unknown API path stays 404 even with a
  // page present.
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8", "<html>page</html>"},
      {"/index.html", 200, "text/html; charset=utf-8", "<html>page</html>"},
      {"/assets/app.js", 200, "text/javascript; charset=utf-8", "console.log(1)"},
      {"/assets/style.css", 200, "text/css; charset=utf-8", "body{}"},
      {"/favicon.ico", 200, "image/vnd.microsoft.icon", "ICO"},
      {"/docs", 200, "text/html; charset=utf-8", "<p>docs</p>"},
      {"/docs/", 200, "text/html; charset=utf-8", "<p>docs</p>"},
      {"/assets/../index.html", 200, "text/html; charset=utf-8", "<html>page</html>"},
      {"/assets/", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"/missing.js", 404, "text/plain; charset=utf-8", "404 page not found\n"},
      {"/api/nothing", 404, "text/plain; charset=utf-8", "404 page not found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Answer answer = Send("GET", c.path);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.contentType, c.contentType);
    EXPECT_EQ(answer.body, c.body);
  }
}

TEST_F(StaticPageTest, InProcessHandlerServesTheSameRoutes) {
  // Handler() runs the same routes in-process, without a socket, on a hand-built request and
  // response.
  auto handler = server_->Handler();
  httplib::Request req;
  req.method = "GET";
  req.path = "/api/savers/glmatrix";
  httplib::Response res;
  handler(req, res);
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(res.body, "{\"error\":\"invalid saver path\"}\n");
  req.path = "/";
  httplib::Response page;
  handler(req, page);
  EXPECT_EQ(page.body, "<html>page</html>");
}

// Discovery and streaming stand-ins that record what the server gives them.
struct Recorded {
  std::mutex mu;
  std::set<std::string> builtinNames;
  struct Stream {
    std::string saverID;
    std::optional<ParamValues> values;
    int fps, width, height;
    std::string monitor;
    int64_t maxDim;
  };
  std::vector<Stream> streams;
  std::vector<std::pair<std::string, std::string>> stops;
  std::vector<Screensaver> hacks;
};

class FakeDiscovery : public api::HackDiscovery {
 public:
  explicit FakeDiscovery(std::shared_ptr<Recorded> recorded) : recorded_(std::move(recorded)) {}
  // The builtin names are recorded, and the hacks list is returned as it stands at the call, so a
  // test can change it and then trigger a refresh.
  std::vector<Screensaver> Discover(const std::set<std::string>& builtinNames) override {
    std::lock_guard lock(recorded_->mu);
    recorded_->builtinNames = builtinNames;
    return recorded_->hacks;
  }

 private:
  std::shared_ptr<Recorded> recorded_;
};

class FakeStreamer : public api::HackStreamer {
 public:
  explicit FakeStreamer(std::shared_ptr<Recorded> recorded) : recorded_(std::move(recorded)) {}
  void ServeMJPEG(const httplib::Request&, httplib::Response& response, const Screensaver& saver,
                  const std::optional<ParamValues>& values, int fps, const std::string& monitor,
                  int width, int height, int64_t maxDim) override {
    {
      std::lock_guard lock(recorded_->mu);
      recorded_->streams.push_back({saver.ID, values, fps, width, height, monitor, maxDim});
    }
    response.set_content("frames", "multipart/x-mixed-replace; boundary=frame");
  }
  void StopClient(const std::string& monitor, const std::string& client) override {
    std::lock_guard lock(recorded_->mu);
    recorded_->stops.emplace_back(monitor, client);
  }
  void StopAll() override {}

 private:
  std::shared_ptr<Recorded> recorded_;
};

// Builds an installed xscreensaver entry whose name equals its id.
Screensaver Hack(std::string id, std::string binary) {
  Screensaver hack;
  hack.ID = std::move(id);
  hack.Name = hack.ID;
  hack.Source = "xscreensaver";
  hack.Engine = "xscreensaver";
  hack.BinaryPath = std::move(binary);
  hack.Installed = true;
  return hack;
}

class WithHacksTest : public ApiTest {
 protected:
  api::ServerParts MakeParts() override {
    recorded_ = std::make_shared<Recorded>();
    recorded_->hacks = {Hack("xss_flurry", "/usr/libexec/xscreensaver/flurry"),
                        Hack("xss_abstractile", "/usr/libexec/xscreensaver/abstractile"),
                        Hack("xss_nobinary", "")};
    api::ServerParts parts;
    parts.discovery = std::make_unique<FakeDiscovery>(recorded_);
    parts.streamer = std::make_unique<FakeStreamer>(recorded_);
    return parts;
  }
  std::shared_ptr<Recorded> recorded_;
};

// The catalogue is the built-in savers followed by the hacks in discovery order, and discovery
// receives each built-in's name in lowercase.
TEST_F(WithHacksTest, CatalogueIsBuiltinsThenHacksAndRefreshSwapsItWhole) {
  const auto builtins = catalog::BuiltinScreensavers();
  auto savers = server_->GetSavers();
  ASSERT_EQ(savers.size(), builtins.size() + 3);
  EXPECT_EQ(savers.front().ID, builtins.front().ID);
  EXPECT_EQ(savers[builtins.size()].ID, "xss_flurry");
  EXPECT_TRUE(recorded_->builtinNames.contains("glmatrix"));
  for (const auto& saver : builtins) {
    std::string lowerName = saver.Name;
    // Each char is cast to unsigned char before std::tolower, which is undefined for negative
    // values.
    for (auto& c : lowerName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(recorded_->builtinNames.contains(lowerName)) << lowerName;
  }

  // Dropping xss_nobinary and posting to /api/savers triggers a new discovery, which leaves two
  // hacks.
  recorded_->hacks.pop_back();
  Answer refreshed = Send("POST", "/api/savers");
  EXPECT_EQ(refreshed.BodyJson().size(), builtins.size() + 2);
  // The vector returned earlier keeps its three hacks; the refresh replaces the catalogue and does
  // not change that list.
  EXPECT_EQ(savers.size(), builtins.size() + 3);  // the list handed out earlier
  EXPECT_EQ(Send("GET", "/api/savers").BodyJson().size(), builtins.size() + 2);

  EXPECT_TRUE(server_->FindSaver("xss_abstractile").has_value());
  EXPECT_FALSE(server_->FindSaver("XSS_abstractile").has_value());
  // FindSaver is case-sensitive, and it finds no entry for a hack that has no binary path, even
  // though that hack is listed.
  EXPECT_FALSE(server_->FindSaver("xss_nobinary").has_value());
}

TEST_F(WithHacksTest, StreamLooksUpTheHackAndHandsOverItsSettings) {
  // Params are stored under the full hack id, and the stream for "abstractile" below must resolve
  // to that hack and receive them.
  ASSERT_EQ(Send("POST", "/api/savers/xss_abstractile/params", R"({"speed":7})").status, 200);
  AppConfig cfg = config_->Get();
  // XSSMaxStreamDim reaches the streamer as maxDim.
  cfg.XSSMaxStreamDim = 1280;
  ASSERT_TRUE(config_->Update(cfg).has_value());

  struct Case {
    std::string query;
    std::string saverID;
    int fps, width, height;
    std::string monitor;
  };
  // fps falls back to 30 when it is missing, zero or negative. A width or height that is not an
  // integer becomes 0, "%2B800" decodes to "+800" and gives 800, and -2 is passed through
  // unchanged.
  const Case cases[] = {
      {"saver=abstractile&w=640&h=360&fps=24&monitor=DP-2", "xss_abstractile", 24, 640, 360, "DP-2"},
      {"saver=xss_abstractile", "xss_abstractile", 30, 0, 0, ""},
      {"saver=abstractile&fps=0&w=12.5&h=abc", "xss_abstractile", 30, 0, 0, ""},
      {"saver=abstractile&fps=-4&w=%2B800&h=-2", "xss_abstractile", 30, 800, -2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // Extra parameters such as v and client do not disturb the lookup.
    Answer answer = Send("GET", "/api/xss-stream?" + c.query + "&v=3&client=page1");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "frames");
    std::lock_guard lock(recorded_->mu);
    ASSERT_FALSE(recorded_->streams.empty());
    const auto& stream = recorded_->streams.back();
    EXPECT_EQ(stream.saverID, c.saverID);
    EXPECT_EQ(stream.fps, c.fps);
    EXPECT_EQ(stream.width, c.width);
    EXPECT_EQ(stream.height, c.height);
    EXPECT_EQ(stream.monitor, c.monitor);
    EXPECT_EQ(stream.maxDim, 1280);
    ASSERT_TRUE(stream.values.has_value());
    EXPECT_EQ(stream.values->at("speed"), 7);
  }
}

TEST_F(WithHacksTest, BuiltinIdWinsOverTheHackAndStopsReachTheStreamer) {
  // "flurry" must not reach xss_flurry, and a hack with no binary is refused under either name.
  // Each of these answers 404.
  const char* const refused[] = {"saver=flurry", "saver=nobinary", "saver=xss_nobinary",
                                 "saver=nosuch"};
  for (const char* query : refused) {
    SCOPED_TRACE(query);
    Answer answer = Send("GET", std::string("/api/xss-stream?") + query);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(answer.body, "xscreensaver binary not found\n");
  }
  EXPECT_EQ(Send("GET", "/api/xss-stream?saver=xss_flurry").status, 200);
  // A request with stop=1 only stops, even when it also names a saver. The streams count of 1
  // below confirms that it started no stream.
  EXPECT_EQ(Send("GET", "/api/xss-stream?stop=1&saver=xss_flurry&monitor=HDMI-1&client=c9").status,
            204);
  std::lock_guard lock(recorded_->mu);
  EXPECT_EQ(recorded_->streams.size(), 1u);
  ASSERT_EQ(recorded_->stops.size(), 1u);
  EXPECT_EQ(recorded_->stops[0], (std::pair<std::string, std::string>{"HDMI-1", "c9"}));
}

using PickTest = ApiTest;

TEST_F(PickTest, RandomPicksComeFromThePoolWithoutRepeatsInAPass) {
  AppConfig cfg = config_->Get();
  // Three picks from a three-entry pool return all three ids, so no id repeats within a pass. The
  // id that is not in the catalogue is picked as well.
  cfg.EnabledSavers = std::vector<std::string>{"flurry", "glmatrix", "not-in-catalogue"};
  ASSERT_TRUE(config_->Update(cfg).has_value());
  std::set<std::string> picked;
  for (int i = 0; i < 3; ++i) picked.insert(server_->PickRandomSaver());
  EXPECT_EQ(picked, (std::set<std::string>{"flurry", "glmatrix", "not-in-catalogue"}));

  // With an empty pool, the pick must come from the whole catalogue.
  cfg.EnabledSavers = std::vector<std::string>{};
  ASSERT_TRUE(config_->Update(cfg).has_value());
  std::set<std::string> ids;
  for (const auto& saver : server_->GetSavers()) ids.insert(saver.ID);
  EXPECT_TRUE(ids.contains(server_->PickRandomSaver()));
}

}  // namespace
}  // namespace lumenveil::apitest
