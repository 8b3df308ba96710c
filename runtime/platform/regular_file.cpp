/*
 * Opens regular files only and reads them within a byte limit. open_file does the checks and
 * returns a status, a reason and an owned descriptor; the readers take that result and pass its
 * reason on when it did not open. Reading goes through read_at, which names its offset on each
 * call and so leaves the descriptor's own position alone.
 */
#include "platform/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace psx {

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
    // release empties the source before reset closes the descriptor held here, so each descriptor
    // keeps exactly one owner. Self-assignment is left out.
    if (this != &o) reset(o.release());
    return *this;
}

void FileHandle::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

OpenedFile open_file(const std::filesystem::path& path, uint64_t max_bytes, Links links) {
    OpenedFile f;
    // The error comes in as a value, so closing the descriptor here cannot change what is
    // reported. ENOTDIR counts as missing as well, since a parent that is no folder means nothing
    // can be at that path.
    auto refused = [&](int err, const std::string& why) {
        f.status = err == ENOENT || err == ENOTDIR ? OpenedFile::Missing : OpenedFile::Refused;
        f.error = err;
        f.why = why;
        f.fd.reset();
        return std::move(f);
    };
    f.max_bytes = max_bytes;
    const bool follow = links == Links::Follow;
    // The name is looked at first, so that nothing but a regular file is
    // ever opened (opening a device may act on it); the descriptor is
    // looked at again, since the name may have changed in between.
    struct stat st{};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return refused(errno, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refused(0, "not a regular file");
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO took the name after the first
    // look; it is cleared again once the file is accepted.
    f.fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
    // With O_NOFOLLOW, ELOOP means a link now stands at the end of the path, so it gets the same
    // answer as the lstat test above.
    if (!f.fd) return errno == ELOOP && !follow ? refused(0, "not a regular file") : refused(errno, std::strerror(errno));
    if (::fstat(f.fd.get(), &st) != 0) return refused(errno, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refused(0, "not a regular file");
    f.size = uint64_t(st.st_size);
    if (f.size > max_bytes) {
        f.status = OpenedFile::TooLarge;
        f.why = "larger than " + std::to_string(max_bytes) + " bytes";
        f.fd.reset();
        return f;
    }
    const int flags = ::fcntl(f.fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(f.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    f.status = OpenedFile::Opened;
    return f;
}

FileHandle open_regular_file(const std::filesystem::path& path, std::string* why, uint64_t* size) {
    OpenedFile f = open_file(path, UINT64_MAX);
    if (!f) {
        if (why) *why = f.why;
        return FileHandle();
    }
    if (size) *size = f.size;
    return std::move(f.fd);
}

int64_t read_at(int fd, void* out, uint64_t n, uint64_t offset) {
    auto* p = static_cast<char*>(out);
    uint64_t done = 0;
    while (done < n) {
        // pread may deliver less than asked, so the loop goes on from what is done. A result below
        // n means the end of the file came first.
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

bool read_opened_file(OpenedFile& file, std::string& out, std::string* why) {
    out.clear();
    if (!file) {
        if (why) *why = file.why;
        return false;
    }
    // The size can change while we read; never read past the bound.
    out.resize(size_t(file.size));
    const int64_t got = read_at(file.fd.get(), out.data(), file.size, 0);
    if (got < 0) {
        if (why) *why = std::strerror(errno);
        out.clear();
        return false;
    }
    // The file may have shrunk since it was opened, so the text is cut to the bytes that really
    // arrived.
    out.resize(size_t(got));
    // A file of the system's (/proc) tells no size: read to its end, a
    // piece at a time, within the bound.
    if (file.size == 0) {
        char piece[4096];
        for (;;) {
            const int64_t n = read_at(file.fd.get(), piece, sizeof piece, out.size());
            if (n < 0) {
                if (why) *why = std::strerror(errno);
                out.clear();
                return false;
            }
            if (n == 0) break;
            // Checked before the piece is added: with a bound of 5000, 4096 bytes held and 1000
            // more make 5096, and the read is refused with out emptied.
            if (out.size() + uint64_t(n) > file.max_bytes) {
                if (why) *why = "larger than " + std::to_string(file.max_bytes) + " bytes";
                out.clear();
                return false;
            }
            out.append(piece, size_t(n));
        }
    }
    return true;
}

bool read_regular_file(const std::filesystem::path& path, std::string& out, uint64_t max_bytes, std::string* why) {
    OpenedFile f = open_file(path, max_bytes);
    return read_opened_file(f, out, why);
}

bool read_file_head(const std::filesystem::path& path, std::string& out, uint64_t max_bytes, std::string* why) {
    OpenedFile f = open_file(path, UINT64_MAX);
    if (f) {
        // Opened without a limit so that a large file is not refused, then its size is lowered:
        // 10000 bytes with a bound of 100 yield the first 100.
        f.size = std::min(f.size, max_bytes);
        f.max_bytes = max_bytes;
    }
    return read_opened_file(f, out, why);
}

}  // namespace psx
