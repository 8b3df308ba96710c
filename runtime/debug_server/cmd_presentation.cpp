// Presentation state and host input: the capture mark, the present image
// ring, render thread and frame generation, display settings, and host
// events fed by a client.
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "debug_server/cmd_text.h"
#include "diag/png_writer.h"
#include "framegen/fg_state.h"
#include "gpu_gl/gl_renderer.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "psx_code_integrity.h"
#include "psx_debug_hooks.h"
#include "psx_debug_host_events.h"
#include "psx_frame_count.h"
#include "psx_frame_history.h"
#include "psx_gpu_timeline.h"
#include "psx_present_image_ring.h"
#include "psx_report_file.h"
#include "psx_video_telemetry.h"

// Host services; absent in programs without the host frame loop.
extern "C" int psx_debug_display_aspect(unsigned num, unsigned den, int adaptive);
int psx_debug_window_size(int w, int h);
int psx_debug_toggle_key(int key, char* buf, int size);
int psx_host_pause_push(const char* reason);
void psx_host_pause_pop();
int psx_host_pause_depth();
int psx_debug_menu_host_json(char* buf, size_t size);
// The strength is a fraction, while clients of cmd_scanline speak in percent; the conversion is
// done there.
int psx_video_get_scanlines(float* out);
void psx_video_set_scanlines(int on, float strength);

namespace {

using ull = unsigned long long;

// The callbacks for keys, buttons and the mouse. They are null until debug_server_set_host_events
// fills them in, so each is tested before it is called.
DebugHostEvents s_host_events{};

// A missing op counts as status. Mark and release act first and then fall through to the same
// reply, so the client sees the state after its change; an unknown op changes nothing.
void cmd_capture_mark(int id, const char* line) {
    char op[16] = "status";
    json_get_str(line, "op", op, sizeof op);
    if (std::strcmp(op, "mark") == 0) {
        debug_server_capture_mark();
    } else if (std::strcmp(op, "release") == 0) {
        // The flag and both rings are released together. With one ring left out, the reply would
        // say frozen 0 while that ring was still held.
        s_capture_frozen = 0;
        present_image_ring_set_frozen(0);
        gpu_timeline_set_frozen(0);
    } else if (std::strcmp(op, "status") != 0) {
        return send_error(id, "op must be status|mark|release");
    }
    // This system keeps no GP0 command ring: its span stays empty.
    gl_renderer_render_thread_sync("display_ring");
    // Read after the render thread sync; taken earlier, the span could miss work that thread has
    // not finished.
    uint32_t lo = 0, hi = 0;
    display_ring_span(&lo, &hi);
    char wide[1100];
    json_escape(s_capture_wide_path, wide, sizeof wide);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%llu,\"wide_path\":\"%s\","
                          "\"wide_ok\":%d,\"display_ring\":[%u,%u],\"gp0_ring\":[%u,%u],\"frame\":%llu}",
                          id, s_capture_frozen, ull(s_capture_mark_frame), ull(s_capture_mark_count), wide,
                          s_capture_wide_ok, lo, hi, 0u, 0u, ull(s_frame_count));
}

// The ring is addressed in two ways, by frame number and by sequence number, and the reply gives
// the span of both so that a client can choose a valid key for cmd_present_image_ring_get.
void cmd_present_image_ring_stats(int id, const char*) {
    gl_renderer_render_thread_sync("present_image_ring");
    int lo = 0, hi = 0, count = 0, slo = 0, shi = 0;
    present_image_ring_span(&lo, &hi, &count);
    present_image_ring_sequence_span(&slo, &shi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,"
                          "\"newest_sequence\":%u,\"frozen\":%d,\"capacity\":%d,\"height\":%d}",
                          id, unsigned(lo), unsigned(hi), count, unsigned(slo), unsigned(shi),
                          present_image_ring_frozen(), PRESENT_IMAGE_RING_ENTRIES, PRESENT_IMAGE_RING_ROWS);
}

// Looks the image up, writes it as a PNG under the client's path and reports its size. The
// sequence number wins when both keys are given.
void cmd_present_image_ring_get(int id, const char* line) {
    gl_renderer_render_thread_sync("present_image_ring");
    const int frame = json_get_int(line, "frame", -1), sequence = json_get_int(line, "sequence", -1);
    char path[512];
    // The path is checked before the ring is asked, so this error returns while there is no pixel
    // buffer to release.
    if ((frame < 0 && sequence < 0) || !json_get_str(line, "path", path, sizeof path))
        return send_error(id, "need frame or sequence and path");
    // The lookup hands over a heap buffer that belongs to this function and goes back through
    // std::free.
    uint8_t* rgb = nullptr;
    int w = 0, h = 0, found_frame = frame;
    // A lookup by sequence writes the matching frame number to found_frame; a lookup by frame
    // leaves the requested number there. The check above means that frame is not negative when
    // sequence is.
    const int found = sequence >= 0 ? present_image_ring_get_sequence_rgb(sequence, &rgb, &w, &h, &found_frame)
                                    : present_image_ring_get_rgb(frame < 0 ? 0 : frame, &rgb, &w, &h);
    if (!found || !rgb) return send_error(id, "image not in presented-image ring");
    // A name a client sent: created below the diagnostics folder only.
    const int fd = psx_report_create_below(path);
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    // A successful fdopen takes over the descriptor and fclose then closes it. After a failed one
    // it is still ours and has to be closed here.
    if (!f && fd >= 0) close(fd);
    const bool ok = f && png_write_rgb(f, rgb, unsigned(w), unsigned(h)) != 0;
    if (f && std::fclose(f) != 0) (void)0;
    // Released before ok is tested, so the error path does not leak the pixels.
    std::free(rgb);
    if (!ok) return send_error(id, "png write failed");
    // The sequence is echoed as requested, so it is negative when the image was found by frame.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%d,\"width\":%d,\"height\":%d}", id,
                          unsigned(found_frame), sequence, w, h);
}

// The renderer writes bare members without braces, which are placed after "ok". With nothing
// written, "active":0 stands in, because a comma followed by a closing brace would not be JSON.
void cmd_render_thread(int id, const char*) {
    char buf[4096] = "";
    const int n = gl_renderer_render_thread_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, n > 0 && buf[0] ? buf : "\"active\":0");
}

void cmd_frame_gen(int id, const char*) {
    char buf[4096] = "";
    const int n = gl_renderer_frame_gen_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, n > 0 && buf[0] ? buf : "\"enabled\":0");
}

// Some names in the reply differ from the fields: entries is bodies, clean is verdict_equal,
// mismatch is verdict_differs and verifies is verifications.
void cmd_kernel_bless(int id, const char*) {
    PsxKernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                          "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
                          id, ull(s.bodies), ull(s.verdict_equal), ull(s.verdict_differs), ull(s.native_hits),
                          ull(s.verifications), ull(s.invalidations), ull(s.patch_ranges), ull(s.patch_skips));
}

void cmd_display_aspect(int id, const char* line) {
    const int num = json_get_int(line, "num", -1), den = json_get_int(line, "den", -1);
    const int adaptive = json_get_int(line, "adaptive", 0);
    // Negative terms, which include missing ones, are refused before the casts: -1 as unsigned
    // would be 4,294,967,295.
    if (num < 0 || den < 0 ||
        !psx_debug_display_aspect(unsigned(num), unsigned(den), adaptive))
        return send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den,
                          adaptive != 0);
}

// A missing window_ms or reset is passed on as 0. The telemetry writes bare members, so an empty
// buffer needs the "frames":0 member.
void cmd_perf(int id, const char* line) {
    char buf[512] = "";
    psx_video_telemetry_cadence_json(json_get_int(line, "window_ms", 0), json_get_int(line, "reset", 0), buf,
                                     sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf[0] ? buf : "\"frames\":0");
}

void cmd_hd_uploads(int id, const char* line) {
    static char list[16384];
    // The list is static and keeps the text of the last call, so it is emptied before each use. It
    // is sent only when the count is positive; a negative count is reported as 0 with an empty
    // list.
    list[0] = 0;
    const int n = gpu_hd_textures_debug_uploads_at(json_get_int(line, "x", 0), json_get_int(line, "y", 0), list,
                                                   sizeof list);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[%s]}", id, n > 0 ? n : 0,
                          n > 0 ? list : "");
}

// No range is checked here: missing values go to the host as -1, and it is the host function that
// refuses them. The reply repeats the requested size, not one read back.
void cmd_window_size(int id, const char* line) {
    const int w = json_get_int(line, "w", -1), h = json_get_int(line, "h", -1);
    if (!psx_debug_window_size(w, h))
        return send_error(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

void cmd_debug_key(int id, const char* line) {
    int key = -1;
    char state[256] = "";
    bool ok = false;
    if (cmd_int(line, "key", &key)) {
        int code = -1;
        // Digits become their character codes, so 7 gives 55. Keys 110 to 112 give 98 to 100. For
        // other keys the code stays -1, the host is not called and the reply says "ok":false.
        if (key >= 0 && key <= 9) code = '0' + key;
        else if (key >= 110 && key <= 112) code = key - 12;
        if (code >= 0) {
            ok = psx_debug_toggle_key(code, state, sizeof state) != 0;
        }
    }
    // Quotes and backslashes are turned into apostrophes before the escaping, so the client sees
    // apostrophes in their place.
    for (char* p = state; *p; ++p)
        if (*p == '"' || *p == '\\') *p = '\'';
    char esc[600];
    json_escape(state, esc, sizeof esc);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"state\":\"%s\"}", id, cmd_bool(ok), esc);
}

// 1 pushes a pause under the reason "debug" and 0 pops one; another value or none only reports the
// depth. A refused push gives "ok":false, while a pop has no result to report.
void cmd_host_pause(int id, const char* line) {
    int on = -1;
    bool ok = true;
    if (cmd_int(line, "on", &on)) {
        if (on == 0) psx_host_pause_pop();
        else if (on == 1) ok = psx_host_pause_push("debug");
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"depth\":%d}", id, cmd_bool(ok),
                          psx_host_pause_depth());
}

// Shared by the key and button commands. A missing name is passed on as an empty string, and a
// null callback gives "ok":false.
void host_event(int id, const char* line, int (*push)(const char*, int)) {
    char name[64] = "";
    json_get_str(line, "name", name, sizeof name);
    bool ok = false;
    int down;
    if (push) {
        // With down given, one press or release is sent. Without it, or with a negative one, both
        // are sent; the single & makes both calls run even if one is refused.
        if (cmd_int(line, "down", &down) && down >= 0) ok = push(name, down != 0) != 0;
        else ok = (push(name, 1) != 0) & (push(name, 0) != 0);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, cmd_bool(ok));
}

// The callback is read at each command, so one that is installed later works from the next command
// on.
void cmd_host_key(int id, const char* line) { host_event(id, line, s_host_events.key); }
void cmd_host_button(int id, const char* line) { host_event(id, line, s_host_events.button); }

// Missing values count as 0, so a command that gives only wheel also sends the position 0,0.
void cmd_host_mouse(int id, const char* line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0), wheel = json_get_int(line, "wheel", 0);
    const bool ok = s_host_events.mouse && s_host_events.mouse(float(x), float(y), wheel) != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s}", id, cmd_bool(ok));
}

void cmd_menu_host(int id, const char*) {
    char buf[768] = "";
    psx_debug_menu_host_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf[0] ? buf : "\"provider\":null,\"attached\":0");
}

void cmd_scanline(int id, const char* line) {
    const int on = json_get_int(line, "on", -1), pct = json_get_int(line, "pct", -1);
    float strength = 0.0f;
    int current = psx_video_get_scanlines(&strength);
    if (on >= 0 || pct >= 0) {
        // What the client leaves out keeps its current value, and so does the strength when pct is
        // above 100. With pct 35 alone, the switch stays as it is and the strength becomes 0.35.
        psx_video_set_scanlines(on < 0 ? current : on != 0, pct >= 0 && pct <= 100 ? float(pct) / 100.0f : strength);
        // Read back so that the reply shows what the host holds rather than what was asked for.
        // Adding 0.5 below rounds to the nearest percent, where a bare cast would cut 34.9999 to
        // 34.
        current = psx_video_get_scanlines(&strength);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, current,
                          int(strength * 100.0f + 0.5f));
}

}  // namespace

// Copies the table, so the caller's struct need not outlive the call. A null pointer clears the
// callbacks.
extern "C" void debug_server_set_host_events(const DebugHostEvents* events) {
    s_host_events = events ? *events : DebugHostEvents{};
}

// The handlers are local to this file, so other files reach them only through this table.
extern const DebugCommand kDebugCommandsPresentation[] = {
    {"capture_mark", cmd_capture_mark},
    {"present_image_ring_stats", cmd_present_image_ring_stats},
    {"render_thread", cmd_render_thread},
    {"frame_gen", cmd_frame_gen},
    {"present_image_ring_get", cmd_present_image_ring_get},
    {"kernel_bless", cmd_kernel_bless},
    {"display_aspect", cmd_display_aspect},
    {"perf", cmd_perf},
    {"hd_uploads", cmd_hd_uploads},
    {"window_size", cmd_window_size},
    {"debug_key", cmd_debug_key},
    {"host_pause", cmd_host_pause},
    {"host_key", cmd_host_key},
    {"host_button", cmd_host_button},
    {"menu_host", cmd_menu_host},
    {"host_mouse", cmd_host_mouse},
    {"scanline", cmd_scanline},
    {nullptr, nullptr},
};
