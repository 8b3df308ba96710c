/*
 * Turns a request for a path into a run of zenity or, when that is not on the search path,
 * kdialog, and copies the first line it prints into the caller's buffer. The open, save, folder
 * and self-test entry points all go through pick, which asks the environment for a scripted answer
 * first and starts a program only when there is none. A result of 1 means out holds a path, 0
 * means cancelled, and -1 means that no dialog could be run or there was no buffer. The open
 * dialog alone checks the chosen path against the patterns afterwards.
 */
#include "launcher/file_pickers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/launcher_model.h"
#include "platform/display_child.h"
#include "platform/message_box.h"

namespace {

// A dialog program on the search path, found without a shell.
std::string find_tool(const char* name) {
    // An unset PATH falls back to the two usual folders; one that is set but empty finds nothing.
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        // Empty entries are skipped, though a shell would read them as the current folder:
        // "/usr/bin::/bin" tries /usr/bin and /bin only.
        if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return {};
}

enum class Kind { open, save, folder };

// Runs the dialog; 1 chosen, 0 cancelled, -1 when no dialog program exists.
int run_dialog(Kind kind, const char* title, const char* const* patterns, int count, const char* description,
               const char* start, std::string& chosen) {
    std::vector<std::string> argv;
    std::string tool = find_tool("zenity");
    if (!tool.empty()) {
        // Each option is an element of its own, so blanks and quotes in a title or path need no
        // escaping.
        argv = {tool, "--file-selection", std::string("--title=") + title};
        if (kind == Kind::save) argv.push_back("--save");
        if (kind == Kind::folder) argv.push_back("--directory");
        // A folder start needs its trailing slash; a file start is preselected.
        struct stat st {};
        // The folder dialog takes its start as a folder without looking at the disk. For the
        // others stat decides, so an existing folder /discs is passed as "/discs/", while a path
        // that does not exist yet is passed as a file name.
        const bool folder_start = kind == Kind::folder || (start && *start && ::stat(start, &st) == 0 && S_ISDIR(st.st_mode));
        if (start && *start) {
            std::string named = start;
            if (folder_start && named.back() != '/') named += '/';
            argv.push_back("--filename=" + named);
        }
        if (kind != Kind::folder && count > 0) {
            // The label stands before the bar and the patterns after it: "Discs" with *.cue and
            // *.iso gives "Discs | *.cue *.iso".
            std::string filter = std::string("--file-filter=") + (description && *description ? description : "Files") + " |";
            for (int i = 0; i < count; ++i)
                if (patterns[i] && *patterns[i]) filter += std::string(" ") + patterns[i];
            argv.push_back(filter);
        }
    } else if (!(tool = find_tool("kdialog")).empty()) {
        argv = {tool, "--title", title};
        argv.push_back(kind == Kind::open ? "--getopenfilename" : kind == Kind::save ? "--getsavefilename" : "--getexistingdirectory");
        // kdialog takes the start and the filter by position, so a start must be given even when
        // the caller has none; otherwise the filter would be read as the start.
        argv.push_back(start && *start ? start : ".");
        if (kind != Kind::folder && count > 0) {
            std::string filter;
            for (int i = 0; i < count; ++i)
                if (patterns[i] && *patterns[i]) filter += (filter.empty() ? "" : " ") + std::string(patterns[i]);
            argv.push_back(filter);
        }
    } else {
        return -1;
    }
    std::string output;
    // A negative code gives the same answer as having no dialog program, so the caller can turn to
    // its own browser. A positive code counts as a cancel.
    const int code = psx_display_child_run(argv, &output);
    if (code < 0) return -1;
    if (code != 0) return 0;
    // Without a line feed the whole output is the path. A dialog that ends well but prints nothing
    // counts as cancelled.
    const size_t nl = output.find('\n');
    chosen = output.substr(0, nl);
    return chosen.empty() ? 0 : 1;
}

// Tests answer the dialogs through RECOMP_UI_PICKER_ANSWER: "cancel", or a
// path that every dialog returns; several answers, one a line, answer the
// dialogs in turn, and dialogs after the last one are cancelled.
bool stub_answer(int& result, std::string& chosen) {
    // The position in the list lasts between calls, since each dialog takes one answer. A single
    // answer without a line feed does not use it.
    static size_t s_next = 0;
    static std::string s_list;
    const char* a = std::getenv("RECOMP_UI_PICKER_ANSWER");
    if (!a) return false;
    std::string answer = a;
    if (answer.find('\n') != std::string::npos) {
        if (answer != s_list) s_list = answer, s_next = 0;  // a new list starts from its first answer
        size_t start = 0;
        // Skips the answers already given. With "a", line feed, "b" and s_next at 1, start moves
        // to 2 and the answer is "b"; at 2 no line is left, start becomes npos and the dialog is
        // cancelled.
        for (size_t i = 0; i < s_next && start != std::string::npos; ++i) {
            const size_t nl = answer.find('\n', start);
            start = nl == std::string::npos ? nl : nl + 1;
        }
        ++s_next;
        if (start == std::string::npos) {
            answer.clear();
        } else {
            const size_t nl = answer.find('\n', start);
            answer = answer.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        }
    }
    // True means that the environment answered, not that a path was chosen; result tells the two
    // apart. An empty line in a list cancels its dialog too.
    if (answer.empty() || answer == "cancel") {
        result = 0;
        return true;
    }
    chosen = answer;
    result = 1;
    return true;
}

int pick(Kind kind, const char* title, const char* const* patterns, int count, const char* description,
         const char* start, char* out, int out_size) {
    if (!out || out_size <= 0) return -1;
    // Emptied before anything can fail, so a cancelled or missing dialog never leaves an old path
    // in the buffer.
    out[0] = 0;
    std::string chosen;
    int r = 0;
    // A stubbed dialog logs its title, as a stubbed message box logs its text.
    if (stub_answer(r, chosen))
        std::fprintf(stderr, "[picker] \"%s\" answered by RECOMP_UI_PICKER_ANSWER\n", title ? title : "");
    else
        r = run_dialog(kind, title, patterns, count, description, start, chosen);
    if (r != 1) return r;
    lm_copy(out, size_t(out_size), chosen.c_str());
    return 1;
}

}  // namespace

bool launcher_file_matches_patterns(const char* path, const char* const* patterns, int count) {
    const char* a = std::strrchr(path, '/');
    const char* b = std::strrchr(path, '\\');
    // The name starts after the later of the two kinds of separator, so a dot in a folder name is
    // not taken for an extension: "/my.games/disc" has none.
    const char* name = a > b ? a + 1 : b ? b + 1 : path;
    const char* ext = std::strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char* p = patterns[i];
        if (!p || !*p) continue;
        if (std::strcmp(p, "*") == 0 || std::strcmp(p, "*.*") == 0) return true;
        // Compares from the dot on, so "*.cue" matches "game.v1.CUE" by its ".CUE". A pattern with
        // a second dot, such as "*.tar.gz", is passed over because ext holds the last extension
        // only.
        if (ext && p[0] == '*' && p[1] == '.' && p[2] && !std::strchr(p + 2, '.') && strcasecmp(p + 1, ext) == 0)
            return true;
    }
    return false;
}

int launcher_try_pick_file_in(const char* title, const char* const* patterns, int pattern_count,
                              const char* description, const char* start_path, char* out, int out_size) {
    const char* t = title ? title : "Select file";
    const int r =
        pick(Kind::open, t, patterns, pattern_count > 0 ? pattern_count : 0, description, start_path, out, out_size);
    // The dialog's filter only narrows what is listed, and a scripted answer never saw it, so the
    // result is checked here. Without patterns any file is accepted.
    if (r == 1 && patterns && pattern_count > 0 && !launcher_file_matches_patterns(out, patterns, pattern_count)) {
        const char* text =
            "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
            "discs, select the .cue sheet).";
        std::fprintf(stderr, "%s\n", text);
        psx_show_message_box(PSX_MESSAGE_WARNING, title && *title ? title : "Select file", text);
        // The refused path is wiped and reported as a cancel; -1 would send the caller on to its
        // built-in browser.
        out[0] = 0;
        return 0;
    }
    return r;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                                const char* description, const char* start_path, char* out, int out_size) {
    // The name comes back as chosen, without a check against the patterns, so it may lack the
    // expected extension.
    return pick(Kind::save, title ? title : "Save file", patterns, pattern_count > 0 ? pattern_count : 0, description,
                start_path, out, out_size);
}

int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* out, int out_size) {
    return pick(Kind::folder, title ? title : "Select folder", nullptr, 0, nullptr, start_folder, out, out_size);
}

// Runs one open dialog when the variable is set to anything but "0" or "false". The return value
// tells whether the test ran, not whether a file was chosen; in the printed result, 0 covers both
// a cancel and a missing dialog.
int launcher_file_picker_selftest() {
    const char* v = std::getenv("RECOMP_UI_PICKER_SELFTEST");
    if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return 0;
    std::printf("[picker-selftest] native_available=%d\n", 1);
    char path[4096];
    const int r = pick(Kind::open, "Select game file", nullptr, 0, nullptr, nullptr, path, sizeof path);
    std::printf("[picker-selftest] result=%d path=[%s]\n", r == 1 ? 1 : 0, r == 1 ? path : "");
    std::printf("[picker-selftest] builtin_fallback=%s\n", "no");
    std::fflush(stdout);
    return 1;
}
