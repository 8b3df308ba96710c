/*
 * Renames a file the program cannot use to a free name beside it, and tells the log and the player
 * what became of it. A caller takes a file_identity snapshot, then move_aside_unusable hands it to
 * move_aside_numbered, which compares it with the file on disk before each rename attempt. The
 * error code that comes back chooses the message, or silence when the file was already gone or
 * replaced. Files that stay in place go through report_unreadable instead, which speaks once per
 * path in a run. Both reach the screen through one shared reporter pointer.
 */
#include "platform/move_aside.h"

#include <atomic>
#include <mutex>
#include <set>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace psx {

// A failed stat returns the default identity with known false, and move_aside_numbered then skips
// its comparison and moves whatever stands at the name.
FileIdentity file_identity(const fs::path& path) {
    FileIdentity id;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return id;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = int64_t(st.st_size);
    // Whole seconds and the nanosecond part are joined in one number: 5 s and 20 ns give
    // 5000000020.
    id.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.known = true;
    return id;
}

fs::path move_aside_numbered(const fs::path& from, const fs::path& base, const FileIdentity& expected,
                             std::error_code& ec, int limit) {
    ec.clear();
    // The limit is included: with 999, the bare base and base.1 to base.999 are tried, 1000 names
    // in all.
    for (int n = 0; n <= limit; ++n) {
        if (expected.known) {
            // Another instance may have moved it already and a fresh file
            // may stand there now: that one is not ours to move.
            const FileIdentity now = file_identity(from);
            // Size and time are compared as well as device and inode, because a file rewritten in
            // place keeps its inode. The test is repeated for every name tried, since the file can
            // be replaced between two attempts.
            if (!now.known || now.device != expected.device || now.inode != expected.inode ||
                now.size != expected.size || now.mtime_ns != expected.mtime_ns) {
                ec = std::make_error_code(std::errc::no_such_file_or_directory);
                return {};
            }
        }
        const fs::path to = n == 0 ? base : fs::path(base.native() + "." + std::to_string(n));
        int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a hard link also
            // refuses an existing name.
            rc = ::link(from.c_str(), to.c_str());
            if (rc == 0) ::unlink(from.c_str());
        }
        if (rc == 0) {
            // Syncing the folder puts the new name on disk, not only in memory. The move already
            // stands by now, so a folder that cannot be opened does not turn it into a failure.
            const int dir = ::open(to.has_parent_path() ? to.parent_path().c_str() : ".",
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return to;
        }
        // Only a taken name leads to the next number. The errno read here is that of the rename,
        // or of the link when the fallback ran; ENOENT becomes the no_such_file_or_directory that
        // move_aside_unusable keeps quiet about.
        if (errno != EEXIST) {
            ec = std::error_code(errno, std::generic_category());
            return {};
        }
    }
    ec = std::make_error_code(std::errc::file_exists);
    return {};
}

namespace {

// Null until a reporter is set; until then tell_player does nothing and only the log lines appear.
std::atomic<UnusableFileReporter> s_reporter{nullptr};

}  // namespace

void tell_player(const char* title, const std::string& text) {
    // Loaded once, so the pointer tested is the pointer called even if another thread changes it.
    if (const UnusableFileReporter r = s_reporter.load()) r(title, text.c_str());
}

void set_unusable_file_reporter(UnusableFileReporter report) { s_reporter.store(report); }

fs::path move_aside_unusable(const fs::path& path, const FileIdentity& expected, const std::string& why) {
    std::error_code ec;
    const fs::path bad = move_aside_numbered(path, fs::path(path.native() + ".bad"), expected, ec);
    const std::string name = path.filename().string();
    if (!bad.empty()) {
        std::fprintf(stderr, "kestrune: %s %s; it was moved aside as %s and the defaults are used\n",
                     path.c_str(), why.c_str(), bad.c_str());
        tell_player("Damaged File Set Aside", name + " " + why + ", so it was not used: the defaults are used instead.\n\n"
                                       "The file was kept as:\n" + bad.string() +
                                       "\n\nMove it back once it is mended, or leave it: the game plays on without it.");
    } else if (ec != std::errc::no_such_file_or_directory) {
        std::fprintf(stderr, "kestrune: %s %s; it could not be moved aside (%s) and is left as it is\n",
                     path.c_str(), why.c_str(), ec.message().c_str());
        tell_player("Damaged File Not Used", name + " " + why + ", so it was not used: the defaults are used instead.\n\n"
                                      "It could not be moved aside (" + ec.message() + ") and was left at:\n" +
                                      path.string());
    }
    return bad;
}

bool first_report_of(const fs::path& path) {
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> hold(lock);
    std::error_code ec;
    const fs::path whole = fs::absolute(path, ec);
    // insert reports true only for a name not yet in the set. Normalising makes "/a/x/../b" and
    // "/a/b" one entry; links are not resolved, so two links to one file count as two.
    return told.insert((ec ? path : whole).lexically_normal().string()).second;
}

void report_unreadable(const fs::path& path, const std::string& why, const std::string& instead) {
    // Said once a run: the launcher and the game may each read the file.
    if (!first_report_of(path)) return;
    // What stands there says more than the system's text for it.
    const std::string kind = not_a_file(path);
    const std::string reason = kind.empty() ? why : "it is " + kind;
    std::fprintf(stderr, "kestrune: %s cannot be read (%s); %s, and it is left as it is\n", path.c_str(),
                 reason.c_str(), instead.c_str());
    tell_player("File Not Read", path.filename().string() + " could not be read (" + reason + "), so " + instead +
                              ".\n\nIt was left at:\n" + path.string() +
                              "\n\nCheck that it is a readable file, or move it away.");
}

std::string not_a_file(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // A status that could not be had also counts as not existing here, so the answer is empty and
    // report_unreadable keeps the system's text.
    if (!fs::exists(st) || fs::is_regular_file(st)) return {};
    switch (st.type()) {
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a FIFO";
        case fs::file_type::character:
        case fs::file_type::block: return "a device";
        default: return "not a regular file";
    }
}

}  // namespace psx
