// config.yaml of a DuckStation-layout pack. The accepted form is a fixed,
// line-based subset (top-level "key: value" lines and one indented alias
// block) in which every unsupported line is a note of the pack and never
// fails the load; a general YAML parser would refuse or reinterpret whole
// documents for the same input, so the lines are read here one by one.
#include <cctype>
#include <string>
#include <vector>

#include "hd_textures/duck_texture_pack_internal.h"
#include "platform/move_aside.h"
#include "platform/regular_file.h"
#include "platform/text_lines.h"

namespace fs = std::filesystem;

namespace {

// Strips spaces, tabs and line ends from both sides, so the "\r" of a CRLF line goes too. A string
// of nothing but such characters comes back empty.
std::string trim(const std::string& s) {
    const char* ws = " \t\r\n";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// Quotes count when the trimmed text starts and ends with the same one; the inside is then
// returned as it stands, with no escapes decoded. Otherwise a space followed by # starts a
// comment: "yes # note" gives "yes", while "a#b" stays whole.
std::string unquote(const std::string& raw) {
    std::string t = trim(raw);
    if (t.size() >= 2 && (t[0] == '"' || t[0] == '\'') && t.back() == t[0]) return t.substr(1, t.size() - 2);
    const size_t c = t.find(" #");
    if (c != std::string::npos) return trim(t.substr(0, c));
    return t;
}

// Accepts plain decimal digits, so a sign, a space or an empty string fails. out is written on
// success alone, which lets the caller keep its old value.
bool read_uint(const std::string& s, uint64_t limit, uint64_t& out) {
    if (s.empty() || s.size() > 20) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
        // Checking after each digit keeps v at or below limit before the next multiplication, so
        // with the 32-bit limits used here the 64-bit v cannot wrap.
        if (v > limit) return false;
    }
    out = v;
    return true;
}

// Three-way result: 1 for true, 0 for false, -1 for a word that is neither, in any letter case.
int read_bool(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (s == "1" || s == "on" || s == "yes" || s == "true") return 1;
    if (s == "0" || s == "no" || s == "off" || s == "false") return 0;
    return -1;
}

// Keeps an alias inside the pack folder by its spelling: the path must be relative, have no ".."
// element and end in a file name with an image extension.
bool alias_path_ok(const std::string& value) {
    if (value.empty()) return false;
    const fs::path p = fs::path(value);
    // The explicit test for a leading backslash is needed because a POSIX path treats that
    // character as part of a name, not as a root.
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory() || value[0] == '/' || value[0] == '\\')
        return false;
    for (const auto& el : p)
        if (el == "..") return false;
    return duck_has_image_extension(p.filename().string());
}

// The config's lines, and the next one to read.
struct Lines {
    std::vector<std::string> all;
    size_t next = 0;
    // Hands out one line and moves on. alias_line shares this cursor with the main loop, so a line
    // it takes is not parsed again as an option.
    bool get(std::string& line) {
        if (next >= all.size()) return false;
        line = all[next++];
        return true;
    }
};

// Turns one indented "key: path" line into a pack entry. Each rejection adds a note and returns,
// leaving the other aliases to load.
void alias_line(DuckTexturePack& p, const std::string& key, std::string value, Lines& in) {
    DuckTextureKey k;
    if (!duck_texture_parse_name(key.c_str(), &k)) {
        duck_note(p, "invalid alias key");
        return;
    }
    // A YAML block marker means the path stands on the following line, which is consumed here. One
    // line is read, whichever marker was used.
    if (value == "|" || value == "|-" || value == ">" || value == ">-") {
        std::string next;
        if (!in.get(next)) {
            duck_note(p, "unsupported alias block");
            return;
        }
        const size_t first = next.find_first_not_of(" \t");
        // The path must be indented by at least four characters, deeper than the alias key. A
        // blank line passes this test but trims to an empty value, which alias_path_ok then
        // refuses.
        if (first != std::string::npos && first < 4 && next.find_first_not_of(" \t\r") != std::string::npos) {
            duck_note(p, "unsupported alias block");
            return;
        }
        value = trim(next);
    }
    if (!alias_path_ok(value)) {
        duck_note(p, "unsupported alias path");
        return;
    }
    const fs::path target = p.replacements_dir / fs::path(value);
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing, so it ends as
    // a note as well.
    if (!fs::is_regular_file(target, ec)) {
        duck_note(p, "alias target missing");
        return;
    }
    // A name the pack already holds wins over the alias, without a note.
    if (p.names.count(duck_stem(k))) return;
    duck_add_entry(p, k, target);
}

}  // namespace

void duck_read_config(DuckTexturePack& p) {
    const fs::path file = fs::path(p.root) / "config.yaml";
    // Through the door: judged by its size before a byte is read, and only a
    // regular file (a folder or a FIFO there is said for what it is).
    psx::OpenedFile opened = psx::open_file(file, 1048576);
    // The file is optional: without it the settings keep the values they had on entry.
    if (opened.status == psx::OpenedFile::Missing) return;
    if (opened.status == psx::OpenedFile::TooLarge) {
        duck_note(p, file.string() + " exceeds 1 MiB");
        return;
    }
    std::string text;
    if (!psx::read_opened_file(opened, text)) {
        const std::string kind = psx::not_a_file(file);
        duck_note(p, file.string() + " cannot be read (" + (kind.empty() ? opened.why : "it is " + kind) + ")");
        return;
    }
    Lines in{psx::split_lines(text)};
    DuckTextureConfig& c = p.config;
    // The two tables tie each option name to its field in p.config. An option that is absent or
    // invalid leaves its field untouched.
    struct IntKey {
        const char* name;
        uint16_t* field;
    } ints[] = {{"MaxVRAMWriteSplits", &c.MaxVRAMWriteSplits},
                {"MaxVRAMWriteCoalesceWidth", &c.MaxVRAMWriteCoalesceWidth},
                {"MaxVRAMWriteCoalesceHeight", &c.MaxVRAMWriteCoalesceHeight},
                {"DumpTextureWidthThreshold", &c.DumpTextureWidthThreshold},
                {"DumpTextureHeightThreshold", &c.DumpTextureHeightThreshold},
                {"DumpVRAMWriteWidthThreshold", &c.DumpVRAMWriteWidthThreshold},
                {"DumpVRAMWriteHeightThreshold", &c.DumpVRAMWriteHeightThreshold}};
    struct BoolKey {
        const char* name;
        uint8_t* field;
    } bools[] = {{"DumpTexturePages", &c.DumpTexturePages},
                 {"DumpFullTexturePages", &c.DumpFullTexturePages},
                 {"DumpTextureForceAlphaChannel", &c.DumpTextureForceAlphaChannel},
                 {"DumpVRAMWriteForceAlphaChannel", &c.DumpVRAMWriteForceAlphaChannel},
                 {"DumpC16Textures", &c.DumpC16Textures},
                 {"ReducePaletteRange", &c.ReducePaletteRange},
                 {"ConvertCopiesToWrites", &c.ConvertCopiesToWrites},
                 {"ReplacementScaleLinearFilter", &c.ReplacementScaleLinearFilter}};
    bool aliases = false;
    std::string raw;
    while (in.get(raw)) {
        const std::string t = trim(raw);
        // Skipped before the alias state is touched, so blank lines and comments may stand inside
        // the alias block without closing it.
        if (t.empty() || t[0] == '#') continue;
        if (raw.size() > 4096) {
            duck_note(p, "oversized config.yaml line");
            continue;
        }
        // The first colon splits the line, so a value may contain further colons.
        const size_t colon = t.find(':');
        if (colon == std::string::npos) {
            duck_note(p, "unsupported config.yaml syntax");
            continue;
        }
        const std::string key = unquote(t.substr(0, colon)), value = unquote(t.substr(colon + 1));
        // Indentation alone decides whether a line is nested. raw[0] exists because t is not
        // empty.
        if (raw[0] == ' ' || raw[0] == '\t') {
            if (aliases) alias_line(p, key, value, in);
            else duck_note(p, "unsupported nested config.yaml option: " + key);
            continue;
        }
        if (key == "Aliases") {
            aliases = true;
            continue;
        }
        // Any other top-level key closes the alias block; indented lines after it are noted as
        // unsupported.
        aliases = false;
        bool known = false;
        for (auto& k : ints)
            if (key == k.name) {
                // Set before the value is parsed, so a bad value yields its own note and not a
                // second one about an unknown option.
                known = true;
                uint64_t v;
                // The limit 0xFFFF matches the 16-bit fields, so the cast cannot cut the value.
                if (read_uint(value, 0xFFFF, v)) *k.field = uint16_t(v);
                else duck_note(p, "invalid config.yaml integer: " + key);
            }
        for (auto& k : bools)
            if (key == k.name) {
                known = true;
                const int b = read_bool(value);
                if (b >= 0) *k.field = uint8_t(b);
                else duck_note(p, "invalid config.yaml boolean: " + key);
            }
        if (key == "MaxHashCacheEntries" || key == "MaxHashCacheVRAMUsageMB" || key == "MaxReplacementCacheVRAMUsage") {
            known = true;
            uint64_t v;
            if (!read_uint(value, 0xFFFFFFFFu, v)) {
                duck_note(p, "invalid config.yaml cache limit: " + key);
            } else if (key == "MaxHashCacheEntries") {
                // Larger requests are lowered to 4096 without a note.
                p.rect_hash_limit = std::min<uint64_t>(v, 4096);
            } else {
                // Converts MiB to bytes with a ceiling of 64 MiB: 63 gives 66060288, while 64 and
                // 100 both give 67108864.
                const uint64_t bytes = v <= 63 ? v * 1048576 : 67108864;
                if (key == "MaxHashCacheVRAMUsageMB") p.authoring_budget = bytes;
                else p.worker.budget = bytes;
            }
        }
        if (!known) duck_note(p, "unsupported config.yaml option: " + key);
    }
}
