/*
 * Sets one boolean in the [controller] table by working on the file's text, and uses the TOML
 * reader only to judge the result. The old text is read, cut into lines, changed in memory and put
 * together again, then parsed and compared with the value asked for. The disk is written in the
 * last statement only, so each earlier return leaves the file as it was.
 */
#include "config/controller_writeback.h"

#include <sstream>
#include <string>
#include <vector>

#include <toml.hpp>

#include "config/config_values.h"
#include "config/toml_lines.h"
#include "platform/text_lines.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"

namespace fs = std::filesystem;

namespace KestruneV4 {
namespace {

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
    // A missing file is no error: old stays empty and the new table is appended to nothing, which
    // creates the file.
    if (!ec && fs::exists(st)) {
        // Never replace what could not be read.
        if (!psx::read_regular_file(path, old, cfg::kMaxTomlFileBytes)) return false;
    } else if (ec && ec != std::errc::no_such_file_or_directory) {
        return false;
    }
    const std::string new_line = key + " = " + (value ? "true" : "false");

    std::vector<std::string> lines = psx::split_lines(old);
    for (std::string& l : lines)
        if (!l.empty() && l.back() == '\r') l.pop_back();

    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (cfg::is_header(lines[i]) && cfg::header_name(lines[i]) == "controller") {
            header = i;
            break;
        }

    std::string out;
    if (header == lines.size()) {
        out = old;
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += "\n[controller]\n" + new_line + "\n";
    } else {
        // The table ends at the next header of any name or at the end of the file.
        size_t end = header + 1;
        while (end < lines.size() && !cfg::is_header(lines[end])) ++end;
        bool replaced = false;
        for (size_t i = header + 1; i < end; ++i)
            if (cfg::key_value_start(lines[i], key) != std::string::npos) {
                // The whole line goes, so a comment behind the old value goes with it.
                lines[i] = new_line;
                replaced = true;
                break;
            }
        if (!replaced) {
            // A new key goes behind the last non-blank line, above the blank lines that part the
            // tables: with the header at index 4, a key at 5, a blank at 6 and the next header at
            // 7, at ends as 6.
            size_t at = header + 1;
            for (size_t i = header + 1; i < end; ++i)
                if (cfg::first_non_blank(lines[i]) < lines[i].size()) at = i + 1;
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
    // Nothing to change: the file is left as it is, not written again.
    if (out == old && !old.empty()) return true;
    return psx::atomic_write_file(path, out, nullptr);
}

}  // namespace KestruneV4
