// Any bytes as game.toml (and as settings.toml): the readers either return a
// record or throw; they never crash, stall or read out of bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/game_config.h"
#include "config/overlay_config_hash.h"
#include "config/user_settings.h"
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("fuzz_game_config_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto path = dir / "game.toml";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        if (!out) return 0;
    }
    try {
        const auto config = KestruneV4::load_game_config(path);
        (void)KestruneV4::overlay_codegen_config_hash(config);
    } catch (const std::exception&) {
    }
    (void)KestruneV4::load_user_settings(path);
    return 0;
}
