// game_options.toml: the options the runtime exposes for the running game,
// each a variable in guest RAM with its width and an optional range.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KestruneV4 {

struct GameOption {
    std::string name;
    uint32_t addr = 0;
    int32_t size = 1;  // bytes, 1 or 2
    uint32_t init_store_pc = 0;  // 0 = none
    bool has_range = false;
    int64_t min = 0;
    int64_t max = 0;
};

struct GameOptions {
    std::vector<GameOption> options;
};

// A missing file gives an empty list; the first bad option throws
// std::runtime_error (or toml11's errors) and nothing is returned.
GameOptions load_game_options(const std::filesystem::path& path);

}  // namespace KestruneV4
