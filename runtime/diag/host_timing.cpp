// Host timing: the shared clock, the span ring and the frame-stamp ring.
#include "psx_host_span.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <string>
#include <unistd.h>

#include "platform/regular_file.h"
#include "platform/text_lines.h"

namespace {

std::atomic<uint64_t> s_origin_us{0};

uint64_t raw_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

struct SpanSlot {
    std::atomic<uint32_t> lock{0};
    uint64_t stored = 0;  // span number + 1; 0 = never written
    HostSpan span{};
};

struct StampSlot {
    std::atomic<uint32_t> lock{0};
    uint64_t stored = 0;
    uint64_t t_us = 0;
    uint32_t frame = 0, a = 0, b = 0, page_faults = 0, read_kib = 0;
};

SpanSlot s_spans[HOST_SPAN_RING];
StampSlot s_frames[HOST_FRAME_STAMP_RING];
std::atomic<uint64_t> s_span_seq{0};
std::atomic<uint64_t> s_frame_seq{0};
std::atomic<uint32_t> s_cur_frame{0};
// Both rings' only reader is the debug server: until it starts them they
// keep nothing, so a player's run never pages them in (a stamp and a
// present span each frame would grow resident memory by their 6 and 2.5 MiB
// over the first 20 to 45 minutes of play).
std::atomic<bool> s_rings_recording{false};
bool recording() { return s_rings_recording.load(std::memory_order_relaxed); }
std::atomic<long> s_emu_tid{0};

bool try_lock(std::atomic<uint32_t>& l) {
    uint32_t expected = 0;
    return l.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}
void unlock(std::atomic<uint32_t>& l) { l.store(0, std::memory_order_release); }

// Whether entry n of a ring of the given size is still held.
bool held(uint64_t n, uint64_t total, uint64_t size) { return n < total && total - n <= size; }

// Bytes the process has read, from /proc (0 when unreadable): every byte
// its reads returned ("rchar"), a disc image the page cache holds too; the
// storage-only count ("read_bytes") stays 0 for a cached disc.
uint32_t read_kib_now() {
    std::string text;
    if (!psx::read_regular_file("/proc/self/io", text, 64 * 1024)) return 0;
    uint32_t kib = 0;
    for (const std::string& line : psx::split_lines(text)) {
        unsigned long long v = 0;
        if (std::sscanf(line.c_str(), "rchar: %llu", &v) == 1) kib = uint32_t(v >> 10);
    }
    return kib;
}

// The read counter as of its last reading: a thread of its own reads /proc
// four times a second, so a frame stamp costs the emulation thread no file
// access.
std::atomic<uint32_t> s_read_kib{0};
constexpr int kReadPeriodMs = 250;

void* read_counter_main(void*) {
    pthread_setname_np(pthread_self(), "psx-io-counter");
    for (;;) {
        s_read_kib.store(read_kib_now(), std::memory_order_relaxed);
        timespec ts{0, kReadPeriodMs * 1000000L};
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
    return nullptr;
}

uint32_t read_kib() {
    static std::once_flag started;
    std::call_once(started, [] {
        s_read_kib.store(read_kib_now(), std::memory_order_relaxed);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t t;
        pthread_create(&t, &attr, read_counter_main, nullptr);
        pthread_attr_destroy(&attr);
    });
    return s_read_kib.load(std::memory_order_relaxed);
}

}  // namespace

extern "C" uint64_t host_clock_us(void) {
    const uint64_t now = raw_us();
    uint64_t origin = s_origin_us.load(std::memory_order_relaxed);
    if (origin == 0) {
        const uint64_t mine = now ? now : 1;
        if (s_origin_us.compare_exchange_strong(origin, mine)) origin = mine;
    }
    return now > origin ? now - origin : 0;
}

extern "C" void host_timing_record_rings(void) { s_rings_recording.store(true); }

extern "C" uint64_t host_span_begin(void) { return host_clock_us(); }

extern "C" void host_span_record(unsigned kind, uint64_t begin_us, uint64_t duration_us, uint32_t arg) {
    if (duration_us < HOST_SPAN_MIN_US || !recording()) return;
    const uint64_t n = s_span_seq.fetch_add(1);
    SpanSlot& s = s_spans[n % HOST_SPAN_RING];
    if (!try_lock(s.lock)) return;
    if (s.stored <= n) {
        s.span.begin = begin_us;
        s.span.duration = duration_us > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(duration_us);
        s.span.frame = s_cur_frame.load(std::memory_order_relaxed);
        s.span.arg = arg;
        s.span.kind = uint16_t(kind);
        s.span.emu = long(gettid()) == s_emu_tid.load(std::memory_order_relaxed) ? 1 : 0;
        s.stored = n + 1;
    }
    unlock(s.lock);
}

extern "C" void host_span_end(int kind, uint64_t begin, int arg) {
    const uint64_t now = host_clock_us();
    host_span_record(unsigned(kind), begin, now > begin ? now - begin : 0, uint32_t(arg));
}

extern "C" uint64_t host_span_total(void) { return s_span_seq.load(); }

extern "C" int host_span_get(uint64_t n, HostSpan* out) {
    if (!out || !held(n, s_span_seq.load(), HOST_SPAN_RING)) return 0;
    SpanSlot& s = s_spans[n % HOST_SPAN_RING];
    if (!try_lock(s.lock)) return 0;
    const bool ok = s.stored == n + 1;
    if (ok) *out = s.span;
    unlock(s.lock);
    return ok ? 1 : 0;
}

extern "C" const char* host_span_kind_name(unsigned kind) {
    static const char* const names[] = {"none",           "autocapture_tick", "provider_poll",      "publish_commit",
                                        "loader_rescan",  "dll_register",     "lazy_load",          "capture_on_dma",
                                        "capture_before_dma", "ac_request",   "ac_done_join",       "ac_prepare_image",
                                        "ac_child",       "overlay_dispatch", "mod_work",           "frame_present",
                                        "disc_read"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "?";
}

extern "C" void host_frame_stamp(uint32_t frame, uint32_t a, uint32_t b) {
    s_emu_tid.store(long(gettid()), std::memory_order_relaxed);
    s_cur_frame.store(frame, std::memory_order_relaxed);
    if (!recording()) return;
    const uint64_t n = s_frame_seq.fetch_add(1);
    StampSlot& s = s_frames[n % HOST_FRAME_STAMP_RING];
    if (!try_lock(s.lock)) return;
    if (s.stored <= n) {
        s.t_us = host_clock_us();
        s.frame = frame, s.a = a, s.b = b;
        rusage ru{};
        s.page_faults = getrusage(RUSAGE_SELF, &ru) == 0 ? uint32_t(ru.ru_minflt + ru.ru_majflt) : 0;
        s.read_kib = read_kib();
        s.stored = n + 1;
    }
    unlock(s.lock);
}

extern "C" uint64_t host_frame_stamp_total(void) { return s_frame_seq.load(); }

extern "C" int host_frame_stamp_get(uint64_t n, uint32_t* frame, uint64_t* t_us, uint32_t* a, uint32_t* b,
                                    uint32_t* page_faults, uint32_t* read_kib_out) {
    if (!held(n, s_frame_seq.load(), HOST_FRAME_STAMP_RING)) return 0;
    StampSlot& s = s_frames[n % HOST_FRAME_STAMP_RING];
    if (!try_lock(s.lock)) return 0;
    const bool ok = s.stored == n + 1;
    if (ok) {
        if (frame) *frame = s.frame;
        if (t_us) *t_us = s.t_us;
        if (a) *a = s.a;
        if (b) *b = s.b;
        if (page_faults) *page_faults = s.page_faults;
        if (read_kib_out) *read_kib_out = s.read_kib;
    }
    unlock(s.lock);
    return ok ? 1 : 0;
}

extern "C" void phot_add_to(uint32_t* addrs, uint64_t* counts, uint64_t* drops, uint32_t addr) {
    if (addr == 0) return;
    const uint32_t h = (addr >> 2) * 2481u;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t slot = (h + i) % 4096u;
        if (addrs[slot] == addr) {
            ++counts[slot];
            return;
        }
        if (addrs[slot] == 0) {
            addrs[slot] = addr;
            counts[slot] = 1;
            return;
        }
    }
    ++*drops;
}

// The host sampler: this system has no statistical host profiler; its
// counter never moves, so no sample is ever held.
extern "C" int host_sampler_supported(void) { return 0; }
extern "C" const void* host_sampler_image_base(void) { return nullptr; }
extern "C" uint64_t host_sampler_seq(void) { return 0; }
extern "C" int host_sampler_get(uint64_t, HostSample*) { return 0; }
