// The launcher library as tests point and count it: the folder its path
// files go to, and how many of a provider's features the launcher lists.
#pragma once
#include <cstring>

#include "launcher/cached_media_state.h"
#include "launcher/mod_listing.h"

// Path files go to folder (null: beside the program again).
inline void lm_set_program_folder_for_tests(const char* folder) {
    lm_media::g_program_folder_overridden = folder != nullptr;
    lm_media::g_program_folder_override = folder ? folder : "";
}

// The features the mods page shows a row for, as it decides per row.
inline int launcher_mod_listed_feature_count(const RecompLauncherCModProvider* provider) {
    if (!provider || !provider->feature_count || !provider->feature_get) return 0;
    const int n = provider->feature_count(provider->ctx);
    int listed = 0;
    for (int i = 0; i < n; ++i) {
        RecompLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (provider->feature_get(provider->ctx, i, &f) && launcher_mod_feature_listed(provider, &f)) ++listed;
    }
    return listed;
}
