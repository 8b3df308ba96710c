// Input files are opened only when they are regular files. A FIFO, a device
// or a folder put where a disc image, cue sheet or configuration file is
// expected is refused with a reason instead of blocking the program (opening
// a FIFO for reading waits for a writer; reading a device never ends).
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace psx {

// Owns one file descriptor; closes it when destroyed.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& o) noexcept : fd_(o.release()) {}
    FileHandle& operator=(FileHandle&& o) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens the file for reading when it is a regular file: the path is checked
// first, opened with O_NONBLOCK (so a FIFO swapped in meanwhile cannot block),
// checked again through the descriptor, and then set back to blocking reads.
// On failure the handle is empty and *why (when given) says why: "not a
// regular file" or the system's text for the error. *size receives the file's
// size.
FileHandle open_regular_file(const std::filesystem::path& path, std::string* why = nullptr,
                             uint64_t* size = nullptr);

// Reads up to n bytes at offset, retrying short reads; returns the count read
// (less than n only at the end of the file), or -1 on an error.
int64_t read_at(int fd, void* out, uint64_t n, uint64_t offset);

// Reads a whole regular file of at most max_bytes bytes. A larger file is
// refused before anything is allocated ("larger than N bytes").
bool read_regular_file(const std::filesystem::path& path, std::string& out, uint64_t max_bytes,
                       std::string* why = nullptr);

}  // namespace psx
