// Guest programs talk to a pad and a memory card through the serial port.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sio/memcard.h"
#include "sio/sio_diag.h"
#include "sio/sio_pad.h"
#include "tests/runtime/dma/guest_runner.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

uint32_t result(int i) { return guest_word(0x80000200 + 4 * i); }

TEST(SioGuest, PollsDigitalThenAnalogPad) {
    device_env_reset();
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0xBFFF);  // X held
    CPUState cpu;
    guest_load(cpu, PAD_GUEST_EXE);
    // The program stops at the host's go word once the digital poll is stored.
    ASSERT_NE(guest_run(cpu, 2000000, 0x80000200 + 4 * 6), 0u) << "digital poll did not finish";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(result(i), (std::vector<uint32_t>{0xFF, 0x41, 0x5A, 0xFF, 0xBF})[i]) << i;
    EXPECT_EQ(result(5), 0x0Fu);  // every byte but the last acknowledged
    // Interrupt 7 arrives 1,088 + 170 cycles after the write.
    EXPECT_GE(result(6), 1258u);
    EXPECT_LT(result(6), 1258u + 80u);

    sio_set_pad_type(0, PAD_MODE_ANALOG, 0x10, 0x20, 0x30, 0x40);
    set_ram_word(0x104, 1);
    ASSERT_EQ(guest_run(cpu, 5000000), 1u);
    const std::vector<uint32_t> analog = {0xFF, 0x73, 0x5A, 0xFF, 0xBF, 0x30, 0x40, 0x10, 0x20};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(result(8 + i), analog[i]) << i;
    EXPECT_EQ(result(17), 0xFFu);
    EXPECT_EQ(result(21), 0x73u);  // the 0x43 reply before switching
    EXPECT_EQ(result(33), 0xF3u);  // configuration mode answers F3
}

TEST(SioGuest, ReadsWritesAndChecksACardFrame) {
    device_env_reset();
    psx_test::TempDir tmp("psx_card_guest");
    const fs::path dir = tmp.path;
    memcard_init_slots(dir.c_str(), nullptr);
    CPUState cpu;
    guest_load(cpu, CARD_GUEST_EXE);
    ASSERT_EQ(guest_run(cpu, 20000000), 1u);
    EXPECT_EQ(result(0), 0x08u);
    EXPECT_EQ(result(1), 0x434Du);  // "MC"
    EXPECT_EQ(result(2), 0x0Eu);
    EXPECT_EQ(result(3), 0x00u);
    EXPECT_EQ(result(4), 0x47u);
    EXPECT_EQ(result(5), 1u);
    EXPECT_EQ(result(6), 0x08u);
    EXPECT_EQ(result(7), 0x47u);
    EXPECT_EQ(result(8), 0x00u);
    EXPECT_EQ(result(9), 0x4Eu);
    EXPECT_EQ(result(10), 1u);
    EXPECT_EQ(result(11), 0x47u);
    EXPECT_EQ(result(12), 0xFFu);  // frame 0x41 of a blank card: block 1 is 0xFF
    memcard_flush_all();
    std::string file;
    ASSERT_TRUE(psx::read_file(dir / "card1.mcd", file));
    EXPECT_EQ(uint8_t(file[0x40 * 128 + 5]), 5 * 3 + 1);
    memcard_init_slots(nullptr, nullptr);
}

// The program's card traffic as the diagnostics recorded it: every byte in
// the serial trace, every acknowledge in the interrupt ring, and where the
// driver put each data byte the card sent.
TEST(SioGuest, CardTrafficFillsTheDiagnosticRings) {
    device_env_reset();
    sio_diag_record_rings();  // as the debug server starts them
    psx_test::TempDir tmp("psx_card_rings");
    memcard_init_slots(tmp.path.c_str(), nullptr);
    CPUState cpu;
    guest_load(cpu, CARD_GUEST_EXE);
    ASSERT_EQ(guest_run(cpu, 20000000), 1u);
    memcard_init_slots(nullptr, nullptr);

    // Three reads of 140 bytes and two writes of 138; the card acknowledges
    // every byte but the last of each.
    const SioTraceRecord* trace = nullptr;
    int index = -1;
    ASSERT_EQ(sio_get_trace(&trace, &index), 3u * 140 + 2 * 138);
    EXPECT_EQ(index, 3 * 140 + 2 * 138);
    for (uint32_t i = 0; i < 3 * 140 + 2 * 138; ++i) ASSERT_EQ(trace[i].byte_seq, i);
    EXPECT_EQ(trace[0].sent, 0x81);
    EXPECT_EQ(trace[1].sent, 0x52);
    EXPECT_EQ(trace[1].reply, 0x08);  // FLAG
    EXPECT_EQ(trace[0].dev_after, 2);  // the card answers
    const SioIrqRecord* irqs = nullptr;
    const uint32_t acks = 3u * 139 + 2 * 137;
    ASSERT_EQ(sio_get_irq_ring(&irqs, &index), acks);
    for (uint32_t i = 0; i < acks; ++i) {
        ASSERT_EQ(irqs[i].irq_seq, i);
        ASSERT_TRUE(irqs[i].istat_after & 0x80) << i;
        if (i) ASSERT_GT(irqs[i].byte_seq, irqs[i - 1].byte_seq) << i;
    }

    // Each read's data phase (from the sector's low byte to the checksum):
    // the driver stored every byte the card sent at rx[9 + j].
    const uint32_t rx = result(13) & 0x1FFFFF;
    const CardDataWrite* w = nullptr;
    uint64_t seq = 0;
    int head = 0;
    ASSERT_EQ(card_data_writes_get(&w, &seq, &head), 3u * 130);
    EXPECT_EQ(seq, 3u * 130);
    const uint8_t frame_lsb[3] = {0x00, 0x40, 0x41};
    for (uint32_t i = 0; i < 3 * 130; ++i) {
        const uint32_t g = i / 130, j = i % 130;
        ASSERT_EQ(w[i].seq, i);
        ASSERT_EQ(w[i].address, rx + 9 + j) << i;
        EXPECT_EQ(w[i].size, 1) << i;
        EXPECT_EQ(w[i].slot, 0) << i;
        EXPECT_EQ(w[i].frame_index, j < 129 ? j : 128) << i;
        EXPECT_GE(w[i].mc_state, 10) << i;
        EXPECT_LE(w[i].mc_state, 12) << i;
        if (j == 0) EXPECT_EQ(w[i].value & 0xFF, frame_lsb[g]) << i;
        if (g == 1 && j >= 1 && j <= 128) EXPECT_EQ(w[i].value & 0xFF, (3 * (j - 1) + 1) & 0xFF) << i;
        if (g == 2 && j >= 1 && j <= 128) EXPECT_EQ(w[i].value & 0xFF, 0xFFu) << i;
    }
    card_data_writes_reset();
    EXPECT_EQ(card_data_writes_get(&w, &seq, &head), 0u);
}

}  // namespace
