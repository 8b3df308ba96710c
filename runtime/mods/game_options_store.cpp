// Game settings that live only in guest RAM, kept across runs: read from
// guest RAM at exit into a small values file, and handed back at the next
// start to the code that initialises each field.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mods/game_options_store.h"
#include "platform/atomic_file.h"
#include "platform/json_text.h"
#include "platform/move_aside.h"
#include "platform/start_file.h"
#include "platform/regular_file.h"
#include "platform/text_lines.h"
#include "psx_bus.h"

namespace {

constexpr int kMaxFields = 32;
// Far above what the writer makes (a short line per field).
constexpr int64_t kMaxFileBytes = 64 * 1024;

int g_count = 0;
char g_path[1024] = "";
uint32_t g_addr[kMaxFields];
uint8_t g_size[kMaxFields];
char g_name[kMaxFields][32];
int32_t g_vmin[kMaxFields], g_vmax[kMaxFields];
int32_t g_loaded[kMaxFields];
bool g_loaded_valid[kMaxFields];
bool g_have_file = false;
bool g_dbg_fopen = false;
int g_dbg_matched = 0, g_dbg_rejected = 0;
bool g_dbg_ver_bad = false;

uint32_t current_value(int i) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < g_size[i]; ++b) v |= (psx_read_byte(g_addr[i] + b) & 0xFFu) << (8 * b);
    return v;
}

// The values file of an earlier run. One the program cannot use (none of
// its lines names a field, a newer program's, not a file at all) is never
// the game's problem: the game keeps its own values, and the file is set
// aside (so the save at exit cannot lose it) or, when it is no file, left.
void read_values(int n) {
    std::string text;
    psx::FileIdentity read_from;
    const psx::StartFile::Status found = psx::read_player_record(
        g_path, kMaxFileBytes, "an options file", "the game starts with its own option values", text, &read_from);
    if (found == psx::StartFile::Missing) return;  // none yet
    g_dbg_fopen = true;
    if (found != psx::StartFile::Read) return;
    int matched = 0, named = 0;
    long long newer = 0;
    for (std::string line : psx::split_lines(text)) {
        if (newer) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq);
        const long long value = std::strtoll(line.c_str() + eq + 1, nullptr, 0);
        if (name == "format_version") {
            ++named;
            if (value > 1) newer = value;
            continue;
        }
        for (int i = 0; i < n; ++i) {
            if (name != g_name[i]) continue;
            ++named;
            const int32_t v = int32_t(value);
            if (v < g_vmin[i] || v > g_vmax[i]) {
                ++g_dbg_rejected;
            } else {
                g_loaded[i] = v;
                g_loaded_valid[i] = true;
                ++matched;
            }
            break;
        }
    }
    if (newer) {
        g_dbg_ver_bad = true;
        for (int i = 0; i < n; ++i) g_loaded_valid[i] = false;
        g_dbg_rejected = 0;
        psx::move_aside_unusable(g_path, read_from, "was written by a newer version of the game (format_version " +
                                                        std::to_string(newer) + ")");
        return;
    }
    g_dbg_matched = matched;
    g_have_file = matched > 0;
    if (!named) psx::move_aside_unusable(g_path, read_from, text.empty() ? "is empty" : "names none of the game's options");
}

}  // namespace

extern "C" {

int game_options_configure(const char* path, const unsigned* addrs, const unsigned char* sizes,
                           const char* const* names, const int* mins, const int* maxs, int count) {
    g_count = 0;
    if (!path || count <= 0) return 0;
    std::snprintf(g_path, sizeof g_path, "%s", path);
    const int n = count < kMaxFields ? count : kMaxFields;
    for (int i = 0; i < n; ++i) {
        g_addr[i] = addrs[i];
        g_size[i] = sizes[i] == 2 ? 2 : 1;
        std::snprintf(g_name[i], sizeof g_name[i], "%s", names[i] ? names[i] : "f");
        g_vmin[i] = mins ? mins[i] : INT_MIN;
        g_vmax[i] = maxs ? maxs[i] : INT_MAX;
        g_loaded_valid[i] = false;
    }
    g_count = n;
    g_have_file = g_dbg_fopen = g_dbg_ver_bad = false;
    g_dbg_matched = g_dbg_rejected = 0;
    read_values(n);
    return n;
}

unsigned psx_game_option_store(unsigned address, unsigned value) {
    if (!g_have_file) return value;
    for (int i = 0; i < g_count; ++i)
        if (((g_addr[i] ^ address) & 0x1FFFFFFFu) == 0) return g_loaded_valid[i] ? unsigned(g_loaded[i]) : value;
    return value;
}

void game_options_save_now(void) {
    if (g_count <= 0) return;
    uint32_t values[kMaxFields];
    bool all_zero = true;
    for (int i = 0; i < g_count; ++i) {
        values[i] = current_value(i);
        all_zero = all_zero && values[i] == 0;
    }
    if (all_zero && !g_have_file) return;
    std::string text = "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n";
    for (int i = 0; i < g_count; ++i) text += std::string(g_name[i]) + "=" + std::to_string(values[i]) + "\n";
    // Replaced whole: a crash while writing leaves the previous file.
    psx::atomic_write_file(g_path, text, nullptr);
}

int game_options_debug_json(char* buf, int size) {
    if (!buf || size < 1) return 0;
    std::string path = g_path;
    for (char& c : path)
        if (c == '\\') c = '/';
    char head[1400];
    std::snprintf(head, sizeof head,
                  "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,\"version_rejected\":%d,"
                  "\"format_version\":%d,\"path\":\"",
                  g_count, g_have_file ? 1 : 0, g_dbg_fopen ? 1 : 0, g_dbg_matched, g_dbg_rejected, g_dbg_ver_bad ? 1 : 0, 1);
    std::string out = std::string(head) + psx::json_escape(path.c_str()) + "\",\"fields\":[";
    // The whole text is composed, so its length tells a caller the buffer
    // a cut one would have needed.
    for (int i = 0; i < g_count; ++i) {
        // The escaped name can take six bytes for each of its own: it goes in
        // whole, never cut inside an escape.
        char rest[192];
        std::snprintf(rest, sizeof rest, "\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
                      g_addr[i], g_size[i], g_vmin[i], g_vmax[i], unsigned(g_loaded[i]), g_loaded_valid[i] ? 1 : 0,
                      current_value(i));
        out += std::string(i ? "," : "") + "{\"name\":\"" + psx::json_escape(g_name[i]) + rest;
    }
    out += "]}";
    std::snprintf(buf, size_t(size), "%s", out.c_str());
    return int(out.size());
}

}  // extern "C"
