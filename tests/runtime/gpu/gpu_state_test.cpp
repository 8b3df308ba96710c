// VBlank, snapshots, the renderer table, the I/O row and PNG dumps.
#include <cstdio>
#include <cstring>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "gpu/gpu_internal.h"
#include "gpu_fixture.h"
#include "psx_irq.h"
#include "psx_mmio.h"
#include "tests/support/gpu_dump.h"

namespace {
// Copy of i_stat taken inside the callback. Reading i_stat after the tick could not show whether
// the interrupt bit was set before or after the callback ran.
uint32_t g_stat_seen_in_callback;
int g_callbacks;
void on_vblank() {
    g_stat_seen_in_callback = i_stat;
    ++g_callbacks;
}
}  // namespace

TEST_F(GpuTest, VblankRaisesInterruptZeroBeforeTheCallback) {
    i_stat = 0;
    g_callbacks = 0;
    gpu_set_vblank_callback(on_vblank);
    gpu_vblank_tick();
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_EQ(g_stat_seen_in_callback & 1, 1u);
    // A deferred present runs once at the next safe point: arming presents
    // nothing, arming again keeps one present, and after the flush nothing
    // is left pending.
    gpu_vblank_arm_deferred_present();
    gpu_vblank_arm_deferred_present();
    EXPECT_EQ(g_callbacks, 1);
    gpu_vblank_flush_present();
    EXPECT_EQ(g_callbacks, 2);
    gpu_vblank_flush_present();
    EXPECT_EQ(g_callbacks, 2);
    // The callback is global state, and later tests tick VBlank too.
    gpu_set_vblank_callback(nullptr);
}

TEST_F(GpuTest, PollHackCountsResetAtVblank) {
    setenv("PSX_POLLHACK_VBLANK", "1", 1);
    i_stat = 0;
    // 999 reads on each side of the tick make 1998, well past the limit of 1000, so the bit stays
    // clear below only if the tick restarts the count.
    for (int i = 0; i < 999; ++i) gpu_read_gpustat();
    gpu_vblank_tick();
    // The tick itself raises bit 0, which must be cleared before the poll count can be seen to
    // raise it.
    i_stat = 0;
    for (int i = 0; i < 999; ++i) gpu_read_gpustat();
    EXPECT_EQ(i_stat & 1, 0u);
    gpu_read_gpustat();
    EXPECT_EQ(i_stat & 1, 1u);
    unsetenv("PSX_POLLHACK_VBLANK");
}

TEST_F(GpuTest, SnapshotMidTransferContinuesTheTransfer) {
    EXPECT_EQ(gpu_snapshot_bytes(), 288);
    // The upload is 4 by 1 pixels, two data words, and only the first is sent. The snapshot is
    // therefore taken with pixels 2 and 3 still owed.
    gp0({0xE1000123, 0xE5000000 | 7, 0xA0000000, xy(0, 0), xy(4, 1), 0x00020001});
    std::vector<uint8_t> snap(288);
    ASSERT_EQ(gpu_snapshot_write(snap.data()), 1);
    EXPECT_EQ(snap[140], 2);  // gp0_state
    EXPECT_EQ(snap[0], 3);    // texpage_x
    EXPECT_EQ(snap[64], 7);   // draw_offset_x
    EXPECT_EQ(snap[281] & 2, 2);  // bit 9 of the present word is always set
    gpu_reset_state(1);
    // A buffer one byte short is refused and leaves the state alone: the texture page is still the
    // 0 that the reset put there.
    EXPECT_EQ(gpu_snapshot_read(snap.data(), 287), 0);
    EXPECT_EQ(gpu_read_gpustat() & 15, 0u);
    ASSERT_EQ(gpu_snapshot_read(snap.data(), 288), 1);
    EXPECT_EQ(gpu_read_gpustat() & 15, 3u);
    // Sent without a command in front, this word lands as pixels 3 and 4 only if the restored
    // state is still inside the upload.
    gp0({0x00040003});
    EXPECT_EQ(px(2, 0), 3);
    EXPECT_EQ(px(3, 0), 4);
    gp0({0x680000F8, xy(10, 10)});  // idle again; offset 7 restored
    EXPECT_EQ(px(17, 10), 0x1F);
}

TEST_F(GpuTest, SnapshotPresentWordDecodesHoldAndSkip) {
    std::vector<uint8_t> snap(288);
    gpu_snapshot_write(snap.data());
    // Overwrites the present word, bytes 280 to 283 in little-endian order, loads the snapshot and
    // saves it again. The result is the low 16 bits as the GPU writes them back.
    auto with_present = [&](uint32_t w) {
        for (int i = 0; i < 4; ++i) snap[280 + i] = uint8_t(w >> (8 * i));
        gpu_snapshot_read(snap.data(), 288);
        std::vector<uint8_t> out(288);
        gpu_snapshot_write(out.data());
        return uint32_t(out[280]) | uint32_t(out[281]) << 8;
    };
    // Bit 9 says whether bit 8, the skip flag, is to be believed. Without it the flag loads as 1,
    // so 0x001 comes back as 0x301, while 0x201 keeps its skip of 0.
    EXPECT_EQ(with_present(0x00000001), 0x301u);  // hold 1, skip 1
    EXPECT_EQ(with_present(0x00000201), 0x201u);  // hold 1, skip 0
}

TEST_F(GpuTest, CheckpointRestoresOnceAndHashSeesPollCount) {
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 0);
    gp0({0xE1000005});
    const uint64_t h1 = gpu_pass_state_hash();
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    gp0({0xE100000A});
    EXPECT_NE(gpu_pass_state_hash(), h1);
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(gpu_read_gpustat() & 15, 5u);
    // Restoring uses the checkpoint up, so a second restore has nothing to load.
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 0);
    // A status read alone changes the hash, so two hashes compare equal only if GPUSTAT was read
    // equally often before each.
    const uint64_t a = gpu_pass_state_hash();
    gpu_read_gpustat();
    EXPECT_NE(gpu_pass_state_hash(), a);
}

TEST_F(GpuTest, CosimDumpNamesRegistersAndCutsAtTheBufferEnd) {
    // The offset is an 11-bit signed field, so 0x7FF is -1, and the dump prints it sign-extended
    // to 16 hex digits.
    gp0({0xE5000000 | 0x7FF});  // offset x -1
    char buf[8192];
    gpu_cosim_dump(buf, sizeof buf);
    EXPECT_NE(std::strstr(buf, " draw_offset_x ffffffffffffffff"), nullptr);
    EXPECT_NE(std::strstr(buf, " gp0_cmd_buf15 00000000"), nullptr);
    EXPECT_NE(std::strstr(buf, " vram_read_row 0\n"), nullptr);
    // Sixteen bytes hold 15 characters and the terminator, and the cut text must be a prefix of
    // the full dump.
    char small[16];
    gpu_cosim_dump(small, sizeof small);
    EXPECT_EQ(std::strlen(small), 15u);
    EXPECT_EQ(std::string(small), std::string(buf, 15));
}

TEST_F(GpuTest, SplitScreenAgesCountFramesSinceTheLeftHalfWasDrawn) {
    gpu_write_gp1(0x08000001);  // 320 x 240
    gpu_write_gp1(0x03000000);
    // Setting the drawing area is enough to count as drawing that half; no primitive is sent in
    // this test. The area is inclusive, columns 0 to 159 and rows 0 to 239.
    gp0({0xE3000000, 0xE4000000 | 159 | 239 << 10});  // the left half
    gpu_vblank_tick();
    EXPECT_EQ(gpu::split_recent_left_age, 0);
    // 255 stands for a half not seen yet, and is also where the age stops: 1 plus 300 ticks would
    // be 301.
    EXPECT_EQ(gpu::split_recent_right_age, 255);
    gpu_vblank_tick();
    EXPECT_EQ(gpu::split_recent_left_age, 1);
    for (int i = 0; i < 300; ++i) gpu_vblank_tick();
    EXPECT_EQ(gpu::split_recent_left_age, 255);
    gp0({0xE3000000 | 160, 0xE4000000 | 319 | 239 << 10});  // the right half
    gpu_vblank_tick();
    EXPECT_EQ(gpu::split_recent_right_age, 0);
}

TEST_F(GpuTest, IoRowRoutesPortsAndLatchesTheSource) {
    gpu_install_mmio_row();
    // Asks for GPU information item 7 through the control port; the answer, 2, is read back at the
    // data port's address.
    mmio_write32(0x1F801814, 0x10000007);
    EXPECT_EQ(mmio_read32(0x1F801810), 2u);
    mmio_write32(0x1F801810, 0x680000F8);
    mmio_write32(0x1F801810, xy(3, 4));
    EXPECT_EQ(px(3, 4), 0x1F);
    EXPECT_EQ(mmio_read32(0x1F801814) & (1u << 26), 1u << 26);
    std::vector<uint8_t> snap(288);
    // The command word goes in through the helper and its vertex through the I/O port, so the
    // source address saved at bytes 220 to 223 has to be the port's.
    gp0({0x680000F8});
    mmio_write32(0x1F801810, xy(5, 5));
    gpu_snapshot_write(snap.data());
    EXPECT_EQ(snap[220] | snap[221] << 8 | snap[222] << 16 | uint32_t(snap[223]) << 24, PSX_GPU_GP0_ADDR);
    // Takes the row out of the shared device table again.
    psx_mmio_set_device(PSX_DEV_GPU, nullptr);
}

TEST_F(GpuTest, BackEndTableAndSelection) {
    // Catches a slot added to or dropped from the table, which is filled by position or name
    // elsewhere.
    static_assert(sizeof(GpuBackend) == sizeof(void*) * 45, "a name and 44 slots");
    EXPECT_STREQ(SW_BACKEND.name, "software");
    EXPECT_EQ(SW_BACKEND.set_dither, nullptr);
    EXPECT_EQ(SW_BACKEND.set_depth_triangle, nullptr);
    EXPECT_EQ(SW_BACKEND.hd_texture_note, nullptr);
    EXPECT_EQ(SW_BACKEND.vram_upload_open, nullptr);
    EXPECT_NE(SW_BACKEND.wide_feedback_rect, nullptr);
    testing::internal::CaptureStdout();
    // An unknown number is ignored without a message, whereas 2, a known renderer that cannot be
    // used here, prints one and falls back to software.
    gr_set_backend(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gr_backend(), 0);
    testing::internal::CaptureStdout();
    gr_set_backend(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "kestrune: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n");
    EXPECT_EQ(gr_backend(), 0);
    EXPECT_EQ(gr_wide_supported(), 1);
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
}

TEST_F(GpuTest, PngDumpsHoldWhatWasDrawn) {
    gpu_write_gp1(0x08000001);
    // Horizontal range 0x260 to 0xC60 is 2560 clocks, or 320 pixels at 8 clocks each. The vertical
    // range below, 16 to 256, gives 240 lines.
    gpu_write_gp1(0x06C60260);
    gpu_write_gp1(0x07040010);
    gp0({0x600000F8, xy(0, 0), xy(8, 8)});
    const std::string dir = ::testing::TempDir();
    const std::string vram_png = dir + "/gpu_vram.png", disp_png = dir + "/gpu_display.png";
    ASSERT_EQ(gpu_dump_vram_png(vram_png.c_str()), 1);
    ASSERT_EQ(gpu_dump_display_png(disp_png.c_str()), 1);
    int w, h, n;
    uint8_t* img = stbi_load(vram_png.c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    // The VRAM dump widens a full channel of 31 to (31 << 3) | (31 >> 2) = 255; the display dump
    // further down gives 31 << 3 = 248.
    EXPECT_EQ(img[0], 255);
    EXPECT_EQ(img[1], 0);
    // Column 8 is the first one past the 8-pixel rectangle.
    EXPECT_EQ(img[3 * 8], 0);
    stbi_image_free(img);
    img = stbi_load(disp_png.c_str(), &w, &h, &n, 3);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(img[0], 248);
    stbi_image_free(img);
    std::remove(vram_png.c_str());
    std::remove(disp_png.c_str());
    // A file that cannot be created is reported as 0.
    EXPECT_EQ(gpu_dump_vram_png("/nonexistent-dir/x.png"), 0);
}
