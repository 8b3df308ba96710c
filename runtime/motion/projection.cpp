// GTE perspective transforms recorded during a real frame, paired with the
// previous frame's, and replayed inside render passes with the rotation and
// translation blended between the two frames.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "psx_motion.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_gte_controls.h"

namespace {

constexpr uint32_t kMaxCapacity = 262144;
// The probe blend at capture end and the blend during replay pass this same limit, so a pair is
// tested under the bound it is later replayed with.
constexpr double kMaxAngle = 1.2;

struct Vertex {
    uint32_t xy;
    uint16_t z;
};

// Holds the inputs of one command and, in cur, the matrix it ran with. prev is filled in by
// psx_projection_capture_end, and replay blends from it only when paired is 1.
struct Projection {
    uint64_t key;
    Vertex v[3];
    uint32_t site;
    uint32_t command;
    PSXMotionMatrix cur;
    PSXMotionMatrix prev;
    uint8_t paired;
};

}  // namespace

extern "C" int psx_projection_command(CPUState* cpu, uint32_t command);

struct ProjectionHistory {
    ProjectionHistory* next;
    uint32_t capacity;
    Projection* current;
    Projection* previous;
    uint32_t current_count, previous_count;
    // Key to record indices in recording order: (key, index) sorted.
    std::vector<std::pair<uint64_t, uint32_t>> map;
    // One flag per record so that no record is matched twice. It covers previous while capture end
    // pairs the frames, and is sized again for current at the start of each replay.
    std::vector<uint8_t> used;
    ProjectionStats stats;
    uint8_t capturing, replaying, previous_valid;
    double t;
};

namespace {

ProjectionHistory* s_active = nullptr;
ProjectionHistory* s_histories = nullptr;

void hook(ProjectionHistory* h) {
    s_active = h;
    g_psx_projection_command = psx_projection_command;
}

// There is one hook for all histories and the last one hooked owns it. The check keeps a history
// that ends late from disconnecting another that has since taken over.
void unhook_if_active(ProjectionHistory* h) {
    if (s_active == h) {
        s_active = nullptr;
        g_psx_projection_command = nullptr;
    }
}

// Multiply-and-xor hash over the inputs. A single-vertex command hashes three words and 0x30
// (RTPT) all seven. The matrix is left out on purpose of pairing, since it is what changes between
// frames. Different inputs can share a key, so callers confirm a hit with same_inputs.
uint64_t key_of(const Projection& p) {
    constexpr uint64_t kPrime = 0x100000001B3ull;
    uint64_t h = 0x14650FB0739D0383ull ^ p.site;
    h *= kPrime;
    const bool rtpt = (p.command & 0x3F) == 0x30;
    const uint32_t words[7] = {p.command, p.v[0].xy, p.v[0].z, p.v[1].xy, p.v[1].z, p.v[2].xy, p.v[2].z};
    for (int i = 0; i < (rtpt ? 7 : 3); ++i) h = (h ^ uint64_t(words[i])) * kPrime;
    return h;
}

bool same_matrix(const PSXMotionMatrix& a, const PSXMotionMatrix& b) {
    for (int k = 0; k < 9; ++k)
        if (a.m[k] != b.m[k]) return false;
    return a.t[0] == b.t[0] && a.t[1] == b.t[1] && a.t[2] == b.t[2];
}

bool same_inputs(const Projection& a, const Projection& b) {
    if (a.site != b.site || a.command != b.command) return false;
    for (int k = 0; k < 3; ++k)
        if (a.v[k].xy != b.v[k].xy || a.v[k].z != b.v[k].z) return false;
    return true;
}

// The zeroed record matters: a single-vertex command leaves v[1] and v[2] at zero, so same_inputs
// can compare all three vertices whatever the command.
Projection record_of(const CPUState* cpu, uint32_t command) {
    Projection p{};
    // The return address identifies the calling code. The mask drops the segment bits, so
    // 0x80012340 and 0xA0012340 both give 0x00012340.
    p.site = cpu->r[31] & 0x1FFFFFFFu;
    p.command = command;
    const int n = (command & 0x3F) == 0x30 ? 3 : 1;
    for (int k = 0; k < n; ++k) p.v[k] = {cpu->cop2d[2 * k], uint16_t(cpu->cop2d[2 * k + 1])};
    const uint32_t* c = cpu->cop2c;
    const int16_t rot[9] = {int16_t(c[0]), int16_t(c[0] >> 16), int16_t(c[1]), int16_t(c[1] >> 16), int16_t(c[2]),
                            int16_t(c[2] >> 16), int16_t(c[3]), int16_t(c[3] >> 16), int16_t(c[4])};
    // Relies on m being nine packed 16-bit elements in row order, as unpacked from the control
    // words, low half first.
    std::memcpy(p.cur.m, rot, sizeof rot);
    for (int k = 0; k < 3; ++k) p.cur.t[k] = int32_t(c[5 + k]);
    p.key = key_of(p);
    return p;
}

// Sorting pairs orders equal keys by index, so duplicates stay in recording order. The space
// reserved at creation covers n, which is at most the capacity, so nothing is allocated here.
void fill_map(ProjectionHistory* h, const Projection* recs, uint32_t n) {
    h->map.clear();
    for (uint32_t i = 0; i < n; ++i) h->map.push_back({recs[i].key, i});
    std::sort(h->map.begin(), h->map.end());
}

// Returns a half-open range of positions in the map, not record indices; both ends are equal when
// the key is absent. Index 0 is the smallest possible, so the search lands on the first entry of
// the key.
std::pair<size_t, size_t> lookup(const ProjectionHistory* h, uint64_t key) {
    auto lo = std::lower_bound(h->map.begin(), h->map.end(), std::make_pair(key, uint32_t(0)));
    auto hi = lo;
    while (hi != h->map.end() && hi->first == key) ++hi;
    return {size_t(lo - h->map.begin()), size_t(hi - h->map.begin())};
}

}  // namespace

extern "C" {

ProjectionHistory* psx_projection_create(uint32_t capacity) {
    if (capacity == 0 || capacity > kMaxCapacity) return nullptr;
    auto* h = new (std::nothrow) ProjectionHistory{};
    if (!h) return nullptr;
    h->capacity = capacity;
    h->current = static_cast<Projection*>(std::calloc(capacity, sizeof(Projection)));
    h->previous = static_cast<Projection*>(std::calloc(capacity, sizeof(Projection)));
    try {
        h->map.reserve(capacity);
        h->used.reserve(capacity);
    } catch (...) {
        // Dropping current here sends a failed reserve through the same cleanup as a failed calloc
        // below.
        std::free(h->current);
        h->current = nullptr;
    }
    if (!h->current || !h->previous) {
        std::free(h->current);
        std::free(h->previous);
        delete h;
        return nullptr;
    }
    h->t = 1.0;
    h->next = s_histories;
    s_histories = h;
    return h;
}

void psx_projection_destroy(ProjectionHistory* h) {
    if (!h) return;
    unhook_if_active(h);
    for (ProjectionHistory** p = &s_histories; *p; p = &(*p)->next)
        if (*p == h) {
            *p = h->next;
            break;
        }
    std::free(h->current);
    std::free(h->previous);
    delete h;
}

// Keeps the buffers and the place in the list, so the history can capture again at once; the first
// capture after this has nothing to pair with.
void psx_projection_invalidate(ProjectionHistory* h) {
    if (!h) return;
    unhook_if_active(h);
    h->current_count = h->previous_count = 0;
    h->map.clear();
    h->used.clear();
    h->stats = ProjectionStats{};
    h->capturing = h->replaying = h->previous_valid = 0;
}

void psx_projection_reset_session(void) {
    for (ProjectionHistory* h = s_histories; h; h = h->next) psx_projection_invalidate(h);
    s_active = nullptr;
    g_psx_projection_command = nullptr;
}

void psx_projection_capture_begin(ProjectionHistory* h) {
    if (!h || g_psx_render_pass_active) return;
    // The buffers trade places, so last frame's records become previous without copying and the
    // older ones are overwritten.
    std::swap(h->current, h->previous);
    h->previous_count = h->current_count;
    h->current_count = 0;
    h->stats = ProjectionStats{};
    h->capturing = 1;
    h->replaying = 0;
    hook(h);
}

// Pairs each current record with at most one previous record, then prepares the map for replay.
// Each captured record ends up counted once, as unmatched, paired or rejected.
void psx_projection_capture_end(ProjectionHistory* h, uint32_t d, double max_move) {
    if (!h) return;
    h->capturing = 0;
    unhook_if_active(h);
    h->stats.captured = h->current_count;
    h->map.clear();
    // previous_valid still describes the capture before this one here; it is updated only after
    // the pairing. An overflowed capture is incomplete, so it is neither paired now nor used as
    // the previous frame next time.
    if (d >= 1 && d <= 8 && h->previous_valid && h->stats.overflow == 0) {
        fill_map(h, h->previous, h->previous_count);
        h->used.assign(h->previous_count, 0);
        for (uint32_t i = 0; i < h->current_count; ++i) {
            Projection& c = h->current[i];
            c.paired = 0;
            const auto range = lookup(h, c.key);
            if (range.first == range.second) {
                h->stats.unmatched++;
                continue;
            }
            // The nearest unused record of the same inputs.
            int64_t best = -1;
            double best_cost = 0;
            for (size_t m = range.first; m < range.second; ++m) {
                const uint32_t j = h->map[m].second;
                const Projection& p = h->previous[j];
                if (h->used[j] || !same_inputs(p, c)) continue;
                // Squared distance between the matrices, with rotation elements scaled down by 16:
                // a translation off by 3 adds 9, and so does a rotation element off by 48. On a
                // tie the strict comparison below keeps the earlier recorded candidate.
                double cost = 0;
                for (int k = 0; k < 3; ++k) cost += std::pow(double(c.cur.t[k]) - p.cur.t[k], 2);
                for (int k = 0; k < 9; ++k) cost += std::pow((double(c.cur.m[k]) - p.cur.m[k]) / 16.0, 2);
                if (best < 0 || cost < best_cost) best = j, best_cost = cost;
            }
            if (best < 0) {
                h->stats.unmatched++;
                continue;
            }
            // The previous record is taken even if the pair is rejected below, so a later
            // duplicate cannot claim it.
            h->used[size_t(best)] = 1;
            c.prev = h->previous[best].cur;
            bool jumped = false;
            // The allowed move grows with d and applies to each axis alone: with max_move 100 and
            // d 3, a change of 300 passes and 301 counts as a jump.
            for (int k = 0; k < 3; ++k)
                if (std::fabs(double(c.cur.t[k]) - c.prev.t[k]) > max_move * d) jumped = true;
            PSXMotionMatrix probe;
            // Only the return value of this trial blend at the halfway point is used; the matrix
            // in probe is discarded.
            if (!jumped && psx_motion_blend_matrix(&c.prev, &c.cur, 0.5, kMaxAngle, &probe)) {
                c.paired = 1;
                h->stats.paired++;
                if (!same_matrix(c.prev, c.cur)) h->stats.moving++;
            } else {
                h->stats.rejected++;
            }
        }
    } else {
        // The records keep the zero paired flag from record_of, so replay leaves their matrices
        // alone.
        h->stats.unmatched = h->stats.captured;
    }
    h->previous_valid = h->stats.overflow == 0 && h->current_count > 0;
    // The map held indices into previous during pairing. Replay searches current, so it has to be
    // rebuilt.
    fill_map(h, h->current, h->current_count);
}

void psx_projection_replay_begin(ProjectionHistory* h, uint32_t position) {
    if (!h || !g_psx_render_pass_active) return;
    h->capturing = 0;
    h->replaying = 1;
    // Clearing the flags lets every replay match the whole recording again from its first record.
    h->used.assign(h->current_count, 0);
    // position is a 16.16 fraction clamped to one: 32768 gives 0.5, and 65536 or more gives 1.0,
    // the current frame's end of the blend.
    h->t = double(std::min<uint32_t>(position, 65536)) / 65536.0;
    h->stats.replayed = 0;
    hook(h);
}

void psx_projection_replay_end(ProjectionHistory* h) {
    if (!h) return;
    h->replaying = 0;
    unhook_if_active(h);
}

void psx_projection_stats(const ProjectionHistory* h, ProjectionStats* out) {
    if (!out) return;
    *out = h ? h->stats : ProjectionStats{};
}

// Returns 1 only when it has replaced the matrix in the control registers. In all other cases,
// recording included, it returns 0 and leaves them as they were.
int psx_projection_command(CPUState* cpu, uint32_t command) {
    ProjectionHistory* h = s_active;
    const uint32_t op = command & 0x3F;
    if (!h || !cpu || (op != 0x01 && op != 0x30)) return 0;
    if (h->replaying && !g_psx_render_pass_active) {
        // The render pass ended without a replay end.
        h->replaying = 0;
        unhook_if_active(h);
        return 0;
    }
    const Projection now = record_of(cpu, command);
    if (h->capturing && !g_psx_render_pass_active) {
        // A full buffer drops the record but counts it, and that count makes capture end skip the
        // pairing.
        if (h->current_count >= h->capacity) h->stats.overflow++;
        else h->current[h->current_count++] = now;
        return 0;
    }
    if (!h->replaying || !g_psx_render_pass_active || h->map.empty()) return 0;
    const auto range = lookup(h, now.key);
    for (size_t m = range.first; m < range.second; ++m) {
        const uint32_t j = h->map[m].second;
        Projection& r = h->current[j];
        // The matrix must match too, so that only a command repeated exactly as recorded is
        // altered. Identical commands take their records one by one in recording order.
        if (h->used[j] || !same_inputs(r, now) || !same_matrix(r.cur, now.cur)) continue;
        // Claimed before the paired test, so an unpaired record is also used up and the next
        // identical command moves on to the following one.
        h->used[j] = 1;
        if (!r.paired || same_matrix(r.prev, r.cur)) return 0;
        PSXMotionMatrix b;
        psx_motion_blend_matrix(&r.prev, &r.cur, h->t, kMaxAngle, &b);
        uint32_t* c = cpu->cop2c;
        // The cast to uint16_t stops a negative low element from spreading its sign into the upper
        // half: -1 becomes 0xFFFF, not 0xFFFFFFFF.
        c[0] = uint16_t(b.m[0]) | uint32_t(uint16_t(b.m[1])) << 16;
        c[1] = uint16_t(b.m[2]) | uint32_t(uint16_t(b.m[3])) << 16;
        c[2] = uint16_t(b.m[4]) | uint32_t(uint16_t(b.m[5])) << 16;
        c[3] = uint16_t(b.m[6]) | uint32_t(uint16_t(b.m[7])) << 16;
        c[4] = uint32_t(int32_t(b.m[8]));
        for (int k = 0; k < 3; ++k) c[5 + k] = uint32_t(b.t[k]);
        h->stats.replayed++;
        return 1;
    }
    return 0;
}

}  // extern "C"
