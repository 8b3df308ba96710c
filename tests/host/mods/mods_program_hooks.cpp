// The mod run's test plugin, compiled into the program as plugins are: it
// registers from a constructor, reads its option when activated, adds a
// frame hook, and after MODS_TEST_FRAMES frames writes what it saw to
// MODS_TEST_REPORT and ends the run. With MODS_TEST_REWIND_AT=N it opens
// the rewind browser at frame N, picks the oldest snapshot and accepts it
// (as the player does with F8, Left and Enter), and reports the guest's
// running count just before and a few frames after. It also reports which
// disc the drive holds, as plugins see it (MODS_TEST_SWAP_TO=N swaps to
// disc N at frame 10 first). With MODS_TEST_INTERP_SOURCE=N it asks for
// presentation blending at the display rate following source N, as a
// title's plugin does, and reports what the OpenGL renderer blends.
// MODS_TEST_NETPLAY_PROFILE=banks registers a netplay profile that needs
// texture banks. MODS_TEST_PASS_RATE=F activates render-pass presentation at
// the rate of the feature's option "rate" with flip mode F, and reports the
// flip mode the renderer's pass pictures follow.
// MODS_TEST_RESIDENT=SHA prepares a resident pack of SYSTEM.CNF and the boot
// file (whose whole sectors SHA gives) with a derived blob per file, kept
// with one older pack of its format, and reports what the pack answers.
// The host setters, each asked for through the plugin interface's headers
// as a title plugin asks: MODS_TEST_TEXFILTER=N forces texture filter N;
// MODS_TEST_BLOCK=1 blocks rewind and save states, then at frame 20 opens
// the rewind browser and asks for a save as the player does; with
// MODS_TEST_RUMBLE=S a virtual gamepad is plugged in and at frame 30 rumble
// of strength S is requested (for player MODS_TEST_RUMBLE_PLAYER, 0 when unset); MODS_TEST_AUTO_SKIP_FMV=N switches automatic
// movie skipping; MODS_TEST_PAD_MODE=N replaces the pad by an analog
// controller source and forces mode N on it (MODS_TEST_PAD_MODE_LATE=1: at
// frame 20, while the game runs); MODS_TEST_NEGCON=1 presents
// the pad as a NeGcon whose I and II are the frame's two triggers.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "gpu_gl/gl_interp.h"
#include "gpu_gl/gl_pass_gen.h"
#include "host/frame_state.h"
#include "host/load_accel.h"
#include "host/menu/osd.h"
#include "host/mod_setters.h"
#include "tests/support/virtual_pad.h"
#include "psx_bus.h"
#include "psx_cdrom.h"
#include "psx_cycles.h"
#include "psx_gpu.h"
#include "psx_host_enh.h"
#include "psx_mod_input.h"
#include "psx_mod_plugin.h"
#include "psx_pgxp.h"
#include "psx_render_pass.h"
#include "psx_resident.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "spu/spu_shadow.h"

namespace {

std::string s_option = "(none)";
int s_activations = 0, s_frames = 0, s_vblanks = 0, s_cdda = -1;
uint32_t s_cdda_start = 0;
// The guest's running count (mods_guest.c), around a rewind step.
constexpr uint32_t kGuestCount = 0x80102040;
int s_rewind_at = -1, s_rewind_accepted = -1, s_rewind_snaps = -1;
uint32_t s_count_before = 0, s_count_after = 0;

// The setter runs' observations.
int s_block_rewind = -1, s_block_save = -1, s_rumble_strength = -1, s_rumble_accepted = -1;
int s_pass_rate = -1;
int s_block_answers[2] = {-1, -1};
// The resident pack the plugin prepared (null: none, or refused).
PSXResidentPack* s_pack = nullptr;
bool s_resident = false;

// Each file's first eight bytes as its derived blob, kind 100 + index.
int derive_head(PSXResidentSink* sink, uint32_t file, const uint8_t* bytes, uint32_t size, int, void*) {
    const uint8_t tag[16] = {'h', 'e', 'a', 'd', uint8_t('0' + file)};
    return psx_resident_emit(sink, file, int32_t(100 + file), tag, bytes, size < 8 ? size : 8);
}

void prepare_resident(const char* sha) {
    s_resident = true;
    const PSXResidentFileSpec files[2] = {{"SYSTEM.CNF", 0, nullptr}, {"SLES_123.45", 4096, sha}};
    const PSXResidentSpec spec = {sizeof spec, "marrow", "boot", files, 2, 0, 0, derive_head, nullptr, 1};
    s_pack = psx_resident_prepare(&spec);
}

std::string hex_bytes(const uint8_t* p, uint32_t n) {
    std::string out;
    char b[3];
    for (uint32_t i = 0; p && i < n; ++i) std::snprintf(b, sizeof b, "%02x", p[i]), out += b;
    return out;
}

void report_resident(std::FILE* f) {
    if (!s_resident) return;
    std::fprintf(f, "resident_files=%u\nresident_modified=%u\n", psx_resident_file_count(s_pack),
                 psx_resident_modified_files(s_pack));
    for (uint32_t i = 0; i < psx_resident_file_count(s_pack); ++i) {
        uint32_t size = 0, padded = 0, disc_lba = 0, disc_size = 0;
        const uint8_t* bytes = psx_resident_file(s_pack, i, &size, &padded);
        psx_mod_disc_file_extent(i ? "SLES_123.45" : "SYSTEM.CNF", &disc_lba, &disc_size);
        std::fprintf(f, "resident_file%u=%u,%u,%u,%u,%s\nresident_disc%u=%u,%u\n", i, psx_resident_file_lba(s_pack, i),
                     size, padded, psx_resident_file_stock(s_pack, i), hex_bytes(bytes, 8).c_str(), i, disc_lba,
                     disc_size);
    }
    // The boot file's second sector, by its sector number.
    uint32_t found = 99;
    const uint8_t* at = psx_resident_find_lba(s_pack, psx_resident_file_lba(s_pack, 1) + 1, 2048, &found);
    std::fprintf(f, "resident_find=%u,%d\n", found, at && at == psx_resident_file(s_pack, 1, nullptr, nullptr) + 2048);
    std::fprintf(f, "resident_derived=%u\n", psx_resident_derived_count(s_pack));
    for (uint32_t i = 0; i < psx_resident_derived_count(s_pack); ++i) {
        uint32_t file = 0, kind = 0, size = 0;
        uint8_t tag[16] = {};
        const uint8_t* bytes = psx_resident_derived(s_pack, i, &file, &kind, tag, &size);
        std::fprintf(f, "resident_derived%u=%u,%u,%s,%s\n", i, file, kind, reinterpret_cast<const char*>(tag),
                     hex_bytes(bytes, size).c_str());
    }
    static char status[4096];
    std::fprintf(f, "resident_status=%s\n", psx_resident_status_json(status, sizeof status) ? status : "");
}
std::string s_rewind_text, s_save_text;
// A virtual gamepad and the rumble SDL hands it.
SDL_Joystick* s_pad = nullptr;
int s_rumble_low = -1, s_rumble_high = -1, s_rumble_peak_low = -1, s_rumble_peak_high = -1;

int pad_rumble(void*, Uint16 low, Uint16 high) {
    s_rumble_low = low, s_rumble_high = high;
    if (low > s_rumble_peak_low) s_rumble_peak_low = low;
    if (high > s_rumble_peak_high) s_rumble_peak_high = high;
    return 0;
}

void plug_virtual_pad() {
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    const int index = psx_test::attach_virtual_gamepad("Test Pad", nullptr, pad_rumble);
    if (index < 0 || !(s_pad = SDL_JoystickOpen(index))) std::fprintf(stderr, "virtual pad: %s\n", SDL_GetError());
}

// The text the on-screen display shows now.
std::string osd_text() {
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    host_osd_image(&pixels, &w, &h);
    // Its lines joined into one, as the player reads them.
    std::string text;
    for (char c : host_osd_image_text()) {
        if (c == '\n') c = ' ';
        if (c != ' ' || (!text.empty() && text.back() != ' ')) text += c;
    }
    return text;
}

// The colours of the 64 x 64 square the setter guest draws its checker on.
size_t checker_colours() {
    std::set<uint16_t> colours;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) colours.insert(uint16_t(gpu_vram_peek(x, y) & 0x7FFF));
    return colours.size();
}

int controller_source(PSXModControllerState* out) {
    *out = {28, 0xFFFF, 128, 128, 128, 128, 1};
    return 1;
}

int triggers_as_negcon(const PSXModPadFrame* frame, PSXModPadOutput* out) {
    *out = {40, frame->buttons, 3, 128, 128, 128, 128, {frame->l2, frame->r2, 0}};
    return 1;
}
const PSXModPadTransform kNegcon = {24, 0xF, 3, 0, triggers_as_negcon};

int env_int(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] ? std::atoi(v) : -1;
}

void setters_step() {
    if (s_frames == 20 && s_block_rewind < 0 && env_int("MODS_TEST_BLOCK") >= 0) {
        s_block_rewind = psx_rewind_toggle();
        s_rewind_text = osd_text();
        s_block_save = savestate_request_save(0);
        s_save_text = osd_text();
    }
    if (s_rumble_strength >= 0 && s_frames == 30) {
        const int player = env_int("MODS_TEST_RUMBLE_PLAYER");
        s_rumble_accepted = psx_mod_set_host_rumble(player < 0 ? 0 : unsigned(player), 1, unsigned(s_rumble_strength));
    }
    if (s_pad && s_frames == 33) s_rumble_low = s_rumble_high = -1;  // what is still on after the request lapsed
    if (s_frames == 20 && env_int("MODS_TEST_PAD_MODE_LATE") > 0)
        psx_mod_set_controller_mode_override(0, unsigned(env_int("MODS_TEST_PAD_MODE")));
}

void report_and_exit() {
    const char* path = std::getenv("MODS_TEST_REPORT");
    if (std::FILE* f = path ? std::fopen(path, "w") : nullptr) {
        std::fprintf(f, "option=%s\nactivations=%d\nframes=%d\nvblanks=%d\ndone=%u\ntext=", s_option.c_str(),
                     s_activations, s_frames, s_vblanks, psx_read_word(0x80000100));
        for (uint32_t i = 0; i < 16; ++i) std::fprintf(f, "%02x", psx_read_byte(0x80100000 + i));
        std::fprintf(f, "\nsector=");
        for (uint32_t i = 0; i < 2048; ++i) std::fprintf(f, "%02x", psx_read_byte(0x80101000 + i));
        std::fprintf(f, "\nram=%08x\nram_at_entry=%08x\ntn=", psx_read_word(0x80102000), psx_read_word(0x80102004));
        for (uint32_t i = 0; i < 3; ++i) std::fprintf(f, "%02x", psx_read_byte(0x80102010 + i));
        std::fprintf(f, "\ntd=");
        for (uint32_t i = 0; i < 3; ++i) std::fprintf(f, "%02x", psx_read_byte(0x80102020 + i));
        std::fprintf(f, "\ncdda=%d\ncdda_start=%u\n", s_cdda, s_cdda_start);
        // What the session took from the plan's built-in plugins.
        PsxHostEnhRequests e{};
        psx_host_enh_requests(&e);
        std::fprintf(f, "load_multiplier=%g\ndisc_divisor=%d\ninstant_rate=%d\npgxp=%d,%d,%d\nram_size=%u\n",
                     g_turbo_loads_enabled ? g_turbo_load_wall_multiplier : -1.0, g_mod_disc_speed_divisor,
                     int(cdrom_get_instant_rate()), pgxp_enabled(), pgxp_cpu_mode(), pgxp_culling(), g_psx_ram_size);
        std::fprintf(f, "audio_sink=%d\n", g_turbo_audio_sink_enabled);
        std::fprintf(f, "crt=%d,%d,%d,%d\nimage=%d,%d,%d,%d\nresolution=%d,%d\n", e.crt_requested,
                     e.crt_screen_kind, e.crt_scanlines, e.crt_scanline_strength, e.image_requested, e.image_smoothing,
                     e.image_texture_filter, e.image_fmv_filter, e.resolution_requested, e.resolution_lines);
        // What the session runs: the SPU's float shadow and the rewind ring.
        SpuShadowInfo shadow{};
        spu_shadow_get_info(&shadow);
        int interp = 0, source = -1;
        double target_hz = 0;
        gl_renderer_interpolation_diag(&interp, nullptr, nullptr, nullptr, &target_hz, nullptr);
        gl_renderer_interpolation_source_diag(&source, nullptr, nullptr, nullptr);
        std::fprintf(f, "interp=%d\ninterp_source=%d\ninterp_target=%g\ninterp_hold=%d\npass_rate=%d\npass_flip=%d\n",
                     interp, source, target_hz, glr::interp_view().hold, s_pass_rate, glr::pass_generations.flip_shown);
        std::fprintf(f, "audio=%u\nrewind=%d\nrewind_snaps=%u\n", shadow.enabled, psx_rewind_enabled(),
                     psx_rewind_snap_count());
        std::fprintf(f, "rewind_accepted=%d\nrewind_snaps_at_step=%d\ncount_before=%u\ncount_after=%u\n",
                     s_rewind_accepted, s_rewind_snaps, s_count_before, s_count_after);
        // The disc in the drive as plugins see it: its roster position and
        // the last byte of its boot file.
        uint8_t boot[4096];
        uint32_t boot_len = 0;
        const int read = psx_mod_read_disc_file("SLES_123.45", boot, sizeof boot, &boot_len);
        std::fprintf(f, "mounted_disc=%d\nboot_last=%02x\n", psx_mod_mounted_disc(),
                     read && boot_len ? boot[boot_len - 1] : 0);
        // What the setter guest shows and keeps (mods_guest.c).
        std::fprintf(f, "checker_colours=%zu\npad_id=%02x\nstart_frames=%u\nmovie_total=%u\n", checker_colours(),
                     psx_read_word(0x80000200) & 0xFF, psx_read_word(0x80000208), psx_read_half(0x80000316));
        std::fprintf(f, "rewind_toggle=%d\nrewind_text=%s\nsave_request=%d\nsave_text=%s\nblock_answers=%d,%d\n",
                     s_block_rewind, s_rewind_text.c_str(), s_block_save, s_save_text.c_str(), s_block_answers[0],
                     s_block_answers[1]);
        std::fprintf(f, "rumble_accepted=%d\nrumble_peak=%d,%d\nrumble_late=%d,%d\n", s_rumble_accepted,
                     s_rumble_peak_low, s_rumble_peak_high, s_rumble_low, s_rumble_high);
        report_resident(f);
        std::fclose(f);
    }
    std::fflush(stdout);
    std::_Exit(0);
}

void rewind_step() {
    if (s_frames == s_rewind_at) {
        s_count_before = psx_read_word(kGuestCount);
        s_rewind_snaps = int(psx_rewind_snap_count());
        psx_rewind_toggle();
        psx_rewind_move(-int(psx_rewind_snap_count()));
        s_rewind_accepted = psx_rewind_accept();
    } else if (s_frames == s_rewind_at + 5) {
        s_count_after = psx_read_word(kGuestCount);
    }
}

void frame_hook() {
    ++s_frames;
    if (s_rewind_at >= 0) rewind_step();
    setters_step();
    // MODS_TEST_SWAP_TO=N: the player swaps to disc N at frame 10.
    if (const char* swap = std::getenv("MODS_TEST_SWAP_TO"); swap && swap[0] && s_frames == 10) cdrom_disc_select(std::atoi(swap));
    const char* limit = std::getenv("MODS_TEST_FRAMES");
    if (s_frames >= (limit ? std::atoi(limit) : 120)) report_and_exit();
}

void vblank() { ++s_vblanks; }

void activate() {
    ++s_activations;
    std::fprintf(stderr, "test.plugin activated\n");
    if (const char* at = std::getenv("MODS_TEST_REWIND_AT")) s_rewind_at = std::atoi(at);
    if (const char* source = std::getenv("MODS_TEST_INTERP_SOURCE")) {
        psx_mod_set_frame_interpolation(0);
        psx_mod_set_frame_interpolation_source(unsigned(std::atoi(source)));
    }
    if (const char* sha = std::getenv("MODS_TEST_RESIDENT")) prepare_resident(sha);
    if (const int flip = env_int("MODS_TEST_PASS_RATE"); flip >= 0)
        s_pass_rate = psx_mod_activate_render_pass_rate("test-mod", "f", "rate", unsigned(flip));
    if (const int mode = env_int("MODS_TEST_TEXFILTER"); mode >= 0) psx_mod_set_texture_filter(unsigned(mode));
    if (const int block = env_int("MODS_TEST_BLOCK"); block >= 0) {
        s_block_answers[0] = psx_mod_set_rewind_blocked(block);
        s_block_answers[1] = psx_mod_set_savestate_blocked(block);
    }
    if ((s_rumble_strength = env_int("MODS_TEST_RUMBLE")) >= 0) plug_virtual_pad();
    if (const int on = env_int("MODS_TEST_AUTO_SKIP_FMV"); on >= 0) psx_mod_set_auto_skip_fmv(unsigned(on));
    if (const int mode = env_int("MODS_TEST_PAD_MODE"); mode >= 0) {
        psx_mod_set_controller_source(0, controller_source);
        if (mode > 0 && env_int("MODS_TEST_PAD_MODE_LATE") <= 0) psx_mod_set_controller_mode_override(0, unsigned(mode));
    }
    if (env_int("MODS_TEST_NEGCON") > 0) psx_mod_set_pad_transform(0, &kNegcon);
    char value[32];
    if (psx_mod_current_option_value("level", value, sizeof value)) s_option = value;
    mod_register_frame_hook(frame_hook);
}

// A replacement CD-audio track taken from the feature's resource "audio".
void activate_disc() {
    mod_register_frame_hook(frame_hook);
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!psx_mod_current_resource_bytes("audio", &data, &size)) return;
    const PSXModCddaTrack track = {"audio", 0, uint32_t(size / 2352), 0};
    uint32_t count = 0;
    s_cdda = psx_mod_append_cdda_tracks(&track, 1, &s_cdda_start, &count);
}

// A title's netplay profile that needs OpenGL texture banks
// (MODS_TEST_NETPLAY_PROFILE=banks), registered before main as a title
// plugin registers it.
const PSXModNetplayProfile kBanksProfile = {"test.plugin", "1.0", 1, 1, 0, 0, nullptr, nullptr, 1,
                                            nullptr, nullptr, nullptr, nullptr};

__attribute__((constructor)) void register_test_plugin() {
    psx_mod_register_activation_plugin("test.disc", activate_disc);
    psx_mod_register_activation_plugin("test.plugin", activate);
    psx_mod_register_vblank_plugin("test.plugin", vblank);
    if (const char* p = std::getenv("MODS_TEST_NETPLAY_PROFILE"); p && std::string(p) == "banks")
        psx_mod_register_netplay_profile(&kBanksProfile);
}

}  // namespace
