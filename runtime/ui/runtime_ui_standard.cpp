// The standard settings tree: a catalogue of settings shared by every
// console the menu serves, picked by a flag word, with the owner's own
// items appended. The model owns the generated arrays.
#include <cstdlib>
#include <cstring>

#include "ui/runtime_ui_internal.h"

namespace {

// Builds one settings menu from a fixed table and the caller's descriptor. A flag word picks the
// table rows, which are copied in table order into a heap array; limits and view-mode choices come
// from the descriptor, and the caller's extra items follow. The finished array goes to the general
// menu constructor. Only when that succeeds does the menu take over the generated arrays; every
// earlier failure frees them and returns null.
constexpr int T = RECOMP_RUNTIME_UI_TOGGLE, I = RECOMP_RUNTIME_UI_INTEGER, C = RECOMP_RUNTIME_UI_CHOICE,
              A = RECOMP_RUNTIME_UI_ACTION;

// The position of a name is the setting's number, so a row's max and choice_count must change
// together with its list: three names here go with 0 to 2 and a count of 3.
const char* const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTexture[] = {"Nearest", "Linear"};
const char* const kFmv[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Names the descriptor field that replaces a row's max. NONE keeps the max from the table.
enum Limit { NONE, WINDOW_SCALE, RES_SCALE, STATE_SLOT };

struct StandardItem {
    // Bit number in items_mask, not a row index. Two rows share bit 19, so one flag adds both, and
    // the allocation size has to allow for that.
    int bit;
    const char* id;
    const char* section;
    const char* label;
    const char* help;
    int kind, min, max, step;
    const char* const* choices;
    int choice_count;
    // Rows with a limit carry max 0 in the table, below their min of 1, so the real max must be
    // filled in during the copy.
    Limit limit;
    const char* confirm;
};

// In the order the items are generated.
const StandardItem kItems[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", C, 0, 2, 1, kFullscreen, 3, NONE, nullptr},
    {1, "display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", I, 1, 0, 1, nullptr, 0, WINDOW_SCALE, nullptr},
    {2, "display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", C, 0, 2, 1, nullptr, 0, NONE, nullptr},
    {3, "display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", T, 0, 1, 1, nullptr, 0, NONE, nullptr},
    {19, "display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", I, 0, 100, 10, nullptr, 0, NONE, nullptr},
    {19, "display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.", I, 0, 100, 10, nullptr, 0, NONE, nullptr},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.", T, 0, 1, 1, nullptr, 0, NONE, nullptr},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", T, 0, 1, 1, nullptr, 0, NONE, nullptr},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", C, 0, 1, 1, kTexture, 2, NONE, nullptr},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", C, 0, 3, 1, kFmv, 4, NONE, nullptr},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", I, 1, 0, 1, nullptr, 0, RES_SCALE, nullptr},
    {8, "graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.", T, 0, 1, 1, nullptr, 0, NONE, nullptr},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", T, 0, 1, 1, nullptr, 0, NONE, nullptr},
    {10, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", T, 0, 1, 1, nullptr, 0, NONE, nullptr},
    {11, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", I, 0, 100, 5, nullptr, 0, NONE, nullptr},
    {12, "system.resume", "System", "Resume game", "Close settings and return to the game.", A, 0, 0, 0, nullptr, 0, NONE, nullptr},
    {21, "system.state_slot", "System", "State slot", "The slot Save state and Load state use.", I, 1, 0, 1, nullptr, 0, STATE_SLOT, nullptr},
    {13, "system.save_state", "System", "Save state", "Save the current state.", A, 0, 0, 0, nullptr, 0, NONE, nullptr},
    {14, "system.load_state", "System", "Load state", "Load the current state slot.", A, 0, 0, 0, nullptr, 0, NONE, nullptr},
    {20, "system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.", T, 0, 1, 1, nullptr, 0, NONE, nullptr},
    {15, "system.reset", "System", "Reset game", "Reset the emulated machine.", A, 0, 0, 0, nullptr, 0, NONE, nullptr},
    {17, "system.return_to_launcher", "System", "Return to launcher", "Close the game, open the launcher. Press twice.", A, 0, 0, 0, nullptr, 0, NONE, "Press again for the launcher"},
    {18, "system.quit", "System", "Quit game", "Close the game. Press twice.", A, 0, 0, 0, nullptr, 0, NONE, "Press again to quit"},
};

// A descriptor field left at zero, or negative, means the default: with fallback 8, 0 gives 8 and
// 3 gives 3.
int limit_or(int32_t v, int fallback) { return v < 1 ? fallback : v; }

}  // namespace

extern "C" RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardDesc* desc) {
    if (!desc) return nullptr;
    const uint64_t mask = desc->items_mask;
    // Upper bound on the items. Bits 0 and 19 with two extras give 2 + 1 + 2 = 5, the middle term
    // being the second row of bit 19. A set bit without a row only reserves a slot that stays
    // unused.
    const uint64_t n = uint64_t(__builtin_popcountll(mask)) + ((mask >> 19) & 1) + desc->extra_count;
    if (!n) return nullptr;
    auto* items = static_cast<RecompRuntimeUiItem*>(std::calloc(n, sizeof(RecompRuntimeUiItem)));
    const char** prompts = nullptr;
    const char** names = nullptr;
    int32_t* values = nullptr;
    // Captures the pointers by reference, so it frees whatever has been allocated by the time it
    // is called; those still null are harmless to free.
    auto fail = [&]() -> RecompRuntimeUi* {
        std::free(items);
        std::free(prompts);
        std::free(names);
        std::free(values);
        return nullptr;
    };
    if (!items) return fail();
    // Bits 17 and 18 are the rows with a confirm text. The array runs parallel to items, and
    // zeroed entries mean no prompt.
    if (mask & ((1ull << 17) | (1ull << 18))) {
        prompts = static_cast<const char**>(std::calloc(n, sizeof(const char*)));
        if (!prompts) return fail();
    }
    uint64_t view_count = 0;
    if (mask & (1ull << 2)) {
        names = static_cast<const char**>(std::calloc(3, sizeof(const char*)));
        values = static_cast<int32_t*>(std::calloc(3, sizeof(int32_t)));
        if (!names || !values) return fail();
        // Only label pointers are stored, so the caller's strings must outlive their use by the
        // menu.
        names[view_count] = desc->native_label ? desc->native_label : "Native";
        values[view_count++] = 0;
        if (desc->view_modes & 2) {
            names[view_count] = desc->fixed_label ? desc->fixed_label : "16:9 fixed";
            values[view_count++] = 1;
        }
        // Values keep their meaning when a mode is left out: view_modes 4 gives two names with
        // values 0 and 2, so the second choice still stands for 2.
        if (desc->view_modes & 4) {
            names[view_count] = desc->adaptive_label ? desc->adaptive_label : "Adaptive";
            values[view_count++] = 2;
        }
    }
    uint64_t pos = 0;
    for (const StandardItem& s : kItems) {
        if (!(mask & (1ull << s.bit))) continue;
        RecompRuntimeUiItem& it = items[pos];
        it.id = s.id;
        it.section = s.section;
        it.label = s.label;
        it.help = s.help;
        it.kind = uint32_t(s.kind);
        it.min = s.min;
        it.max = s.max;
        it.step = s.step;
        it.choices = s.choices;
        it.choice_count = uint64_t(s.choice_count);
        switch (s.limit) {
        case WINDOW_SCALE: it.max = limit_or(desc->window_scale_max, 8); break;
        case RES_SCALE: it.max = limit_or(desc->resolution_scale_max, 8); break;
        case STATE_SLOT: it.max = limit_or(desc->state_slot_max, 10); break;
        case NONE: break;
        }
        if (s.bit == 2) {
            it.choices = names;
            it.choice_count = view_count;
            it.values = values;
        }
        if (s.confirm && prompts) prompts[pos] = s.confirm;
        ++pos;
    }
    // Extras are copied as they stand, pointers included. A null extra_items skips them even if
    // extra_count is not zero.
    for (uint64_t i = 0; desc->extra_items && i < desc->extra_count; ++i) items[pos++] = desc->extra_items[i];
    // Reached with nothing generated when the mask holds only bits without a row, or when extras
    // were counted but their pointer is null.
    if (!pos) return fail();
    RecompRuntimeUiDesc base = desc->base;
    base.items = items;
    base.item_count = pos;
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&base);
    if (!ui) return fail();
    // From here the menu owns the arrays, so fail must no longer be called.
    ui->owned_items = items;
    ui->owned_choice_names = names;
    ui->owned_choice_values = values;
    ui->confirm_texts = prompts;
    return ui;
}
