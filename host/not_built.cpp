#include "host/not_built.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace KestruneV4 {

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>&) { return {}; }
std::vector<std::string> mod_registered_plugin_ids() { return {}; }

bool mod_runtime_initialize(const std::filesystem::path&, const std::string&, uint32_t, const std::filesystem::path&,
                            std::string& error) {
    error.clear();
    return true;
}

bool mod_runtime_commit(const std::filesystem::path&, std::string& error, bool) {
    error.clear();
    return true;
}

std::string mod_runtime_activation_error() { return {}; }
std::string mod_runtime_effective_disc_path() { return {}; }

}  // namespace KestruneV4

void game_options_configure(const std::string&, size_t) {}

void psx_game_codegen_forward_if_built(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--setup-selfcheck") == 0) {
            std::printf("{\"error\":\"the code generation host is not part of this build\"}\n");
            std::fflush(stdout);
            std::exit(1);
        }
    }
}

// Weak: the start-up tests' programs bring a module builder of their own.
__attribute__((weak)) int psx_bios_module_supported(const char*) { return 0; }
__attribute__((weak)) const char* psx_bios_module_known_id(uint32_t, uint64_t) { return nullptr; }
__attribute__((weak)) int psx_bios_module_is_cached(const char*, const char*) { return 0; }
__attribute__((weak)) const PsxBiosBackend* psx_bios_module_acquire(const char*, const char*, int, char* error,
                                                                    size_t error_size) {
    if (error && error_size) std::snprintf(error, error_size, "BIOS modules are not part of this build");
    return nullptr;
}

int recomp_launcher_run_window(const char*) { return 2; }

void freeze_heartbeat_start(const char*) {}
void savestate_configure(const char*, uint32_t, uint32_t, const char*, uint32_t) {}
int savestate_request_load(int) { return 0; }
void psx_rewind_configure(uint32_t, uint32_t) {}
void psx_rewind_shutdown() {}
