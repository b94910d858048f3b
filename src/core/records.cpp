// One JSON form per record. Each record's keys are declared once, in a field
// table, and both the writer and the reader walk that table. Text is produced
// by our own small encoder rather than nlohmann's dump so that numbers,
// escapes and invalid UTF-8 come out exactly one way.
#include "core/records.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <string_view>
#include <variant>

#include <fmt/format.h>

namespace lumenveil {
namespace {

using TimePoint = std::chrono::system_clock::time_point;
using OptionalTime = std::optional<TimePoint>;

// Deeper input is refused before parsing so that no recursive walk over a
// parsed value can exhaust the stack.
constexpr int kMaxNestingDepth = 10000;

// ---------------------------------------------------------------------------
// UTF-8

// Length of the well-formed UTF-8 sequence starting at `i`, or 0 when the byte
// there does not start one (overlong forms, surrogates and code points above
// U+10FFFF are not well formed).
size_t utf8SequenceLength(std::string_view s, size_t i) {
  // Bytes are read as unsigned char so the comparisons against 0x80 and above hold whether char is
  // signed or not.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // The second byte's range is narrowed for four leads: E0 needs A0 or more (no overlong
  // three-byte forms), ED at most 9F (no surrogates), F0 at least 90 (no overlong four-byte forms)
  // and F4 at most 8F (nothing past U+10FFFF). For example, ED A0 80 would encode U+D800 and is
  // rejected because A0 exceeds 9F.
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they can only start overlong two-byte forms; they and F5 and
  // above fall to the final branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, so its lead byte is replaced and
  // the bytes after it are judged one by one.
  if (i + length > s.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Used as a quick pass so that valid text, the usual case, is parsed without being copied.
bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t length = utf8SequenceLength(s, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Every byte that does not belong to a well-formed sequence becomes U+FFFD.
std::string replaceInvalidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Only one byte is skipped per failure, so C3 28 becomes U+FFFD followed by "(": the byte after
  // a bad lead is kept when it is valid on its own.
  for (size_t i = 0; i < s.size();) {
    const size_t length = utf8SequenceLength(s, i);
    if (length == 0) {
      out += kReplacementCharacter;
      ++i;
    } else {
      out.append(s.substr(i, length));
      i += length;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Encoder

void writeString(std::string& out, std::string_view s) {
  // Non-ASCII bytes are copied as whole well-formed sequences or replaced byte by byte with
  // U+FFFD, by the same rule as replaceInvalidUtf8, so the output is valid UTF-8 whatever the
  // input.
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t length = utf8SequenceLength(s, i);
      if (length == 0) {
        out += kReplacementCharacter;
        ++i;
      } else {
        out.append(s.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      // Kept out of raw text so a body can never be read as markup.
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (c < 0x20) {
          out += fmt::format("\\u{:04x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

// Shortest text that reads back as the same double; integral values carry no
// fraction ("3", not "3.0"), and exponents are used only for very small or very
// large magnitudes.
void writeDouble(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";  // JSON has no spelling for these
    return;
  }
  char buffer[64];
  const double magnitude = std::fabs(value);
  // Zero stays in fixed form, since its magnitude would otherwise fall below 1e-6. Without a
  // precision, std::to_chars gives the shortest text that reads back exactly in the chosen format:
  // 3.0 gives "3", 0.1 gives "0.1" and 1e21 gives "1e+21".
  const bool scientific = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    scientific ? std::chars_format::scientific : std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (scientific) {
    // "1e-07" -> "1e-7"
    const size_t n = text.size();
    // Only a two-digit negative exponent with a leading zero matches; in "1e-100" the 'e' is not
    // where it is looked for, so the text is left as it is.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') text.erase(n - 2, 1);
  }
  out += text;
}

// With indentStep 0 the text is compact; otherwise each element goes on its own line, indented by
// depth times indentStep spaces. With step 2, {"a":[1]} becomes the lines {, then two spaces and
// "a": [, then four spaces and 1, then two spaces and ], then }. Empty arrays and objects stay []
// and {} with no line break.
void writeValue(std::string& out, const Json& value, int indentStep, int depth) {
  auto newline = [&](int level) {
    if (indentStep == 0) return;
    out += '\n';
    out.append(static_cast<size_t>(level * indentStep), ' ');
  };
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += fmt::format("{}", value.get<int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += fmt::format("{}", value.get<uint64_t>());
      return;
    case Json::value_t::number_float:
      writeDouble(out, value.get<double>());
      return;
    case Json::value_t::string:
      writeString(out, value.get_ref<const std::string&>());
      return;
    // Binary values have no JSON spelling and are written as null, like discarded ones.
    case Json::value_t::binary:
      out += "null";
      return;
    case Json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        writeValue(out, element, indentStep, depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      // Keys come out in the order the Json object iterates them; fieldValue passes free-form
      // values through withSortedKeys first so that their order is fixed.
      for (const auto& [key, element] : value.items()) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        writeString(out, key);
        out += indentStep == 0 ? ":" : ": ";
        writeValue(out, element, indentStep, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
  }
}

// A copy of `value` whose objects, at every depth, list their keys in sorted
// order: values of free-form maps are written like any other map.
Json withSortedKeys(const Json& value) {
  // Array elements keep their order, but each is itself sorted recursively. Keys compare as
  // std::string, byte by byte, so "Zoom" sorts before "alpha".
  if (value.is_array()) {
    Json list = Json::array();
    for (const auto& element : value) list.push_back(withSortedKeys(element));
    return list;
  }
  if (!value.is_object()) return value;
  // Pointers into value avoid copying each subtree twice: every element is copied once, when its
  // sorted copy is built.
  std::vector<std::pair<std::string, const Json*>> entries;
  for (const auto& [key, element] : value.items()) entries.emplace_back(key, &element);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json object = Json::object();
  for (const auto& [key, element] : entries) object[key] = withSortedKeys(*element);
  return object;
}

// ---------------------------------------------------------------------------
// Times

constexpr std::string_view kZeroTime = "0001-01-01T00:00:00Z";

// Reads RFC 3339 text; the zero time stands for "never set".
Result<OptionalTime> parseRfc3339(std::string_view text) {
  auto invalid = [&]() { return Fail(fmt::format("cannot parse \"{}\" as an RFC 3339 time", text)); };
  size_t pos = 0;
  // digits reads exactly count decimal digits into out and moves pos only when all of them are
  // present; literal accepts one character from its set, so "Tt" admits a lower-case separator and
  // "Zz" a lower-case zone.
  auto digits = [&](size_t count, int& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (size_t k = 0; k < count; ++k) {
      const char c = text[pos + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    pos += count;
    return true;
  };
  auto literal = [&](std::string_view accepted) {
    if (pos >= text.size() || accepted.find(text[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(4, year) || !literal("-") || !digits(2, month) || !literal("-") || !digits(2, day) ||
      !literal("Tt") || !digits(2, hour) || !literal(":") || !digits(2, minute) || !literal(":") ||
      !digits(2, second)) {
    return invalid();
  }
  int64_t nanos = 0;
  // Fraction digits past the ninth are read but dropped, truncating rather than rounding, and the
  // rest are scaled to nanoseconds: ".5" gives 500000000 and ".1234567891" gives 123456789. A dot
  // with no digits after it is refused.
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (count < 9) nanos = nanos * 10 + (text[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return invalid();
    for (int k = count; k < 9; ++k) nanos *= 10;
  }
  int offsetSeconds = 0;
  if (literal("Zz")) {
    offsetSeconds = 0;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int offsetHours = 0, offsetMinutes = 0;
    if (!digits(2, offsetHours) || !literal(":") || !digits(2, offsetMinutes) || offsetHours > 23 ||
        offsetMinutes > 59) {
      return invalid();
    }
    // The offset is subtracted to reach UTC, so "12:00:00+02:00" is 10:00:00 UTC; offset hours
    // above 23 or minutes above 59 are refused.
    offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
  } else {
    return invalid();
  }
  // Trailing text of any kind, even a single space, is refused.
  if (pos != text.size()) return invalid();

  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  // date.ok() rejects days that do not exist, such as February 30 or February 29 of 2023; hour 24
  // and second 60 are refused as well.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return invalid();
  // sys_days counts days from 1970-01-01, so 1970-01-02T00:00:00Z gives 86400 seconds.
  const int64_t secondsSinceEpoch = int64_t{sys_days{date}.time_since_epoch().count()} * 86400 +
                                    hour * 3600 + minute * 60 + second - offsetSeconds;
  constexpr int64_t kZeroTimeSeconds = -62135596800;  // 0001-01-01T00:00:00Z
  // The test is on the instant, not the text: "0001-01-01T02:00:00+02:00" is the same moment as
  // the zero time and also reads as never set.
  if (secondsSinceEpoch == kZeroTimeSeconds && nanos == 0) return OptionalTime{};
  // The clock counts nanoseconds in 64 bits: about 292 years either side of 1970.
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 1'000'000'000 - 1;
  // The limit is about 9223372035 seconds; year 0001 itself, other than the exact zero time, is
  // refused here.
  if (secondsSinceEpoch > kLimit || secondsSinceEpoch < -kLimit) {
    return Fail(fmt::format("time \"{}\" is out of range", text));
  }
  // duration_cast truncates when the system clock counts in a coarser unit than nanoseconds.
  return OptionalTime{TimePoint{duration_cast<system_clock::duration>(seconds{secondsSinceEpoch} +
                                                                       nanoseconds{nanos})}};
}

// ---------------------------------------------------------------------------
// Field tables

template <typename R>
using Member = std::variant<std::string R::*, int64_t R::*, bool R::*, double R::*, Json R::*,
                            std::vector<std::string> R::*, std::optional<std::vector<std::string>> R::*,
                            std::optional<StringMap> R::*, std::optional<SaverParamsMap> R::*,
                            std::vector<SelectOption> R::*, std::vector<SaverParam> R::*,
                            OptionalTime R::*>;

// kWhenEmpty drops a key from the written object when isEmptyValue reports its member empty;
// reading never depends on it.
enum class Omit { kNever, kWhenEmpty };

// One row of a field table: the JSON key and a pointer to the member it names. recordToJson and
// decodeRecord visit the variant, so the member's type picks the isEmptyValue, fieldValue and
// decodeValue overloads at compile time.
template <typename R>
struct Field {
  std::string_view key;
  Member<R> member;
  Omit omit = Omit::kNever;
};

constexpr Omit kOmitEmpty = Omit::kWhenEmpty;

// Row order is the order in which decodeRecord looks keys up, and so the order in which errors are
// found. Keys not listed in a table are ignored on reading and never written, so a new member
// needs its own row.
const Field<AppConfig> kAppConfigFields[] = {
    {"mode", &AppConfig::Mode},
    {"selectedSaver", &AppConfig::SelectedSaver},
    {"idleTimeoutMinutes", &AppConfig::IdleTimeoutMinutes},
    {"cycleTimeoutMinutes", &AppConfig::CycleTimeoutMinutes},
    {"lockEnabled", &AppConfig::LockEnabled},
    {"lockGraceSeconds", &AppConfig::LockGraceSeconds},
    {"lockProvider", &AppConfig::LockProvider},
    {"showClockOnSaver", &AppConfig::ShowClockOnSaver},
    {"inhibitOnAudio", &AppConfig::InhibitOnAudio},
    {"inhibitOnFullscreen", &AppConfig::InhibitOnFullscreen},
    {"multiMonitorMode", &AppConfig::MultiMonitorMode},
    {"perMonitorSaver", &AppConfig::PerMonitorSaver},
    {"wallpaperEnabled", &AppConfig::WallpaperEnabled},
    {"wallpaperSaver", &AppConfig::WallpaperSaver},
    {"wallpaperPerMonitor", &AppConfig::WallpaperPerMonitor},
    {"wallpaperFpsCap", &AppConfig::WallpaperFPSCap},
    {"enabledSavers", &AppConfig::EnabledSavers},
    {"saverParams", &AppConfig::SaverParams},
    {"dpmsOffMinutes", &AppConfig::DPMSOffMinutes},
    {"preferNativeOverX11", &AppConfig::PreferNativeOverX11},
    {"xssMaxStreamDim", &AppConfig::XSSMaxStreamDim},
};

const Field<SelectOption> kSelectOptionFields[] = {
    {"id", &SelectOption::ID},
    {"label", &SelectOption::Label},
    {"value", &SelectOption::Value},
    {"argSet", &SelectOption::ArgSet, kOmitEmpty},
};

// options nests SelectOption rows: it is written through ToJsonList and read through
// decodeRecordList.
const Field<SaverParam> kSaverParamFields[] = {
    {"id", &SaverParam::ID},
    {"label", &SaverParam::Label},
    {"type", &SaverParam::Type},
    {"default", &SaverParam::Default},
    {"min", &SaverParam::Min, kOmitEmpty},
    {"max", &SaverParam::Max, kOmitEmpty},
    {"step", &SaverParam::Step, kOmitEmpty},
    {"lowLabel", &SaverParam::LowLabel, kOmitEmpty},
    {"highLabel", &SaverParam::HighLabel, kOmitEmpty},
    {"options", &SaverParam::Options, kOmitEmpty},
    {"argSet", &SaverParam::ArgSet, kOmitEmpty},
    {"argFlag", &SaverParam::ArgFlag, kOmitEmpty},
    {"argUnset", &SaverParam::ArgUnset, kOmitEmpty},
    {"convert", &SaverParam::Convert, kOmitEmpty},
    {"invert", &SaverParam::Invert, kOmitEmpty},
    {"description", &SaverParam::Description, kOmitEmpty},
};

// params and installed are written even when empty or false, unlike the optional rows around them.
const Field<Screensaver> kScreensaverFields[] = {
    {"id", &Screensaver::ID},
    {"name", &Screensaver::Name},
    {"category", &Screensaver::Category},
    {"source", &Screensaver::Source},
    {"engine", &Screensaver::Engine},
    {"description", &Screensaver::Description},
    {"author", &Screensaver::Author, kOmitEmpty},
    {"year", &Screensaver::Year, kOmitEmpty},
    {"binaryPath", &Screensaver::BinaryPath, kOmitEmpty},
    {"baseArgs", &Screensaver::BaseArgs, kOmitEmpty},
    {"tags", &Screensaver::Tags, kOmitEmpty},
    {"accentColor", &Screensaver::AccentColor, kOmitEmpty},
    {"previewGrad", &Screensaver::PreviewGrad, kOmitEmpty},
    {"params", &Screensaver::Params},
    {"installed", &Screensaver::Installed},
};

const Field<DaemonStatus> kDaemonStatusFields[] = {
    {"running", &DaemonStatus::Running},
    {"screensaverActive", &DaemonStatus::ScreensaverActive},
    {"wallpaperActive", &DaemonStatus::WallpaperActive},
    {"locked", &DaemonStatus::Locked},
    {"idleSeconds", &DaemonStatus::IdleSeconds},
    {"inhibited", &DaemonStatus::Inhibited},
    {"inhibitReason", &DaemonStatus::InhibitReason, kOmitEmpty},
    {"activeSaverId", &DaemonStatus::ActiveSaverID, kOmitEmpty},
    {"lastStateChange", &DaemonStatus::LastStateChange},
};

const Field<MonitorOutput> kMonitorOutputFields[] = {
    {"id", &MonitorOutput::ID},
    {"name", &MonitorOutput::Name},
    {"description", &MonitorOutput::Description},
    {"make", &MonitorOutput::Make},
    {"model", &MonitorOutput::Model},
    {"width", &MonitorOutput::Width},
    {"height", &MonitorOutput::Height},
    {"refreshRate", &MonitorOutput::RefreshRate},
    {"x", &MonitorOutput::X},
    {"y", &MonitorOutput::Y},
    {"scale", &MonitorOutput::Scale},
    {"focused", &MonitorOutput::Focused},
    {"active", &MonitorOutput::Active},
};

const Field<SystemBlip> kSystemBlipFields[] = {
    {"label", &SystemBlip::Label},
    {"subLabel", &SystemBlip::SubLabel},
    {"distance", &SystemBlip::Distance},
    {"angle", &SystemBlip::Angle},
    {"load", &SystemBlip::Load},
    {"category", &SystemBlip::Category},
};

// Overloads on a pointer type let the templates pick the table from &record alone; a record type
// with no overload here cannot be used with recordToJson or decodeRecord.
std::span<const Field<AppConfig>> fieldsOf(const AppConfig*) { return kAppConfigFields; }
std::span<const Field<SelectOption>> fieldsOf(const SelectOption*) { return kSelectOptionFields; }
std::span<const Field<SaverParam>> fieldsOf(const SaverParam*) { return kSaverParamFields; }
std::span<const Field<Screensaver>> fieldsOf(const Screensaver*) { return kScreensaverFields; }
std::span<const Field<DaemonStatus>> fieldsOf(const DaemonStatus*) { return kDaemonStatusFields; }
std::span<const Field<MonitorOutput>> fieldsOf(const MonitorOutput*) { return kMonitorOutputFields; }
std::span<const Field<SystemBlip>> fieldsOf(const SystemBlip*) { return kSystemBlipFields; }

// Names used in type errors; FromJson on a SaverParam given an array reports "json: cannot
// unmarshal array into SaverParam".
std::string_view recordName(const AppConfig*) { return "AppConfig"; }
std::string_view recordName(const SelectOption*) { return "SelectOption"; }
std::string_view recordName(const SaverParam*) { return "SaverParam"; }
std::string_view recordName(const Screensaver*) { return "Screensaver"; }
std::string_view recordName(const DaemonStatus*) { return "DaemonStatus"; }
std::string_view recordName(const MonitorOutput*) { return "MonitorOutput"; }
std::string_view recordName(const SystemBlip*) { return "SystemBlip"; }

// ---------------------------------------------------------------------------
// Writing fields

bool isEmptyValue(const std::string& v) { return v.empty(); }
// Zero, false and empty count as empty, so with kOmitEmpty a zero count, a false flag or an empty
// text is left out.
bool isEmptyValue(int64_t v) { return v == 0; }
bool isEmptyValue(bool v) { return !v; }
bool isEmptyValue(double v) { return v == 0; }
template <typename T>
bool isEmptyValue(const std::vector<T>& v) {
  return v.empty();
}
template <typename T>
bool isEmptyValue(const std::optional<T>& v) {
  // A present but empty optional list or map is also left out, so on reading it back the target
  // keeps whatever it already held.
  return !v || v->empty();
}
bool isEmptyValue(const Json& v) { return v.is_null(); }
bool isEmptyValue(const OptionalTime&) { return false; }  // times are always written

Json fieldValue(const std::string& v) { return v; }
Json fieldValue(int64_t v) { return v; }
Json fieldValue(bool v) { return v; }
Json fieldValue(double v) { return v; }
// Free-form values are written through a key-sorted copy, so the same value always gives the same
// text.
Json fieldValue(const Json& v) { return withSortedKeys(v); }
Json fieldValue(const std::vector<std::string>& v) { return ToJson(v); }
Json fieldValue(const std::optional<std::vector<std::string>>& v) { return v ? ToJson(*v) : Json(nullptr); }
Json fieldValue(const std::optional<StringMap>& v) { return v ? ToJson(*v) : Json(nullptr); }
// Null when absent; otherwise one object per saver, built by ToJson(ParamValues), whose values are
// sorted copies too.
Json fieldValue(const std::optional<SaverParamsMap>& v) {
  if (!v) return nullptr;
  Json object = Json::object();
  for (const auto& [saverId, values] : *v) object[saverId] = ToJson(values);
  return object;
}
Json fieldValue(const std::vector<SelectOption>& v) { return ToJsonList(v); }
Json fieldValue(const std::vector<SaverParam>& v) { return ToJsonList(v); }
// An unset time is written as the zero-time text and is never omitted.
Json fieldValue(const OptionalTime& v) { return FormatRfc3339(v); }

template <typename R>
Json recordToJson(const R& record) {
  Json object = Json::object();
  for (const auto& field : fieldsOf(&record)) {
    std::visit(
        [&](auto member) {
          // record.*member reads the member through the pointer held in the variant.
          const auto& value = record.*member;
          if (field.omit == Omit::kWhenEmpty && isEmptyValue(value)) return;
          object[std::string(field.key)] = fieldValue(value);
        },
        field.member);
  }
  return object;
}

// ---------------------------------------------------------------------------
// Reading fields. Absent keys and null leave scalars alone; null resets lists
// and maps. Every error names the path of the offending key.

std::string_view jsonKind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    default: return "value";
  }
}

// Numbers are quoted with their text, so 1.5 in an integer field gives: json: cannot unmarshal
// number 1.5 into field "idleTimeoutMinutes" of type integer.
std::unexpected<Error> typeError(const Json& v, std::string_view path, std::string_view expected) {
  std::string found(jsonKind(v));
  if (v.is_number()) found += " " + EncodeIndented(v);
  return Fail(fmt::format("json: cannot unmarshal {} into field \"{}\" of type {}", found, path, expected));
}

// Builds dotted paths for errors: "" and "mode" give "mode"; "saverParams" and "glmatrix" give
// "saverParams.glmatrix".
std::string childPath(std::string_view path, std::string_view key) {
  return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

// Declared ahead because decodeRecordList, defined before decodeRecord, decodes each element
// through it.
template <typename R>
Status decodeRecord(const Json& json, std::string_view path, R& into);

// Null leaves the current value, as an absent key does; any non-string, a number included, is an
// error.
Status decodeValue(const Json& v, std::string_view path, std::string& into) {
  if (v.is_null()) return {};
  if (!v.is_string()) return typeError(v, path, "string");
  into = v.get<std::string>();
  return {};
}

Status decodeValue(const Json& v, std::string_view path, int64_t& into) {
  if (v.is_null()) return {};
  // nlohmann reads non-negative integer literals as unsigned and negative ones as signed, so "10"
  // takes the second branch and "-5" the first. Values above the int64 maximum and any number with
  // a fraction or exponent, even 10.0, are refused.
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    into = v.get<int64_t>();
    return {};
  }
  if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t{std::numeric_limits<int64_t>::max()}) {
    into = static_cast<int64_t>(v.get<uint64_t>());
    return {};
  }
  return typeError(v, path, "integer");
}

Status decodeValue(const Json& v, std::string_view path, bool& into) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return typeError(v, path, "bool");
  into = v.get<bool>();
  return {};
}

Status decodeValue(const Json& v, std::string_view path, double& into) {
  if (v.is_null()) return {};
  // Any number is accepted, integers included, and converted to double.
  if (!v.is_number()) return typeError(v, path, "number");
  into = v.get<double>();
  return {};
}

Status decodeValue(const Json& v, std::string_view, Json& into) {
  // Copied as it stands, null included, so a free-form member can be cleared.
  into = v;
  return {};
}

Status decodeValue(const Json& v, std::string_view path, std::vector<std::string>& into) {
  if (v.is_null()) {
    into.clear();
    return {};
  }
  if (!v.is_array()) return typeError(v, path, "list of strings");
  // Decoded into a new list first, so a bad element, reported at a path such as "tags[2]", leaves
  // the target list unchanged.
  std::vector<std::string> list;
  for (size_t i = 0; i < v.size(); ++i) {
    std::string item;
    if (auto status = decodeValue(v[i], fmt::format("{}[{}]", path, i), item); !status) return status;
    list.push_back(std::move(item));
  }
  into = std::move(list);
  return {};
}

Status decodeValue(const Json& v, std::string_view path, std::optional<std::vector<std::string>>& into) {
  if (v.is_null()) {
    into.reset();
    return {};
  }
  std::vector<std::string> list;
  if (auto status = decodeValue(v, path, list); !status) return status;
  into = std::move(list);
  return {};
}

Status decodeValue(const Json& v, std::string_view path, std::optional<StringMap>& into) {
  if (v.is_null()) {
    into.reset();
    return {};
  }
  if (!v.is_object()) return typeError(v, path, "map of strings");
  // Merges onto the current map, so keys missing from the input keep their values: stored
  // {"DP-1":"a"} with input {"HDMI-1":"b"} gives both. A null resets the map to absent.
  StringMap map = into.value_or(StringMap{});
  for (const auto& [key, element] : v.items()) {
    std::string value;
    if (auto status = decodeValue(element, childPath(path, key), value); !status) return status;
    map[key] = std::move(value);
  }
  into = std::move(map);
  return {};
}

Status decodeValue(const Json& v, std::string_view path, std::optional<SaverParamsMap>& into) {
  if (v.is_null()) {
    into.reset();
    return {};
  }
  if (!v.is_object()) return typeError(v, path, "map of parameter maps");
  // Merged at the saver level: stored glmatrix {speed, density} with input glmatrix {speed} keeps
  // only speed for glmatrix, while other stored savers stay. A null entry becomes an empty one,
  // and parameter values are copied as raw JSON without checks.
  SaverParamsMap map = into.value_or(SaverParamsMap{});
  for (const auto& [saverId, entry] : v.items()) {
    // A saver's entry present in the input replaces the stored one whole.
    if (!entry.is_null() && !entry.is_object()) return typeError(entry, childPath(path, saverId), "map");
    ParamValues values;
    if (entry.is_object()) {
      for (const auto& [paramId, value] : entry.items()) values[paramId] = value;
    }
    map[saverId] = std::move(values);
  }
  into = std::move(map);
  return {};
}

template <typename R>
Status decodeRecordList(const Json& v, std::string_view path, std::vector<R>& into) {
  if (v.is_null()) {
    into.clear();
    return {};
  }
  if (!v.is_array()) return typeError(v, path, "list");
  std::vector<R> list;
  for (size_t i = 0; i < v.size(); ++i) {
    // Each element starts from a default-constructed record, so one list item never inherits
    // fields from another, and a null element leaves a default record in the list.
    R record;
    if (auto status = decodeRecord(v[i], fmt::format("{}[{}]", path, i), record); !status) return status;
    list.push_back(std::move(record));
  }
  into = std::move(list);
  return {};
}

Status decodeValue(const Json& v, std::string_view path, std::vector<SelectOption>& into) {
  return decodeRecordList(v, path, into);
}

Status decodeValue(const Json& v, std::string_view path, std::vector<SaverParam>& into) {
  return decodeRecordList(v, path, into);
}

Status decodeValue(const Json& v, std::string_view path, OptionalTime& into) {
  if (v.is_null()) return {};
  if (!v.is_string()) return typeError(v, path, "time");
  // Zero-time text stores an empty optional (never set); other parse failures are wrapped with the
  // field path.
  auto parsed = parseRfc3339(v.get_ref<const std::string&>());
  if (!parsed) return std::unexpected(Error::Wrap(fmt::format("json: field \"{}\"", path), parsed.error()));
  into = *parsed;
  return {};
}

template <typename R>
Status decodeRecord(const Json& json, std::string_view path, R& into) {
  // A null record, at top level or in a list, leaves the target as it is; with no path the error
  // names only the record, as in "json: cannot unmarshal array into AppConfig".
  if (json.is_null()) return {};
  if (!json.is_object()) {
    if (path.empty()) {
      return Fail(fmt::format("json: cannot unmarshal {} into {}", jsonKind(json), recordName(&into)));
    }
    return typeError(json, path, recordName(&into));
  }
  for (const auto& field : fieldsOf(&into)) {
    const auto found = json.find(field.key);
    if (found == json.end()) continue;
    const std::string keyPath = childPath(path, field.key);
    // Decoding stops at the first failing key, so later keys are not checked; the copy in
    // decodeInto keeps the fields applied so far from reaching the caller.
    Status status = std::visit([&](auto member) { return decodeValue(*found, keyPath, into.*member); },
                               field.member);
    if (!status) return status;
  }
  return {};
}

// Decodes onto a copy so that a failure leaves the caller's record untouched.
template <typename R>
Status decodeInto(const Json& json, R& into) {
  // The copy starts from the caller's values, so keys absent from the input keep them; with a
  // default record as the target, missing settings read as defaults.
  R copy = into;
  if (auto status = decodeRecord(json, "", copy); !status) return status;
  into = std::move(copy);
  return {};
}

// The deepest nesting of arrays and objects in `text`, stopping early once
// `limit` is passed.
int nestingDepth(std::string_view text, int limit) {
  // Quotes open and close strings, and inside a string a backslash hides the next character, so
  // brackets in text such as "[[[" and escaped quotes are not counted. The scan returns as soon as
  // the depth passes the limit.
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Json ToJson(const AppConfig& config) { return recordToJson(config); }
Json ToJson(const SelectOption& option) { return recordToJson(option); }
Json ToJson(const SaverParam& param) { return recordToJson(param); }
Json ToJson(const Screensaver& saver) { return recordToJson(saver); }
Json ToJson(const DaemonStatus& status) { return recordToJson(status); }
Json ToJson(const MonitorOutput& monitor) { return recordToJson(monitor); }
Json ToJson(const SystemBlip& blip) { return recordToJson(blip); }

Json ToJson(const StringMap& map) {
  Json object = Json::object();
  for (const auto& [key, value] : map) object[key] = value;
  return object;
}

Json ToJson(const ParamValues& values) {
  Json object = Json::object();
  for (const auto& [key, value] : values) object[key] = withSortedKeys(value);
  return object;
}

Json ToJson(const std::vector<std::string>& list) {
  Json array = Json::array();
  for (const auto& item : list) array.push_back(item);
  return array;
}

Status FromJson(const Json& json, AppConfig& into) { return decodeInto(json, into); }
Status FromJson(const Json& json, Screensaver& into) { return decodeInto(json, into); }
Status FromJson(const Json& json, SaverParam& into) { return decodeInto(json, into); }
Status FromJson(const Json& json, DaemonStatus& into) { return decodeInto(json, into); }
Status FromJson(const Json& json, MonitorOutput& into) { return decodeInto(json, into); }
Status FromJson(const Json& json, SystemBlip& into) { return decodeInto(json, into); }

Result<Json> ParseJson(std::string_view text) {
  // Bytes that are not UTF-8 (a file saved in Latin-1, say) read as U+FFFD
  // instead of making the whole text unreadable.
  std::string repaired;
  // text is repointed at repaired, which is declared outside the if so that it outlives every
  // later use of text in this function.
  if (!isValidUtf8(text)) {
    repaired = replaceInvalidUtf8(text);
    text = repaired;
  }
  // The depth test runs on the repaired text before parsing, so text nested too deep is refused
  // without building any value.
  if (nestingDepth(text, kMaxNestingDepth) > kMaxNestingDepth) {
    return Fail(fmt::format("invalid JSON: nested deeper than {} levels", kMaxNestingDepth));
  }
  // Json::parse throws on bad input; the exception is turned into an Error here so that none
  // escapes this function.
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    // Drop nlohmann's "[json.exception.parse_error.101] " prefix.
    std::string_view message = e.what();
    if (!message.empty() && message.front() == '[') {
      if (const size_t end = message.find("] "); end != std::string_view::npos) message.remove_prefix(end + 2);
    }
    return Fail(fmt::format("invalid JSON: {}", message));
  }
}

// Compact text ends with one newline, so {"a":1} becomes {"a":1} followed by a line break;
// indented text ends without one.
std::string EncodeCompact(const Json& value) {
  std::string out;
  writeValue(out, value, 0, 0);
  out += '\n';
  return out;
}

// Two spaces per level; saveLocked writes this form to the configuration file.
std::string EncodeIndented(const Json& value) {
  std::string out;
  writeValue(out, value, 2, 0);
  return out;
}

std::string FormatRfc3339(std::optional<std::chrono::system_clock::time_point> time) {
  using namespace std::chrono;
  // Absence is written as the zero time, which parseRfc3339 reads back as absence, so an unset
  // time survives a round trip.
  if (!time) return std::string(kZeroTime);
  const auto sinceEpoch = duration_cast<nanoseconds>(time->time_since_epoch());
  // floor rather than truncation puts instants before 1970 on the previous day: one nanosecond
  // before the epoch gives 1969-12-31T23:59:59.999999999Z.
  const auto days = floor<std::chrono::days>(sinceEpoch);
  const year_month_day date{sys_days{days}};
  const hh_mm_ss clock{sinceEpoch - days};
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  if (const int64_t nanos = clock.subseconds().count(); nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    // Trailing zeros are trimmed from the nine-digit fraction, so 500000000 ns prints ".5" and
    // 120000 ns ".00012"; a whole second prints no fraction at all.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text + "Z";
}

}  // namespace lumenveil
