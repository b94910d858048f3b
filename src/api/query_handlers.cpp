// The read and configuration endpoints: catalogue, per-saver parameters,
// configuration, monitors, status, telemetry and the hack stream.
#include <httplib.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "api/json_response.h"
#include "api/server.h"
#include "system/monitors.h"
#include "system/telemetry.h"

namespace lumenveil::api {

namespace {

constexpr std::string_view kSaversPrefix = "/api/savers/";
constexpr int kDefaultStreamFps = 30;

// The login name of the user running the server.
std::string currentUsername() {
  // The USER variable wins when set and non-empty, then the passwd entry of the effective uid,
  // then the literal "user".
  if (const char* user = std::getenv("USER"); user && *user) return user;
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name && *entry->pw_name) {
    return entry->pw_name;
  }
  return "user";
}

// A whole number as the query gives it ("+12", "-3", "640"); 0 otherwise.
int wholeNumber(const std::string& text) {
  std::string_view digits = text;
  // from_chars takes no leading '+', so it is stripped here, and the digit check keeps "+-3" from
  // reading as -3; "12px", an empty value and an overflowing number all fail the checks below and
  // give 0.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front()))) return 0;
  }
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

// PUT and POST are both accepted as writes.
bool isWrite(const std::string& method) { return method == "PUT" || method == "POST"; }

}  // namespace

void Server::handleSavers(const Request& req, Response& res) {
  // POST rebuilds the catalogue before answering; any other method gets the cached encoded body.
  if (req.method == "POST") RefreshCatalog();
  WriteEncodedJSON(res, 200, catalog()->encoded);
}

void Server::handleSaverAction(const Request& req, Response& res) {
  // Routing sends only paths under "/api/savers/" here: "/api/savers/abc/params" leaves rest
  // "abc/params", id "abc" and action "params"; "/api/savers/abc" has no slash and gets 400.
  std::string_view rest = std::string_view(req.path).substr(kSaversPrefix.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) {
    WriteJSONError(res, 400, "invalid saver path");
    return;
  }
  std::string id(rest.substr(0, slash));
  std::string_view action = rest.substr(slash + 1);
  // Anything after a further slash is ignored, so "abc/reset/x" acts as "reset".
  action = action.substr(0, action.find('/'));

  if (action == "reset") {
    // The saver must be in the catalogue because its declared Params are what the stored values
    // are reset against.
    auto saver = FindSaver(id);
    if (!saver) {
      WriteJSONError(res, 404, "saver not found");
      return;
    }
    ParamValues values = config_.ResetSaverParams(id, saver->Params);
    Json answer = Json::object();
    answer["saverId"] = id;
    answer["params"] = ToJson(values);
    answer["config"] = ToJson(config_.Get());
    WriteJSON(res, 200, answer);
    return;
  }
  if (action == "params") {
    if (!isWrite(req.method)) {
      WriteJSONError(res, 405, "method not allowed");
      return;
    }
    auto body = ParseJson(req.body);
    if (!body) {
      WriteJSONError(res, 400, body.error().message);
      return;
    }
    if (!body->is_object()) {
      WriteJSONError(res, 400,
                     fmt::format("cannot decode parameter values: expected a JSON object, got {}",
                                 body->type_name()));
      return;
    }
    ParamValues values;
    // Every key of the object is stored as given; unlike reset, the id is not looked up in the
    // catalogue.
    for (const auto& [key, value] : body->items()) values[key] = value;
    if (auto stored = config_.SetSaverParams(id, std::move(values)); !stored) {
      // A failure here comes from storing the configuration, so it is answered as a server error.
      WriteJSONError(res, 500, stored.error().message);
      return;
    }
    WriteJSON(res, 200, ToJson(config_.Get()));
    return;
  }
  WriteJSONError(res, 404, "unknown action");
}

void Server::handleConfig(const Request& req, Response& res) {
  if (req.method == "GET") {
    WriteJSON(res, 200, ToJson(config_.Get()));
    return;
  }
  if (!isWrite(req.method)) {
    // This 405 carries a null JSON body, not an error object.
    WriteJSON(res, 405, Json(nullptr));
    return;
  }
  auto body = ParseJson(req.body);
  if (!body) {
    WriteJSONError(res, 400, body.error().message);
    return;
  }
  // Not merged with the stored settings: a key left out resets its field.
  AppConfig fresh;
  if (auto decoded = FromJson(*body, fresh); !decoded) {
    WriteJSONError(res, 400, decoded.error().message);
    return;
  }
  if (auto stored = config_.Update(std::move(fresh)); !stored) {
    WriteJSONError(res, 500, stored.error().message);
    return;
  }
  WriteJSON(res, 200, ToJson(config_.Get()));
}

void Server::handleMonitors(const Request&, Response& res) {
  WriteJSON(res, 200, ToJsonList(display::DetectMonitors()));
}

void Server::handleStatus(const Request&, Response& res) {
  AppConfig cfg = config_.Get();
  DaemonStatus status = idleMon_->Status(cfg.InhibitOnAudio, cfg.InhibitOnFullscreen);
  auto others = display::OtherWallpaperPrograms();
  Json answer = Json::object();
  answer["daemon"] = ToJson(status);
  answer["username"] = currentUsername();
  answer["baseUrl"] = baseURL_;
  // Null both when detection fails and when it finds no other program.
  answer["otherWallpapers"] = others && !others->empty() ? ToJson(*others) : Json(nullptr);
  WriteJSON(res, 200, answer);
}

void Server::handleBlips(const Request&, Response& res) {
  WriteJSON(res, 200, ToJsonList(telemetry::ScanSystemBlips()));
}

void Server::handleFeed(const Request&, Response& res) {
  WriteJSON(res, 200, ToJson(telemetry::SystemTelemetryFeed()));
}

void Server::handleXSSStream(const Request& req, Response& res) {
  std::string monitor = req.get_param_value("monitor");
  // A stop request needs only monitor and client and answers 204 with no body.
  if (req.get_param_value("stop") == "1") {
    streamer_->StopClient(monitor, req.get_param_value("client"));
    res.status = 204;
    return;
  }
  std::string id = req.get_param_value("saver");
  if (id.empty()) {
    WritePlainError(res, 400, "missing saver query parameter");
    return;
  }
  // A built-in saver with that very id wins over the hack "xss_" + id.
  auto saver = FindSaver(id);
  if (!saver) saver = FindSaver("xss_" + id);
  // A catalogue entry without a binary path cannot be streamed and is answered like an unknown
  // saver.
  if (!saver || saver->BinaryPath.empty()) {
    WritePlainError(res, 404, "xscreensaver binary not found");
    return;
  }
  AppConfig cfg = config_.Get();
  std::optional<ParamValues> values;
  if (cfg.SaverParams) {
    // Stored values are looked up by the resolved saver's ID, which may carry the "xss_" prefix;
    // with none stored, values stays empty.
    if (auto stored = cfg.SaverParams->find(saver->ID); stored != cfg.SaverParams->end()) {
      values = stored->second;
    }
  }
  int fps = wholeNumber(req.get_param_value("fps"));
  // A missing, unparsable or non-positive fps falls back to 30; w and h likewise read as 0 when
  // absent or invalid.
  if (fps <= 0) fps = kDefaultStreamFps;
  streamer_->ServeMJPEG(req, res, *saver, values, fps, monitor,
                        wholeNumber(req.get_param_value("w")),
                        wholeNumber(req.get_param_value("h")), cfg.XSSMaxStreamDim);
}

}  // namespace lumenveil::api
