/*
 * Reads the [[option]] tables in file order into a local list, which is handed back once each
 * entry has passed its checks. The cfg helpers do the parsing and take a text that tells where a
 * bad value stood.
 */
#include "config/game_options.h"

#include <stdexcept>

#include <fmt/format.h>

#include "config/config_helpers.h"
#include "config/config_values.h"

namespace fs = std::filesystem;

namespace KestruneV4 {

using namespace cfg;

GameOptions load_game_options(const fs::path& path) {
    GameOptions out;
    if (path.empty()) return out;
    // With an error_code a failed query does not throw; it ends in the same empty list as a
    // missing file.
    std::error_code ec;
    const auto st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return out;
    const toml::value root = parse_toml_file(path, path.string());
    if (!has(root, "option")) return out;
    for (const auto& e : at(root, "option").as_array()) {
        (void)e.as_table();
        GameOption o;
        o.name = get_string(e, "name");
        o.addr = get_hex(e, "addr", fmt::format("game_options [[option]] '{}' addr", o.name));
        o.size = int32_t(get_int(e, "size"));
        if (o.size != 1 && o.size != 2)
            throw std::runtime_error(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, o.size));
        if (has(e, "init_store_pc"))
            o.init_store_pc = get_hex(e, "init_store_pc", fmt::format("game_options '{}' init_store_pc", o.name));
        // min counts only beside max: max = 3 alone gives 0..3, while min alone leaves the option
        // without a range.
        if (has(e, "max")) {
            o.max = get_int(e, "max");
            o.min = has(e, "min") ? get_int(e, "min") : 0;
            if (o.max < o.min)
                throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
            o.has_range = true;
        }
        out.options.push_back(std::move(o));
    }
    return out;
}

}  // namespace KestruneV4
