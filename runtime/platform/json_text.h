// JSON string bodies: quotes and backslashes escaped, control characters
// as \u00XX; other bytes (UTF-8 included) pass through.
#pragma once
#include <string>
#include <string_view>

namespace psx {

std::string json_escape(std::string_view text);
// The escaped text between double quotes.
std::string json_quote(std::string_view text);

}  // namespace psx
