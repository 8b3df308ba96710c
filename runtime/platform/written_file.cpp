#include "platform/written_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/read_only.h"

namespace psx {

namespace {

FileHandle refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return FileHandle();
}

// The handle once it is known to hold a regular file, set back to blocking
// writes; emptied for Replace.
FileHandle checked(FileHandle fd, WriteMode mode, std::string* why) {
    if (!fd) return refuse(why, errno == ELOOP ? "not a regular file" : std::strerror(errno));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return refuse(why, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse(why, "not a regular file");
    if (mode == WriteMode::Replace && st.st_size > 0 && ::ftruncate(fd.get(), 0) != 0)
        return refuse(why, std::strerror(errno));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int flags_of(WriteMode mode) {
    // O_NONBLOCK: a FIFO put at the name fails to open (no reader) or is
    // refused once open, never waited on; O_NOFOLLOW: a link is refused.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode == WriteMode::Append) flags |= O_APPEND;
    if (mode == WriteMode::CreateNew) flags |= O_EXCL;
    return flags;
}

}  // namespace

FileHandle open_for_writing(const std::filesystem::path& path, WriteMode mode, std::string* why, unsigned perms) {
    struct stat st{};
    // Nothing but a regular file is ever opened (opening a device may act on it).
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (mode == WriteMode::CreateNew) return refuse(why, std::strerror(EEXIST));
        // A folder in the system's words, as writing into one would give.
        return refuse(why, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    }
    // A file the player made read-only is written into by no one.
    if (std::string kept; mode != WriteMode::CreateNew && kept_read_only(path, &kept)) {
        if (!why) say_kept_read_only(path, kept, "is not written");
        return refuse(why, kept);
    }
    return checked(FileHandle(::open(path.c_str(), flags_of(mode), mode_t(perms))), mode, why);
}

FileHandle open_folder(const std::filesystem::path& path, std::string* why) {
    FileHandle fd(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return refuse(why, errno == ENOTDIR ? "not a folder" : std::strerror(errno));
    return fd;
}

void sync_folder(const std::filesystem::path& folder) {
    const FileHandle fd = open_folder(folder);
    if (fd) ::fsync(fd.get());
}

bool write_all(int fd, std::string_view data) {
    const char* p = data.data();
    size_t n = data.size();
    while (n) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        // A write that takes nothing would take nothing again.
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

std::FILE* stdio_stream(FileHandle&& fd, const char* mode) {
    if (!fd) return nullptr;
    std::FILE* f = ::fdopen(fd.get(), mode);
    if (f) fd.release();
    return f;
}

std::FILE* open_stream_for_writing(const std::filesystem::path& path, WriteMode mode, std::string* why) {
    std::FILE* f = stdio_stream(open_for_writing(path, mode, why), mode == WriteMode::Append ? "a" : "w");
    if (!f && why && why->empty()) *why = std::strerror(errno);
    return f;
}

}  // namespace psx
