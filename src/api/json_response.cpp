/*
 * Fills an httplib response with status, body and Content-Type: JSON values are encoded by
 * EncodeCompact and handed to WriteEncodedJSON, which sets the JSON type as a header, while errors
 * become either a one-key JSON object or a plain-text line set through set_content.
 */
#include "api/json_response.h"

#include <httplib.h>

#include <string>

namespace lumenveil::api {

namespace {
constexpr const char* kJSONType = "application/json";
constexpr const char* kPlainType = "text/plain; charset=utf-8";
}  // namespace

void WriteJSON(httplib::Response& res, int status, const Json& value) {
  WriteEncodedJSON(res, status, EncodeCompact(value));
}

void WriteEncodedJSON(httplib::Response& res, int status, std::string body) {
  res.status = status;
  res.body = std::move(body);
  res.set_header("Content-Type", kJSONType);
}

void WriteJSONError(httplib::Response& res, int status, std::string_view message) {
  Json error = Json::object();
  error["error"] = std::string(message);
  WriteJSON(res, status, error);
}

void WritePlainError(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  std::string body(message);
  body += '\n';
  res.set_content(body, kPlainType);
}

}  // namespace lumenveil::api
