// Monotonic clock, precise sleeps and the game-mode decision of the host.
#pragma once
#include <cstdint>

extern "C" {

int64_t psx_host_mono_ms(void);
// Nanoseconds on the monotonic clock, for pacing and benchmarks.
int64_t psx_host_mono_ns(void);
void psx_host_sleep_micros(uint32_t us);
void psx_host_sleep_ms(uint32_t ms);

// What decides game mode: the environment texts (null when unset) and the
// command-line choice (-1 automatic, 0 --no-game-mode, 1 --game-mode).
struct PsxGameModeInputs {
    const char* psx_game_mode;
    const char* xdg_current_desktop;
    const char* gamescope_wayland_display;
    const char* steam_gamepad_ui;
    int32_t cli_choice;
};

// 1 game mode, 0 not. *reason (when given) receives a constant text.
int32_t psx_game_mode_detect(const PsxGameModeInputs* inputs, const char** reason);
}
