// Host enhancement requests left by built-in plugins, read by the host when
// a session starts, and the live appliers the host registers.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "config/ir_presets.h"
#include "psx_host_enh.h"
#include "psx_mod_plugin.h"

namespace {

PsxHostEnhRequests s_requests{};
void (*s_live_applier)(int, int, int) = nullptr;
int (*s_resolution_applier)(int) = nullptr;
// Held apart from s_requests, so psx_host_enh_reset leaves it alone; it has its own reset below.
int32_t s_requested_lines = 0;

// Matches the whole text, case included; null and unknown words both give the fallback.
int word(const char* text, std::initializer_list<std::pair<const char*, int>> table, int otherwise) {
    if (!text) return otherwise;
    for (const auto& [w, v] : table)
        if (std::strcmp(text, w) == 0) return v;
    return otherwise;
}

// A whole base-10 integer (leading blanks and a sign allowed); false for
// anything else, the empty text included.
bool whole_int(const char* text, long& out) {
    if (!text || !text[0]) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number. The end checks refuse text such as "12x".
    errno = 0;
    out = std::strtol(text, &end, 10);
    return end != text && *end == 0 && errno == 0;
}

}  // namespace

extern "C" {

// Clears every request flag along with its values; the registered appliers stay in place.
void psx_host_enh_reset(void) { s_requests = PsxHostEnhRequests{}; }

// Values are stored unchecked, and a later call replaces an earlier one. The flag tells a request
// for zeros from no request; the other request functions work the same way.
void psx_host_enh_request_crt(int screen_kind, int scanlines, int strength) {
    s_requests.crt_requested = 1;
    s_requests.crt_screen_kind = screen_kind;
    s_requests.crt_scanlines = scanlines;
    s_requests.crt_scanline_strength = strength;
}

void psx_host_enh_request_image(int smoothing, int texture_filter, int fmv_filter) {
    s_requests.image_requested = 1;
    s_requests.image_smoothing = smoothing;
    s_requests.image_texture_filter = texture_filter;
    s_requests.image_fmv_filter = fmv_filter;
}

void psx_host_enh_request_audio(void) { s_requests.audio_requested = 1; }

void psx_host_enh_request_rewind(int depth, int interval) {
    s_requests.rewind_requested = 1;
    s_requests.rewind_depth = depth;
    s_requests.rewind_interval = interval;
}

void psx_host_enh_request_resolution(int lines) {
    s_requests.resolution_requested = 1;
    s_requests.resolution_lines = lines;
}

void psx_host_enh_requests(PsxHostEnhRequests* out) {
    if (out) *out = s_requests;
}

void psx_host_enh_set_live_applier(void (*fn)(int, int, int)) { s_live_applier = fn; }

// The applier returns nothing, so 1 means only that one was registered and called.
int psx_host_enh_apply_live(int a, int b, int c) {
    if (!s_live_applier) return 0;
    s_live_applier(a, b, c);
    return 1;
}

void psx_host_enh_set_resolution_applier(int (*fn)(int)) { s_resolution_applier = fn; }

// Gives 0 both when no applier is registered and when the applier itself reports 0.
int psx_host_enh_apply_resolution_live(int lines) {
    return s_resolution_applier && s_resolution_applier(lines) ? 1 : 0;
}

// In these word parsers -1 marks null or unknown text, which keeps it distinct from 0, a real
// choice in some of them.
int psx_host_enh_parse_screen_kind(const char* t) { return word(t, {{"crt", 1}, {"composite", 2}, {"trinitron", 3}}, -1); }
int psx_host_enh_parse_tristate(const char* t) { return word(t, {{"on", 1}, {"off", 0}}, -1); }
int psx_host_enh_parse_smoothing(const char* t) { return word(t, {{"smooth", 1}, {"sharp", 0}}, -1); }
int psx_host_enh_parse_texture_filter(const char* t) {
    return word(t, {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}}, -1);
}
int psx_host_enh_parse_fmv_filter(const char* t) {
    return word(t, {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}}, -1);
}

// Out-of-range numbers are not clamped: "100" gives 100, but "0", "101" and "7x" all give 50.
int psx_host_enh_parse_strength(const char* t) {
    long v = 0;
    return whole_int(t, v) && v >= 1 && v <= 100 ? int(v) : 50;
}

// Only the four listed depths pass; "75" gives 50 rather than the nearest depth.
int psx_host_enh_parse_rewind_depth(const char* t) {
    long v = 0;
    return whole_int(t, v) && (v == 50 || v == 100 || v == 150 || v == 200) ? int(v) : 50;
}

int psx_host_enh_parse_rewind_interval(const char* t) {
    long v = 0;
    return whole_int(t, v) && (v == 1 || v == 4 || v == 8 || v == 12) ? int(v) : 15;
}

int psx_host_enh_parse_internal_resolution(const char* t) {
    if (!t) return 0;
    for (const PsxIrPreset& p : k_psx_ir_presets)
        if (std::strcmp(t, p.token) == 0) return p.value;
    return 0;
}

// A refused count leaves the earlier request standing. Zero is accepted and stores the same value
// as the reset, while a negative number converted to unsigned lands far above 8192 and is refused.
int psx_mod_set_internal_resolution(unsigned lines) {
    if (lines != 0 && (lines < 120 || lines > 8192)) return 0;
    s_requested_lines = int32_t(lines);
    return 1;
}

int psx_mod_internal_resolution_request(void) { return s_requested_lines; }

void psx_mod_internal_resolution_reset(void) { s_requested_lines = 0; }

}  // extern "C"
