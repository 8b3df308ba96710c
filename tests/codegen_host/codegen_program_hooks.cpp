// The set-up tests' game program (its BIOS is the translated ROM that
// places the boot guest program in RAM and jumps to it), a launcher stand-in that runs the set-up jobs the code generation
// host stored, and a state dump the tests steer through the environment:
//   CGHOST_SETUP=1       the launcher runs generate, then rebuild, when the
//                        set-up wizard is forced, and ends with relaunch
//                        (a wizard forced for a reason prints it first)
//   CGHOST_DUMP=<file>   at frame CGHOST_DUMP_FRAME (default 30) write RAM,
//                        the registers and the compiled-entry count, print
//                        the VSync-query shortcut's statistics, and end
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/launcher_info.h"
#include "launcher/launcher_run.h"
#include "psx_bus.h"
#include "psx_checksum.h"
#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_dispatch.h"
#include "psx_frame_count.h"
#include "psx_game_module.h"
#include "exec/vsync_shortcut.h"

extern "C" void mod_register_frame_hook(void (*hook)(void));

namespace {
void progress(void*, float f, const char* text) {
    std::printf("setup progress %.2f %s\n", double(f), text ? text : "");
}

void dump_hook() {
    static const char* path = std::getenv("CGHOST_DUMP");
    static const uint64_t frame = std::getenv("CGHOST_DUMP_FRAME") ? std::strtoull(std::getenv("CGHOST_DUMP_FRAME"), nullptr, 10) : 30;
    if (!path || s_frame_count < frame || !debug_cpu_ptr) return;
    if (std::FILE* f = std::fopen(path, "wb")) {
        const CPUState& c = *debug_cpu_ptr;
        std::fwrite(c.r, 4, 32, f);
        std::fwrite(&c.hi, 4, 1, f);
        std::fwrite(&c.lo, 4, 1, f);
        std::fwrite(&g_psx_game_compiled_entries, 8, 1, f);
        std::fwrite(memory_get_ram_ptr(), 1, 2 * 1024 * 1024, f);
        std::fclose(f);
    }
    char stats[512];
    psx_vsync_query_hle_stats_json(stats, sizeof stats);
    std::printf("vsync query shortcut: {%s}\n", stats);
    std::fflush(nullptr);
    std::_Exit(0);
}

__attribute__((constructor(101))) void set_up() {
    mod_register_frame_hook(dump_hook);
}
}  // namespace

// The translated test ROM is this program's only BIOS (an object file's
// registry wins over the shipped one in the libraries).
extern "C" {
extern const PsxBiosBackend CghostRom_psx_bios_backend;
const PsxBiosBackend* const psx_bios_builtin_registry[] = {&CghostRom_psx_bios_backend};
const uint32_t psx_bios_builtin_registry_count = 1;
}

int recomp_launcher_run_window(const char*, RecompLauncherCSettings*, const RecompLauncherCGameInfo* info, const char*,
                               const char*, char*, size_t) {
    const RecompLauncherCGameInfo& gi = *info;
    // What the wizard would open with.
    if (gi.setup_wizard_forced && gi.setup_reason_title)
        std::printf("setup wizard: %s: %s\n", gi.setup_reason_title, gi.setup_reason_text ? gi.setup_reason_text : "");
    const char* setup = std::getenv("CGHOST_SETUP");
    if (!setup || !gi.codegen_host_present || !gi.setup_wizard_forced) return 2;
    const char* disc = std::getenv("CGHOST_DISC");
    char result[512] = {0}, message[256] = {0};
    if (gi.persist_setup) gi.persist_setup(gi.persist_setup_context, disc, "");
    if (!gi.generate_hook || !gi.generate_hook(disc, result, sizeof result, message, sizeof message, progress, nullptr)) {
        std::printf("setup generate failed: %s\n", message);
        return 1;
    }
    if (!gi.rebuild_after_generate || !gi.rebuild_hook ||
        !gi.rebuild_hook(disc, result, sizeof result, message, sizeof message, progress, nullptr)) {
        std::printf("setup rebuild failed: %s\n", message);
        return 1;
    }
    launcher_record_relaunch_exe(result);
    return gi.relaunch_after_rebuild ? 3 : 1;
}
