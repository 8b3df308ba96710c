// A launcher window over a made-up game, for the screen tests: the test
// picks the case through the environment (disc, in-game, mods) and drives
// the window with the automation script; the program prints what came back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>

#include <SDL2/SDL.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_run.h"
#include "mods/mod_runtime.h"
#include "psx_launcher_records.h"
#include "psx_menu_provider.h"
#include "tests/support/launcher_state.h"
#include "tests/support/patience.h"
#include "tests/support/virtual_pad.h"

namespace {

int g_commits = 0;
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A disc whose file starts with "GOOD" is this game.
int verify_disc(const char* path, RecompLauncherCDiscVerify* out) {
    std::FILE* f = std::fopen(path, "rb");
    char head[4] = {};
    const bool good = f && std::fread(head, 1, 4, f) == 4 && std::memcmp(head, "GOOD", 4) == 0;
    if (f) std::fclose(f);
    std::snprintf(out->serial, sizeof out->serial, "%s", good ? "SLES-12345" : "SLUS-99999");
    std::snprintf(out->region, sizeof out->region, "%s", good ? "PAL" : "NTSC-U");
    std::snprintf(out->expected_serial, sizeof out->expected_serial, "%s", "SLES-12345");
    out->readable = f != nullptr;
    out->verdict = good ? 1 : 3;
    out->serial_ok = out->region_ok = good;
    out->header_ok = out->readable;
    out->checked = 1;
    return 1;
}

int commit(void*, const char* disc) {
    ++g_commits;
    std::printf("commit disc=%s\n", disc);
    return std::strcmp(env("SCREEN_MODS"), "fail") != 0;
}
const char* mod_error(void*) { return "Package \"widescreen-hud\" needs a newer game build."; }

// With SCREEN_VSYNC_MOD: one enabled feature that forces vsync off.
int one_feature(void*) { return 1; }
int vsync_feature(void*, int index, RecompLauncherCModFeature* out) {
    if (index != 0) return 0;
    std::snprintf(out->id, sizeof out->id, "%s", "tearfree");
    std::snprintf(out->package_id, sizeof out->package_id, "%s", "fx");
    std::snprintf(out->name, sizeof out->name, "%s", "Tear-free Presenter");
    out->enabled = 1;
    out->vsync_off = 1;
    return 1;
}

// With SCREEN_EXTRAS: a card whose first five blocks hold saves, any BIOS
// accepted, an optimisation hook, vsync and languages on offer.
int inspect_card(const char*, RecompLauncherCMemcard* out) {
    out->formatted = 1;
    for (int i = 0; i < 5; ++i) out->block_used[i] = 1;
    out->used_blocks = 5;
    return 1;
}
int accept_bios(const char*, RecompLauncherCBiosVerify* out) {
    out->ok = 1;
    return 1;
}
int no_job(const char*, char*, size_t, char*, size_t, RecompLauncherProgressFn, void*) { return 0; }

// With SCREEN_SETUP: a program that must be set up first. The build tools
// are missing until the tools job ran; the generate job reports half its
// progress and finishes once the test has its picture of the progress
// window (SCREEN_DIR/progress.png); a picture that never comes is a hang.
bool g_tools = false;
int tools_ready() { return g_tools ? 1 : 0; }
int tools_ensure(int, const char*, char*, size_t, RecompLauncherProgressFn, void*) {
    g_tools = true;
    std::printf("tools installed\n");
    return 1;
}
int generate(const char* disc, char* result, size_t result_size, char* message, size_t message_size,
             RecompLauncherProgressFn progress, void* user) {
    std::printf("generate disc=%s\n", disc);
    progress(user, 0.5f, "Generating sources\xE2\x80\xA6");
    // The job lasts until the launcher has shot its progress screen.
    const std::string shot = std::string(env("SCREEN_DIR")) + "/progress.png";
    psx_test::wait_until([&] {
        std::FILE* f = std::fopen(shot.c_str(), "rb");
        if (f) std::fclose(f);
        return f != nullptr;
    });
    std::snprintf(result, result_size, "%s", disc);
    std::snprintf(message, message_size, "%s", "");
    return 1;
}
// A BIOS image is a file of 512 KiB; the empty path is the bundled one.
int check_bios(const char* path, RecompLauncherCBiosVerify* out) {
    if (!*path) {
        out->ok = 1;
        return 1;
    }
    std::FILE* f = std::fopen(path, "rb");
    long size = -1;
    if (f && std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (f) std::fclose(f);
    out->ok = size == 512 * 1024;
    if (!out->ok) std::snprintf(out->message, sizeof out->message, "%s", "Not a 512 KB BIOS image.");
    return 1;
}

}  // namespace

int main() {
    // Path files the set-up writes go to the test's folder, not beside the
    // program where later runs would read them back.
    if (*env("SCREEN_DIR")) lm_set_program_folder_for_tests(env("SCREEN_DIR"));
    // With SCREEN_VPAD: one SDL virtual game controller plugged in.
    if (std::strcmp(env("SCREEN_VPAD"), "1") == 0) {
        if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) std::printf("SDL: %s\n", SDL_GetError());
        if (psx_test::attach_virtual_gamepad("Test Pad") < 0) std::printf("virtual pad: %s\n", SDL_GetError());
    }
    static const char* const renderers[] = {"Software", "OpenGL (Recommended)"};
    RecompLauncherCGameInfo gi{};
    gi.platform = "psx";
    gi.console_label = "PLAYSTATION";
    gi.media_label = "Disc";
    gi.title = "Marrowgate";
    gi.region_label = "Europe";
    const std::string config = std::string(env("SCREEN_DIR")) + "/game.toml";
    gi.config_path = config.c_str();
    gi.players = *env("SCREEN_PLAYERS") ? std::atoi(env("SCREEN_PLAYERS")) : 2;
    // As the game's host: a pad mode per player, and its four shortcuts.
    gi.offers_controller_mode = 1;
    gi.controller_mode_selectable = 1;
    static const char* const shortcuts[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
    gi.shortcut_labels = shortcuts;
    gi.shortcut_count = 4;
    static const int32_t shortcut_hotkeys[4] = {14, 15, 4, 17};
    gi.shortcut_hotkeys = shortcut_hotkeys;
    gi.option_range_min = 10;
    gi.option_range_max = 50;
    gi.option_step = 10;
    gi.offers_renderer = 1;
    gi.renderer_labels = renderers;
    gi.renderer_count = 2;
    gi.disc_verify = verify_disc;
    RecompLauncherCModProvider mods{};
    mods.commit = commit;
    mods.error = mod_error;
    if (std::strcmp(env("SCREEN_MODS"), "real") == 0) {
        // The game's own mod runtime over a mods folder the test wrote.
        std::string err;
        if (!KestruneV4::mod_runtime_initialize(std::string(env("SCREEN_DIR")) + "/mods", "SLES-12345", 0x80010000,
                                                std::string(env("SCREEN_DIR")) + "/no.exe", &err))
            std::printf("mod runtime: %s\n", err.c_str());
        gi.mod_provider = KestruneV4::mod_runtime_launcher_provider();
    } else if (*env("SCREEN_MODS")) {
        gi.mod_provider = &mods;
    }

    static const char* const languages[] = {"English", "Deutsch"};
    static const RecompLauncherCDisc discs[] = {{1, "Disc 1", nullptr}, {2, "Disc 2", nullptr}};
    const bool extras = std::strcmp(env("SCREEN_EXTRAS"), "1") == 0;
    if (extras) {
        gi.memcard_inspect = inspect_card;
        gi.bios_selectable = 1;
        gi.bios_verify = accept_bios;
        gi.pgo_hook = no_job;
        gi.offers_vsync = 1;
        gi.offers_window_width = 1;
        gi.languages = languages;
        gi.language_count = 2;
    }
    if (std::strcmp(env("SCREEN_SETUP"), "1") == 0) {
        gi.codegen_host_present = 1;
        gi.setup_wizard_forced = 1;
        gi.generate_required = 1;
        gi.generate_available = 1;
        gi.generate_hook = generate;
        gi.toolchain_step = 1;
        gi.toolchain_ready = tools_ready;
        gi.toolchain_ensure = tools_ensure;
        gi.bios_selectable = 1;
        gi.bios_verify = check_bios;
    }
    gi.quick_controls = std::strcmp(env("SCREEN_QUICK"), "1") == 0;
    gi.disc_selection_locked = std::strcmp(env("SCREEN_LOCKED"), "1") == 0;
    if (std::strcmp(env("SCREEN_VSYNC_MOD"), "1") == 0) {
        mods.feature_count = one_feature;
        mods.feature_get = vsync_feature;
    }
    if (std::strcmp(env("SCREEN_DISCS"), "2") == 0) {
        gi.disc_roster = discs;
        gi.disc_roster_count = 2;
    }

    RecompLauncherCSettings settings{};
    if (extras) {
        std::snprintf(settings.memcard_path[0], sizeof settings.memcard_path[0], "%s/cards/slot1.mcd", env("SCREEN_DIR"));
        settings.memcard_inserted[0] = 1;
        // A fixed path, so that the picture does not depend on the test's folder.
        std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", "/srv/games/roms/my_bios.bin");
    }
    settings.in_game = std::strcmp(env("SCREEN_IN_GAME"), "1") == 0;
    settings.volume = 100;
    settings.multitap = gi.players > 2;
    char media[512] = {};
    const char* disc = *env("SCREEN_DISC") ? env("SCREEN_DISC") : nullptr;
    const int r = recomp_launcher_run_window("Marrowgate", &settings, &gi, nullptr, disc, media, sizeof media);
    std::printf("result=%d commits=%d skip=%d media=%s\n", r, g_commits, settings.skip_launcher, media);
    std::printf("settings volume=%d fullscreen=%d vsync=%d width=%d language=%d bios=[%s]\n", settings.volume,
                settings.fullscreen_mode, settings.vsync_mode, settings.window_width, settings.language,
                settings.bios_path);
    std::printf("source1=%d guid1=%s\n", settings.source[0], settings.pad_guid[0]);
    std::printf("pad_modes=");
    for (int p = 0; p < 8; ++p) std::printf("%d%s", settings.pad_mode[p], p < 7 ? "," : "\n");
    return 0;
}
