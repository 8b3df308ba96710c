#include "platform/file_removal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/read_only.h"

namespace fs = std::filesystem;

namespace psx {

namespace {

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
    if (std::remove(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return true;
    return failed(why, errno);
}

bool rename_file(const fs::path& from, const fs::path& to, RenameMode mode, std::string* why) {
    if (mode == RenameMode::Replace) {
        std::string kept;
        if (kept_read_only(to, &kept)) return refused(to, kept, why, "is not replaced");
        return ::rename(from.c_str(), to.c_str()) == 0 || failed(why, errno);
    }
    int r = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        // File systems without the flag: a hard link never replaces either
        // (a folder takes no hard link); where there are none, a rename once
        // the name is seen free.
        struct stat st{};
        const bool folder = ::lstat(from.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        r = folder ? -1 : ::link(from.c_str(), to.c_str());
        if (r == 0) {
            ::unlink(from.c_str());
        } else if (folder || errno == EPERM || errno == EOPNOTSUPP) {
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

std::uintmax_t remove_tree(const fs::path& folder, std::error_code& ec) { return fs::remove_all(folder, ec); }

}  // namespace psx
