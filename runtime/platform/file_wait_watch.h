// A thread held for ever by a file that is no regular one: a library the
// program uses opens by name a file the start did not know to look at (the
// known ones are kept from the libraries by library_files.h), and a FIFO
// there holds the opening, or the read, until someone writes into it; a
// device may feed the read without end. The watch reads what the watched
// thread is in from the process's own records (the system call and its
// arguments in /proc/self/task/<id>/syscall, the file a descriptor names in
// /proc/self/fd, the kernel's wait in wchan): the same file, no regular one,
// over several seconds of looks is a wait that never ends. It is said on
// the terminal and in the log (and in a box while a window of the
// program's is open, since the thread that draws it is the one held), and
// the program ends.
#pragma once
#include <string>

namespace psx {

// What the watch says of a wait ("<path> is a FIFO, not a regular file: ...").
struct FileWait {
    std::string path;     // the file as the thread named it (or its descriptor's link)
    std::string kind;     // "a FIFO", "a device"
    std::string call;     // "openat", "read", ...
    std::string waiting;  // the kernel's word for the wait (wchan), or empty
};

// Starts the watch of the calling thread (the main thread, before any other
// thread the program starts). end is called on the watch's own thread once
// the wait was said (with the words said): it ends the process and does not
// return. Later calls do nothing.
void watch_for_file_waits(void (*end)(const FileWait& wait, const std::string& said));

}  // namespace psx
