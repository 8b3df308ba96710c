// Saving settings into the player's own settings.toml: the values that
// changed are edited where they stand, so comments, keys this program does
// not know, order and spacing all stay as the player wrote them.
#pragma once
#include <string>
#include <vector>

#include <toml.hpp>

namespace KestruneV4 {

// One key line as the settings writer emits it: its table, key, the value
// as TOML text, and the whole line in the writer's layout.
struct SettingsLine {
    std::string table, key, value, line;
};

// Applies to old_text (whose document is old_doc) the lines of now: a value
// that differs is replaced in place (a comment after it stays), a missing
// key is added after the last key of its table, a missing table at the end.
// Keys of before (what the old file set) that now no longer holds are
// removed; every other line stays. False when the edit cannot be shown to
// give exactly old_doc with those changes (a key defined through a dotted
// key or an inline table, a value over several lines): the caller then
// writes its own layout.
bool merge_settings_text(const std::string& old_text, const toml::value& old_doc, const std::vector<SettingsLine>& now,
                         const std::vector<SettingsLine>& before, std::string& out);

}  // namespace KestruneV4
