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
#include "psx_bus.h"

namespace {

constexpr int kMaxFields = 32;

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
    std::FILE* f = std::fopen(g_path, "r");
    if (!f) return n;
    g_dbg_fopen = true;
    int matched = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        const long long value = std::strtoll(eq + 1, nullptr, 0);
        if (std::strcmp(line, "format_version") == 0) {
            if (value > 1) {
                g_dbg_ver_bad = true;
                std::fclose(f);
                return n;
            }
            continue;
        }
        for (int i = 0; i < n; ++i) {
            if (std::strcmp(g_name[i], line) != 0) continue;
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
    std::fclose(f);
    g_dbg_matched = matched;
    g_have_file = matched > 0;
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
