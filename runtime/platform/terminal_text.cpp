#include "platform/terminal_text.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

#include "platform/written_file.h"

namespace psx {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence that starts with b (0: b starts none).
size_t sequence_length(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 0;
}

// Whether the first `have` bytes at p can be (or, when have is the
// sequence's whole length, are) valid UTF-8: continuation bytes, and no
// overlong form, surrogate or code point past U+10FFFF.
bool valid_sequence(const unsigned char* p, size_t have) {
    for (size_t i = 1; i < have; ++i)
        if ((p[i] & 0xC0) != 0x80) return false;
    if (have < 2) return true;
    if (p[0] == 0xE0) return p[1] >= 0xA0;
    if (p[0] == 0xED) return p[1] < 0xA0;
    if (p[0] == 0xF0) return p[1] >= 0x90;
    if (p[0] == 0xF4) return p[1] < 0x90;
    return true;
}

}  // namespace

std::string terminal_text(std::string_view text, std::string* held) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
            out += char(c);
            ++i;
        } else if (c < 0x20) {
            out += '^';
            out += char(c + 0x40);
            ++i;
        } else if (c == 0x7F) {
            out += "^?";
            ++i;
        } else if (const size_t n = sequence_length(c); n == 0) {
            out += kReplacement;
            ++i;
        } else if (i + n > size && held && valid_sequence(p + i, size - i)) {
            // Cut off by the end of this piece: judged with the next one.
            held->assign(text.substr(i));
            return out;
        } else if (i + n > size || !valid_sequence(p + i, n)) {
            out += kReplacement;
            ++i;
        } else {
            // U+0080..U+009F, the C1 controls, are C2 80..C2 9F.
            if (c == 0xC2 && p[i + 1] < 0xA0)
                out += kReplacement;
            else
                out.append(text.substr(i, n));
            i += n;
        }
    }
    if (held) held->clear();
    return out;
}

}  // namespace psx

namespace {

std::atomic<void (*)(const char*, size_t)> s_copy{nullptr};
std::atomic<int> s_copy_fd{-1};
// What the streams wrote before a copy was set, for the copy (bounded: a
// start that never sets one keeps no more).
constexpr size_t kEarlyBytes = 64 * 1024;
std::mutex s_early_mu;
std::string s_early;
bool s_copied_once = false;

struct TerminalStream {
    int fd;
    char buffer[512];
    std::string held;  // the start of a UTF-8 sequence the last piece cut off
    // The first write that failed: its error (0: none failed).
    std::atomic<int> lost{0};
};
TerminalStream s_out{STDOUT_FILENO, {}, {}, {0}}, s_err{STDERR_FILENO, {}, {}, {0}};
bool s_started = false;

ssize_t write_piece(void* cookie, const char* data, size_t n) {
    auto* s = static_cast<TerminalStream*>(cookie);
    std::string piece = std::move(s->held);
    piece.append(data, n);
    const std::string shown = psx::terminal_text(piece, &s->held);
    // A closed pipe, a full disk: the text is lost there (and the program
    // goes on); an answer the program gives there is then an error.
    if (!psx::write_all(s->fd, shown)) {
        int none = 0;
        s->lost.compare_exchange_strong(none, errno ? errno : EIO);
    }
    if (void (*copy)(const char*, size_t) = s_copy.load()) {
        copy(shown.data(), shown.size());
    } else {
        std::lock_guard<std::mutex> lock(s_early_mu);
        if (!s_copied_once && s_early.size() + shown.size() <= kEarlyBytes) s_early += shown;
    }
    return ssize_t(n);
}

FILE* open_stream(TerminalStream& s) {
    cookie_io_functions_t io{};
    io.write = write_piece;
    FILE* f = fopencookie(&s, "w", io);
    if (f) std::setvbuf(f, s.buffer, _IOLBF, sizeof s.buffer);
    return f;
}

}  // namespace

void psx_terminal_streams_start() {
    if (s_started) return;
    std::fflush(stdout);
    std::fflush(stderr);
    FILE* out = open_stream(s_out);
    FILE* err = open_stream(s_err);
    if (!out || !err) {
        if (out) std::fclose(out);
        if (err) std::fclose(err);
        return;
    }
    s_started = true;
    stdout = out;
    stderr = err;
}

void psx_terminal_streams_set_copy(void (*copy)(const char* data, size_t size)) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::lock_guard<std::mutex> lock(s_early_mu);
    if (copy && !s_copied_once) {
        s_copied_once = true;
        if (!s_early.empty()) copy(s_early.data(), s_early.size());
        std::string().swap(s_early);
    }
    s_copy.store(copy);
}

void psx_terminal_streams_set_copy_fd(int fd) { s_copy_fd.store(fd); }

void psx_terminal_say(const char* line) {
    size_t n = 0;
    while (line[n]) ++n;
    // Each write whole or not at all: a line cut short here is lost there.
    ssize_t rc = ::write(STDERR_FILENO, line, n);
    if (const int fd = s_copy_fd.load(); fd >= 0) rc = ::write(fd, line, n);
    (void)rc;
}

int psx_answer_end(const char* who, int code) {
    int lost = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) lost = errno ? errno : EIO;
    if (s_started && s_out.lost.load()) lost = s_out.lost.load();
    if (!lost) return code;
    std::fprintf(stderr, "%s: the output could not be written (%s)\n", who, std::strerror(lost));
    std::fflush(stderr);
    return 1;
}
