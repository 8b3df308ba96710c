// Pad modes shared by the configuration readers: 1 analog, 2 digital.
#pragma once
#include <cstdint>
#include <string>

namespace KestruneV4 {

// game.toml: "digital" 2, "analog" 1 (any case); "hybrid" throws; else fallback.
int32_t pad_mode_from_string(const std::string& text, int32_t fallback);
// settings.toml: like the above, but "hybrid" reads as analog.
int32_t pad_mode_from_settings_string(const std::string& text, int32_t fallback);
// "digital" for 2, "analog" for anything else.
const char* pad_mode_to_string(int32_t mode);

}  // namespace KestruneV4
