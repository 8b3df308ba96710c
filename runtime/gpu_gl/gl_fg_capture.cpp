// Frame generation's hooks in the render thread's command executor: every
// drawing and state command of a real frame is copied into a capture record
// (triangles also give a raw primitive with their GTE sources), drawing into
// another display buffer ends the record, and the present hook keeps the
// real picture, plans the generated frames, fits the camera between the two
// last records and arms the interval that the tick carries out.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framegen/fg_plan.h"
#include "framegen/fg_state.h"
#include "gpu_gl/gl_fg.h"
#include "gpu_gl/gl_fg_hooks.h"
#include "gpu_gl/gl_interp.h"
#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_rth.h"
#include "gpu_gl/gl_swap.h"
#include "render_thread/rt_ring.h"

namespace glr {

// Built on the first call and then the one instance all callers share. Its defaults give the roles
// older 0, newer 1 and current 2, which leaves record 3 spare.
FgRt& FR() {
    static FgRt r;
    return r;
}

// offs holds byte offsets, not pointers, so they stay right when append moves the byte buffer with
// realloc. memcpy does the typed read from raw bytes.
uint16_t FgCapture::opcode(uint32_t i) const {
    uint16_t op;
    std::memcpy(&op, bytes + offs[i], 2);
    return op;
}

uint16_t FgCapture::flags(uint32_t i) const {
    uint16_t f;
    std::memcpy(&f, bytes + offs[i] + 2, 2);
    return f;
}

// The pointer leads into the record's own buffer: a later append may move that buffer, and
// start_record lets it be overwritten. The length handed out is the unpadded one.
const int32_t* FgCapture::payload(uint32_t i, uint32_t* n) const {
    if (n) std::memcpy(n, bytes + offs[i] + 4, 4);
    return reinterpret_cast<const int32_t*>(bytes + offs[i] + 8);
}

namespace {

// What the commands ahead of a triangle said about it. pcv holds x, y pairs in 16.16 fixed point.
// srcw holds three source ids, three x, y pairs, nine camera words and three h values, 21 words in
// all.
struct Latch {
    bool pc = false, dz = false, src = false;
    int32_t pcv[6] = {};
    float z[3] = {};
    int32_t srcw[21] = {};
};

// Triangles of the current record only. They become prims in fg_rotate, because the display
// rectangle they are converted against is settled there.
FgRawPrimFields* s_raw = nullptr;
uint32_t s_nraw = 0, s_rawcap = 0;
Latch s_latch;
// Known display rectangles as x, y, w, h, oldest first.
int32_t s_buf[4][4] = {};
// s_cur_buf is the s_buf index the current record draws into, -1 while it belongs to no buffer.
int s_nbuf = 0, s_cur_buf = -1;
// s_partial makes the next fg_rotate mark its record invalid. s_broken is raised by fg_break and
// taken at the next present.
bool s_have_last = false, s_partial = false, s_broken = false;
int s_last_dx = 0, s_last_dy = 0, s_vblanks = 0;
uint64_t s_wait_ns_seen = 0;
// Raised on the game thread when a guest frame came late, taken at the
// next real present.
std::atomic<int> s_late{0};
FgPace s_pace{};

float fl(int32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// The source command, 38, is absent here: fg_capture latches it before this test, so it gets no
// record of its own.
bool captured(uint16_t op) {
    return (op >= 1 && op <= 7) || (op >= 9 && op <= 17) || op == 20 || op == 21 || (op >= 23 && op <= 28) ||
           op == 33 || op == 39 || op == 41;
}

// Doubles from the first size until the need fits: capacity 0, first 8192 and need 10000 give
// 16384. If realloc fails, the old block and capacity stand, so what was gathered remains
// readable.
template <typename T>
bool grow(T** p, uint64_t* cap, uint64_t need, uint64_t first) {
    if (need <= *cap) return true;
    uint64_t c = *cap ? *cap : first;
    while (c < need) c *= 2;
    auto* g = static_cast<T*>(std::realloc(*p, c * sizeof(T)));
    if (!g) return false;
    *p = g, *cap = c;
    return true;
}

// Only the counts go back, and the memory is reused. The state is taken now because the record
// holds just the changes that follow, and a replay has to know what they start from.
void start_record(FgCapture& L) {
    L.used = 0, L.count = 0, L.valid = 0;
    fg_prims_reset(&L.prims);
    fg_state_take(L.state);
}

// Both buffers grow before anything is written, so a failure leaves the records already held
// intact. A 10 byte payload takes 8 + 12 = 20 bytes, the last two zeroed, which keeps every record
// 4-aligned for payload().
bool append(FgCapture& L, const RtCmdHeader* h, const void* payload) {
    const uint64_t len = h->payload, rec = 8 + ((len + 3) & ~uint64_t(3));
    uint64_t offcap = L.offcap;
    if (!grow(&L.bytes, &L.cap, L.used + rec, 1u << 20) || !grow(&L.offs, &offcap, uint64_t(L.count) + 1, 8192))
        return false;
    L.offcap = uint32_t(offcap);
    uint8_t* d = L.bytes + L.used;
    const uint16_t op = h->opcode, flags = h->flags;
    const uint32_t n = uint32_t(len);
    std::memcpy(d, &op, 2), std::memcpy(d + 2, &flags, 2), std::memcpy(d + 4, &n, 4);
    std::memcpy(d + 8, payload, len);
    std::memset(d + 8 + len, 0, rec - 8 - len);
    L.offs[L.count++] = uint32_t(L.used);
    L.used += rec;
    return true;
}

// The vertex fields of a triangle command: positions and the content key.
int triangle_key(uint16_t op, const int32_t* a, int xs[3], int ys[3], uint32_t key[8]) {
    // Packs two 16-bit halves into one word: 5 and 2 give 0x00020005.
    auto uv = [&](int u, int v) { return uint32_t(a[u] & 0xFFFF) | uint32_t(a[v] & 0xFFFF) << 16; };
    switch (op) {
        // Each case returns how many key words it filled. Positions stay out of the key, so a
        // triangle that merely moved between two frames keeps its content hash.
        case 9:
            for (int i = 0; i < 3; ++i) xs[i] = a[2 * i], ys[i] = a[2 * i + 1];
            key[0] = 9, key[1] = uint32_t(a[6]);
            return 2;
        // The third word of each vertex is left out too, so all triangles of this opcode share one
        // hash.
        case 10:
            for (int i = 0; i < 3; ++i) xs[i] = a[3 * i], ys[i] = a[3 * i + 1];
            key[0] = 10;
            return 1;
        case 11:
            for (int i = 0; i < 3; ++i) xs[i] = a[4 * i], ys[i] = a[4 * i + 1];
            key[0] = uv(2, 3), key[1] = uv(6, 7), key[2] = uv(10, 11), key[3] = 11;
            key[4] = uint32_t(a[12]), key[5] = uint32_t(a[13]), key[6] = uint32_t(a[14]);
            return 7;
        default:  // 12
            for (int i = 0; i < 3; ++i) xs[i] = a[5 * i], ys[i] = a[5 * i + 1];
            key[0] = uv(2, 3), key[1] = uv(7, 8), key[2] = uv(12, 13), key[3] = 12;
            key[4] = uint32_t(a[15]), key[5] = uint32_t(a[16]), key[6] = uint32_t(a[17]), key[7] = uint32_t(a[18]);
            return 8;
    }
}

void add_raw(uint32_t record, uint16_t op, const int32_t* a) {
    int xs[3], ys[3];
    uint32_t key[8];
    const int nk = triangle_key(op, a, xs, ys, key);
    FgRawPrimFields r{};
    r.command = record;
    r.content_hash = fg_hash(0x811C9DC5u, key, nk);
    for (int i = 0; i < 3; ++i) {
        // Latched precise positions win over the command's integers: 98304 / 65536 gives 1.5.
        r.sx[i] = s_latch.pc ? float(s_latch.pcv[2 * i]) / 65536.0f : float(xs[i]);
        r.sy[i] = s_latch.pc ? float(s_latch.pcv[2 * i + 1]) / 65536.0f : float(ys[i]);
    }
    if (s_latch.src) {
        const int32_t* w = s_latch.srcw;
        // The latched source counts only if all three of its positions lie within 1.5 pixels of
        // this triangle's. With a vertex at 100, a recorded 101 passes, while 102 refuses the
        // source for the whole triangle and leaves its source fields zero.
        bool near = true;
        for (int i = 0; i < 3; ++i)
            near = near && std::fabs(float(w[3 + 2 * i]) - r.sx[i]) <= 1.5f &&
                   std::fabs(float(w[4 + 2 * i]) - r.sy[i]) <= 1.5f;
        if (near) {
            for (int i = 0; i < 3; ++i) r.source[i] = uint32_t(w[i]), r.h[i] = float(w[18 + i]);
            for (int i = 0; i < 9; ++i) r.cam[i] = float(w[9 + i]);
        }
    }
    // Depths below 1 are stored as 0, the same value a triangle without latched depth has.
    if (s_latch.dz)
        for (int i = 0; i < 3; ++i) r.depth[i] = s_latch.z[i] >= 1.0f ? s_latch.z[i] : 0.0f;
    // The draw area can change within a record, so each triangle keeps the one in force when it
    // was captured.
    const State& s = S();
    r.x1 = s.area_x1, r.y1 = s.area_y1, r.x2 = s.area_x2, r.y2 = s.area_y2;
    uint64_t cap = s_rawcap;
    // Without memory the triangle stays in the command record but gets no prim, and its srcmap
    // entry remains -1.
    if (!grow(&s_raw, &cap, uint64_t(s_nraw) + 1, 4096)) return;
    s_rawcap = uint32_t(cap);
    s_raw[s_nraw++] = r;
}

void drop_latches() { s_latch = Latch{}; }

// The display buffer holding a point, -1 none.
int buffer_at(int px, int py) {
    // Right and bottom edges are exclusive: a buffer at x 0 with width 320 holds 0 to 319. The
    // first match wins.
    for (int i = 0; i < s_nbuf; ++i) {
        const int32_t* b = s_buf[i];
        if (b[0] <= px && px < b[0] + b[2] && b[1] <= py && py < b[1] + b[3]) return i;
    }
    return -1;
}

// A known rectangle changes nothing, a known origin with a new size is updated in place so indices
// hold, and a new origin is appended.
void note_buffer(const int32_t r[4]) {
    for (int i = 0; i < s_nbuf; ++i)
        if (std::memcmp(s_buf[i], r, 16) == 0) return;
    for (int i = 0; i < s_nbuf; ++i)
        if (s_buf[i][0] == r[0] && s_buf[i][1] == r[1]) {
            s_buf[i][2] = r[2], s_buf[i][3] = r[3];
            return;
        }
    if (s_nbuf == 4) {
        // A full list drops its oldest entry and moves the other three down. That shifts the
        // indices, so s_cur_buf would name the wrong rectangle and is cleared.
        std::memmove(s_buf[0], s_buf[1], sizeof(int32_t) * 12);
        --s_nbuf;
        s_cur_buf = -1;
    }
    std::memcpy(s_buf[s_nbuf++], r, 16);
}

double now_s() { return double(rt_now_ns()) / 1e9; }

// The generated frames' measured costs, as the tick's timer queries finish.
void collect_costs(double budget_s) {
    FgRt& f = FR();
    fg_guards_ready();
    // qh and qt run on freely and are reduced modulo 4 at each access; equal values mean an empty
    // ring.
    while (f.qok == 1 && f.qt != f.qh) {
        GLuint avail = 0;
        glGetQueryObjectuiv(f.q[f.qt % 4], GL_QUERY_RESULT_AVAILABLE, &avail);
        // Stops at the first unfinished query. Asking for its result would block the render thread
        // until the GPU got there.
        if (!avail) break;
        GLuint64 gpu = 0;
        glGetQueryObjectui64v(f.q[f.qt % 4], GL_QUERY_RESULT, &gpu);
        const uint64_t cpu = f.q_cpu[f.qt % 4];
        // The slower side counts: 3 ms of GPU and 1 ms of CPU time are noted as 3 ms.
        const uint64_t cost = std::max<uint64_t>(gpu, cpu);
        fg_cost_add(&g_fg.cost, double(cost) * 1e-9, budget_s);
        g_fg.estimate_s.exchange(g_fg.cost.estimate);
        fg_note_generated_cost(cost);
        g_fg.gen_gpu_ms = double(gpu) / 1e6, g_fg.gen_cpu_ms = double(cpu) / 1e6;
        ++f.qt;
    }
}

// Fits the camera between the two last records; false when the fit failed.
bool fit_camera(int n) {
    FgRt& f = FR();
    FgCapture& A = f.l[f.older];
    FgCapture& B = f.l[f.newer];
    const uint64_t t_fit = rt_now_ns();
    // Either record can end up as the source, so the vertex array is sized for the larger one,
    // three entries per prim.
    const uint32_t most = std::max(A.prims.count, B.prims.count);
    uint64_t cap = f.verts_cap;
    if (!grow(&f.verts, &cap, uint64_t(3) * most + 1, 1024)) return false;
    f.verts_cap = uint32_t(cap);
    FgCamParams P;
    fg_cam_defaults(&P);
    const int rp = g_fg.reproject.load();
    P.partial = rp, P.mode = rp;
    FgCamFit& F = g_fg.fit;
    bool ok;
    f.src_older = 0;
    if (rp) {
        P.min_inlier_share = 0.3f;
        ok = fg_cam_fit(&A.prims, &B.prims, &P, &F, f.verts);
    } else {
        // Replay first tries the older record as the source. It is kept if the view with the most
        // sources has a positive t[2]; otherwise, or when this fit failed, the opposite direction
        // is fitted and overwrites both F and f.verts.
        ok = fg_cam_fit(&B.prims, &A.prims, &P, &F, f.verts);
        if (ok) {
            uint32_t best = 0, sources = 0;
            for (uint32_t v = 0; v < F.views && v < 4; ++v)
                if (F.view[v].sources > sources) sources = F.view[v].sources, best = v;
            f.src_older = F.view[best].t[2] > 0;
        }
        if (!f.src_older) ok = fg_cam_fit(&A.prims, &B.prims, &P, &F, f.verts);
    }
    const FgCapture& src = f.l[f.src_older ? f.older : f.newer];
    f.verts_n = 3 * src.prims.count;
    // A view spanning the whole display is widened by the side margins. With a 320 wide display
    // and an offset of 54, an area from 0 to 319 becomes -54 to 373.
    if (src.wide && src.wide_off > 0)
        for (uint32_t v = 0; v < F.views && v < 4; ++v)
            if (F.view[v].area[0] <= 0 && F.view[v].area[2] >= float(src.disp[2] - 1)) {
                F.view[v].area[0] -= float(src.wide_off);
                F.view[v].area[2] += float(src.wide_off);
            }
    g_fg.last_match_ms = double(rt_now_ns() - t_fit) / 1e6;
    if (ok) {
        uint64_t pc = f.pos_cap;
        bool room = pc >= src.prims.count;
        if (!room) {
            const uint64_t want = std::max<uint64_t>(src.prims.count, 1024);
            float* x = static_cast<float*>(std::realloc(f.px, 3 * want * sizeof(float)));
            // Each array that did grow is stored at once, since realloc has released its old
            // block. pos_cap rises only when both succeeded, so it never promises more than the
            // smaller array holds.
            if (x) f.px = x;
            float* y = static_cast<float*>(std::realloc(f.py, 3 * want * sizeof(float)));
            if (y) f.py = y;
            if (x && y) f.pos_cap = uint32_t(want), room = true;
        }
        if (room) {
            // A trial placement at the first generated phase, 1/2 for n = 1 and 1/3 for n = 2. If
            // the camera had to be clamped there, the whole interval is refused.
            fg_cam_place(&src.prims, &F, f.verts, 1.0 / (n + 1), f.px, f.py, nullptr);
            if (F.clamped) ok = false, F.reason = "camera passes through geometry";
        }
    }
    return ok;
}

}  // namespace

void fg_state_take(int32_t v[kFgStateWords]) {
    const State& s = S();
    const Wide& w = WD();
    // One word packs four 5-bit fields, from the lowest bits up: mask x, mask y, offset x, offset
    // y.
    const uint32_t tw = s.tex_window;
    // Entries are found by position, so this order has to match the layout listed at
    // kFgStateWords.
    const int32_t vals[kFgStateWords] = {s.semi_en, s.semi_mode, s.mask_set, s.mask_check, int32_t(tw & 31),
                                         int32_t((tw >> 5) & 31), int32_t((tw >> 10) & 31), int32_t((tw >> 15) & 31),
                                         s.mod_r, s.mod_g, s.mod_b, s.mod_raw, s.area_x1, s.area_y1, s.area_x2,
                                         s.area_y2, s.off_x, s.off_y, w.cur != 0, w.cur_base, w.view_enabled,
                                         w.view_shift, w.pad_l, w.pad_r, 0, 0, 0};
    std::memcpy(v, vals, sizeof vals);
}

// Closes the current record against the buffer it was drawn into. Callers change s_cur_buf only
// afterwards, because the display rectangle is read through it here.
void fg_rotate() {
    FgRt& f = FR();
    FgCapture& L = f.l[f.cur];
    const int32_t* D = s_cur_buf >= 0 ? s_buf[s_cur_buf] : nullptr;
    L.valid = D != nullptr;
    if (D) std::memcpy(L.disp, D, 16);
    L.wide_w = WD().w, L.wide_off = WD().off, L.scale = S().out_scale;
    uint64_t cap = L.srcmap_cap;
    if (!grow(&L.srcmap, &cap, uint64_t(L.count) + 1, 8192)) {
        L.valid = 0;
    } else {
        L.srcmap_cap = uint32_t(cap);
        // Records that are no triangle, or whose triangle is refused below, keep -1.
        std::fill(L.srcmap, L.srcmap + L.count, -1);
        fg_prims_reset(&L.prims);
        for (uint32_t i = 0; i < s_nraw && L.valid; ++i) {
            FgPrim p;
            if (!fg_prim_from_raw(s_raw[i], L.disp[0], L.disp[1], L.disp[2], L.disp[3], &p)) continue;
            if (!fg_prims_add(&L.prims, p)) {
                L.valid = 0;
                break;
            }
            if (s_raw[i].command < L.count) L.srcmap[s_raw[i].command] = int32_t(L.prims.count - 1);
        }
    }
    // A record that missed commands is closed like any other but marked invalid, so the present
    // hook plans nothing from it.
    if (s_partial) L.valid = 0, s_partial = false;
    // Only the roles move; no record data is copied.
    f.older = f.newer, f.newer = f.cur;
    // A free record is neither of the last two nor, while an interval runs, one of its pair. With
    // pair 0 and 1, closing record 2 leaves 3 free; closing 3 next leaves none, so the interval is
    // ended and record 0 is reused.
    auto pick = [&](bool spare_pair) {
        for (int i = 0; i < 4; ++i)
            if (i != f.newer && i != f.older && !(spare_pair && (i == f.pa || i == f.pb))) return i;
        return -1;
    };
    int next = pick(f.pending);
    if (next < 0) {
        if (f.k <= f.n) ++g_fg.flushed;
        fg_present_real();
        next = pick(false);
    }
    f.cur = next;
    start_record(f.l[next]);
    s_nraw = 0;
    drop_latches();
}

void fg_present_real() {
    FgRt& f = FR();
    // Cleared before the early return, so the interval ends even if no picture was kept.
    f.pending = false;
    int w = 0, h = 0;
    const GLuint fbo = swap_kept_real(&w, &h);
    if (!fbo) return;
    swap_kept_clear();
    int W = 0, H = 0;
    present_window_size(&W, &H);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test would clip both the clear and the blit.
    glDisable(GL_SCISSOR_TEST);
    // The window changed size since the picture was kept. The blit is not scaled, so the area it
    // leaves uncovered is cleared to black first.
    if (W != w || H != h) {
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl_swap_now();
    g_fg.real.fetch_add(1);
    f.due = fg_next_due(f.due, rt_now_ns(), f.step_ns);
}

bool fg_on() { return g_fg.on.load(std::memory_order_relaxed) != 0; }

// Forgets the records' contents and any running interval, but keeps the allocated memory and the
// known display rectangles.
void fg_reset() {
    FgRt& f = FR();
    for (FgCapture& L : f.l) L.valid = 0;
    s_have_last = s_partial = s_broken = false;
    s_cur_buf = -1;
    f.pending = false;
    start_record(f.l[f.cur]);
    s_nraw = 0;
    drop_latches();
}

void fg_capture(const RtCmdHeader* h, const void* payload) {
    const auto* a = static_cast<const int32_t*>(payload);
    const uint16_t op = h->opcode;
    if (op == FG_OP_SOURCE) {
        // 84 bytes are the 21 words of srcw; a shorter payload is ignored.
        if (h->payload >= 84) {
            std::memcpy(s_latch.srcw, a, 84);
            s_latch.src = true;
            ++g_fg.src_triangles;
        }
        return;
    }
    if (!captured(op)) return;
    FgRt& f = FR();
    // The point that tells which buffer a command draws into: the draw area's corner for drawing
    // commands, the command's own x, y for 7. State commands leave -1 and so cannot end a record.
    int px = -1, py = -1;
    if ((op >= 9 && op <= 17) || op == 28) px = S().area_x1, py = S().area_y1;
    else if (op == 7) px = a[0], py = a[1];
    if (px >= 0) {
        const int b = buffer_at(px, py);
        // A point in no known buffer stays in the current record, so drawing elsewhere does not
        // split a frame.
        if (b >= 0 && b != s_cur_buf) {
            if (s_cur_buf >= 0) {
                fg_rotate();
            } else {
                // Whatever came before the first draw into a known buffer is discarded. The fresh
                // record starts complete, which is why s_partial is cleared too.
                start_record(f.l[f.cur]);
                s_nraw = 0;
                drop_latches();
                s_partial = false;
            }
            s_cur_buf = b;
        }
    }
    FgCapture& L = f.l[f.cur];
    const bool kept = append(L, h, payload);
    if (op == FG_OP_DEPTH) {
        s_latch.dz = a[0] != 0;
        for (int i = 0; i < 3; ++i) s_latch.z[i] = fl(a[1 + i]);
    } else if (op == FG_OP_PRECISE) {
        s_latch.pc = a[0] != 0;
        std::memcpy(s_latch.pcv, a + 1, sizeof s_latch.pcv);
    } else if (op >= 9 && op <= 12) {
        // If the append failed, the last index would name an earlier command, so no triangle is
        // added. The latches are dropped either way, or they would pass to the next triangle.
        if (kept) add_raw(L.count - 1, op, a);
        drop_latches();
    }
}

// Ends the interval at once but leaves the records to the next present, which invalidates all but
// the current one.
void fg_break() {
    FgRt& f = FR();
    if (f.pending) {
        if (f.k <= f.n) ++g_fg.flushed;
        fg_present_real();
    }
    s_broken = true;
}

void fg_note_guest_frame() {
    const double hz = g_fg.guest_hz.load();
    if (!fg_on() || hz <= 1) return;
    if (fg_pace_note(&s_pace, double(rt_now_ns()) / 1e9, 1.0 / hz, 2.0 / hz)) s_late.store(1);
}

bool fg_capture_real() { return FR().capture_real; }
bool fg_presenting() { return FR().presenting; }
uint64_t fg_flips() { return g_fg.flips; }

void fg_on_present(uint16_t op, const int32_t* p, uint32_t bytes) {
    FgRt& f = FR();
    // The command's own arguments follow 11 leading words.
    const int32_t* a = p + 11;
    const bool stale = rth_present_stale();
    const uint64_t t0 = rt_now_ns();
    int32_t rect[4];
    if (op == 31) {
        std::memcpy(rect, a, 16);
    } else {
        // Here the command brings only x, y and height. The width is the wide target less both
        // margins, 428 - 2 * 54 = 320, with 320 as the fallback.
        const int w = WD().w - 2 * WD().off;
        rect[0] = a[0], rect[1] = a[1], rect[2] = w > 0 ? w : 320, rect[3] = a[2];
    }
    if (s_broken) {
        s_broken = false;
        // Frames from before the break must not be paired with later ones. The current record may
        // have a gap, so it is flagged and turns invalid when it closes.
        for (int i = 0; i < 4; ++i)
            if (i != f.cur) f.l[i].valid = 0;
        s_have_last = false;
        s_partial = true;
    }
    note_buffer(rect);
    const int x = rect[0], y = rect[1];
    // The same origin as last time means the picture is shown again, not a new frame. Such repeats
    // are counted to find how long each real frame lasts.
    if (s_have_last && s_last_dx == x && s_last_dy == y) {
        ++s_vblanks;
        ++g_fg.dups;
        if (f.pending) return;  // the generated frames stand in for it
        rth_present_replay(op, p, bytes);
        return;
    }
    ++s_vblanks;
    if (f.pending) {
        if (f.k <= f.n) ++g_fg.flushed;
        fg_present_real();
    }
    ++g_fg.flips;
    // One repeat before this present gives 2, a period of about 33.4 ms at 59.94 Hz. The count is
    // capped at 4.
    g_fg.flip_vb = s_have_last ? std::min(s_vblanks, 4) : 1;
    s_vblanks = 0;
    s_have_last = true, s_last_dx = x, s_last_dy = y;
    // The frame was drawn into the buffer now being shown, so no switch of buffers has closed its
    // record; it is closed here. Clearing s_cur_buf makes the next draw start a new one.
    if (s_cur_buf >= 0 && s_buf[s_cur_buf][0] == x && s_buf[s_cur_buf][1] == y) {
        fg_rotate();
        s_cur_buf = -1;
    }
    FgCapture& N = f.l[f.newer];
    // An invalid newer record passes here and is turned down further on with its own reason.
    const bool newer_ok = !N.valid || (N.disp[0] == x && N.disp[1] == y);
    if (newer_ok) {
        N.wide = op == 32;
        N.linear = op == 31 ? a[4] : a[3];
        N.force43 = op == 31 ? a[5] : 0;
    }
    // Lateness and waiting are blamed on frame generation only if a frame was generated within the
    // last half second.
    const bool recent = f.last_gen_ns && t0 - f.last_gen_ns < 500000000ull;
    if (s_late.exchange(0)) {
        if (recent && !(g_fg.reproject.load() && g_fg.gen_cpu_ms < 3.0)) fg_trip("guest late");
        else ++g_fg.ignored_late;
    }
    if (const char* why = g_fg.hold_reason.exchange(nullptr)) g_fg.last_hold = why;
    // Back-pressure: the producer waited longer than a quarter of a period.
    const uint64_t bp = rt_backpressure_events();
    const double rate = g_fg.guest_hz.load() > 1 ? g_fg.guest_hz.load() : 59.94;
    RtStats st;
    rt_get_stats(&st);
    const uint64_t waited = st.frames_ahead_wait_ns + st.ring_space_wait_ns;
    if (waited > s_wait_ns_seen) {
        const double grew = double(waited - s_wait_ns_seen) * 1e-9;
        // For a frame lasting 2 periods at 60 Hz the limit is 2 * 0.25 / 60, about 8.3 ms of added
        // waiting.
        if (grew > g_fg.flip_vb * 0.25 / rate && recent) fg_trip("queue backed up");
        else ++g_fg.ignored_bp;
    }
    s_wait_ns_seen = waited;
    fg_guards_ready();
    if (recent && stale) {
        ++g_fg.trips_behind;
        fg_ceiling_trip(&g_fg.ceiling, f.pending ? f.n : g_fg.last_n, now_s());
    }
    fg_breaker_for_method();
    const double period = g_fg.flip_vb / rate, refresh = g_fg.refresh_hz.load();
    g_fg.slots = fg_slots(period, refresh);
    const double swap = swap_ema_s();
    const double real_cost = g_fg.flip_vb * rth_real_cost_ema() + swap;
    g_fg.real_cost_s.exchange(real_cost);
    g_fg.swap_s.exchange(swap);
    // Time left for generated frames within 85% of the period. With a period of 33.4 ms, a real
    // cost of 10 ms and a swap of 1 ms, about 17.4 ms remain. real_cost already includes one swap.
    const double fit_s = 0.85 * period - real_cost - swap;
    collect_costs(fit_s);

    FgCapture& O = f.l[f.older];
    // Static because noplan_why keeps pointing at the text after this call returns.
    static char detail[96];
    const char* why = "";
    // The first mismatch names the reason; an empty text means the two records can be paired.
    if (!newer_ok) why = "newer list is another buffer";
    else if (!O.valid) why = "older list invalid";
    else if (!N.valid) why = "newer list invalid";
    else if (O.disp[2] != N.disp[2] || O.disp[3] != N.disp[3]) {
        std::snprintf(detail, sizeof detail, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d", O.disp[2], O.disp[3],
                      O.disp[0], O.disp[1], N.disp[2], N.disp[3], N.disp[0], N.disp[1]);
        why = detail;
    } else if (O.wide_w != N.wide_w) why = "wide width changed";
    else if (O.scale <= 0) why = "no scale";
    g_fg.noplan_why = why;
    int n = 0;
    bool plan = why[0] == 0;
    // The generation surfaces are VRAM-shaped at the internal scale; the
    // high-resolution-window mode generates no frames.
    if (plan && !S().hiw) fg_surfaces_ensure(N.wide);
    if (plan) {
        const bool force = g_fg.force.load() != 0;
        if (force) {
            // Forcing skips the cost plan and gives at least one frame: 1 slot yields 1, 4 slots
            // yield 3.
            n = std::max(g_fg.slots, 2) - 1;
        } else {
            const double now = now_s();
            // The first blocking cause picks the counter: 0 breaker, 1 stale present, 2 hold, with
            // -1 free to plan. Counter 3 is for a plan that came out as zero frames.
            const int np = !fg_breaker_open(&g_fg.breaker, now)   ? 0
                           : stale                                 ? 1
                           : g_fg.hold_until_ns.load() > t0        ? 2
                                                                   : -1;
            if (np >= 0) {
                ++g_fg.not_planned, ++g_fg.np[np];
            } else {
                const double est = fg_cost_estimate(&g_fg.cost, now, fit_s);
                const double gen = est > 0 ? est + (swap > 0 ? swap : 0) : 0;
                n = fg_plan(period, fg_plan_hz(period, refresh), real_cost, gen, 0.85,
                            fg_ceiling_get(&g_fg.ceiling, now));
                if (n == 0) ++g_fg.not_planned, ++g_fg.np[3];
            }
        }
        g_fg.last_n = n;
        // The fit runs only once frames are planned. It also runs when forced, since it fills the
        // vertex records and positions, but then its refusal does not cancel the plan.
        if (n > 0 && !fit_camera(n) && !force) {
            ++g_fg.rejected;
            g_fg.reject_why = g_fg.fit.reason;
            n = 0;
        }
        plan = n > 0;
    }
    if (!plan) {
        g_fg.last_n = 0;
        rth_present_replay(op, p, bytes);
        return;
    }
    if (f.real_cap < bytes) {
        // If this fails, the old block is still owned by real_p and the real frame is shown
        // without an interval.
        auto* g = static_cast<int32_t*>(std::realloc(f.real_p, bytes));
        if (!g) {
            rth_present_replay(op, p, bytes);
            return;
        }
        f.real_p = g, f.real_cap = bytes;
    }
    std::memcpy(f.real_p, p, bytes);
    f.real_bytes = bytes;
    swap_kept_clear();
    // Raised just around this replay, so that fg_capture_real tells the present path to keep the
    // picture for the end of the interval.
    f.capture_real = true;
    rth_present_replay(op, p, bytes);
    f.capture_real = false;
    // The reprojection warps this picture while the next frame is made.
    if (g_fg.reproject.load() && rp_resources()) {
        const FgCapture& K = f.l[f.newer];
        GLuint src = S().hr_fbo;
        int sx = K.disp[0], width = K.disp[2];
        // A wide frame is taken from its own target, starting at x 0 over the full width;
        // otherwise the display's rectangle is cut out of the shared surface.
        if (K.wide)
            if (const GLuint wf = wide_fbo_for(K.disp[0])) src = wf, sx = 0, width = WD().w;
        rp_keep_scene(K, f.newer, src, sx, width);
    }
    // Naming the pair makes fg_rotate spare both records until the interval ends.
    f.pa = f.older, f.pb = f.newer, f.n = n, f.k = 1;
    f.t0 = t0;
    f.flip_ns = uint64_t(period * 1e9);
    f.step_ns = uint64_t(fg_step_s(period, refresh, n) * 1e9);
    // A due time less than one step ahead is kept, so the pace carries over from the previous
    // interval. One in the past or further ahead restarts at this present.
    if (f.due < t0 || f.due > t0 + f.step_ns) f.due = t0;
    // Set once the fields above are filled, since the tick called right below works from them.
    f.pending = true;
    f.bp_seen = bp;
    if (const uint64_t next = fg_tick(nullptr, rt_now_ns())) rt_tick_at(next);
}

}  // namespace glr

extern "C" void gl_renderer_fg_switched(int on) {
    using namespace glr;
    gl_rth_acquire("frame_generation");
    if (S().ctx) {
        // The reprojection programs are released in both directions of the switch, the surfaces
        // and the kept picture only when turning off.
        rp_free();
        if (!on) {
            fg_surfaces_free();
            swap_kept_free();
        }
    }
    // Runs even without a context, and clears pending so that no interval outlives the picture
    // freed above.
    fg_reset();
}
