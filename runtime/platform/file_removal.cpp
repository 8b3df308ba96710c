/*
 * Removes and renames files, and takes down whole folders while leaving in place what the program
 * did not make. Removing a file, renaming over a target and unlinking an entry in a tree walk ask
 * kept_read_only first, and a name it holds stays. remove_tree gathers the names that count as
 * made from the record in the folder, the caller's list and the patterns of the tree's row, then
 * TreeWalk goes through the folder and collects the count, the first error and the kept entries.
 * The record has to be read before the walk, which deletes it too.
 */
#include "platform/file_removal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/read_only.h"
#include "platform/regular_file.h"
#include "platform/text_lines.h"

namespace fs = std::filesystem;

namespace psx {

namespace {

// The reason goes one way only, to the caller's string or to say_kept_read_only; the result is
// false so that callers can return it directly.
bool refused(const fs::path& path, const std::string& text, std::string* why, const char* what) {
    if (why) *why = text;
    else say_kept_read_only(path, text, what);
    return false;
}

bool failed(std::string* why, int err) {
    if (why) *why = std::strerror(err);
    return false;
}

}  // namespace

bool remove_file(const fs::path& path, std::string* why) {
    std::string kept;
    if (kept_read_only(path, &kept)) return refused(path, kept, why, "is not removed");
    // A name that is already gone counts as removed: ENOENT, or ENOTDIR when a parent in the path
    // is no folder.
    if (std::remove(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return true;
    return failed(why, errno);
}

bool rename_file(const fs::path& from, const fs::path& to, RenameMode mode, std::string* why) {
    if (mode == RenameMode::Replace) {
        std::string kept;
        if (kept_read_only(to, &kept)) return refused(to, kept, why, "is not replaced");
        return ::rename(from.c_str(), to.c_str()) == 0 || failed(why, errno);
    }
    // The kernel looks and renames in one step, so a target that appears in the meantime is not
    // overwritten.
    int r = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        // File systems without the flag: a hard link never replaces either
        // (a folder takes no hard link); where there are none, a rename once
        // the name is seen free.
        struct stat st{};
        const bool folder = ::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        // For a folder no link is tried and errno still holds renameat2's error, so the branch
        // below tests folder before errno.
        r = folder ? -1 : ::link(from.c_str(), to.c_str());
        if (r == 0) {
            ::unlink(from.c_str());
        } else if (folder || errno == EPERM || errno == EOPNOTSUPP) {
            // lstat sees a dangling link at the target too, which then counts as taken.
            if (::lstat(to.c_str(), &st) == 0) errno = EEXIST;
            else r = ::rename(from.c_str(), to.c_str());
        }
    }
    if (r == 0) return true;
    if (errno == EEXIST) {
        if (why) *why = "target exists";
        return false;
    }
    return failed(why, errno);
}

namespace {

struct TreeWalk {
    const fs::path top;
    std::vector<std::string> patterns;
    std::set<std::string> listed;
    bool whole = false;
    // Folders count as well: a folder whose two files both go adds 3.
    std::uintmax_t removed = 0;
    // Set by failed system calls only. Entries kept as read-only or not made leave it clear, so a
    // tree can stay in part with no error.
    std::error_code first;
    std::vector<KeptEntry> kept;

    bool made(const std::string& rel) const {
        if (whole || listed.count(rel)) return true;
        for (const std::string& p : patterns)
            if (::fnmatch(p.c_str(), rel.c_str(), 0) == 0) return true;
        return false;
    }

    void keep(const fs::path& p, std::string why) { kept.push_back({p, std::move(why)}); }

    void walk(const fs::path& dir, const std::string& rel) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec), end;
        if (ec) {
            keep(dir, ec.message());
            if (!first) first = ec;
            return;
        }
        for (; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::path p = it->path();
            const std::string name = rel.empty() ? p.filename().string() : rel + "/" + p.filename().string();
            std::error_code e2;
            // The entry's own status is asked, so a link to a folder is not entered but handled
            // like a file.
            if (fs::is_directory(it->symlink_status(e2))) {
                walk(p, name);
                continue;
            }
            std::string why;
            // Read-only wins even for a made file. The record is exempt only at the top, where its
            // relative name has no folder before it.
            if (kept_read_only(p, &why)) keep(p, "read-only");
            else if (name != kMadeRecord && !made(name)) keep(p, "not made by this program");
            else if (::unlink(p.c_str()) == 0) ++removed;
            else if (errno != ENOENT) {
                // Saved first, since building the kept entry may change errno.
                const int err = errno;
                keep(p, std::strerror(err));
                if (!first) first = std::error_code(err, std::generic_category());
            }
        }
        // A failed increment leaves the iterator at its end, so the loop stops and the error is
        // picked up here.
        if (ec) {
            keep(dir, ec.message());
            if (!first) first = ec;
        }
        // A folder that still holds what was kept stays, unsaid (its files are).
        if (::rmdir(dir.c_str()) == 0) ++removed;
        else if (errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT) {
            const int err = errno;
            keep(dir, std::strerror(err));
            if (!first) first = std::error_code(err, std::generic_category());
        }
    }
};

}  // namespace

std::uintmax_t remove_tree(const fs::path& folder, RemovedTree tree, std::error_code& ec,
                           const std::vector<std::string>* also_made, std::vector<KeptEntry>* kept) {
    ec.clear();
    const RemovedTreeRow& row = removed_tree_row(tree);
    TreeWalk w{folder};
    std::string record;
    const bool recorded = read_regular_file(folder / kMadeRecord, record, uint64_t(64) << 20);
    // As the walk names them ("docs/./a" is "docs/a").
    auto list = [&](const std::string& name) {
        if (!name.empty()) w.listed.insert(fs::path(name).lexically_normal().string());
    };
    if (recorded)
        for (const std::string& line : split_lines(record)) list(line);
    if (also_made)
        for (const std::string& name : *also_made) list(name);
    for (const char* at = row.made; *at;) {
        const char* stop = std::strchr(at, ' ');
        const std::string p(at, stop ? size_t(stop - at) : std::strlen(at));
        // With a record, * adds nothing: "*.log *" then covers the listed names and *.log, and
        // without one the whole tree.
        if (p == "*") w.whole = !recorded;
        else if (!p.empty()) w.patterns.push_back(p);
        at = stop ? stop + 1 : at + p.size();
    }
    std::error_code e;
    const fs::file_status st = fs::symlink_status(folder, e);
    if (e || !fs::exists(st)) return 0;
    if (!fs::is_directory(st)) {
        // A link or file in a tree's place is no tree of ours: only its name goes.
        if (::unlink(folder.c_str()) == 0) return 1;
        ec = std::error_code(errno, std::generic_category());
        return 0;
    }
    w.walk(folder, "");
    ec = w.first;
    if (!w.kept.empty()) {
        std::string text;
        // With ten kept entries, eight are named and the text ends in "and 2 more".
        const size_t shown = std::min<size_t>(w.kept.size(), 8);
        for (size_t i = 0; i < shown; ++i) {
            std::error_code r;
            fs::path below = fs::relative(w.kept[i].path, folder, r);
            if (r || below.empty() || below == ".") below = w.kept[i].path;
            text += (i ? ", " : "") + below.string() + " (" + w.kept[i].why + ")";
        }
        if (w.kept.size() > shown) text += " and " + std::to_string(w.kept.size() - shown) + " more";
        std::fprintf(stderr, "kestrune: %s %s was not removed whole: kept %zu file(s) in it: %s; they stay there\n",
                     row.name, folder.c_str(), w.kept.size(), text.c_str());
    }
    if (kept) *kept = std::move(w.kept);
    return w.removed;
}

}  // namespace psx
