// The program's log file beside its reports: a copy of what the terminal
// streams (platform/terminal_text) write, piece by piece.
#include "psx_program_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diag/program_log_notice.h"
#include "platform/file_removal.h"
#include "platform/notice_text.h"
#include "platform/terminal_text.h"
#include "psx_report_file.h"
#include "platform/written_file.h"

namespace {

// Why no log is kept, on the terminal and (at the start) on screen.
const psx::Notice kLogUnavailable("log_unavailable", {"File"});
const psx::Notice kLogUnavailableAnywhere("log_unavailable_anywhere", {"Folder", "File"});

constexpr off_t kRotateAt = 2 * 1024 * 1024;

char g_path[4096];
// Why no log is kept ("" while one is, or none was asked for).
char g_problem[8448];
// The same as the notice the player is shown.
std::optional<psx::NoticeText> g_notice;

void set_problem(const psx::Notice& notice, const std::string& cause, std::initializer_list<std::string> paths) {
    std::snprintf(g_problem, sizeof g_problem, "%s", psx::notice_text(notice, cause, paths).c_str());
    g_notice = psx::notice_text(notice, "Messages appear on the terminal only: " + cause, paths);
}
int g_log = -1;

// What the terminal streams write, as the terminal gets it.
void copy_to_log(const char* data, size_t n) {
    // A log that stops taking lines (its disk full) is no longer named as
    // the place of the details.
    if (g_log >= 0 && !psx::write_all(g_log, std::string_view(data, n))) {
        const int err = errno ? errno : EIO;
        set_problem(kLogUnavailable, std::string("the log could not be written (") + std::strerror(err) + ")", {g_path});
        psx_terminal_streams_set_copy_fd(-1);
        ::close(g_log);
        g_log = -1;
        g_path[0] = 0;
        const std::string line = psx::terminal_text(std::string("kestrune: what follows appears on the terminal only: ") +
                                                    g_problem + "\n");
        psx::write_all(STDERR_FILENO, line);
    }
}

// The running program's file name.
bool program_name(char* out, size_t size) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = 0;
    const char* slash = std::strrchr(self, '/');
    const char* name = slash ? slash + 1 : self;
    return std::snprintf(out, size, "%s.log", name) < int(size);
}

}  // namespace

extern "C" int psx_program_log_start(void) {
    if (g_log >= 0) return 0;
    char name[512], path[4096];
    if (!program_name(name, sizeof name) || psx_report_path(name, path, sizeof path) != 0) return -1;
    struct stat st{};
    const bool there = ::lstat(path, &st) == 0;
    // Anything but a file of ours under the log's name (a link planted
    // there) is removed, never written through; a folder stays.
    if (there && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) psx::remove_file(path);
    if (there && S_ISREG(st.st_mode) && st.st_size > kRotateAt) {
        char old[4096 + 4];
        std::snprintf(old, sizeof old, "%s.1", path);
        psx::rename_file(path, old, psx::RenameMode::Replace);
    }
    // Appending: a program started by another run of itself (a rebuild
    // helper, a relaunch) adds to the same log. Never through a link.
    std::string reason;
    const int fd = psx::open_for_writing(path, psx::WriteMode::Append, &reason).release();
    if (fd < 0) {
        const char* err = reason.c_str();
        // The folder the player named for it comes first, when it was refused.
        char refused[4096];
        if (const int why = psx_report_state_folder_refused(refused, sizeof refused))
            set_problem(kLogUnavailableAnywhere,
                        std::string("no log could be made: the state folder cannot be made (") + std::strerror(why) +
                            "), and the program's folder takes none either (" + err + ")",
                        {refused, path});
        else
            set_problem(kLogUnavailable, std::string("no log could be made (") + err + ")", {path});
        return -1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    psx_terminal_streams_start();
    g_log = fd;
    std::snprintf(g_path, sizeof g_path, "%s", path);
    char head[128];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    const int len = int(std::strftime(head, sizeof head, "==== %Y-%m-%d %H:%M:%S", &tm));
    std::snprintf(head + len, sizeof head - size_t(len), " pid %ld ====\n", long(::getpid()));
    if (!psx::write_all(g_log, head)) {
        const int err = errno;
        set_problem(kLogUnavailable, std::string("the log could not be written (") + std::strerror(err) + ")", {path});
        ::close(fd);
        g_log = -1;
        g_path[0] = 0;
        return -1;
    }
    psx_terminal_streams_set_copy_fd(g_log);
    psx_terminal_streams_set_copy(copy_to_log);
    return 0;
}

extern "C" const char* psx_program_log_path(void) { return g_path; }

extern "C" const char* psx_program_log_problem(void) { return g_problem; }

std::optional<psx::NoticeText> psx::program_log_notice() { return g_notice; }

extern "C" const char* psx_program_log_where(void) {
    static char where[8512];
    if (g_log >= 0)
        std::snprintf(where, sizeof where, "in %s", g_path);
    else if (g_problem[0])
        std::snprintf(where, sizeof where, "on the terminal only: %s", g_problem);
    else
        std::snprintf(where, sizeof where, "on the terminal");
    return where;
}
