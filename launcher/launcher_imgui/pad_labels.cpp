// Pad binding codes as text: 1..99 a gamepad button (code - 1), 100..999 an
// axis direction, 1000 and above a chord of buttons (bit i = button i).
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_imgui/controller.h"

// Never returns null or an empty text: a number outside SDL's range, or one without a name, gives
// "button". Names in the table are swapped for the PlayStation ones, so button 4, "back" in SDL,
// reads "select"; others such as "start" pass through.
const char* settings_pad_button_label(int button) {
    const char* name =
        button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX
            ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button))
            : nullptr;
    if (!name || !*name) return "button";
    static const struct {
        const char* sdl;
        const char* shown;
    } kRenamed[] = {{"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"},
                    {"rightshoulder", "r1"}};
    for (const auto& r : kRenamed)
        if (std::strcmp(name, r.sdl) == 0) return r.shown;
    return name;
}

// Returns what snprintf returns, the full length of the label, so a result of out_size or more
// means it was cut. Codes below 1 keep "(unbound)".
int settings_pad_label(int code, char* out, size_t out_size) {
    char text[96] = "(unbound)";
    if (code >= 1 && code <= 99) {
        std::snprintf(text, sizeof text, "%s", settings_pad_button_label(code - 1));
    } else if (code >= 100 && code <= 999) {
        // Two codes per axis, even for minus and odd for plus: 103 gives axis 1 and '+', so
        // "lefty+".
        const int axis = (code - 100) / 2;
        const char* name = axis < SDL_CONTROLLER_AXIS_MAX
                               ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis))
                               : nullptr;
        std::snprintf(text, sizeof text, "%s%c", name && *name ? name : "axis", (code & 1) ? '+' : '-');
    } else if (code >= 1000) {
        // Code 1003 leaves mask 3, bits 0 and 1, and reads "a + b"; 1000 leaves no bits and reads
        // "(unbound)".
        const unsigned mask = unsigned(code - 1000);
        size_t len = 0;
        text[0] = 0;
        for (int b = 0; b < 31; ++b) {
            if (!(mask & (1u << b))) continue;
            const char* parts[2] = {len ? " + " : "", settings_pad_button_label(b)};
            for (const char* part : parts) {
                const int n = std::snprintf(text + len, sizeof text - len, "%s", part);
                // snprintf reports the length it wanted, not what fitted. Capping at the last byte
                // keeps the remaining size at least 1 for the next part.
                len = n < 0 ? len : std::min(len + size_t(n), sizeof text - 1);
            }
        }
        if (!len) std::snprintf(text, sizeof text, "%s", "(unbound)");
    }
    return std::snprintf(out, out_size, "%s", text);
}
