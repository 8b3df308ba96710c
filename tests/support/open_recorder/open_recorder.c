/* Every path a program looks at, seen from outside it: preloaded into the
 * program under test (LD_PRELOAD), this library records each open, fopen,
 * opendir and stat-like call of the program's own code (and of the libraries
 * it calls) as one line of the file OPEN_RECORD names:
 *
 *     <pid> <tab> <call> <tab> <r|w|d|s|m> <tab> <0|errno> <tab> <absolute path>
 *
 * r: opened for reading, w: for writing, d: a folder listed, s: only looked
 * at (stat, access), m: moved away (renamed; the name it had), and w for
 * the name a rename writes. The dynamic loader's own opens are not seen (it calls
 * the kernel itself), so the system's libraries stay out of the record.
 * Lines are written with one write() each on an O_APPEND descriptor, so the
 * program's threads and children never mix their lines; a child the program
 * starts (a compiler, a box) inherits the library and writes its own pid. Test-only. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int record_fd = -2;

static int recorder(void) {
    if (record_fd == -2) {
        const char* file = getenv("OPEN_RECORD");
        /* The raw system call: open() here would come back to us. */
        record_fd = file && *file ? (int)syscall(SYS_openat, AT_FDCWD, file,
                                                 O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                                  : -1;
    }
    return record_fd;
}

/* The folder a relative path is taken from: the working folder, or the
 * folder dirfd names. */
static void base_of(int dirfd, char* out, size_t cap) {
    out[0] = 0;
    if (dirfd == AT_FDCWD) {
        if (!getcwd(out, cap)) out[0] = 0;
        return;
    }
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t n = readlink(link, out, cap - 1);
    out[n > 0 ? n : 0] = 0;
}

static void note(const char* call, int dirfd, const char* path, char kind, int error) {
    const int fd = recorder();
    if (fd < 0 || !path) return;
    const int saved = errno;
    char line[8192];
    char base[4096] = "";
    if (path[0] != '/') base_of(dirfd, base, sizeof base);
    int n = snprintf(line, sizeof line, "%d\t%s\t%c\t%d\t%s%s%s\n", (int)getpid(), call, kind, error, base,
                     path[0] != '/' ? "/" : "", path);
    if (n > (int)sizeof line - 1) {
        n = (int)sizeof line - 1;
        line[n - 1] = '\n';
    }
    if (n > 0) (void)!write(fd, line, (size_t)n);
    errno = saved;
}

static char kind_of_flags(int flags) {
    if (flags & O_DIRECTORY) return 'd';
    return (flags & O_ACCMODE) == O_RDONLY ? 'r' : 'w';
}

static char kind_of_mode(const char* mode) { return mode && mode[0] == 'r' && !strchr(mode, '+') ? 'r' : 'w'; }

#define NEXT(name, type) static type next_##name; if (!next_##name) next_##name = (type)dlsym(RTLD_NEXT, #name)

typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*open2_fn)(const char*, int);
typedef int (*openat2_fn)(int, const char*, int);
typedef FILE* (*fopen_fn)(const char*, const char*);
typedef DIR* (*opendir_fn)(const char*);
typedef int (*stat_fn)(const char*, void*);
typedef int (*fstatat_fn)(int, const char*, void*, int);
typedef int (*statx_fn)(int, const char*, int, unsigned, void*);
typedef int (*access_fn)(const char*, int);
typedef int (*rename_fn)(const char*, const char*);
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned);
typedef int (*faccessat_fn)(int, const char*, int, int);

static mode_t mode_arg(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & __O_TMPFILE) == __O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

#define OPEN_LIKE(name)                                                 \
    int name(const char* path, int flags, ...) {                        \
        NEXT(name, open_fn);                                            \
        va_list ap;                                                     \
        va_start(ap, flags);                                            \
        const mode_t mode = mode_arg(flags, ap);                        \
        va_end(ap);                                                     \
        const int fd = next_##name(path, flags, mode);                  \
        note(#name, AT_FDCWD, path, kind_of_flags(flags), fd < 0 ? errno : 0); \
        return fd;                                                      \
    }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(name)                                               \
    int name(int dirfd, const char* path, int flags, ...) {             \
        NEXT(name, openat_fn);                                          \
        va_list ap;                                                     \
        va_start(ap, flags);                                            \
        const mode_t mode = mode_arg(flags, ap);                        \
        va_end(ap);                                                     \
        const int fd = next_##name(dirfd, path, flags, mode);           \
        note(#name, dirfd, path, kind_of_flags(flags), fd < 0 ? errno : 0); \
        return fd;                                                      \
    }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

/* The fortified forms the compiler calls with _FORTIFY_SOURCE. */
#define OPEN2_LIKE(name)                                                \
    int name(const char* path, int flags) {                             \
        NEXT(name, open2_fn);                                           \
        const int fd = next_##name(path, flags);                        \
        note(#name, AT_FDCWD, path, kind_of_flags(flags), fd < 0 ? errno : 0); \
        return fd;                                                      \
    }
OPEN2_LIKE(__open_2)
OPEN2_LIKE(__open64_2)

#define OPENAT2_LIKE(name)                                              \
    int name(int dirfd, const char* path, int flags) {                  \
        NEXT(name, openat2_fn);                                         \
        const int fd = next_##name(dirfd, path, flags);                 \
        note(#name, dirfd, path, kind_of_flags(flags), fd < 0 ? errno : 0); \
        return fd;                                                      \
    }
OPENAT2_LIKE(__openat_2)
OPENAT2_LIKE(__openat64_2)

#define FOPEN_LIKE(name)                                                \
    FILE* name(const char* path, const char* mode) {                    \
        NEXT(name, fopen_fn);                                           \
        FILE* f = next_##name(path, mode);                              \
        note(#name, AT_FDCWD, path, kind_of_mode(mode), f ? 0 : errno); \
        return f;                                                       \
    }
FOPEN_LIKE(fopen)
FOPEN_LIKE(fopen64)

DIR* opendir(const char* path) {
    NEXT(opendir, opendir_fn);
    DIR* d = next_opendir(path);
    note("opendir", AT_FDCWD, path, 'd', d ? 0 : errno);
    return d;
}

#define STAT_LIKE(name)                                                 \
    int name(const char* path, void* st) {                              \
        NEXT(name, stat_fn);                                            \
        const int rc = next_##name(path, st);                           \
        note(#name, AT_FDCWD, path, 's', rc != 0 ? errno : 0);          \
        return rc;                                                      \
    }
STAT_LIKE(stat)
STAT_LIKE(stat64)
STAT_LIKE(lstat)
STAT_LIKE(lstat64)

#define FSTATAT_LIKE(name)                                              \
    int name(int dirfd, const char* path, void* st, int flags) {        \
        NEXT(name, fstatat_fn);                                         \
        const int rc = next_##name(dirfd, path, st, flags);             \
        if (path && *path) note(#name, dirfd, path, 's', rc != 0 ? errno : 0); \
        return rc;                                                      \
    }
FSTATAT_LIKE(fstatat)
FSTATAT_LIKE(fstatat64)

int statx(int dirfd, const char* path, int flags, unsigned mask, void* st) {
    NEXT(statx, statx_fn);
    const int rc = next_statx(dirfd, path, flags, mask, st);
    if (path && *path) note("statx", dirfd, path, 's', rc != 0 ? errno : 0);
    return rc;
}

int access(const char* path, int how) {
    NEXT(access, access_fn);
    const int rc = next_access(path, how);
    note("access", AT_FDCWD, path, 's', rc != 0 ? errno : 0);
    return rc;
}

int faccessat(int dirfd, const char* path, int how, int flags) {
    NEXT(faccessat, faccessat_fn);
    const int rc = next_faccessat(dirfd, path, how, flags);
    note("faccessat", dirfd, path, 's', rc != 0 ? errno : 0);
    return rc;
}

int rename(const char* from, const char* to) {
    NEXT(rename, rename_fn);
    const int rc = next_rename(from, to);
    note("rename", AT_FDCWD, from, 'm', rc != 0 ? errno : 0);
    if (rc == 0) note("rename", AT_FDCWD, to, 'w', 0);
    return rc;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    NEXT(renameat, renameat_fn);
    const int rc = next_renameat(from_dir, from, to_dir, to);
    note("renameat", from_dir, from, 'm', rc != 0 ? errno : 0);
    if (rc == 0) note("renameat", to_dir, to, 'w', 0);
    return rc;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    NEXT(renameat2, renameat2_fn);
    const int rc = next_renameat2(from_dir, from, to_dir, to, flags);
    note("renameat2", from_dir, from, 'm', rc != 0 ? errno : 0);
    if (rc == 0) note("renameat2", to_dir, to, 'w', 0);
    return rc;
}
