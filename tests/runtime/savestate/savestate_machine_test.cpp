// Savestates, rewind and the self-check on a running guest program.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gpu/gpu_renderer.h"
#include "psx_gpu.h"
#include "platform/atomic_file.h"
#include "psx_savestate_polls.h"
#include "savestate/slot_writer.h"
#include "psx_selfcheck.h"
#include "savestate/boot_state_sections.h"
#include "savestate_support.h"
#include "tests/support/patience.h"
#include "tests/support/savestate_state.h"

using sstest::Guest;
using sstest::MachineState;

// The host's side, as the runtime calls it.
std::vector<std::string> g_osd;
int g_loaded_hooks = 0, g_rb_loads = 0;
uint32_t g_frame_at_load = 0;
std::vector<int> g_notify;  // op * 100 + slot * 2 + ok
void host_osd_show(const psx::NoticeText& text, int) { g_osd.push_back(text.str()); }
void psx_frontend_on_savestate_loaded() {
    ++g_loaded_hooks;
    g_frame_at_load = sstest::guest_word(0x80000200);
}
void psx_frontend_on_savestate_notify(int op, int slot, int ok) { g_notify.push_back(op * 100 + slot * 2 + ok); }
void psx_frontend_on_rb_snap_loaded() { ++g_rb_loads; }

namespace {

void (*s_on_vblank)() = nullptr;
void vblank_hook() {
    if (s_on_vblank) s_on_vblank();
}

// What the VBlank hook does in a run: steps keyed by the guest's frame
// count, each taken once.
struct Step {
    uint32_t frame;
    std::function<void()> act;
    bool done = false;
};
std::vector<Step> s_steps;
void run_steps() {
    const uint32_t frame = sstest::guest_word(0x80000200);
    for (Step& st : s_steps)
        if (!st.done && frame >= st.frame) {
            st.done = true;
            st.act();
        }
}

struct SavestateMachine : ::testing::Test {
    sstest::TempDir dir;
    Guest g;
    void SetUp() override {
        setenv("PSX_HLE_SCHEDULER", "1", 1);
        g_osd.clear();
        g_notify.clear();
        g_loaded_hooks = g_rb_loads = 0;
        savestate_reset();
        psx_rewind_reset_settings();
        s_steps.clear();
        s_on_vblank = nullptr;
    }
    void TearDown() override {
        gpu_set_vblank_callback(nullptr);
        s_on_vblank = nullptr;
        s_steps.clear();
        psx_rewind_reset_settings();
        psx_selfcheck_shutdown();
        savestate_reset();
        unsetenv("PSX_HLE_SCHEDULER");
    }
    void boot(uint32_t target) {
        g.boot(target);
        gpu_set_vblank_callback(vblank_hook);
        savestate_configure(dir.path.c_str(), memory_get_bios_checksum(), g.exe.entry, "zazerazi", 0);
    }
    // Reference: the same program run to its halt, nothing saved or loaded.
    MachineState reference(uint32_t target) {
        boot(target);
        g.to_halt();
        return sstest::capture(g.cpu);
    }
};

std::map<uint32_t, std::vector<uint8_t>> inflated_sections(const uint8_t* data, uint64_t len) {
    BootStateParsed* p = new BootStateParsed;
    std::map<uint32_t, std::vector<uint8_t>> out;
    EXPECT_EQ(boot_state_parse(data, len, p), 1);
    for (uint32_t i = 0; i < p->count; ++i)
        out[p->sections[i].id].assign(p->sections[i].data, p->sections[i].data + p->sections[i].length);
    boot_state_parsed_free(p);
    delete p;
    return out;
}

}  // namespace

TEST_F(SavestateMachine, SaveLoadSaveGivesEqualSections) {
    boot(0);
    g.vblanks(12);
    uint8_t *a = nullptr, *b = nullptr;
    uint64_t alen = 0, blen = 0;
    ASSERT_EQ(boot_state_save_buffer(&g.cpu, memory_get_bios_checksum(), g.exe.entry, &a, &alen), 1);
    // Something else changes in between: the load must bring it all back.
    memory_get_ram_ptr()[0x1234] ^= 0xFF;
    g.cpu.r[5] ^= 0x55;
    gr_vram_write(3, 3, 0x7FFF);
    ASSERT_EQ(boot_state_load_buffer(a, alen, memory_get_bios_checksum(), g.exe.entry, &g.cpu), 1);
    ASSERT_EQ(boot_state_save_buffer(&g.cpu, memory_get_bios_checksum(), g.exe.entry, &b, &blen), 1);
    const auto sa = inflated_sections(a, alen), sb = inflated_sections(b, blen);
    EXPECT_EQ(sa.size(), 19u);  // a CPU record, no mod memory, no cycle scale
    for (const auto& [id, bytes] : sa) EXPECT_TRUE(sb.count(id) && sb.at(id) == bytes) << "section " << id;
    std::free(a);
    std::free(b);
}

TEST_F(SavestateMachine, ARunAfterASlotLoadMatchesTheRunThatNeverSaved) {
    const MachineState ref = reference(40);

    boot(40);
    s_on_vblank = run_steps;
    s_steps.push_back({10, [] { ASSERT_EQ(savestate_request_save(0), 1); }});
    s_steps.push_back({14, [] {
                           // The file is written in the background: on a busy
                           // machine four frames need not be enough.
                           savestate_flush_writes();
                           SavestateStatus st{};
                           savestate_get_status(&st);
                           EXPECT_EQ(st.generation, 1u);
                           EXPECT_EQ(st.last_ok, 1);
                           EXPECT_EQ(savestate_slot_exists(0), 1);
                       }});
    s_steps.push_back({25, [] { ASSERT_EQ(savestate_request_load(0), 1); }});
    g.to_halt();
    // The load went back to the saved instant; the run on reached the same end.
    EXPECT_EQ(g_loaded_hooks, 1);
    EXPECT_GE(g_frame_at_load, 10u);
    EXPECT_LT(g_frame_at_load, 14u);
    SavestateStatus st{};
    savestate_get_status(&st);
    EXPECT_EQ(st.generation, 2u);
    EXPECT_EQ(st.last_op, 1);
    EXPECT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(g_notify, (std::vector<int>{1, 101}));
    sstest::expect_same(ref, sstest::capture(g.cpu));
}

// The slot file is written by a background thread. While it is written the
// save reports nothing yet and the old file stands; a load of that slot waits
// for the new one and brings the newer save back.
TEST_F(SavestateMachine, ALoadWaitsForTheSaveOfItsSlotBeingWritten) {
    boot(40);
    static std::string path, old_file;
    char p[600];
    ASSERT_EQ(savestate_slot_path(0, p, sizeof p), 1);
    path = p;
    s_on_vblank = run_steps;
    s_steps.push_back({5, [] { ASSERT_EQ(savestate_request_save(0), 1); }});
    s_steps.push_back({8, [] {
                           savestate_flush_writes();
                           ASSERT_TRUE(psx::read_file(path, old_file));
                           slot_writer_hold(true);
                           ASSERT_EQ(savestate_request_save(0), 1);
                       }});
    s_steps.push_back({12, [] {
                           std::string now;
                           ASSERT_TRUE(psx::read_file(path, now));
                           EXPECT_TRUE(now == old_file) << "the slot was replaced while the writer was held";
                           SavestateStatus st{};
                           savestate_get_status(&st);
                           EXPECT_EQ(st.pending, 1);
                           EXPECT_EQ(st.generation, 1u);
                           EXPECT_EQ(g_notify, (std::vector<int>{1}));
                           ASSERT_EQ(savestate_request_load(0), 1);
                       }});
    g.to_halt();
    EXPECT_EQ(g_loaded_hooks, 1);
    EXPECT_GE(g_frame_at_load, 8u);
    EXPECT_LT(g_frame_at_load, 12u);
    EXPECT_EQ(g_notify, (std::vector<int>{1, 1, 101}));
}

// Damaged slot files are refused with the slot named; the game runs on as
// if no load had been asked for.
TEST_F(SavestateMachine, DamagedSlotFilesAreRefusedAndTheGameRunsOn) {
    const MachineState ref = reference(30);
    boot(30);
    static std::vector<std::vector<uint8_t>> bad;
    static std::vector<std::string> errors;
    static Guest* guest = &g;
    bad.clear();
    errors.clear();
    s_on_vblank = run_steps;
    s_steps.push_back({6, [] {
                           uint8_t* snap = nullptr;
                           uint64_t len = 0;
                           ASSERT_EQ(boot_state_save_buffer(&guest->cpu, memory_get_bios_checksum(), guest->exe.entry,
                                                            &snap, &len),
                                     1);
                           const std::vector<uint8_t> good(snap, snap + len);
                           std::free(snap);
                           auto patch32 = [&](size_t at, uint32_t value) {
                               std::vector<uint8_t> v = good;
                               std::memcpy(v.data() + at, &value, 4);
                               return v;
                           };
                           // RAM is the second section; its header follows the CPU section's.
                           uint64_t cpu_len;
                           std::memcpy(&cpu_len, good.data() + 36 + 8, 8);
                           const size_t ram_head = 36 + 16 + size_t(cpu_len);
                           std::vector<uint8_t> flipped = good;
                           flipped[ram_head + 16 + 40] ^= 0x5A;
                           std::vector<uint8_t> oversize = good;
                           const uint64_t huge = uint64_t(1) << 40;
                           std::memcpy(oversize.data() + ram_head + 8, &huge, 8);
                           CPUState copy = guest->cpu;
                           copy.pc = 0;
                           ASSERT_EQ(boot_state_save_buffer(&copy, memory_get_bios_checksum(), guest->exe.entry, &snap, &len), 1);
                           const std::vector<uint8_t> pc0(snap, snap + len);
                           std::free(snap);
                           bad = {std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),
                                  flipped,
                                  oversize,
                                  patch32(28, 257),
                                  patch32(28, 0),
                                  patch32(8, 0x12345678),
                                  pc0};
                       }});
    // One damaged file a frame, each written into slot 3 and asked for.
    for (uint32_t i = 0; i < 7; ++i) {
        s_steps.push_back({8 + i, [i] {
                               if (i) errors.push_back(testing::internal::GetCapturedStderr());
                               ASSERT_EQ(savestate_write_slot(3, bad[i].data(), bad[i].size()), 1);
                               testing::internal::CaptureStderr();
                               ASSERT_EQ(savestate_request_load(3), 1);
                           }});
    }
    s_steps.push_back({15, [] { errors.push_back(testing::internal::GetCapturedStderr()); }});
    g.to_halt();
    ASSERT_EQ(errors.size(), 7u);
    for (const std::string& e : errors) EXPECT_NE(e.find("LOAD FAILED slot 3"), std::string::npos) << e;  // as the slot files number it
    EXPECT_NE(errors[5].find("bios=12345678"), std::string::npos) << errors[5];
    EXPECT_NE(errors[6].find("resume pc=0x00000000"), std::string::npos) << errors[6];
    EXPECT_EQ(g_notify, std::vector<int>(7, 106));
    EXPECT_EQ(g_loaded_hooks, 0);
    // The run was not disturbed.
    sstest::expect_same(ref, sstest::capture(g.cpu));
}

TEST_F(SavestateMachine, RewindStepsBackAndReplaysToTheSameState) {
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(1);
    psx_rewind_set_depth(50);
    const MachineState ref = [&] {
        boot(45);
        psx_rewind_configure(memory_get_bios_checksum(), g.exe.entry);
        s_on_vblank = psx_rewind_note_frame;
        g.to_halt();
        return sstest::capture(g.cpu);
    }();
    EXPECT_GE(psx_rewind_snap_count(), 20);

    boot(45);
    psx_rewind_configure(memory_get_bios_checksum(), g.exe.entry);
    static uint32_t trigger_frame = 0, selected_tick = 0;
    trigger_frame = 0;
    s_on_vblank = [] {
        psx_rewind_note_frame();
        run_steps();
    };
    s_steps.push_back({30, [] {
                           trigger_frame = sstest::guest_word(0x80000200);
                           ASSERT_EQ(psx_rewind_toggle(), 1);
                           psx_rewind_move(-6);
                           PsxRewindView v;
                           psx_rewind_view(&v);
                           selected_tick = v.ticks[v.selection];
                           ASSERT_EQ(psx_rewind_accept(), 1);
                       }});
    g.to_halt();
    ASSERT_NE(trigger_frame, 0u);
    EXPECT_EQ(g_loaded_hooks, 1);
    // Six snapshots back, about one a frame: the guest stood some frames earlier.
    EXPECT_LT(g_frame_at_load, trigger_frame);
    EXPECT_GE(g_frame_at_load + 12, trigger_frame);
    EXPECT_EQ(std::count(g_osd.begin(), g_osd.end(), std::string("Rewind loaded")), 1);
    // History after the loaded snapshot went; capturing went on from it.
    PsxRewindView v;
    psx_rewind_view(&v);
    for (int i = 1; i < v.count; ++i) EXPECT_LT(v.ticks[i - 1], v.ticks[i]);
    EXPECT_TRUE(std::find(v.ticks, v.ticks + v.count, selected_tick) != v.ticks + v.count);
    sstest::expect_same(ref, sstest::capture(g.cpu));
    // Snapshots kept by the ring are shrunk to what they use.
    const RewindSnapRing* ring = psx_rewind_ring();
    EXPECT_LT(rbe_snap_ring_bytes(ring) / rbe_snap_ring_count(ring), uint64_t(4) << 20);
}

namespace {

struct SelfcheckRun {
    static Guest* guest;
    static bool perturb;
    static void frame() {
        psx_selfcheck_finish_frame(0);
        // An injected difference: the third counted replay sees one RAM word
        // that the recorded run did not.
        if (perturb && g_rb_loads == 3) sstest::set_guest_word(0x80180000, 0xDEADBEEF ^ sstest::guest_word(0x80180000));
        psx_selfcheck_flush_load();
    }
};
Guest* SelfcheckRun::guest = nullptr;
bool SelfcheckRun::perturb = false;

void run_selfcheck_window(Guest& g, bool perturb, const char* fault) {
    setenv("PSX_RB_SELFCHECK", "1", 1);
    setenv("PSX_RB_SELFCHECK_SPAN", "4", 1);
    setenv("PSX_RB_SELFCHECK_PRIME", "0", 1);
    setenv("PSX_RB_SELFCHECK_FAULT", fault, 1);
    SelfcheckRun::guest = &g;
    SelfcheckRun::perturb = perturb;
    static bool armed = false;
    armed = false;
    // Armed once the game runs; the first window opens at frame 900, so the
    // idle frames before it are counted at once.
    s_on_vblank = [] {
        if (!armed) {
            armed = true;
            Guest& g = *SelfcheckRun::guest;
            psx_selfcheck_init(&g.cpu, memory_get_bios_checksum(), g.exe.entry);
            for (int i = 0; i < 899; ++i) psx_selfcheck_finish_frame(0);
        }
        SelfcheckRun::frame();
    };
    g.vblanks(40);
    for (const char* v : {"PSX_RB_SELFCHECK", "PSX_RB_SELFCHECK_SPAN", "PSX_RB_SELFCHECK_PRIME", "PSX_RB_SELFCHECK_FAULT"})
        unsetenv(v);
}

}  // namespace

TEST_F(SavestateMachine, SelfcheckPassesOnADeterministicGuest) {
    boot(0);
    testing::internal::CaptureStderr();
    run_selfcheck_window(g, false, "0");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("(pass=1 fail=0)"), std::string::npos) << err;
    EXPECT_EQ(g_rb_loads, 3);
    // The recorded frames may differ from the replays where the resume split
    // the guest's work differently (restore drift); replays must agree.
    EXPECT_NE(err.find("PASS warm-resim(#2vs#3) 4/4; cold(#1vs#2) mismatched=0/4;"), std::string::npos) << err;
}

TEST_F(SavestateMachine, SelfcheckReportsAnInjectedDifference) {
    boot(0);
    testing::internal::CaptureStderr();
    run_selfcheck_window(g, true, "0");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("(pass=0 fail=1)"), std::string::npos) << err;
    EXPECT_NE(err.find("DIVERGE idx="), std::string::npos) << err;
    EXPECT_NE(err.find("parts=ram"), std::string::npos) << err;
}

TEST_F(SavestateMachine, SelfcheckFaultInjectionShowsAsAColdMismatch) {
    boot(0);
    testing::internal::CaptureStderr();
    run_selfcheck_window(g, false, "1");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("fault injected idx=2"), std::string::npos) << err;
    EXPECT_NE(err.find("COLD idx=2 parts=ram"), std::string::npos) << err;
    EXPECT_NE(err.find("(pass=1 fail=0)"), std::string::npos) << err;
}

// A save or load that no interrupt-check poll reaches (a guest waiting with
// no interrupt it can take) is answered by the frame's look once 2 s have
// passed since it was asked for, and not before: a failure, the reason the
// reply gives, one answer each.
TEST_F(SavestateMachine, ARequestNoPollReachesFailsInTime) {
    boot(0);
    g.vblanks(4);
    // A slot to load, saved where the running guest polls.
    ASSERT_EQ(savestate_request_save(5), 1);
    g.vblanks(2);
    savestate_flush_writes();
    ASSERT_EQ(g_notify, (std::vector<int>{11}));
    g_notify.clear();
    ASSERT_EQ(savestate_request_save(2), 1);
    savestate_expire_unpolled(&g.cpu);
    EXPECT_TRUE(g_notify.empty());
    psx_test::pause_for(std::chrono::milliseconds(2100));  // the rule's 2 s
    savestate_expire_unpolled(&g.cpu);
    EXPECT_EQ(g_notify, (std::vector<int>{4}));
    EXPECT_NE(std::string(savestate_last_save_failure()).find("within 2 s"), std::string::npos);
    SavestateStatus st{};
    savestate_get_status(&st);
    EXPECT_EQ(st.last_ok, 0);
    EXPECT_EQ(st.last_slot, 2);
    ASSERT_EQ(savestate_request_load(5), 1);
    savestate_expire_unpolled(&g.cpu);
    EXPECT_EQ(g_notify.size(), 1u);
    psx_test::pause_for(std::chrono::milliseconds(2100));
    savestate_expire_unpolled(&g.cpu);
    savestate_expire_unpolled(&g.cpu);
    EXPECT_EQ(g_notify, (std::vector<int>{4, 110}));
    EXPECT_NE(std::string(savestate_last_load_failure()).find("within 2 s"), std::string::npos);
    savestate_get_status(&st);
    EXPECT_EQ(st.last_op, 1);
    EXPECT_EQ(st.last_slot, 5);
    EXPECT_FALSE(st.pending);
}
