// What siteaudit prints: the text form of the results with every control
// character escaped (a page must not drive the terminal), and the JSON form
// of values. Pure functions.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/value.h"

namespace audit::host {

// C0 controls, DEL, C1 controls and bytes that are not UTF-8 written as
// "\n", "\t", "\r" or "\xHH" (C1 as "\u0085"); a backslash itself as "\\".
std::string escape_controls(std::string_view text);

// A value keeping its kind: text -> string, integer -> integer, real ->
// number, boolean, none -> null, list -> array, map and cookie table ->
// nested objects (a session cookie's "expires" is null).
nlohmann::ordered_json to_json(const Value& value);

// One JSON line; texts that are not UTF-8 get U+FFFD for the bad bytes, and
// every control character (C0, DEL, C1) is written as a \u escape.
std::string dump_json(const nlohmann::ordered_json& json);

// dump_json(to_json(value)) appended to `out`, byte for byte; texts of
// printable ASCII without quote or backslash, integers, booleans and none
// are written directly, without building the JSON tree.
void append_json(std::string& out, const Value& value);
// The same for a text.
void append_json_text(std::string& out, std::string_view text);

}  // namespace audit::host
