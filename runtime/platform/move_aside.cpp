#include "platform/move_aside.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace psx {

FileIdentity file_identity(const fs::path& path) {
    FileIdentity id;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return id;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = int64_t(st.st_size);
    id.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.known = true;
    return id;
}

fs::path move_aside_numbered(const fs::path& from, const fs::path& base, const FileIdentity& expected,
                             std::error_code& ec, int limit) {
    ec.clear();
    for (int n = 0; n <= limit; ++n) {
        if (expected.known) {
            // Another instance may have moved it already and a fresh file
            // may stand there now: that one is not ours to move.
            const FileIdentity now = file_identity(from);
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
            const int dir = ::open(to.has_parent_path() ? to.parent_path().c_str() : ".",
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                ::fsync(dir);
                ::close(dir);
            }
            return to;
        }
        if (errno != EEXIST) {
            ec = std::error_code(errno, std::generic_category());
            return {};
        }
    }
    ec = std::make_error_code(std::errc::file_exists);
    return {};
}

fs::path move_aside_unusable(const fs::path& path, const FileIdentity& expected, const char* why) {
    std::error_code ec;
    const fs::path bad = move_aside_numbered(path, fs::path(path.native() + ".bad"), expected, ec);
    if (!bad.empty())
        std::fprintf(stderr, "kestrune: %s %s; it was moved aside as %s and the defaults are used\n",
                     path.c_str(), why, bad.c_str());
    else if (ec != std::errc::no_such_file_or_directory)
        std::fprintf(stderr, "kestrune: %s %s; it could not be moved aside (%s) and is left as it is\n",
                     path.c_str(), why, ec.message().c_str());
    return bad;
}

}  // namespace psx
