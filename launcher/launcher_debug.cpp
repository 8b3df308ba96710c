/*
 * Drives the launcher from a script of commands separated by semicolons, taken from an environment
 * variable, and writes screenshots. launcher_debug_init splits the script in place, and
 * launcher_debug_step then runs at most one command per call, so the frame loop sets the pace.
 * Commands act by pushing SDL events, which take the same way as real input, or by calling the
 * model directly. The position in the script is kept in globals and survives from one launcher to
 * the next in the same process.
 */
#include "launcher/launcher_debug.h"
#include "psx_fatal.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "platform/atomic_file.h"
#include "ui/menu_keys.h"
#include "platform/written_file.h"

// The PNG encoder to memory that the stb library exports.
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x, int y, int n,
                                               int* out_len);

namespace {

// g_cmds points into this buffer, so it must stay unchanged for as long as the script runs.
char g_script[8192];
char* g_cmds[256];
int g_cmd_count = 0, g_cmd_index = 0, g_wait_frames = 0;
bool g_active = false;
char g_text[256];
// A path here means that a dump of texts has been asked for and not yet done; empty means none is
// wanted.
char g_texts_path[512];

Uint32 window_id(const LauncherPlatform* p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

bool starts(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The key goes down with the modifiers held and comes up with none.
void push_key(const LauncherPlatform* p, SDL_Keycode key, Uint16 mod) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    e.key.windowID = window_id(p);
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    // The scancode has to be filled in too: ImGui's key state and the captured bindings go by it,
    // while hotkeys go by the key symbol.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
    // Press and release land in the queue together; pump_events holds the release back a frame so
    // that the key is noticed.
    e.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    e.key.keysym.mod = KMOD_NONE;
    SDL_PushEvent(&e);
}

// "ctrl+a", "shift+end": the modifiers in front of the key's name.
SDL_Keycode key_with_modifiers(const char* name, Uint16& mod) {
    mod = KMOD_NONE;
    static const struct {
        const char* prefix;
        Uint16 mod;
    } mods[] = {{"ctrl+", KMOD_LCTRL}, {"shift+", KMOD_LSHIFT}, {"alt+", KMOD_LALT}};
    // Goes round until no prefix matches, so they combine in any order: "ctrl+shift+end" gives
    // both modifiers and leaves "end".
    for (bool more = true; more;) {
        more = false;
        for (const auto& m : mods)
            if (starts(name, m.prefix)) {
                mod |= m.mod;
                name += std::strlen(m.prefix);
                more = true;
            }
    }
    return std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
}

// SDL 2 text events hold at most 31 bytes: longer text goes out in pieces,
// never splitting a UTF-8 sequence.
void push_text(const LauncherPlatform* p, const char* text) {
    lm_copy(g_text, sizeof g_text, text);
    const size_t n = std::strlen(g_text);
    for (size_t at = 0; at < n;) {
        // Starts from the largest piece and shrinks it while the next piece would begin inside a
        // character. With 30 ASCII bytes before a two-byte character, 31 is cut to 30 and the
        // character opens the next piece.
        size_t len = n - at < 31 ? n - at : 31;
        while (len > 0 && at + len < n && (static_cast<unsigned char>(g_text[at + len]) & 0xC0) == 0x80) --len;
        // Only a run of stray continuation bytes shrinks the piece to nothing; one byte is sent
        // then, so that the loop moves on.
        if (len == 0) len = 1;
        SDL_Event e;
        // The cleared event also supplies the terminating zero, as at most 31 of the 32 text bytes
        // are filled.
        std::memset(&e, 0, sizeof e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_id(p);
        std::memcpy(e.text.text, g_text + at, len);
        SDL_PushEvent(&e);
        at += len;
    }
}

// Takes window coordinates, which pump_events divides by the content scale. The real pointer is
// moved as well, and the pushed events do the clicking: motion, press, release, all seen in one
// frame thanks to the mouse latch.
void push_click(const LauncherPlatform* p, float x, float y) {
    if (p && p->window) SDL_WarpMouseInWindow(p->window, int(x), int(y));
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id(p);
    e.motion.x = int(x);
    e.motion.y = int(y);
    SDL_PushEvent(&e);
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = window_id(p);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = int(x);
    e.button.y = int(y);
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

// Sends press and release together. A pad capture already ends on the press. Numbers outside 0 to
// 31 are ignored.
void push_pad_button(int button) {
    if (button < 0 || button > 31) return;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = 42;
    e.cbutton.button = Uint8(button);
    e.cbutton.state = SDL_PRESSED;
    SDL_PushEvent(&e);
    e.type = SDL_CONTROLLERBUTTONUP;
    e.cbutton.state = SDL_RELEASED;
    SDL_PushEvent(&e);
}

// The limits are those of SDL's six axes and of a signed 16-bit value. A pad capture reacts only
// to values beyond 16000 either way.
void push_pad_axis(int axis, int value) {
    if (axis < 0 || axis > 5 || value < -32768 || value > 32767) return;
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = 42;
    e.caxis.axis = Uint8(axis);
    e.caxis.value = Sint16(value);
    SDL_PushEvent(&e);
}

// Runs the next command if nothing holds it back. Returns 1 when the script is over, by "quit" or
// by running out, and 0 in all other cases.
int step(LauncherPlatform* p, LauncherModel* m, bool with_model) {
    // Once the model has a launch request no more commands are taken, which leaves the rest of the
    // script to the next launcher.
    if (!g_active || (with_model && m && m->launch_request != 0)) return 0;
    // "wait:3" uses one call itself, the next three calls count down here, and the command after
    // it runs on the fourth.
    if (g_wait_frames > 0) {
        --g_wait_frames;
        return 0;
    }
    if (g_cmd_index >= g_cmd_count) return 1;
    const char* c = g_cmds[g_cmd_index];
    // Commands that work without a model. Any other one holds the script at its place until a call
    // brings a model.
    const bool model_free = starts(c, "size:") || starts(c, "click:") || starts(c, "key:") || starts(c, "text:") ||
                            starts(c, "clip:") || starts(c, "wait:") || starts(c, "shot:") || starts(c, "texts:") ||
                            starts(c, "until:") || std::strcmp(c, "quit") == 0;
    if (!with_model && !model_free) return 0;
    // "jobs": wait until the launcher's prepare job (generate, rebuild, ...) has ended.
    if (std::strcmp(c, "jobs") == 0 && m && m->job_running) return 0;
    // "until:FILE": wait until the file is there (what another program does
    // meanwhile, keys it sends the window, comes before the next command).
    if (starts(c, "until:") && access(c + 6, F_OK) != 0) return 0;
    // The position moves only after the checks above have passed; a command that has to wait is
    // looked at again on the next call.
    ++g_cmd_index;
    if (starts(c, "view:")) {
        static const struct {
            const char* name;
            int view;
        } views[] = {{"dashboard", 0}, {"settings", 1}, {"controller", 2}, {"mods", 4}, {"assist_tools", 5}, {"credits", 6},
                     {"netplay_mode", 8}, {"netplay", 3}, {"lobby", 7}};
        for (const auto& v : views)
            if (std::strcmp(c + 5, v.name) == 0) {
                if (v.view == 3) m->lobby_list_requested = false;
                launcher_model_set_view(m, v.view);
            }
    } else if (starts(c, "menus:")) {
        // The launcher's questions, boxes and browser, with the keys each
        // shows and what the rule of keys answered them so far.
        const std::string list = psx_menu_surfaces_json("launcher", m) + "\n";
        const bool ok = psx::atomic_write_file(c + 6, list, nullptr);
        std::fprintf(stderr, ok ? "[dbg] menus -> %s\n" : "[dbg] menus FAILED -> %s\n", c + 6);
    } else if (starts(c, "open:")) {
        PsxMenuSurface* s = psx_menu_surface(c + 5);
        // This reason is printed unless the box's own open function replaces it. A box that
        // belongs to another window counts as unknown.
        std::string why = "no such question or box of the launcher";
        if (s && std::strcmp(s->window, "launcher") == 0 && s->open && s->open(m, &why))
            std::fprintf(stderr, "[dbg] open %s\n", c + 5);
        else
            std::fprintf(stderr, "[dbg] open %s FAILED: %s\n", c + 5, why.c_str());
    } else if (starts(c, "player:")) {
        const int n = std::atoi(c + 7);
        // Counts from 0 and is clamped: "player:9" selects 7 and "player:-1" selects 0.
        m->config_player = n < 0 ? 0 : n > 7 ? 7 : n;
    } else if (starts(c, "capbtn:")) {
        launcher_model_begin_capture(m, std::atoi(c + 7));
    } else if (starts(c, "cappad:")) {
        launcher_model_begin_pad_capture(m, std::atoi(c + 7));
    } else if (starts(c, "padbutton:")) {
        push_pad_button(std::atoi(c + 10));
    } else if (starts(c, "padaxis:")) {
        int a = 0, v = 0;
        // Both numbers are needed, as in "padaxis:1,-20000"; otherwise nothing is sent.
        if (std::sscanf(c + 8, "%d,%d", &a, &v) == 2) push_pad_axis(a, v);
    } else if (starts(c, "caphk:")) {
        launcher_model_begin_hk_capture(m, std::atoi(c + 6));
    } else if (starts(c, "size:")) {
        int w = 0, h = 0;
        if (std::sscanf(c + 5, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && p->window) {
            SDL_SetWindowSize(p->window, w, h);
            // Refreshed at once, so a command that follows works with the new size.
            launcher_platform_refresh_metrics(p);
        }
    } else if (starts(c, "click:")) {
        float x = 0, y = 0;
        if (std::sscanf(c + 6, "%f,%f", &x, &y) == 2) push_click(p, x, y);
    } else if (starts(c, "key:")) {
        const char* name = c + 4;
        Uint16 mod = KMOD_NONE;
        const SDL_Keycode k = key_with_modifiers(name, mod);
        if (k == SDLK_UNKNOWN)
            std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        else
            push_key(p, k, mod);
    } else if (starts(c, "text:")) {
        push_text(p, c + 5);
    } else if (starts(c, "clip:")) {
        SDL_SetClipboardText(c + 5);
    } else if (starts(c, "wait:")) {
        g_wait_frames = std::atoi(c + 5);
    } else if (starts(c, "shot:")) {
        launcher_capture_png(c + 5, p ? p->pixel_width : 0, p ? p->pixel_height : 0);
    } else if (starts(c, "texts:")) {
        // Only notes the path. The file is opened when launcher_debug_texts_begin is next called.
        lm_copy(g_texts_path, sizeof g_texts_path, c + 6);
    } else if (std::strcmp(c, "jobs") == 0 || starts(c, "until:")) {
    } else if (std::strcmp(c, "quit") == 0) {
        return 1;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
    }
    return 0;
}

}  // namespace

void launcher_debug_init() {
    // The launcher shown again in the same process (the game returned to
    // it) goes on with the script where the last one left it.
    static bool s_loaded = false;
    // The flag is set only after a script was found, so without one the variable is looked up
    // again each time a launcher starts.
    if (s_loaded) return;
    const char* v = SDL_getenv("ZOV_SCRIPT");
    if (!v || !*v) return;
    s_loaded = true;
    lm_copy(g_script, sizeof g_script, v);
    g_cmd_count = 0;
    char* s = g_script;
    // Cuts the text at each semicolon, drops leading spaces and skips empty pieces: "wait:5;
    // ;quit" makes two commands. Pieces beyond 256 are left out.
    while (*s && g_cmd_count < 256) {
        char* end = std::strchr(s, ';');
        if (end) *end = 0;
        while (*s == ' ') ++s;
        if (*s) g_cmds[g_cmd_count++] = s;
        if (!end) break;
        s = end + 1;
    }
    g_active = g_cmd_count > 0;
    if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

// Meant to be called once a frame; without a model only the commands that need none are run.
int launcher_debug_step(LauncherPlatform* p, LauncherModel* m) {
    const int r = step(p, m, m != nullptr);
    if (r == 1 && m) {
        // Its script's "quit", or its last command done, closes the launcher.
        psx_crash_trace_set_exit_origin("launcher_script");
        // The frame loop treats 2 as neither Play nor relaunch, so it ends with the result of a
        // closed window.
        m->launch_request = 2;
    }
    return r;
}

// Returns a stream only when a "texts:" command has named a file. The path stays set until
// launcher_debug_texts_end clears it, and that call does not close the stream.
std::FILE* launcher_debug_texts_begin() {
    if (!g_texts_path[0]) return nullptr;
    std::FILE* f = psx::open_stream_for_writing(g_texts_path, psx::WriteMode::Replace);
    if (!f) {
        std::fprintf(stderr, "[dbg] texts FAILED -> %s\n", g_texts_path);
        // Dropping the request means that a path which cannot be opened is reported once and not
        // again on every call.
        g_texts_path[0] = 0;
    }
    return f;
}

void launcher_debug_texts_end() {
    if (!g_texts_path[0]) return;
    std::fprintf(stderr, "[dbg] texts -> %s\n", g_texts_path);
    g_texts_path[0] = 0;
}

// Reads the current framebuffer and writes it as a PNG. Returns 1 on success and 0 for an empty
// size, lack of memory or a failed encode or write.
int launcher_capture_png(const char* path, int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    std::vector<unsigned char> px;
    try {
        // Multiplied as size_t, since the product of a large width and height could overflow an
        // int.
        px.resize(size_t(width) * size_t(height) * 4);
    } catch (...) {
        return 0;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // Drops alpha in place. Pixel i is read from i * 4 and written to i * 3, never ahead of the
    // reading, so the order must run upwards: pixel 2 moves from bytes 8 to 10 into 6 to 8.
    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {
        px[i * 3 + 0] = px[i * 4 + 0];
        px[i * 3 + 1] = px[i * 4 + 1];
        px[i * 3 + 2] = px[i * 4 + 2];
    }
    const size_t stride = size_t(width) * 3;
    std::vector<unsigned char> row(stride);
    // OpenGL delivers the bottom row first and PNG wants the top one, so rows are swapped from the
    // outside in. With a height of 5, rows 0 and 4 and rows 1 and 3 trade places and row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        unsigned char* a = px.data() + size_t(y) * stride;
        unsigned char* b = px.data() + size_t(height - 1 - y) * stride;
        std::memcpy(row.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, row.data(), stride);
    }
    int len = 0;
    unsigned char* png = stbi_write_png_to_mem(px.data(), int(stride), width, height, 3, &len);
    const bool ok = png && psx::atomic_write_file(path, std::string_view(reinterpret_cast<const char*>(png), size_t(len)), nullptr);
    // The encoder allocates its result and the caller owns it. If encoding failed the pointer is
    // null, the write was skipped, and free accepts it.
    std::free(png);
    if (!ok) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}
