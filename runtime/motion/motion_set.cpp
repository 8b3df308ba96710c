// Tracked guest transforms of the current and the previous guest frame,
// paired by address, type and identity, blended on request.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "motion/motion_internal.h"
#include "psx_motion.h"

using namespace motion_detail;

// Two slots take turns: cur is the frame being captured and cur ^ 1 the one before it. For each
// slot, valid says that a frame was begun in it, and sorted that its entries are ordered and free
// of duplicates. The pairs hold indices into both slots, so they mean something only until the
// next begin or invalidate.
struct PSXMotionSet {
    uint32_t capacity;
    PSXMotionEntry* entries[2];
    uint32_t count[2], tag[2], valid[2], sorted[2];
    uint32_t cur;
    uint32_t prev_finished;
    uint32_t (*pairs)[2];  // previous-slot index, current-slot index
    uint32_t pair_count, distance;
};

namespace {

bool entry_cmp(const PSXMotionEntry& a, const PSXMotionEntry& b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.type != b.type) return a.type < b.type;
    // std::sort does not keep equal elements in order, so the sequence must break the tie for
    // sort_merge to see captures of one place in order.
    return a.sequence < b.sequence;
}

// Sorts a slot and keeps the last capture of each address and type.
void sort_merge(PSXMotionSet* s, uint32_t slot) {
    if (s->sorted[slot]) return;
    PSXMotionEntry* e = s->entries[slot];
    const uint32_t n = s->count[slot];
    std::sort(e, e + n, entry_cmp);
    uint32_t out = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // The entries are compacted in place. Two captures of one address and type with sequences
        // 0 and 3 lie next to each other, and the later one overwrites the earlier.
        if (out > 0 && e[out - 1].address == e[i].address && e[out - 1].type == e[i].type) e[out - 1] = e[i];
        else e[out++] = e[i];
    }
    s->count[slot] = out;
    s->sorted[slot] = 1;
}

double dist3(const int32_t* a, const int32_t* b) {
    const double dx = double(a[0]) - b[0], dy = double(a[1]) - b[1], dz = double(a[2]) - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

int32_t wrap12(int32_t d) {
    // Brings a difference of 12-bit angles, 4096 to the turn, into -2047 to 2048, the shorter way
    // round. From 4000 to 100 the difference is -3900, which masks to 196: a small step forward
    // across zero.
    int32_t w = d & 0xFFF;
    return w > 2048 ? w - 4096 : w;
}

// Tells whether the change between two captures is small enough to blend. L limits distances and
// is infinite without a limit; A limits the angle between rotations.
bool pair_passes(const PSXMotionEntry& p, const PSXMotionEntry& c, double L, double A, double angle_limit) {
    auto rotation_ok = [&] {
        if (orthonormal(p.v) && orthonormal(c.v)) {
            const double angle = rotation_angle(p.v, c.v);
            // Without a limit A is pi, which two rotations of the same handedness never exceed,
            // while a rotation paired with a reflection gives 2 pi and fails.
            if (!std::isnan(angle)) return A >= angle;
        }
        // For matrices that are not orthonormal this is the same test by which blend_rotation
        // decides on its element-wise blend.
        for (int k = 0; k < 9; ++k)
            if (std::llabs(int64_t(p.v[k]) - c.v[k]) > 4096) return false;
        return true;
    };
    switch (c.type) {
    case PSX_MOTION_MATRIX: return dist3(p.t, c.t) <= L && rotation_ok();
    case PSX_MOTION_ROTATION: return rotation_ok();
    case PSX_MOTION_TRANSLATION: return dist3(p.t, c.t) <= L;
    case PSX_MOTION_VEC32:
    case PSX_MOTION_VEC16: return dist3(p.v, c.v) <= L;
    case PSX_MOTION_ANGLES: {
        // Turns radians into angle units: a limit of pi / 2 allows 1024. Without a limit 2048 lets
        // every wrapped difference pass.
        const double S = angle_limit > 0 ? angle_limit * 4096.0 / (2 * kPi) : 2048.0;
        for (int k = 0; k < 3; ++k)
            if (std::abs(wrap12(c.v[k] - p.v[k])) > S) return false;
        return true;
    }
    case PSX_MOTION_WORD: return std::fabs(double(c.v[0]) - p.v[0]) <= L;
    }
    return false;
}

// The blended values of a pair: nine values and a translation.
void blend_entry(const PSXMotionEntry& p, const PSXMotionEntry& c, double t, int32_t v[9], int32_t tr[3]) {
    // Starting from the current capture keeps whatever the type does not blend, such as the
    // rotation part of a tracked translation.
    std::memcpy(v, c.v, sizeof c.v);
    std::memcpy(tr, c.t, sizeof c.t);
    switch (c.type) {
    case PSX_MOTION_MATRIX:
    case PSX_MOTION_ROTATION:
        // The limit of 2 pi refuses nothing, as pair_passes has already judged the angle. A plain
        // rotation goes on into the translation step, where both captures hold zeros.
        blend_rotation(p.v, c.v, t, 2 * kPi, v);
        [[fallthrough]];
    case PSX_MOTION_TRANSLATION:
        for (int k = 0; k < 3; ++k) tr[k] = int32_t(round_away(p.t[k] + (double(c.t[k]) - p.t[k]) * t));
        break;
    case PSX_MOTION_VEC32:
    case PSX_MOTION_VEC16:
    case PSX_MOTION_WORD:
        for (int k = 0; k < 3; ++k) v[k] = int32_t(round_away(p.v[k] + (double(c.v[k]) - p.v[k]) * t));
        break;
    case PSX_MOTION_ANGLES:
        // Halfway from 4000 to 100 gives 4000 + 196 * 0.5 = 4098. Results can leave the range 0 to
        // 4095, and psx_motion_apply masks this one to 2.
        for (int k = 0; k < 3; ++k) v[k] = int32_t(round_away(p.v[k] + wrap12(c.v[k] - p.v[k]) * t));
        break;
    }
}

// The type decides how much is written, so out must have room for a PSXMotionMatrix, one 32-bit
// word or three of them. Short vectors and angles also come out as 32-bit values.
void export_value(int type, const int32_t v[9], const int32_t tr[3], void* out) {
    if (type == PSX_MOTION_MATRIX || type == PSX_MOTION_TRANSLATION || type == PSX_MOTION_ROTATION) {
        PSXMotionMatrix m{};
        for (int k = 0; k < 9; ++k) m.m[k] = int16_t(v[k]);
        if (type != PSX_MOTION_ROTATION)
            for (int k = 0; k < 3; ++k) m.t[k] = tr[k];
        std::memcpy(out, &m, sizeof m);
    } else if (type == PSX_MOTION_WORD) {
        std::memcpy(out, v, 4);
    } else {
        std::memcpy(out, v, 12);
    }
}

}  // namespace

extern "C" {

PSXMotionSet* psx_motion_set_create(uint32_t capacity) {
    if (capacity == 0) return nullptr;
    auto* s = static_cast<PSXMotionSet*>(std::calloc(1, sizeof(PSXMotionSet)));
    if (!s) return nullptr;
    s->capacity = capacity;
    // Zeroed memory is the empty state, with neither slot valid. One pair per current entry is the
    // most there can be, so pairs needs no more than capacity.
    s->entries[0] = static_cast<PSXMotionEntry*>(std::calloc(capacity, sizeof(PSXMotionEntry)));
    s->entries[1] = static_cast<PSXMotionEntry*>(std::calloc(capacity, sizeof(PSXMotionEntry)));
    s->pairs = static_cast<uint32_t(*)[2]>(std::calloc(capacity, sizeof(uint32_t[2])));
    if (!s->entries[0] || !s->entries[1] || !s->pairs) {
        // Whichever allocation failed is still null, and free accepts null, so a half-built set
        // can be destroyed the normal way.
        psx_motion_set_destroy(s);
        return nullptr;
    }
    return s;
}

void psx_motion_set_destroy(PSXMotionSet* s) {
    if (!s) return;
    std::free(s->entries[0]);
    std::free(s->entries[1]);
    std::free(s->pairs);
    std::free(s);
}

void psx_motion_invalidate(PSXMotionSet* s) {
    if (!s) return;
    // With both slots invalid, tracking is refused until the next begin, and pairs can form again
    // only after a second one.
    for (int k = 0; k < 2; ++k) s->valid[k] = s->count[k] = s->sorted[k] = 0;
    s->prev_finished = 0;
    s->pair_count = s->distance = 0;
}

void psx_motion_begin(PSXMotionSet* s, uint32_t tag) {
    if (!s) return;
    // Must be read before cur flips: it records whether the slot that now becomes the previous one
    // ever held a frame.
    s->prev_finished = s->valid[s->cur];
    s->cur ^= 1;
    s->count[s->cur] = 0;
    s->tag[s->cur] = tag;
    s->valid[s->cur] = 1;
    s->sorted[s->cur] = 0;
    // The old pairs index entries of slots that have just changed roles, so they are dropped at
    // once.
    s->pair_count = s->distance = 0;
}

int psx_motion_track(PSXMotionSet* s, int type, uint32_t address, uint32_t key) {
    // A full set refuses further captures and keeps those it has. Tracking before the first begin
    // is refused as well.
    if (!s || type < 1 || type > 7 || !s->valid[s->cur] || s->count[s->cur] >= s->capacity) return 0;
    PSXMotionEntry& e = s->entries[s->cur][s->count[s->cur]];
    e = PSXMotionEntry{};
    e.address = address;
    e.key = key;
    e.type = uint8_t(type);
    e.sequence = s->count[s->cur]++;
    // A new entry goes at the end, so the slot counts as unsorted until the next prepare.
    s->sorted[s->cur] = 0;
    auto half = [&](uint32_t a) { return int32_t(int16_t(psx_mod_read_half(a))); };
    switch (type) {
    case PSX_MOTION_MATRIX:
    // A translation also captures the rotation beside it, so that psx_motion_blend_at can return a
    // complete matrix.
    case PSX_MOTION_TRANSLATION: {
        PSXMotionMatrix m;
        psx_motion_read_matrix(address, &m);
        for (int k = 0; k < 9; ++k) e.v[k] = m.m[k];
        for (int k = 0; k < 3; ++k) e.t[k] = m.t[k];
        break;
    }
    case PSX_MOTION_VEC32:
        for (int k = 0; k < 3; ++k) e.v[k] = int32_t(psx_mod_read_word(address + 4 * k));
        break;
    case PSX_MOTION_VEC16:
    case PSX_MOTION_ANGLES:
        for (int k = 0; k < 3; ++k) e.v[k] = half(address + 2 * k);
        break;
    case PSX_MOTION_WORD: e.v[0] = int32_t(psx_mod_read_word(address)); break;
    case PSX_MOTION_ROTATION:
        for (int k = 0; k < 9; ++k) e.v[k] = half(address + 2 * k);
        break;
    }
    return 1;
}

// Matches the current frame with the previous one and leaves the pairs for psx_motion_apply and
// psx_motion_blend_at. The entry count in the statistics is taken after duplicates are merged.
uint32_t psx_motion_prepare(PSXMotionSet* s, const PSXMotionLimits* limits, PSXMotionStats* stats) {
    PSXMotionStats st{};
    if (!s || !s->valid[s->cur]) {
        if (stats) *stats = st;
        return 0;
    }
    const uint32_t cur = s->cur, prev = cur ^ 1;
    // Done before the early return below, so psx_motion_blend_at can use its binary search even
    // when there is no previous frame.
    sort_merge(s, cur);
    s->pair_count = s->distance = 0;
    st.entries = s->count[cur];
    // Unsigned subtraction survives the wrap of the tag: from 0xFFFFFFFF to 1 is 2. A tag that
    // went backwards gives a huge value, and d > 8 then refuses it.
    const uint32_t d = s->tag[cur] - s->tag[prev];
    if (!s->prev_finished || !s->valid[prev] || d == 0 || d > 8) {
        st.unmatched = st.entries;
        if (stats) *stats = st;
        return 0;
    }
    s->distance = d;
    sort_merge(s, prev);
    const double change = limits ? limits->max_change : 0;
    const double angle_limit = limits ? limits->max_angle_rad : 0;
    // The allowed distance grows with the tags passed: a max_change of 50 over d = 2 allows 100.
    // The angle limit is not scaled.
    const double L = change > 0 ? d * change : std::numeric_limits<double>::infinity();
    const double A = angle_limit > 0 ? angle_limit : kPi;
    const PSXMotionEntry* pe = s->entries[prev];
    const uint32_t np = s->count[prev];
    uint32_t j = 0;
    // Both slots are sorted by address and type, so j only moves forward and one pass finds all
    // matches. Pairs are added in rising order of i, on which the search in psx_motion_blend_at
    // relies.
    for (uint32_t i = 0; i < s->count[cur]; ++i) {
        const PSXMotionEntry& c = s->entries[cur][i];
        while (j < np && (pe[j].address < c.address || (pe[j].address == c.address && pe[j].type < c.type))) ++j;
        // A different key at the same address means another object now lives there, so the entry
        // counts as unmatched, not as rejected.
        if (j < np && pe[j].address == c.address && pe[j].type == c.type && pe[j].key == c.key) {
            if (pair_passes(pe[j], c, L, A, angle_limit)) {
                s->pairs[s->pair_count][0] = j;
                s->pairs[s->pair_count][1] = i;
                s->pair_count++;
            } else {
                st.rejected++;
            }
        } else {
            st.unmatched++;
        }
    }
    st.pairs = s->pair_count;
    st.distance = d;
    if (stats) *stats = st;
    return s->pair_count;
}

// Writes the blended values of the pairs into guest memory and leaves unpaired entries alone. It
// works from the captures, not from guest memory, so it can run several times in a frame with
// different t.
void psx_motion_apply(PSXMotionSet* s, double t) {
    if (!s) return;
    const uint32_t cur = s->cur, prev = cur ^ 1;
    for (uint32_t i = 0; i < s->pair_count; ++i) {
        const PSXMotionEntry& p = s->entries[prev][s->pairs[i][0]];
        const PSXMotionEntry& c = s->entries[cur][s->pairs[i][1]];
        int32_t v[9], tr[3];
        blend_entry(p, c, t, v, tr);
        const uint32_t a = c.address;
        switch (c.type) {
        case PSX_MOTION_MATRIX:
        case PSX_MOTION_TRANSLATION: {
            PSXMotionMatrix m{};
            for (int k = 0; k < 9; ++k) m.m[k] = int16_t(v[k]);
            for (int k = 0; k < 3; ++k) m.t[k] = tr[k];
            // A tracked translation passes 0 here, so the guest's rotation half-words stay as they
            // are.
            psx_motion_write_matrix(a, &m, c.type == PSX_MOTION_MATRIX);
            break;
        }
        case PSX_MOTION_VEC32:
            for (int k = 0; k < 3; ++k) psx_mod_write_word(a + 4 * k, uint32_t(v[k]));
            break;
        case PSX_MOTION_VEC16:
            for (int k = 0; k < 3; ++k) psx_mod_write_half(a + 2 * k, uint32_t(v[k]) & 0xFFFFu);
            break;
        case PSX_MOTION_ANGLES:
            for (int k = 0; k < 3; ++k) psx_mod_write_half(a + 2 * k, uint32_t(v[k]) & 0xFFFu);
            break;
        case PSX_MOTION_WORD: psx_mod_write_word(a, uint32_t(v[0])); break;
        case PSX_MOTION_ROTATION:
            for (int k = 0; k < 9; ++k) psx_mod_write_half(a + 2 * k, uint32_t(v[k]) & 0xFFFFu);
            break;
        }
    }
}

// Returns 1 for a blended value, 0 for the current capture without blending, and -1, with out
// untouched, if nothing is tracked there.
int psx_motion_blend_at(PSXMotionSet* s, int type, uint32_t address, double t, void* out) {
    if (!s || !out || !s->valid[s->cur]) return -1;
    const uint32_t cur = s->cur;
    const PSXMotionEntry* e = s->entries[cur];
    const uint32_t n = s->count[cur];
    if (!s->sorted[cur]) {
        // Not prepared since the last tracking: the latest capture, unblended.
        for (uint32_t i = n; i-- > 0;)
            if (e[i].address == address && e[i].type == type) {
                export_value(type, e[i].v, e[i].t, out);
                return 0;
            }
        return -1;
    }
    PSXMotionEntry key{};
    key.address = address;
    // The key holds only 8 bits of the type, so the check after the search compares with the full
    // value: type 257 would find an entry of type 1 and is then refused.
    key.type = uint8_t(type);
    const PSXMotionEntry* it = std::lower_bound(e, e + n, key, [](const PSXMotionEntry& a, const PSXMotionEntry& b) {
        return a.address != b.address ? a.address < b.address : a.type < b.type;
    });
    if (it == e + n || it->address != address || it->type != type) return -1;
    const uint32_t idx = uint32_t(it - e);
    // Pairs follow the current slot's order.
    uint32_t lo = 0, hi = s->pair_count;
    // Finds the first pair whose current index is not below idx. With no pairs lo stays 0 and the
    // capture is exported as it is.
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (s->pairs[mid][1] < idx) lo = mid + 1;
        else hi = mid;
    }
    if (lo < s->pair_count && s->pairs[lo][1] == idx) {
        int32_t v[9], tr[3];
        blend_entry(s->entries[cur ^ 1][s->pairs[lo][0]], *it, t, v, tr);
        export_value(type, v, tr, out);
        return 1;
    }
    export_value(type, it->v, it->t, out);
    return 0;
}

}  // extern "C"
