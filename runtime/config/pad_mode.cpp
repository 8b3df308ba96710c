/*
 * Turns the pad mode words of two configuration readers into the numbers 1 and 2 and back; a word
 * that a reader does not know gives the caller's fallback.
 */
#include "config/pad_mode.h"

#include <stdexcept>

#include "config/config_values.h"

namespace KestruneV4 {

int32_t pad_mode_from_string(const std::string& text, int32_t fallback) {
    const std::string v = cfg::ascii_lower(text);
    if (v == "digital") return 2;
    if (v == "analog") return 1;
    if (v == "hybrid")
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
            "value. Use \"analog\" or \"digital\" here.");
    return fallback;
}

int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback) {
    const std::string v = cfg::ascii_lower(text);
    if (v == "digital") return 2;
    // "hybrid" folds into 1 here, so pad_mode_to_string later gives it back as "analog".
    if (v == "analog" || v == "hybrid") return 1;
    return fallback;
}

const char* pad_mode_to_string(int32_t mode) { return mode == 2 ? "digital" : "analog"; }

}  // namespace KestruneV4
