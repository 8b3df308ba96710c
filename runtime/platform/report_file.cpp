// The state folder and the atomic, link-refusing write of diagnostic
// reports. Only system calls and caller-owned or fixed buffers: the crash
// handlers write through here.
#include "psx_report_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/read_only.h"
#include "platform/temporary_registry.h"
#include "platform/written_file.h"

namespace {

constexpr size_t kPathMax = 4096;

// dst = a + b (+ c), false when it does not fit.
bool join(char* dst, size_t size, const char* a, const char* b, const char* c = "") {
    const size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
    if (la + lb + lc + 1 > size) return false;
    std::memcpy(dst, a, la);
    std::memcpy(dst + la, b, lb);
    std::memcpy(dst + la + lb, c, lc);
    dst[la + lb + lc] = 0;
    return true;
}

// Creates every missing folder of path (owner-only for new ones); true when
// path is a folder afterwards, else errno says why.
bool make_folders(char* path) {
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = 0;
        const int rc = ::mkdir(path, 0700);
        *p = '/';
        if (rc != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(path, 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    errno = ENOTDIR;
    return false;
}

// The state folder XDG_STATE_HOME names, when it could not be made, and why.
char s_refused_folder[kPathMax];
int s_refused_errno = 0;

// The running program's own path.
bool self_path(char* out, size_t size) {
    const ssize_t n = ::readlink("/proc/self/exe", out, size - 1);
    if (n <= 0) return false;
    out[n] = 0;
    return out[0] == '/';
}

bool state_folder(char* out, size_t size) {
    char self[kPathMax];
    const bool have_self = self_path(self, sizeof self);
    const char* slash = have_self ? std::strrchr(self, '/') : nullptr;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    // XDG base directory rules ignore a relative value.
    if (slash && xdg && xdg[0] == '/') {
        if (join(out, size, xdg, "/", slash + 1)) {
            if (make_folders(out)) return true;
            s_refused_errno = errno ? errno : EIO;
            join(s_refused_folder, sizeof s_refused_folder, out, "");
        }
    }
    if (slash) {
        if (slash == self) return join(out, size, "/", "");
        const size_t n = size_t(slash - self);
        if (n + 1 > size) return false;
        std::memcpy(out, self, n);
        out[n] = 0;
        return true;
    }
    return join(out, size, ".", "");
}

// Decimal digits of v into buf.
void decimal(char* buf, long v) {
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 23);
    for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    buf[n] = 0;
}

}  // namespace

extern "C" int psx_report_state_folder_refused(char* path, size_t size) {
    if (!s_refused_errno) return 0;
    if (path && size && !join(path, size, s_refused_folder, "")) path[0] = 0;
    return s_refused_errno;
}

extern "C" int psx_report_path(const char* name, char* out, size_t out_size) {
    if (!name || !*name || std::strchr(name, '/') || !out) return -1;
    char folder[kPathMax];
    if (!state_folder(folder, sizeof folder)) return -1;
    return join(out, out_size, folder, "/", name) ? 0 : -1;
}

namespace {

int report_write_mode(const char* name, const char* data, size_t len, mode_t mode) {
    char target[kPathMax], tmp[kPathMax], pid[24];
    // Each refusal sets its own cause: a path too long to name.
    if (psx_report_path(name, target, sizeof target) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A report the player made read-only is kept (errno says it is refused,
    // not an earlier call's cause; psx_report_refusal names it).
    if (psx::read_only_file_at(AT_FDCWD, target)) {
        errno = EPERM;
        return -1;
    }
    decimal(pid, long(::getpid()));
    char suffix[32];
    if (!join(suffix, sizeof suffix, ".", pid, ".tmp") || !join(tmp, sizeof tmp, target, suffix)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // A leftover of ours, or anything planted under the temporary name, is
    // removed (unlink never follows a link); O_EXCL | O_NOFOLLOW then make
    // sure the file written is a new one of our own.
    // The temporary stays locked while its name exists, so a cleanup at a
    // later start never takes it for a dead writer's; one that removed it
    // before the lock was taken makes the file be made again.
    // Noted before the name is made, so a second stop signal that lands
    // anywhere from here on removes it; this writer removes the name anyway.
    const int noted = psx_temporary_begin(tmp);
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        ::unlink(tmp);
        fd = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) break;
        struct stat held{}, named{};
        if (::flock(fd, LOCK_EX) == 0 && (::fstat(fd, &held) != 0 || ::lstat(tmp, &named) != 0 ||
                                          held.st_dev != named.st_dev || held.st_ino != named.st_ino)) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        psx_temporary_end(noted);
        return -1;
    }
    // The mode asked for, whatever the process's umask.
    bool ok = ::fchmod(fd, mode) == 0;
    ok = psx::write_all(fd, std::string_view(data, len)) && ok;
    ok = ::fsync(fd) == 0 && ok;
    // rename replaces a link of that name, never its target.
    if (!ok || ::rename(tmp, target) != 0) {
        ::unlink(tmp);
        psx_temporary_end(noted);
        ::close(fd);
        return -1;
    }
    psx_temporary_end(noted);
    ::close(fd);
    return 0;
}

}  // namespace

extern "C" void psx_report_remove_at(const char* path) {
    if (!path || path[0] != '/' || psx::read_only_file_at(AT_FDCWD, path)) return;
    ::unlink(path);
}

extern "C" int psx_report_write(const char* name, const char* data, size_t len) {
    return report_write_mode(name, data, len, 0644);
}

extern "C" int psx_report_write_private(const char* name, const char* data, size_t len) {
    return report_write_mode(name, data, len, 0600);
}

extern "C" void psx_report_refusal(const char* name, int error, char* out, size_t cap) {
    if (!out || !cap) return;
    char target[kPathMax];
    if (psx_report_path(name, target, sizeof target) != 0) join(target, sizeof target, name, "");
    struct stat st{};
    const bool seen = ::lstat(target, &st) == 0;
    if (seen && S_ISDIR(st.st_mode)) {
        join(out, cap, "a folder stands at its name", "");
    } else if (seen && psx::read_only_file_at(AT_FDCWD, target)) {
        char mode[8] = "0000";
        const unsigned m = unsigned(st.st_mode & 07777);
        for (int i = 0; i < 4; ++i) mode[i] = char('0' + ((m >> (3 * (3 - i))) & 7));
        if (!join(out, cap, "the file is read-only (mode ", mode, ")")) out[0] = 0;
    } else {
        const char* text = strerrordesc_np(error);
        join(out, cap, text ? text : "an unknown error", "");
    }
}

extern "C" void psx_report_unwritten(const char* name, int error, int from_signal) {
    // Said once a run for each report (the heartbeat is written again and
    // again); the names are the callers' constants.
    static const char* said[8];
    static int said_count = 0;
    for (int i = 0; i < said_count; ++i)
        if (std::strcmp(said[i], name) == 0) return;
    if (said_count < 8) said[said_count++] = name;
    char target[kPathMax];
    if (psx_report_path(name, target, sizeof target) != 0) join(target, sizeof target, name, "");
    char why[96];
    psx_report_refusal(name, error, why, sizeof why);
    char line[kPathMax + 256];
    if (!join(line, sizeof line, "kestrune: the report ", name, " cannot be written (")) return;
    const size_t at = std::strlen(line);
    if (!join(line + at, sizeof line - at, why, "): ", target)) return;
    const size_t end = std::strlen(line);
    if (end + 2 > sizeof line) return;
    line[end] = '\n';
    line[end + 1] = 0;
    if (from_signal) {
        psx::write_all(STDERR_FILENO, std::string_view(line, end + 1));
    } else {
        std::fputs(line, stderr);
        std::fflush(stderr);
    }
}

extern "C" int psx_report_create(const char* name) {
    char target[kPathMax];
    if (psx_report_path(name, target, sizeof target) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    if (psx::read_only_file_at(AT_FDCWD, target)) {
        errno = EPERM;
        return -1;
    }
    // unlink never follows a link; O_EXCL | O_NOFOLLOW then refuse anything
    // planted between the two calls.
    ::unlink(target);
    return ::open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

namespace {

// Opens the state folder and walks the relative path below it, making each
// folder (mode 0700) and never following a link; with `leave_last` the last
// part is left for the caller in *leaf. The folder reached, or -1 for an
// absolute path, "." or "..", or a failure. `parts` is the path's scratch copy.
int walk_below(const char* relative_name, char (&parts)[1024], char* folder, size_t folder_size, bool leave_last,
               char** leaf) {
    if (!relative_name || !*relative_name || relative_name[0] == '/' || std::strlen(relative_name) >= sizeof parts)
        return -1;
    std::memcpy(parts, relative_name, std::strlen(relative_name) + 1);
    // A refused path creates nothing: every part is checked before the
    // first folder is made.
    for (const char* p = relative_name; *p;) {
        const char* end = std::strchr(p, '/');
        const size_t n = end ? size_t(end - p) : std::strlen(p);
        if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) return -1;
        p += n + (end ? 1 : 0);
    }
    if (!state_folder(folder, folder_size)) return -1;
    int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    char* save = nullptr;
    for (char* part = strtok_r(parts, "/", &save); part;) {
        char* next = strtok_r(nullptr, "/", &save);
        if (!next && leave_last) {
            *leaf = part;
            return dir;
        }
        if (::mkdirat(dir, part, 0700) != 0 && errno != EEXIST) break;
        const int sub = ::openat(dir, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        if (sub < 0) return -1;
        dir = sub;
        if (!next) return dir;
        part = next;
    }
    ::close(dir);
    return -1;
}

}  // namespace

extern "C" int psx_report_create_below(const char* relative_name) {
    char parts[1024], folder[kPathMax];
    char* leaf = nullptr;
    const int dir = walk_below(relative_name, parts, folder, sizeof folder, true, &leaf);
    if (dir < 0) return -1;
    // The file itself: a link or any existing non-regular file is refused,
    // and one the player made read-only kept.
    if (psx::read_only_file_at(dir, leaf)) {
        ::close(dir);
        return -1;
    }
    ::unlinkat(dir, leaf, 0);
    const int fd = ::openat(dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    ::close(dir);
    return fd;
}

extern "C" int psx_report_folder_below(const char* relative_name, char* out, size_t out_size) {
    char parts[1024], folder[kPathMax];
    const int dir = walk_below(relative_name, parts, folder, sizeof folder, false, nullptr);
    if (dir < 0) return -1;
    ::close(dir);
    return join(out, out_size, folder, "/", relative_name) ? 0 : -1;
}
