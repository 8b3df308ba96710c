/*
 * Decides by file mode alone whether a file counts as read-only, through one stat test shared by
 * the path and the folder-descriptor forms.
 */
#include "platform/read_only.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace psx {

namespace {

bool read_only_stat(int dir, const char* name, struct stat* st) {
    // 0222 is the write bit of owner, group and others: 0444 leaves nothing and counts as
    // read-only, 0644 leaves 0200 and does not. A null or empty name is answered false before the
    // system call.
    return name && *name && ::fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st->st_mode) &&
           !(st->st_mode & 0222);
}

}  // namespace

bool read_only_file_at(int dir, const char* name) {
    struct stat st{};
    return read_only_stat(dir, name, &st);
}

bool kept_read_only(const std::filesystem::path& path, std::string* why) {
    struct stat st{};
    if (!read_only_stat(AT_FDCWD, path.c_str(), &st)) return false;
    if (why) {
        char text[64];
        std::snprintf(text, sizeof text, "the file is read-only (mode %04o)", unsigned(st.st_mode & 07777));
        *why = text;
    }
    return true;
}

void say_kept_read_only(const std::filesystem::path& path, const std::string& why, const char* what) {
    std::fprintf(stderr, "kestrune: %s %s: %s; it is kept as it is\n", path.c_str(), what, why.c_str());
}

}  // namespace psx
