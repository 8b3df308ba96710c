// Per-frame latency stamps (see psx_latency_ring.h). Written by the
// emulation thread and whichever thread presents, read by the debug
// server: no locks, readers skip slots that no longer hold their frame.
#include "psx_latency_ring.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "diag/counting_text.h"
#include "diag/latency_ring_clock.h"

namespace {

struct Slot {
    std::atomic<uint64_t> input{0}, paced{0}, swap_begin{0}, swap_end{0};
    std::atomic<uint64_t> frame{~uint64_t(0)};
};

Slot s_ring[LATENCY_RING_SLOTS];
std::atomic<uint64_t> s_head{0};
char s_backend[16] = "?";
int s_present_mode = 1;

uint64_t mono_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

}  // namespace

uint64_t (*latency_ring_now_us)() = mono_us;

namespace {

Slot* newest() {
    const uint64_t head = s_head.load(std::memory_order_acquire);
    return head ? &s_ring[(head - 1) % LATENCY_RING_SLOTS] : nullptr;
}

// A slot's stamps, read only while it still holds frame f.
bool read_slot(uint64_t f, LatencyRecord* r) {
    const Slot& s = s_ring[f % LATENCY_RING_SLOTS];
    if (s.frame.load(std::memory_order_acquire) != f) return false;
    r->input = s.input.load(std::memory_order_relaxed);
    r->paced = s.paced.load(std::memory_order_relaxed);
    r->swap_begin = s.swap_begin.load(std::memory_order_relaxed);
    r->swap_end = s.swap_end.load(std::memory_order_relaxed);
    r->frame = f;
    return s.frame.load(std::memory_order_acquire) == f;
}

using Out = CountingText;

uint64_t s_samples[LATENCY_RING_SLOTS];

}  // namespace

extern "C" uint64_t latency_ring_frame_begin(void) {
    const uint64_t head = s_head.load(std::memory_order_relaxed);
    Slot& s = s_ring[head % LATENCY_RING_SLOTS];
    const uint64_t now = latency_ring_now_us();
    s.frame.store(~uint64_t(0), std::memory_order_release);
    s.paced.store(0, std::memory_order_relaxed);
    s.swap_begin.store(0, std::memory_order_relaxed);
    s.swap_end.store(0, std::memory_order_relaxed);
    s.input.store(now, std::memory_order_relaxed);
    s.frame.store(head, std::memory_order_release);
    s_head.store(head + 1, std::memory_order_release);
    return now;
}

extern "C" void latency_ring_mark(int mark) {
    Slot* s = newest();
    if (!s) return;
    std::atomic<uint64_t>* field = mark == 1 ? &s->paced : mark == 2 ? &s->swap_begin : mark == 3 ? &s->swap_end : nullptr;
    if (field) field->store(latency_ring_now_us(), std::memory_order_relaxed);
}

extern "C" void latency_ring_restamp_input(void) {
    if (Slot* s = newest()) s->input.store(latency_ring_now_us(), std::memory_order_relaxed);
}

extern "C" void latency_ring_set_backend(const char* label) {
    if (!label) return;
    std::snprintf(s_backend, sizeof s_backend, "%s", label);
}

extern "C" void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

extern "C" int latency_ring_summary_json(char* buf, size_t size, int window) {
    if (window <= 0) window = 240;
    const uint64_t head = s_head.load(std::memory_order_acquire);
    const uint64_t first = head > uint64_t(window) ? head - uint64_t(window) : 0;
    Out o{buf, size};
    o.put("{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend, s_present_mode,
          static_cast<unsigned long long>(head));
    static const char* const kNames[4] = {"frame_period", "input_to_swap", "swap_block", "input_to_paced"};
    for (int m = 0; m < 4; ++m) {
        int n = 0;
        for (uint64_t f = first; f < head && n < LATENCY_RING_SLOTS; ++f) {
            LatencyRecord r{}, prev{};
            if (!read_slot(f, &r)) continue;
            uint64_t a = 0, b = 0;
            switch (m) {
                case 0:
                    if (f == 0 || !read_slot(f - 1, &prev)) continue;
                    a = prev.input, b = r.input;
                    break;
                case 1: a = r.input, b = r.swap_begin; break;
                case 2: a = r.swap_begin, b = r.swap_end; break;
                default: a = r.input, b = r.paced; break;
            }
            if (!a || !b || b < a) continue;
            s_samples[n++] = b - a;
        }
        std::sort(s_samples, s_samples + n);
        double mean = 0, mn = 0, mx = 0, p50 = 0, p95 = 0;
        if (n) {
            double sum = 0;
            for (int i = 0; i < n; ++i) sum += double(s_samples[i]);
            mean = sum / n;
            mn = double(s_samples[0]);
            mx = double(s_samples[n - 1]);
            p50 = double(s_samples[size_t(n * 0.5)]);
            p95 = double(s_samples[size_t(n * 0.95)]);
        }
        o.put("%s\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
              m ? "," : "", kNames[m], mean, mn, mx, p50, p95, n);
    }
    o.put("}");
    return int(o.len);
}

extern "C" int latency_ring_dump_json(char* buf, size_t size, int count) {
    if (count <= 0) count = 120;
    const uint64_t head = s_head.load(std::memory_order_acquire);
    const uint64_t first = head > uint64_t(count) ? head - uint64_t(count) : 0;
    Out o{buf, size};
    o.put("[");
    bool listed = false;
    uint64_t base = 0;
    for (uint64_t f = first; f < head; ++f) {
        if (o.free_bytes() < 128) break;
        LatencyRecord r{};
        if (!read_slot(f, &r)) continue;
        if (!listed) base = r.input;
        auto rel = [base](uint64_t t) { return t ? double(int64_t(t - base)) : -1.0; };
        o.put("%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}", listed ? "," : "",
              static_cast<unsigned long long>(f), rel(r.input), rel(r.paced), rel(r.swap_begin), rel(r.swap_end));
        listed = true;
    }
    o.put("]");
    return int(o.len);
}
