// TOML text seen line by line, for the writers that edit a player's file in
// place (the game.toml controller flag, settings.toml): table
// headers and key definitions (the lines themselves: platform/text_lines.h),
// so that every other byte stays as it was.
#pragma once
#include <string>
#include <vector>

namespace KestruneV4::cfg {

size_t first_non_blank(const std::string& line);

// A line whose first non-blank character is "[" (any header, arrays of
// tables too).
bool is_header(const std::string& line);

// The text between the line's first "[" and the first "]" after it, as it
// stands; empty when there is no "]".
std::string header_name(const std::string& line);

// Where the value begins when the line defines key (the bare or quoted key,
// blanks, "="): the index just after "="; npos otherwise. Comment lines
// define nothing.
size_t key_value_start(const std::string& line, const std::string& key);

}  // namespace KestruneV4::cfg
