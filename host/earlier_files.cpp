#include "host/earlier_files.h"

#include <fcntl.h>
#include <stdio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>
#include <vector>

#include "config/user_settings.h"
#include "disc/disc_identity.h"
#include "host/disc_launch.h"
#include "host/host_session.h"
#include "platform/atomic_file.h"
#include "platform/file_removal.h"
#include "platform/host_paths.h"
#include "platform/move_aside.h"
#include "platform/regular_file.h"
#include "platform/text_lines.h"

namespace fs = std::filesystem;

namespace {

// What a memory card holds, from its directory frames: saves of this game
// (the product code in the save's name), of anything else, or none.
struct CardSaves {
    bool ours = false, others = false;
};

CardSaves card_saves(const fs::path& card, const std::string& serial) {
    CardSaves out;
    std::string head;
    if (!psx::read_regular_file(card, head, 256u << 10, nullptr) || head.size() < 16 * 128) return out;
    for (int frame = 1; frame < 16; ++frame) {
        const unsigned char* e = reinterpret_cast<const unsigned char*>(head.data()) + frame * 128;
        if (e[0] != 0x51) continue;  // the first block of a save in use
        // "BASLUS-01993...": region letter pair, then the product code.
        const char* name = reinterpret_cast<const char*>(e + 0x0A);
        const bool mine = serial.size() == 10 && strncasecmp(name + 2, serial.c_str(), 10) == 0;
        (mine ? out.ours : out.others) = true;
    }
    return out;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

// Never over a file that is there (replace: only over that one).
bool move_file(const fs::path& from, const fs::path& to, bool replace, std::string& why) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    return psx::rename_file(from, to, replace ? psx::RenameMode::Replace : psx::RenameMode::Never, &why);
}

bool copy_file(const fs::path& from, const fs::path& to, std::string& why) {
    std::string bytes;
    if (!psx::read_regular_file(from, bytes, uint64_t(1) << 31, &why)) return false;
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    psx::AtomicWriteOptions once;
    once.no_replace = true;
    return psx::atomic_write_file(to, bytes, &why, once);
}

struct Report {
    std::vector<std::string> moved, copied, failed, left;
    // Takes one file over: moved, or copied when the other program shares it.
    bool take(const fs::path& from, const fs::path& to, const std::string& label, bool copy, bool replace = false) {
        std::string why;
        const bool ok = copy ? copy_file(from, to, why) : move_file(from, to, replace, why);
        if (ok) (copy ? copied : moved).push_back(label);
        else failed.push_back(label + " (" + why + ")");
        return ok;
    }
};

// The earlier cards left beside the program that the player was told of,
// as each was then (a card the earlier version wrote to since is told of
// again): one line per card, its name, size and change time.
const char kToldName[] = ".earlier_cards_told";

std::string card_mark(const fs::path& card) {
    const psx::FileIdentity id = psx::file_identity(card);
    return card.filename().string() + " " + std::to_string(id.size) + " " + std::to_string(id.mtime_ns);
}

bool told_before(const fs::path& own, const fs::path& card) {
    std::string text;
    if (!psx::read_regular_file(own / kToldName, text, 64u << 10, nullptr)) return false;
    return ("\n" + text).find("\n" + card_mark(card) + "\n") != std::string::npos;
}

void remember_told(const fs::path& own, const fs::path& card) {
    if (told_before(own, card)) return;
    std::string text;
    psx::read_regular_file(own / kToldName, text, 64u << 10, nullptr);
    // Only the latest mark of each card is kept.
    std::string kept;
    const std::string name = card.filename().string() + " ";
    for (const std::string& line : psx::split_lines(text))
        if (!line.empty() && line.compare(0, name.size(), name) != 0) kept += line + "\n";
    psx::atomic_write_file(own / kToldName, kept + card_mark(card) + "\n", nullptr);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
    return out;
}

}  // namespace

void host_take_over_earlier_files(const HostSession& s) {
    const HostVariant& v = s.variant;
    if (!v.state_folder || !*v.state_folder || !v.settings_name || std::strcmp(v.settings_name, "settings.toml") == 0)
        return;
    const fs::path exe = s.program_dir;
    const fs::path own = exe / v.state_folder;
    const fs::path own_settings = exe / v.settings_name;
    const fs::path earlier_settings = exe / "settings.toml";
    // Where both programs lie side by side, the earlier files were theirs
    // together: the other program keeps its copy.
    const bool shared = v.other_program && *v.other_program && present(exe / v.other_program);
    Report report;

    const KestruneV4::UserSettings earlier = KestruneV4::load_user_settings(earlier_settings);
    bool settings_taken = false;
    // A copy leaves out a remembered disc of the other release: that one
    // was the other program's.
    bool other_disc = false;
    if (shared && earlier.has_disc_path) {
        const fs::path disc = KestruneV4::host_resolve(exe, earlier.disc_path);
        const std::string serial = regular(disc) ? KestruneV4::identify_disc(disc.string(), "", 0, false, false).serial : "";
        other_disc = !serial.empty() && strcasecmp(serial.c_str(), s.game_id.c_str()) != 0;
    }
    // This program's own settings, from an earlier start of its own: a card
    // or a folder beside the program they name is this program's, made and
    // used by it, never an earlier version's.
    const bool had_own_settings = present(own_settings);
    const KestruneV4::UserSettings own_before =
        had_own_settings ? KestruneV4::load_user_settings(own_settings) : KestruneV4::UserSettings{};
    if (!had_own_settings && regular(earlier_settings) && !earlier.parse_failed)
        settings_taken = report.take(earlier_settings, own_settings,
                                     "settings.toml as " + std::string(v.settings_name) +
                                         (other_disc ? " (without its disc of the other release)" : ""),
                                     shared);

    // The cards, save states and game options lay beside the program only
    // when nothing named another folder for them.
    const bool folder_named =
        s.cli.memcard_dir || !s.memcard_dir.empty() || earlier.has_memcard_dir || own_before.has_memcard_dir;
    bool card_beside[2] = {false, false};  // the settings name the card beside the program
    std::vector<std::pair<fs::path, fs::path>> left_cards;  // holding saves, beside and own
    if (!folder_named) {
        const fs::path card_setting[2] = {earlier.memcard_card1, earlier.memcard_card2};
        const bool card_set[2] = {earlier.has_memcard_card1, earlier.has_memcard_card2};
        const fs::path own_card[2] = {own_before.memcard_card1, own_before.memcard_card2};
        const bool own_set[2] = {own_before.has_memcard_card1, own_before.has_memcard_card2};
        for (int n = 0; n < 2; ++n) {
            const std::string name = "card" + std::to_string(n + 1) + ".mcd";
            const fs::path from = exe / name, to = own / name;
            if (own_set[n] && KestruneV4::host_resolve(exe, own_card[n]).lexically_normal() == from.lexically_normal())
                continue;
            // A card the settings placed elsewhere stays there.
            if (card_set[n]) {
                card_beside[n] =
                    KestruneV4::host_resolve(exe, card_setting[n]).lexically_normal() == from.lexically_normal();
                if (!card_beside[n]) continue;
            }
            if (!regular(from)) continue;
            const CardSaves theirs = card_saves(from, s.game_id);
            if (shared && !theirs.ours) continue;  // the other program's card
            const bool copy = shared && theirs.others;
            // A blank card of ours gives way to one that holds this game's
            // saves (an earlier start made it without taking the old one).
            const CardSaves here = card_saves(to, s.game_id);
            const bool blank_here = regular(to) && !here.ours && !here.others;
            if (present(to) && !(blank_here && theirs.ours && !copy)) {
                // Its own card is never replaced: the saves on the earlier
                // one stay beside the program, and the player hears of it.
                if ((theirs.ours || theirs.others) && (here.ours || here.others)) left_cards.push_back({from, to});
                continue;
            }
            report.take(from, to, name, copy, blank_here);
        }
        // Save-state slots, one folder per BIOS.
        int slots_moved = 0, slots_copied = 0;
        for (const char* bios : {"zazerazi", "scph1001"}) {
            std::error_code ec;
            fs::directory_iterator it(exe / bios, ec), end;
            std::vector<fs::path> files;
            for (; !ec && it != end; it.increment(ec))
                if (it->path().filename().string().rfind("state_", 0) == 0 && regular(it->path())) files.push_back(it->path());
            for (const fs::path& f : files) {
                const fs::path to = own / bios / f.filename();
                if (present(to)) continue;
                Report one;
                if (!one.take(f, to, f.filename().string(), shared)) {
                    report.failed.insert(report.failed.end(), one.failed.begin(), one.failed.end());
                } else if (f.extension() == ".pst") {
                    ++(shared ? slots_copied : slots_moved);
                }
            }
            // Only a folder, and only when it is left empty: a file at its
            // name is the player's, whatever it holds.
            if (!shared && fs::is_directory(fs::symlink_status(exe / bios, ec))) psx::remove_file(exe / bios);
        }
        auto slots = [](int n) { return n == 1 ? std::string("1 save state") : std::to_string(n) + " save states"; };
        if (slots_moved) report.moved.push_back(slots(slots_moved));
        if (slots_copied) report.copied.push_back(slots(slots_copied));
        // The game options are named by this game's id: always its own.
        const std::string options = (s.game_id.empty() ? std::string("game") : s.game_id) + ".options";
        if (regular(exe / options) && !present(own / options)) report.take(exe / options, own / options, options, false);
    }

    // Cards the settings named beside the program are this program's own
    // from now on (taken over, or new where the other program's stay).
    const bool cards_moved = !folder_named && (card_beside[0] || card_beside[1]);
    if (settings_taken && (cards_moved || other_disc)) {
        KestruneV4::UserSettings mine = KestruneV4::load_user_settings(own_settings);
        if (cards_moved && card_beside[0]) mine.memcard_card1 = own / "card1.mcd";
        if (cards_moved && card_beside[1]) mine.memcard_card2 = own / "card2.mcd";
        if (other_disc) mine.has_disc_path = mine.has_disc_selected = false;
        std::string why;
        if (!mine.parse_failed && !KestruneV4::save_user_settings(own_settings, mine, &why))
            report.failed.push_back(std::string(v.settings_name) + " (its memory-card paths: " + why + ")");
    }

    for (const auto& [from, to] : left_cards)
        if (!told_before(own, from))
            report.left.push_back(from.filename().string() + " (" + to.string() + " already holds saves)");

    if (report.moved.empty() && report.copied.empty() && report.failed.empty() && report.left.empty()) return;
    const bool taken = !report.moved.empty() || !report.copied.empty();
    // What happened first; the folders, which may be long, at the end.
    std::string text = std::string(taken ? "What an earlier version kept beside the program was taken over"
                                         : "Something an earlier version kept beside the program was not taken over") +
                       ": " + v.default_title + " keeps its own files in a folder of its own.";
    if (!report.moved.empty()) text += "\n\nMoved there: " + joined(report.moved) + ".";
    if (!report.copied.empty())
        text += "\n\nCopied there (" + std::string(v.other_program) + " beside it keeps the originals): " +
                joined(report.copied) + ".";
    if (!report.failed.empty())
        text += "\n\nLeft beside the program, not taken over: " + joined(report.failed) + ".";
    if (!report.left.empty())
        text += "\n\nLeft beside the program with the saves on it, as a card of this program's own is never "
                "replaced: " + joined(report.left) +
                ". To play those saves, choose that card file as a memory card in the launcher.";
    text += "\n\nIts folder: " + own.string() + "\nIts settings: " + own_settings.string();
    host_report(!report.failed.empty() || !report.left.empty(),
                taken ? "Your Files Were Taken Over" : "An Earlier Memory Card Was Left Beside the Program", text);
    for (const auto& [from, to] : left_cards) remember_told(own, from);
}
