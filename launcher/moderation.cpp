/*
 * Keeps a table of up to 512 lobby accounts with a level for each, 1 for ignored and 2 for
 * blocked, and mirrors it in moderation.ini. recomp_moderation_load must run first, since it fixes
 * the path that saving needs; after that, each change made through recomp_moderation_set is
 * written out at once. Lookups compare the account id alone, and the name is only carried along
 * for display.
 */
#include "launcher/moderation.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds_text.h"
#include "launcher/launcher_model.h"

namespace {

struct RecompModerationEntry {
    char id[40];
    char name[64];
    int level;
};

RecompModerationEntry g_entries[512];
int g_count = 0;
char g_path[1024];
bool g_loaded = false;

const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

std::string trim_blanks(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
    return s.substr(a, b - a);
}

// The pointer is into g_entries and holds only until an entry is removed, since removal moves
// another one.
RecompModerationEntry* find(const char* id) {
    for (int i = 0; i < g_count; ++i)
        if (std::strcmp(g_entries[i].id, id) == 0) return &g_entries[i];
    return nullptr;
}

}  // namespace

void recomp_moderation_load(const char* folder) {
    g_count = 0;
    std::snprintf(g_path, sizeof g_path, "%s/moderation.ini", folder && *folder ? folder : ".");
    // Set before the file is read, so that a first run with no file can still save.
    g_loaded = true;
    std::vector<std::string> lines;
    if (!launcher_text::read_lines(g_path, lines, 511)) return;
    int level = 0;
    for (const std::string& raw : lines) {
        if (g_count >= 512) break;
        const std::string line = trim_blanks(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // An unknown heading gives level 0, and the lines under it are skipped until the next
            // known one.
            level = line == "[ignored]" ? 1 : line == "[blocked]" ? 2 : 0;
            continue;
        }
        if (!level) continue;
        const size_t eq = line.find('=');
        const std::string id = trim_blanks(line.substr(0, eq));
        const std::string name = eq == std::string::npos ? std::string() : trim_blanks(line.substr(eq + 1));
        // An id that would not fit in the entry with its closing zero is skipped, not cut.
        if (id.empty() || id.size() > 39) continue;
        RecompModerationEntry& e = g_entries[g_count++];
        std::memset(&e, 0, sizeof e);
        lm_copy(e.id, sizeof e.id, id.c_str());
        lm_copy(e.name, sizeof e.name, name.c_str());
        e.level = level;
    }
}

int recomp_moderation_save() {
    if (!g_loaded) return -1;
    std::string out = kHeader;
    for (int level : {1, 2}) {
        bool any = false;
        for (int i = 0; i < g_count; ++i) any = any || g_entries[i].level == level;
        if (!any) continue;
        out += level == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
        for (int i = 0; i < g_count; ++i)
            if (g_entries[i].level == level) out += launcher_text::format("%s = %s\n", g_entries[i].id, g_entries[i].name);
    }
    return launcher_text::publish(g_path, out) ? 0 : -1;
}

int recomp_moderation_level(const char* id) {
    if (!id || !*id) return 0;
    const RecompModerationEntry* e = find(id);
    return e ? e->level : 0;
}

// Blocked counts as ignored as well, since any level but 0 answers 1.
int recomp_moderation_is_ignored(const char* id) { return recomp_moderation_level(id) != 0 ? 1 : 0; }

void recomp_moderation_set(const char* id, const char* name, int level) {
    if (!id || !*id) return;
    char key[40];
    lm_copy(key, sizeof key, id);
    RecompModerationEntry* e = find(key);
    // Level 0 removes the entry: the last one moves into its place, so the table has no gaps, but
    // the order, and with it the indexes used by recomp_moderation_get, can change.
    if (level == 0) {
        if (!e) return;
        *e = g_entries[--g_count];
    } else {
        if (!e) {
            if (g_count >= 512) return;
            e = &g_entries[g_count++];
            std::memset(e, 0, sizeof *e);
            lm_copy(e->id, sizeof e->id, key);
        }
        if (name && *name) lm_copy(e->name, sizeof e->name, name);
        e->level = level;
    }
    recomp_moderation_save();
}

int recomp_moderation_count() { return g_count; }

int recomp_moderation_get(int index, char* id, int id_size, char* name, int name_size, int* level) {
    if (index < 0 || index >= g_count) return 0;
    if (id && id_size > 0) lm_copy(id, size_t(id_size), g_entries[index].id);
    if (name && name_size > 0) lm_copy(name, size_t(name_size), g_entries[index].name);
    if (level) *level = g_entries[index].level;
    return 1;
}

// Returns the length the full list needs, without the closing zero, however little fits, so a
// caller can ask with a null buffer first. Ids "ab" and "cde" give "ab;cde" and 6, which takes a
// size of 7; with size 5 only "ab" is written and 6 is still returned.
int recomp_moderation_blocked_list(char* out, int size) {
    if (out && size > 0) out[0] = 0;
    int length = 0, written = 0;
    bool full = false;
    for (int i = 0; i < g_count; ++i) {
        if (g_entries[i].level != 2) continue;
        const int add = int(std::strlen(g_entries[i].id)) + (length ? 1 : 0);
        if (out && size > 0 && !full) {
            if (written + add + 1 <= size) {
                if (written) out[written++] = ';';
                std::memcpy(out + written, g_entries[i].id, std::strlen(g_entries[i].id) + 1);
                written += int(std::strlen(g_entries[i].id));
            } else {
                // Once one id does not fit, later ones are left out too, even shorter ones, so the
                // text is always a leading run of the list.
                full = true;
            }
        }
        length += add;
    }
    return length;
}
