// Performs save and load requests inside the guest's own execution, at the
// interrupt check, where a resume address the dispatcher can restart from is
// known. A successful load does not return: the guest restarts from the
// scheduler's top level. No object with a destructor may be live in a frame
// that the restart jumps over, so everything that builds strings runs in
// helpers that have returned before the jump.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exec/bios_hle.h"
#include "exec/dirty_ram_exec.h"
#include "exec/fntrace.h"
#include "exec/scheduler.h"
#include "platform/atomic_file.h"
#include "psx_boot_state.h"
#include "psx_cdrom.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "psx_netplay.h"
#include "psx_savestate.h"
#include "psx_savestate_polls.h"
#include "psx_snapshot_safety.h"
#include "savestate/boot_state_sections.h"
#include "savestate/savestate_internal.h"
#include "savestate/slot_writer.h"

extern "C" int psx_mod_function_entry_active(void);

namespace {

// Why a state whose header is not this program's is refused. One made by
// another build of the program (its BIOS, translated code or format) says
// that save states end with such an update while memory cards carry over.
std::string made_elsewhere(const char* reason) {
    const std::string r = reason[0] ? reason : "unknown";
    const bool game = r.find("entry=") != std::string::npos;
    const bool build = r.find("bios=") != std::string::npos || r.find("codegen_") != std::string::npos ||
                       r.find("abi_tag=") != std::string::npos || r.find("version=") != std::string::npos;
    if (build && !game)
        return "made by another build of the program (" + r +
               "): save states end when the BIOS or the game's translated code changes; memory cards carry over";
    if (game && !build) return "made for another game (" + r + ")";
    return "made by another build or game (" + r + ")";
}

constexpr double kSaveDeferLimitMs = 2000.0;

// A save or load is over; the status stays pending while another request
// waits or a save is still being written.
void finish(bool ok) {
    g_psx_savestate_pending = g_ss.save_pending >= 0 || g_ss.load_pending >= 0 || slot_writer_busy();
    g_ss.status_pending = g_psx_savestate_pending != 0;
    g_ss.last_ok = ok ? 1 : 0;
    ++g_ss.generation;
}

void notify(int op, int slot, int ok) {
    psx_frontend_on_savestate_notify(op, slot, ok);
}

bool same_place(const CPUState* cpu, uint32_t pc) { return cpu->pc && ((cpu->pc ^ pc) & 0x1FFFFFFFu) == 0; }

void print_defer_line(const char* head, int slot, const CPUState* cpu, uint32_t hint, int safe, uint32_t site) {
    std::fprintf(stderr,
                 "savestate: %s slot %d \xE2\x80\x94 no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
                 "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                 head, slot, hint, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
                 psx_netplay_rb_sticky_bb_pc(), cpu->r[31], safe, int(site));
}

// The save itself: the snapshot is built in memory here, and the writer
// thread replaces the slot file atomically (a failed save keeps the slot's
// previous content). The request stays pending until the file is durable.
void save_now(CPUState* cpu, int slot, uint32_t pc, uint32_t hint) {
    g_ss.save_pending = -1;
    g_ss.save_defer_slot = -1;
    if (!hint) std::fprintf(stderr, "savestate: slot %d resume_pc was 0 \xE2\x80\x94 using fallback pc=0x%08X\n", slot, pc);
    std::string path;
    CPUState copy;
    std::memcpy(&copy, cpu, sizeof copy);
    copy.pc = pc;
    uint8_t* snap = nullptr;
    uint64_t len = 0;
    if (!savestate_slot_file(unsigned(slot), "pst", path)) {
        savestate_save_published(slot, pc, false, path, kSavestateNoSlotFile);
        return;
    }
    if (!boot_state_save_buffer(&copy, g_ss.bios_wordsum, g_ss.entry_pc, &snap, &len)) {
        std::free(snap);
        savestate_save_published(slot, pc, false, path, "the machine's state could not be put together in memory");
        return;
    }
    savestate_queue_save(slot, pc, snap, size_t(len));
}

// The pending save's deadline passed without a point to resume from.
void fail_save_in_time(const CPUState* cpu, uint32_t hint, uint32_t pc) {
    const int slot = g_ss.save_pending;
    g_ss.save_pending = g_ss.save_defer_slot = -1;
    g_ss.last_save_pc = 0;
    g_ss.save_failed = true;
    g_ss.last_op_load = false;
    g_ss.last_slot = slot;
    std::snprintf(g_ss.save_failure, sizeof g_ss.save_failure,
                  "the game reached no point it can be resumed from within %.0f s; try again in a moment",
                  kSaveDeferLimitMs / 1000.0);
    finish(false);
    print_defer_line("SAVE FAILED", slot, cpu, hint, psx_irq_resume_context_snapshot_safe_at(pc),
                     psx_irq_resume_context_snapshot_site());
    notify(0, slot, 0);
}

// false while the save keeps waiting (a pending load then waits as well).
bool save_step(CPUState* cpu, uint32_t hint) {
    const int slot = g_ss.save_pending;
    const uint32_t pc = savestate_pick_resume_pc(cpu, hint);
    const int safe = psx_irq_resume_context_snapshot_safe_at(pc);
    const uint32_t site = psx_irq_resume_context_snapshot_site();
    if (pc && (hint || same_place(cpu, pc)) && safe) {
        save_now(cpu, slot, pc, hint);
        return true;
    }
    if (g_ss.save_defer_slot != slot) {
        g_ss.save_defer_slot = slot;
        g_ss.save_defer_start = savestate_mono_ms();
        print_defer_line("deferring", slot, cpu, hint, safe, site);
        return false;
    }
    if (savestate_mono_ms() - g_ss.save_defer_start < kSaveDeferLimitMs) return false;
    fail_save_in_time(cpu, hint, pc);
    return true;
}

// Returns the pc to resume at after a successful load, 0 when the running
// game goes on untouched. A failed load says why in the same words in the
// log, on screen (the completion message) and in the debug server's reply.
uint32_t load_step(CPUState* cpu) {
    const int slot = g_ss.load_pending;
    const bool from_blob = g_ss.blob != nullptr;
    const char* suffix = from_blob ? " [blob]" : "";
    g_ss.load_pending = -1;
    g_psx_savestate_pending = g_ss.save_pending >= 0;
    const double t0 = savestate_mono_ms();
    if (!from_blob && slot >= 0) {
        // A save of this slot still being written is published (and reported) first.
        slot_writer_wait(slot);
        slot_writer_drain();
        g_ss.last_op_load = true;
        g_ss.last_slot = slot;
    }
    std::string path, bytes, why;
    bool ok = true;
    if (from_blob) {
        bytes.assign(reinterpret_cast<const char*>(g_ss.blob), g_ss.blob_len);
        savestate_drop_blob();
    } else if (!savestate_read_slot_state(unsigned(slot), path, bytes, why)) {
        ok = false;
        if (path.empty()) {
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
        } else {
            if (why == "No save state in this slot") std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 missing %s\n", path.c_str());
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s (%s)\n", slot, path.c_str(), why.c_str());
        }
    }
    uint32_t pc = 0;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (ok) {
        char reason[256] = "";
        const bool header_ok =
            boot_state_check_buffer(data, bytes.size(), g_ss.bios_wordsum, g_ss.entry_pc, reason, sizeof reason) != 0;
        // Every section is checked before anything is applied; the refusal
        // names the one that failed and the value.
        if (header_ok) boot_state_refusal(data, bytes.size(), reason, sizeof reason);
        if (!header_ok || reason[0] || !boot_state_peek_pc(data, bytes.size(), &pc)) {
            ok = false;
            if (!header_ok) {
                std::fprintf(stderr, "boot_state: reject \xE2\x80\x94 %s\n", reason[0] ? reason : "unknown");
                why = made_elsewhere(reason);
            } else {
                why = reason[0] ? reason : "damaged or truncated sections";
            }
            if (from_blob)
                std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X) %s\n", bytes.size(),
                             g_ss.entry_pc, why.c_str());
            else
                std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s (%s)\n", slot, path.c_str(), why.c_str());
        } else if (!psx_state_resume_pc_usable(pc)) {
            // Refused before anything is applied: the game runs on untouched.
            ok = false;
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d \xE2\x80\x94 resume pc=0x%08X (null/undispatchable)%s\n",
                         slot, pc, suffix);
            char text[96];
            std::snprintf(text, sizeof text, "its resume pc 0x%08X is not code this game can run", pc);
            why = text;
        } else if (!boot_state_load_buffer_atomic(data, bytes.size(), g_ss.bios_wordsum, g_ss.entry_pc, cpu)) {
            ok = false;
            why = std::string(boot_state_apply_refusal()) + "; the previous state was kept";
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s (%s)\n", slot, from_blob ? "[blob]" : path.c_str(),
                         why.c_str());
        }
    }
    std::snprintf(g_ss.load_failure, sizeof g_ss.load_failure, "%s", ok ? "" : why.c_str());
    if (!ok) {
        g_ss.load_failed = true;
        notify(1, slot, 0);
        finish(false);
        return 0;
    }
    const double t1 = savestate_mono_ms();
    savestate_after_load(cpu);
    g_ss.load_completed = true;
    finish(true);
    psx_frontend_on_savestate_loaded();
    if (!from_blob) savestate_read_hd_residency(unsigned(slot));
    const double t2 = savestate_mono_ms();
    std::fprintf(stderr,
                 "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n", slot,
                 cpu->pc, t1 - t0, t2 - t1, t2 - t0, suffix);
    notify(1, slot, 1);
    return cpu->pc;
}

}  // namespace

void savestate_after_load(CPUState* cpu) {
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    // The interpreter's ambient interrupt checks count from the load, not
    // from a check made before it in a run the load replaced.
    dirty_ram_irq_ambient_resync_after_restore();
    psx_bios_hle_after_state_load();
    // The BIOS reads the disc at the drive's real speed (the load speed acts
    // once the game's own code runs): a boost there would pull the drive's
    // deadlines in and resume the boot on another timeline.
    if (fntrace_is_game_started()) cdrom_accelerate_after_savestate();
}

void savestate_install_poll() {
    g_psx_savestate_poll_fn = savestate_poll;
    g_psx_savestate_expire_fn = [](CPUState* cpu, uint32_t) { savestate_expire_unpolled(cpu); };
}

extern "C" void savestate_expire_unpolled(const CPUState* cpu) {
    if (g_ss.save_pending < 0 && g_ss.load_pending < 0) return;
    static const CPUState kNone{};
    if (!cpu) cpu = &kNone;
    const double now = savestate_mono_ms();
    if (g_ss.save_pending >= 0) {
        // From the first poll that could not save, or, when none came, from
        // the request.
        const bool deferred = g_ss.save_defer_slot == g_ss.save_pending;
        if (now - (deferred ? g_ss.save_defer_start : g_ss.save_asked_at) < kSaveDeferLimitMs) return;
        if (!deferred) print_defer_line("deferring", g_ss.save_pending, cpu, 0, 0, psx_irq_resume_context_snapshot_site());
        fail_save_in_time(cpu, 0, savestate_pick_resume_pc(cpu, 0));
    }
    if (g_ss.load_pending < 0 || now - g_ss.load_asked_at < kSaveDeferLimitMs) return;
    // A load no poll took in time: the game goes on as it was.
    const int slot = g_ss.load_pending;
    const bool from_blob = g_ss.blob != nullptr;
    g_ss.load_pending = -1;
    if (from_blob) savestate_drop_blob();
    if (!from_blob) {
        g_ss.last_op_load = true;
        g_ss.last_slot = slot;
    }
    g_ss.load_failed = true;
    std::snprintf(g_ss.load_failure, sizeof g_ss.load_failure,
                  "the game reached no point a state can be loaded at within %.0f s; try again in a moment",
                  kSaveDeferLimitMs / 1000.0);
    std::fprintf(stderr, "savestate: LOAD FAILED slot %d \xE2\x80\x94 %s%s\n", slot, g_ss.load_failure,
                 from_blob ? " [blob]" : "");
    notify(1, slot, 0);
    finish(false);
}

extern "C" double savestate_mono_ms(void) { return boot_state_mono_ms(); }

extern "C" uint32_t savestate_pick_resume_pc(const CPUState* cpu, uint32_t hint) {
    const uint32_t candidates[7] = {
        psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0u,
        hint,
        cpu->pc,
        psx_compiled_irq_resume_pc(),
        psx_last_irq_check_pc(),
        psx_netplay_rb_sticky_bb_pc(),
        cpu->r[31],
    };
    for (uint32_t pc : candidates)
        if (psx_state_resume_pc_usable(pc)) return pc;
    return 0;
}

void savestate_save_published(int slot, uint32_t pc, bool ok, const std::string& path, const std::string& why) {
    g_ss.last_save_pc = ok ? pc : 0;
    g_ss.save_failed = !ok;
    std::snprintf(g_ss.save_failure, sizeof g_ss.save_failure, "%s", ok ? "" : why.c_str());
    g_ss.last_op_load = false;
    g_ss.last_slot = slot;
    finish(ok);
    std::fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, pc,
                 path.c_str());
    notify(0, slot, ok ? 1 : 0);
}

extern "C" void savestate_poll(CPUState* cpu, uint32_t hint) {
    if (!cpu) return;
    slot_writer_drain();
    if (g_ss.save_pending < 0 && g_ss.load_pending < 0) {
        g_psx_savestate_pending = slot_writer_busy();
        return;
    }
    ++g_ss.polls;
    if (psx_mod_function_entry_active()) {
        std::snprintf(g_ss.wait, sizeof g_ss.wait, "mod_callback");
        return;
    }
    std::snprintf(g_ss.wait, sizeof g_ss.wait, "resume_pc");
    if (g_ss.save_pending >= 0 && !save_step(cpu, hint)) return;
    if (g_ss.load_pending < 0) return;
    const uint32_t resume = load_step(cpu);
    if (resume) psx_scheduler_resume_at(resume);
}
