// The one door through which the programs open a file to read it, whatever
// the file and whenever it is read: only a regular file is opened, never
// blocking (a FIFO, a device or a folder put where a disc image, a cue sheet,
// a picture or a configuration file is expected is refused with a reason:
// opening a FIFO for reading waits for a writer, reading a device never
// ends), and a file larger than the reader can use is refused by its size
// before a byte is read. Readers that stream a large file (a disc image, a
// CHD, a ZIP) read through the handle the door gives them. What is said of a
// refusal, and what is kept, is each reader's own.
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

// What the door found at a name.
struct OpenedFile {
    enum Status {
        Missing,   // nothing there, a link to nothing, or a name below a file
        Opened,    // a regular file of at most the reader's bound, open for reading
        Refused,   // no regular file (a folder, a FIFO, a device), or one that cannot be opened
        TooLarge,  // a regular file larger than the reader's bound; never read
    };
    Status status = Missing;
    FileHandle fd;
    uint64_t size = 0;
    // Refused: "not a regular file" or the system's text ("Permission
    // denied"); TooLarge: "larger than N bytes"; Missing: the system's text.
    std::string why;
    // The system's error behind Missing or Refused (0 for "not a regular file").
    int error = 0;
    // The reader's bound the door judged the file by.
    uint64_t max_bytes = 0;
    explicit operator bool() const { return status == Opened; }
};

// How the door treats a symbolic link at the name: followed to the file it
// names, or refused as not a regular file (files the program loads code or
// checks digests from).
enum class Links { Follow, Refuse };

// Opens the file at path for reading when it is a regular file of at most
// max_bytes bytes (see the top of this file). The handle reads blocking.
OpenedFile open_file(const std::filesystem::path& path, uint64_t max_bytes, Links links = Links::Follow);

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

// Reads what a reader that looks only at a file's start can use: at most
// max_bytes bytes from its start, whatever its size (a file shorter than
// that is read whole).
bool read_file_head(const std::filesystem::path& path, std::string& out, uint64_t max_bytes, std::string* why = nullptr);

// Reads an opened file whole, from its start: the bytes the door bounded
// when it opened it (a file the system sizes 0, as those of /proc, is read
// to its end up to the bound).
bool read_opened_file(OpenedFile& file, std::string& out, std::string* why = nullptr);

}  // namespace psx
