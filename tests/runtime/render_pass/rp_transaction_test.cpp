// Render-pass transactions on a booted machine (software renderer): a pass
// that writes RAM, VRAM and device registers leaves the machine exactly as
// before; a forbidden device read and a runaway pass are aborted and rolled
// back. The back end here keeps a whole-VRAM copy, standing in for the
// OpenGL back end's surface backups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "gpu/gpu_renderer.h"
#include "psx_bus.h"
#include "psx_cdrom.h"
#include "psx_cpu_state.h"
#include "psx_cycles.h"
#include "psx_frame_trace.h"
#include "psx_gpu.h"
#include "psx_irq.h"
#include "psx_mod_hooks.h"
#include "psx_mdec.h"
#include "psx_render_pass.h"
#include "psx_spu.h"
#include "runner.h"
#include "sio/sio.h"
#include "timers/timers.h"
#include "dma/dma.h"
#include "tests/support/frame_trace_state.h"
#include "tests/support/patience.h"

namespace {

std::vector<uint16_t> g_vram_copy(1024 * 512);
int g_begins = 0, g_ends = 0, g_commits = 0;

int backend_begin(int, int, int, int, int, int, int) {
    ++g_begins;
    gr_vram_transfer_out(0, 0, 1024, 512, g_vram_copy.data());
    return 1;
}
void backend_end(unsigned, int keep) {
    ++g_ends;
    g_commits += keep != 0;
    gr_vram_transfer_in(0, 0, 1024, 512, g_vram_copy.data());
}
int backend_stereo_begin(int x, int y, int w, int h, int reuse) { return backend_begin(x, y, w, h, 0, 0, reuse); }
int backend_stereo_end(unsigned eye, int keep) { return backend_end(eye, keep), 1; }
int backend_unavailable(int) { return 0; }
int backend_publish(uint64_t, uint64_t, const void*) { return 1; }
// Primitives the scene has drawn: each eye's callback draws some.
uint64_t g_prims = 0, g_tex_prims = 0;
void backend_prims(uint64_t* all, uint64_t* textured) {
    *all = g_prims;
    *textured = g_tex_prims;
}

const RenderPassBackend kBackend = [] {
    RenderPassBackend b{};
    b.unavailable = backend_unavailable;
    b.pass_begin = backend_begin;
    b.pass_end = backend_end;
    b.stereo_begin = backend_stereo_begin;
    b.stereo_end = backend_stereo_end;
    b.stereo_publish = backend_publish;
    b.scene_prim_counts = backend_prims;
    return b;
}();

template <typename Write>
std::vector<uint8_t> snap(uint32_t n, Write w) {
    std::vector<uint8_t> v(n);
    w(v.data());
    return v;
}

// Everything the pass must leave as it found it.
struct World {
    std::vector<uint8_t> ram, scratch, vram, gpu, dma, spu, cd, sio, mdec;
    uint32_t istat, imask, vb;
    uint16_t tv[3], tt[3];
    uint32_t tm[3], tg[3], tf[3];
    uint64_t cycles;
    CPUState cpu;
    bool operator==(const World& o) const {
        return ram == o.ram && scratch == o.scratch && vram == o.vram && gpu == o.gpu && dma == o.dma &&
               spu == o.spu && cd == o.cd && sio == o.sio && mdec == o.mdec && istat == o.istat &&
               imask == o.imask && vb == o.vb && !std::memcmp(tv, o.tv, sizeof tv) &&
               !std::memcmp(tt, o.tt, sizeof tt) && !std::memcmp(tm, o.tm, sizeof tm) &&
               !std::memcmp(tg, o.tg, sizeof tg) && !std::memcmp(tf, o.tf, sizeof tf) && cycles == o.cycles &&
               !std::memcmp(&cpu, &o.cpu, sizeof cpu);
    }
};

World capture(const CPUState& cpu) {
    World w;
    w.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    w.scratch.assign(memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + 1024);
    w.vram.resize(1024 * 512 * 2);
    gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t*>(w.vram.data()));
    w.gpu = snap(uint32_t(gpu_snapshot_bytes()), [](uint8_t* p) { gpu_snapshot_write(p); });
    w.dma = snap(dma_snapshot_bytes(), [](uint8_t* p) { dma_snapshot_write(p); });
    w.spu = snap(spu_snapshot_bytes(), [](uint8_t* p) { spu_snapshot_write(p); });
    w.cd = snap(cdrom_snapshot_bytes(), [](uint8_t* p) { cdrom_snapshot_write(p); });
    w.sio = snap(sio_snapshot_bytes(), [](uint8_t* p) { sio_snapshot_write(p); });
    w.mdec = snap(mdec_snapshot_bytes(), [](uint8_t* p) { mdec_snapshot_write(p); });
    w.istat = i_stat, w.imask = i_mask, w.vb = interrupts_get_cycles_since_vblank();
    timers_get_snapshot(w.tv, w.tm, w.tt, w.tg, w.tf);
    w.cycles = psx_cycle_count;
    w.cpu = cpu;
    return w;
}

class RenderPassTransaction : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override {
        setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
        ASSERT_TRUE(psx_runner::boot(cpu));
        render_pass_set_backend(&kBackend);
        render_pass_reset_session();
        g_begins = g_ends = g_commits = 0;
        // Some state worth disturbing.
        for (uint32_t a = 0x80010000; a < 0x80010100; a += 4) psx_write_word(a, a * 2654435761u);
        i_mask = 0x5;
        psx_advance_cycles_slow(1000);
    }
    void TearDown() override { render_pass_set_backend(nullptr); }
    // Runs one render pass, checks its result and that the machine is as
    // before, and returns the statistics.
    RenderPassStats pass(uint32_t alpha, PsxRenderPassCallback callback, int result) {
        const World before = capture(cpu);
        const PSXModRenderPassRequest req{16, alpha, 0, 0, 320, 240};
        EXPECT_EQ(result, psx_mod_render_pass(&cpu, &req, callback, nullptr));
        EXPECT_TRUE(capture(cpu) == before);
        RenderPassStats st;
        render_pass_get_stats(&st);
        return st;
    }
};

// Writes RAM, the scratchpad, VRAM (a GP0 fill), the interrupt mask, a root
// counter, an SPU and a DMA register, registers and the GTE, and spends
// guest cycles; keeps the pass.
int busy_pass(CPUState* ctx, void*, uint32_t) {
    for (uint32_t a = 0x80010000; a < 0x80010100; a += 4) psx_write_word(a, 0xDEADBEEF);
    psx_write_word(0x1F800010, 0x12345678);
    psx_write_word(0x1F801810, 0x02FF0000);  // fill, red
    psx_write_word(0x1F801810, 0x00100010);  // at 16,16
    psx_write_word(0x1F801810, 0x00200020);  // 32 x 32
    psx_write_word(0x1F801074, 0xFF);
    psx_write_half(0x1F801104, 0x1234);
    psx_write_half(0x1F801D80, 0x3FFF);
    psx_write_word(0x1F8010C8, 0x01000201);
    ctx->r[4] = 0xCAFEF00D;
    ctx->cop2d[0] = 0x00100020;
    for (int i = 0; i < 10; ++i) psx_advance_cycles_slow(2000);
    return 1;
}

int read_cd(CPUState*, void*, uint32_t) {
    psx_write_word(0x80010000, 1);
    (void)psx_read_byte(0x1F801800);
    psx_write_word(0x80010004, 2);  // never reached
    return 1;
}

int runaway(CPUState*, void*, uint32_t) {
    psx_write_word(0x80010000, 3);
    for (;;) psx_advance_cycles_slow(4096);
    return 1;
}

TEST_F(RenderPassTransaction, CommittedPassLeavesTheMachineAsItWas) {
    const RenderPassStats st = pass(32768, busy_pass, 1);
    EXPECT_EQ(1u, st.passes);
    EXPECT_EQ(1u, st.verify_checks);
    EXPECT_EQ(0u, st.verify_mismatch);
    EXPECT_EQ(1u, st.dropped[STORE_DROPPED_TIMER]);
    EXPECT_EQ(1u, st.dropped[STORE_DROPPED_SPU]);
    EXPECT_EQ(1u, st.dropped[STORE_DROPPED_DMA]);
    EXPECT_GE(st.guest_cycles_last, 20000u);
    EXPECT_EQ(1, g_commits);
    EXPECT_EQ(0, transaction_status(0));
    EXPECT_EQ(0, g_psx_render_pass_active);
}

TEST_F(RenderPassTransaction, DiscardedAndRefusedPasses) {
    const World before = capture(cpu);
    const PSXModRenderPassRequest req{16, 1, 0, 0, 320, 240};
    EXPECT_EQ(0, psx_mod_render_pass(&cpu, &req, [](CPUState* c, void* u, uint32_t a) { return busy_pass(c, u, a) * 0; },
                                     nullptr));
    EXPECT_TRUE(capture(cpu) == before);
    for (uint32_t alpha : {0u, 65536u}) {
        const PSXModRenderPassRequest bad{16, alpha, 0, 0, 320, 240};
        EXPECT_EQ(0, psx_mod_render_pass(&cpu, &bad, busy_pass, nullptr));
    }
    RenderPassStats st;
    render_pass_get_stats(&st);
    EXPECT_EQ(1u, st.discarded);
    EXPECT_EQ(0u, st.aborted);
    EXPECT_EQ(2u, st.argument_refused);
    EXPECT_STREQ("arguments", st.last_failure.reason);
    // No netplay session: local views conflict.
    EXPECT_EQ(0, psx_mod_render_local_view(&cpu, &req, busy_pass, nullptr));
    render_pass_get_stats(&st);
    EXPECT_STREQ("status", st.last_failure.reason);
    EXPECT_EQ(uint32_t(RENDER_PASS_CONFLICT), st.last_failure.status);
    // Without a back end nothing is set up.
    render_pass_set_backend(nullptr);
    EXPECT_EQ(RENDER_PASS_NOT_SET_UP, psx_mod_render_pass_status());
}

TEST_F(RenderPassTransaction, ForbiddenDeviceReadAbortsThePass) {
    const RenderPassStats st = pass(100, read_cd, 0);
    EXPECT_EQ(1u, st.device_reads);
    EXPECT_EQ(0x1F801800u, st.last_device_read);
    EXPECT_EQ(1u, st.last_device_read_width);
    EXPECT_EQ(1u, st.aborted);
    EXPECT_STREQ("device_read", st.last_failure.reason);
    EXPECT_EQ(0, g_commits);
    EXPECT_EQ(1, g_ends);
    // Outside a pass the same read is allowed.
    EXPECT_EQ(1, render_pass_mmio_read_allowed(0x1F801800, 1));
}

// Guest code left by an abort while a mod's function-entry hook ran: the
// mod runtime's entry context (count, owner, completion context) is put
// back as the pass found it, and the fault log names what was repaired.
int abort_inside_mod_entry(CPUState* ctx, void*, uint32_t) {
    static int owner;
    const ModRuntimeEntryContext inside{3, &owner, ctx, 1};
    mod_runtime_function_entry_context_restore(&inside);
    (void)psx_read_byte(0x1F801800);
    return 1;
}

TEST_F(RenderPassTransaction, AbortRestoresTheModEntryContext) {
    ModRuntimeEntryContext before{};
    mod_runtime_function_entry_context_save(&before);
    const RenderPassStats st = pass(100, abort_inside_mod_entry, 0);
    EXPECT_EQ(1u, st.aborted);
    EXPECT_NE(std::string(st.last_abort_detail).find("mod entries +3, mod owner, mod completion context"),
              std::string::npos)
        << st.last_abort_detail;
    ModRuntimeEntryContext after{};
    mod_runtime_function_entry_context_save(&after);
    EXPECT_EQ(after.depth, before.depth);
    EXPECT_EQ(after.current_plugin, before.current_plugin);
    EXPECT_EQ(after.current_cpu, before.current_cpu);
    EXPECT_EQ(after.finish_requested, before.finish_requested);
}

TEST_F(RenderPassTransaction, WatchdogAbortsARunawayPass) {
    const RenderPassStats st = pass(100, runaway, 0);
    EXPECT_EQ(1u, st.watchdog);
    EXPECT_EQ(1u, st.aborted);
    EXPECT_EQ(0, st.watchdog_mark);
    EXPECT_GT(st.guest_cycles_last, render_pass_watchdog_cycles());
}

TEST_F(RenderPassTransaction, EightFaultsDisablePassesForTheSession) {
    const PSXModRenderPassRequest req{16, 100, 0, 0, 320, 240};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(RENDER_PASS_READY, psx_mod_render_pass_status()) << i << " faults";
        EXPECT_EQ(0, psx_mod_render_pass(&cpu, &req, read_cd, nullptr));
    }
    EXPECT_EQ(RENDER_PASS_DISABLED, psx_mod_render_pass_status());
    render_pass_reset_session();
    EXPECT_EQ(RENDER_PASS_READY, psx_mod_render_pass_status());
}

TEST_F(RenderPassTransaction, StereoPairReusesTheFirstEyesCheckpoint) {
    const World before = capture(cpu);
    const PSXModRenderPassRequest req{16, 1, 0, 0, 320, 240};
    auto eye = [](CPUState* c, void* u, uint32_t e) { return busy_pass(c, u, e); };
    EXPECT_EQ(1, psx_mod_render_stereo(&cpu, &req, eye, nullptr));
    EXPECT_TRUE(capture(cpu) == before);
    RenderStereoStats st;
    render_stereo_get_stats(&st);
    EXPECT_EQ(1u, st.pairs);
    EXPECT_EQ(1u, st.checkpoint_saves);
    EXPECT_EQ(1u, st.checkpoint_reuses);
    EXPECT_EQ(st.eye_hashes[0], st.eye_hashes[1]);
    EXPECT_NE(0u, st.eye_hashes[0]);
    const PSXModRenderPassRequest bad{16, 9, 0, 0, 320, 240};
    EXPECT_EQ(0, psx_mod_render_stereo(&cpu, &bad, eye, nullptr));
    render_stereo_get_stats(&st);
    EXPECT_STREQ("arguments", st.last_failure);
}

// A stereo pair of a headless frame with the trace on: one record per pair,
// with its stages in pipeline order, the eyes' draws and cycles, and the
// stage a mod timed itself.
TEST_F(RenderPassTransaction, StereoPairFillsTheFrameTrace) {
    frame_trace_switch(1);
    psx_frame_trace_reset();
    psx_mod_stereo_set_budget_ms(500);  // slow eyes are not shed
    const PSXModRenderPassRequest req{16, 1, 0, 0, 320, 240};
    auto eye = [](CPUState* c, void* u, uint32_t e) {
        psx_mod_frame_trace_stage_begin(22);
        psx_test::pause_for(std::chrono::milliseconds(2));  // the eye's own work takes a while
        g_prims += 10 + e, g_tex_prims += 4;
        psx_mod_frame_trace_stage_end(22);
        return busy_pass(c, u, e);
    };
    ASSERT_EQ(1, psx_mod_render_stereo(&cpu, &req, eye, nullptr));
    psx_test::pause_for(std::chrono::milliseconds(3));
    ASSERT_EQ(1, psx_mod_render_stereo(&cpu, &req, eye, nullptr));
    // Outside an eye a mod's stage records nothing.
    psx_mod_frame_trace_stage_begin(23);
    psx_mod_frame_trace_stage_end(23);
    FrameTraceRecord r[4];
    ASSERT_EQ(2u, frame_trace_records(r, 4));
    for (const FrameTraceRecord& t : r) {
        if (&t == r + 2) break;
        EXPECT_EQ(FRAME_TRACE_PUBLISHED | FRAME_TRACE_BASELINE_REUSED, t.flags);
        EXPECT_GE(t.stages_us[3], 2000u);  // eye_guest_l
        EXPECT_GE(t.stages_us[7], 2000u);  // eye_guest_r
        EXPECT_GE(t.stages_us[22], 4000u);  // game_world, both eyes
        EXPECT_EQ(0u, t.stages_us[23]);
        // The pair's total covers both eyes' stages.
        uint64_t eyes = 0;
        for (int s = 2; s <= 9; ++s) eyes += t.stages_us[s];
        EXPECT_GE(uint64_t(t.stages_us[1]) + 2, eyes);
        EXPECT_EQ(10u, t.prims_l);
        EXPECT_EQ(11u, t.prims_r);
        EXPECT_EQ(4u, t.tex_prims_r);
        EXPECT_EQ(t.cycles_l, t.cycles_r);
        EXPECT_GE(t.cycles_l, 20000u);
        EXPECT_EQ(-1, t.eye_failed);
    }
    EXPECT_EQ(0u, r[0].stages_us[0]);  // no earlier pair
    EXPECT_GE(r[1].stages_us[0], 3000u);  // guest_sim: since the first pair
    EXPECT_EQ(r[0].pair_id + 1, r[1].pair_id);
    // The trace-event document lays the stages out in pipeline order.
    const int n = psx_frame_trace_to_chrome_json(nullptr, 0, 1);
    std::string doc(size_t(n) + 1, '\0');
    psx_frame_trace_to_chrome_json(doc.data(), n + 1, 1);
    size_t at = 0;
    for (const char* stage : {"guest_sim", "pair_total", "eye_begin_l", "eye_guest_l", "eye_guest_r", "game_world"}) {
        const size_t p = doc.find(std::string("\"name\":\"") + stage + "\"");
        ASSERT_NE(std::string::npos, p) << stage;
        EXPECT_GT(p, at) << stage;
        at = p;
    }
    // A session reset empties the trace.
    render_pass_reset_session();
    EXPECT_EQ(0u, psx_frame_trace_committed());
    frame_trace_switch(0);
    psx_mod_stereo_reset_budget();
}

}  // namespace
