// BIOS high-level emulation: the boot skip and the B0 event calls.
#include "exec/bios_hle.h"

#include <initializer_list>

#include "exec/fntrace.h"
#include "exec_deps.h"
#include "psx_dispatch.h"

namespace {

// Performs kernel event calls in host code and cuts the boot shell short, letting the BIOS run
// whatever it does not take over. psx_bios_hle_configure installs bios_hle_dispatch as the hook
// only when a feature is on, and each feature needs an address from the active BIOS image. The
// dispatcher works directly on the event blocks in guest RAM, so BIOS code and host code share one
// event state. What passes through the call vectors is logged in a ring that folds repeats
// together and is read back by sequence number.
int s_call_hle_on = 0;
int s_boot_skip_on = 0;
bool s_shell_skipped = false;

constexpr uint32_t kRingSize = 16384;
PsxHleRecord s_ring[kRingSize];
uint64_t s_ring_seq = 0;

uint32_t thread_word(CPUState* ctx) {
    const uint32_t p = ctx->read_word(0xA0000108u);
    // Before the kernel has set the pointer up it may be zero or lie outside RAM; both give 0
    // instead of a read somewhere else. The mask drops the segment bits, so 0x80001000 and
    // 0xA0001000 are judged alike.
    if (p == 0 || (p & 0x1FFFFFFFu) >= g_psx_ram_size) return 0;
    return ctx->read_word(p);
}

void hle_record(CPUState* ctx, uint32_t vector, uint32_t fn, uint8_t outcome, uint32_t result) {
    const uint64_t now = psx_get_cycle_count();
    const uint32_t tw = thread_word(ctx);
    const uint8_t exc = psx_get_in_exception() ? 1 : 0;
    // Looking back eight records lets a game that polls a few events in turn raise repeat counts
    // instead of flushing the ring. A merge needs the same arguments, return address, result,
    // thread and exception state, and it does not advance s_ring_seq.
    const uint64_t look = s_ring_seq < 8 ? s_ring_seq : 8;
    for (uint64_t i = 1; i <= look; ++i) {
        PsxHleRecord& r = s_ring[(s_ring_seq - i) % kRingSize];
        if (r.vector == vector && r.function == fn && r.outcome == outcome && r.a0 == ctx->r[4] &&
            r.a1 == ctx->r[5] && r.a2 == ctx->r[6] && r.a3 == ctx->r[7] && r.ra == ctx->r[31] && r.result == result &&
            r.thread_word == tw && r.in_exception == exc) {
            ++r.repeat;
            r.last_cycle = now;
            return;
        }
    }
    PsxHleRecord& r = s_ring[s_ring_seq % kRingSize];
    r = PsxHleRecord{};
    r.seq = s_ring_seq;
    r.first_cycle = r.last_cycle = now;
    r.vector = vector;
    r.function = fn;
    r.a0 = ctx->r[4];
    r.a1 = ctx->r[5];
    r.a2 = ctx->r[6];
    r.a3 = ctx->r[7];
    r.ra = ctx->r[31];
    r.result = result;
    r.repeat = 1;
    r.thread_word = tw;
    r.outcome = outcome;
    r.in_exception = exc;
    ++s_ring_seq;
}

// What the shell leaves in the GPU when its intro ends, for a game started
// without it: the display it sets up (640 x 480 interlaced in the video
// standard of the region letter it reads from the ROM, the display window,
// the drawing area) switched on. A game reads the same GPU status either way.
void shell_display_handover(CPUState* ctx) {
    const uint32_t region = ctx->read_word(0xBFC7FF50u) >> 16 & 0xFF;
    // The region letter is the byte at 0xBFC7FF52. An 'E' sets the PAL bit, making the mode word
    // 0x0800002F; any other letter sends 0x08000027.
    const uint32_t pal = region == 'E' ? 8u : 0u;
    // The first word resets the GPU and blanks the display, so it must precede the settings it
    // would wipe. The display is switched on last, after the mode, window and drawing area are
    // set.
    for (uint32_t gp1 : {0x00000000u, 0x08000027u | pal, 0x06C60260u, 0x0703FC10u, 0x05000800u})
        ctx->write_word(0x1F801814u, gp1);
    for (uint32_t gp0 : {0xE3000000u, 0xE4077E7Fu, 0xE5000000u}) ctx->write_word(0x1F801810u, gp0);
    ctx->write_word(0x1F801814u, 0x03000000u);
}

void charge(uint32_t cost) {
    const uint32_t scaled = psx_gcs_scale(cost);
    if (scaled) psx_advance_cycles(scaled);
}

// Size of one event block. As used below, the class is at +0, state at +4, spec at +8, mode at +12
// and handler at +16. State 0 is free, 0x1000 disabled, 0x2000 enabled and 0x4000 delivered but
// not yet tested.
constexpr uint32_t kEvcbSize = 28;

}  // namespace

extern "C" {

int g_psx_hle_phase = 0;

void psx_bios_hle_configure(int call_hle, int boot_skip) {
    // A feature that is asked for stays off when the active image lacks the address it depends on.
    s_call_hle_on = (call_hle && psx_bios_image.deliver_event_ret != 0) ? 1 : 0;
    s_boot_skip_on = (boot_skip && psx_bios_image.shell_entry_phys != 0) ? 1 : 0;
    s_shell_skipped = false;
    g_psx_bios_hle_hook = (s_call_hle_on || s_boot_skip_on) ? bios_hle_dispatch : nullptr;
}

PsxBiosHlePlanOut* psx_bios_hle_plan(PsxBiosHlePlanOut* out, const PsxBiosHlePlanIn* in) {
    if (!out) return out;
    *out = PsxBiosHlePlanOut{};
    if (!in) return out;
    if (in->call_hle_wanted) {
        if (in->call_anchor_present)
            out->call_hle = 1;
        else
            out->call_hle_unavailable = 1;
    }
    // An explicit fast boot overrides keep_intro, while wanting call emulation alone respects it.
    // With the game start unknown, neither boot_skip nor boot_skip_unavailable is set.
    if (((in->call_hle_wanted && !in->keep_intro) || in->fast_boot_wanted) && in->game_start_known) {
        if (in->shell_anchor_present)
            out->boot_skip = 1;
        else
            out->boot_skip_unavailable = 1;
    }
    return out;
}

// Returns 1 when the call has been carried out here and the BIOS routine must not run, 0 when it
// must. The function number comes in r9, as the BIOS calling convention has it.
int bios_hle_dispatch(CPUState* ctx, uint32_t phys) {
    if (phys == 0xA0 || phys == 0xC0) {
        hle_record(ctx, phys, ctx->r[9], 0, 0);
        return 0;
    }
    if (phys == 0xB0) {
        const uint32_t f = ctx->r[9];
        const uint32_t d = s_call_hle_on ? ctx->read_word(0xA0000120u) : 0;
        const uint32_t s = d ? ctx->read_word(0xA0000124u) : 0;
        // Falls back to the BIOS while the kernel has no usable event table. The upper bound is
        // one byte short of 4097 blocks (4097 * 28 = 114716), so n lies between 1 and 4096.
        if (!s_call_hle_on || d == 0 || s < kEvcbSize || s > 114715) {
            hle_record(ctx, 0xB0, f, 0, 0);
            return 0;
        }
        const uint32_t n = s / kEvcbSize;
        // Copied up front, because a callback run by DeliverEvent can change these registers while
        // the scan still compares against a0 and a1.
        const uint32_t a0 = ctx->r[4], a1 = ctx->r[5], a2 = ctx->r[6], a3 = ctx->r[7];
        auto blk = [&](uint32_t i) { return d + i * kEvcbSize; };
        uint32_t cost;
        switch (f) {
            case 7: {  // DeliverEvent
                // The scan goes on after a match, since several blocks may wait for the same class
                // and spec.
                for (uint32_t i = 0; i < n; ++i) {
                    const uint32_t b = blk(i);
                    if (ctx->read_word(b + 4) != 0x2000 || ctx->read_word(b) != a0 || ctx->read_word(b + 8) != a1)
                        continue;
                    const uint32_t mode = ctx->read_word(b + 12);
                    const uint32_t fn = ctx->read_word(b + 16);
                    if (mode == 0x1000 && fn != 0) {
                        const uint32_t ra = ctx->r[31];
                        // The phase is saved rather than zeroed afterwards, since a callback may
                        // itself deliver an event and come back through here.
                        const int phase = g_psx_hle_phase;
                        ctx->r[31] = psx_bios_image.deliver_event_ret;
                        g_psx_hle_phase = 3;
                        psx_dispatch_call(ctx, fn, psx_bios_image.deliver_event_ret);
                        g_psx_hle_phase = phase;
                        ctx->r[31] = ra;
                    } else if (mode == 0x2000) {
                        ctx->write_word(b + 4, 0x4000);
                    }
                }
                ctx->r[2] = 0;
                cost = 12 * n + 36;
                break;
            }
            case 8: {  // OpenEvent
                uint32_t i = 0;
                for (; i < n; ++i)
                    if (ctx->read_word(blk(i) + 4) == 0) break;
                if (i < n) {
                    const uint32_t b = blk(i);
                    ctx->write_word(b, a0);
                    ctx->write_word(b + 8, a1);
                    ctx->write_word(b + 12, a2);
                    ctx->write_word(b + 16, a3);
                    ctx->write_word(b + 4, 0x1000);
                    // The handle carries the slot in its low 16 bits: slot 3 gives 0xF1000003, and
                    // the other calls get 3 back with a0 & 0xFFFF. The block starts disabled, so
                    // nothing is delivered to it before EnableEvent.
                    ctx->r[2] = 0xF1000000u | i;
                    cost = 6 * (i + 1) + 40;
                } else {
                    ctx->r[2] = 0xFFFFFFFFu;
                    cost = 6 * n + 40;
                }
                break;
            }
            case 9:  // CloseEvent
                ctx->write_word(blk(a0 & 0xFFFF) + 4, 0);
                ctx->r[2] = 1;
                cost = 36;
                break;
            case 11: {  // TestEvent
                const uint32_t b = blk(a0 & 0xFFFF);
                if (ctx->read_word(b + 4) == 0x4000) {
                    // Testing consumes the delivery and arms the event again, so a second test
                    // returns 0 until the next one arrives.
                    ctx->write_word(b + 4, 0x2000);
                    ctx->r[2] = 1;
                } else {
                    ctx->r[2] = 0;
                }
                cost = 40;
                break;
            }
            case 12:  // EnableEvent
            case 13: {  // DisableEvent
                const uint32_t b = blk(a0 & 0xFFFF);
                // A free block stays free. Enabling an event that was delivered but not tested
                // also drops that delivery.
                if (ctx->read_word(b + 4) != 0) ctx->write_word(b + 4, f == 12 ? 0x2000 : 0x1000);
                ctx->r[2] = 1;
                cost = 40;
                break;
            }
            default:
                // Leaves before charge(), as the BIOS routine will spend its own time.
                hle_record(ctx, 0xB0, f, 0, 0);
                return 0;
        }
        charge(cost);
        hle_record(ctx, 0xB0, f, 1, ctx->r[2]);
        return 1;
    }
    if (psx_bios_image.shell_entry_phys != 0 && phys == psx_bios_image.shell_entry_phys && s_boot_skip_on &&
        !s_shell_skipped && !fntrace_is_game_started()) {
        // The skip happens once per configuration or loaded state; a later entry at the same
        // address runs the real shell.
        s_shell_skipped = true;
        shell_display_handover(ctx);
        ctx->r[2] = 0;
        hle_record(ctx, phys, 0, 2, 0);
        return 1;
    }
    return 0;
}

// A loaded state carries its own boot: its shell has not been skipped in
// this process yet, as in a new run loading the same state. A process that
// had already skipped its own shell would otherwise run the real shell
// when a state saved before it resumes, and end the boot elsewhere.
void psx_bios_hle_after_state_load(void) { s_shell_skipped = false; }

int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip_on; }
int psx_bios_hle_boot_turbo_active(void) { return s_boot_skip_on && !fntrace_is_game_started(); }
const char* psx_bios_hle_backend_name(void) {
    return s_call_hle_on ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}
uint64_t psx_hle_ring_seq(void) { return s_ring_seq; }
const PsxHleRecord* psx_hle_ring_entry(uint64_t seq) {
    // Only the newest 16384 records exist. With s_ring_seq at 20000, sequence numbers 3616 to
    // 19999 are found. The pointer refers to a live slot, which later calls may update or reuse.
    if (seq >= s_ring_seq || s_ring_seq - seq > kRingSize) return nullptr;
    return &s_ring[seq % kRingSize];
}

}  // extern "C"
