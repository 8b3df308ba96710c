// The frame pipeline trace: a preallocated ring of per-frame records that the
// render-pass layer fills on the thread that renders. Costs one flag test per
// setter while off; open and commit never allocate.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/counting_text.h"
#include "diag/frame_trace_state.h"
#include "psx_frame_trace.h"

frame_trace::State frame_trace::state;

namespace {

const char* const kStageNames[FRAME_TRACE_STAGES] = {
    "guest_sim",   "pair_total",  "eye_begin_l",  "eye_guest_l",    "eye_end_l",     "eye_restore_l",
    "eye_begin_r", "eye_guest_r", "eye_end_r",    "eye_restore_r",  "xr_wait_frame", "xr_begin_frame",
    "xr_acquire",  "xr_wait_image", "xr_copy",    "xr_release",     "xr_end_frame",  "pose_age",
    "hud_capture", "hud_draw",    "hud_readback", "game_env",       "game_world",    "game_text",
    "game_traverse", "game_icon", "game_submit",  "game_laser",     "game_select"};

const char* const kFlagNames[10] = {"published", "stale", "shed",         "failed",          "xr_empty",
                                    "scene",     "io",    "no_telemetry", "baseline_reused", "xr_repeat"};

frame_trace::State& g = frame_trace::state;

void configure() {
    if (g.configured) return;
    g.configured = true;
    const char* on = std::getenv("PSX_FRAME_TRACE");
    g.enabled = on && on[0] && on[0] != '0';
    const char* cap = std::getenv("PSX_FRAME_TRACE_CAP");
    if (cap && *cap) {
        const long long v = std::strtoll(cap, nullptr, 0);
        if (v >= 64) {
            const long long want = v < FRAME_TRACE_SLOTS ? v : (long long)FRAME_TRACE_SLOTS;
            uint32_t c = 64;
            while (c < want) c <<= 1;
            g.capacity = c;
        }
        // The ring holds a power of two of records: another count is said.
        if (v != (long long)g.capacity)
            std::fprintf(stderr, "kestrune: PSX_FRAME_TRACE_CAP=%s taken as %u records (a power of two from 64 to %d)\n",
                         cap, unsigned(g.capacity), FRAME_TRACE_SLOTS);
    }
}

void copy_text(char* dst, const char* src) {
    size_t n = 0;
    if (src)
        while (n < FRAME_TRACE_TEXT - 1 && src[n]) ++n;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

uint32_t sat_add(uint32_t a, uint64_t b) {
    const uint64_t s = uint64_t(a) + b;
    return s > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(s);
}

// JSON body of text into at most cap characters: stops before the first
// character whose escaped form would not fit.
void escape(const char* text, char* out, size_t cap) {
    size_t o = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        char piece[8];
        size_t n;
        if (*p == '"' || *p == '\\')
            piece[0] = '\\', piece[1] = char(*p), n = 2;
        else if (*p == '\n')
            piece[0] = '\\', piece[1] = 'n', n = 2;
        else if (*p < 0x20)
            n = size_t(std::snprintf(piece, sizeof piece, "\\u%04x", *p));
        else
            piece[0] = char(*p), n = 1;
        if (o + n > cap) break;
        std::memcpy(out + o, piece, n);
        o += n;
    }
    out[o] = 0;
}

using Doc = CountingText;

using frame_trace::slot_of;
using frame_trace::window;

template <typename F>
void each_record(uint32_t max, F&& f) {
    uint64_t first, last;
    window(max, &first, &last);
    bool any = false;
    for (uint64_t s = first; s <= last && s <= g.committed; ++s) {
        const FrameTraceRecord* r = slot_of(s);
        if (!r) continue;
        f(*r, !any);
        any = true;
    }
}

bool bad_size(char* out, int size) { return size < 0 || (out && size == 0); }

}  // namespace

void frame_trace::window(uint32_t max, uint64_t* first, uint64_t* last) {
    const uint64_t held = g.committed < g.capacity ? g.committed : g.capacity;
    const uint64_t n = (max == 0 || max > held) ? held : max;
    *first = g.committed - n + 1;
    *last = g.committed;
}

const FrameTraceRecord* frame_trace::slot_of(uint64_t seq) {
    const FrameTraceRecord& r = g.ring[(seq - 1) % g.capacity];
    return r.seq == seq ? &r : nullptr;
}

extern "C" {

void psx_frame_trace_configure_from_env(void) { configure(); }
void psx_frame_trace_set_clock(FrameTraceClock clock) { g.clock = clock; }

int psx_frame_trace_enabled(void) {
    configure();
    return g.enabled ? 1 : 0;
}

void psx_frame_trace_reset(void) {
    std::memset(g.ring, 0, sizeof g.ring);
    g.cur = FrameTraceRecord{};
    g.open = false;
    g.opened = g.committed = g.missing = 0;
    g.max_open_ms = 0;
    g.published_once = false;
    g.published_open_ms = 0;
}

int psx_frame_trace_open(void) {
    configure();
    if (!g.enabled || g.open) return 0;
    g.cur = FrameTraceRecord{};
    g.cur.seq = g.opened + 1;
    g.cur.eye_failed = -1;
    const uint64_t now = g.clock ? g.clock() : 0;
    if (now > g.max_open_ms) g.max_open_ms = now;
    g.cur.open_ms = g.max_open_ms;
    g.opened = g.cur.seq;
    g.open = true;
    return 1;
}

void psx_frame_trace_add(unsigned stage, uint64_t us) {
    if (!g.open || stage >= FRAME_TRACE_STAGES) return;
    g.cur.stages_us[stage] = sat_add(g.cur.stages_us[stage], us);
}

void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle) {
    if (!g.open) return;
    g.cur.guest_frame = guest_frame;
    g.cur.guest_cycle = guest_cycle;
}

void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms) {
    if (!g.open) return;
    g.cur.attempt = attempt;
    g.cur.shed = shed;
    g.cur.shed_ms = shed_ms;
    if (shed) g.cur.flags |= FRAME_TRACE_SHED;
}

void psx_frame_trace_result(int published, uint64_t pair_id, int failed_eye, const char* reason) {
    if (!g.open) return;
    g.cur.pair_id = pair_id;
    g.cur.eye_failed = failed_eye < 0 ? -1 : failed_eye;
    if (published) {
        g.cur.flags |= FRAME_TRACE_PUBLISHED;
        g.cur.source = 1;
        return;
    }
    g.cur.flags |= FRAME_TRACE_STALE;
    if (reason && *reason) {
        g.cur.flags |= FRAME_TRACE_FAILED;
        copy_text(g.cur.failure, reason);
    }
}

void psx_frame_trace_draw(int eye, uint32_t prims, uint32_t tex_prims) {
    if (!g.open || (eye != 0 && eye != 1)) return;
    (eye ? g.cur.prims_r : g.cur.prims_l) = prims;
    (eye ? g.cur.tex_prims_r : g.cur.tex_prims_l) = tex_prims;
    g.cur.prims = prims;
    g.cur.tex_prims = tex_prims;
}

void psx_frame_trace_eye_cycles(int eye, uint32_t cycles) {
    if (!g.open || (eye != 0 && eye != 1)) return;
    (eye ? g.cur.cycles_r : g.cur.cycles_l) = cycles;
}

void psx_frame_trace_gpu(uint64_t tex_bytes, uint32_t leaks) {
    if (!g.open) return;
    g.cur.tex_bytes += tex_bytes;
    g.cur.vram_leaks = sat_add(g.cur.vram_leaks, leaks);
}

void psx_frame_trace_flag(uint32_t bits) {
    if (g.open) g.cur.flags |= bits;
}

void psx_frame_trace_note(const char* text) {
    if (g.open) copy_text(g.cur.note, text);
}

void psx_frame_trace_commit(void) {
    if (!g.open) return;
    FrameTraceRecord& r = g.cur;
    bool any = false;
    for (uint32_t v : r.stages_us) any = any || v;
    if (!any && !(r.flags & FRAME_TRACE_SHED)) {
        ++g.missing;
        r.flags |= FRAME_TRACE_NO_TELEMETRY;
    }
    if (r.flags & FRAME_TRACE_PUBLISHED) {
        g.published_once = true;
        g.published_open_ms = r.open_ms;
        r.pair_age_ms = 0;
    } else if (g.published_once) {
        r.pair_age_ms = r.open_ms - g.published_open_ms;
    }
    g.ring[(r.seq - 1) % g.capacity] = r;
    ++g.committed;
    g.open = false;
}

uint32_t psx_frame_trace_capacity(void) {
    configure();
    return g.capacity;
}
uint64_t psx_frame_trace_committed(void) { return g.committed; }
uint64_t psx_frame_trace_dropped(void) { return g.committed > g.capacity ? g.committed - g.capacity : 0; }
uint64_t psx_frame_trace_missing(void) { return g.missing; }

int psx_frame_trace_flag_names(uint32_t flags, char* out, int size) {
    if (!out || size <= 0) return 0;
    Doc d{out, size_t(size)};
    bool first = true;
    for (int b = 0; b < 10; ++b) {
        if (!(flags & (1u << b))) continue;
        d.put("%s%s", first ? "" : "|", kFlagNames[b]);
        first = false;
    }
    d.finish();
    return int(std::strlen(out));
}

int psx_frame_trace_to_json(char* out, int size, uint32_t max) {
    if (bad_size(out, size)) return 0;
    Doc d{out, size_t(size)};
    // The document's readers expect the session's label and frame period;
    // no session of this program names either.
    d.put("{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,\"runtime\":\"\","
          "\"target_period_us\":0,\"records\":[",
          g.enabled ? 1 : 0, g.capacity, (unsigned long long)g.committed,
          (unsigned long long)psx_frame_trace_dropped(), (unsigned long long)g.missing);
    each_record(max, [&](const FrameTraceRecord& r, bool first) {
        char failure[56], note[56];
        escape(r.failure, failure, 55);
        escape(r.note, note, 55);
        d.put("%s{\"seq\":%llu,\"open_ms\":%llu,\"guest_frame\":%llu,\"guest_cycle\":%llu,\"attempt\":%llu,"
              "\"pair_id\":%llu,\"pair_age_ms\":%llu,\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%u,"
              "\"prims\":%u,\"tex_prims\":%u,\"prims_l\":%u,\"prims_r\":%u,\"tex_prims_l\":%u,\"tex_prims_r\":%u,"
              "\"cycles_l\":%u,\"cycles_r\":%u,\"vram_leaks\":%u,\"tex_bytes\":%llu,\"flags\":%u,"
              "\"xr_display_delta_us\":%u,\"xr_submit_fresh\":%u,\"failure\":\"%s\",\"note\":\"%s\",\"stages_us\":{",
              first ? "" : ",", (unsigned long long)r.seq, (unsigned long long)r.open_ms,
              (unsigned long long)r.guest_frame, (unsigned long long)r.guest_cycle, (unsigned long long)r.attempt,
              (unsigned long long)r.pair_id, (unsigned long long)r.pair_age_ms, unsigned(r.source), r.eye_failed,
              r.shed, r.shed_ms, r.prims, r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r,
              r.cycles_l, r.cycles_r, r.vram_leaks, (unsigned long long)r.tex_bytes, r.flags, r.xr_display_delta_us,
              unsigned(r.xr_submit_fresh), failure, note);
        for (int s = 0; s < FRAME_TRACE_STAGES; ++s)
            d.put("%s\"%s\":%u", s ? "," : "", kStageNames[s], r.stages_us[s]);
        d.put("}}");
    });
    d.put("]}");
    return d.finish();
}

int psx_frame_trace_to_chrome_json(char* out, int size, uint32_t max) {
    if (bad_size(out, size)) return 0;
    Doc d{out, size_t(size)};
    d.put("{\"traceEvents\":[");
    bool first = true;
    each_record(max, [&](const FrameTraceRecord& r, bool) {
        char flags[96];
        psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
        uint64_t ts = r.open_ms * 1000;
        for (int s = 0; s < FRAME_TRACE_STAGES; ++s) {
            const uint32_t v = r.stages_us[s];
            if (!v) continue;
            d.put("%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1,\"args\":{\"seq\":%llu,"
                  "\"attempt\":%llu,\"pair_id\":%llu,\"flags\":\"%s\"}}",
                  first ? "" : ",", kStageNames[s], (unsigned long long)ts, (unsigned long long)v,
                  (unsigned long long)r.seq, (unsigned long long)r.attempt, (unsigned long long)r.pair_id, flags);
            first = false;
            ts += v;
        }
    });
    d.put("]}");
    return d.finish();
}

}  // extern "C"
