// Freeze dump files and the CPU block the heartbeat file ends with.
#include <atomic>
#include <cstdarg>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "exec/dirty_ram_exec.h"
#include "freeze/freeze_state.h"
#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_debug_server.h"
#include "psx_dispatch.h"
#include "psx_frame_history.h"
#include "psx_interp.h"
#include "psx_report_file.h"
#include "platform/file_removal.h"

extern "C" uint8_t g_present_vsync_disabled;

namespace {

// Admits one dump at a time; the static buffers in freeze_dump_write and the shared sample array
// depend on it.
std::atomic<bool> s_dump_in_progress{false};
// Goes into the file name, so two dumps within the same second get different names.
std::atomic<unsigned> s_dump_sequence{0};

struct Caps {
    const char* name;
    unsigned cap;
};
// These figures are also printed into the dump. write_frame_history is given entry 2, so
// reordering the table changes its limit.
const Caps kCaps[] = {{"wtrace_all", 262144}, {"wtrace", 65536},   {"frames", 3600},   {"sio_pc", 65536},
                      {"thread", 65536},      {"restore", 65536},  {"fn_entry", 65536}, {"dirty_block", 262144}};
const char* const kSections[] = {"wtrace_all",   "wtrace",        "frame_history", "sio_pc_trace",
                                 "thread_trace", "restore_trace", "fn_entry",      "dirty_block"};

// Stack samples of the emulation thread: a signal makes it record its own
// return addresses while the watchdog waits (the form of "suspend and walk"
// that POSIX threads allow).
constexpr int kMaxFrames = 128;
void* s_frames[kMaxFrames];
// -1 means no answer yet. The handler stores the count with release after filling s_frames, and
// the waiting thread loads it with acquire before copying the addresses.
std::atomic<int> s_frame_count{-1};
int s_sample_signal = 0;

void sample_handler(int) {
    // backtrace may change errno, and the interrupted code could be about to read its own value.
    const int saved = errno;
    s_frame_count.store(::backtrace(s_frames, kMaxFrames), std::memory_order_release);
    errno = saved;
}

// Runs its set-up once; afterwards the stored signal number, never 0 once set, answers at once. A
// failed sigaction leaves it 0, so the next sample tries again.
bool install_sampler() {
    if (s_sample_signal) return true;
    void* warm[2];
    ::backtrace(warm, 2);  // loads the unwinder outside any handler
    struct sigaction sa{};
    sa.sa_handler = sample_handler;
    // Lets system calls that support it resume after the sample instead of failing with EINTR in
    // the emulation thread.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    // SIGRTMIN is a run-time value in glibc, so the number is worked out here and kept rather than
    // made a constant.
    const int sig = SIGRTMIN + 3;
    if (sigaction(sig, &sa, nullptr) != 0) return false;
    s_sample_signal = sig;
    return true;
}

// Signals the emulation thread, waits for its handler and copies the addresses to out, which must
// have room for kMaxFrames entries. Returns 0 when there is no sample.
int take_sample(void** out) {
    FreezeState& st = freeze_state();
    const pid_t tid = st.main_tid.load();
    // A thread cannot sample itself here: the array is meant to show another thread's stack while
    // this one waits.
    if (!st.have_main_thread || tid == 0 || tid == gettid() || !install_sampler()) return 0;
    // Must come before the signal, or the count left by the previous sample would end the wait at
    // once.
    s_frame_count.store(-1);
    if (::syscall(SYS_tgkill, getpid(), tid, s_sample_signal) != 0) return 0;
    // Gives up after 200 sleeps of 500 microseconds, about 100 ms, because a thread with the
    // signal blocked might never answer. The count is then still -1 and the result is 0.
    for (int i = 0; i < 200 && s_frame_count.load(std::memory_order_acquire) < 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    const int n = s_frame_count.load(std::memory_order_acquire);
    if (n <= 0) return 0;
    std::memcpy(out, s_frames, sizeof(void*) * size_t(n));
    return n;
}

// Makes a name fit for a JSON string without escapes by turning quotes, backslashes and control
// characters into underscores, so a"b becomes a_b. Bytes from 0x80 up pass unchanged. Output stops
// at 510 characters or cap - 1, whichever is less; cap must be at least 1.
void clean_symbol(const char* in, char* out, size_t cap) {
    size_t o = 0;
    for (; *in && o + 1 < cap && o < 510; ++in) {
        const unsigned char c = static_cast<unsigned char>(*in);
        out[o++] = c == '"' || c == '\\' || c < 0x20 ? '_' : char(c);
    }
    out[o] = 0;
}

int append(char* buf, int pos, int size, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
// Returns the next write position, never beyond size - 1 once something was cut. With size 10,
// position 6 and 8 characters to add, 3 are stored and 9 is returned; later calls then add
// nothing, so callers can chain calls without checking each one.
int append(char* buf, int pos, int size, const char* fmt, ...) {
    if (pos >= size) return pos;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + pos, size_t(size - pos), fmt, ap);
    va_end(ap);
    if (n < 0) return pos;
    return pos + n < size ? pos + n : size - 1;
}

// Finds host memory for a guest address without going through a bus read. avail gets the number of
// bytes readable from the returned pointer, which can be less than length; null comes with avail
// 0.
const uint8_t* peek_bytes(uint32_t address, uint32_t length, uint32_t* avail) {
    *avail = 0;
    // The mask drops the top three address bits and the offset within 1 KB, so 0x1F800010 and
    // 0x9F800010 both match. A 64-byte request at offset 0x3F0 is shortened to 16 bytes.
    if ((address & 0x1FFFFC00u) == 0x1F800000u) {
        const uint8_t* sp = memory_get_scratchpad_ptr();
        if (!sp) return nullptr;
        const uint32_t off = address & 0x3FFu;
        *avail = length < 1024 - off ? length : 1024 - off;
        return sp + off;
    }
    const uint32_t phys = address & 0x1FFFFFFFu;
    const uint8_t* ram = memory_get_ram_ptr();
    // Physical addresses below 8 MB count as RAM and are folded by the mask below; anything
    // higher, such as device registers or ROM, gives null.
    if (phys >= 0x800000u || !ram || !g_psx_ram_size) return nullptr;
    const uint32_t off = phys & g_psx_ram_mask;
    // A separate bound against the size, so that the subtraction for avail cannot wrap.
    if (off >= g_psx_ram_size) return nullptr;
    *avail = length < g_psx_ram_size - off ? length : g_psx_ram_size - off;
    return ram + off;
}

void write_frame_history(FILE* f, unsigned cap) {
    std::fputc('[', f);
    const uint64_t count = s_history_count;
    uint64_t first = count > cap ? count - cap : 0;
    // Older indices have been overwritten in the ring, so the start moves up to the oldest one
    // still held. With 5000 frames and a cap of 3600 the start is 1400, or later if the ring holds
    // fewer than 3600.
    if (count > FRAME_HISTORY_RING && first < count - FRAME_HISTORY_RING) first = count - FRAME_HISTORY_RING;
    // The comma depends on what was written, not on the index, since a missing record at the start
    // would otherwise leave a leading comma.
    bool any = false;
    for (uint64_t i = first; cap && i < count; ++i) {
        const FrameHistoryRecord* r = frame_history_get(i);
        if (!r) continue;
        std::fprintf(f,
                     "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                     "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                     "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                     "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                     any ? "," : "", r->frame, r->verify_pass, r->cop0_sr, r->cop0_cause, r->cop0_epc, r->i_stat,
                     r->i_mask, r->pad_buttons, r->sio_stat, r->sio_ctrl, r->dispatch_count,
                     static_cast<unsigned long long>(r->total_dispatches), r->disp_x, r->disp_y, r->disp_w, r->disp_h,
                     unsigned(r->disp_disabled), r->last_func);
        any = true;
    }
    std::fputc(']', f);
}

}  // namespace

// Prints the length actually readable, not the one asked for; an address outside RAM and
// scratchpad gives len 0 and an empty hex string.
extern "C" int hb_append_ram_peek(char* buf, int pos, int size, uint32_t address, uint32_t length) {
    uint32_t n = 0;
    const uint8_t* p = peek_bytes(address, length, &n);
    pos = append(buf, pos, size, "{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", address, int(n));
    for (uint32_t i = 0; p && i < n; ++i) pos = append(buf, pos, size, "%02x", p[i]);
    return append(buf, pos, size, "\"}");
}

// Builds the registers, scratchpad and code peeks as object members with no outer braces, so both
// the heartbeat file and the dump can embed them. Returns the length written, or 0 if the buffer
// is under 64 bytes.
extern "C" int hb_format_cpu_scratchpad(char* buf, int size) {
    if (size < 64) {
        if (size > 0) buf[0] = 0;
        return 0;
    }
    // Stands in before a CPU exists, so the block keeps its shape with zero registers.
    static const CPUState kZero{};
    const CPUState* c = debug_cpu_ptr ? debug_cpu_ptr : &kZero;
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    // iec is bit 0 of the status register and im2 is bit 10; a value of 0x00000401 shows both as
    // 1.
    int pos = append(buf, 0, size,
                     "  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
                     "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
                     c->pc, c->hi, c->lo, sr, c->cop0[PSX_COP0_CAUSE], c->cop0[PSX_COP0_EPC], sr & 1u, (sr >> 10) & 1u);
    for (int i = 0; i < 32; ++i) pos = append(buf, pos, size, "%s\"0x%08X\"", i ? "," : "", c->r[i]);
    pos = append(buf, pos, size, "]},\n  \"scratchpad\":\"");
    if (const uint8_t* sp = memory_get_scratchpad_ptr())
        for (int i = 0; i < 1024; ++i) pos = append(buf, pos, size, "%02x", sp[i]);
    pos = append(buf, pos, size, "\",\n  \"ram_peeks\":{\"ra\":");
    const uint32_t ra = c->r[31], s0 = c->r[16];
    // Shows eight words before the return address and eight from it onward: 0x80010008 starts the
    // window at 0x8000FFE8. Below 32 the subtraction would wrap, so the window starts at the
    // address itself.
    pos = hb_append_ram_peek(buf, pos, size, ra < 32 ? ra & ~3u : (ra & ~3u) - 32, 64);
    pos = append(buf, pos, size, ",\"s0\":");
    // The same idea with four words before s0 and eight from it on.
    pos = hb_append_ram_peek(buf, pos, size, s0 < 16 ? s0 & ~3u : (s0 & ~3u) - 16, 48);
    pos = append(buf, pos, size, ",\"jal_target\":");
    bool jal = false;
    if (ra > 7) {
        // A MIPS call returns past its delay slot, so the jump itself sits 8 bytes before ra.
        const uint32_t at = (ra & ~3u) - 8;
        uint32_t n = 0;
        const uint8_t* p = peek_bytes(at, 4, &n);
        uint32_t w = 0;
        // A partial read is left as 0, which fails the range test below.
        if (p && n == 4) std::memcpy(&w, p, 4);
        // The range takes in both jump opcodes, J and JAL. A call through a register falls outside
        // it and gets the empty entry below.
        if (w >= 0x08000000u && w <= 0x0FFFFFFFu) {
            // The low 26 bits are a word index within the current 256 MB region: 0x0C005000 found
            // at 0x80010000 leads to 0x80014000.
            pos = hb_append_ram_peek(buf, pos, size, (at & 0xF0000000u) | ((w & 0x3FFFFFFu) << 2), 64);
            jal = true;
        }
    }
    if (!jal) pos = append(buf, pos, size, "{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    pos = append(buf, pos, size, ",\"overlay_80165000\":");
    pos = hb_append_ram_peek(buf, pos, size, 0x80165000u, 64);
    pos = append(buf, pos, size, "}");
    buf[pos] = 0;
    return pos;
}

// Returns 1 only if the whole name fits, so a cut name, which might match another dump's, is not
// used.
extern "C" int freeze_dump_format_path(char* buffer, size_t size, const char* backend, int64_t wall,
                                       unsigned sequence) {
    if (!buffer || !size || !backend) return 0;
    const int n = std::snprintf(buffer, size, "psx_freeze_dump_%s_%lld_%u.json", backend, static_cast<long long>(wall),
                                sequence);
    return n > 0 && size_t(n) < size ? 1 : 0;
}

// Writes one JSON array of frames, innermost first, and still writes a valid empty array when no
// sample could be taken.
extern "C" void freeze_dump_main_stack_json(FILE* f) {
    void* frames[kMaxFrames];
    const int n = take_sample(frames);
    std::fputc('[', f);
    for (int d = 0; d < n; ++d) {
        std::fprintf(f, "%s{\"depth\":%u,\"addr\":\"0x%016llX\"", d ? "," : "", unsigned(d),
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[d])));
        Dl_info info{};
        // dladdr knows only dynamic symbols, so a frame may have a module and no symbol. The rva,
        // the address less the module's load base, still lets such a frame be looked up when the
        // module loads elsewhere in another run.
        if (dladdr(frames[d], &info)) {
            if (info.dli_sname && info.dli_saddr) {
                char name[512];
                clean_symbol(info.dli_sname, name, sizeof name);
                std::fprintf(f, ",\"symbol\":\"%s\",\"displacement\":%llu", name,
                             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[d]) -
                                                             reinterpret_cast<uintptr_t>(info.dli_saddr)));
            }
            if (info.dli_fname && info.dli_fname[0]) {
                char module[512];
                clean_symbol(info.dli_fname, module, sizeof module);
                std::fprintf(f, ",\"module\":\"%s\",\"rva\":\"0x%llX\"", module,
                             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(frames[d]) -
                                                             reinterpret_cast<uintptr_t>(info.dli_fbase)));
            }
        }
        std::fputc('}', f);
    }
    std::fputc(']', f);
}

// Returns 1 only when the complete file was written and closed, and 0 when another dump is running
// or the file could not be made.
extern "C" int freeze_dump_write(int64_t wall, uint64_t frame_count, uint64_t cycle_count, uint64_t reentry,
                                 uint32_t current_func, uint32_t last_store_pc, uint32_t istat, uint32_t imask,
                                 int32_t in_exception, uint64_t total_checks, uint32_t dispatch_count,
                                 uint64_t exception_entries, uint16_t sio_stat, uint16_t sio_ctrl,
                                 int32_t sio_card_active, int32_t mc_max_state, int32_t tx_writes) {
    FreezeState& st = freeze_state();
    // Read once, so the kind printed and the choice of stack sampling below agree even if the kind
    // changes meanwhile.
    const int kind = st.last_wedge_kind.load();
    bool expected = false;
    if (!s_dump_in_progress.compare_exchange_strong(expected, true)) return 0;
    int result = 0;
    char name[128];
    const unsigned seq = s_dump_sequence++;
    const int fd = freeze_dump_format_path(name, sizeof name, st.backend, wall, seq) ? psx_report_create(name) : -1;
    FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    // fdopen takes over the descriptor only on success, so after a failure it must be closed here.
    if (fd >= 0 && !f) ::close(fd);
    if (f) {
        // The buffer must outlive the stream, which static storage ensures; the in-progress flag
        // keeps a second dump from sharing it.
        static char iobuf[65536];
        std::setvbuf(f, iobuf, _IOFBF, sizeof iobuf);
        std::fprintf(
            f,
            "{\n  \"backend\": \"%s\",\n  \"wall_clock_epoch\": %lld,\n  \"frame_count\": %llu,\n"
            "  \"psx_cycle_count\": %llu,\n  \"current_func\": \"0x%08X\",\n  \"last_store_pc\": \"0x%08X\",\n"
            "  \"total_checks\": %llu,\n  \"dispatch_count\": %u,\n  \"in_exception\": %d,\n"
            "  \"exception_entries\": %llu,\n  \"exception_reentry_blocks\": %llu,\n  \"sio_stat\": \"0x%04X\",\n"
            "  \"sio_ctrl\": \"0x%04X\",\n  \"sio_card_active\": %d,\n  \"i_stat\": \"0x%08X\",\n  \"i_mask\": \"0x%08X\",\n"
            "  \"mc_max_state\": %d,\n  \"tx_writes\": %d,\n  \"dirty_ram_blocks\": %llu,\n  \"dirty_ram_insns\": %llu,\n"
            "  \"dirty_pump_max_gap_insns\": %llu,\n  \"dirty_pump_count\": %llu,\n  \"tcp_send_stall_ms\": %llu,\n"
            "  \"tcp_clients_dropped\": %u,\n  \"bail_first\": %llu,\n  \"bail_resolved\": %llu,\n"
            "  \"bail_flattened\": %llu,\n  \"present_vsync_disabled\": %d,\n  \"wedge_kind\": %u,\n"
            "  \"wedge_kind_name\": \"%s\",\n  \"caps\": {",
            st.backend, static_cast<long long>(wall), static_cast<unsigned long long>(frame_count),
            static_cast<unsigned long long>(cycle_count), current_func, last_store_pc,
            static_cast<unsigned long long>(total_checks), dispatch_count, in_exception,
            static_cast<unsigned long long>(exception_entries), static_cast<unsigned long long>(reentry), sio_stat,
            sio_ctrl, sio_card_active, istat, imask, mc_max_state, tx_writes,
            static_cast<unsigned long long>(g_dirty_ram_blocks_run),
            static_cast<unsigned long long>(g_dirty_ram_insns_run),
            static_cast<unsigned long long>(g_dirty_pump_max_gap_insns),
            static_cast<unsigned long long>(g_dirty_pump_count),
            static_cast<unsigned long long>(debug_server_get_tcp_stall_ms()), debug_server_get_tcp_drops(),
            static_cast<unsigned long long>(g_psx_bail_first), static_cast<unsigned long long>(g_psx_bail_resolved),
            static_cast<unsigned long long>(g_psx_bail_flattened),
            int(g_present_vsync_disabled), unsigned(kind),
            freeze_wedge_kind_name(kind));
        for (size_t i = 0; i < sizeof kCaps / sizeof kCaps[0]; ++i)
            std::fprintf(f, "%s\"%s\":%u", i ? "," : "", kCaps[i].name, kCaps[i].cap);
        std::fputs("},\n  \"heartbeat_ring\":[\n", f);
        static char ring[FREEZE_RING * 400];
        freeze_format_ring(ring, int(sizeof ring));
        std::fputs(ring, f);
        std::fputs("  ],\n", f);
        // Of these recorders only the frame history is kept in this program;
        // the others' sections are empty.
        for (const char* section : kSections) {
            std::fprintf(f, "  \"%s\":", section);
            if (std::strcmp(section, "frame_history") == 0) write_frame_history(f, kCaps[2].cap);
            else std::fputs("[]", f);
            std::fputs(",\n", f);
        }
        std::fputs("  \"main_stack\":", f);
        // A hard freeze gets one stack, since a stuck thread is expected to stay in place. Storms,
        // slow frames and spins get eight samples with 2 ms pauses, which show where a moving
        // thread spends its time; other kinds get an empty list.
        if (kind == WEDGE_HARD_FREEZE) {
            freeze_dump_main_stack_json(f);
            std::fputs(",\n  \"main_stack_samples\":[]", f);
        } else {
            std::fputs("[],\n  \"main_stack_samples\":", f);
            const bool sample = (kind == WEDGE_REENTRY_STORM || kind == WEDGE_SLOW_FRAMES ||
                                 kind == WEDGE_SPIN_FREEZE) &&
                                st.main_tid.load() != gettid();
            std::fputc('[', f);
            for (int i = 0; sample && i < 8; ++i) {
                if (i) std::fputc(',', f);
                freeze_dump_main_stack_json(f);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            std::fputc(']', f);
        }
        // The hex text alone needs 2048 characters for the scratchpad and up to 480 for the four
        // peeks, so check this size when adding peeks.
        static char cpu[6144];
        hb_format_cpu_scratchpad(cpu, int(sizeof cpu));
        std::fprintf(f, "\n,\n%s\n}\n", cpu);
        // The error flag has to be read before fclose ends the stream, and fclose itself can fail
        // while flushing the last buffered bytes; either failure makes the result 0.
        const bool bad = std::ferror(f) != 0;
        result = std::fclose(f) == 0 && !bad ? 1 : 0;
        if (!result) {
            char path[4096];
            // Removes the incomplete file, so that it isn't taken for a full dump.
            if (psx_report_path(name, path, sizeof path) == 0) psx::remove_file(path);
        }
    }
    // Cleared after the stream is closed, when the static buffers are free for the next dump; each
    // path past the exchange reaches this line.
    s_dump_in_progress.store(false);
    return result;
}

// Returns snprintf's length, which is the length of the whole text even if size was too small to
// hold it.
int freeze_format_beat(char* buf, int size, const FreezeBeat& b) {
    return std::snprintf(buf, size_t(size),
                         "{\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,"
                         "\"cur_fn\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\","
                         "\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,"
                         "\"tcp_ms\":%llu}",
                         static_cast<long long>(b.wall), static_cast<unsigned long long>(b.frame),
                         static_cast<unsigned long long>(b.cyc), static_cast<unsigned long long>(b.exc_re),
                         static_cast<unsigned long long>(b.dirty_insns), b.cur_fn, b.store_pc, b.i_stat, b.sio_stat,
                         b.sio_ctrl, unsigned(b.in_exc), unsigned(b.mc_max), unsigned(b.t1_count),
                         static_cast<unsigned long long>(b.t1_irq_fired), static_cast<unsigned long long>(b.tcp_ms));
}

int freeze_format_ring(char* buf, int size) {
    FreezeState& st = freeze_state();
    const unsigned count = st.count;
    int pos = 0;
    buf[0] = 0;
    for (unsigned i = 0; i < count; ++i) {
        // Walks from oldest to newest, with head as the slot after the newest beat. With head 1
        // and 3 beats this visits the last two slots and then slot 0; adding FREEZE_RING first
        // keeps the unsigned difference from wrapping.
        const FreezeBeat& b = st.ring[(st.head + FREEZE_RING - count + i) % FREEZE_RING];
        char one[400];
        const int n = freeze_format_beat(one, sizeof one, b);
        // The 8 leaves room for the four leading spaces, comma, newline and terminator, so a beat
        // is written whole or not at all.
        if (n <= 0 || pos + n + 8 >= size) break;
        pos += std::snprintf(buf + pos, size_t(size - pos), "    %s%s\n", one, i + 1 < count ? "," : "");
    }
    return pos;
}
