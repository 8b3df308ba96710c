#include "host/regional.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <toml.hpp>

#include "config/config_values.h"
#include "disc/cue_sheet.h"
#include "disc/disc_identity.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "platform/found_above.h"
#include "platform/host_paths.h"
#include "platform/message_box.h"
#include "platform/start_file.h"
#include "platform/terminal_text.h"
#include "psx_checksum.h"

namespace fs = std::filesystem;

namespace KestruneV4::regional {

fs::path self;
fs::path root;
std::vector<Profile> profiles;
bool disc_selection_locked = false;
std::string selected_disc;
const Profile* pending = nullptr;
std::string pending_disc;
std::vector<std::string> launch_flags;

namespace {

bool same_file(const fs::path& a, const fs::path& b) {
    if (a == b) return true;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

fs::path canonical_or_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    if (!ec) return c;
    c = fs::absolute(p, ec);
    return ec ? p : c;
}

fs::path normal_absolute(const std::string& disc) {
    std::error_code ec;
    fs::path a = fs::absolute(fs::path(disc), ec);
    return (ec ? fs::path(disc) : a).lexically_normal();
}

}  // namespace

fs::path inside(const fs::path& backend) {
    const std::string s = backend.string();
    if (backend.empty() || backend.is_absolute() || s.rfind("//", 0) == 0 || s.rfind("\\\\", 0) == 0)
        throw std::runtime_error("Profile backend must be relative");
    const fs::path result = canonical_or_absolute(root / backend);
    const fs::path rel = result.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") throw std::runtime_error("Profile backend escapes package");
    return result;
}

namespace {

// What the start could not use, said once the log and the window's boxes
// are set up (report_start_problems): the program goes on without it.
fs::path s_damaged_record;
psx::FileIdentity s_record_identity;
std::string s_record_why;
bool s_record_refused = false;

// The catalog lists a few programs; one the size of this bound is no
// catalog of a package.
constexpr uint64_t kMaxCatalogBytes = 64 * 1024;

// A catalog that cannot be read or holds no catalog: what the reader says,
// on one line, with the file it is about.
struct CatalogUnusable : std::runtime_error {
    CatalogUnusable(const fs::path& f, const std::string& reason)
        : std::runtime_error(f.string() + ": " + reason), file(f), why(reason) {}
    fs::path file;
    std::string why;
};

bool env_switch(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && *v != '0';
}

// A catalog that ends the start (damaged, or refusing this program): said
// on stderr, and in a box too when the program would show one (the command
// line is not read yet), which comes before the end.
void refuse(int argc, char** argv, const std::exception& e) {
    std::fprintf(stderr, "regional launcher: %s\n", e.what());
    for (int i = 1; i < argc; ++i)
        for (const char* quiet : {"--headless", "--headless-opengl", "--hidden-window"})
            if (std::strcmp(argv[i], quiet) == 0) return;
    if (env_switch("PSX_HEADLESS") || env_switch("PSX_HIDDEN_WINDOW")) return;
    std::string title, text;
    if (const auto* damaged = dynamic_cast<const CatalogUnusable*>(&e)) {
        title = "Regional Catalog Not Usable";
        text = damaged->file.filename().string() + " cannot be used: " + damaged->why + ".\n\nIt is in the folder:\n" +
               damaged->file.parent_path().string() +
               "\n\nThe program ends. To get it back, put back the regional-launch.toml of the package the program "
               "came in. Nothing was deleted.";
    } else {
        title = "Regional Catalog Refused";
        text = "The regional catalog " + (root / "regional-launch.toml").string() + " refuses this program: " + e.what() +
               ".\n\nThe program ends. Put back the catalog of the package the program came in.";
    }
    psx_show_message_box(PSX_MESSAGE_WARNING, title.c_str(), text.c_str());
}

}  // namespace

void load(const char* argv0) {
    const fs::path exe = psx::self_exe_path();
    self = canonical_or_absolute(exe.empty() ? fs::path(argv0 ? argv0 : "") : exe);
    root.clear();
    profiles.clear();
    // Anything at the name is the catalog (a damaged one is said), in the
    // program's folder or up to three above it; one above that another user
    // owns or may write is left aside (said), as if it were not there.
    const fs::path found =
        psx::each_above(self.parent_path(), "regional-launch.toml", 3, [](const fs::path&) { return true; });
    if (found.empty()) return;
    const fs::path file = canonical_or_absolute(found) / "regional-launch.toml";
    // The catalog may come from anywhere above the program: read it through
    // the one way in and with the same shape limits as every other
    // configuration file. One that cannot be read or holds no catalog ends
    // the start as one that refuses the program does.
    struct Entry {
        std::string id, sha256, backend;
        int64_t size = 0;
    };
    std::vector<Entry> entries;
    bool locked = false;
    try {
        const toml::value doc = cfg::parse_toml_file(file, file.string(), kMaxCatalogBytes);
        locked = toml::find_or<bool>(doc, "disc_selection_locked", false);
        for (const toml::value& t : toml::find<toml::array>(doc, "profile"))
            entries.push_back({toml::find<std::string>(t, "id"), toml::find<std::string>(t, "sha256"),
                               toml::find<std::string>(t, "backend"), toml::find<int64_t>(t, "size")});
    } catch (const std::exception& e) {
        const auto* unreadable = dynamic_cast<const cfg::TomlFileUnreadable*>(&e);
        throw CatalogUnusable(file, psx::unusable_file_reason(
                                        file, unreadable ? unreadable->why : cfg::toml_error_for(e.what(), file)));
    }
    root = file.parent_path();
    disc_selection_locked = locked;
    std::vector<Profile> list;
    for (const Entry& e : entries) {
        Profile p;
        p.id = e.id;
        p.sha256 = e.sha256;
        p.size = e.size;
        p.backend = inside(fs::path(e.backend));
        if (p.id.empty() || p.sha256.size() != 64 || p.size == 0) throw std::runtime_error("Invalid regional identity");
        for (const Profile& q : list)
            if (q.id == p.id || same_file(q.backend, p.backend)) throw std::runtime_error("Duplicate regional profile");
        list.push_back(std::move(p));
    }
    bool declared = false;
    for (const Profile& p : list) declared = declared || same_file(p.backend, self);
    profiles = std::move(list);
    if (!declared) throw std::runtime_error("Executable not declared in regional catalog");
}

void report_start_problems() {
    if (!s_damaged_record.empty()) {
        if (s_record_refused)
            psx::report_unreadable(s_damaged_record, s_record_why, "no disc is chosen from it");
        else
            psx::move_aside_unusable(s_damaged_record, s_record_identity, s_record_why);
    }
    s_damaged_record.clear();
}

const Profile* identify(const fs::path& disc, bool need_backend) {
    const DiscPathResolution res = resolve_disc_path(disc);
    const DiscIdentity id = identify_disc(disc.string(), "", 0, false, false);
    if (!id.ok || !id.iso_found || res.fell_back) return nullptr;
    for (const Profile& p : profiles) {
        if (id.serial != p.id) continue;
        std::error_code ec;
        const uintmax_t size = fs::file_size(res.data_path, ec);
        if (ec || int64_t(size) != p.size) continue;
        uint8_t digest[32];
        if (psx_sha256_file(res.data_path.string().c_str(), digest) != 0) return nullptr;
        char hex[65];
        psx_sha256_hex(digest, hex);
        if (p.sha256 != hex) continue;
        // A backend is run: one another user owns or may write is none.
        if (!need_backend || (fs::is_regular_file(p.backend, ec) && psx::found_file_usable(p.backend, self.parent_path())))
            return &p;
    }
    return nullptr;
}

void remember(const Profile& profile, const std::string& disc) {
    const toml::value table{{"profile", profile.id}, {"disc", disc}};
    const std::string text = toml::format(table, 0);
    std::string error;
    if (!psx::atomic_write_file(root / "europe-selection.toml", text, &error)) {
        if (error.starts_with("atomic replace failed")) throw std::runtime_error("Cannot commit regional selection");
        throw std::runtime_error("Cannot save regional selection");
    }
}

int picked(const std::string& disc_text) {
    if (profiles.empty()) return 0;
    try {
        const fs::path disc = normal_absolute(disc_text);
        const Profile* p = identify(disc, true);
        if (!p) return -1;
        if (same_file(p->backend, self)) {
            remember(*p, disc.string());
            return 0;
        }
        pending = p;
        pending_disc = disc.string();
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional selection: %s\n", e.what());
        return -1;
    }
}

int spawn(const Profile& profile, const std::string& disc) {
    // An argument vector, never a shell: every argument arrives unchanged.
    std::vector<std::string> argv = {profile.backend.string(), "--disc", disc};
    argv.insert(argv.end(), launch_flags.begin(), launch_flags.end());
    if (!psx::found_file_usable(profile.backend, self.parent_path())) return 1;
    psx::ChildProcess child;
    if (!psx::spawn_process(argv, {}, child, nullptr)) return 1;
    remember(profile, disc);
    return 0;
}

int handoff() {
    if (!pending) return 1;
    try {
        return spawn(*pending, pending_disc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "regional handoff: %s\n", e.what());
        return 1;
    }
}

int startup(int argc, char** argv) {
    try {
        load(argc > 0 ? argv[0] : nullptr);
        if (profiles.empty()) {
            // The probes answer from the catalog alone: without one they
            // say so rather than start the game.
            for (int i = 1; i < argc; ++i)
                if (std::strcmp(argv[i], "--regional-probe") == 0 || std::strcmp(argv[i], "--regional-select-only") == 0) {
                    std::fprintf(stderr,
                                 "kestrune: %s needs a regional catalog (regional-launch.toml in the program's folder "
                                 "or one of the three above it); there is none\n",
                                 argv[i]);
                    return 1;
                }
            return -1;
        }
        std::string disc;
        bool disc_from_cli = false, select_only = false, probe = false, exec_probe = false, ui_route = false;
        launch_flags.clear();
        for (int i = 1; i < argc; ++i) {
            const char* a = argv[i];
            if (std::strcmp(a, "--disc") == 0 && i + 1 < argc) {
                disc = argv[++i];
                disc_from_cli = true;
            } else if (std::strcmp(a, "--game") == 0 && i + 1 < argc) {
                ++i;
            } else if (std::strcmp(a, "--regional-select-only") == 0) {
                select_only = true;
            } else if (std::strcmp(a, "--regional-probe") == 0) {
                probe = true;
            } else if (std::strcmp(a, "--regional-exec-probe") == 0) {
                exec_probe = true;
                launch_flags.push_back(a);
            } else if (std::strcmp(a, "--regional-ui-route-probe") == 0) {
                exec_probe = true;
                ui_route = true;
                launch_flags.push_back("--regional-exec-probe");
            } else {
                launch_flags.push_back(a);
            }
        }
        if (disc.empty()) {
            // The last choice, a record of the program's own: one that
            // cannot be read is said and left, one that names no disc is set
            // aside (both once the log is set up); the start goes on without.
            const fs::path record = root / "europe-selection.toml";
            std::error_code ec;
            // In a catalog's folder above the program, it is obeyed only
            // as the catalog is (left aside, said, otherwise).
            const bool there = fs::symlink_status(record, ec).type() != fs::file_type::not_found && !ec;
            psx::StartFile f;
            if (there && psx::found_file_usable(record, self.parent_path())) f = psx::read_start_file(record, kMaxCatalogBytes);
            if (f.status != psx::StartFile::Missing) {
                try {
                    if (!f) throw std::runtime_error(f.why);
                    disc = toml::find<std::string>(cfg::parse_toml_text(f.text, record.string()), "disc");
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "Ignoring unreadable European selection record\n");
                    disc.clear();
                    s_damaged_record = record;
                    s_record_identity = f.identity;
                    s_record_refused = f.status == psx::StartFile::Refused;
                    s_record_why = f.status == psx::StartFile::Refused ? f.why
                                   : f.status == psx::StartFile::TooLarge
                                       ? "is larger than a regional selection can be (" +
                                             std::to_string(kMaxCatalogBytes) + " bytes)"
                                       : "holds no disc choice (" + cfg::toml_error_for(e.what(), record) + ")";
                }
            }
        }
        if (disc.empty()) return (probe || select_only) ? 1 : -1;
        const fs::path disc_path = normal_absolute(disc);
        const Profile* p = identify(disc_path, true);
        if (!p) {
            std::fprintf(stderr, "Unsupported European disc or missing backend\n");
            return (disc_from_cli || probe || select_only) ? 1 : -1;
        }
        if (probe || select_only) {
            if (select_only) remember(*p, disc_path.string());
            std::printf("regional profile=%s backend=%s\n", p->id.c_str(), p->backend.filename().string().c_str());
            return psx_answer_end("kestrune", 0);
        }
        if (!same_file(p->backend, self)) {
            if (ui_route) return picked(disc_path.string()) == 1 ? handoff() : 1;
            return spawn(*p, disc_path.string());
        }
        if (exec_probe) {
            std::printf("regional entered=%s\n", p->id.c_str());
            return psx_answer_end("kestrune", 0);
        }
        selected_disc = disc_path.string();
        remember(*p, disc_path.string());
        return -1;
    } catch (const std::exception& e) {
        refuse(argc, argv, e);
        return 1;
    }
}

}  // namespace KestruneV4::regional
