#include "host/launcher_host.h"
#include "psx_fatal.h"
#include "host/no_display.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "codegen_host/codegen_host.h"
#include "config/user_settings.h"
#include "disc/disc_boot_check.h"
#include "disc/disc_identity.h"
#include "host/bios_launch.h"
#include "host/cached_paths.h"
#include "host/disc_launch.h"
#include "host/host_session.h"
#include "host/menu/osd.h"
#include "host/launcher_info.h"
#include "host/input/host_input.h"
#include "host/input/mod_controller.h"
#include "host/netplay_glue.h"
#include "host/player_notices.h"
#include "host/window_session.h"
#include "host/prepare_disc.h"
#include "host/regional.h"
#include "host/sdl/sdl_host.h"
#include "host/video_config.h"
#include "host/window_icon.h"
#include "config/controller_writeback.h"
#include "exec/fntrace.h"
#include "platform/host_clock.h"
#include "psx_mod_plugin.h"
#include "psx_netplay.h"
#include "psx_overlay_session.h"
#include "sio/sio_pad.h"
#include "launcher/boot_timing.h"
#include "launcher/disc_verdict.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_notices.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_run.h"
#include "mods/mod_runtime.h"
#include "mods/text_xlate.h"
#include "platform/display.h"
#include "platform/host_paths.h"
#include "platform/regular_file.h"
#include "platform/message_box.h"
#include "platform/notice_text.h"
#include "platform/shown_text.h"
#include "platform/terminal_text.h"
#include "psx_bios_module.h"
#include "psx_checksum.h"
#include "psx_dispatch.h"
#include "sio/memcard.h"

namespace fs = std::filesystem;

namespace {

const psx::Notice kLauncherChoicesUnsaved("launcher_choices_unsaved", {"File"});

std::string g_rui_keybinds_path, g_rui_config_ini_path;
std::string g_program_path;
std::string g_expected_serial;
std::string g_game_title = "this game";
uint32_t g_expected_crc = 0;
bool g_expect_crc = false;
std::string g_launcher_disc_path;

constexpr uint32_t kScph1001Crc = 0x37157331u;
// The renderers this program has (no Vulkan renderer exists, so none is offered).
const char* const kPsxRendererLabels[2] = {"Software", "OpenGL (Recommended)"};
// Where the only OpenGL is a software rasteriser.
const char* const kPsxRendererLabelsSoftwareGl[2] = {"Software (Recommended)", "OpenGL"};
// The software renderer's picture reaches the window through SDL's software
// renderer, which has no vsync: it is paced as with VSync off.
const char* const kPsxRendererVsyncNotes[2] = {
    "The software renderer's picture reaches the window without the display's vsync: VSync is the OpenGL "
    "renderer's.",
    nullptr};
const char* const kPsxHostShortcutLabels[4] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};

template <typename... A>
void fmt(char* out, size_t cap, const char* f, A... a) {
    std::snprintf(out, cap, f, a...);
}

// The last disc check's reason, whole (the disc check prints it so).
std::string s_disc_reason;

// A reason into a fixed field: whole, or ended at a word with "..." when it
// is longer than the field (never cut in the middle of a word).
void put_reason(char* out, size_t cap, const std::string& text) {
    s_disc_reason = text;
    if (text.size() < cap) {
        std::memcpy(out, text.c_str(), text.size() + 1);
        return;
    }
    size_t cut = text.rfind(' ', cap - 4);
    if (cut == std::string::npos || cut == 0) cut = cap - 4;
    std::memcpy(out, text.data(), cut);
    std::memcpy(out + cut, "...", 4);
}

std::string program_folder() { return exe_dir_from_argv(g_program_path.c_str()).string(); }

// A disc is this game's only when its boot serial is the expected one; a
// disc whose SYSTEM.CNF names no serial passes only when its boot file
// carries the game's name.
bool serial_differs(const KestruneV4::DiscIdentity& id, const std::string& expected) {
    if (expected.empty()) return false;
    if (id.serial.empty()) return !id.serial_match;
    return strcasecmp(id.serial.c_str(), expected.c_str()) != 0;
}

// Why the regional catalog gives a disc to none of its programs.
std::string regional_refusal(const std::string& disc) {
    const std::string catalog = (KestruneV4::regional::root / "regional-launch.toml").string();
    if (const KestruneV4::regional::Profile* p = KestruneV4::regional::identify(fs::u8path(disc), true))
        return "The regional catalog " + catalog + " gives this disc (" + psx::shown_bytes(p->id) + ") to " +
               p->backend.string() + ", but the choice could not be recorded (the terminal says why).";
    if (const KestruneV4::regional::Profile* p = KestruneV4::regional::identify(fs::u8path(disc), false))
        return "The regional catalog " + catalog + " gives this disc (" + psx::shown_bytes(p->id) + ") to " +
               p->backend.string() +
               ", which is not there: install that program beside this one to play it.";
    return "This disc is none of the releases the regional catalog " + catalog +
           " lists: each is named by its serial, size and SHA-256, and this image matches none of them.";
}

}  // namespace

namespace KestruneV4 {
std::string normalize_launcher_device(const std::string& text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    std::string out = text.substr(a, b - a);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
int launcher_source_from_device(const std::string& text) {
    const std::string n = normalize_launcher_device(text);
    if (n == "keyboard") return 1;
    if (n.empty() || n == "none") return 0;
    return 2;
}
}  // namespace KestruneV4

void ae_rui_set_sidecar_paths(const char* argv0) {
    const std::string folder = argv0 && *argv0 ? exe_dir_from_argv(argv0).string() : std::string();
    g_rui_keybinds_path = folder.empty() ? std::string() : (fs::path(folder) / "keybinds.ini").string();
    g_rui_config_ini_path = folder.empty() ? std::string() : (fs::path(folder) / "config.ini").string();
}

const char* ae_fill_psx_launcher_game_info(RecompLauncherCGameInfo* gi, const char* game_name, const char* region_label,
                                           int players, bool lock_mode, bool lock_device,
                                           int controller_mode, const char* const* languages, int language_count) {
    gi->title = game_name && *game_name ? game_name : nullptr;
    gi->region_label = region_label && *region_label ? region_label : nullptr;
    gi->players = players;
    gi->console_label = "PLAYSTATION";
    gi->platform = "psx";
    gi->config_path = g_rui_config_ini_path.empty() ? nullptr : g_rui_config_ini_path.c_str();
    gi->keybinds_path = g_rui_keybinds_path.empty() ? nullptr : g_rui_keybinds_path.c_str();
    gi->offers_controller_mode = 1;
    gi->controller_mode_selectable = lock_mode ? 0 : 1;
    gi->controller_mode = controller_mode;
    gi->input_device_locked = lock_device ? 1 : 0;
    gi->offers_window_width = 1;
    gi->offers_renderer = 1;
    gi->offers_vsync = 1;
    gi->offers_deadzone = 1;
    gi->bios_selectable = psx_bios_has_selectable() ? 1 : 0;
    gi->media_label = "Disc";
    if (languages && language_count > 0) {
        gi->languages = languages;
        gi->language_count = language_count;
    }
    gi->disc_verify = ae_disc_verify;
    gi->memcard_inspect = ae_memcard_inspect;
    gi->bios_verify = ae_bios_verify;
    gi->renderer_labels = kPsxRendererLabels;
    gi->renderer_vsync_notes = kPsxRendererVsyncNotes;
    gi->renderer_count = 2;
    gi->shortcut_labels = kPsxHostShortcutLabels;
    gi->shortcut_count = 4;
    // Their keys are the hotkeys Rewind, SaveStateMenu, Turbo and
    // TurboToggle of config.ini's KeyMap, which the game reads.
    static const int32_t shortcut_hotkeys[4] = {14, 15, 4, 17};
    gi->shortcut_hotkeys = shortcut_hotkeys;
    gi->option_range_min = 10;
    gi->option_range_max = 50;
    gi->option_step = 10;
    if (g_title_direct_shortcut >= 0) {
        static int32_t pad_defaults[8];
        static const int32_t key_defaults[8] = {};
        pad_defaults[0] = 1272;
        pad_defaults[1] = 2040;
        pad_defaults[2] = 1528;
        pad_defaults[3] = 0;
        if (g_title_direct_shortcut < 8) pad_defaults[g_title_direct_shortcut] = 1000 + (1 << g_title_direct_button);
        gi->shortcut_pad_defaults = pad_defaults;
        gi->shortcut_key_defaults = key_defaults;
        gi->direct_shortcut_number = g_title_direct_shortcut + 1;
    }
    gi->window_icon_path = psx_window_icon_path(g_program_path.c_str());
    gi->offers_render_pipeline = g_offer_render_pipeline;
    gi->disc_selection_locked = KestruneV4::regional::disc_selection_locked ? 1 : 0;
    // Kept for the launcher's lifetime; replaced on every call.
    static std::string regional_artwork;
    regional_artwork = KestruneV4::regional::root.empty() ? std::string()
                                                          : (KestruneV4::regional::root / "artwork").string();
    gi->artwork_dir = regional_artwork.empty() ? nullptr : regional_artwork.c_str();
    gi->quick_controls = g_launcher_quick_controls;
    return gi->window_icon_path;
}

int ae_disc_verify(const char* path, RecompLauncherCDiscVerify* out) {
    if (!path || !out || !*path) return 0;
    g_launcher_disc_path = path;
    std::memset(out, 0, sizeof *out);
    s_disc_reason.clear();
    // Before the game runs, a disc of another regional program settles it:
    // that program takes the session over.
    if (!fntrace_is_game_started()) {
        const int regional = KestruneV4::regional::picked(path);
        if (regional != 0) {
            out->verdict = regional > 0 ? 1 : 3;
            out->regional_handoff = regional > 0 ? 1 : 0;
            if (regional < 0) put_reason(out->unreadable, sizeof out->unreadable, regional_refusal(path));
            return 1;
        }
    }
    const std::string expected = expected_serial_for_disc(fs::u8path(path), g_expected_serial);
    const KestruneV4::DiscIdentity id =
        KestruneV4::identify_disc(path, expected, g_expected_crc, g_expect_crc, g_expect_crc);
    // A disc that names no serial shows the game's own only when it was
    // read and matched by other means; one that could not be read shows none.
    const std::string serial = id.serial.empty() && id.iso_found && !serial_differs(id, expected) ? expected : id.serial;
    fmt(out->serial, sizeof out->serial, "%.15s", serial.c_str());
    fmt(out->expected_serial, sizeof out->expected_serial, "%.15s", expected.c_str());
    fmt(out->region, sizeof out->region, "%.7s", id.region.c_str());
    out->readable = id.iso_found ? 1 : 0;
    out->checked = 1;
    // The check the launch makes: a disc it would refuse is not verified.
    const KestruneV4::DiscBootCheck boot =
        id.iso_found ? KestruneV4::check_disc_boot(path) : KestruneV4::DiscBootCheck{};
    // Each checklist row on its own: this game's serial, this game's region
    // (the one its serial names), the header where the console reads it.
    const std::string game_region = KestruneV4::region_from_serial(expected);
    out->serial_ok = !serial.empty() && !serial_differs(id, expected) ? 1 : 0;
    out->region_ok = !id.region.empty() && (game_region.empty() || game_region == id.region) ? 1 : 0;
    out->header_ok = id.iso_found && boot.volume_found ? 1 : 0;
    if (!boot.problem.empty()) {
        out->verdict = 3;
        put_reason(out->unreadable, sizeof out->unreadable, boot.problem);
    } else if (!id.iso_found) {
        out->verdict = 3;
        // What the player can mend: the track file a cue sheet names that is
        // not there, a file that is no disc image, or the reader's reason.
        std::string why = !id.resolution_message.empty() && !id.ok ? id.resolution_message
                          : id.ok ? "This file is not a disc image: it holds no disc's file system (ISO 9660)."
                              : id.message;
        if (!why.empty() && why.back() != '.') why += '.';
        if (!expected.empty()) why += " " + g_game_title + " needs its disc " + expected + ".";
        put_reason(out->unreadable, sizeof out->unreadable, why);
    } else if (serial_differs(id, expected)) {
        out->verdict = 3;
        // The game's other release: the program that plays it is named.
        if (const char* program = other_release_program(id.serial))
            fmt(out->other_program, sizeof out->other_program, "%s", program);
    } else if (g_expect_crc && id.crc_checked && !id.crc_match) {
        out->verdict = 2;
        char crc[2 * sizeof out->unreadable];
        if (id.crc_valid)
            fmt(crc, sizeof crc,
                "This image is %s's disc, but not the copy the game is made for: its CRC-32 is %08X where the game's "
                "disc has %08X (a damaged or altered dump). It may not play as it should.",
                g_game_title.c_str(), id.crc32, g_expected_crc);
        else
            fmt(crc, sizeof crc,
                "This image is %s's disc, but its CRC-32 could not be computed to compare it with the game's disc "
                "(%08X): %s",
                g_game_title.c_str(), g_expected_crc, id.message.c_str());
        put_reason(out->unreadable, sizeof out->unreadable, crc);
    } else {
        out->verdict = 1;
    }
    return 1;
}

int ae_bios_verify(const char* path, RecompLauncherCBiosVerify* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    const char* label = psx_expected_bios_label();
    if (!path || !*path) {
        if (s_zazerazi_allowed && psx_bios_bundled()) {
            out->ok = 1;
            fmt(out->message, sizeof out->message, "%s", "Using bundled ZazeRAZI.");
        } else if (s_zazerazi_allowed && psx_bios_registry_seeded_count() == 0) {
            out->ok = 1;
            fmt(out->message, sizeof out->message,
                "The built-in BIOS (ZazeRAZI) is built with the game by Generate & rebuild (optional: choose %s "
                "instead).",
                label);
        } else {
            fmt(out->message, sizeof out->message, "PlayStation BIOS required (%s).", label);
        }
        return 1;
    }
    try {
        const std::string folder = program_folder();
        const bool modules = !folder.empty() && psx_bios_module_supported(folder.c_str());
        const bool registry_empty = psx_bios_registry_seeded_count() == 0;
        fs::path file = resolve_bios_path(path, g_program_path.c_str());
        if (file.empty()) file = fs::u8path(path);
        if (!modules && !registry_empty && !psx_bios_has_selectable()) {
            // A copy of the bundled image is ZazeRAZI; anything else is not
            // used, and the game plays on ZazeRAZI (a rebuild translates the
            // game's code only, so it adds no BIOS either).
            const PsxBiosBackend* b = bios_backend_for_file(file, nullptr, nullptr);
            out->ok = b && b->image && b->image->bundled;
            fmt(out->message, sizeof out->message, "%s",
                out->ok ? "A copy of the bundled ZazeRAZI."
                        : "Not used: this build runs its bundled ZazeRAZI only, so the game plays on ZazeRAZI (\"BIOS "
                          "Mismatch\" at the start).");
            return 1;
        }
        // Judged by its size before a byte is read.
        const psx::OpenedFile in = psx::open_file(file, UINT64_MAX);
        if (in.status == psx::OpenedFile::Missing) {
            fmt(out->message, sizeof out->message, "%s", "BIOS file not found.");
            return 1;
        }
        if (!in) {
            fmt(out->message, sizeof out->message, "BIOS file cannot be read (%s).", in.why.c_str());
            return 1;
        }
        const long long len = static_cast<long long>(in.size);
        if (len != 524288) {
            fmt(out->message, sizeof out->message, "BIOS must be exactly %lld bytes (got %lld). Use %s.", 524288LL, len,
                label);
            return 1;
        }
        std::vector<char> data(524288);
        if (psx::read_at(in.fd.get(), data.data(), data.size(), 0) != int64_t(data.size())) {
            fmt(out->message, sizeof out->message, "%s", "Failed to read BIOS file.");
            return 1;
        }
        const uint32_t crc = crc32_compute(data.data(), data.size());
        if (crc == kScph1001Crc) {
            fmt(out->message, sizeof out->message, "%s (CRC OK).", label);
        } else {
            out->crc_mismatch = 1;
            // The checksums are details for the log; the player reads what
            // they mean.
            std::fprintf(stderr, "kestrune: BIOS %s has CRC32 %08X (SCPH-1001 has %08X)\n", file.string().c_str(), crc,
                         kScph1001Crc);
            fmt(out->message, sizeof out->message, "%s",
                "This is not the SCPH-1001 BIOS this build expects (its checksum differs); it may still work.");
        }
        if (registry_empty || bios_backend_for_file(file, nullptr, nullptr)) {
            out->ok = 1;
            return 1;
        }
        out->ok = 0;
        const char* id = modules ? psx_bios_module_known_id(crc, 524288) : nullptr;
        if (id) {
            out->crc_mismatch = 0;
            if (psx_bios_module_is_cached(file.string().c_str(), folder.c_str())) {
                out->ok = 1;
                fmt(out->message, sizeof out->message, "%s (CRC OK, ready).", id);
            } else {
                out->needs_action = 1;
                fmt(out->message, sizeof out->message,
                    "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.", id);
            }
            return 1;
        }
        fmt(out->message, sizeof out->message, "%s",
            "This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, or "
            "clear the field for ZazeRAZI.");
    } catch (const std::exception& e) {
        fmt(out->message, sizeof out->message, "BIOS check failed: %s", e.what());
    } catch (...) {
        fmt(out->message, sizeof out->message, "%s", "BIOS check failed.");
    }
    return 1;
}

int ae_memcard_inspect(const char* path, RecompLauncherCMemcard* out) {
    if (!path || !out || !*path) return 0;
    MemcardSummary summary;
    std::memset(&summary, 0, sizeof summary);
    if (memcard_summary_path(path, &summary) != 0) return 0;
    out->formatted = summary.valid;
    out->used_blocks = summary.used_blocks;
    std::memcpy(out->block_used, summary.block_used, sizeof out->block_used);
    return 1;
}

int ae_prepare_disc(const char* source, char* out, size_t out_size, char* msg, size_t msg_size) {
    return prepare_disc_near(fs::u8path(program_folder()), kPrepareDiscInterpreter, source, out, out_size, msg,
                             msg_size);
}

namespace {
struct PrepareContext {
    void (*progress)(void*, float, const char*);
    void* user;
};
void ae_bios_prepare_progress(void* ctx, float fraction, const char* text) {
    const PrepareContext* c = static_cast<const PrepareContext*>(ctx);
    if (c && c->progress) c->progress(c->user, fraction, text);
}
}  // namespace

int ae_bios_prepare(const char* path, char* msg, size_t msg_size, void (*progress)(void*, float, const char*),
                    void* user) {
    if (msg && msg_size) msg[0] = 0;
    if (!path || !*path) {
        if (msg && msg_size) fmt(msg, msg_size, "%s", "No BIOS selected.");
        return 0;
    }
    fs::path file = resolve_bios_path(path, g_program_path.c_str());
    if (file.empty()) file = fs::u8path(path);
    PrepareContext ctx{progress, user};
    psx_bios_module_set_progress(ae_bios_prepare_progress, &ctx);
    char error[256] = {0};
    const PsxBiosBackend* b =
        psx_bios_module_acquire(file.string().c_str(), program_folder().c_str(), 1, error, sizeof error);
    psx_bios_module_set_progress(nullptr, nullptr);
    if (!b) {
        if (msg && msg_size) fmt(msg, msg_size, "%s", error);
        return 0;
    }
    if (progress) progress(user, 1.0f, "BIOS ready.");
    return 1;
}

namespace {

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool file_exists(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

fs::path existing_canonical(const fs::path& p) {
    std::error_code ec;
    if (p.empty() || !fs::exists(p, ec)) return {};
    const fs::path c = fs::weakly_canonical(p, ec);
    if (!ec) return c;
    std::error_code ec2;
    return KestruneV4::host_absolute(p, ec2);
}

// The launcher's aspect modes: 0 for 4:3 (and any other), 1 for 16:9, 2 for 21:9.
int launcher_aspect_mode(const HostSession& s) { return s.aspect_w == 21 ? 2 : (s.aspect_w == 16 ? 1 : 0); }

void seed_settings(const HostSession& s, RecompLauncherCSettings& ls, const std::string& bios, const std::string& disc) {
    ls.output_kind = 2;
    ls.window_scale = s.window_width >= 1280 ? 4 : std::max(1, s.window_width / 320);
    ls.fullscreen_mode = clamp_int(s.fullscreen, 0, 2);
    ls.widescreen = s.aspect_w == 16 && s.aspect_h == 9 ? 1 : 0;
    ls.audio_enabled = 1;
    ls.audio_rate = 44100;
    ls.volume = host_volume_get();
    const std::string device = KestruneV4::normalize_launcher_device(s.p1_device);
    ls.source[0] = KestruneV4::launcher_source_from_device(device);
    if (ls.source[0] == 2 && device != "controller" && device != "gamepad" && device != "auto")
        std::snprintf(ls.pad_guid[0], sizeof ls.pad_guid[0], "%.39s", device.c_str());
    const int dz = s.p1_deadzone >= 0 ? s.p1_deadzone : s.deadzone;
    ls.deadzone[0] = int(std::lround(double(dz) * 100.0 / 32767.0));
    ls.deadzone[1] = ls.deadzone[0];
    ls.pad_mode[0] = s.pad_mode_p1;
    ls.skip_launcher = s.skip_launcher_setting ? 1 : 0;
    ls.freeze_heartbeat = s.freeze_heartbeat ? 1 : 0;
    std::snprintf(ls.player_name, sizeof ls.player_name, "%.63s", s.player_name.c_str());
    ls.display_aspect = launcher_aspect_mode(s);
    ls.window_width = s.window_width;
    int r = s.renderer;
    if (r < 0 || r > 1) r = 1;
    if (r == 0 && !s.settings_has_renderer && !s.software_renderer_recommended) r = 1;
    ls.renderer = r;
    ls.renderer_index = r;
    ls.render_thread = s.render_thread;
    ls.present_thread = s.present_thread;
    ls.frame_generation = s.frame_generation;
    ls.vsync_mode = s.vsync == 0 ? 2 : s.vsync == -1 ? 3 : 1;
    ls.frame_interp = s.frame_interpolation;
    ls.interp_fps = s.frame_interpolation_fps;
    ls.assist_pad_binds[0] = int32_t(s.hotkey_rewind);
    ls.assist_pad_binds[1] = int32_t(s.hotkey_save_state_menu);
    ls.assist_pad_binds[2] = int32_t(s.hotkey_fast_forward);
    ls.assist_pad_binds[3] = int32_t(s.hotkey_fast_forward_toggle);
    ls.fast_forward_speed = int(std::lround(s.fast_forward_speed * 10));
    ls.fast_forward_mode = s.fast_forward_toggle_mode;
    std::snprintf(ls.bios_path, sizeof ls.bios_path, "%.511s", bios.c_str());
    const fs::path card_dir = s.memcard_dir.empty() ? s.writable_dir : s.memcard_dir;
    const fs::path c1 = s.card1.empty() ? card_dir / "card1.mcd" : s.card1;
    const fs::path c2 = s.card2.empty() ? card_dir / "card2.mcd" : s.card2;
    std::snprintf(ls.memcard_path[0], sizeof ls.memcard_path[0], "%.511s", c1.string().c_str());
    std::snprintf(ls.memcard_path[1], sizeof ls.memcard_path[1], "%.511s", c2.string().c_str());
    std::snprintf(ls.memcard_folder, sizeof ls.memcard_folder, "%.511s", card_dir.string().c_str());
    std::snprintf(ls.program_path, sizeof ls.program_path, "%.511s", g_program_path.c_str());
    ls.memcard_inserted[0] = s.card1_enabled ? 1 : -1;
    ls.memcard_inserted[1] = s.card2_enabled ? 1 : -1;
    ls.disc_number = s.disc_selected > 0 ? s.disc_selected : 1;
    ls.multitap = s.multitap ? 1 : 0;
    ls.multitap_analog = s.multitap_analog ? 1 : 0;
    ls.language = 0;
    for (size_t i = 0; i < s.languages.size(); ++i)
        if (s.languages[i].code == s.language) ls.language = int(i);
    (void)disc;
}

// A match the launcher settled goes into the netplay start record; this
// build has no lobby, so a launch never counts as a lobby hand-off.
void apply_netplay_launch(HostSession& s, const RecompLauncherCNetplayLaunch& nl) {
    if (!nl.active) {
        g_netplay_from_lobby = 0;
        return;
    }
    PsxNetplayConfig& np = s.cli.netplay;
    np.enabled = 1;
    np.slot = nl.slot;
    np.slots = nl.slot_count;
    np.input_delay = nl.input_delay;
    np.seat_mask = nl.peer_mask;
    np.session_id = nl.session_id;
    std::snprintf(np.bind, sizeof np.bind, "%.63s", nl.bind);
    std::snprintf(np.peer, sizeof np.peer, "%.63s", nl.peer);
    np.ice_hub = 0;
    g_netplay_from_lobby = psx_lobby_handoff_active() ? 0 : 1;
    std::printf("kestrune: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", np.slot, np.slots,
                np.seat_mask, np.bind, np.peer, np.session_id);
}

// Every way out of the launcher step waits for the overlay start-up task.
void join_overlay_worker(const HostSession& s) {
    if (s.overlay_cache) overlay_session_join(nullptr);
}

// What the launcher hands back goes into the settings file and, on Play,
// into the session.
// shown_disc: the disc the launcher was opened with.
void write_back(HostSession& s, const RecompLauncherCSettings& ls, bool play, const std::string& media,
                const std::string& shown_disc, bool bios_selectable) {
    KestruneV4::UserSettings st = KestruneV4::load_user_settings(s.settings_path);
    st.has_player_name = true;
    st.player_name = ls.player_name;
    st.has_fullscreen = true;
    st.fullscreen = clamp_int(ls.fullscreen_mode, 0, 2);
    st.has_skip_launcher = true;
    st.skip_launcher = ls.skip_launcher != 0;
    st.has_freeze_heartbeat = true;
    st.freeze_heartbeat = ls.freeze_heartbeat != 0;
    st.has_window_width = true;
    st.window_width = ls.window_width;
    st.has_renderer = true;
    st.renderer = ls.renderer_index;
    st.has_vsync = true;
    st.vsync = ls.vsync_mode == 2 ? 0 : ls.vsync_mode == 3 ? -1 : (st.vsync == 2 ? 2 : 1);
    st.has_render_thread = st.has_present_thread = st.has_frame_generation = true;
    st.render_thread = ls.render_thread != 0;
    st.present_thread = ls.present_thread != 0;
    st.frame_generation = ls.frame_generation != 0;
    st.has_frame_interpolation = st.has_frame_interpolation_fps = true;
    st.frame_interpolation = ls.frame_interp != 0;
    st.frame_interpolation_fps = ls.interp_fps;
    // The launcher knows 4:3, 16:9 and 21:9: an aspect it was not changed
    // from (16:10, 32:9, ...) stays as the player set it.
    st.has_aspect_ratio = true;
    st.aspect_w = s.aspect_w;
    st.aspect_h = s.aspect_h;
    if (ls.display_aspect != launcher_aspect_mode(s)) {
        st.aspect_w = ls.display_aspect == 2 ? 21 : ls.display_aspect == 1 ? 16 : 4;
        st.aspect_h = ls.display_aspect == 0 ? 3 : 9;
    }
    st.has_rewind_pad = st.has_save_state_menu_pad = st.has_fast_forward_pad = st.has_fast_forward_toggle_pad = true;
    st.rewind_pad = valid_hotkey(uint32_t(ls.assist_pad_binds[0]), 1272);
    st.save_state_menu_pad = valid_hotkey(uint32_t(ls.assist_pad_binds[1]), 2040);
    st.fast_forward_pad = valid_hotkey(uint32_t(ls.assist_pad_binds[2]), 1528);
    st.fast_forward_toggle_pad = valid_hotkey(uint32_t(ls.assist_pad_binds[3]), 0);
    // A controller without a name from the launcher keeps the one the
    // settings name already.
    const std::string device =
        ls.source[0] == 0                                        ? "none"
        : ls.source[0] == 1                                      ? "keyboard"
        : ls.pad_guid[0][0]                                      ? std::string(ls.pad_guid[0])
        : KestruneV4::launcher_source_from_device(s.p1_device) > 1 ? s.p1_device
                                                                 : std::string("gamepad");
    st.has_pad_device[0] = true;
    st.pad_device[0] = device;
    st.has_pad_mode[0] = true;
    st.pad_mode[0] = g_mod_controller_mode_override >= 0 ? g_mod_controller_mode_override
                     : s.lock_mode                      ? s.pad_mode_p1
                     : ls.pad_mode[0] == 2              ? 2
                                                        : 1;
    st.has_pad_deadzone[0] = st.has_deadzone = true;
    st.pad_deadzone[0] = st.deadzone = clamp_int(ls.deadzone[0], 0, 100) * 32767 / 100;
    double ff = double(ls.fast_forward_speed) / 10.0;
    ff = std::isfinite(ff) ? std::round(std::min(5.0, std::max(1.0, ff)) * 10) / 10 : 4.0;
    st.has_fast_forward_speed = true;
    st.fast_forward_speed = ff;
    st.has_fast_forward_toggle = true;
    st.fast_forward_toggle = ls.fast_forward_mode != 0;
    // A choice this build cannot run is kept too, until "Use ZazeRAZI"
    // clears it: every start says it is not used.
    st.has_bios_path = ls.bios_path[0] != 0;
    st.bios_path.clear();
    if (st.has_bios_path) {
        const fs::path found = existing_canonical(resolve_bios_path(ls.bios_path, s.argv[0]));
        st.bios_path = found.empty() ? fs::u8path(ls.bios_path) : found;
    }
    st.has_memcard_enable1 = st.has_memcard_enable2 = true;
    st.memcard_enable1 = ls.memcard_inserted[0] > 0;
    st.memcard_enable2 = ls.memcard_inserted[1] > 0;
    st.has_multitap = true;
    st.multitap = ls.multitap != 0;
    // A switch with no effect here (no multitap is emulated) stays where the
    // player wrote it; the settings gain it only when it was changed here.
    const bool analog = !s.multitap_analog_forced_off && ls.multitap_analog != 0;
    if (st.has_multitap_analog || analog != s.multitap_analog) st.has_multitap_analog = true, st.multitap_analog = analog;
    if (s.multitap_analog_forced_off)
        sio_set_multitap_analog(0);
    else if (!s.config_path.empty() && analog != s.config_multitap_analog) {
        // Only a choice the configuration does not already hold is written:
        // the shipped file is not rewritten at every close.
        if (KestruneV4::upsert_game_toml_controller_bool(fs::u8path(s.config_path), "multitap_analog", analog))
            s.config_multitap_analog = analog;
    }
    if (ls.language >= 0 && size_t(ls.language) < s.languages.size())
        st.has_language = true, st.language = s.languages[size_t(ls.language)].code;
    host_volume_set(ls.volume);
    st.has_volume = true;
    st.volume = host_volume_get();
    if (ls.memcard_path[0][0]) st.has_memcard_card1 = true, st.memcard_card1 = fs::u8path(ls.memcard_path[0]);
    if (ls.memcard_path[1][0]) st.has_memcard_card2 = true, st.memcard_card2 = fs::u8path(ls.memcard_path[1]);
    // The disc (and which disc of a set, by its roster place) the player
    // chose is kept whether the launcher plays or is closed.
    if (!media.empty()) st.has_disc_path = true, st.disc_path = fs::u8path(media);
    if (s.disc_roster.size() >= 2 && ls.disc_number > 0) st.has_disc_selected = true, st.disc_selected = ls.disc_number;
    st.has_auto_skip_fmv = st.has_turbo_loads = false;

    s.skip_launcher_setting = st.skip_launcher;
    s.freeze_heartbeat = st.freeze_heartbeat;
    s.player_name = st.player_name;
    if (play) {
        apply_netplay_launch(s, ls.netplay_launch);
        // The session that starts speaks the chosen language: its
        // translation tables load now, not at the next start.
        if (st.has_language && st.language != s.language) {
            text_xlate_set_language(st.language.c_str());
            s.language = st.language;
        }
        s.fullscreen = st.fullscreen;
        s.window_width = st.window_width;
        s.renderer_asked.settings = st.renderer;
        s.renderer = host_renderer_of(s.renderer_asked);
        s.vsync = st.vsync;
        s.render_thread = st.render_thread;
        s.present_thread = st.present_thread;
        s.frame_generation = st.frame_generation;
        s.frame_interpolation = st.frame_interpolation;
        s.frame_interpolation_fps = st.frame_interpolation_fps;
        s.aspect_w = st.aspect_w;
        s.aspect_h = st.aspect_h;
        s.hotkey_rewind = st.rewind_pad;
        s.hotkey_save_state_menu = st.save_state_menu_pad;
        s.hotkey_fast_forward = st.fast_forward_pad;
        s.hotkey_fast_forward_toggle = st.fast_forward_toggle_pad;
        s.p1_device = device;
        s.p1_gamepad_slot = ls.source[0] == 2 ? ls.pad_slot[0] : 0;
        s.pad_mode_p1 = st.pad_mode[0];
        s.p1_deadzone = s.deadzone = st.deadzone;
        s.fast_forward_speed = ff;
        s.fast_forward_toggle_mode = st.fast_forward_toggle;
        if (st.has_disc_selected) s.disc_selected = st.disc_selected;
        s.card1_enabled = st.memcard_enable1;
        s.card2_enabled = st.memcard_enable2;
        s.multitap = st.multitap;
        s.multitap_analog = analog;
        if (st.has_memcard_card1) s.card1 = anchor_on_exe_dir(s.argv[0], st.memcard_card1);
        if (st.has_memcard_card2) s.card2 = anchor_on_exe_dir(s.argv[0], st.memcard_card2);
        if (st.has_bios_path) {
            s.bios_explicit = st.bios_path;
            s.bios_explicit_set = true;
            s.cli.bios_chosen = true;
            s.cli.bios_path = st.bios_path.string();
        } else {
            s.bios_explicit.clear();
            s.bios_explicit_set = false;
            s.cli.bios_chosen = false;
        }
        if (!media.empty()) s.cli.disc = normalize_disc_path_for_launch(fs::u8path(media)).string();
        std::printf("kestrune: launcher play disc=%s bios=%s card1=%s%s card2=%s%s\n", media.c_str(),
                    st.has_bios_path ? st.bios_path.string().c_str() : "(ZazeRAZI)", s.card1.string().c_str(),
                    s.card1_enabled ? "" : " (out)", s.card2.string().c_str(), s.card2_enabled ? "" : " (out)");
        std::fflush(stdout);
    }
    // The path files follow the choice too, so that the next start (and the
    // region launcher) finds the disc and BIOS the launcher showed last.
    // One that cannot be written is said on screen too when the game starts.
    // Closed without play, no window is left to tell: the terminal and the
    // log say it (the launcher's window told it already when it could see it).
    std::string why;
    auto unsaved = [&](const char* what, const char* name) {
        if (play)
            notice_choice_unsaved(what, sidecar_cfg_path(s.argv[0], name), why);
        else
            std::fprintf(stderr, "kestrune: %s cannot be saved (%s); it is not kept. File: %s\n", what, why.c_str(),
                         sidecar_cfg_path(s.argv[0], name).string().c_str());
    };
    if (!write_cached_path(s.argv[0], "bios.cfg", bios_selectable && st.has_bios_path ? st.bios_path : fs::path(), &why))
        unsaved("The launcher's BIOS choice", "bios.cfg");
    if (play && !media.empty()) {
        if (!write_cached_path(s.argv[0], "disc.cfg", fs::u8path(*s.cli.disc), &why))
            unsaved("The launcher's disc choice", "disc.cfg");
    } else if (!media.empty() && media != shown_disc) {
        if (!write_cached_path(s.argv[0], "disc.cfg", anchor_on_exe_dir(s.argv[0], fs::u8path(media)), &why))
            unsaved("The launcher's disc choice", "disc.cfg");
    }
    // A file that cannot be written (a read-only install) is said, and on
    // screen too when the game starts with the choices all the same.
    if (std::string why; !KestruneV4::save_user_settings(s.settings_path, st, &why)) {
        const psx::NoticeText text = psx::notice_text(kLauncherChoicesUnsaved,
                                                  "The launcher's choices cannot be saved (" + why +
                                                      (play ? "); they hold for this session only" : "); they are not kept"),
                                                  {s.settings_path.string()});
        std::fprintf(stderr, "kestrune: %s\n", text.c_str());
        if (play) host_osd_notice(text);
    }
}

}  // namespace

namespace {

// Where a display answers, the launcher's own failure is named in SDL's
// words: the place is not to blame then.
void report_launcher_not_opened(HostSession& s) {
    const char* error = nullptr;
    const char* driver = nullptr;
    const bool display = host_sdl_init_video(&error) && psx_video_reaches_display(&driver);
    psx_crash_trace_set_exit_origin("launcher_not_opened");
    if (!display) host_report_no_display(error ? error : "the launcher found none");
    const char* why = launcher_platform_open_error();
    std::string text = "The launcher window could not be opened, so the game was not started.\n\n";
    // Only what works here: the game's window needs a display as much as
    // the launcher's.
    if (display && why && *why)
        text += std::string("SDL: ") + why +
                "\n\nPass --no-launcher to play with the settings as they are, or --headless to play without a window.";
    else
        text += "Start the program where it can open a window, or pass --headless to play without one.";
    std::fprintf(stderr, "kestrune: %s\n", text.c_str());
    std::fflush(stderr);
    if (display) psx_show_message_box(PSX_MESSAGE_ERROR, "Launcher could not open", text.c_str());
    join_overlay_worker(s);
}

}  // namespace

int host_launcher_step(HostSession& s) {
    g_program_path = s.argv[0];
    g_expected_serial = s.game_id;
    g_game_title = s.game_name.empty() ? "this game" : s.game_name;
    g_expected_crc = s.disc_crc;
    g_expect_crc = s.has_disc_crc;
    recomp_launcher_set_preserve_sdl(1);

    const bool modules = !s.program_dir.empty() && psx_bios_module_supported(s.program_dir.string().c_str());
    const bool bios_selectable = psx_bios_has_selectable() || psx_bios_registry_seeded_count() == 0 || modules;
    std::string bios;
    if (!bios_selectable) {
        // A BIOS the player named is shown (the session will say it is not
        // used), so that "Use ZazeRAZI" can clear it.
        fs::path b = s.cli.bios_chosen ? fs::u8path(s.cli.bios_path) : s.bios_explicit_set ? s.bios_explicit : fs::path();
        if (!b.empty()) {
            const fs::path found = existing_canonical(resolve_bios_path(b.string(), s.argv[0]));
            bios = (found.empty() ? b : found).string();
        }
    } else {
        fs::path b = s.cli.bios_chosen ? fs::u8path(s.cli.bios_path)
                     : s.bios_explicit_set ? s.bios_explicit
                                           : read_cached_path(s.argv[0], "bios.cfg");
        if (!b.empty()) b = existing_canonical(resolve_bios_path(b.string(), s.argv[0]));
        // First start: a retail image lying beside the program is taken up.
        std::error_code ec;
        if (b.empty() && !fs::exists(sidecar_cfg_path(s.argv[0], "bios.cfg"), ec)) {
            b = discover_retail_bios_near(s.argv[0]);
            if (!b.empty()) {
                std::string why;
                const bool kept = write_cached_path(s.argv[0], "bios.cfg", b, &why);
                std::fprintf(stderr, "kestrune: setup adopted retail BIOS %s\n", b.string().c_str());
                // Said on the terminal and in the launcher's window as it opens.
                if (!kept)
                    launcher_notice_file("The retail BIOS found beside the program is used, but it cannot be "
                                         "remembered (" + why + "); the next start looks for it again",
                                         sidecar_cfg_path(s.argv[0], "bios.cfg").string());
            }
        }
        bios = b.string();
    }
    std::string disc;
    if (s.cli.disc && file_exists(fs::u8path(*s.cli.disc)))
        disc = normalize_disc_path_for_launch(fs::u8path(*s.cli.disc)).string();
    else if (!s.settings_disc.empty())
        disc = anchor_on_exe_dir(s.argv[0], s.settings_disc).string();

    ae_rui_set_sidecar_paths(s.argv[0]);
    RecompLauncherCSettings ls{};
    seed_settings(s, ls, bios, disc);
    const std::string title = (s.game_name.empty() ? std::string("PSX") : s.game_name) + " - Launcher";

    RecompLauncherCGameInfo& gi = g_launcher_game_info;
    gi = RecompLauncherCGameInfo{};
    const std::string region = s.game_region.empty() ? region_label_from_serial(s.game_id) : s.game_region;
    static std::vector<const char*> language_labels;
    language_labels.clear();
    for (const auto& l : s.languages) language_labels.push_back(l.label.c_str());
    ae_fill_psx_launcher_game_info(&gi, s.game_name.c_str(), region.c_str(), s.players, s.lock_mode,
                                   s.lock_device, s.pad_mode_p1, language_labels.data(), int(language_labels.size()));
    gi.bios_selectable = bios_selectable ? 1 : 0;
    if (s.software_renderer_recommended) gi.renderer_labels = kPsxRendererLabelsSoftwareGl;
    gi.mod_provider = KestruneV4::mod_runtime_launcher_provider();
    static std::vector<std::string> roster_paths;
    static std::vector<RecompLauncherCDisc> roster;
    roster_paths.clear();
    roster.clear();
    for (const fs::path& d : s.disc_roster) roster_paths.push_back(normalize_disc_path_for_launch(d).string());
    for (size_t i = 0; i < roster_paths.size(); ++i)
        roster.push_back(RecompLauncherCDisc{int(i + 1), nullptr, roster_paths[i].c_str()});
    if (roster.size() >= 2) {
        gi.disc_roster = roster.data();
        gi.disc_roster_count = int(roster.size());
    }
    if (prepare_disc_script_found(fs::u8path(program_folder()))) {
        gi.prepare_disc = ae_prepare_disc;
        gi.prepare_disc_label = "Convert 2448-byte dump\xE2\x80\xA6";
        gi.prepare_disc_help =
            "If you have a 2448-byte/sector HalQ ISO dump, convert it to a MODE2/2352 .bin/.cue under halq/ (same as "
            "tools/prepare_disc.py).";
    }
    if (s.variant.codegen_host) {
        psx_game_codegen_setup_apply(&gi);
        if (modules && !gi.generate_hook && g_bios_preparation_offered) {
            gi.codegen_host_present = 1;
            gi.bios_prepare = ae_bios_prepare;
            gi.bios_prepare_title = "Prepare this BIOS";
            gi.bios_prepare_note =
                "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
                "machine, once (about a minute); no disc or rebuild is needed. Or use ZazeRAZI to play now.";
            gi.bios_prepare_button = "Prepare BIOS";
            gi.bios_prepare_job_text = "Compiling your BIOS for this build\xE2\x80\xA6";
            gi.bios_prepare_done_text = "BIOS ready \xE2\x80\x94 continue to the launcher.";
        }
    }
    // What the launcher's close writes, after its window is gone: a file
    // that will refuse it is told in the window, while the player looks.
    launcher_notice_if_unwritable("The launcher's choices", s.settings_path.string());
    launcher_notice_if_unwritable("The launcher's BIOS choice", sidecar_cfg_path(s.argv[0], "bios.cfg").string());
    launcher_notice_if_unwritable("The launcher's disc choice", sidecar_cfg_path(s.argv[0], "disc.cfg").string());
    launcher_boot_timing_mark("host:setup_checks_done");
    char media[1024] = {0};
    launcher_boot_timing_mark("host:before_run_window");
    const int result =
        recomp_launcher_run_window(title.c_str(), &ls, &gi, g_program_path.c_str(), disc.c_str(), media, sizeof media);
    launcher_boot_timing_mark("host:after_run_window");
    // A launcher that never drew a frame leaves the game window of the
    // session before it to be closed here.
    host_window_parting_end();
    switch (result) {
        case kLauncherHandoff:
            psx_crash_trace_set_exit_origin("regional_handoff");
            join_overlay_worker(s);
            host_sdl_quit();
            return KestruneV4::regional::handoff();
        case kLauncherPlay:
            write_back(s, ls, true, media, disc, bios_selectable);
            return -1;
        case kLauncherClosed:
            // Closed by its window, its script or a stop, each named where
            // it came; otherwise by its own Quit.
            if (std::strcmp(psx_crash_trace_exit_origin(), "unknown") == 0)
                psx_crash_trace_set_exit_origin("launcher_quit");
            write_back(s, ls, false, media, disc, bios_selectable);
            // The mods switched on and their options are kept as well (PLAY
            // keeps them when it installs the plan).
            psx_mod_save_selection();
            std::printf("kestrune: launcher closed; exiting.\n");
            std::fflush(stdout);
            join_overlay_worker(s);
            return 0;
        case kLauncherRelaunch:
            if (s.variant.codegen_host) {
                psx_crash_trace_set_exit_origin("launcher_relaunch");
                std::printf("kestrune: relaunch after generate/rebuild\n");
                std::fflush(stdout);
                join_overlay_worker(s);
                psx_game_codegen_relaunch_or_exit(media[0] ? media : disc.c_str());
                return 1;
            }
            return -1;
        default:
            // No launcher window. A run that asked to be without one plays with
            // the settings as they are; a player who expected the launcher is
            // told, and the game does not start by itself.
            if (psx_video_asked_for_no_display()) {
                std::printf("kestrune: SDL_VIDEODRIVER=%s shows no window; playing without the launcher\n",
                            std::getenv("SDL_VIDEODRIVER"));
                std::fflush(stdout);
                return -1;
            }
            if (g_headless || g_hidden_window) return -1;
            report_launcher_not_opened(s);
            return 1;
    }
}

GameModeOutcome host_game_mode_decide(bool cli_disc, bool launcher_requested, bool skipped, bool settings_disc,
                                      bool settings_disc_exists) {
    const GameModeOutcome no_launcher{true, true, "no launcher"};
    const GameModeOutcome launcher_first{false, false, "launcher first (no disc set up yet)"};
    if (cli_disc) return launcher_requested && !skipped ? launcher_first : no_launcher;
    if (settings_disc) return skipped || (settings_disc_exists && !launcher_requested) ? no_launcher : launcher_first;
    return skipped ? no_launcher : launcher_first;
}

void host_launcher_game_mode(HostSession& s) {
    const PsxGameModeInputs in{std::getenv("PSX_GAME_MODE"), std::getenv("XDG_CURRENT_DESKTOP"),
                               std::getenv("GAMESCOPE_WAYLAND_DISPLAY"), std::getenv("SteamGamepadUI"), s.cli.game_mode};
    const char* reason = "";
    if (!psx_game_mode_detect(&in, &reason) || g_headless || g_hidden_window) return;
    const bool settings_disc = !s.settings_disc.empty();
    const GameModeOutcome o =
        host_game_mode_decide(bool(s.cli.disc), s.cli.launcher_requested, s.cli.skip_launcher, settings_disc,
                              settings_disc && file_exists(anchor_on_exe_dir(s.argv[0], s.settings_disc)));
    s.cli.skip_launcher = o.skip;
    if (o.fullscreen && s.fullscreen == 0) s.fullscreen = 1;
    std::printf("kestrune: game mode (%s): fullscreen, %s\n", reason, o.outcome);
    std::fflush(stdout);
}

int host_launcher_disc_check(HostSession& s) {
    psx_crash_trace_set_exit_origin("launcher_disc_check");
    if (s.cli.disc_check_other) {
        std::fprintf(stderr,
                     "kestrune: --launcher-disc-check checks one disc, and the line names two: %s after it and %s "
                     "with --disc; name one of them\n",
                     s.cli.disc_check_file->c_str(), s.cli.disc_check_other->c_str());
        return 1;
    }
    g_program_path = s.argv[0];
    g_expected_serial = s.game_id;
    g_game_title = s.game_name.empty() ? "this game" : s.game_name;
    g_expected_crc = s.disc_crc;
    g_expect_crc = s.has_disc_crc;
    std::string disc = s.cli.disc ? normalize_disc_path_for_launch(fs::u8path(*s.cli.disc)).string()
                                  : anchor_on_exe_dir(s.argv[0], s.settings_disc).string();
    if (!s.cli.disc && s.settings_disc.empty()) disc.clear();
    if (disc.empty()) {
        std::fprintf(stderr,
                     "kestrune: --launcher-disc-check has no disc to check: name it with --disc FILE (neither the "
                     "settings nor the game configuration name one)\n");
        return 1;
    }
    RecompLauncherCDiscVerify v{};
    const int ok = ae_disc_verify(disc.c_str(), &v);
    // The verdict's line in its fixed form (a tool reads it field by field);
    // the disc's own region on a line of its own after it.
    std::printf("launcher-disc-check expected=%s serial=%s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
                g_expected_serial.c_str(), v.serial, v.verdict, v.readable, v.regional_handoff, g_expect_crc ? 1 : 0,
                s.config_path.c_str());
    std::printf("launcher-disc-check region=%s\n", v.region);
    // Why the disc was refused or has a caveat, in the words the launcher
    // shows, whole; and which disc it was, when the reason does not name it.
    const std::string why = v.unreadable[0] && !s_disc_reason.empty()
                                ? s_disc_reason
                                : launcher_disc_verdict_reason(v, g_game_title.c_str());
    if (!why.empty())
        std::printf("launcher-disc-check refused: %s%s\n", why.c_str(),
                    why.find(disc) == std::string::npos ? (" (" + disc + ")").c_str() : "");
    return psx_answer_end("kestrune", ok && v.verdict == 1 && v.readable && !v.regional_handoff ? 0 : 1);
}
