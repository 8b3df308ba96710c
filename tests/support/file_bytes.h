// A whole file's bytes without a copy through a growing buffer: the tests
// read every file of an install after each start, and a stream copied
// through a growing string (or a character at a time, as this unoptimised
// test code does it) cost more than the program's own start.
#pragma once
#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace psx_test {

// Empty when the file cannot be opened. Reads to the end, so a file that
// grows while it is read (a log being written) gives what was there.
inline std::string file_bytes(const std::filesystem::path& p) {
    std::string out;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(size_t(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fd);
    return out;
}

}  // namespace psx_test
