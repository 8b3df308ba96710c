#include "platform/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace psx {

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
}

void FileHandle::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

FileHandle refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return FileHandle();
}

}  // namespace

FileHandle open_regular_file(const std::filesystem::path& path, std::string* why, uint64_t* size) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return refuse(why, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse(why, "not a regular file");
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return refuse(why, std::strerror(errno));
    if (::fstat(fd.get(), &st) != 0) return refuse(why, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse(why, "not a regular file");
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (size) *size = uint64_t(st.st_size);
    return fd;
}

int64_t read_at(int fd, void* out, uint64_t n, uint64_t offset) {
    auto* p = static_cast<char*>(out);
    uint64_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, p + done, size_t(n - done), off_t(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += uint64_t(r);
    }
    return int64_t(done);
}

bool read_regular_file(const std::filesystem::path& path, std::string& out, uint64_t max_bytes, std::string* why) {
    out.clear();
    uint64_t size = 0;
    FileHandle fd = open_regular_file(path, why, &size);
    if (!fd) return false;
    if (size > max_bytes) {
        if (why) *why = "larger than " + std::to_string(max_bytes) + " bytes";
        return false;
    }
    // The size can change while we read; never read past the bound.
    out.resize(size_t(size));
    const int64_t got = read_at(fd.get(), out.data(), size, 0);
    if (got < 0) {
        if (why) *why = std::strerror(errno);
        out.clear();
        return false;
    }
    out.resize(size_t(got));
    return true;
}

}  // namespace psx
