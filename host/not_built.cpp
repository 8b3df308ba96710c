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

// The launcher window is a later subsystem; programs that carry a window of
// their own (the tests' set-up driver) define it.
__attribute__((weak)) int recomp_launcher_run_window(const char*) { return 2; }

