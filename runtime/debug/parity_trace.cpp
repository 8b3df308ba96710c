// The parity trace and the device-event trace (see psx_parity_trace.h).
// Everything runs on the emulation thread; disarmed, the runtime's hook
// pointers are null and nothing here is reached.
#include "psx_parity_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_crash_sources.h"
#include "psx_cycles.h"
#include "psx_frame_count.h"
#include "psx_irq.h"

// These are declarations only: the one-line form of extern "C" without an initialiser does not
// define the pointers. parity_trace_arm sets and clears both.
extern "C" void (*g_psx_parity_on_dispatch)(CPUState* ctx, uint32_t pc);
extern "C" void (*g_psx_parity_on_thread_switch)(CPUState* ctx, uint32_t target_tcb);

namespace {

// A watched thread of 0 records every thread, and a trigger of 0 never freezes the trace.
uint32_t s_watched_tcb = 0, s_trigger = 0;
// Byte offsets from the watched thread's address to the two words stored as epc and state in each
// entry.
int s_epc_off = 136, s_state_off = 0;
// Guest addresses to sample; a 0 marks an empty slot, which is neither read nor matched against
// writes.
uint32_t s_watch[PARITY_WATCH_MAX];
int s_watch_count = 0;
// The last writer seen for each watched word: index i here belongs to s_watch[i], so changing the
// watch list must clear these tables.
uint32_t s_wpc[PARITY_WATCH_MAX], s_wframe[PARITY_WATCH_MAX], s_wtcb[PARITY_WATCH_MAX];
uint64_t s_wcycle[PARITY_WATCH_MAX];
int s_armed = 0;
// Set when the trigger is recorded and cleared by parity_trace_reset alone; disarming and arming
// again does not resume recording.
bool s_frozen = false;
// Thread found by the latest record call. Writes carry no thread of their own and are credited to
// this one.
uint32_t s_last_current_tcb = 0;

ParityEntry s_ring[PARITY_RING];
// Counts entries ever recorded and never wraps to the ring size; the slot is this number modulo
// PARITY_RING.
uint64_t s_seq = 0;

DeviceEvent s_dev[DEVICE_TRACE_RING];
uint64_t s_dev_seq = 0;
int s_dev_armed = 0;

uint32_t host_frame() { return uint32_t(s_frame_count); }
uint64_t host_cycle() { return psx_cycle_count; }

void clear_writers() {
    std::memset(s_wpc, 0, sizeof s_wpc);
    std::memset(s_wcycle, 0, sizeof s_wcycle);
    std::memset(s_wframe, 0, sizeof s_wframe);
    std::memset(s_wtcb, 0, sizeof s_wtcb);
}

void copy_writers(ParityEntry& e) {
    std::memcpy(e.wwpc, s_wpc, sizeof s_wpc);
    std::memcpy(e.wwcy, s_wcycle, sizeof s_wcycle);
    std::memcpy(e.wwf, s_wframe, sizeof s_wframe);
    std::memcpy(e.wwt, s_wtcb, sizeof s_wtcb);
}

// Tests the half-open byte range [lo, hi) against the four bytes of a watched word. With a word at
// 0x1000, a byte store at 0x1003 gives 0x1003 < 0x1004 and 0x1000 < 0x1004, a hit; one at 0x1004
// misses.
bool overlaps_watch(int i, uint32_t lo, uint32_t hi) {
    if (i >= s_watch_count || !s_watch[i]) return false;
    // Dropping the top three bits makes cached and uncached aliases compare equal: 0x801FEB78
    // becomes 0x001FEB78.
    const uint32_t w = s_watch[i] & 0x1FFFFFFFu;
    return lo < w + 4 && w < hi;
}

// Copies the newest entries, oldest of them first, and returns how many. With total 10, capacity 8
// and max 3 it reads indices 7, 8 and 9, which are slots 7, 0 and 1.
template <class T>
unsigned copy_newest(const T* ring, uint64_t total, unsigned capacity, T* out, unsigned max) {
    if (!out || !max) return 0;
    uint64_t n = max;
    if (n > capacity) n = capacity;
    if (n > total) n = total;
    for (uint64_t i = 0; i < n; ++i) out[i] = ring[(total - n + i) % capacity];
    return unsigned(n);
}

// Guest words for the trace: RAM and scratchpad only, read past every hook.
uint32_t read_guest(void*, uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    // Accepts the first 8 MB and the 1 KB from 0x1F800000, and rounds the address down to a word.
    // Any other address yields 0 without a bus read.
    if (phys < 0x800000u || (phys & 0x1FFFFC00u) == 0x1F800000u) return psx_read_word_raw(address & ~3u);
    return 0;
}

// The dispatched pc is passed as the target too, so a trigger set to a code address matches when
// that address is dispatched.
void on_dispatch(CPUState* ctx, uint32_t pc) {
    parity_trace_record(0, pc, ctx ? ctx->r[31] : 0, ctx ? ctx->r[29] : 0, pc, read_guest, nullptr);
}

// ChangeThread (SYSCALL 3): kind 1 with the target thread.
void on_thread_switch(CPUState* ctx, uint32_t target) {
    // Here the target is a thread address, and the same trigger value is compared with it.
    parity_trace_record(1, ctx ? ctx->pc : 0, ctx ? ctx->r[31] : 0, ctx ? ctx->r[29] : 0, target, read_guest, nullptr);
}

void on_write(uint32_t offset, uint32_t size, uint32_t pc) { parity_trace_note_write(offset, size, pc); }

void on_irq(int line, int source) { device_trace_note(unsigned(line), uint32_t(source)); }

// While the trace is armed every guest store goes through the CPU's
// callbacks, where the bus notes writes; the short inline RAM path that
// skips them is taken only while the callbacks are the bus's own.
void parity_store_word(uint32_t address, uint32_t value) { psx_write_word(address, value); }

// Swaps the callback only when it holds the function expected for that direction, so any other
// callback installed there stays in place. Without a CPU state nothing is changed.
void route_stores(bool through_trace) {
    CPUState* cpu = debug_cpu_ptr;
    if (!cpu) return;
    if (through_trace && cpu->write_word == psx_write_word) cpu->write_word = parity_store_word;
    if (!through_trace && cpu->write_word == parity_store_word) cpu->write_word = psx_write_word;
}

}  // namespace

// Replaces the whole setup without arming the trace or clearing recorded entries. A null watch
// list leaves every slot zero, whatever the count says.
extern "C" void parity_trace_config(uint32_t watched_tcb, uint32_t trigger, int epc_off, int state_off,
                                    const uint32_t* watch, int watch_count) {
    s_watched_tcb = watched_tcb;
    s_trigger = trigger;
    s_epc_off = epc_off;
    s_state_off = state_off;
    s_watch_count = watch_count < 0 ? 0 : watch_count > PARITY_WATCH_MAX ? PARITY_WATCH_MAX : watch_count;
    // Old writers belong to the previous addresses and would be credited to the new ones.
    clear_writers();
    std::memset(s_watch, 0, sizeof s_watch);
    if (watch)
        for (int i = 0; i < s_watch_count; ++i) s_watch[i] = watch[i];
}

// Fills at most max addresses but returns the full configured count, so a caller can tell that its
// array was too short.
extern "C" int parity_trace_settings(uint32_t* watched_tcb, uint32_t* trigger, uint32_t* watch, int max) {
    if (watched_tcb) *watched_tcb = s_watched_tcb;
    if (trigger) *trigger = s_trigger;
    for (int i = 0; watch && i < s_watch_count && i < max; ++i) watch[i] = s_watch[i];
    return s_watch_count;
}

// Installs or removes the three hooks and reroutes word stores together. Entries, settings and a
// freeze survive both directions.
extern "C" void parity_trace_arm(int on) {
    s_armed = on != 0;
    g_psx_parity_on_dispatch = s_armed ? on_dispatch : nullptr;
    g_psx_parity_on_thread_switch = s_armed ? on_thread_switch : nullptr;
    g_parity_trace_note_write = s_armed ? on_write : nullptr;
    route_stores(s_armed);
}

extern "C" int parity_trace_is_armed(void) { return s_armed; }
extern "C" int parity_trace_is_frozen(void) { return s_frozen ? 1 : 0; }
extern "C" uint64_t parity_trace_total(void) { return s_seq; }

// Empties the ring and lifts a freeze; the settings and the armed state stay, so an armed trace
// starts recording again at once.
extern "C" void parity_trace_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    s_seq = 0;
    s_frozen = false;
    clear_writers();
    s_last_current_tcb = 0;
}

extern "C" void parity_trace_record(unsigned kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                                    ReadWordFn read, void* ctx) {
    if (!read || !s_armed || s_frozen) return;
    // Two reads find the running thread: the word at 0x108 points to a block whose first word is
    // the thread's address. A null pointer counts as thread 0.
    const uint32_t pcb = read(ctx, 0x108);
    const uint32_t cur = pcb ? read(ctx, pcb) : 0;
    // Stored before the thread filter, so that writes made by threads that are not recorded still
    // get the right owner.
    s_last_current_tcb = cur;
    if (s_watched_tcb && cur != s_watched_tcb) return;
    ParityEntry& e = s_ring[s_seq % PARITY_RING];
    // The slot may hold an overwritten entry; clearing it keeps old epc, state and watch values
    // from showing where nothing is read below.
    e = ParityEntry{};
    e.seq = s_seq;
    e.frame = host_frame();
    e.kind = kind;
    e.cycle = host_cycle();
    e.cur_tcb = cur;
    e.pc = pc, e.ra = ra, e.sp = sp;
    e.target = target;
    if (s_watched_tcb) {
        e.epc = read(ctx, s_watched_tcb + uint32_t(s_epc_off));
        e.state = read(ctx, s_watched_tcb + uint32_t(s_state_off));
    }
    for (int i = 0; i < s_watch_count; ++i)
        if (s_watch[i]) e.w[i] = read(ctx, s_watch[i]);
    copy_writers(e);
    ++s_seq;
    // The match comes after the entry is complete and counted, so the trigger itself is the newest
    // entry kept. A target reached on a filtered-out thread does not freeze the trace.
    if (s_trigger && target == s_trigger) {
        e.kind = 6;
        s_frozen = true;
    }
}

extern "C" void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t pc) {
    if (!s_armed || s_frozen) return;
    const uint32_t lo = address & 0x1FFFFFFFu;
    // A size of 0 is treated as one byte, which keeps the range from being empty.
    const uint32_t hi = lo + (size ? size : 1);
    // No early exit: one store can touch two watched words, and each gets its writer.
    for (int i = 0; i < s_watch_count; ++i) {
        if (!overlaps_watch(i, lo, hi)) continue;
        s_wpc[i] = pc;
        s_wcycle[i] = host_cycle();
        s_wframe[i] = host_frame();
        s_wtcb[i] = s_last_current_tcb;
    }
}

extern "C" unsigned parity_trace_get(ParityEntry* out, unsigned max) {
    return copy_newest(s_ring, s_seq, PARITY_RING, out, max);
}

// The hooks in this file record kinds 0 and 1, and a trigger match turns the entry into 6.
extern "C" const char* parity_kind_str(unsigned kind) {
    static const char* const names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return kind <= 6 ? names[kind] : "?";
}

extern "C" void device_trace_arm(int on) {
    s_dev_armed = on != 0;
    g_psx_device_trace_note = s_dev_armed ? on_irq : nullptr;
}
extern "C" int device_trace_is_armed(void) { return s_dev_armed; }
extern "C" uint64_t device_trace_total(void) { return s_dev_seq; }

extern "C" void device_trace_reset(void) {
    std::memset(s_dev, 0, sizeof s_dev);
    s_dev_seq = 0;
}

extern "C" const char* device_source_str(unsigned source) {
    static const char* const names[] = {"vblank", "gpu",    "cdrom", "dma",  "timer0", "timer1",
                                        "timer2", "sio0",   "sio1",  "spu",  "pio"};
    return source <= 10 ? names[source] : "?";
}

// Has its own armed flag and sequence, so device events keep arriving after the parity trace has
// frozen.
extern "C" void device_trace_note(unsigned source, uint32_t detail) {
    if (!s_dev_armed) return;
    DeviceEvent& e = s_dev[s_dev_seq % DEVICE_TRACE_RING];
    e.seq = s_dev_seq;
    e.cycle = host_cycle();
    e.frame = host_frame();
    e.srcn = source;
    e.detail = detail;
    ++s_dev_seq;
}

extern "C" unsigned device_trace_get(DeviceEvent* out, unsigned max) {
    return copy_newest(s_dev, s_dev_seq, DEVICE_TRACE_RING, out, max);
}

namespace {

// Unset or starting with 0 means off; any other value, an empty one included, means on.
bool env_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] != '0';
}

uint32_t env_u32(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    // Base 0 lets the prefix choose: 0x for hexadecimal, a leading 0 for octal, otherwise decimal.
    return v && *v ? uint32_t(std::strtoul(v, nullptr, 0)) : fallback;
}

}  // namespace

extern "C" void parity_trace_arm_from_env(void) {
    if (env_on("PSX_PARITY_TRACE")) {
        const uint32_t tcb = env_u32("PSX_PARITY_TCB", 0xA000E35Cu);
        const uint32_t trigger = env_u32("PSX_PARITY_TRIGGER", 0x800CD3F8u);
        // Slots beyond these six defaults are zero and therefore ignored, though count includes
        // them.
        uint32_t watch[PARITY_WATCH_MAX] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                                            0x800CD3FCu, 0x800CD404u, 0x800200F4u};
        int count = PARITY_WATCH_MAX;
        const char* list = std::getenv("PSX_PARITY_WATCH");
        if (list && *list) {
            count = 0;
            const char* p = list;
            // Reads numbers separated by commas or spaces until the table is full: "0x80010000,
            // 0x80010004" gives count 2. Text that is no number stores 0, an ignored slot, and
            // ends the list.
            while (*p && count < PARITY_WATCH_MAX) {
                char* end = nullptr;
                watch[count++] = uint32_t(std::strtoul(p, &end, 0));
                if (!end || end == p) break;
                p = end;
                while (*p == ',' || *p == ' ') ++p;
            }
        }
        // Settings go in before arming, so the first hook call already sees them.
        parity_trace_config(tcb, trigger, 136, 0, watch, count);
        parity_trace_arm(1);
        std::printf("kestrune: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, count);
    }
    if (env_on("PSX_PARITY_TRACE") || env_on("PSX_DEVTRACE")) {
        device_trace_arm(1);
        std::printf("kestrune: device-event trace ARMED\n");
    }
}
