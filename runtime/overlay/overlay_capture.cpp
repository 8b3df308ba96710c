// Capture: the evidence of code the interpreter ran in RAM loaded after
// boot (the words it executed, the words calls entered without finding a
// shard) and the RAM itself, written as the capture file the autocompile
// reads: one "kestrune overlay capture v3" object per run of executed
// pages. Every snapshot written is also kept in a content-addressed history
// folder beside the file and, with the durable history on, announced in an
// append-only addendum.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "overlay_internal.h"
#include "platform/atomic_file.h"
#include "platform/json_text.h"
#include "psx_code_integrity.h"
#include "psx_cycles.h"
#include "psx_interp.h"
#include "platform/regular_file.h"
#include "platform/written_file.h"

namespace overlay {

namespace {

// Comes to 65536 entries: 2097152 words at 32 to an entry. A 4 KiB page holds 1024 words and so
// takes 32 entries, which is why the loops here start a page at pg * 32 and stop at page 2048.
constexpr size_t kWords = (8u << 20) / 4 / 32;  // one bit per word of 8 MiB
// A capture the program writes: the overlays one session met, some MiB.
constexpr uint64_t kMaxCaptureBytes = uint64_t(64) << 20;

// Words calls entered (KSEG0) without finding a shard.
uint32_t s_entry_bits[kWords];
// Equals the number of set bits in s_entry_bits. capture_note_miss raises it only for a bit that
// was clear, and capture_clear_evidence subtracts the bits it wipes, so any new code that touches
// the bits must adjust it too.
uint32_t s_entry_count = 0;

std::string s_path = "overlay_captures.json";
// Also guards s_path, s_latest_seq and s_hist, which the writer thread reads while the setup
// functions may change them.
std::mutex s_commit;  // history, latest file and addendum
// The seq of the snapshot now in the latest file. Snapshots can be committed out of order after a
// retry, and this keeps an older one from replacing a newer one.
uint64_t s_latest_seq = 0;
uint32_t s_seq = 0;

struct History {
    bool enabled = false;
    std::string persist_dir, addendum, game_id = "UNKNOWN", session;
    // Raised before anything is written, so a failed announcement leaves a gap in the numbers
    // instead of reusing one.
    uint32_t sequence = 0;
    uint64_t last_sig = 0;
    // False until an announcement succeeds, so that last_sig, which starts at 0, is not compared
    // before it means something.
    bool written = false;
} s_hist;

// The writer of code about to be overwritten: snapshots are copied on the
// emulation thread and written here, so a transfer never waits for a disk.
struct Preserve {
    // Guards the queue, the stop flag and the thread handle. It is not held during disk writes or
    // sleeps, so queueing a snapshot does not wait for them.
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::unique_ptr<CaptureSnapshot>> queue;
    bool stop = false;
    std::thread thread;
};
Preserve& P() {
    static Preserve& p = *new Preserve;  // never destroyed: the thread may outlive static destruction
    return p;
}

// Hashes the whole snapshot text. The result names the history files, so changing either constant
// would give an already stored snapshot a second name.
uint64_t fnv1a(const std::string& s) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// Packs three bytes into 24 bits and emits four characters, counting missing bytes as zero and
// padding with '='. The single byte 0x4D gives "TQ==". A one-page run with its guard is 4100
// bytes, which leaves two over and ends in one '='.
void base64(std::string& out, const uint8_t* p, size_t n) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t w = uint32_t(p[i]) << 16 | (i + 1 < n ? uint32_t(p[i + 1]) << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        out += kAlphabet[w >> 18 & 63];
        out += kAlphabet[w >> 12 & 63];
        out += i + 1 < n ? kAlphabet[w >> 6 & 63] : '=';
        out += i + 2 < n ? kAlphabet[w & 63] : '=';
    }
}

// Takes a word index, not a byte address: RAM offset 0x10004 is word 0x4001, found in entry 512,
// bit 1.
bool bit(const std::vector<uint32_t>& bits, uint32_t word) { return bits[word >> 5] >> (word & 31) & 1; }

// Lists the set words of b in [from, to) as quoted addresses, keeping only those also set in a
// when a is given. The offset is joined to seg, so 0x10004 with 0x80000000 prints as "0x80010004".
void pc_list(std::string& out, const std::vector<uint32_t>* a, const std::vector<uint32_t>& b, uint32_t from, uint32_t to,
             uint32_t seg) {
    out += '[';
    bool first = true;
    for (uint32_t off = from; off < to; off += 4) {
        const uint32_t w = off >> 2;
        if (!bit(b, w) || (a && !bit(*a, w))) continue;
        char t[16];
        std::snprintf(t, sizeof t, "%s\"0x%08X\"", first ? "" : ", ", off | seg);
        out += t;
        first = false;
    }
    out += ']';
}

// One object per maximal run of set page bits in [first, end).
void write_window(std::string& out, const CaptureSnapshot& s, uint32_t first, uint32_t end, bool& any) {
    const uint32_t ram = uint32_t(s.ram.size());
    for (uint32_t p = first; p < end;) {
        if (!(s.pages[p >> 5] >> (p & 31) & 1)) {
            ++p;
            continue;
        }
        // q ends one past the last page of the run. Pages 16 and 17 give offset 0x10000 and size
        // 8192, which becomes 8196 with guard_bytes 4 when RAM goes on after them. A run that ends
        // with RAM has no guard.
        uint32_t q = p;
        while (q < end && (s.pages[q >> 5] >> (q & 31) & 1)) ++q;
        const uint32_t offset = p * 4096;
        uint32_t size = (q - p) * 4096;
        // The word after the run: the delay slot of a branch in its last word.
        const uint32_t guard = offset + uint64_t(size) + 4 <= ram ? 4 : 0;
        size += guard;
        char head[160];
        std::snprintf(head, sizeof head,
                      "%s  {\n    \"schema\": \"kestrune overlay capture v3\",\n    \"load_addr\": \"0x%08X\",\n"
                      "    \"size\": %u,\n    \"guard_bytes\": %u,\n    \"bytes_b64\": \"",
                      any ? ",\n" : "", (offset & g_psx_ram_mask & 0x7FF000u) | 0x80000000u, size, guard);
        out += head;
        base64(out, reinterpret_cast<const uint8_t*>(s.ram.data()) + offset, size);
        // Leaves the guard word out of the address lists: it lies outside the run and is there
        // only as bytes.
        const uint32_t to = offset + size - guard;
        out += "\",\n    \"executed_pcs\": ";
        pc_list(out, nullptr, s.exec_bits, offset, to, 0x80000000u);
        out += ",\n    \"dispatch_entry_pcs\": ";
        pc_list(out, nullptr, s.entry_bits, offset, to, 0x80000000u);
        // Calls are recorded through KSEG0 only: the other segments' lists stay empty.
        out += ",\n    \"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": ";
        pc_list(out, nullptr, s.entry_bits, offset, to, 0x80000000u);
        out += ", \"kseg1\": []},\n    \"function_entry_pcs\": [],\n    \"seeds\": ";
        pc_list(out, nullptr, s.entry_bits, offset, to, 0x80000000u);
        out += "\n  }";
        any = true;
        p = q;
    }
}

// Splits RAM at page 16 and at the region floor, so a run that crosses a boundary becomes two
// objects: executed pages 14 to 17 give one for 14 and 15 and another for 16 and 17. With no
// executed page the text is still a valid, empty array.
std::string snapshot_json(const CaptureSnapshot& s) {
    const uint32_t total = uint32_t(s.ram.size() / 4096);
    // The upper bound is raised to at least 16 because std::clamp requires its low bound not to
    // exceed its high one, which RAM under 64 KiB would break. A floor at or below 64 KiB leaves
    // the middle window empty.
    const uint32_t floor_page = std::clamp<uint32_t>(g_overlay_region_floor / 4096, 16, std::max<uint32_t>(total, 16));
    std::string out = "[\n";
    // Carried through all three windows so that the comma between objects is right even when a
    // window writes nothing.
    bool any = false;
    write_window(out, s, 0, std::min<uint32_t>(16, total), any);
    write_window(out, s, std::min<uint32_t>(16, total), std::min(floor_page, total), any);
    write_window(out, s, std::min(floor_page, total), total, any);
    out += "\n]\n";
    return out;
}

// The snapshot text without whitespace outside strings.
std::string compact(const std::string& json) {
    // The addendum holds one record per line, so the newlines of the indented snapshot have to go
    // before it is embedded.
    std::string o;
    bool in = false;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (in) {
            o += c;
            // Copies an escaped character together with its backslash, so that \" does not count
            // as the end of the string.
            if (c == '\\' && i + 1 < json.size()) o += json[++i];
            else if (c == '"') in = false;
        } else if (c == '"') {
            in = true;
            o += c;
        } else if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            o += c;
        }
    }
    return o;
}

bool append_line(const std::string& path, const std::string& line) {
    const int fd = psx::open_for_writing(path, psx::WriteMode::Append).release();
    if (fd < 0) return false;
    std::string text = line;
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        // Starts as a newline so that a failed read adds nothing. If the file is seen to end in
        // the middle of a line, the new record begins on a fresh one and stays parseable.
        char last = '\n';
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') text = "\n" + text;
    }
    // A short write counts as failure, and fsync runs only after a full one.
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released even when the write
    // failed.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

// Runs with s_commit held. Only a repeat of the last announced hash is skipped: the snapshots A,
// A, B, A give three records. With a persist directory the record points to a file there,
// otherwise it carries the snapshot itself.
void announce(const std::string& json, const std::string& history_file, uint64_t h, const char* reason) {
    History& y = s_hist;
    if (!y.enabled || (y.written && y.last_sig == h)) return;
    ++y.sequence;
    const std::string why = reason ? reason : "snapshot";
    char head[400];
    std::string line;
    bool persisted = false;
    if (!y.persist_dir.empty()) {
        // Large enough because overlay_capture_configure_history cuts the directory to 599
        // characters and the game id to 63.
        char name[1024];
        std::snprintf(name, sizeof name, "%s/%s_%s_%04u_%016llX.json", y.persist_dir.c_str(), y.game_id.c_str(),
                      y.session.c_str(), y.sequence, static_cast<unsigned long long>(h));
        std::string err;
        if (psx::atomic_write_file(name, json, &err)) {
            persisted = true;
            std::snprintf(head, sizeof head,
                          "{\"schema\":\"kestrune overlay capture addendum v2\",\"game\":\"%s\",\"session\":\"%s\","
                          "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"snapshot\":",
                          y.game_id.c_str(), y.session.c_str(), y.sequence, why.c_str(), static_cast<unsigned long long>(h));
            line = head + psx::json_quote(name) + "}\n";
        } else {
            std::fprintf(stderr, "kestrune: failed to persist overlay capture snapshot %s\n", name);
        }
    }
    // Reached without a persist directory and also when writing there failed, so the evidence
    // still lands in the addendum.
    if (!persisted) {
        std::snprintf(head, sizeof head,
                      "{\"schema\":\"kestrune overlay capture addendum v1\",\"game\":\"%s\",\"session\":\"%s\","
                      "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"captures\":",
                      y.game_id.c_str(), y.session.c_str(), y.sequence, why.c_str(), static_cast<unsigned long long>(h));
        line = head + compact(json) + "}\n";
    }
    (void)history_file;
    if (!append_line(y.addendum, line)) {
        std::fprintf(stderr, "kestrune: failed to append overlay capture history %s\n", y.addendum.c_str());
        return;
    }
    // After a failed write to the persist directory the hash is not remembered, although the
    // inline record was appended. The next commit of the same snapshot then tries the directory
    // again.
    if (persisted || y.persist_dir.empty()) {
        y.last_sig = h;
        y.written = true;
    }
}

// Takes one snapshot at a time and returns only when stop is set and the queue is empty, so a
// shutdown drains what was queued. The lock is dropped around each write and each sleep.
void preserve_main() {
    Preserve& p = P();
    std::unique_lock<std::mutex> lk(p.m);
    for (;;) {
        p.cv.wait(lk, [&] { return p.stop || !p.queue.empty(); });
        if (p.queue.empty()) break;
        std::unique_ptr<CaptureSnapshot> s = std::move(p.queue.front());
        p.queue.pop_front();
        lk.unlock();
        const uint64_t h = write_and_commit_snapshot(*s, "preserve-outgoing");
        lk.lock();
        if (h) continue;
        ++s->attempts;
        // While the program runs a failed snapshot is retried without limit. Once stop is set it
        // is given up at its fifth failure, so that the join in overlay_capture_wait_pending can
        // end.
        if (p.stop && s->attempts >= 5) {
            std::fprintf(stderr,
                         "kestrune: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n");
            continue;
        }
        // Waits 100, 200 and 300 ms after the first three failures, then 1000 ms after each later
        // one. The snapshot goes to the back of the queue, so newer ones may be committed before
        // it.
        const uint32_t wait_ms = s->attempts >= 4 ? 1000 : s->attempts * 100;
        p.queue.push_back(std::move(s));
        lk.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
        lk.lock();
    }
}

// Does nothing when the thread is already there, and can start a new one after
// overlay_capture_wait_pending has joined the last. False means no thread could be created, and
// the caller has to write by itself.
bool preserve_writer_start() {
    Preserve& p = P();
    std::lock_guard<std::mutex> lk(p.m);
    if (p.thread.joinable()) return true;
    p.stop = false;
    try {
        p.thread = std::thread(preserve_main);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

// Holds the last bytes delivered to each distinct destination address, filled by the DMA hook.
std::vector<DmaDest> s_dma;
// Set by the first transfer noted after the game has started and cleared by a reset. Until then
// overlay_capture_write_current writes nothing.
bool s_dma_active = false;
uint64_t s_preserved = 0;

// Records only KSEG0 addresses from 64 KiB up to the end of RAM, and only where dirty_ram_is_dirty
// holds. Entry lists for the first 16 pages are therefore empty. For 0x80010004 the bit is number
// 1 of entry 0x200.
void capture_note_miss(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if ((pc & 0xE0000000u) != 0x80000000u || phys < 0x10000u || phys >= g_psx_ram_size || !dirty_ram_is_dirty(phys))
        return;
    uint32_t& bits = s_entry_bits[phys >> 7];
    const uint32_t b = 1u << ((phys >> 2) & 31);
    if (bits & b) return;
    bits |= b;
    ++s_entry_count;
}

void capture_clear_evidence(uint32_t first_page, uint32_t last_page) {
    for (uint32_t pg = first_page; pg <= last_page && pg < 2048; ++pg) {
        for (uint32_t w = pg * 32; w < pg * 32 + 32; ++w) {
            // Must come before the entry is zeroed, or the count would keep bits that are gone.
            s_entry_count -= uint32_t(__builtin_popcount(s_entry_bits[w]));
            s_entry_bits[w] = 0;
        }
        // 128 bytes are the 1024 word bits of one page. The page bit is cleared with them because
        // the DMA hook tests that bit to decide whether a page holds evidence.
        std::memset(&g_dirty_ram_exec_pc_bitmap[pg * 32], 0, 128);
        g_dirty_ram_exec_page_bitmap[pg >> 5] &= ~(1u << (pg & 31));
    }
}

// Copies all of RAM and both bitmaps, so the writer thread needs none of the live state. The range
// selects only which pages are marked for output, and a page without an executed word is not
// marked even if calls entered it. Returns null when there is no RAM.
std::unique_ptr<CaptureSnapshot> capture_snapshot_create(uint32_t start, uint32_t end, bool widen) {
    if (!g_psx_ram_base || !g_psx_ram_size) return nullptr;
    auto s = std::make_unique<CaptureSnapshot>();
    s->ram.assign(reinterpret_cast<const char*>(g_psx_ram_base), g_psx_ram_size);
    s->exec_bits.assign(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + kWords);
    s->entry_bits.assign(s_entry_bits, s_entry_bits + kWords);
    s->pages.assign(64, 0);
    end = std::min(end, g_psx_ram_size);
    if (start < end) {
        // end is exclusive, hence the minus one: 0x10000 to 0x11000 is page 16 alone. Widening
        // makes that 15 to 17, so executed neighbours are written in the same run.
        uint32_t first = start >> 12, last = (end - 1) >> 12;
        const uint32_t ram_last = (g_psx_ram_size - 1) >> 12;
        if (widen && first > 0) --first;
        if (widen && last < ram_last) ++last;
        for (uint32_t pg = first; pg <= last && pg < 2048; ++pg)
            for (uint32_t w = pg * 32; w < pg * 32 + 32; ++w)
                if (s->exec_bits[w]) {
                    s->pages[pg >> 5] |= 1u << (pg & 31);
                    break;
                }
    }
    s->seq = ++s_seq;
    return s;
}

// Returns the hash once the history file is in place, or 0 for failure, which makes preserve_main
// try again. A failed latest file or addendum is reported but does not change the result.
uint64_t write_and_commit_snapshot(const CaptureSnapshot& s, const char* reason) {
    const std::string json = snapshot_json(s);
    const uint64_t h = fnv1a(json);
    // A hash of 0 could not be told from failure by the callers.
    if (!h) return 0;
    std::lock_guard<std::mutex> g(s_commit);
    const std::string folder = s_path + ".d";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Content-addressed: the same bytes are kept once; another snapshot with
    // the same hash gets a numbered name.
    std::string hist;
    // Stops at the first name that cannot be read, normally a free one, or that already holds
    // these bytes. Only a file with other content moves on to the next number.
    for (unsigned k = 0;; ++k) {
        char name[64];
        if (k == 0) std::snprintf(name, sizeof name, "/%016llX.json", static_cast<unsigned long long>(h));
        else std::snprintf(name, sizeof name, "/%016llX-%u.json", static_cast<unsigned long long>(h), k);
        hist = folder + name;
        std::string old;
        if (!psx::read_regular_file(hist, old, kMaxCaptureBytes) || old == json) break;
    }
    bool hist_ok = true;
    std::string old, err;
    // A successful read here means the loop found the same bytes, so nothing is written.
    if (!psx::read_regular_file(hist, old, kMaxCaptureBytes) && !psx::atomic_write_file(hist, json, &err)) {
        std::fprintf(stderr, "kestrune: ERROR: additive capture history write failed: %s\n", err.c_str());
        hist_ok = false;
    }
    if (s.seq >= s_latest_seq) {
        if (psx::atomic_write_file(s_path, json, &err)) s_latest_seq = s.seq;
        else std::fprintf(stderr, "kestrune: ERROR: latest capture write failed: %s\n", err.c_str());
    }
    if (!hist_ok) return 0;
    announce(json, hist, h, reason);
    return h;
}

// The range is used only when no thread can be started. A new snapshot is then taken from live RAM
// and written at once, so the call must come before the evidence is cleared and before the
// transfer lands.
void preserve_queue(std::unique_ptr<CaptureSnapshot> snap, uint32_t start, uint32_t end) {
    if (preserve_writer_start()) {
        Preserve& p = P();
        std::lock_guard<std::mutex> lk(p.m);
        p.queue.push_back(std::move(snap));
        p.cv.notify_all();
        return;
    }
    if (!overlay_capture_write_current("preserve-sync-fallback", start, end, 1))
        std::fprintf(stderr, "kestrune: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n");
}

}  // namespace overlay

using namespace overlay;

extern "C" {

void overlay_capture_reset(void) {
    // Comes first so that queued snapshots are written out before the state is cleared.
    overlay_capture_wait_pending();
    std::memset(s_entry_bits, 0, sizeof s_entry_bits);
    s_entry_count = 0;
    s_dma.clear();
    s_dma_active = false;
    s_preserved = 0;
}

int overlay_capture_set_path(const char* path) {
    const std::string f = path && *path ? path : "overlay_captures.json";
    if (f.size() >= 768) {
        std::fprintf(stderr, "kestrune: overlay capture path is too long (%zu bytes)\n", f.size());
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(s_commit);
        s_path = f;
        // Lets the next snapshot, whatever its number, become the latest at the new path.
        s_latest_seq = 0;
    }
    preserve_writer_start();
    return 1;
}

// Starts a new session with its sequence back at zero. The addendum's folder is taken from s_path
// at this moment, so overlay_capture_set_path has to be called earlier; a later path change does
// not move it.
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    std::lock_guard<std::mutex> g(s_commit);
    History& y = s_hist;
    y = History();
    y.enabled = enabled != 0;
    y.game_id = game_id && *game_id ? game_id : "UNKNOWN";
    // The id goes unescaped into file names and JSON, so anything but letters, digits and '-'
    // becomes '_': "AB.1" turns into "AB_1".
    for (char& c : y.game_id)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    y.game_id = y.game_id.substr(0, 63);
    if (persist_dir && *persist_dir) y.persist_dir = std::string(persist_dir).substr(0, 599);
    const size_t slash = s_path.find_last_of('/');
    y.addendum = (slash == std::string::npos ? std::string(".") : s_path.substr(0, std::min<size_t>(slash, 511))) +
                 "/overlay_captures.addendum.jsonl";
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(when, sizeof when, "%Y%m%dT%H%M%SZ", &tm);
    y.session = std::string(when) + "-p" + std::to_string(::getpid());
    if (y.enabled)
        std::printf("kestrune: durable overlay capture history enabled (%s%s%s)\n", y.addendum.c_str(),
                    y.persist_dir.empty() ? "" : "; immutable dir=", y.persist_dir.c_str());
}

void overlay_capture_wait_pending(void) {
    Preserve& p = P();
    {
        std::lock_guard<std::mutex> lk(p.m);
        if (!p.thread.joinable()) return;
        p.stop = true;
        p.cv.notify_all();
    }
    // Joined without the lock, since preserve_main needs it to finish.
    p.thread.join();  // the queue is written out first
    std::lock_guard<std::mutex> lk(p.m);
    p.stop = false;
}

uint32_t overlay_capture_count(void) { return uint32_t(s_dma.size()); }
uint32_t overlay_capture_entry_count(void) { return s_entry_count; }

// Writes on the calling thread. Returns 0 when no transfer has been noted yet, when there is no
// RAM, or when the history write fails.
uint64_t overlay_capture_write_current(const char* reason, uint32_t start, uint32_t end, int widen) {
    if (!s_dma_active) return 0;
    const std::unique_ptr<CaptureSnapshot> s = capture_snapshot_create(start, end, widen != 0);
    return s ? write_and_commit_snapshot(*s, reason) : 0;
}

uint64_t overlay_capture_write_json(void) {
    return overlay_capture_write_current("shutdown-or-manual", 0, g_psx_ram_size, 0);
}

}  // extern "C"
