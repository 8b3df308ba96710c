// Which disc the player wants and whether it is this game: the chosen path,
// the disc set with one path per disc, guessed sibling discs, and the BIOS
// and memory-card summaries the host's checks give.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "platform/regular_file.h"

namespace {

// Whichever separator comes last counts, so "C:\games/a.cue" gives "a.cue"; a path that ends in a
// separator gives an empty name.
const char* after_separator(const char* p) {
    const char* a = std::strrchr(p, '/');
    const char* b = std::strrchr(p, '\\');
    const char* s = a > b ? a : b;
    return s ? s + 1 : p;
}

// The key by which two paths count as the same disc: "/a/Game (Disc 1).CUE" and "b/game (disc
// 1).bin" both give "game (disc 1)". Only the last extension goes, and a name whose only dot leads
// it, such as ".cue", stays whole.
std::string stem_of(const char* path) {
    std::string name = after_separator(path);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    if (name.size() > 127) name.resize(127);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// An entry numbered below 1 takes its place in the list, counted from one. Nothing is checked
// here: callers make sure of disc_list and index first.
int disc_number_of(const LauncherModel* m, int index) {
    const int n = m->disc_list[index].disc_number;
    return n >= 1 ? n : index + 1;
}

// Replaces "<word>[ ]<from>" (not followed by a digit) with the number to.
bool replace_disc_word(const std::string& src, const char* word, bool blank, int from, int to, std::string& out) {
    const std::string f = std::to_string(from), t = std::to_string(to);
    const size_t wl = std::strlen(word);
    out.clear();
    bool any = false;
    for (size_t i = 0; i < src.size();) {
        bool hit = i + wl <= src.size();
        // Only the source text is lowered, so word itself must be given in lower case.
        for (size_t k = 0; hit && k < wl; ++k)
            hit = std::tolower(static_cast<unsigned char>(src[i + k])) == word[k];
        size_t j = i + wl;
        // The part after the comma steps j over the blank whatever the test gave; j matters only
        // while hit is still true.
        if (hit && blank) hit = j < src.size() && src[j] == ' ', ++j;
        // compare throws when j lies past the end of src; the tests above leave j at most at the
        // end whenever hit holds.
        if (hit) hit = src.compare(j, f.size(), f) == 0;
        // Without this, looking for disc 1 would also match the start of "disc 10".
        if (hit) hit = j + f.size() >= src.size() || !std::isdigit(static_cast<unsigned char>(src[j + f.size()]));
        if (hit) {
            // Copied from src, not from word, so "Disc 1" becomes "Disc 2" with its own capitals
            // and blank.
            out.append(src, i, j - i);
            out += t;
            i = j + f.size();
            any = true;
        } else {
            out += src[i++];
        }
    }
    return any;
}

}  // namespace

// Makes path the chosen disc and rebuilds what depends on it, in order: name and size text, the
// matching row of the disc set, then the host's verdict. A null or empty path clears the choice
// but still resets the rest.
void launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (!m) return;
    // Under a locked selection only the current path gets through, which lets the same disc be
    // checked again.
    if (m->disc_selection_locked && (!path || std::strcmp(path, m->rom_path) != 0)) return;
    m->job_error[0] = 0;
    m->rom_chosen = path && *path;
    // The path may be rom_path itself (a locked or repeated choice).
    const std::string chosen = path ? path : "";
    lm_copy(m->rom_path, sizeof m->rom_path, chosen.c_str());
    lm_copy(m->rom_display_name, sizeof m->rom_display_name, m->rom_chosen ? after_separator(m->rom_path) : "(none)");
    m->rom_size_text[0] = 0;
    m->rom_verdict = 0;
    m->rom_message[0] = 0;
    if (m->rom_chosen) {
        // Its size alone, from the door (nothing of it is read here; the
        // disc check says what is wrong with something that is no file).
        const psx::OpenedFile f = psx::open_file(m->rom_path, UINT64_MAX);
        // A file of 734003200 bytes reads "700.00 MB (5600 Mbit)": 1048576 bytes to the MB, 131072
        // to the Mbit. A file that is empty or will not open gets "--" below.
        if (f && f.size > 0)
            std::snprintf(m->rom_size_text, sizeof m->rom_size_text, "%.2f MB (%llu Mbit)", double(f.size) / 1048576.0,
                          static_cast<unsigned long long>(f.size / 131072));
    }
    if (!m->rom_size_text[0]) lm_copy(m->rom_size_text, sizeof m->rom_size_text, "--");

    if (m->disc_count > 0) {
        if (m->disc_selected < 0 || m->disc_selected >= m->disc_count) m->disc_selected = 0;
        if (m->rom_chosen) {
            const std::string want = stem_of(m->rom_path);
            int found = -1;
            // The first row that matches by whole path or by stem wins and ends the search. Rows
            // without a path are passed over, as they could match nothing.
            for (int i = 0; i < m->disc_count && found < 0; ++i) {
                const char* p = launcher_model_disc_path(m, i);
                if (!*p) continue;
                if (std::strcmp(p, m->rom_path) == 0) found = i;
                const std::string s = stem_of(p);
                if (found < 0 && !s.empty() && s == want) found = i;
            }
            // A match only moves the selection and leaves the row's stored path alone. With no
            // match, the chosen file becomes the path of the row already selected.
            if (found >= 0)
                m->disc_selected = found;
            else
                lm_copy(m->disc_paths[m->disc_selected], sizeof m->disc_paths[0], m->rom_path);
        }
        m->settings.disc_number = m->disc_list ? disc_number_of(m, m->disc_selected) : 0;
    } else {
        m->disc_selected = -1;
    }

    // Cleared before the host is asked, so that a missing hook or one that fails cannot leave the
    // previous disc's verdict standing beside the new path.
    m->disc_serial[0] = m->disc_region[0] = m->disc_expected_serial[0] = m->disc_other_program[0] = 0;
    m->disc_unreadable[0] = 0;
    m->disc_readable = false;
    m->disc_serial_ok = m->disc_region_ok = m->disc_header_ok = false;
    m->disc_verdict = 0;
    m->disc_checked = 0;
    m->disc_code_refused = false;
    m->netplay_disc_tracks = 0;
    m->netplay_disc_content[0] = m->netplay_disc_note[0] = 0;
    if (m->rom_chosen && m->disc_verify_hook) {
        RecompLauncherCDiscVerify v;
        std::memset(&v, 0, sizeof v);
        if (m->disc_verify_hook(m->rom_path, &v)) {
            // This flag makes recomp_launcher_run_window return kLauncherHandoff, without
            // committing the settings or giving a disc path back. It is only ever raised here;
            // choosing another disc does not lower it.
            if (v.regional_handoff) {
                m->regional_handoff = true;
                m->launch_request = 2;
            }
            // The hook fills fixed-size arrays; each gets a zero in its last byte before lm_copy
            // reads it as a string.
            v.serial[sizeof v.serial - 1] = 0;
            v.region[sizeof v.region - 1] = 0;
            lm_copy(m->disc_serial, sizeof m->disc_serial, v.serial);
            v.expected_serial[sizeof v.expected_serial - 1] = 0;
            lm_copy(m->disc_expected_serial, sizeof m->disc_expected_serial, v.expected_serial);
            v.other_program[sizeof v.other_program - 1] = 0;
            lm_copy(m->disc_other_program, sizeof m->disc_other_program, v.other_program);
            v.unreadable[sizeof v.unreadable - 1] = 0;
            lm_copy(m->disc_unreadable, sizeof m->disc_unreadable, v.unreadable);
            lm_copy(m->disc_region, sizeof m->disc_region, v.region);
            m->disc_readable = v.readable != 0;
            m->disc_verdict = v.verdict;
            m->netplay_disc_tracks = v.netplay_tracks;
            v.netplay_content[sizeof v.netplay_content - 1] = 0;
            v.netplay_note[sizeof v.netplay_note - 1] = 0;
            lm_copy(m->netplay_disc_content, sizeof m->netplay_disc_content, v.netplay_content);
            lm_copy(m->netplay_disc_note, sizeof m->netplay_disc_note, v.netplay_note);
            m->disc_checked = v.checked;
            m->disc_serial_ok = v.serial_ok != 0;
            m->disc_region_ok = v.region_ok != 0;
            m->disc_header_ok = v.header_ok != 0;
        }
    }
}

// The two getters differ only for a null model: this one gives null, the next an empty string.
const char* launcher_model_rom_path(const LauncherModel* m) { return m ? m->rom_path : nullptr; }
const char* launcher_model_effective_rom_path(const LauncherModel* m) { return m ? m->rom_path : ""; }

// Returns what snprintf returns: the length of the full text, which is size or more when buf was
// too small to hold it.
int launcher_model_rom_headline(const LauncherModel* m, char* buf, int size) {
    if (!m || !buf || size <= 0) return 0;
    const char* word = m->media_word && *m->media_word ? m->media_word : "ROM";
    return std::snprintf(buf, size_t(size), m->rom_chosen ? "%s not recognized" : "No %s loaded", word);
}

int launcher_model_disc_count(const LauncherModel* m) { return m ? m->disc_count : 0; }

// Clamps a stored index that is out of range without changing the model; -1 means that there is no
// model or no disc set.
int launcher_model_disc_selected(const LauncherModel* m) {
    if (!m || m->disc_count <= 0) return -1;
    if (m->disc_selected < 0) return 0;
    return m->disc_selected >= m->disc_count ? m->disc_count - 1 : m->disc_selected;
}

// 0 stands for no such disc, since real numbers start at 1.
int launcher_model_disc_number(const LauncherModel* m, int index) {
    if (!m || !m->disc_list || index < 0 || index >= m->disc_count) return 0;
    return disc_number_of(m, index);
}

// A made-up label is written into the model, which is why m is not const here; the pointer is good
// only as long as the model lives.
const char* launcher_model_disc_label(LauncherModel* m, int index) {
    if (!m || !m->disc_list || index < 0 || index >= m->disc_count) return "";
    const char* l = m->disc_list[index].label;
    if (l && *l) return l;
    std::snprintf(m->disc_labels[index], sizeof m->disc_labels[0], "Disc %d", disc_number_of(m, index));
    return m->disc_labels[index];
}

// A path stored for the row goes before the default one. The result is not null, but it may point
// into the model, so callers that go on to change the model copy it first.
const char* launcher_model_disc_path(const LauncherModel* m, int index) {
    if (!m || index < 0 || index >= m->disc_count || index >= kLauncherMaxDiscs) return "";
    if (m->disc_paths[index][0]) return m->disc_paths[index];
    if (m->disc_list && m->disc_list[index].default_path) return m->disc_list[index].default_path;
    return "";
}

const char* launcher_model_disc_suggested_name(const LauncherModel* m, int index) {
    if (!m || !m->disc_list || index < 0 || index >= m->disc_count) return "";
    const char* p = m->disc_list[index].default_path;
    return p && *p ? after_separator(p) : "";
}

// Asks the file system on each call, so the answer can change as files come and go.
bool launcher_model_disc_ready(const LauncherModel* m, int index) {
    return m && lm_file_readable(launcher_model_disc_path(m, index));
}

int launcher_model_discs_ready_count(const LauncherModel* m) {
    int n = 0;
    for (int i = 0; m && i < m->disc_count; ++i) n += launcher_model_disc_ready(m, i) ? 1 : 0;
    return n;
}

// Choosing the row already selected does nothing, so it does not run the disc check again. A row
// without a path is still selected, with no disc chosen.
void launcher_model_select_disc(LauncherModel* m, int index) {
    if (!m || m->disc_count <= 0 || index < 0 || index >= m->disc_count || index == m->disc_selected) return;
    m->disc_selected = index;
    const std::string p = launcher_model_disc_path(m, index);
    launcher_model_set_rom(m, p.c_str());
}

void launcher_model_set_disc_path(LauncherModel* m, int index, const char* path) {
    if (!m || index < 0 || index >= m->disc_count || index >= kLauncherMaxDiscs) return;
    lm_copy(m->disc_paths[index], sizeof m->disc_paths[0], path);
    // Only the selected row decides the current disc; other rows just store their path, with no
    // check by the host.
    if (index == m->disc_selected) {
        // Read back instead of using the argument, because a row whose stored path is now empty
        // falls back to its default path.
        const std::string p = launcher_model_disc_path(m, index);
        launcher_model_set_rom(m, p.c_str());
    }
}

// Guesses missing discs from the first row whose file is readable: with disc 1 at "Game (Disc
// 1).cue", the row for disc 2 tries "Game (Disc 2).cue". Each occurrence in the path is replaced,
// folder names included. Returns how many rows were filled.
int launcher_model_autofill_sibling_discs(LauncherModel* m) {
    if (!m || m->disc_count < 2 || !m->disc_list) return 0;
    int source = -1;
    for (int i = 0; i < m->disc_count && source < 0; ++i)
        if (launcher_model_disc_ready(m, i)) source = i;
    if (source < 0) return 0;
    const std::string src = launcher_model_disc_path(m, source);
    const int s = disc_number_of(m, source);
    int filled = 0;
    for (int i = 0; i < m->disc_count; ++i) {
        const int n = disc_number_of(m, i);
        // A row with the source's own number would only get the source's path again; a row that is
        // ready keeps its file.
        if (i == source || n == s || launcher_model_disc_ready(m, i)) continue;
        bool done = false;
        for (const char* word : {"disc", "cd"}) {
            for (bool blank : {true, false}) {
                std::string out;
                if (done || !replace_disc_word(src, word, blank, s, n, out)) continue;
                // A guess counts only when its file can be read, so a wrong one leaves the row as
                // it was and the next spelling is tried.
                if (out.empty() || out.size() > 511 || !lm_file_readable(out.c_str())) continue;
                launcher_model_set_disc_path(m, i, out.c_str());
                ++filled;
                done = true;
            }
        }
    }
    return filled;
}

// The flags start out false, so each early return below leaves only what was set before it.
void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    m->bios_ok = m->bios_mismatch = m->bios_needs_regen = m->bios_unusable = false;
    m->bios_message[0] = 0;
    if (!m->bios_selectable) {
        // Nothing to choose, so nothing blocks Play; a BIOS named anyway
        // gets the host's word on it.
        m->bios_ok = true;
        RecompLauncherCBiosVerify v;
        std::memset(&v, 0, sizeof v);
        if (m->settings.bios_path[0] && m->bios_verify_hook && m->bios_verify_hook(m->settings.bios_path, &v)) {
            v.message[sizeof v.message - 1] = 0;
            lm_copy(m->bios_message, sizeof m->bios_message, v.message);
        }
        return;
    }
    RecompLauncherCBiosVerify v;
    std::memset(&v, 0, sizeof v);
    // The hook is asked even when no BIOS path is set, so the host can answer for that case too.
    // Without a hook, or when it fails, bios_ok stays false.
    if (!m->bios_verify_hook || !m->bios_verify_hook(m->settings.bios_path, &v)) {
        lm_copy(m->bios_message, sizeof m->bios_message, "BIOS verification failed.");
        return;
    }
    v.message[sizeof v.message - 1] = 0;
    m->bios_ok = v.ok || v.last;
    m->bios_mismatch = v.crc_mismatch != 0;
    lm_copy(m->bios_message, sizeof m->bios_message, v.message);
    // bios_needs_regen is taken over only for a BIOS the player named; with an empty path it stays
    // false whatever the host says.
    if (!m->settings.bios_path[0]) {
        if (!m->bios_message[0] && m->bios_ok) lm_copy(m->bios_message, sizeof m->bios_message, "Using ZazeRAZI.");
    } else {
        m->bios_needs_regen = v.needs_action != 0;
    }
}

// When inspection fails, the old mask stays in place but memcard_inspected is false, and
// launcher_model_memcard_blocks_used then answers 0.
void lm_inspect_memcard(LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    m->memcard_formatted[slot] = m->memcard_inspected[slot] = false;
    if (!m->memcard_inspect_hook || !m->settings.memcard_path[slot][0]) return;
    RecompLauncherCMemcard c;
    std::memset(&c, 0, sizeof c);
    if (!m->memcard_inspect_hook(m->settings.memcard_path[slot], &c)) return;
    uint16_t mask = 0;
    // Bit i stands for block_used[i]: entries 0 and 2 in use give a mask of 5. Fifteen entries fit
    // in the 16 bits.
    for (int i = 0; i < 15; ++i)
        if (c.block_used[i]) mask = uint16_t(mask | (1u << i));
    m->memcard_used_mask[slot] = mask;
    m->memcard_formatted[slot] = c.formatted != 0;
    m->memcard_inspected[slot] = true;
}

void launcher_model_set_view(LauncherModel* m, int view) {
    if (!m || view < 0 || view > 9) return;
    // Dropped on leaving view 3, so the flag is down when that view is entered again; setting view
    // 3 while in it keeps the flag.
    if (m->view == 3 && view != 3) m->lobby_list_requested = false;
    m->view = view;
}

void launcher_model_open_config(LauncherModel* m, int player) {
    if (!m) return;
    // Players count from 0, and anything outside 0..7 is moved to the nearer end.
    m->config_player = player < 0 ? 0 : player > 7 ? 7 : player;
    m->view = 2;
}
