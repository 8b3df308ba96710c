/*
 * Answers with 1 or 0 from a feature's hidden flag and the provider's hide_hidden_features.
 * Without that provider setting, a hidden feature is still listed while it is enabled, and
 * packages are not filtered.
 */
#include "launcher/mod_listing.h"

#include <cstring>

int launcher_mod_feature_concealed(const RecompLauncherCModProvider* provider, const RecompLauncherCModFeature* feature) {
    return provider && feature && feature->hidden && provider->hide_hidden_features ? 1 : 0;
}

int launcher_mod_feature_listed(const RecompLauncherCModProvider* provider, const RecompLauncherCModFeature* feature) {
    if (!feature) return 0;
    if (!feature->hidden) return 1;
    if (provider && provider->hide_hidden_features) return 0;
    return feature->enabled ? 1 : 0;
}

int launcher_mod_package_listed(const RecompLauncherCModProvider* provider, const char* package_id) {
    if (!provider || !provider->feature_count || !package_id || !provider->feature_get ||
        !provider->hide_hidden_features)
        return 1;
    const int n = provider->feature_count(provider->ctx);
    bool found = false;
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (!provider->feature_get(provider->ctx, i, &f)) continue;
        f.package_id[sizeof f.package_id - 1] = 0;
        if (std::strcmp(f.package_id, package_id) != 0) continue;
        // One visible feature is enough to keep the whole package.
        if (!f.hidden) return 1;
        found = true;
    }
    // A package for which no feature could be read stays listed; only one whose features are all
    // hidden goes.
    return found ? 0 : 1;
}

// Hands the text back unchanged, with null turned into an empty string.
const char* launcher_i18n_text(const char* text) { return text ? text : ""; }
