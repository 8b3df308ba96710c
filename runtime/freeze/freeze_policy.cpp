// Wedge classification and the per-run dump policy: pure functions of their
// inputs, so each rule can be checked on its own.
#include "psx_freeze.h"

// Sorts a window of watchdog beats into a wedge kind and decides from the run of kinds when a dump
// is due. The classifier compares the oldest beat with the newest; the distinct-set functions
// count how many guest functions ran in between, which can rule out a spin. The dump policy is
// used in pairs: when observe returns 1 it has left a pending kind, and record_result has to
// follow to settle it.
extern "C" const char* freeze_wedge_kind_name(int kind) {
    switch (kind) {
    case WEDGE_HARD_FREEZE: return "hard_freeze";
    case WEDGE_REENTRY_STORM: return "reentry_storm";
    case WEDGE_SLOW_FRAMES: return "slow_frames";
    case WEDGE_FATAL: return "fatal";
    case WEDGE_SPIN_FREEZE: return "spin_freeze";
    default: return "unknown";
    }
}

extern "C" int freeze_wedge_classify(const FreezeWindowEntry* w, int n, int diversity, int (*mdec_recent)(uint32_t)) {
    if (!w || n < 2) return WEDGE_NONE;
    const FreezeWindowEntry& oldest = w[0];
    const FreezeWindowEntry& newest = w[n - 1];
    // Returning here also keeps frames above zero for the division below.
    if (newest.frame <= oldest.frame) return WEDGE_HARD_FREEZE;
    const uint64_t frames = newest.frame - oldest.frame;
    // A counter that went backwards counts as no re-entries instead of wrapping to a huge value.
    const uint64_t reentries = newest.exc_re > oldest.exc_re ? newest.exc_re - oldest.exc_re : 0;
    if (reentries / frames > 20000) return WEDGE_REENTRY_STORM;
    if (frames < 10) return WEDGE_SLOW_FRAMES;
    for (int i = 1; i < n; ++i)
        if (w[i].cur_fn != oldest.cur_fn || w[i].store_pc != oldest.store_pc || w[i].dirty_insns != oldest.dirty_insns)
            return WEDGE_NONE;
    // -1 means the diversity is unknown and still allows a spin, as do 1 to 8 functions.
    if (diversity >= 9 || diversity < -1 || diversity == 0) return WEDGE_NONE;
    // The clamp leaves room for the + 1 in 32 bits.
    if (mdec_recent && mdec_recent(uint32_t(frames < 4294967294ull ? frames : 4294967294ull) + 1)) return WEDGE_NONE;
    return WEDGE_SPIN_FREEZE;
}

extern "C" int freeze_distinct_add(FreezeDistinctSet* set, uint32_t value) {
    // Nine values fill the set; from then on it reports full without looking the value up.
    if (set->count > 8) return 1;
    for (uint32_t i = 0; i < set->count; ++i)
        if (set->values[i] == value) return 0;
    set->values[set->count++] = value;
    return set->count == 9 ? 1 : 0;
}

extern "C" int freeze_window_fn_diversity(uint64_t begin, uint64_t end, uint64_t oldest,
                                          int (*sample_fn)(uint64_t, uint32_t*, int*)) {
    uint64_t i = begin > oldest ? begin : oldest;
    if (i >= end || !sample_fn) return -1;
    FreezeDistinctSet set{};
    bool any = false;
    for (; i < end; ++i) {
        uint32_t fn = 0;
        int in_exc = 0;
        if (!sample_fn(i, &fn, &in_exc) || in_exc) continue;
        any = true;
        if (freeze_distinct_add(&set, fn) && set.count >= 9) return 9;
    }
    return any ? int(set.count) : -1;
}

namespace {

void close_episode(FreezeDumpPolicy* p) { p->quiet_beats = p->episode_kind = p->episode_active = 0; }

}  // namespace

extern "C" int freeze_dump_policy_observe(FreezeDumpPolicy* p, int kind, int fatal) {
    if (fatal) return 0;
    if (kind == WEDGE_NONE) {
        // Only 20 quiet beats in a row end an episode, since a wedge resets the count.
        if (p->episode_active && ++p->quiet_beats >= 20) close_episode(p);
        return 0;
    }
    if (kind != WEDGE_HARD_FREEZE && kind != WEDGE_REENTRY_STORM && kind != WEDGE_SLOW_FRAMES &&
        kind != WEDGE_SPIN_FREEZE)
        return 0;
    p->quiet_beats = 0;
    if (p->episode_active) {
        // Inside an open episode, only a change to a hard freeze passes.
        if (!(kind == WEDGE_HARD_FREEZE && p->episode_kind != WEDGE_HARD_FREEZE)) return 0;
        p->episode_kind = WEDGE_HARD_FREEZE;
    } else {
        p->episode_active = 1;
        p->episode_kind = uint32_t(kind);
    }
    const bool hard = kind == WEDGE_HARD_FREEZE;
    if (hard ? p->disabled_hard : p->disabled_other) {
        ++p->events_suppressed;
        return 0;
    }
    p->pending_kind = uint32_t(kind);
    return 1;
}

extern "C" void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok) {
    if (p->pending_kind == 0) return;
    const bool hard = p->pending_kind == WEDGE_HARD_FREEZE;
    if (ok) {
        (hard ? p->disabled_hard : p->disabled_other) = 1;
        ++p->dumps_written;
    } else {
        ++p->dumps_failed;
        uint32_t& failures = hard ? p->failures_hard : p->failures_other;
        if (++failures >= 3) (hard ? p->disabled_hard : p->disabled_other) = 1;
        // Closing the episode lets the next wedged beat open a new one and retry, until the third
        // failure disables the class.
        close_episode(p);
    }
    p->pending_kind = 0;
}
