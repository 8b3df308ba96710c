// Idle skip: a polling loop that repeats with identical state is fast-
// forwarded by whole iterations up to the next device event.
#include "exec/idle_skip.h"

#include <cstdlib>
#include <cstring>

#include "exec/ls_shadow.h"
#include "exec/precise_slice.h"
#include "exec_deps.h"
#include "psx_dispatch.h"

extern "C" {

// Minus one means not asked yet: the first psx_idle_skip_is_enabled call that gets past the
// netplay and self-check test reads PSX_IDLE_SKIP and stores 0 or 1 here.
int g_idle_skip_enabled = -1;
int g_idle_skip_ext = -1;
int g_idle_note_suppress = 0;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_pc = 0;
uint32_t g_idle_skip_last_quantum = 0;
int g_psx_netplay_active = 0;
int g_psx_selfcheck_active = 0;

}  // extern "C"

namespace {

uint32_t s_idle_pc = 0;
bool s_idle_have_snap = false;
uint32_t s_idle_gpr[32];
uint32_t s_idle_hi = 0, s_idle_lo = 0;
uint64_t s_idle_last_cycle = 0;
uint64_t s_idle_last_stores = 0;
uint64_t s_idle_last_mmio = 0;
// All ones stands for no store in the iteration; it cannot match a real one, since accepted
// addresses are word-aligned.
uint32_t s_idle_store_addr = 0xFFFFFFFFu;
int32_t s_idle_store_val = 0;
uint32_t s_idle_quantum = 0;
// -2 means no usable pattern, -1 that no register changed, and 1 to 31 names the one register that
// counts down.
int32_t s_idle_progress_reg = -2;
int32_t s_idle_progress_delta = 0;
bool s_idle_mem_progress = false;
uint32_t s_idle_streak = 0;
// Checks at other addresses seen in the current iteration, and the same count for the one before;
// a steady loop has equal counts.
uint32_t s_idle_edges = 0, s_idle_iter_edges = 0;
uint32_t s_idle_sites[16];
int s_idle_site_count = 0;
void (*s_idle_host_write)(uint32_t, uint32_t) = nullptr;
// Dummies keep the three tracker pointers non-null, so the check can write and read through them
// before a tracker is set.
int s_dummy_track = 0;
uint32_t s_dummy_addr = 0, s_dummy_val = 0;
int* s_track = &s_dummy_track;
uint32_t* s_last_addr = &s_dummy_addr;
uint32_t* s_last_val = &s_dummy_val;
bool s_tracker_installed = false;

void reset_pattern() {
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_reg = -2;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = false;
}

void snapshot(const CPUState* ctx) {
    std::memcpy(s_idle_gpr, ctx->r, sizeof(s_idle_gpr));
    s_idle_hi = ctx->hi;
    s_idle_lo = ctx->lo;
}

bool site_listed(uint32_t pc) {
    for (int i = 0; i < s_idle_site_count; ++i)
        if (s_idle_sites[i] == pc) return true;
    return false;
}

}  // namespace

extern "C" {

// Zero never matches a checked address, so the next check takes its own pc as the new anchor.
void psx_idle_skip_reset_observation(void) {
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = false;
    s_idle_edges = 0;
}

int psx_idle_skip_is_enabled(void) {
    if (g_psx_netplay_active || g_psx_selfcheck_active) return 0;
    if (g_idle_skip_enabled < 0) {
        const char* v = std::getenv("PSX_IDLE_SKIP");
        g_idle_skip_enabled = (v && v[0] == '1') ? 1 : 0;
    }
    return g_idle_skip_enabled;
}

void psx_idle_skip_set_host_writer(void (*fn)(uint32_t, uint32_t)) { s_idle_host_write = fn; }

void psx_idle_skip_set_store_tracker(int* track, uint32_t* last_addr, uint32_t* last_val) {
    s_tracker_installed = track && last_addr && last_val;
    s_track = track ? track : &s_dummy_track;
    s_last_addr = last_addr ? last_addr : &s_dummy_addr;
    s_last_val = last_val ? last_val : &s_dummy_val;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, int n) {
    s_idle_site_count = 0;
    if (!sites || n < 0) return;
    for (int i = 0; i < n && s_idle_site_count < 16; ++i) s_idle_sites[s_idle_site_count++] = sites[i];
}

uint32_t devices_cycles_to_next_idle_event(void) {
    // The devices count from their last service: bring them to now first,
    // so the distance needs no correction for the cycles since.
    psx_devices_mmio_sync();
    uint32_t d = interrupts_cycles_to_vblank();
    static const PsxDeviceId kDev[] = {PSX_DEV_TIMERS, PSX_DEV_CDROM, PSX_DEV_DMA, PSX_DEV_SIO};
    for (PsxDeviceId id : kDev) {
        const PsxDeviceRow* row = psx_mmio_device(id);
        uint32_t (*distance)(uint32_t) = nullptr;
        // A device's own idle distance is preferred; a row without one falls back to its plain
        // event distance, and a row with neither sets no limit.
        if (row) distance = row->cycles_to_idle_event ? row->cycles_to_idle_event : row->cycles_to_event;
        if (distance) {
            const uint32_t c = distance(i_mask);
            if (c < d) d = c;
        }
    }
    // Bit 9 is the SPU interrupt: while it is masked, the sample event does not limit the
    // distance.
    if (i_mask & (1u << 9)) {
        const uint32_t c = psx_spu_sample_event_cycles_to_next();
        if (c < d) d = c;
    }
    return d ? d : 1;
}

// Watches one anchor address. The first check at it only arms it, the second takes a register
// snapshot, and the third records the pattern with streak 1. With each later iteration alike, the
// streak reaches 3 at the fifth check and the sixth skips. Any device access or unaccepted store
// starts the anchor over.
void psx_idle_note_check(CPUState* ctx, uint32_t pc) {
    if (g_idle_skip_enabled == 0) return;  // the common case: off
    if (g_ls_replay_active || g_psx_netplay_active || g_psx_selfcheck_active || !psx_idle_skip_is_enabled() ||
        g_idle_note_suppress)
        return;
    if (pc == 0 || psx_get_in_exception() || g_psx_call_bail || g_precise_mode || g_ls_mode != 0) {
        psx_idle_skip_reset_observation();
        return;
    }
    if (g_idle_skip_ext < 0) {
        const char* v = std::getenv("PSX_IDLE_SKIP_EXT");
        g_idle_skip_ext = (v && v[0] == '1') ? 1 : 0;
    }
    const bool store_mode = s_tracker_installed && s_idle_host_write && g_idle_skip_ext == 1;
    *s_track = store_mode ? 1 : 0;
    const uint64_t stores = g_guest_store_count;
    const uint64_t mmio = g_mmio_access_count;
    bool store_loop = false;
    if (store_mode && site_listed(s_idle_pc ? s_idle_pc : pc)) {
        if (s_idle_pc != 0 && pc != s_idle_pc) {
            // Up to eight checks elsewhere in the loop are counted and passed over; a ninth, or a
            // device access, moves the anchor to the current pc.
            if (s_idle_edges < 8 && mmio == s_idle_last_mmio) {
                ++s_idle_edges;
                return;
            }
        }
        store_loop = true;
    }
    const uint64_t new_stores = stores - s_idle_last_stores;
    uint32_t st_addr = 0xFFFFFFFFu;
    int32_t st_val = 0;
    bool restart = false;
    if (new_stores != 0) {
        const uint32_t a = *s_last_addr;
        const uint32_t phys = a & 0x1FFFFFFFu;
        // Only an aligned address in the low 8 MB of physical space or the 1 KB scratchpad may be
        // the counter, because the skip later writes it back through the host writer.
        const bool ok_addr = (a & 3) == 0 && (phys < 0x800000u || (phys >= 0x1F800000u && phys < 0x1F800400u));
        if (store_loop && new_stores == 1 && ok_addr) {
            st_addr = a;
            st_val = int32_t(*s_last_val);
        } else {
            restart = true;
        }
    }
    const uint64_t now = psx_get_cycle_count();
    if (!restart && pc == s_idle_pc && s_idle_have_snap && mmio == s_idle_last_mmio) {
        int changed = 0, which = -1;
        for (int r = 1; r < 32; ++r)
            if (ctx->r[r] != s_idle_gpr[r]) {
                ++changed;
                which = r;
            }
        int32_t preg, pdelta = 0;
        if (ctx->hi != s_idle_hi || ctx->lo != s_idle_lo)
            preg = -2;
        else if (changed == 0)
            preg = -1;
        else if (changed == 1 && ctx->r[which] == s_idle_gpr[which] - 1) {
            preg = which;
            pdelta = -1;
        } else
            preg = -2;
        bool mem_progress = false;
        bool broken = false;
        if (st_addr == 0xFFFFFFFFu) {
            if (s_idle_store_addr != 0xFFFFFFFFu) preg = -2;
        } else {
            // A counter in memory must keep its address, drop by one and stay at 2 or more; after
            // 10 the next store must be 9. A register that counts as well must hold the value just
            // stored.
            if (st_addr != s_idle_store_addr || st_val < 2 || st_val != s_idle_store_val - 1 ||
                (preg >= 0 && int32_t(ctx->r[preg]) != st_val))
                broken = true;
            mem_progress = true;
        }
        const uint64_t q64 = now - s_idle_last_cycle;
        bool skip = false;
        if (broken || preg == -2 || q64 < 1 || q64 > 0x8000) {
            reset_pattern();
        } else {
            const uint32_t q = uint32_t(q64);
            if (q == s_idle_quantum && preg == s_idle_progress_reg && pdelta == s_idle_progress_delta &&
                mem_progress == s_idle_mem_progress && s_idle_edges == s_idle_iter_edges) {
                if (s_idle_streak > 999999) {
                    skip = true;
                } else {
                    skip = s_idle_streak >= 3;
                    ++s_idle_streak;
                }
            } else {
                s_idle_quantum = q;
                s_idle_progress_reg = preg;
                s_idle_progress_delta = pdelta;
                s_idle_mem_progress = mem_progress;
                s_idle_streak = 1;
            }
        }
        // The baseline moves to this iteration before the decision, so each early return below
        // still leaves the next check something to compare with.
        s_idle_store_addr = st_addr;
        s_idle_store_val = st_val;
        s_idle_iter_edges = s_idle_edges;
        snapshot(ctx);
        const uint32_t edges = s_idle_edges;
        s_idle_edges = 0;
        s_idle_last_cycle = now;
        s_idle_last_stores = stores;
        s_idle_last_mmio = mmio;
        if (!skip) return;
        if (edges && !s_idle_mem_progress) return;
        uint64_t d = devices_cycles_to_next_idle_event();
        const uint32_t q = s_idle_quantum;
        if (d <= q) return;
        // With 1000 cycles to the event and 300 per iteration, a loop without inner checks skips
        // (1000 + 299) / 300 = 4 and lands past the event at 1200; one with them skips 999 / 300 =
        // 3 and stops short at 900.
        uint64_t n = edges ? (d - 1) / q : (d + q - 1) / q;
        if (s_idle_progress_reg >= 0) {
            const uint32_t v = ctx->r[s_idle_progress_reg];
            // The counter may go down to 1 but not to 0, so the loop runs its own last pass: at 3,
            // at most 2 iterations are skipped.
            const uint64_t cap = v ? v - 1 : 0;
            if (n > cap) n = cap;
        }
        if (s_idle_mem_progress) {
            const uint64_t cap = s_idle_store_val < 2 ? 0 : uint64_t(s_idle_store_val) - 1;
            if (n > cap) n = cap;
        }
        // Too long a jump is dropped, not shortened, which also keeps the product within the 32
        // bits passed on below.
        if (n == 0 || n * q > 1200000) return;
        if (s_idle_progress_reg >= 0) ctx->r[s_idle_progress_reg] -= uint32_t(n);
        // Uses the value from before the skip; the baseline copy is lowered by n further down, so
        // the next real store is again one less.
        if (s_idle_mem_progress) s_idle_host_write(s_idle_store_addr, uint32_t(s_idle_store_val - int32_t(n)));
        ++g_idle_skip_count;
        g_idle_skip_cycles += n * q;
        g_idle_skip_last_pc = pc;
        g_idle_skip_last_quantum = q;
        psx_advance_cycles(uint32_t(n * q));
        // The quantum and pattern stay, so the count alone starts again and the fourth matching
        // check from here can skip.
        s_idle_streak = 0;
        snapshot(ctx);
        if (!s_idle_mem_progress) s_idle_store_addr = 0xFFFFFFFFu;
        s_idle_store_val -= int32_t(n);
        s_idle_have_snap = true;
        s_idle_last_cycle = psx_get_cycle_count();
        s_idle_last_stores = g_guest_store_count;
        s_idle_last_mmio = g_mmio_access_count;
        return;
    }
    if (!restart && pc == s_idle_pc && mmio == s_idle_last_mmio) {
        snapshot(ctx);
        s_idle_store_addr = st_addr;
        s_idle_store_val = st_val;
        s_idle_iter_edges = s_idle_edges;
        reset_pattern();
        s_idle_have_snap = true;
        s_idle_edges = 0;
        s_idle_last_cycle = now;
        s_idle_last_stores = stores;
        return;
    }
    s_idle_pc = pc;
    reset_pattern();
    s_idle_have_snap = false;
    s_idle_store_addr = 0xFFFFFFFFu;
    s_idle_last_mmio = mmio;
    s_idle_edges = 0;
    s_idle_last_cycle = now;
    s_idle_last_stores = stores;
}

}  // extern "C"
