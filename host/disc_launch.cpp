#include "host/disc_launch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>
#include <system_error>

#include "config/config_values.h"
#include "config/game_config.h"
#include "disc/cue_sheet.h"
#include "disc/disc_boot_check.h"
#include "host/launcher_info.h"
#include "host/menu/osd.h"
#include "launcher/file_pickers.h"
#include "mods/mod_runtime.h"
#include "platform/display_child.h"
#include "platform/host_paths.h"
#include "platform/message_box.h"
#include "platform/notice_text.h"

namespace fs = std::filesystem;

namespace {

const psx::Notice kCueSheetFallback("cue_sheet_fallback", {"Cue sheet", "Data file"});

}  // namespace

std::unordered_map<std::string, std::string> g_disc_serials;
std::unordered_map<std::string, std::string> g_disc_netplay_fps;
KestruneV4::NetplayDiscExpect g_netplay_disc_expect;

void host_report(bool warning, const char* title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title, text.c_str());
    if (!g_headless && !g_hidden_window)
        psx_show_message_box(warning ? PSX_MESSAGE_WARNING : PSX_MESSAGE_INFO, title, text.c_str());
}

std::string disc_stem_key(const fs::path& p) {
    std::string s = p.stem().string();
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

fs::path resolve_selected_disc(const std::vector<fs::path>& roster, int n, const fs::path& current) {
    if (roster.size() < 2 || n < 1 || size_t(n) > roster.size()) return current;
    if (current.empty()) return roster[size_t(n) - 1];
    if (disc_stem_key(current) == disc_stem_key(roster[size_t(n) - 1])) return current;
    return roster[size_t(n) - 1];
}

int roster_index_for_disc(const std::vector<fs::path>& roster, const fs::path& path) {
    if (path.empty()) return -1;
    const std::string key = disc_stem_key(path);
    for (size_t i = 0; i < roster.size(); ++i)
        if (disc_stem_key(roster[i]) == key) return int(i);
    return -1;
}

namespace {
// A cue sheet that is there and readable but names no track file at all.
bool cue_names_no_file(const fs::path& path) {
    if (!KestruneV4::path_has_extension_ci(path, ".cue")) return false;
    const KestruneV4::CueSheet cue = KestruneV4::parse_cue_sheet(path);
    return cue.readable && cue.files.empty();
}
}  // namespace

fs::path normalize_disc_path_for_launch(const fs::path& path) {
    const KestruneV4::DiscPathResolution r = KestruneV4::resolve_disc_path(path);
    // A cue that cannot be mounted runs from the data file beside it. An
    // empty one describes nothing, so there is no CD music to lose.
    if (r.fell_back) {
        const std::string cause = cue_names_no_file(r.requested_path)
                                      ? "The cue sheet names no FILE (it is empty or not a cue sheet); the disc runs "
                                        "from the data file beside it"
                                      : "The cue sheet's CD audio tracks are not played; the disc runs from its data "
                                        "file alone";
        host_osd_notice(psx::notice_text(kCueSheetFallback, cause,
                                         {r.requested_path.filename().string(), r.mount_path.filename().string()}));
    }
    return r.mount_path;
}

namespace {
std::string s_other_serial, s_other_program;
}  // namespace

void note_other_release(const fs::path& config, const char* other_config, const char* other_program) {
    s_other_serial.clear();
    s_other_program = other_program ? other_program : "";
    if (config.empty() || !other_config || s_other_program.empty()) return;
    const fs::path other = config.parent_path() / other_config;
    std::error_code ec;
    if (!fs::is_regular_file(other, ec)) return;
    try {
        s_other_serial = KestruneV4::load_game_config(other).id;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrune: %s not read: %s\n", other.string().c_str(),
                     KestruneV4::cfg::toml_error_for(e.what(), other).c_str());
    }
}

const char* other_release_program(const std::string& serial) {
    return !serial.empty() && !s_other_serial.empty() && strcasecmp(serial.c_str(), s_other_serial.c_str()) == 0
               ? s_other_program.c_str()
               : nullptr;
}

std::string expected_serial_for_disc(const fs::path& path, const std::string& fallback) {
    if (g_disc_serials.empty()) return fallback;
    auto it = g_disc_serials.find(disc_stem_key(path));
    return it == g_disc_serials.end() ? std::string() : it->second;
}

KestruneV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path& path) {
    KestruneV4::NetplayDiscExpect e = g_netplay_disc_expect;
    if (!g_disc_netplay_fps.empty()) {
        auto it = g_disc_netplay_fps.find(disc_stem_key(path));
        if (it != g_disc_netplay_fps.end()) e.toc_sha256 = it->second;
    }
    return e;
}

DiscImageCheck validate_disc_image(const fs::path& path, const std::string& fallback) {
    const std::string expected = expected_serial_for_disc(path, fallback);
    const KestruneV4::DiscIdentity id = KestruneV4::identify_disc(path.string(), expected, 0, false, false);
    DiscImageCheck c;
    c.opened = id.ok;
    c.header_found = id.iso_found;
    c.serial_ok = expected.empty() ? true : id.serial_match;
    c.message = id.message;
    // An image that cannot be opened: the cue sheet's own reason (the track
    // files it misses, say) is told too.
    if (!c.opened && !id.resolution_message.empty() && id.resolution_message != c.message)
        c.message += "\n" + id.resolution_message;
    const char* program = c.opened && !c.serial_ok ? other_release_program(id.serial) : nullptr;
    if (c.opened && c.header_found && !c.serial_ok && c.message.empty()) {
        std::string up = expected;
        for (char& ch : up) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        c.message = "The disc header is readable, but it does not contain the expected game ID " + up +
                    " in the early disc metadata.";
    }
    // Which disc it is, where that is not the game's other release (said below).
    if (c.opened && c.header_found && !c.serial_ok && !program)
        c.message += id.serial.empty() ? " The disc names no serial of its own."
                                       : " The disc's own serial is " + id.serial + ".";
    if (program)
        c.message += std::string(c.message.empty() ? "" : "\n\n") + "This disc is " + id.serial +
                     ", the game's other release: start " + program + " to play it.";
    return c;
}

namespace {
// The warning of the disc validated last, told once the launch goes on or not.
std::string s_disc_warning;
}  // namespace

bool validate_disc_for_launch(const fs::path& path, const std::string& fallback) {
    s_disc_warning.clear();
    const DiscImageCheck c = validate_disc_image(path, fallback);
    if (!c.opened) {
        // A file that is there but cannot be read is not "not found".
        std::error_code ec;
        const bool there = fs::exists(fs::symlink_status(path, ec));
        host_report(true, there ? "Disc Image Unreadable" : "Disc Image Not Found",
                    c.message + "\n\nSelected path:\n" + path.string());
        return false;
    }
    // A file with no disc's file system (a text file, a program) would leave
    // the BIOS running with no game: refused before anything starts.
    if (!c.header_found) {
        host_report(true, "Not a Disc Image",
                    c.message + "\n\nSelected path:\n" + path.string() +
                        "\n\nChoose an image of the game's disc: a .cue sheet, a .bin, .iso or .img file, a .chd or "
                        "the .car files of the re-release.");
        return false;
    }
    // A disc the BIOS could not start (its data track moved by a PREGAP, the
    // file cut short, no BOOT line, a boot file missing, empty or no program)
    // would leave the BIOS running with no game, like a file with no volume.
    // The launcher's disc check asks the same.
    std::string unusable = KestruneV4::disc_boot_problem(path.string());
    if (!unusable.empty()) {
        host_report(true, "Disc Image Unusable",
                    unusable + "\n\nSelected path:\n" + path.string() +
                        "\n\nChoose a complete image of the game's disc: a .cue sheet with its track files, a .bin, "
                        ".iso or .img file, a .chd or the .car files of the re-release.");
        return false;
    }
    // Any problem the inspection found is reported, also on an image whose
    // header and serial look right (a CHD with a corrupt hunk, say).
    if (!c.header_found || !c.serial_ok || !c.message.empty())
        s_disc_warning = c.message + "\n\nSelected path:\n" + path.string() +
                         "\n\nThis may be the wrong game or a corrupt image.";
    return true;
}

void disc_warning_report(bool launching) {
    if (s_disc_warning.empty()) return;
    host_report(true, "Disc Image Warning",
                s_disc_warning + (launching ? " The runtime will try to run it anyway." : ""));
    s_disc_warning.clear();
}

std::string session_disc_path(const fs::path& path) {
    const std::string mod = KestruneV4::mod_runtime_effective_disc_path().string();
    if (!mod.empty()) {
        std::printf("kestrune: stock disc remains %s; mounting private mod cache %s\n", path.string().c_str(),
                    mod.c_str());
        return mod;
    }
    return path.string();
}

namespace {

// "*.cue;*.bin" -> the patterns zenity and kdialog take.
std::vector<std::pair<std::string, std::string>> filter_pairs(const char* filter) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!filter) return out;
    const char* p = filter;
    while (*p) {
        std::string desc = p;
        p += desc.size() + 1;
        if (!*p) break;
        std::string pattern = p;
        p += pattern.size() + 1;
        for (char& c : pattern)
            if (c == ';') c = ' ';
        out.emplace_back(desc, pattern);
    }
    return out;
}

std::string find_on_path(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        fs::path candidate = fs::path(all.substr(start, end - start)) / name;
        std::error_code ec;
        if (!candidate.empty() && fs::is_regular_file(candidate, ec)) return candidate.string();
        start = end + 1;
    }
    return {};
}

}  // namespace

bool pick_runtime_file(const char* title, const char* filter, fs::path& out, const char* option) {
    if (g_headless || g_hidden_window) {
        // The choice is kept in the settings the launcher writes, whichever
        // file holds them for this program.
        std::fprintf(stderr,
                     "kestrune: headless — cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   (or "
                     "choose it once in the launcher, which keeps the choice).\n",
                     title, option);
        return false;
    }
    // The answers every file picker of the program gives without a dialog.
    if (std::getenv("RECOMP_UI_PICKER_ANSWER")) {
        std::vector<std::string> words;
        for (const auto& f : filter_pairs(filter)) {
            std::istringstream in(f.second);
            for (std::string w; in >> w;) words.push_back(w);
        }
        std::vector<const char*> patterns;
        for (const std::string& w : words) patterns.push_back(w.c_str());
        char chosen[4096];
        if (launcher_try_pick_file_in(title, patterns.data(), int(patterns.size()), nullptr, nullptr, chosen,
                                      int(sizeof chosen)) != 1)
            return false;
        out = fs::u8path(chosen);
        return true;
    }
    // Tests answer the dialog through the environment (empty = cancel).
    // The answer is given once; a second dialog counts as cancelled.
    static bool s_stub_used = false;
    if (const char* stub = std::getenv("PSX_FILE_DIALOG_ANSWER")) {
        if (!*stub || s_stub_used) return false;
        s_stub_used = true;
        out = stub;
        return true;
    }
    std::vector<std::string> argv;
    const auto pairs = filter_pairs(filter);
    if (std::string z = find_on_path("zenity"); !z.empty()) {
        argv = {z, "--file-selection", std::string("--title=") + title};
        for (const auto& f : pairs) argv.push_back("--file-filter=" + f.first + " | " + f.second);
    } else if (std::string k = find_on_path("kdialog"); !k.empty()) {
        std::string patterns;
        for (const auto& f : pairs) patterns += (patterns.empty() ? "" : "\n") + f.second + "|" + f.first;
        argv = {k, "--title", title, "--getopenfilename", ".", patterns};
    } else {
        // Said in the window's place as well: a player who started the game
        // from the desktop has no terminal to read.
        const bool disc = std::strcmp(option, "--disc") == 0;
        host_report(true, disc ? "No Disc Image" : "No BIOS Image",
                    std::string(disc ? "No disc image is chosen yet" : "No BIOS image is chosen yet") +
                        ", and this desktop has no file dialog program (zenity or kdialog) to choose one with.\n\n"
                        "Start the program with " + option + " <path>, or open the launcher (--launcher) and choose it "
                        "there.");
        return false;
    }
    // Dialogs print warnings on stderr: the choice is on stdout.
    std::string output;
    if (psx_display_child_run(argv, &output) != 0) return false;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (output.empty()) return false;
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(output), ec)) return false;
    out = output;
    return true;
}

std::string region_label_from_serial(const std::string& serial) {
    if (serial.size() <= 2) return {};
    std::string up = serial;
    for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string p4 = up.substr(0, 4), p3 = up.substr(0, 3);
    const bool four = up.size() >= 4;
    if ((four && (p4 == "SCUS" || p4 == "SLUS")) || p3 == "LSP") return "(USA)";
    if (four && (p4 == "SCES" || p4 == "SLES")) return "(Europe)";
    if (four && (p4 == "SCPS" || p4 == "SLPS" || p4 == "SLPM")) return "(Japan)";
    return {};
}
