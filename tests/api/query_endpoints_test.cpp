// The query endpoints over real HTTP: exact statuses, bodies and content
// types, the route table's edge cases, and what the writes leave in the
// configuration file.
#include <fstream>
#include <sstream>

#include "api_fixture.h"
#include "core/catalog.h"

namespace lumenveil::apitest {
namespace {

using QueryEndpointsTest = ApiTest;

constexpr const char* kJSON = "application/json";
// Error bodies that are not JSON come back as UTF-8 plain text.
constexpr const char* kPlain = "text/plain; charset=utf-8";

struct RouteCase {
  std::string method;
  std::string path;
  int status;
  std::string contentType;
  // The body is compared byte for byte, including its trailing newline.
  std::string body;  // exact
};

TEST_F(QueryEndpointsTest, RoutesAnswerWithExactStatusTypeAndBody) {
  const std::string notBuilt =
      "{\"error\":\"not implemented: saver actions arrive with the overlay controller\"}\n";
  // The cases cover these expectations: a saver path needs both an id and an action; params
  // accepts only write methods (405); an unknown action is reported before an unknown saver, and
  // saver ids are case-sensitive; "/api/saversx" is not taken as "/api/savers"; a stream stop
  // answers 204 with no content type; and every action endpoint answers 501 for any method.
  const RouteCase cases[] = {
      {"GET", "/api/savers/", 400, kJSON, "{\"error\":\"invalid saver path\"}\n"},
      {"GET", "/api/savers/glmatrix", 400, kJSON, "{\"error\":\"invalid saver path\"}\n"},
      {"GET", "/api/savers/glmatrix/params", 405, kJSON, "{\"error\":\"method not allowed\"}\n"},
      {"DELETE", "/api/savers/glmatrix/params", 405, kJSON, "{\"error\":\"method not allowed\"}\n"},
      {"GET", "/api/savers/glmatrix/bogus", 404, kJSON, "{\"error\":\"unknown action\"}\n"},
      {"GET", "/api/savers/glmatrix/", 404, kJSON, "{\"error\":\"unknown action\"}\n"},
      {"GET", "/api/savers/GLMatrix/reset", 404, kJSON, "{\"error\":\"saver not found\"}\n"},
      {"POST", "/api/savers/nosuch/reset", 404, kJSON, "{\"error\":\"saver not found\"}\n"},
      {"DELETE", "/api/config", 405, kJSON, "null\n"},
      {"PATCH", "/api/config", 405, kJSON, "null\n"},
      {"GET", "/api/unknown", 404, kPlain, "404 page not found\n"},
      {"GET", "/api/saversx", 404, kPlain, "404 page not found\n"},
      {"GET", "/", 404, kPlain, "404 page not found\n"},
      {"GET", "/api/xss-stream", 400, kPlain, "missing saver query parameter\n"},
      {"GET", "/api/xss-stream?saver=glmatrix", 404, kPlain, "xscreensaver binary not found\n"},
      {"GET", "/api/xss-stream?saver=nosuch&fps=0", 404, kPlain, "xscreensaver binary not found\n"},
      {"GET", "/api/xss-stream?stop=1&monitor=DP-1&client=a", 204, "", ""},
      {"POST", "/api/xss-stream?stop=1", 204, "", ""},
      {"POST", "/api/action/launch-saver", 501, kJSON, notBuilt},
      {"POST", "/api/action/lock", 501, kJSON, notBuilt},
      {"POST", "/api/action/unlock", 501, kJSON, notBuilt},
      {"GET", "/api/action/stop-saver", 501, kJSON, notBuilt},
      {"POST", "/api/action/toggle-wallpaper", 501, kJSON, notBuilt},
      {"POST", "/api/action/dpms-off", 501, kJSON, notBuilt},
      {"POST", "/api/action/dpms-on", 501, kJSON, notBuilt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    // Each case goes out with no body and no extra headers.
    Answer answer = Send(c.method, c.path);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.contentType, c.contentType);
    EXPECT_EQ(answer.body, c.body);
  }
}

// OPTIONS answers 204 with the cross-origin headers even on paths that have no route, such as
// "/no/route/here" and the root.
TEST_F(QueryEndpointsTest, OptionsAnswers204WithCrossOriginHeadersOnEveryPath) {
  for (const char* path : {"/api/config", "/api/action/lock", "/no/route/here", "/"}) {
    SCOPED_TRACE(path);
    Answer answer = Send("OPTIONS", path, "", {{"Origin", "http://127.0.0.1:5173"}});
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), "http://127.0.0.1:5173");
    EXPECT_EQ(answer.Header("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
    EXPECT_EQ(answer.Header("Access-Control-Allow-Headers"), "Content-Type");
  }
}

// Any method lists the catalogue, and with the default parts the list holds exactly the built-in
// savers.
TEST_F(QueryEndpointsTest, SaversListsTheCatalogueForAnyMethod) {
  const size_t builtins = catalog::BuiltinScreensavers().size();
  for (const char* method : {"GET", "POST", "PUT"}) {
    SCOPED_TRACE(method);
    Answer answer = Send(method, "/api/savers");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, kJSON);
    // The raw text is checked before parsing: the last element is an object and a newline follows
    // the array.
    ASSERT_TRUE(answer.body.ends_with("}]\n"));
    Json list = answer.BodyJson();
    ASSERT_EQ(list.size(), builtins);
    EXPECT_EQ(list[0]["id"], server_->GetSavers()[0].ID);
  }
}

TEST_F(QueryEndpointsTest, ConfigGetAnswersTheStoredSettings) {
  Answer answer = Send("GET", "/api/config");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType, kJSON);
  // The answer must be byte for byte the compact encoding of the stored settings.
  EXPECT_EQ(answer.body, EncodeCompact(ToJson(config_->Get())));
}

// A write replaces the whole configuration from the body. Fields the body omits return to their
// empty values (0, "", empty objects), the unknown key is ignored, and only saverParams is carried
// over from before.
TEST_F(QueryEndpointsTest, ConfigWriteReplacesEveryFieldButSaverParams) {
  const Json paramsBefore = ToJson(config_->Get()).at("saverParams");
  // The second round runs on the first round's result and must reach the same state.
  for (const char* method : {"PUT", "POST"}) {
    SCOPED_TRACE(method);
    Answer answer = Send(method, "/api/config", R"({"mode":"random","unknownKey":1})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    Json stored = ToJson(config_->Get());
    EXPECT_EQ(answer.BodyJson(), stored);
    EXPECT_EQ(stored["mode"], "random");
    EXPECT_EQ(stored["idleTimeoutMinutes"], 0);
    EXPECT_EQ(stored["selectedSaver"], "");
    EXPECT_EQ(stored["perMonitorSaver"], Json::object());
    EXPECT_EQ(stored["wallpaperPerMonitor"], Json::object());
    EXPECT_EQ(stored["saverParams"], paramsBefore);
    // The file is read back from disk to show that the write was saved, not only held in memory.
    std::ifstream file(config_->Path());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(ParseJson(text.str()).value()["mode"], "random");
  }
}

TEST_F(QueryEndpointsTest, UndecodableWritesAnswer400AndChangeNothing) {
  struct Case {
    std::string path;
    std::string body;
  };
  // These bodies are empty, truncated, of the wrong type (a string for a number, an object for a
  // list), or, for params, not a JSON object.
  const Case cases[] = {
      {"/api/config", ""},
      {"/api/config", "{\"mode\":"},
      {"/api/config", R"({"idleTimeoutMinutes":"ten"})"},
      {"/api/config", R"({"enabledSavers":{"a":1}})"},
      {"/api/savers/glmatrix/params", ""},
      {"/api/savers/glmatrix/params", "[1,2]"},
      {"/api/savers/glmatrix/params", "null"},
      {"/api/savers/glmatrix/params", "{\"speed\":"},
  };
  const std::string before = EncodeCompact(ToJson(config_->Get()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " <- " + c.body);
    Answer answer = Send("POST", c.path, c.body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.contentType, kJSON);
    Json error = answer.BodyJson();
    ASSERT_TRUE(error.contains("error"));
    EXPECT_FALSE(error["error"].get<std::string>().empty());
    // The configuration is checked after every case, so any partial write would show up.
    EXPECT_EQ(EncodeCompact(ToJson(config_->Get())), before);
  }
}

TEST_F(QueryEndpointsTest, EmptyParamsBodyGivesTheDecodersEndOfInputMessage) {
  Answer answer = Send("POST", "/api/savers/glmatrix/params", "");
  // The error text must be the decoder's own message for empty input.
  EXPECT_EQ(answer.BodyJson()["error"], ParseJson("").error().message);
}

// Params are stored exactly as sent, whatever the saver id, even for an id that is not in the
// catalogue.
TEST_F(QueryEndpointsTest, ParamsWriteStoresValuesAsGivenEvenForUnknownSavers) {
  for (const char* id : {"glmatrix", "not-in-catalogue"}) {
    SCOPED_TRACE(id);
    Answer answer = Send("PUT", std::string("/api/savers/") + id + "/params",
                         R"({"speed":3.5,"label":"x","on":true,"extra":[1]})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    Json stored = ToJson(config_->Get());
    EXPECT_EQ(answer.BodyJson(), stored);
    EXPECT_EQ(stored["saverParams"][id], ParseJson(R"({"extra":[1],"label":"x","on":true,"speed":3.5})").value());
  }
}

TEST_F(QueryEndpointsTest, ResetRestoresDefaultsWhateverTheMethod) {
  // A junk value is stored first, so the reset has something to undo.
  ASSERT_EQ(Send("POST", "/api/savers/glmatrix/params", R"({"junk":1})").status, 200);
  auto glmatrix = server_->FindSaver("glmatrix");
  ASSERT_TRUE(glmatrix.has_value());
  ParamValues defaults;
  // The expected defaults are built from the saver's own parameter list.
  for (const auto& param : glmatrix->Params) defaults[param.ID] = param.Default;

  // GET works as well, and the path segments after "reset" are ignored.
  Answer answer = Send("GET", "/api/savers/glmatrix/reset/ignored/pieces");
  ASSERT_EQ(answer.status, 200) << answer.body;
  Json reset = answer.BodyJson();
  EXPECT_EQ(reset["saverId"], "glmatrix");
  EXPECT_EQ(reset["params"], ToJson(defaults));
  EXPECT_EQ(reset["config"], ToJson(config_->Get()));
  EXPECT_EQ(reset["config"]["saverParams"]["glmatrix"], reset["params"]);
  std::vector<std::string> keys;
  for (const auto& [key, value] : reset.items()) keys.push_back(key);
  // The answer's keys are required in exactly this order, not just present.
  EXPECT_EQ(keys, (std::vector<std::string>{"saverId", "params", "config"}));
}

TEST_F(QueryEndpointsTest, StatusReportsTheDaemonUserAndBaseURL) {
  // The fixture's ScopedEnv restores USER after the test.
  setenv("USER", "lv-status-user", 1);
  Answer answer = Send("GET", "/api/status");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType, kJSON);
  Json status = answer.BodyJson();
  EXPECT_EQ(status["username"], "lv-status-user");
  EXPECT_EQ(status["baseUrl"], server_->BaseURL());
  EXPECT_TRUE(status.contains("otherWallpapers"));
  const Json& daemon = status["daemon"];
  EXPECT_EQ(daemon["running"], true);
  // The zero time value shows that no state change has been recorded yet.
  EXPECT_EQ(daemon["lastStateChange"], "0001-01-01T00:00:00Z");
  EXPECT_FALSE(daemon.contains("activeSaverId"));
  EXPECT_FALSE(daemon.contains("inhibitReason"));

  unsetenv("USER");
  // With USER unset, a non-empty username must still come from somewhere else.
  EXPECT_FALSE(Send("POST", "/api/status").BodyJson()["username"].get<std::string>().empty());
}

TEST_F(QueryEndpointsTest, MonitorsAndTelemetryAnswerWhatTheSystemReports) {
  Answer monitors = Send("GET", "/api/monitors");
  ASSERT_EQ(monitors.status, 200);
  EXPECT_EQ(monitors.contentType, kJSON);
  Json list = monitors.BodyJson();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "DP-7");

  // Without the compositor's tool the built-in monitor stands in.
  std::filesystem::remove(toolsDir_ / "hyprctl");
  EXPECT_EQ(Send("GET", "/api/monitors").BodyJson()[0]["name"], "DP-1");

  Answer blips = Send("GET", "/api/telemetry/blips");
  EXPECT_EQ(blips.status, 200);
  // With no blips recorded, either an empty array or a JSON null is accepted.
  EXPECT_TRUE(blips.BodyJson().is_array() || blips.body == "null\n");
  Answer feed = Send("POST", "/api/telemetry/feed");
  EXPECT_EQ(feed.status, 200);
  EXPECT_FALSE(feed.BodyJson().empty());
}

}  // namespace
}  // namespace lumenveil::apitest
