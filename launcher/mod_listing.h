// Which mod features and packages the launcher lists, and the one text
// lookup every visible launcher text passes through.
#pragma once
#include "psx_launcher_records.h"

int launcher_mod_feature_concealed(const RecompLauncherCModProvider* provider, const RecompLauncherCModFeature* feature);
int launcher_mod_feature_listed(const RecompLauncherCModProvider* provider, const RecompLauncherCModFeature* feature);
int launcher_mod_package_listed(const RecompLauncherCModProvider* provider, const char* package_id);
const char* launcher_i18n_text(const char* text);
