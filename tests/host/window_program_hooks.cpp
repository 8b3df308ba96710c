// The windowed test program's BIOS backend (matching the ROM built from the
// window guest program) and a per-frame hook the tests steer through the
// environment:
//   WINDOW_TEST_SHOT=<png>   at frame WINDOW_TEST_SHOT_FRAME (default 40) ask
//                            for a present shot; once it is written, store the
//                            display read-out in <png>.display and quit.
//   WINDOW_TEST_QUIT_FRAME=N close the window at frame N.
//   WINDOW_TEST_TIMING=<file> when the window closes at that frame, write
//                            the session's display-timing JSON there.
//   WINDOW_TEST_REPORT=1     at the quit frame print what the session shows:
//                            the dynamic-resolution status, the display
//                            aspect, the window title and the on-screen
//                            display's text read back from its image, and
//                            the OpenGL renderer's precise-geometry, movie,
//                            HD texture and render-thread counters (the HD
//                            texture draws also at frame 100).
//   WINDOW_TEST_ADAPTIVE=WxH at frame 20 let the view adapt (as a title's
//                            plugin does) and make the window W x H.
//   WINDOW_TEST_STATE=S:L    save slot 0 at frame S, load it at frame L (as
//                            the save-state hotkeys ask); 10 frames after the
//                            load print the HD texture draws so far.
//   WINDOW_TEST_MENU_SHOT=<png> at frame 40 press F7 (the save-state menu)
//                            and ask for a shot (<png>.before.png: the frame
//                            before the menu opened); once that is written
//                            ask for <png>, which the menu's own presents
//                            take, then quit.
//   WINDOW_TEST_PAUSE_SHOT=<png> at frame 40 ask for a shot (<png>.before.png)
//                            and pause the game (a host pause reason); once
//                            that shot is written ask for <png>, which the
//                            pause loop's presents of the held picture take,
//                            then end the pause and quit.
//   WINDOW_TEST_OVERLAY_CLOSE=menu|rewind|rewind-keys, WINDOW_TEST_GRAB=<prefix>
//                            read what the window shows on the screen into
//                            <prefix>.before.png at frame 38; at frame 40
//                            open the save-state menu (F7) or the rewind
//                            browser (F8); once the window shows the open
//                            overlay and no message read it into
//                            <prefix>.open.png and close it again (Escape,
//                            F8; menu: print its keys read back first;
//                            rewind-keys: print the strip's keys read
//                            back, press Left, Alt+Return, Space and X
//                            through the X server, print whether the
//                            strip is open and its snapshots kept, then
//                            press Return and print
//                            them once it has loaded the point); once the
//                            game runs on and nothing is left
//                            on screen to take away (no message, no strip
//                            sliding) read it into <prefix>.after.png ten
//                            frames later and quit.
//   WINDOW_TEST_CHANGE=size:WxH, outside:WxH or aspect:N:D,
//   WINDOW_TEST_CHANGE_SHOT=<png>
//                            print the OpenGL presents skipped and swapped
//                            over frames 40..60, at 60 make the window W x H
//                            (outside: from another X client, as a window
//                            manager does) or set the display aspect N:D,
//                            print them again over frames 60..90, then ask
//                            for a shot into <png> (outside: read what the
//                            window shows into it) and quit.
//   WINDOW_TEST_FULLSCREEN_KEYS=A:B  press the fullscreen hotkey (Ctrl+F) at
//                            frames A and B and print the window's fullscreen
//                            mode 10 frames after each.
//   WINDOW_TEST_OSD_TEXTS=<lines>, WINDOW_TEST_GRAB=<prefix>  from frame 20
//                            on, every 20 frames show the next line as a
//                            message; 10 frames later read the window into
//                            <prefix>.<n>.png and print the message box found
//                            there: its text read back glyph by glyph, its
//                            place, size and scale; then quit.
//   WINDOW_TEST_KEYS=<key>@N,..., WINDOW_TEST_GRAB=<prefix>  read the window
//                            into <prefix>.base.png at frame 30; press each
//                            key (an SDL key name) at its frame N and read
//                            the window into <prefix>.N.png 10 frames later,
//                            the OSD's clock standing in between; quit after
//                            the last.
//   WINDOW_TEST_HOLD=b+b@N:X  a virtual controller is plugged in at frame 1;
//                            from frame N the named buttons (SDL names, joined
//                            by '+') are held and its left stick's x axis is
//                            at X (the debug server tells what came of it).
//   WINDOW_TEST_TAP=key@N or button@N  a virtual controller is plugged in at
//                            frame 1; at frame N the X key (Cross, through
//                            the X server) or the controller's A button
//                            (Cross) goes down and up again before the next
//                            pad poll; 20 frames later print what the pad
//                            tap guest counted in guest RAM (polls with
//                            Cross down, all polls) and the VBlanks a press
//                            lasts, and quit.
//   WINDOW_TEST_MENU_TEXTS=<prefix>  at frame 30 open the in-game menu (F10)
//                            and walk it (each section entered, its rows
//                            stepped through, left again); after every key
//                            read the window into <prefix>.<n>.png and
//                            print the help lines of its footer, read back
//                            glyph by glyph; then close the menu and quit.
//   WINDOW_TEST_RETURN=<prefix>  at frame 30 choose Return to launcher in
//                            the in-game menu with the player's keys; read
//                            the window (into <prefix>.png) until the
//                            session's teardown takes it away and print
//                            the first message found on it.
//   WINDOW_TEST_LOADS=P:F:N  every frame from frame 15 on takes F ms at
//                            least; with nothing pressed, save slot 0 at
//                            frame 20 (P rewind: the rewind ring's own
//                            snapshots); then N times press the X key
//                            (Cross) through the X server for 40 ms, each
//                            at another moment of its frame, let it go
//                            0..50 ms (from the first load to the last)
//                            before a load is asked for, P's way: menu F7,
//                            then Return once the save-state menu is open;
//                            rewind F8, then Left back to a frame before
//                            the press and Return once the strip is open;
//                            debug the debug server's savestate load of
//                            slot 0; and print the polls of the loaded game
//                            that found Cross down over the VBlanks a press
//                            lasts and two more. Then once after a hold of
//                            a second let go 20 ms before the load, and
//                            once with Cross held through the load, let go
//                            1.5 s after it; print how many loads showed
//                            Cross, the frame rate, and the polls that
//                            found the held Cross down; quit. P save: only
//                            save slot 0 and quit; P start (with
//                            PSX_LOAD_SLOT, N the polls that found Cross
//                            down in the state it loads): Cross, pressed
//                            before the start, is let go 1.5 s after the
//                            first frame; print the polls that found it
//                            down; quit.
//   WINDOW_TEST_CHORDS=F:P:R  every frame from frame 15 on takes F ms at
//                            least (0: as fast as the game runs); the pad tap
//                            guest polls every P-th VBlank; from frame 16 on
//                            the host's chords (Alt+Return and Ctrl+F, the
//                            modifier let go first and last) and Return and
//                            F alone are pressed R times each through the X
//                            server, at other moments of their frames, their
//                            keys 40 ms apart or 10 ms apart with the last a
//                            frame later; print for each the
//                            polls that found Start down and whether the
//                            window went full screen or back, and for each
//                            chord the sums; then hold Return, press and let
//                            go Alt during the hold, print how many of the
//                            polls over it found Start down; quit.
//   WINDOW_TEST_SLOW_TAPS=F:N:T:H:P[:button]  every frame from frame 15 on
//                            takes F ms at least (the game runs slower than
//                            the console; 0: as fast as it); the pad tap guest
//                            polls every P-th VBlank; from frame 20 on
//                            Cross is tapped N times for T ms each, through
//                            the X server as the X key (or, with button, as
//                            the A button of a virtual controller plugged in
//                            at frame 1), each at another moment of its
//                            frame, then held for H ms; print the presses
//                            the guest saw of the taps and the frame rate,
//                            then the polls that found the hold down and,
//                            after its release, how many polls still found
//                            it down and how long after the release the
//                            first found it up; then quit.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "guest_rom.h"
#include "tests/support/loopback_client.h"
#include "tests/support/patience.h"
#include "tests/support/virtual_pad.h"
#include "tests/support/window_grab.h"
#include "tests/support/x_keys.h"
#include "push_key.h"
#include "gpu_gl/gl_debug.h"
#include "gpu_gl/gl_renderer.h"
#include "hd_textures/gpu_hd_textures_api.h"
#include "render_thread/rt_ring.h"
#include "host/dynres_host.h"
#include "host/frame_body.h"
#include "host/frame_state.h"
#include "host/menu/osd.h"
#include "host/menu/pause_stack.h"
#include "platform/host_clock.h"
#include "platform/host_paths.h"
#include "host/video_config.h"
#include "host/window_session.h"
#include "host/ws_projection.h"
#include "host/live_video.h"
#include "host/present_cadence.h"
#include "host/sdl/sdl_host.h"
#include "psx_bus.h"
#include "psx_checksum.h"
#include "psx_dispatch.h"
#include "psx_frame_count.h"
#include "psx_gpu.h"
#include "psx_report_file.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "savestate/overlay_draw.h"
#include "host/input/host_input.h"
#include "host/input/press_latch.h"
#include "sio/sio_pad.h"
#include "tests/support/host_menu_state.h"
#include "ui/font5x7.h"

namespace {

std::string s_shot;
uint64_t s_shot_frame = 40, s_quit_frame = 0;
bool s_requested = false, s_dumped = false;
uint32_t s_seq0 = 0;

void dump_display(const std::string& path) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    std::vector<uint32_t> px(size_t(info.width) * size_t(info.height));
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) px[size_t(y) * size_t(info.width) + size_t(x)] = gpu_display_pixel_argb(&info, x, y);
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        const int32_t wh[2] = {info.width, info.height};
        std::fwrite(wh, sizeof wh, 1, f);
        std::fwrite(px.data(), 4, px.size(), f);
        std::fclose(f);
    }
}

// The OSD's characters read back from a picture of its text image: lines x
// columns cells of 16 pixels inside a 4-pixel edge, each font pixel drawn 2
// x 2; lit(x, y) tells whether the image's pixel (x, y) is lit. '?' where no
// glyph of the font matches, '|' between lines.
template <class Lit>
std::string read_osd_glyphs(int lines, int columns, Lit lit) {
    std::string text;
    for (int line = 0; line < lines; ++line) {
        if (line) text += "|";
        for (int c = 0; c < columns; ++c) {
            uint8_t rows[8];
            for (int r = 0; r < 8; ++r) {
                rows[r] = 0;
                for (int b = 0; b < 8; ++b)
                    if (lit(16 * c + 4 + 2 * b, 16 * line + 4 + 2 * r)) rows[r] |= uint8_t(1u << b);
            }
            char found = '?';
            for (int ch = 32; ch < 127; ++ch)
                if (std::memcmp(host_osd_font8(static_cast<unsigned char>(ch)), rows, 8) == 0) {
                    found = char(ch);
                    break;
                }
            text += found;
        }
    }
    return text;
}

// The on-screen display's lines, read back from its image.
std::string osd_text() {
    static uint32_t px[1024 * 128];
    int w = 0, h = 0;
    if (!host_osd_copy_image(px, int(sizeof px / 4), &w, &h) || w < 20 || h < 20) return "";
    return read_osd_glyphs((h - 20) / 16 + 1, (w - 20) / 16 + 1,
                           [&](int x, int y) { return px[y * w + x] == 0xFFFFFFFFu; });
}

uint64_t s_pad_pressed_frames = 0;

// The HD texture service's textured draws and those it replaced.
void print_hd_draws(const char* when) {
    GpuHdTextureDiag d{};
    gpu_hd_textures_get_diag(&d);
    std::printf("window test: hd draws %s: %llu queried %llu replaced\n", when, (unsigned long long)d.draw_queries,
                (unsigned long long)d.applied_draws);
}

void report() {
    char dynres[4096];
    psx_dynres_status_json(dynres, sizeof dynres);
    std::printf("window test: dynres {%s}\n", dynres);
    std::printf("window test: aspect %d:%d\n", g_video_aspect_num, g_video_aspect_den);
    std::printf("window test: title \"%s\"\n", host_sdl_window_title(sdl_window));
    std::printf("window test: osd \"%s\"\n", osd_text().c_str());
    {
        int w = 0, h = 0;
        static uint32_t px[1024 * 128];
        host_osd_copy_image(px, int(sizeof px / 4), &w, &h);
        std::printf("window test: osd image %dx%d\n", w, h);
    }
    std::printf("window test: pad pressed in %llu frames\n", (unsigned long long)s_pad_pressed_frames);
    uint64_t tris = 0, clears = 0, seams = 0;
    gl_renderer_pgxp_render_stats(&tris, &clears, &seams);
    std::printf("window test: pgxp depth_buffer %d depth_tris %llu seam_tris %llu\n", gl_renderer_get_pgxp_depth(),
                (unsigned long long)tris, (unsigned long long)seams);
    std::printf("window test: fmv chroma frames %llu\n", (unsigned long long)gl_renderer_fmv_chroma_frames());
    print_hd_draws("at the end");
    RtStats rt{};
    rt_get_stats(&rt);
    std::printf("window test: render thread executed %llu frames, %llu borrows\n",
                (unsigned long long)rt.frames_executed, (unsigned long long)rt.borrows);
    RtAcquireEvent ev[8];
    const int n = rt_acquire_events(ev, 8);
    for (int i = 0; i < n; ++i) std::printf("window test: borrowed for %s\n", ev[i].reason ? ev[i].reason : "?");
    std::fflush(stdout);
}

// Shots while the save-state menu's pause loop runs: the frame hook does
// not run there, so a helper thread asks for the second shot once the
// first one (taken by the frame's own present, before the menu opened) is
// written, and the menu's next present takes it.
void wait_shot(uint32_t seq) {
    psx_test::wait_until([seq] { return present_shot_seq() != seq; }, std::chrono::milliseconds(1));
}

void menu_shot(uint64_t f) {
    static const char* path = std::getenv("WINDOW_TEST_MENU_SHOT");
    if (!path || f != 40) return;
    host_test::push_key(SDL_SCANCODE_F7);
    const uint32_t seq0 = present_shot_seq();
    present_shot_request((std::string(path) + ".before.png").c_str());
    std::thread([seq0] {
        wait_shot(seq0);
        const uint32_t seq1 = present_shot_seq();
        present_shot_request(path);
        wait_shot(seq1);
        host_test::push_quit();
    }).detach();
}

void pause_shot(uint64_t f) {
    static const char* path = std::getenv("WINDOW_TEST_PAUSE_SHOT");
    if (!path || f != 40) return;
    const uint32_t seq0 = present_shot_seq();
    present_shot_request((std::string(path) + ".before.png").c_str());
    psx_host_pause_push("test");
    std::thread([seq0] {
        wait_shot(seq0);
        const uint32_t seq1 = present_shot_seq();
        present_shot_request(path);
        wait_shot(seq1);
        psx_host_pause_pop();
        host_test::push_quit();
    }).detach();
}

std::vector<uint8_t> grab_window(const std::string& path) { return psx_test::grab_window_png(sdl_window, path); }

// An overlay opened over a still picture and closed again. While it is open
// the frame hook does not run (its pause loop holds the guest): a helper
// thread has the loop present (a present shot) and reads the window until
// the overlay is on it (a tenth of the window changed) and no message is,
// then presses the key that closes it.
std::atomic<bool> s_overlay_closed{false};
std::vector<uint8_t> s_before;

// A row of the overlays' 8 x 8 text at (x0, y0) of their 640 x 480 picture,
// read back from a window picture of 640 x 480 or a whole multiple of it
// (the overlay scaled to fill it): '?' for a cell no glyph matches.
std::string read_overlay_text(const std::vector<uint8_t>& rgb, int W, int H, int x0, int y0, int cells) {
    const int f = W / 640;
    if (f < 1 || W != 640 * f || H != 480 * f || rgb.size() != size_t(W) * size_t(H) * 3) return "";
    std::string text;
    for (int k = 0; k < cells; ++k) {
        char found = '?';
        for (int ch = 32; ch <= 90 && found == '?'; ++ch) {
            const uint8_t* g = overlay_glyph(static_cast<unsigned char>(ch));
            bool same = true;
            for (int r = 0; r < 8 && same; ++r)
                for (int c = 0; c < 8 && same; ++c) {
                    const size_t x = size_t(f * (x0 + 8 * k + c) + f / 2), y = size_t(f * (y0 + r) + f / 2);
                    const uint8_t* p = &rgb[(y * size_t(W) + x) * 3];
                    same = (int(p[0]) + int(p[1]) + int(p[2]) > 300) == (((g[r] >> c) & 1) != 0);
                }
            if (same) found = char(ch);
        }
        text += found;
    }
    return text;
}

void overlay_close(uint64_t f) {
    static const char* which = std::getenv("WINDOW_TEST_OVERLAY_CLOSE");
    static const char* prefix = std::getenv("WINDOW_TEST_GRAB");
    if (!which || !prefix) return;
    // rewind-keys: the strip's keys read back, a step back, Alt+Return (the
    // window's key, no load) and Escape to close it.
    const bool keys = std::strcmp(which, "rewind-keys") == 0;
    const bool rewind = keys || std::strcmp(which, "rewind") == 0;
    const std::string base = prefix;
    if (f == 38) s_before = grab_window(base + ".before.png");
    if (f == 40) {
        host_test::push_key(rewind ? SDL_SCANCODE_F8 : SDL_SCANCODE_F7);
        std::thread([rewind, keys, base] {
            for (int i = 0; i < 3000; ++i) {
                const uint32_t seq = present_shot_seq();
                present_shot_request((base + ".shot.png").c_str());
                wait_shot(seq);
                const std::vector<uint8_t> now = grab_window(base + ".open.png");
                size_t differ = 0;
                for (size_t p = 0; p + 2 < now.size() && now.size() == s_before.size(); p += 3)
                    differ += std::abs(int(now[p]) - int(s_before[p])) + std::abs(int(now[p + 1]) - int(s_before[p + 1])) +
                                  std::abs(int(now[p + 2]) - int(s_before[p + 2])) > 24;
                // Its opening message gone too, so that nothing but the
                // overlay itself asks for presents once it is closed.
                if (differ * 10 > now.size() / 3 && host_osd_image_text().empty()) break;
            }
            if (!rewind) {
                // The save-state menu's keys, its last row.
                int W = 0, H = 0;
                host_sdl_window_size(sdl_window, &W, &H);
                std::printf("window test: menu keys \"%s\"\n",
                            read_overlay_text(grab_window(base + ".open.png"), W, H, 32, 454, 61).c_str());
            }
            if (keys) {
                int W = 0, H = 0;
                host_sdl_window_size(sdl_window, &W, &H);
                // The strip's keys, on its title row.
                std::printf("window test: strip keys \"%s\"\n",
                            read_overlay_text(grab_window(base + ".open.png"), W, H, 308, 312, 40).c_str());
                const int snaps = psx_rewind_snap_count();
                // As the player's keyboard sends them: Alt held down while
                // Return goes down.
                psx_test::XKeys x(sdl_window);
                auto presents = [&](int n) {
                    for (int i = 0; i < n; ++i) {
                        const uint32_t seq = present_shot_seq();
                        present_shot_request((base + ".shot.png").c_str());
                        wait_shot(seq);
                    }
                };
                x.tap("Left");
                presents(2);
                // Alt let go first, as players often do, then last.
                for (bool alt_first : {true, false}) {
                    x.key("Alt_L", true);
                    presents(2);
                    x.key("Return", true);
                    presents(2);
                    x.key(alt_first ? "Alt_L" : "Return", false);
                    presents(2);
                    x.key(alt_first ? "Return" : "Alt_L", false);
                    presents(2);
                }
                // Space and the keyboard's Cross (X) are keys the strip does
                // not show: held over a look at the keyboard, they load nothing.
                for (const char* other : {"space", "x"}) {
                    x.key(other, true);
                    presents(2);
                    x.key(other, false);
                    presents(2);
                }
                std::printf("window test: after Alt+Return, Space and X the strip is %s, %d of %d snapshots kept\n",
                            psx_rewind_is_open() ? "open" : "closed", psx_rewind_snap_count(), snaps);
                std::fflush(stdout);
                // Return alone loads the point the strip shows, and closes it.
                s_overlay_closed = true;
                x.tap("Return");
                psx_test::wait_until([snaps] { return !psx_rewind_is_open() && psx_rewind_snap_count() != snaps; },
                                     std::chrono::milliseconds(1));
                std::printf("window test: after Return the strip is %s, %d of %d snapshots kept\n",
                            psx_rewind_is_open() ? "open" : "closed", psx_rewind_snap_count(), snaps);
                std::fflush(stdout);
                return;
            }
            s_overlay_closed = true;
            host_test::push_key(rewind ? SDL_SCANCODE_F8 : SDL_SCANCODE_ESCAPE);
        }).detach();
    }
    // A picture that never settles is read as it stands.
    if (f == 3000) {
        grab_window(base + ".after.png");
        host_test::push_quit();
    }
    static uint64_t idle_since = 0;
    if (f <= 40 || !s_overlay_closed || savestate_menu_is_open() || psx_rewind_is_open()) return;
    const bool settled = !psx_rewind_needs_present() && host_osd_image_text().empty();
    if (!settled) {
        idle_since = 0;
        return;
    }
    if (!idle_since) idle_since = f;
    if (f == idle_since + 10) {
        grab_window(base + ".after.png");
        host_test::push_quit();
    }
}

void change_shot(uint64_t f) {
    static const char* change = std::getenv("WINDOW_TEST_CHANGE");
    static const char* path = std::getenv("WINDOW_TEST_CHANGE_SHOT");
    if (!change || !path) return;
    static uint32_t seq0 = 0;
    uint64_t skip = 0, swap = 0;
    if (f == 40) gl_renderer_present_probe_reset();
    if (f == 60 || f == 90) {
        gl_renderer_present_probe_take(&skip, &swap, nullptr, nullptr);
        std::printf("window test: presents %s the change: skipped %llu swapped %llu\n", f == 60 ? "before" : "after",
                    (unsigned long long)skip, (unsigned long long)swap);
    }
    unsigned a = 0, b = 0;
    if (f == 60 && std::sscanf(change, "size:%ux%u", &a, &b) == 2) host_sdl_set_window_size(sdl_window, int(a), int(b));
    // As the debug server's display_aspect command sets it.
    if (f == 60 && std::sscanf(change, "aspect:%u:%u", &a, &b) == 2) psx_debug_display_aspect(a, b, 0);
    // As another X client resizes it (a window manager, xdotool): the
    // program learns of it only from the X server's own events. No shot
    // then (a shot asks for a present): what the X server shows is read.
    const bool outside = std::sscanf(change, "outside:%ux%u", &a, &b) == 2;
    if (f == 60 && outside && !psx_test::resize_window_from_outside(sdl_window, int(a), int(b)))
        std::printf("window test: the window could not be resized from outside\n");
    if (outside) {
        // The X server resizes the window at once, the program learns of it
        // from the server's events, and a loaded machine draws the next
        // present late: the shot waits until the window has its new size,
        // the presents that change forces are done, and ten frames more
        // have passed (more than the presents ever lag behind the frames).
        // A window never drawn again keeps its old picture whatever the wait.
        static uint64_t sized_at = 0;
        static bool shot = false;
        if (f < 90 || shot) return;
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(sdl_window, &dw, &dh);
        if (!sized_at && dw == int(a) && dh == int(b)) sized_at = f;
        int forced = 0;
        gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
        if ((sized_at && f >= sized_at + 10 && forced <= 0) || f == 1500) {
            shot = true;
            grab_window(path);
            host_test::push_quit();
        }
        return;
    }
    if (f == 90) {
        seq0 = present_shot_seq();
        present_shot_request(path);
    }
    if (f > 90 && present_shot_seq() != seq0) host_test::push_quit();
}

// The message box as the window shows it: the top-left run of the OSD's
// background colour, its cell scale (the one that divides the box into
// 16-pixel cells with 4-pixel edges) and its glyphs read back. Empty when no
// whole box is found.
std::string window_osd(const std::vector<uint8_t>& rgb, int W, int H, int* x0, int* y0, int* bw, int* bh, int* scale) {
    auto at = [&](int x, int y) { return &rgb[(size_t(y) * size_t(W) + size_t(x)) * 3]; };
    auto grey = [&](int x, int y) { const uint8_t* p = at(x, y); return p[0] == 0x20 && p[1] == 0x20 && p[2] == 0x20; };
    auto white = [&](int x, int y) { const uint8_t* p = at(x, y); return p[0] > 0xF0 && p[1] > 0xF0 && p[2] > 0xF0; };
    int bx = -1, by = -1;
    for (int y = 0; y < H / 2 && bx < 0; ++y)
        for (int x = 0; x < W / 2; ++x)
            if (grey(x, y)) {
                bx = x, by = y;
                break;
            }
    if (bx < 0) return "";
    int w = 0, h = 0;
    while (bx + w < W && grey(bx + w, by)) ++w;
    while (by + h < H && grey(bx, by + h)) ++h;
    *x0 = bx, *y0 = by, *bw = w, *bh = h, *scale = 0;
    for (int e = 8; e >= 1; --e) {
        if (w % e || h % e || w / e < 24 || h / e < 24 || (w / e - 8) % 16 || (h / e - 8) % 16) continue;
        *scale = e;
        return read_osd_glyphs((h / e - 8) / 16, (w / e - 8) / 16, [&](int x, int y) {
            return white(bx + x * e + e / 2, by + y * e + e / 2);
        });
    }
    return "";
}

void osd_texts(uint64_t f) {
    static const char* texts = std::getenv("WINDOW_TEST_OSD_TEXTS");
    static const char* prefix = std::getenv("WINDOW_TEST_GRAB");
    if (!texts || !prefix || f < 20) return;
    std::vector<std::string> lines;
    for (const char* p = texts; *p;) {
        const char* nl = std::strchr(p, '\n');
        lines.emplace_back(p, nl ? size_t(nl - p) : std::strlen(p));
        p = nl ? nl + 1 : p + std::strlen(p);
    }
    const uint64_t n = (f - 20) / 20;
    if (n >= lines.size()) {
        if ((f - 20) % 20 == 0) host_test::push_quit();
        return;
    }
    if ((f - 20) % 20 == 0) host_osd_push(lines[n].c_str(), 60000);
    if ((f - 20) % 20 != 10) return;
    int W = 0, H = 0;
    host_sdl_window_size(sdl_window, &W, &H);
    const std::vector<uint8_t> rgb = grab_window(std::string(prefix) + "." + std::to_string(n) + ".png");
    if (rgb.size() != size_t(W) * size_t(H) * 3) return;
    int x = 0, y = 0, w = 0, h = 0, e = 0;
    const std::string text = window_osd(rgb, W, H, &x, &y, &w, &h, &e);
    std::printf("window test: window osd %llu \"%s\" at %d,%d size %dx%d scale %d in %dx%d\n", (unsigned long long)n,
                text.c_str(), x, y, w, h, e, W, H);
}

void keys_and_grabs(uint64_t f) {
    static const char* keys = std::getenv("WINDOW_TEST_KEYS");
    static const char* prefix = std::getenv("WINDOW_TEST_GRAB");
    if (!keys || !prefix) return;
    if (f == 30) grab_window(std::string(prefix) + ".base.png");
    uint64_t last = 0;
    for (const char* p = keys; *p;) {
        const char* comma = std::strchr(p, ',');
        const std::string item(p, comma ? size_t(comma - p) : std::strlen(p));
        p = comma ? comma + 1 : p + item.size();
        const size_t at = item.rfind('@');
        if (at == std::string::npos) continue;
        const uint64_t n = std::strtoull(item.c_str() + at + 1, nullptr, 10);
        last = std::max(last, n);
        // The OSD's clock stands from the press to the read: what a key
        // shows for its seconds (the volume gauge) is still there ten frames
        // on, however long the frames take.
        if (f == n) {
            host_osd_set_test_clock(uint32_t(psx_host_mono_ms()), true);
            host_test::push_key(SDL_GetScancodeFromName(item.substr(0, at).c_str()));
        }
        if (f == n + 10) {
            grab_window(std::string(prefix) + "." + std::to_string(n) + ".png");
            host_osd_set_test_clock(0, false);
        }
    }
    if (f == last + 12) host_test::push_quit();
}

// A press shorter than a frame: down and up between two pad polls.
void tap(uint64_t f) {
    static const char* what = std::getenv("WINDOW_TEST_TAP");
    static SDL_Joystick* pad = nullptr;
    unsigned long long at = 0;
    char kind[16] = {};
    if (!what || std::sscanf(what, "%15[a-z]@%llu", kind, &at) != 2) return;
    if (f == 1) {
        const int index = psx_test::attach_virtual_gamepad("Tap Pad");
        pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        if (!pad) std::printf("window test: no virtual controller: %s\n", SDL_GetError());
    }
    static psx_test::XKeys* keys = nullptr;
    if (f == 1 && std::strcmp(kind, "key") == 0) keys = new psx_test::XKeys(sdl_window);
    if (f == at) {
        const uint32_t before = psx_read_word(0x80100000);
        if (keys) {
            // Down and up through the X server: both wait in the program's
            // connection for its next look at the events.
            keys->tap("x");
        } else if (pad) {
            // As a controller's driver reports it: the press and the release
            // each come with a pump of the events, both before the poll.
            SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
            SDL_PumpEvents();
            SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 0);
            SDL_PumpEvents();
        }
        std::printf("window test: cross polls before the tap %u\n", before);
    }
    if (f == at + 20) {
        std::printf("window test: guest saw cross in %u of %u polls (last buttons 0x%04x); a press lasts %u VBlanks\n",
                    psx_read_word(0x80100000), psx_read_word(0x80100004), psx_read_word(0x80100008),
                    unsigned(PRESS_LATCH_VBLANKS));
        host_test::push_quit();
    }
}

// The software menu's 5x7 text on one line of the window's picture of its
// 640 x 480 image (drawn at scale 2 there), from overlay column x0: '?' for
// a cell no glyph matches (and for the font's own stand-in), trailing blanks
// dropped.
std::string read_menu_line(const std::vector<uint8_t>& rgb, int W, int H, int x0, int y0, int cells) {
    const int f = W / 640;
    auto lit = [&](int ox, int oy) {
        const int x = f * ox + f / 2 + (f > 1 ? 1 : 0), y = f * oy + f / 2 + (f > 1 ? 1 : 0);
        if (x < 0 || y < 0 || x >= W || y >= H) return false;
        const uint8_t* p = &rgb[(size_t(y) * size_t(W) + size_t(x)) * 3];
        return int(p[0]) + int(p[1]) + int(p[2]) > 240;
    };
    std::string text;
    for (int k = 0; k < cells; ++k) {
        uint64_t g = 0;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                if (lit(x0 + 12 * k + 2 * c, y0 + 2 * r)) g |= uint64_t(1) << (5 * r + (4 - c));
        // Characters the font lacks share its question-mark shape.
        char found = '?';
        for (int ch = 32; ch < 96 && g != font5x7_glyph('~'); ++ch)
            if (font5x7_glyph(static_cast<unsigned char>(ch)) == g) {
                found = char(ch);
                break;
            }
        text += found;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The footer's help lines: below the separator (a line of the theme's
// border colour across the panel), 18 overlay rows apart.
std::string read_menu_footer(const std::vector<uint8_t>& rgb, int W, int H) {
    const int f = W / 640;
    if (f < 1 || rgb.size() != size_t(W) * size_t(H) * 3) return "";
    auto border = [&](int ox, int oy) {
        const uint8_t* p = &rgb[(size_t(f * oy + f / 2) * size_t(W) + size_t(f * ox + f / 2)) * 3];
        return std::abs(p[0] - 40) < 8 && std::abs(p[1] - 50) < 8 && std::abs(p[2] - 72) < 8;
    };
    int separator = -1;
    for (int oy = 470; oy > 240 && separator < 0; --oy)
        if (border(100, oy) && border(300, oy) && border(500, oy) && !border(300, oy - 2)) separator = oy - 1;
    if (separator < 0) return "";
    std::string lines;
    for (int y = separator + 14; y + 14 <= 480; y += 18) {
        const std::string line = read_menu_line(rgb, W, H, 92, y, 39);
        // Below the last line the panel's border: no text.
        if (line.empty() || line.find_first_not_of('_') == std::string::npos) break;
        lines += (lines.empty() ? "" : "|") + line;
    }
    return lines;
}

// Return to launcher from the built-in menu, as the player's keys ask for
// it; the window is read until it is gone, and the first message found on
// it after the request is printed.
void return_message(uint64_t f) {
    static const char* prefix = std::getenv("WINDOW_TEST_RETURN");
    if (!prefix || f != 30) return;
    const std::string base = prefix;
    // Read by its X id: the SDL window goes with the teardown.
    const unsigned long xid = psx_test::x11_window(sdl_window);
    std::thread([base, xid] {
        const SDL_Scancode keys[] = {SDL_SCANCODE_F10,  SDL_SCANCODE_DOWN,   SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN,
                                     SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN};
        for (size_t k = 0; k < sizeof keys / sizeof keys[0]; ++k) {
            host_test::push_key(keys[k]);
            // The last key ends the session: no present to wait for then.
            if (k + 1 < sizeof keys / sizeof keys[0]) host_test::wait_keys_taken();
            for (int i = 0; i < 2 && k + 1 < sizeof keys / sizeof keys[0]; ++i) {
                const uint32_t seq = present_shot_seq();
                present_shot_request((base + ".shot.png").c_str());
                wait_shot(seq);
            }
        }
        // Read until the launcher's window comes up (it covers the game
        // window then) or the game window goes.
        std::string shown, last;
        std::vector<uint8_t> rgb;
        int W = 0, H = 0;
        bool launcher = false;
        for (int i = 0; i < 200000 && psx_test::read_x_window(xid, rgb, W, H); ++i) {
            if ((launcher = psx_test::shown_x_window_of(long(::getpid()), xid) != 0)) break;
            int x = 0, y = 0, bw = 0, bh = 0, e = 0;
            last = window_osd(rgb, W, H, &x, &y, &bw, &bh, &e);
            if (shown.empty()) shown = last;
        }
        // Gone first: the launcher's window should be up by then all the same.
        launcher = launcher || psx_test::shown_x_window_of(long(::getpid()), xid) != 0;
        std::printf("window test: while returning the window showed \"%s\", last \"%s\"; the launcher's window came "
                    "up %s\n",
                    shown.c_str(), last.c_str(), launcher ? "before it went" : "only after it went");
        std::fflush(stdout);
    }).detach();
}

void menu_texts(uint64_t f) {
    static const char* prefix = std::getenv("WINDOW_TEST_MENU_TEXTS");
    if (!prefix || f != 30) return;
    const std::string base = prefix;
    std::thread([base] {
        std::vector<SDL_Scancode> keys = {SDL_SCANCODE_F10};
        for (int section = 0; section < 4; ++section) {
            keys.push_back(SDL_SCANCODE_RETURN);
            for (int row = 0; row < 5; ++row) keys.push_back(SDL_SCANCODE_DOWN);
            keys.push_back(SDL_SCANCODE_ESCAPE);
            keys.push_back(SDL_SCANCODE_DOWN);
        }
        int n = 0;
        for (SDL_Scancode key : keys) {
            host_test::push_key(key);
            // Two presents once the menu's loop took the key: the second
            // shows what the key did.
            host_test::wait_keys_taken();
            for (int i = 0; i < 2; ++i) {
                const uint32_t seq = present_shot_seq();
                present_shot_request((base + ".shot.png").c_str());
                wait_shot(seq);
            }
            int W = 0, H = 0;
            host_sdl_window_size(sdl_window, &W, &H);
            const std::vector<uint8_t> rgb = grab_window(base + "." + std::to_string(n) + ".png");
            std::printf("window test: menu footer %d \"%s\" in %dx%d\n", n++, read_menu_footer(rgb, W, H).c_str(), W, H);
        }
        host_test::push_key(SDL_SCANCODE_F10);
        host_test::push_quit();
    }).detach();
}

// A frame of the hook's own length, whatever the machine: the game then
// runs slower than the console by a known amount.
void sleep_ms(long ms) {
    const timespec t{ms / 1000, (ms % 1000) * 1000000L};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &t, nullptr);
}

int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Every frame from frame 15 on takes frame_ms at least (frame_end: when
// the last one may end).
void slow_frame(uint64_t f, unsigned frame_ms, int64_t& frame_end) {
    if (f < 15) return;
    if (frame_end) sleep_ms(std::max<int64_t>(0, frame_end - now_ms()));
    frame_end = now_ms() + frame_ms;
}

// SDL's reads of the virtual controller's state (its pumps of the events).
std::atomic<uint64_t> s_pad_reads{0};
void count_pad_read(void*) { ++s_pad_reads; }

// Cross as the player presses it: the X key through the X server, or the
// A button of a virtual controller.
struct CrossDevice {
    bool key = true;
    SDL_Joystick* pad = nullptr;
    uint64_t reads_at_press = 0;
    void set(psx_test::XKeys& x, bool down) {
        if (key) {
            x.key("x", down);
            return;
        }
        if (!pad) return;
        // A controller's driver queues each change until the program reads
        // it, so a tap reaches SDL however short; the virtual controller is
        // only a state, read at SDL's next pump. A release is therefore
        // made only once a pump has read the press.
        if (!down)
            psx_test::wait_until([&] { return s_pad_reads.load() > reads_at_press; }, std::chrono::milliseconds(1));
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, down ? 1 : 0);
        if (down) reads_at_press = s_pad_reads.load();
    }
};

// The pad tap guest's counters in guest RAM: polls that found Cross down,
// all polls, presses seen (a poll with Cross down after one without).
uint32_t guest_cross_polls() { return psx_read_word(0x80100000); }
uint32_t guest_polls() { return psx_read_word(0x80100004); }
uint32_t guest_presses() { return psx_read_word(0x8010000C); }

// Taps from frame 20 on, each from a player's thread of its own at another
// moment of its frame (a share of the frame's length that moves on by 37 %
// from tap to tap: inside the frame's wait, across the read after it,
// across the next frame's drain), the next one once the last is over by
// the press's VBlanks and a tick of the guest's; then the hold, let
// go at its length to the millisecond inside a frame's wait.
void slow_taps(uint64_t f) {
    static const char* what = std::getenv("WINDOW_TEST_SLOW_TAPS");
    static CrossDevice cross;
    static psx_test::XKeys* focus = nullptr;
    static std::atomic<int> tap_done{1};
    static int64_t frame_end = 0, hold_from = 0, released_at = 0, taps_from_ms = 0;
    static uint32_t presses_before = 0, cross_before = 0, hold_cross_from = 0, polls_at_release = 0,
                    cross_at_release = 0, tapped = 0;
    static uint64_t next_tap = 20, taps_from_frame = 0, hold_at = 0, hold_frame = 0, quit_at = 0;
    static double hold_rate = 0;
    unsigned frame_ms = 0, taps = 0, tap_ms = 0, hold_ms = 0, every = 0;
    char device[16] = "key";
    if (!what || std::sscanf(what, "%u:%u:%u:%u:%u:%15s", &frame_ms, &taps, &tap_ms, &hold_ms, &every, device) < 5)
        return;
    slow_frame(f, frame_ms, frame_end);
    if (f == 1) {
        psx_write_word(0x80100010, every);
        focus = new psx_test::XKeys(sdl_window);
        cross.key = std::strcmp(device, "button") != 0;
        if (!cross.key) {
            const int index = psx_test::attach_virtual_gamepad("Tap Pad", nullptr, nullptr, count_pad_read);
            cross.pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
            if (!cross.pad) std::printf("window test: no virtual controller: %s\n", SDL_GetError());
        }
    }
    if (f == 20) {
        presses_before = guest_presses(), cross_before = guest_cross_polls();
        taps_from_frame = f, taps_from_ms = now_ms();
        if (!taps) hold_at = f + 1;
    }
    if (f < 20 || !focus) return;
    // Room for the last tap's VBlanks and a poll that finds Cross up.
    const uint64_t gap = PRESS_LATCH_VBLANKS + every + 1;
    if (tapped < taps && f >= next_tap && tap_done.load()) {
        const double share = double((tapped * 37) % 100) / 100.0;
        const int64_t at = now_ms() + int64_t(share * std::max(frame_ms, 17u));
        tap_done = 0;
        ++tapped;
        std::thread([at, tap_ms] {
            psx_test::XKeys x(nullptr);
            sleep_ms(long(std::max<int64_t>(0, at - now_ms())));
            cross.set(x, true);
            sleep_ms(long(tap_ms));
            cross.set(x, false);
            tap_done = 1;
        }).detach();
        next_tap = UINT64_MAX;
    } else if (next_tap == UINT64_MAX && tap_done.load()) {
        next_tap = f + gap;
        if (tapped == taps) hold_at = next_tap;
    }
    if (hold_at && f == hold_at) {
        const double seconds = double(now_ms() - taps_from_ms) / 1000.0;
        std::printf("window test: guest saw %u of %u taps in %u polls at %.1f frames/s\n",
                    guest_presses() - presses_before, taps, guest_cross_polls() - cross_before,
                    double(f - taps_from_frame) / (seconds > 0 ? seconds : 1));
        std::fflush(stdout);
        if (!hold_ms) {
            host_test::push_quit();
            return;
        }
        hold_cross_from = guest_cross_polls();
        cross.set(*focus, true);
        hold_from = now_ms();
        hold_frame = f;
    }
    // Let go at its length to the millisecond: the frame that would end
    // past it waits for it.
    if (hold_from && now_ms() + frame_ms >= hold_from + hold_ms) {
        sleep_ms(long(std::max<int64_t>(0, hold_from + hold_ms - now_ms())));
        cross.set(*focus, false);
        released_at = now_ms();
        hold_rate = double(f - hold_frame) * 1000.0 / double(std::max(hold_ms, 1u));
        polls_at_release = guest_polls(), cross_at_release = guest_cross_polls();
        hold_from = 0;
        frame_end = now_ms() + frame_ms;
    }
    // The first poll after the release that finds Cross up: how many
    // polls before it still found it down, and how long after the release
    // it came (to the frame that saw it).
    if (released_at && !quit_at) {
        const uint32_t polls = guest_polls() - polls_at_release, down = guest_cross_polls() - cross_at_release;
        if (polls > down) {
            std::printf("window test: the %u ms hold was found by %u polls at %.1f frames/s; after its release %u "
                        "polls found it still down, the first to find it up came %.2f s after the release\n",
                        hold_ms, cross_at_release - hold_cross_from, hold_rate, down,
                        double(now_ms() - released_at) / 1000.0);
            std::fflush(stdout);
            quit_at = f + 3 * every;
        }
    }
    if (quit_at && f == quit_at) {
        std::printf("window test: %u polls after the release found the hold down\n",
                    guest_cross_polls() - cross_at_release);
        host_test::push_quit();
    }
}

// One of the debug server's requests from a player's thread, as a client
// sends it: the port and token the server wrote, the reply read to its close.
std::string ask_debug_server(const std::string& body) {
    char path[4096];
    if (psx_report_path("psx_debug_token.json", path, sizeof path) != 0) return "";
    std::string token;
    if (std::FILE* in = std::fopen(path, "r")) {
        char text[256] = {};
        token.assign(text, std::fread(text, 1, sizeof text - 1, in));
        std::fclose(in);
    }
    int port = 0;
    char key[65] = {};
    const size_t at = token.find("{\"port\":");
    if (at == std::string::npos || std::sscanf(token.c_str() + at, "{\"port\":%d,\"token\":\"%64[0-9a-f]\"", &port, key) != 2)
        return "";
    return loopback::ask(port, "{" + body + ",\"token\":\"" + key + "\"}\n");
}

// Loads asked for right after a key was let go, each way a player or a tool
// asks for one, with the game running slow.
void load_table(uint64_t f) {
    static const char* what = std::getenv("WINDOW_TEST_LOADS");
    char way[16] = {};
    unsigned frame_ms = 0, loads = 0;
    if (!what || std::sscanf(what, "%15[a-z]:%u:%u", way, &frame_ms, &loads) != 3) return;
    const std::string path = way;
    static int64_t frame_end = 0, first_ms = 0;
    static uint32_t polls_seen = 0, cross_before = 0, cross_at_save = 0, generation = 0, found_loads = 0,
                    found_polls = 0;
    static uint64_t ready_at = 0, first_frame = 0, next_at = 0, loaded_at = 0, held_until = 0;
    static unsigned done = 0;
    static bool waiting = false;
    static std::atomic<bool> thread_done{true}, loaded{false}, let_go{false};
    static psx_test::XKeys* focus = nullptr;
    slow_frame(f, frame_ms, frame_end);
    if (f == 1) focus = new psx_test::XKeys(sdl_window);
    // The load at the start (PSX_LOAD_SLOT, N the count of the state it
    // loads): Cross, pressed before the program started, is held through
    // it and let go 1.5 s after the first frame.
    static int64_t let_go_at = 0;
    if (path == "start") {
        if (f == 1) let_go_at = now_ms() + 1500;
        if (let_go_at && now_ms() >= let_go_at) {
            focus->key("x", false);
            let_go_at = 0;
            held_until = f + 2;
        }
        if (held_until && f == held_until) {
            std::printf("window test: with Cross held through the load: %u polls of the loaded game found it down\n",
                        guest_cross_polls() - loads);
            std::fflush(stdout);
            host_test::push_quit();
        }
        return;
    }
    SavestateStatus st{};
    savestate_get_status(&st);
    // A state to go back to with nothing pressed: slot 0, or the rewind
    // ring's snapshots of the frames before each tap.
    if (f == 20 && path != "rewind") {
        generation = st.generation;
        cross_at_save = guest_cross_polls();
        std::printf("window test: save staged %d\n", savestate_request_save(0));
    }
    if (!ready_at && f > 20 &&
        (path == "rewind" ? psx_rewind_snap_count() >= 4
                          : st.generation != generation && st.last_op == 0 && st.last_ok)) {
        ready_at = next_at = f + 2;
        // save: only the state, for a start that loads it.
        if (path == "save") {
            std::printf("window test: saved with %u polls that found Cross down\n", cross_at_save);
            std::fflush(stdout);
            host_test::push_quit();
        }
        std::fflush(stdout);
    }
    if (path == "save") return;
    if (!ready_at || !focus) return;
    // Every load goes back in time: the guest's poll count falls.
    const uint32_t polls = guest_polls();
    if (waiting && !loaded && polls < polls_seen) {
        loaded = true;
        loaded_at = f;
    }
    polls_seen = polls;
    if (!waiting && f >= next_at && thread_done.load()) {
        if (done == 0) first_frame = f, first_ms = now_ms();
        // After the taps, one load after a hold of a second, and the last
        // with Cross held through it.
        const bool held = done == loads + 1;
        const long down_ms = done == loads ? 1000 : 40;
        const unsigned before_ms = done >= loads ? 20 : loads > 1 ? done * 50 / (loads - 1) : 0;
        cross_before = guest_cross_polls();
        polls_seen = polls;
        waiting = true;
        loaded = let_go = false;
        thread_done = false;
        // Each at another moment of its frame, as slow_taps does.
        const int64_t at = now_ms() + int64_t(double((done * 37) % 100) / 100.0 * frame_ms);
        // The rewind strip goes back to a frame before the press.
        const int steps = 3 + int(down_ms / long(std::max(frame_ms, 1u)));
        std::thread([path, held, down_ms, before_ms, at, steps] {
            psx_test::XKeys x(nullptr);
            sleep_ms(long(std::max<int64_t>(0, at - now_ms())));
            x.key("x", true);
            sleep_ms(down_ms);
            if (!held) {
                x.key("x", false);
                sleep_ms(long(before_ms));
            }
            if (path == "menu") {
                x.tap("F7");
                psx_test::wait_until([] { return savestate_menu_is_open() != 0; }, std::chrono::milliseconds(1));
                x.tap("Return");
            } else if (path == "rewind") {
                x.tap("F8");
                psx_test::wait_until([] { return psx_rewind_is_open() != 0; }, std::chrono::milliseconds(1));
                for (int i = 0; i < steps; ++i) {
                    x.tap("Left");
                    sleep_ms(30);
                }
                x.tap("Return");
            } else {
                const std::string reply = ask_debug_server(R"("cmd":"savestate","id":7,"op":"load","slot":0)");
                if (reply.find("\"ok\":true") == std::string::npos)
                    std::printf("window test: the debug server answered %s", reply.c_str());
            }
            if (held) {
                psx_test::wait_until([] { return loaded.load(); }, std::chrono::milliseconds(1));
                sleep_ms(1500);
                x.key("x", false);
                let_go = true;
            }
            thread_done = true;
        }).detach();
        return;
    }
    if (!waiting || !loaded) return;
    const bool held = done == loads + 1;
    // The loaded game's polls over the VBlanks a press would last and two
    // more; with Cross held, until it is let go and two frames after.
    if (!held && f == loaded_at + PRESS_LATCH_VBLANKS + 2) {
        // The state loaded has the count of the polls that found Cross down
        // before the tap: the slot's since it was saved, the rewind
        // strip's since the last load's press was over.
        const uint32_t cross = guest_cross_polls() - (path == "rewind" ? cross_before : cross_at_save);
        if (done < loads) {
            std::printf("window test: load %u, Cross let go %u ms before it was asked for: %u polls of the loaded "
                        "game found it down\n",
                        done + 1, loads > 1 ? done * 50 / (loads - 1) : 0, cross);
            found_loads += cross > 0;
            found_polls += cross;
        } else {
            std::printf("window test: after a hold of a second let go 20 ms before the load: %u polls of the "
                        "loaded game found Cross down\n",
                        cross);
        }
        waiting = false;
        next_at = f + 2;
        ++done;
    }
    if (held && let_go.load() && !held_until) held_until = f + 2;
    if (held && held_until && f == held_until) {
        const double seconds = double(now_ms() - first_ms) / 1000.0;
        std::printf("window test: after the taps: %u of %u loads showed the loaded game Cross (%u polls) at %.1f "
                    "frames/s\n",
                    found_loads, loads, found_polls, double(f - first_frame) / (seconds > 0 ? seconds : 1));
        std::printf("window test: with Cross held through the load: %u polls of the loaded game found it down\n",
                    guest_cross_polls() - (path == "rewind" ? cross_before : cross_at_save));
        std::fflush(stdout);
        host_test::push_quit();
    }
}

// The pad tap guest's count of the polls that found Start down.
uint32_t guest_start_polls() { return psx_read_word(0x80100014); }

bool window_full_screen() { return (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_FULLSCREEN) != 0; }

// The host's key chords and the keys they share with the game, pressed
// through the X server from a player's thread, each at another moment of
// its frame (a share of the frame that moves on by 37 % from press to
// press), its keys 40 ms apart or, every other time, 10 ms apart with the
// last a frame and 50 ms after them (a read after the pacing wait then
// finds the key down, its modifier already let go or still held, before
// the drain has taken their events); the next once the last one's keys are
// up and a press of it would have had its VBlanks. Then Return held by
// itself, Alt pressed and let go during the hold.
void chords(uint64_t f) {
    static const char* what = std::getenv("WINDOW_TEST_CHORDS");
    unsigned frame_ms = 0, every = 0, times = 0;
    if (!what || std::sscanf(what, "%u:%u:%u", &frame_ms, &every, &times) != 3) return;
    struct Chord {
        const char* name;
        std::vector<std::pair<const char*, bool>> keys;
        bool host;  // a hotkey: the window goes full screen or back
    };
    static const Chord table[] = {
        {"Alt+Return, Alt let go first", {{"Alt_L", true}, {"Return", true}, {"Alt_L", false}, {"Return", false}}, true},
        {"Alt+Return, Alt let go last", {{"Alt_L", true}, {"Return", true}, {"Return", false}, {"Alt_L", false}}, true},
        {"Ctrl+F, Ctrl let go first", {{"Control_L", true}, {"f", true}, {"Control_L", false}, {"f", false}}, true},
        {"Ctrl+F, Ctrl let go last", {{"Control_L", true}, {"f", true}, {"f", false}, {"Control_L", false}}, true},
        {"Return", {{"Return", true}, {"Return", false}}, false},
        {"F", {{"f", true}, {"f", false}}, false},
    };
    constexpr size_t kChords = sizeof table / sizeof table[0];
    static psx_test::XKeys* focus = nullptr;
    static std::atomic<bool> keys_done{true};
    static int64_t frame_end = 0;
    static size_t chord = 0;
    static unsigned time = 0, pressed = 0, case_polls = 0, case_seen = 0, case_changed = 0;
    static uint32_t start_from = 0;
    static uint64_t settle_at = 0, hold_at = 0;
    static bool full_before = false, running = false;
    static uint32_t hold_polls = 0, hold_start = 0;
    slow_frame(f, frame_ms, frame_end);
    if (f == 1) {
        psx_write_word(0x80100010, every);
        focus = new psx_test::XKeys(sdl_window);
    }
    if (f < 16 || !focus) return;
    // The last chord's polls once its keys are up and a press of it would
    // have had its VBlanks; then the next chord, in the same frame.
    if (chord < kChords && running && !settle_at && keys_done.load()) settle_at = f + PRESS_LATCH_VBLANKS + 1;
    if (chord < kChords && running && settle_at && f >= settle_at) {
        const Chord& c = table[chord];
        const unsigned polls = guest_start_polls() - start_from;
        const bool changed = window_full_screen() != full_before;
        std::printf("window test: %s (%s): %u polls found Start down; full screen %s\n", c.name,
                    time % 2 ? "keys 10 ms apart, the last a frame later" : "keys 40 ms apart", polls,
                    changed ? "changed" : "kept");
        case_polls += polls;
        case_seen += polls > 0;
        case_changed += changed;
        running = false;
        if (++time == times) {
            std::printf("window test: chord %s: Start in %u polls, seen after %u of %u, full screen changed after %u\n",
                        c.name, case_polls, case_seen, times, case_changed);
            std::fflush(stdout);
            ++chord;
            time = case_polls = case_seen = case_changed = 0;
            if (chord == kChords) hold_at = f + 1;
        }
    }
    if (chord < kChords && !running) {
        const Chord& c = table[chord];
        start_from = guest_start_polls();
        full_before = window_full_screen();
        // Every other time the last key goes a frame after the others.
        const bool late = time % 2 != 0;
        const long frame_gap = long(std::max(frame_ms, 17u)) + 50;
        const int64_t at = now_ms() + int64_t(double((pressed * 37) % 100) / 100.0 * std::max(frame_ms, 17u));
        ++pressed;
        running = true;
        keys_done = false;
        settle_at = 0;
        std::thread([&c, late, frame_gap, at] {
            psx_test::XKeys x(nullptr);
            sleep_ms(long(std::max<int64_t>(0, at - now_ms())));
            for (size_t k = 0; k < c.keys.size(); ++k) {
                if (k) sleep_ms(!late ? 40 : k + 1 < c.keys.size() ? 10 : frame_gap);
                x.key(c.keys[k].first, c.keys[k].second);
            }
            keys_done = true;
        }).detach();
    }
    if (chord < kChords) return;
    // Return held by itself, then Alt pressed and let go while it is held:
    // the polls from Alt's press to Return's release.
    if (f == hold_at) focus->key("Return", true);
    if (f == hold_at + 1) {
        hold_polls = guest_polls(), hold_start = guest_start_polls();
        focus->key("Alt_L", true);
    }
    if (f == hold_at + 1 + every) focus->key("Alt_L", false);
    if (f == hold_at + 1 + 2 * every) {
        std::printf("window test: Return held, Alt pressed and let go: %u of %u polls found Start down\n",
                    guest_start_polls() - hold_start, guest_polls() - hold_polls);
        std::fflush(stdout);
        focus->key("Return", false);
    }
    if (f == hold_at + 3 + 2 * every) host_test::push_quit();
}

// A controller held down from a frame on, as a player holds a shortcut.
void hold(uint64_t f) {
    static const char* what = std::getenv("WINDOW_TEST_HOLD");
    static SDL_Joystick* pad = nullptr;
    char buttons[64] = {};
    unsigned long long at = 0;
    int x = 0;
    if (!what || std::sscanf(what, "%63[a-z+]@%llu:%d", buttons, &at, &x) < 2) return;
    if (f == 1) {
        const int index = psx_test::attach_virtual_gamepad("Hold Pad");
        pad = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        if (!pad) std::printf("window test: no virtual controller: %s\n", SDL_GetError());
    }
    if (f == at && pad) {
        for (char* name = std::strtok(buttons, "+"); name; name = std::strtok(nullptr, "+"))
            SDL_JoystickSetVirtualButton(pad, SDL_GameControllerGetButtonFromString(name), 1);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, int16_t(x));
    }
}

void hook() {
    static bool read = false;
    if (!read) {
        read = true;
        if (const char* v = std::getenv("WINDOW_TEST_SHOT")) s_shot = v;
        if (const char* v = std::getenv("WINDOW_TEST_SHOT_FRAME")) s_shot_frame = std::strtoull(v, nullptr, 10);
        if (const char* v = std::getenv("WINDOW_TEST_QUIT_FRAME")) s_quit_frame = std::strtoull(v, nullptr, 10);
    }
    const uint64_t f = s_frame_count;
    if (sio_get_pad_buttons_slot(0) != 0xFFFF) ++s_pad_pressed_frames;
    if (!s_shot.empty()) {
        if (!s_requested && f >= s_shot_frame) {
            s_seq0 = present_shot_seq();
            GpuDisplayInfo info{};
            gpu_get_display_info(&info);
            std::printf("window test: shot requested at frame %llu (display %dx%d%s)\n", (unsigned long long)f,
                        info.width, info.height, info.blanked ? ", blanked" : "");
            s_requested = present_shot_request(s_shot.c_str()) != 0;
        } else if (s_requested && !s_dumped && present_shot_seq() != s_seq0) {
            s_dumped = true;
            dump_display(s_shot + ".display");
            host_test::push_quit();
        }
    }
    static const char* adaptive = std::getenv("WINDOW_TEST_ADAPTIVE");
    int aw = 0, ah = 0;
    if (adaptive && f == 20 && std::sscanf(adaptive, "%dx%d", &aw, &ah) == 2) {
        psx_mod_set_adaptive_display_aspect(0, 0);
        host_sdl_set_window_size(sdl_window, aw, ah);
    }
    static const char* state = std::getenv("WINDOW_TEST_STATE");
    unsigned long long save_at = 0, load_at = 0;
    if (state && std::sscanf(state, "%llu:%llu", &save_at, &load_at) == 2) {
        if (f == save_at) std::printf("window test: save staged %d\n", savestate_request_save(0));
        if (f == load_at) std::printf("window test: load staged %d\n", savestate_request_load(0));
        if (f == load_at + 10) print_hd_draws("after the load");
    }
    // The HD texture draws once the pack's images have long been decoded.
    static const char* want_report = std::getenv("WINDOW_TEST_REPORT");
    if (f == 100 && want_report && *want_report == '1') print_hd_draws("at frame 100");
    menu_shot(f);
    pause_shot(f);
    change_shot(f);
    overlay_close(f);
    osd_texts(f);
    keys_and_grabs(f);
    tap(f);
    slow_taps(f);
    load_table(f);
    chords(f);
    menu_texts(f);
    return_message(f);
    hold(f);
    // WINDOW_TEST_KEY=<key>@N presses the key (an SDL key name) at frame N;
    // the OSD's clock stands still from then on, so that its message is
    // still there for the report.
    // WINDOW_TEST_OSD_HOLD=1 stops the OSD's clock from the first frame, so
    // that what start-up put on screen is still there for the report.
    static const bool osd_hold = std::getenv("WINDOW_TEST_OSD_HOLD") != nullptr;
    if (osd_hold && f == 1) host_osd_set_test_clock(0, true);
    static const char* test_key = std::getenv("WINDOW_TEST_KEY");
    unsigned long long key_frame = 0;
    char key_name[32] = {};
    if (test_key && std::sscanf(test_key, "%31[^@]@%llu", key_name, &key_frame) == 2 && f == key_frame) {
        host_osd_set_test_clock(0, true);
        host_test::push_key(SDL_GetScancodeFromName(key_name));
    }
    static const char* fs_keys = std::getenv("WINDOW_TEST_FULLSCREEN_KEYS");
    unsigned long long key_a = 0, key_b = 0;
    if (fs_keys && std::sscanf(fs_keys, "%llu:%llu", &key_a, &key_b) == 2) {
        if (f == key_a || f == key_b) host_test::push_key(SDL_SCANCODE_F, KMOD_LCTRL);
        if (f == key_a + 10 || f == key_b + 10)
            std::printf("window test: fullscreen mode %d at frame %llu\n", s_window_fullscreen.mode,
                        (unsigned long long)f);
    }
    if (s_quit_frame && f == s_quit_frame) {
        if (want_report && *want_report == '1') report();
        if (const char* path = std::getenv("WINDOW_TEST_TIMING"))
            if (std::FILE* out = std::fopen(path, "w")) {
                char json[4096];
                psx_display_timing_json(json, sizeof json);
                std::fprintf(out, "{%s}\n", json);
                std::fclose(out);
            }
        // A headless run has no window to close: it ends the way a closed
        // window ends it.
        if (g_headless)
            host_quit_from_frame("window_test");
        else
            host_test::push_quit();
    }
}

__attribute__((constructor(101))) void set_up() {
    mod_register_frame_hook(hook);
}
}  // namespace
