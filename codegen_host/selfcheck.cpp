// Whether the generated sources the game module is built from are present,
// and the set-up self-check that reports it to outside tools as JSON.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codegen_host/bios_identity.h"
#include "codegen_host/codegen_host.h"
#include "config/config_values.h"
#include "platform/regular_file.h"
#include "platform/text_lines.h"
#include "platform/terminal_text.h"
#include "psx_dispatch.h"

namespace codegen_host {

namespace {

// Each stem names a pair of files in generated/bios, STEM_functions.cpp and STEM_dispatch.cpp. One
// usable stem is enough for bios_backends_missing() to answer false.
const char* const kBiosStems[] = {"ZazeRAZI", "SCPH1001"};

// A generated dispatch unit is a few MiB at most.
constexpr uint64_t kMaxDispatchBytes = uint64_t(64) << 20;

// Searches the text as a whole, not line by line. A file that cannot be read within the limit
// counts as not holding the needle.
bool file_has_line_with(const std::string& path, const std::string& needle) {
    std::string text;
    return psx::read_regular_file(path, text, kMaxDispatchBytes) && text.find(needle) != std::string::npos;
}

// The program's own BIOS is translated at build time and compiled in.
bool builtin_backend_present() {
    // A single registry entry with a bundled image is enough; entries without a backend or an
    // image are passed over.
    for (uint32_t i = 0; i < psx_bios_builtin_registry_count; ++i) {
        const PsxBiosBackend* b = psx_bios_builtin_registry[i];
        if (b && b->image && b->image->bundled) return true;
    }
    return false;
}

// A small scan, not a full TOML parse: table headers are ignored, and the last assignment in the
// file wins because the loop does not stop at the first.
bool overlay_cache_configured(const std::string& root) {
    std::string p;
    std::string text;
    if (!join_path(p, 1100, root, "game.toml") ||
        !psx::read_regular_file(p, text, KestruneV4::cfg::kMaxTomlFileBytes))
        return false;
    bool value = false;
    for (std::string line : psx::split_lines(text)) {
        if (line.size() > 511) line.resize(511);
        size_t i = line.find_first_not_of(" \t");
        // The 13 characters are the length of the key. A longer key such as "overlay_cache_dir"
        // passes this test but is dropped below, where the next non-blank character must be '='. A
        // commented line fails here because it starts with '#'.
        if (i == std::string::npos || line.compare(i, 13, "overlay_cache") != 0) continue;
        i += 13;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        value = line.compare(i, 4, "true") == 0;
    }
    return value;
}

}  // namespace

// If the folder path cannot be formed, the answer is "missing". Otherwise the first stem that is
// present settles it.
bool bios_backends_missing() {
    const HostState& s = state();
    std::string folder;
    if (!join_path(folder, 1100, s.project_root, "generated/bios")) return true;
    for (const char* stem : kBiosStems) {
        // The compiled-in BIOS stands in for this stem's generated files, so it is tested before
        // the disk is looked at.
        if (std::strcmp(stem, "ZazeRAZI") == 0 && builtin_backend_present()) return false;
        std::string full, dispatch;
        if (!join_path(full, 1200, folder, std::string(stem) + "_functions.cpp") ||
            !join_path(dispatch, 1200, folder, std::string(stem) + "_dispatch.cpp"))
            continue;
        // Existence alone is not enough for the dispatch file: its text must name the backend
        // symbol, for example "SCPH1001_psx_bios_backend".
        if (is_file(full) && file_has_line_with(dispatch, std::string(stem) + "_psx_bios_backend")) return false;
    }
    return true;
}

bool game_dispatch_missing() {
    std::string p;
    return !join_path(p, 1100, state().project_root, cfg_field(state().cfg, kCfgGameDispatch)) || !is_file(p);
}

// False also covers "cannot tell", that is, an unusable configuration or no project root. A caller
// that needs the difference must look at the project root afterwards, as the self-check does. The
// configuration is stored first because discovery reads its field names from the state.
bool sources_missing(const CodegenHostConfig* cfg) {
    if (!cfg_usable(cfg)) return false;
    HostState& s = state();
    s.cfg = cfg;
    if (s.project_root.empty() && !discover_project_root()) return false;
    if (game_dispatch_missing()) return true;
    return bios_backends_missing();
}

}  // namespace codegen_host

using namespace codegen_host;

// Returns at once unless the flag is among the arguments; otherwise it prints one JSON object and
// ends the process. The status passed on is 1 for an error object, 2 when sources are missing and
// 0 when they are present.
void kestrune_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv) {
    bool asked = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--setup-selfcheck") == 0) asked = true;
    if (!asked) return;
    if (!cfg_usable(cfg)) {
        std::printf("{\"error\": \"no codegen host config linked\"}\n");
        std::exit(psx_answer_end("kestrune", 1));
    }
    // Must come before the root test, since this call is what runs the discovery.
    const bool missing = sources_missing(cfg);
    HostState& s = state();
    if (s.project_root.empty()) {
        std::printf("{\"error\": \"project root not found\"}\n");
        std::exit(psx_answer_end("kestrune", 1));
    }
    const bool dispatch_present = !game_dispatch_missing();
    const bool bios_present = !bios_backends_missing();
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", psx_known_bios_crc("SCPH1001"));
    // The value is printed as it stands, so callers pass text already in JSON form, from
    // json_str() or boolean(). `last` leaves out the comma JSON does not allow after the final
    // member.
    auto member = [](const char* name, const std::string& value, bool last = false) {
        std::printf("  \"%s\": %s%s\n", name, value.c_str(), last ? "" : ",");
    };
    auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
    std::printf("{\n");
    member("display_name", json_str(cfg_field(cfg, kCfgDisplayName)));
    member("project_root", json_str(s.project_root));
    member("expected_bios_stem", json_str("SCPH1001"));
    member("expected_bios_id", json_str("SCPH-1001"));
    member("expected_bios_crc32", json_str(crc));
    member("game_dispatch", json_str(cfg_field(cfg, kCfgGameDispatch)));
    member("game_dispatch_present", boolean(dispatch_present));
    member("bios_backends_present", boolean(bios_present));
    member("sources_missing", boolean(missing));
    member("overlay_cache_configured", boolean(overlay_cache_configured(s.project_root)));
    // Cleared first so that an old note is not reported as today's. The general text below is used
    // only when the checks left no note of their own.
    s.tc_repair_note.clear();
    activate_toolchain_path();
    const bool ready = host_portable_cmake_ready();
    if (!ready && s.tc_repair_note.empty()) s.tc_repair_note = "No C++ compiler and cmake were found on PATH; install g++ (or clang) and cmake.";
    member("toolchain_ready", boolean(ready));
    member("toolchain_note", json_str(s.tc_repair_note), true);
    std::printf("}\n");
    // The toolchain's state is reported in the object but does not affect the status.
    std::exit(psx_answer_end("kestrune", missing ? 2 : 0));
}
