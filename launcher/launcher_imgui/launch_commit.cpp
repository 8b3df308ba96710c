/*
 * Commits the mod selection through the provider's callbacks and turns a failure into text.
 * mod_commit_launch writes it to the model's status line, while LauncherModPreparation::launch
 * keeps it in its own buffer and also catches exceptions. In both, a missing provider or commit
 * callback counts as success.
 */
#include "launcher/launcher_imgui/launch_commit.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "launcher/launcher_model.h"

const char* mod_provider_error_text(const RecompLauncherCModProvider* provider) {
    const char* e = provider && provider->error ? provider->error(provider->ctx) : nullptr;
    return e && *e ? e : "The mod operation failed.";
}

bool mod_commit_launch(LauncherModel* model) {
    if (!model) return true;
    const RecompLauncherCModProvider* p = model->mod_provider;
    if (!p || !p->commit) return true;
    const char* path = launcher_model_effective_rom_path(model);
    if (p->commit(p->ctx, path ? path : "")) return true;
    std::snprintf(model->mod_status_text, sizeof model->mod_status_text, "%s", mod_provider_error_text(p));
    return false;
}

int LauncherModPreparation::launch(const RecompLauncherCModProvider* provider, bool, const char* disc_path) {
    // Reset first, so an earlier failure does not show after a later success.
    failed = false;
    error_text[0] = 0;
    if (!provider || !provider->commit) return 1;
    try {
        if (provider->commit(provider->ctx, disc_path ? disc_path : "")) return 1;
        std::snprintf(error_text, sizeof error_text, "%s", mod_provider_error_text(provider));
    } catch (const std::exception& e) {
        const char* what = e.what();
        std::snprintf(error_text, sizeof error_text, "%s", what && *what ? what : "The mod operation failed.");
    } catch (...) {
        // Catches what is not a std::exception, so nothing thrown by the provider escapes into the
        // frame.
        std::snprintf(error_text, sizeof error_text, "%s", "The mod preparation callback raised an exception.");
    }
    failed = true;
    return 3;
}
