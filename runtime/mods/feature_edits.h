// Edits of features and options made outside the package manager (the
// launcher's provider, plugins) and the checks they share: texture packs
// validated before a pack-using feature is switched on, options greyed out
// by another option. The int operations give 1 on success; on failure 0 with
// the reason in the runtime's last error.
#pragma once
#include <string>

#include "mods/mod_package.h"

namespace KestruneV4 {

int feature_enable_impl(const char* package_id, const char* feature_id, int enabled);
int feature_set_option_impl(const char* package_id, const char* feature_id, const char* option_id,
                            const char* value);
// The diagnostics follow the selections: the last resolution is redone
// (preparer deferred) when a disc is known, else emptied.
void refresh_last_resolution();

// Checks every texture pack the feature's resources choose, unless the
// feature's option "replacements" is "false"; results are cached per game id
// and folder unless revalidate is set.
bool texture_install_check(const ModPackage& package, const std::string& feature_id, std::string& err,
                           bool revalidate);
// The validator's answer for one folder (cached); message gets its text.
bool texture_pack_status(const std::string& folder, const std::string& game_id, bool revalidate,
                         std::string& message);
void forget_texture_install_status();
bool option_is_disabled(const ModPackage& package, const ModOption& option);
// Why the package cannot be switched on in this program, in the player's
// words: it targets only other games, or a package it needs is not
// installed. Empty when nothing stands in its way here.
std::string package_unusable_here(const ModPackage& package);
// The same for one feature of the package: also what its requirements of
// other packages' features leave unmet (a package not installed, a version
// or a feature it lacks), and theirs in turn.
std::string feature_unusable_here(const ModPackage& package, const std::string& feature_id);

}  // namespace KestruneV4
