/*
 * Judges a found entry by owner and mode along a chain of folders, and walks upward from a start
 * folder, offering each folder to a callback. Both public looks share that one walk and pass a hit
 * through found_file_usable; a refused hit becomes an empty answer, so the walk goes on to the
 * next folder. Throughout the checks an empty string means "passes" and any other text is the
 * reason shown to the player. The set of reasons already printed is the state kept between calls,
 * and a mutex guards it.
 */
#include "platform/found_above.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/host_paths.h"

namespace fs = std::filesystem;

namespace psx {

namespace {

// Falls back to the bare number when the user has no account entry, and also when the entry does
// not fit the 1024-byte buffer, since getpwuid_r then returns an error.
std::string owner_text(uid_t uid) {
    struct passwd pw{};
    struct passwd* found = nullptr;
    char buf[1024];
    if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name && *found->pw_name)
        return std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
    return std::to_string(uid);
}

std::string described(const fs::path& p, const struct stat& st) {
    char mode[16];
    // The mask keeps the setuid, setgid and sticky bits beside the permissions, and the padding
    // gives four octal digits: 0664, 1777.
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return p.string() + " (owner " + owner_text(st.st_uid) + ", mode " + mode + ")";
}

// Why one entry of the chain fails ("" when it passes); `st` gets what it is.
std::string fault_of(const fs::path& p, bool follow, struct stat& st) {
    // With follow false a link is examined itself; with follow true st describes what it leads to.
    // Callers test st for a link afterwards, so the first look at an entry must not follow.
    const int rc = follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st);
    if (rc != 0) return std::string("it cannot be examined (") + std::strerror(errno) + ")";
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return "it belongs to another user";
    // A link's own mode means nothing; what it leads to is judged apart.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH))) return "others may write it";
    return "";
}

// Brings both sides of a comparison to one form, by text alone: links are not resolved.
// "/opt/game/" normalizes with an empty last component, which would not match "/opt/game", so that
// component is dropped. The root has no relative part and stays "/".
fs::path normal_absolute(const fs::path& p) {
    std::error_code ec;
    fs::path a = KestruneV4::host_absolute(p, ec);
    if (ec) a = p;
    a = a.lexically_normal();
    if (!a.has_filename() && a.has_relative_path()) a = a.parent_path();
    return a;
}

bool inside(const fs::path& entry, const fs::path& folder) {
    // For folder /a/b, the entry /a/b/c gives "c" (inside) and /a/x gives "../x" (outside). The
    // folder itself gives "." and counts as inside. An empty result means the two cannot be
    // related, which is taken as outside.
    const fs::path rel = entry.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

// The folders from a (included) up to b (included), b at or above a.
std::string folders_fault(fs::path a, const fs::path& b) {
    for (;;) {
        struct stat st{};
        std::string why = fault_of(a, false, st);
        // A link in the chain must pass twice: first its own owner, then the owner and mode of its
        // target. The second call overwrites st, so the message below describes the target.
        if (why.empty() && S_ISLNK(st.st_mode)) why = fault_of(a, true, st);
        if (!why.empty()) return "the folder " + described(a, st) + " on its way to the program's folder: " + why;
        // The end is tested after the examination, so b itself is checked too. The root stops the
        // climb as well, since its parent is itself and the loop would otherwise never end.
        if (a == b || !a.has_relative_path()) return "";
        a = a.parent_path();
    }
}

std::mutex s_said_mutex;
std::set<std::string> s_said;

}  // namespace

std::string found_file_refusal(const fs::path& entry_in, const fs::path& program_folder_in) {
    const fs::path entry = normal_absolute(entry_in);
    const fs::path program_folder = normal_absolute(program_folder_in);
    // An entry of the install returns here before anything is examined, so its owner and mode play
    // no part.
    if (inside(entry, program_folder)) return "";
    struct stat st{};
    std::string why = fault_of(entry, false, st);
    // Taken before any link is followed, so every refusal starts with the entry as it was found,
    // not with its target.
    const std::string self = described(entry, st);
    if (why.empty() && S_ISLNK(st.st_mode)) {
        // A link: what it leads to, and that one's folder, pass the rule too.
        std::error_code ec;
        const fs::path target = fs::canonical(entry, ec);
        struct stat tst{};
        if (ec) {
            why = "it is a link that leads nowhere";
        } else if (std::string t = fault_of(target, false, tst); !t.empty()) {
            // Both ends of the chain are the same folder here, so folders_fault examines just the
            // one that holds the target.
            why = "the link leads to " + described(target, tst) + ": " + t;
        } else if (std::string f = folders_fault(target.parent_path(), target.parent_path()); !f.empty()) {
            why = "the link leads into " + f;
        }
    }
    if (!why.empty()) return self + ": " + why;
    // Its folders up to the one it shares with the program's folder, then
    // down to the program's folder.
    fs::path common;
    {
        // For /opt/games/cat.txt and the program folder /opt/games/kes/bin the shared part is
        // /opt/games. The first chain below then examines /opt/games, the second bin, kes and
        // /opt/games again.
        const fs::path folder = entry.parent_path();
        auto a = folder.begin(), ae = folder.end();
        auto b = program_folder.begin(), be = program_folder.end();
        for (; a != ae && b != be && *a == *b; ++a, ++b) common /= *a;
    }
    if (common.empty()) common = "/";
    if (std::string f = folders_fault(entry.parent_path(), common); !f.empty()) return self + ": " + f;
    if (std::string f = folders_fault(program_folder, common); !f.empty()) return self + ": " + f;
    return "";
}

bool found_file_usable(const fs::path& entry, const fs::path& program_folder) {
    const std::string why = found_file_refusal(entry, program_folder);
    if (why.empty()) return true;
    {
        std::lock_guard<std::mutex> lock(s_said_mutex);
        // The whole reason is the key, so an entry refused again after its owner or mode changed
        // is printed anew. A repeat is silent but still refused.
        if (!s_said.insert(why).second) return false;
    }
    std::fprintf(stderr,
                 "kestrune: left aside %s; a file found outside the program's install counts only when it and every "
                 "folder from it down to the program's folder belong to you or to root and no one else may write "
                 "them\n",
                 why.c_str());
    return false;
}

namespace {

// The walk itself: `look` is given each folder and the folder the walk
// started from.
fs::path walk_above(const fs::path& start, int above,
                    const std::function<fs::path(const fs::path& folder, const fs::path& base)>& look) {
    std::error_code ec;
    // An empty start means the working folder. The base stays fixed while folder climbs, as the
    // rule needs the start at every level.
    const fs::path base = start.empty() ? fs::current_path(ec) : normal_absolute(start);
    fs::path folder = base;
    // With above 0 only the start is asked, with 2 the start and two folders over it; a negative
    // count leaves the root as the only end.
    for (int i = 0; above < 0 || i <= above; ++i) {
        if (fs::path found = look(folder, base); !found.empty()) return found;
        const fs::path parent = folder.parent_path();
        if (parent.empty() || parent == folder) break;
        folder = parent;
    }
    return {};
}

bool exists_any(const fs::path& p) {
    std::error_code ec;
    // The link itself is looked at, so a dangling one counts as present and gets its refusal said
    // instead of being passed over in silence. An entry whose status cannot be read counts as
    // absent.
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

fs::path look_above(const fs::path& start, int above, const std::function<fs::path(const fs::path& folder)>& look) {
    return walk_above(start, above, [&](const fs::path& folder, const fs::path& base) {
        const fs::path found = look(folder);
        return !found.empty() && found_file_usable(found, base) ? found : fs::path();
    });
}

fs::path each_above(const fs::path& start, const fs::path& rel, int above,
                    const std::function<bool(const fs::path& folder)>& take) {
    return walk_above(start, above, [&](const fs::path& folder, const fs::path& base) {
        // The order matters: a missing entry must not reach the rule, which would print it as one
        // that cannot be examined, and take sees only folders whose entry passed. The answer is
        // the folder, without rel.
        return exists_any(folder / rel) && found_file_usable(folder / rel, base) && take(folder) ? folder : fs::path();
    });
}

}  // namespace psx

// The nearest folder at or above start that holds rel.
fs::path find_upward(const fs::path& start, const fs::path& rel) {
    std::error_code ec;
    // A start that does not exist is treated like a file, and the look begins in its parent. A
    // bare file name leaves an empty path, which the walk takes as the working folder.
    fs::path from = start;
    if (!fs::is_directory(from, ec)) from = from.parent_path();  // a file's own folder
    return psx::each_above(from, rel, -1, [](const fs::path&) { return true; });
}
