#include "platform/file_wait_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/display_loss.h"
#include "platform/message_box.h"
#include "platform/regular_file.h"
#include "platform/terminal_text.h"

namespace psx {

namespace {

pid_t s_thread = 0;
void (*s_end)(const FileWait&, const std::string&) = nullptr;

// A look every half second; a wait seen in 8 of the last 10 looks is one
// that does not end (a device that feeds a read is mostly read between the
// calls, so not every look meets the call).
constexpr int kLooks = 10;
constexpr int kSeen = 8;
constexpr long kLookNs = 500L * 1000 * 1000;

std::string record(const std::string& path) {
    OpenedFile f = open_file(path, 4096);
    std::string text;
    if (!f || !read_opened_file(f, text)) return {};
    return text;
}

std::string link_of(const std::string& path) {
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// A name the thread gave the call, read from the process's own memory (an
// address that went meanwhile reads as nothing), in two pieces: to its
// page's end, and the page after.
std::string name_at(unsigned long address) {
    const long page = ::sysconf(_SC_PAGESIZE);
    char buf[8192] = {};
    const unsigned long page_size = static_cast<unsigned long>(page);
    const size_t first = size_t(page_size - address % page_size);
    const size_t second = first < 4096 ? 4096 - first : 0;
    iovec local{buf, first + second};
    iovec remote[2] = {{reinterpret_cast<void*>(address), first},
                       {reinterpret_cast<void*>(address + first), second}};
    const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, remote, second ? 2 : 1, 0);
    if (n <= 0) return {};
    return std::string(buf, strnlen(buf, size_t(n)));
}

// What stands at a name that holds a thread: a FIFO, or a device other than
// a terminal (a terminal waits for its player); empty otherwise.
std::string holding_kind(const std::string& checked, const std::string& named) {
    struct stat st{};
    if (::stat(checked.c_str(), &st) != 0) return {};
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (!S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode)) return {};
    for (const char* terminal : {"/dev/tty", "/dev/pts/", "/dev/console", "/dev/null"})
        if (named.rfind(terminal, 0) == 0) return {};
    return "a device";
}

// What the watched thread waits in now, from its system call: an opening
// by name, or a read of a descriptor that names a file.
FileWait look(pid_t thread) {
    FileWait w;
    const std::string task = "/proc/self/task/" + std::to_string(thread);
    std::istringstream in(record(task + "/syscall"));
    long nr = -1;
    if (!(in >> nr)) return w;
    unsigned long args[6] = {};
    for (unsigned long& a : args) {
        std::string word;
        if (!(in >> word)) return w;
        a = std::strtoul(word.c_str(), nullptr, 16);
    }
    std::string name, checked;
    switch (nr) {
        case SYS_open:
        case SYS_openat:
#ifdef SYS_openat2
        case SYS_openat2:
#endif
        {
            w.call = nr == SYS_open ? "open" : nr == SYS_openat ? "openat" : "openat2";
            name = name_at(nr == SYS_open ? args[0] : args[1]);
            if (name.empty()) return {};
            if (name[0] != '/') {
                const int dir = nr == SYS_open ? AT_FDCWD : int(long(args[0]));
                const std::string base =
                    link_of(dir == AT_FDCWD ? std::string("/proc/self/cwd") : "/proc/self/fd/" + std::to_string(dir));
                if (base.empty() || base[0] != '/') return {};
                name = base + "/" + name;
            }
            checked = name;
            break;
        }
        case SYS_read:
        case SYS_pread64:
        case SYS_readv:
        case SYS_preadv:
        {
            static const char* const calls[] = {"read", "pread64", "readv", "preadv"};
            w.call = calls[nr == SYS_read ? 0 : nr == SYS_pread64 ? 1 : nr == SYS_readv ? 2 : 3];
            checked = "/proc/self/fd/" + std::to_string(int(args[0]));
            // A pipe, a socket or the like has no name: it is the program's own.
            name = link_of(checked);
            if (name.empty() || name[0] != '/') return {};
            break;
        }
        default:
            return w;
    }
    w.kind = holding_kind(checked, name);
    if (w.kind.empty()) return {};
    w.path = name;
    std::string waiting = record(task + "/wchan");
    if (waiting == "0") waiting.clear();
    w.waiting = waiting;
    return w;
}

void say_and_end(const FileWait& w) {
    const std::string said =
        w.path + " is " + w.kind + ", not a regular file: the program waits on it (" + w.call +
        (w.waiting.empty() ? "" : ", in the kernel's " + w.waiting) +
        "): a library the program uses opened it by name and would wait on it for ever. The program ends; move it "
        "away, or put a regular file there";
    psx_terminal_say(("kestrune: " + terminal_text(said) + "\n").c_str());
    // The thread that draws the program's window is the one held: a box
    // of its own says it on screen.
    if (psx_display_window_open() && !psx_display_lost())
        psx_show_message_box(PSX_MESSAGE_ERROR, "File Holds the Program", said.c_str());
    s_end(w, said);
}

void* watch(void*) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pthread_setname_np(pthread_self(), "psx-file-watch");
    std::string seen[kLooks];
    for (unsigned n = 0;; ++n) {
        const timespec wait{0, kLookNs};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, nullptr);
        const FileWait w = look(s_thread);
        const std::string key = w.path.empty() ? std::string() : w.call + "\n" + w.path;
        seen[n % kLooks] = key;
        if (key.empty()) continue;
        int times = 0;
        for (const std::string& k : seen) times += k == key;
        if (times >= kSeen) say_and_end(w);
    }
    return nullptr;
}

}  // namespace

void watch_for_file_waits(void (*end)(const FileWait& wait, const std::string& said)) {
    static std::once_flag once;
    std::call_once(once, [&] {
        s_thread = pid_t(::syscall(SYS_gettid));
        s_end = end;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t t;
        pthread_create(&t, &attr, watch, nullptr);
        pthread_attr_destroy(&attr);
    });
}

}  // namespace psx
