// The game module built from the generated units of the player's boot
// executable, and its loading.
#pragma once
#include <string>
#include <vector>

#include "psx_game_dispatch.h"
#include "psx_game_module.h"

namespace codegen_host {

// Functions the generator cuts the game's tail into, each a unit of its own:
// as one function the tail takes the compiler about ten minutes and 2.6 GB.
inline constexpr const char* kGameTailUnits = "8";
// Files the generator writes each unit of functions as: the module build
// compiles them side by side, where a whole unit is one compile of its own.
inline constexpr const char* kGameUnitFiles = "4";

// The stem the generated files carry (the configured dispatch source's name
// without "_dispatch.cpp").
std::string game_module_stem();
// <build>/cache and the module path inside it.
bool game_module_paths(const std::string& build_dir, std::string& cache_root, std::string& module_path);
// The compiler's arguments for one unit of the module: `source` to `object`
// with the runtime headers of <root>/runtime.
std::vector<std::string> game_module_compile_args(const std::string& project_root, const std::string& compiler,
                                                  const std::vector<std::string>& extra_flags, const std::string& source,
                                                  const std::string& object);
// Compiles <root>/generated/<stem>_*.cpp with the compiler into the module
// and writes its digest sidecar; false with a message.
bool game_module_build(const std::string& project_root, const std::string& build_dir, const std::string& compiler,
                       const std::vector<std::string>& extra_flags, std::string& message);
// What the running program translates the game from: its game
// configuration's code-generation hash and the CRC-32 of the entry lists
// (the reference tables beside the generator).
struct GameModuleInputs {
    uint32_t config_hash = 0, entries_tag = 0;
};
GameModuleInputs game_module_inputs();
// Checks and loads a module; its tables, or null with the reason. Nothing of
// a module that fails the file checks (folder, digest, exports, tags) runs,
// nor of one translated from other inputs (`stale_input` then names which:
// "game configuration" or "entry list").
// `layout`, when given, receives where the module's units and tail begin.
const PsxGameTables* game_module_load(const std::string& path, const std::string& cache_root,
                                     const GameModuleInputs& inputs, std::string& reason,
                                     const PsxGameModuleLayout** layout = nullptr,
                                     const char** stale_input = nullptr);

}  // namespace codegen_host
