// The windowed test program's BIOS backend (matching the ROM built from the
// window guest program) and a per-frame hook the tests steer through the
// environment:
//   WINDOW_TEST_SHOT=<png>   at frame WINDOW_TEST_SHOT_FRAME (default 40) ask
//                            for a present shot; once it is written, store the
//                            display read-out in <png>.display and quit.
//   WINDOW_TEST_QUIT_FRAME=N close the window at frame N.
//   WINDOW_TEST_TIMING=<file> when the window closes at that frame, write
//                            the session's display-timing JSON there.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "guest_rom.h"
#include "host/frame_body.h"
#include "host/live_video.h"
#include "host/present_cadence.h"
#include "host/sdl/sdl_host.h"
#include "psx_checksum.h"
#include "psx_dispatch.h"
#include "psx_frame_count.h"
#include "psx_gpu.h"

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

void hook() {
    static bool read = false;
    if (!read) {
        read = true;
        if (const char* v = std::getenv("WINDOW_TEST_SHOT")) s_shot = v;
        if (const char* v = std::getenv("WINDOW_TEST_SHOT_FRAME")) s_shot_frame = std::strtoull(v, nullptr, 10);
        if (const char* v = std::getenv("WINDOW_TEST_QUIT_FRAME")) s_quit_frame = std::strtoull(v, nullptr, 10);
    }
    const uint64_t f = s_frame_count;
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
            host_sdl_push_quit();
        }
    }
    if (s_quit_frame && f == s_quit_frame) {
        if (const char* path = std::getenv("WINDOW_TEST_TIMING"))
            if (std::FILE* out = std::fopen(path, "w")) {
                char json[4096];
                psx_display_timing_json(json, sizeof json);
                std::fprintf(out, "{%s}\n", json);
                std::fclose(out);
            }
        host_sdl_push_quit();
    }
}

__attribute__((constructor(101))) void set_up() {
    mod_register_frame_hook(hook);
}
}  // namespace
