// The plain records that cross every subsystem and their one JSON form:
// keys in declaration order, sorted map keys, omitted-when-empty fields,
// `<` `>` `&` escaped, compact API text with a trailing newline and
// two-space indented file text without one.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace lumenveil {

// Insertion-ordered JSON, so writers control key order.
using Json = nlohmann::ordered_json;

using StringMap = std::map<std::string, std::string>;
// Parameter id to its value (number, boolean or text) for one saver.
using ParamValues = std::map<std::string, Json>;
// Saver id to that saver's parameter values.
using SaverParamsMap = std::map<std::string, ParamValues>;

// std::nullopt stands for JSON null; an engaged but empty value is written
// as {} or [].
struct AppConfig {
  std::string Mode;
  std::string SelectedSaver;
  int64_t IdleTimeoutMinutes = 0;
  int64_t CycleTimeoutMinutes = 0;
  bool LockEnabled = false;
  int64_t LockGraceSeconds = 0;
  std::string LockProvider;
  bool ShowClockOnSaver = false;
  bool InhibitOnAudio = false;
  bool InhibitOnFullscreen = false;
  std::string MultiMonitorMode;
  std::optional<StringMap> PerMonitorSaver;
  bool WallpaperEnabled = false;
  std::string WallpaperSaver;
  std::optional<StringMap> WallpaperPerMonitor;
  int64_t WallpaperFPSCap = 0;
  std::optional<std::vector<std::string>> EnabledSavers;
  std::optional<SaverParamsMap> SaverParams;
  int64_t DPMSOffMinutes = 0;
  bool PreferNativeOverX11 = false;
  int64_t XSSMaxStreamDim = 0;
};

struct SelectOption {
  std::string ID;
  std::string Label;
  std::string Value;
  std::string ArgSet;
};

struct SaverParam {
  std::string ID;
  std::string Label;
  std::string Type;  // "range", "boolean", "select" or "string"
  Json Default;
  double Min = 0;
  double Max = 0;
  double Step = 0;
  std::string LowLabel;
  std::string HighLabel;
  std::vector<SelectOption> Options;
  std::string ArgSet;
  std::string ArgFlag;
  std::string ArgUnset;
  std::string Convert;
  bool Invert = false;
  std::string Description;
};

struct Screensaver {
  std::string ID;
  std::string Name;
  std::string Category;
  std::string Source;  // "native" for built-in savers
  std::string Engine;  // "native" or "xscreensaver"
  std::string Description;
  std::string Author;
  std::string Year;
  std::string BinaryPath;
  std::vector<std::string> BaseArgs;
  std::vector<std::string> Tags;
  std::string AccentColor;
  std::string PreviewGrad;
  std::vector<SaverParam> Params;  // written as null when empty
  bool Installed = false;
};

struct DaemonStatus {
  bool Running = false;
  bool ScreensaverActive = false;
  bool WallpaperActive = false;
  bool Locked = false;
  int64_t IdleSeconds = 0;
  bool Inhibited = false;
  std::string InhibitReason;
  std::string ActiveSaverID;
  // Unset is the zero time, written as 0001-01-01T00:00:00Z.
  std::optional<std::chrono::system_clock::time_point> LastStateChange;
};

struct MonitorOutput {
  int64_t ID = 0;
  std::string Name;
  std::string Description;
  std::string Make;
  std::string Model;
  int64_t Width = 0;
  int64_t Height = 0;
  double RefreshRate = 0;
  int64_t X = 0;
  int64_t Y = 0;
  double Scale = 0;
  bool Focused = false;
  bool Active = false;
};

struct SystemBlip {
  std::string Label;
  std::string SubLabel;
  double Distance = 0;
  double Angle = 0;
  double Load = 0;
  std::string Category;  // "net" or "proc"
};

// Record -> JSON value with keys in declaration order.
Json ToJson(const AppConfig& config);
Json ToJson(const SelectOption& option);
Json ToJson(const SaverParam& param);
Json ToJson(const Screensaver& saver);
Json ToJson(const DaemonStatus& status);
Json ToJson(const MonitorOutput& monitor);
Json ToJson(const SystemBlip& blip);
Json ToJson(const StringMap& map);
Json ToJson(const ParamValues& values);
Json ToJson(const std::vector<std::string>& list);  // empty list -> []
template <typename Record>
Json ToJsonList(const std::vector<Record>& records) {  // empty -> null
  if (records.empty()) return Json(nullptr);
  Json list = Json::array();
  for (const auto& record : records) list.push_back(ToJson(record));
  return list;
}

// JSON -> record, decoded onto `into`: keys present replace fields (a map
// key present replaces that key's value), absent keys leave fields alone,
// undeclared keys are ignored. A value of the wrong JSON type is an error
// carrying a decoder message; `into` is unchanged on error.
Status FromJson(const Json& json, AppConfig& into);
Status FromJson(const Json& json, Screensaver& into);
Status FromJson(const Json& json, SaverParam& into);
Status FromJson(const Json& json, DaemonStatus& into);
Status FromJson(const Json& json, MonitorOutput& into);
Status FromJson(const Json& json, SystemBlip& into);

// Parses text into a JSON value; the error carries the parser's message.
Result<Json> ParseJson(std::string_view text);

// Compact text followed by one newline: the form of every API body.
std::string EncodeCompact(const Json& value);
// Two-space indented text without a trailing newline: the file form.
std::string EncodeIndented(const Json& value);

// RFC 3339 with up to nine fractional digits, trailing zeros dropped, UTC.
std::string FormatRfc3339(std::optional<std::chrono::system_clock::time_point> time);

}  // namespace lumenveil
