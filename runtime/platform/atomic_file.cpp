#include "platform/atomic_file.h"
#include "platform/start_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_removal.h"
#include "platform/read_only.h"
#include "platform/regular_file.h"
#include "platform/temporary_registry.h"
#include "platform/written_file.h"

namespace fs = std::filesystem;

namespace psx {

namespace {

bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// The failure with the system's reason: "<text>: <strerror(err)>".
bool fail_errno(std::string* error, const char* text, int err) {
    if (error) *error = std::string(text) + ": " + std::strerror(err);
    return false;
}

// Creates the temporary file (or opens a leftover of the same name), locks
// it and only then empties it: a writer of the same name elsewhere (the same
// pid in another PID namespace) is waited for, never cut short. A cleanup
// that locked the name first may remove it between the open and the lock:
// the file is then opened again until the name holds the file locked here.
// A file this writer makes is noted (in *token) before the name exists, so a
// second stop signal at any point removes it; a name that was there before
// is noted only once its lock is held, so the signal never removes the file
// of a writer still waited for.
int open_locked_temporary(const std::string& tmp, int* token) {
    *token = -1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        *token = psx_temporary_begin(tmp.c_str());
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EEXIST) {
            psx_temporary_end(*token);
            *token = -1;
            fd = ::open(tmp.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) continue;  // removed since: made anew
        }
        if (fd < 0) {
            const int err = errno;
            psx_temporary_end(*token);
            *token = -1;
            errno = err;
            return -1;
        }
        int r;
        while ((r = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat held{}, named{};
        // A file system without locks: written as before, unguarded.
        const bool named_here = r != 0 || (::fstat(fd, &held) == 0 && ::lstat(tmp.c_str(), &named) == 0 &&
                                           held.st_dev == named.st_dev && held.st_ino == named.st_ino);
        if (named_here) {
            if (*token < 0) *token = psx_temporary_begin(tmp.c_str());
            if (::ftruncate(fd, 0) == 0) return fd;
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        ::close(fd);
        psx_temporary_end(*token);
        *token = -1;
    }
    errno = EAGAIN;
    return -1;
}

std::string temporary_of(const fs::path& target) { return target.native() + "." + std::to_string(::getpid()) + ".tmp"; }

// A temporary noted while it exists, so an abrupt end (a second stop
// signal) takes it along; the note ends with the scope.
struct Noted {
    int token = -1;
    ~Noted() { psx_temporary_end(token); }
};

// The file a write with these options replaces, in *target; false (with
// the write's words in *error) when there is none.
bool write_target(const fs::path& given, const AtomicWriteOptions& options, std::string* error, fs::path* target) {
    if (given.empty() || !given.has_filename()) return fail(error, "destination has no filename");
    *target = options.follow_link ? resolve_link_target(given) : given;
    if (target->empty()) return fail_errno(error, "atomic replace failed", ELOOP);
    // A link is followed to a file only: a link to a device or a FIFO is
    // never replaced at its target (which would replace the device itself).
    struct stat st{};
    if (options.follow_link && *target != given && ::lstat(target->c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(error, "atomic replace failed: the link names no regular file");
    return true;
}

// The file at target is one the player made read-only: its replacement is
// refused, as a rename over an immutable file is (said when the caller
// takes no reason and `say`).
bool read_only_kept(const fs::path& target, std::string* error, bool say) {
    std::string why;
    if (!kept_read_only(target, &why)) return false;
    if (error) *error = "atomic replace failed: " + why;
    else if (say) say_kept_read_only(target, why, "is not replaced");
    return true;
}

}  // namespace

bool atomic_write_file(const fs::path& target, std::string_view data, std::string* error) {
    return atomic_write_file(target, data, error, AtomicWriteOptions{});
}

bool atomic_write_file(const fs::path& target_in, std::string_view data, std::string* error,
                       const AtomicWriteOptions& options) {
    fs::path target;
    if (!write_target(target_in, options, error, &target)) return false;
    const std::string tmp = temporary_of(target);
    Noted noted;
    const int fd = open_locked_temporary(tmp, &noted.token);
    if (fd < 0) return fail_errno(error, "temporary write failed", errno);
    bool ok = true;
    int err = 0;  // the first failure's reason
    auto step = [&](bool done) {
        if (!done && ok) err = errno;
        ok = ok && done;
    };
    struct stat old{};
    if (options.keep_mode && ::stat(target.c_str(), &old) == 0) step(::fchmod(fd, old.st_mode & 07777) == 0);
    if (ok) step(write_all(fd, data));
    step(::fsync(fd) == 0);
    if (!ok) {
        ::unlink(tmp.c_str());
        ::close(fd);
        return fail_errno(error, "temporary write failed", err);
    }
    if (read_only_kept(target, error, true)) {
        ::unlink(tmp.c_str());
        ::close(fd);
        return false;
    }
    // The temporary's lock is held until its name is gone (renamed or
    // removed), so no cleanup ever takes it for a dead writer's.
    auto drop = [&](const char* text) {
        const int why = errno;
        ::unlink(tmp.c_str());
        ::close(fd);
        return why == EEXIST && options.no_replace ? fail(error, "target exists") : fail_errno(error, text, why);
    };
    if (options.no_replace) {
        int r = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without the flag: a hard link never replaces either;
            // where there are no hard links, a rename once the name is seen free.
            r = ::link(tmp.c_str(), target.c_str());
            if (r == 0) {
                ::unlink(tmp.c_str());
            } else if (errno == EPERM || errno == EOPNOTSUPP) {
                struct stat st{};
                if (::lstat(target.c_str(), &st) == 0) errno = EEXIST;
                else r = ::rename(tmp.c_str(), target.c_str());
            }
        }
        if (r != 0) return drop("atomic replace failed");
    } else if (::rename(tmp.c_str(), target.c_str()) != 0) {
        return drop("atomic replace failed");
    }
    if (!options.locked_fd) ::close(fd);
    sync_folder(target.parent_path());
    if (options.locked_fd) *options.locked_fd = fd;
    return true;
}

bool atomic_write_possible(const fs::path& target_in, std::string* error, const AtomicWriteOptions& options) {
    fs::path target;
    if (!write_target(target_in, options, error, &target)) return false;
    {
        // The temporary the write would make, made and removed.
        const std::string tmp = temporary_of(target);
        Noted noted;
        const int fd = open_locked_temporary(tmp, &noted.token);
        if (fd < 0) return fail_errno(error, "temporary write failed", errno);
        ::unlink(tmp.c_str());
        ::close(fd);
    }
    // Its rename over a file that is there: refused for a file marked
    // immutable or append-only, and in a folder with the sticky bit (a shared
    // one, as /tmp) for a file of another user's in a folder of another
    // user's.
    if (read_only_kept(target, error, false)) return false;
    struct stat st{}, folder{};
    if (::lstat(target.c_str(), &st) != 0) return true;
    // The file's attributes as its inode holds them, without opening it: a
    // look at whether the next write could go through reads nothing of the
    // file (a FIFO or a device there is neither waited on nor counted read).
    struct statx attrs{};
    if (::statx(AT_FDCWD, target.c_str(), AT_SYMLINK_NOFOLLOW, 0, &attrs) == 0 &&
        (attrs.stx_attributes & attrs.stx_attributes_mask & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)))
        return fail_errno(error, "atomic replace failed", EPERM);
    const uid_t me = ::geteuid();
    const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    if (me != 0 && ::stat(parent.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) && st.st_uid != me &&
        folder.st_uid != me)
        return fail_errno(error, "atomic replace failed", EPERM);
    return true;
}

fs::path resolve_link_target(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
        if (n < 0 || size_t(n) >= link.size()) return {};
        link.resize(size_t(n));
        const fs::path next(link);
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return {};
}

namespace {

// The process id of a temporary file's name "<prefix><pid>.tmp"; -1 when the
// name has another form.
long temporary_pid(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) return -1;
    if (name.compare(name.size() - 4, 4, ".tmp") != 0) return -1;
    const std::string pid = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (pid.empty() || pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(pid);
}

bool regular(const fs::directory_entry& e) {
    std::error_code ec;
    return e.symlink_status(ec).type() == fs::file_type::regular;
}

}  // namespace

std::vector<fs::path> atomic_temporaries_of(const fs::path& target) {
    std::vector<fs::path> out;
    const std::string prefix = target.filename().native() + ".";
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (temporary_pid(it->path().filename().native(), prefix) >= 0 && regular(*it)) out.push_back(it->path());
    return out;
}

bool remove_ended_temporary(const fs::path& temporary) {
    // O_NONBLOCK: a FIFO planted under the name is never waited on.
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat held{}, named{};
    bool ended = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
                 ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // The lock counts only for the file that still has the name.
    ended = ended && ::lstat(temporary.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino;
    const bool removed = ended && ::unlink(temporary.c_str()) == 0;
    ::close(fd);
    return removed;
}

std::vector<fs::path> remove_dead_temporaries(const fs::path& folder, WrittenName ours) {
    std::vector<fs::path> removed;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        const size_t dot = name.size() > 4 ? name.rfind('.', name.size() - 5) : std::string::npos;
        if (dot == std::string::npos || dot == 0) continue;
        if (temporary_pid(name, name.substr(0, dot + 1)) <= 0 || !ours || !ours(std::string_view(name).substr(0, dot)))
            continue;
        if (!regular(*it) || !remove_ended_temporary(it->path())) continue;
        std::fprintf(stderr, "kestrune: removed %s, left by a run that ended before it finished writing\n",
                     it->path().c_str());
        removed.push_back(it->path());
    }
    return removed;
}

KeptFile keep_file(const fs::path& path) {
    KeptFile k;
    k.path = path;
    // Through the one way in for files read at start: the set-up's files are
    // small (a game configuration, path files).
    StartFile f = read_start_file(path, uint64_t(4) << 20);
    k.existed = bool(f);
    k.unread = f.status == StartFile::Refused || f.status == StartFile::TooLarge;
    k.text = std::move(f.text);
    return k;
}

void put_back(const KeptFile& kept) {
    if (kept.unread) return;
    if (kept.existed)
        atomic_write_file(kept.path, kept.text, nullptr);
    else
        remove_file(kept.path);
}

bool read_file(const fs::path& path, std::string& out) {
    out.clear();
    FileHandle fd = open_regular_file(path);
    if (!fd) return false;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, size_t(n));
    }
}

}  // namespace psx
