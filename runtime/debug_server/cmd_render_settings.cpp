// Render settings: live settings of the OpenGL renderer and the current
// back end, and its VRAM copy compared with the emulated VRAM.
#include <cstring>
#include <vector>

#include "debug_server/cmd_text.h"
#include "gpu/gpu_renderer.h"
#include "gpu_gl/gl_debug.h"
#include "gpu_gl/gl_interp.h"
#include "gpu_gl/gl_renderer.h"

namespace {

using ull = unsigned long long;

// The member when it is there with a value of 0 or more.
bool setting(const char* line, const char* key, int* v) { return cmd_int(line, key, v) && *v >= 0; }

void cmd_post_aa(int id, const char* line) {
    int v;
    if (setting(line, "mode", &v)) gl_renderer_set_post_aa(unsigned(v));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id,
                          gl_renderer_post_aa(), ull(gl_renderer_post_aa_passes()), gl_renderer_post_aa_gpu_us());
}

void cmd_post_shader(int id, const char* line) {
    char path[512];
    if (json_get_str(line, "path", path, sizeof path)) gl_renderer_set_post_shader(path);
    char diag[1536] = "";
    const int n = gl_renderer_post_shader_debug(diag, sizeof diag);
    if (n < 0 || size_t(n) >= sizeof diag) return send_error(id, "post shader diagnostics exceed response capacity");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id, gl_renderer_post_shader_loaded(),
                          diag[0] ? diag : "\"path\":\"\",\"status\":\"\",\"uniforms\":{}");
}

void cmd_fmv_chroma(int id, const char* line) {
    int v;
    if (setting(line, "on", &v)) gl_renderer_set_fmv_chroma_smoothing(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id,
                          gl_renderer_fmv_chroma_smoothing(), ull(gl_renderer_fmv_chroma_frames()));
}

void cmd_texture_lod(int id, const char* line) {
    int mode = json_get_int(line, "mode", -1), aniso = json_get_int(line, "aniso", -1);
    if (mode >= 0 || aniso >= 0) {
        if (mode < 0) mode = gl_renderer_texture_lod();
        if (aniso < 0) aniso = gl_renderer_anisotropy();
        gl_renderer_set_texture_lod(mode, aniso);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl_renderer_texture_lod(),
                          gl_renderer_anisotropy());
}

void cmd_accurate_blending(int id, const char* line) {
    int v;
    if (setting(line, "on", &v)) gl_renderer_set_accurate_blending(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_accurate_blending());
}

void cmd_texture_filter(int id, const char* line) {
    int v;
    if (setting(line, "mode", &v)) gr_set_texture_filter(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gr_texture_filter());
}

// Bloom reads its numbers after the first colon that follows the quoted
// name; no such colon, or no member: -1.
float bloom_key(const char* line, const char* key) {
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, "\"%s\"", key);
    const char* p = std::strstr(line, pattern);
    if (!p) return -1.0f;
    p = std::strchr(p + std::strlen(pattern), ':');
    return p ? std::strtof(p + 1, nullptr) : -1.0f;
}

void cmd_bloom(int id, const char* line) {
    GlBloomDebug d{};
    gl_renderer_bloom_debug(bloom_key(line, "strength"), bloom_key(line, "threshold"), 0, &d);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":%llu,"
                          "\"us_mean\":%.1f,\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
                          id, double(d.strength), double(d.threshold), ull(d.runs), 0ull, 0.0, 0ull, 0.0,
                          ull(d.reused));
}

void cmd_dithering(int id, const char* line) {
    int v;
    if (setting(line, "mode", &v)) gl_renderer_set_dithering(v == 1 || v == 2 ? v : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_dithering());
}

void cmd_gl_ws_ablate(int id, const char* line) {
    int v;
    if (setting(line, "mode", &v)) gl_renderer_set_ws_ablate(unsigned(v));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_get_ws_ablate());
}

void cmd_gl_interp(int id, const char*) {
    int enabled = 0, suspended = 0, history = 0, source = 0, flip = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0, captures = 0, duplicates = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&source, &flip, &captures, &duplicates);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                          "\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,"
                          "\"duplicates\":%llu}",
                          id, enabled, suspended, history, host_hz, target_hz, ull(swaps), source ? "flip" : "vblank",
                          unsigned(flip), ull(captures), ull(duplicates));
}

void cmd_gl_wide_fast(int id, const char* line) {
    int v;
    if (setting(line, "on", &v)) gl_renderer_set_wide_fast(v);
    int queue = 0, full_stencil = 0;
    gl_renderer_wide_queue_switches(&queue, &full_stencil);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"queue\":%d,\"full_stencil\":%d}", id,
                          gl_renderer_get_wide_fast(), queue, full_stencil);
}

void cmd_gl_texwin_batch(int id, const char* line) {
    int v;
    if (setting(line, "on", &v)) gl_renderer_set_texture_window_batching(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_texture_window_batching());
}

// A row with nothing to do: it still answers {"ok":true}, as every request
// is answered with one line, so that no client reads a connection that
// closes with nothing sent.
void cmd_synth_recurse(int id, const char*) { send_ok(id); }

void cmd_gl_fbo_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    const int w = cmd_int_clamped(line, "w", 8, 1, 128), h = cmd_int_clamped(line, "h", 1, 1, 128);
    static uint16_t pixels[128 * 128];
    if (x < 0 || y < 0 || int64_t(x) + w > 1024 || int64_t(y) + h > 512 || !gl_renderer_fbo_peek(x, y, w, h, pixels))
        return send_error(id, "GL pipeline inactive or rect out of range");
    int dirty = 0;
    int32_t pending[5] = {}, pack[5] = {};
    gl_renderer_diag(&dirty, pending, pack);
    CmdText hex;
    if (!hex.alloc(size_t(w) * size_t(h) * 4 + 1)) return send_error(id, "alloc failed");
    for (int i = 0; i < w * h; ++i) hex.add("%04x", pixels[i]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
                          "\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}",
                          id, x, y, w, h, dirty, pending[0], pending[1], pending[2], pending[3], pending[4], pack[0],
                          pack[1], pack[2], pack[3], pack[4], hex.c_str());
}

void cmd_gl_vram_diff(int id, const char*) {
    int32_t count = 0, box[4] = {1024, 512, -1, -1}, pos[16] = {};
    uint16_t values[16] = {};
    const int r = gl_renderer_vram_diff(&count, box, pos, values);
    if (r <= 0) return send_error(id, "GL pipeline inactive");
    int dirty = 0;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    char samples[512] = "";
    size_t len = 0;
    for (int i = 0; i < r - 1 && i < 8; ++i)
        len += size_t(std::snprintf(samples + len, sizeof samples - len, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]",
                                    i ? "," : "", pos[2 * i], pos[2 * i + 1], values[2 * i], values[2 * i + 1]));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                          "\"samples_xy_fbo_cpu\":[%s]}",
                          id, unsigned(count), box[0], box[1], box[2], box[3], dirty, samples);
}

}  // namespace

extern const DebugCommand kDebugCommandsRenderSettings[] = {
    {"post_aa", cmd_post_aa},
    {"post_shader", cmd_post_shader},
    {"fmv_chroma", cmd_fmv_chroma},
    {"texture_lod", cmd_texture_lod},
    {"accurate_blending", cmd_accurate_blending},
    {"texture_filter", cmd_texture_filter},
    {"bloom", cmd_bloom},
    {"dithering", cmd_dithering},
    {"gl_ws_ablate", cmd_gl_ws_ablate},
    {"gl_interp", cmd_gl_interp},
    {"gl_wide_fast", cmd_gl_wide_fast},
    {"gl_texwin_batch", cmd_gl_texwin_batch},
    {"synth_recurse", cmd_synth_recurse},
    {"gl_fbo_peek", cmd_gl_fbo_peek},
    {"gl_vram_diff", cmd_gl_vram_diff},
    {nullptr, nullptr},
};
