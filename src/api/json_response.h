// The one way API answers are written: JSON bodies (compact text plus a
// newline, "application/json"), JSON error objects, and the plain-text
// errors of the stream endpoint.
#pragma once

#include <string_view>

#include "core/records.h"

namespace httplib {
struct Response;
}

namespace lumenveil::api {

// `value` as compact JSON plus a newline; a null value reads "null".
void WriteJSON(httplib::Response& res, int status, const Json& value);
// Already encoded JSON text (which carries its newline), for cached bodies.
void WriteEncodedJSON(httplib::Response& res, int status, std::string body);
// {"error": message}
void WriteJSONError(httplib::Response& res, int status, std::string_view message);
// message plus a newline as "text/plain; charset=utf-8".
void WritePlainError(httplib::Response& res, int status, std::string_view message);

}  // namespace lumenveil::api
