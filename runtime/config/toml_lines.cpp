/*
 * Finds table headers and key definitions in single lines of TOML by plain text search, without
 * parsing, so that a caller can change one value and leave the rest alone.
 */
#include "config/toml_lines.h"

namespace KestruneV4::cfg {

size_t first_non_blank(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

bool is_header(const std::string& line) {
    const size_t i = first_non_blank(line);
    return i < line.size() && line[i] == '[';
}

std::string header_name(const std::string& line) {
    const size_t open = line.find('[');
    // Without a "[" the search starts at npos and finds nothing either, so the test below covers
    // both cases.
    const size_t close = line.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return line.substr(open + 1, close - open - 1);
}

size_t key_value_start(const std::string& line, const std::string& key) {
    size_t i = first_non_blank(line);
    if (i >= line.size() || line[i] == '#') return std::string::npos;
    size_t after = std::string::npos;
    // A match may be just the start of a longer key. For "path" in "path2 = 1", after points at
    // the "2", which is no "=", so the answer is npos.
    if (line.compare(i, key.size(), key) == 0) after = i + key.size();
    for (char q : {'"', '\''}) {
        const std::string quoted = std::string(1, q) + key + q;
        if (line.compare(i, quoted.size(), quoted) == 0) after = i + quoted.size();
    }
    if (after == std::string::npos) return std::string::npos;
    while (after < line.size() && (line[after] == ' ' || line[after] == '\t')) ++after;
    return after < line.size() && line[after] == '=' ? after + 1 : std::string::npos;
}

}  // namespace KestruneV4::cfg
