#include "config/controller_writeback.h"

#include <sstream>
#include <string>
#include <vector>

#include <toml.hpp>

#include "config/config_values.h"
#include "platform/atomic_file.h"

namespace fs = std::filesystem;

namespace KestruneV4 {
namespace {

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
    const size_t close = line.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return line.substr(open + 1, close - open - 1);
}

// A definition of key: the bare or quoted key, any blanks, then '='. Other
// spacing is matched too, so an edit never defines the key a second time.
bool defines(const std::string& line, const std::string& key) {
    size_t i = first_non_blank(line);
    if (i >= line.size() || line[i] == '#') return false;
    const std::string rest = line.substr(i);
    size_t after = std::string::npos;
    if (rest.compare(0, key.size(), key) == 0) after = key.size();
    for (char q : {'"', '\''}) {
        const std::string quoted = std::string(1, q) + key + q;
        if (rest.compare(0, quoted.size(), quoted) == 0) after = quoted.size();
    }
    if (after == std::string::npos) return false;
    while (after < rest.size() && (rest[after] == ' ' || rest[after] == '\t')) ++after;
    return after < rest.size() && rest[after] == '=';
}

bool parses(const std::string& text, toml::value* out) {
    try {
        toml::value v = cfg::parse_toml_text(text, "game.toml");
        if (out) *out = std::move(v);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool upsert_game_toml_controller_bool(const fs::path& path, const char* key_text, bool value) {
    if (!key_text || !*key_text) return false;
    const std::string key = key_text;
    std::string old;
    std::error_code ec;
    const auto st = fs::status(path, ec);
    if (!ec && fs::exists(st)) {
        if (!psx::read_file(path, old)) return false;  // never replace what could not be read
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
        return false;
    }
    const std::string new_line = key + " = " + (value ? "true" : "false");

    std::vector<std::string> lines;
    {
        size_t start = 0;
        while (start <= old.size()) {
            size_t nl = old.find('\n', start);
            if (nl == std::string::npos) nl = old.size();
            std::string l = old.substr(start, nl - start);
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(std::move(l));
            start = nl + 1;
        }
        // A trailing line feed leaves one empty piece that is not a line.
        if (!old.empty() && old.back() == '\n') lines.pop_back();
        if (old.empty()) lines.clear();
    }

    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (is_header(lines[i]) && header_name(lines[i]) == "controller") {
            header = i;
            break;
        }

    std::string out;
    if (header == lines.size()) {
        out = old;
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += "\n[controller]\n" + new_line + "\n";
    } else {
        size_t end = header + 1;
        while (end < lines.size() && !is_header(lines[end])) ++end;
        bool replaced = false;
        for (size_t i = header + 1; i < end; ++i)
            if (defines(lines[i], key)) {
                lines[i] = new_line;
                replaced = true;
                break;
            }
        if (!replaced) {
            size_t at = header + 1;
            for (size_t i = header + 1; i < end; ++i)
                if (first_non_blank(lines[i]) < lines[i].size()) at = i + 1;
            lines.insert(lines.begin() + long(at), new_line);
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            out += lines[i];
            if (i + 1 < lines.size() || (!old.empty() && old.back() == '\n')) out += '\n';
        }
    }

    // When the file was valid TOML, the edit must leave it valid with the key
    // set exactly as asked (a dotted or inline definition elsewhere would
    // otherwise be duplicated and break the file).
    if (parses(old, nullptr)) {
        toml::value doc;
        if (!parses(out, &doc)) return false;
        try {
            if (toml::find<bool>(doc, "controller", key) != value) return false;
        } catch (...) {
            return false;
        }
    }
    return psx::atomic_write_file(path, out, nullptr);
}

}  // namespace KestruneV4
