// A program uses the pad and memory-card services of our BIOS: the button
// word and buffers follow the buttons the host presses, card frames are read,
// written, checked and refused; generated code and the interpreter agree.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "differential.h"
#include "exec/scheduler.h"
#include "psx_bus.h"
#include "psx_cpu_state.h"
#include "psx_game_dispatch.h"
#include "runner.h"
#include "sio/memcard.h"
#include "sio/sio_pad.h"
#include "tests/support/temp_dir.h"
#include "zazerazi_image.h"

namespace card_pad {
const PsxGameTables* tables();
}

namespace {

using zazerazi_test::word;

enum {
    O_WORD_MODE, O_WORD_A, O_WORD_B, O_BUF_STATUS, O_BUF_ID, O_BUF_LO, O_BUF_HI, O_BUF1_STATUS,
    O_BAD_MODE, O_CARD_INIT, O_READ_OK, O_READ_EVENT, O_HEADER, O_WRITE_OK, O_WRITE_EVENT, O_READ_BACK,
    O_SAME, O_INFO_OK, O_INFO_EVENT, O_NO_CARD_OK, O_NO_CARD_EVENT, O_RANGE, O_BUSY, O_PORT, O_DONE,
    O_FORMAT, O_LOAD, O_DIR0, O_DIR1, O_DIR2, O_DIR3, O_DIR3_NEXT, O_MAP0, O_MAP1_19, O_NEW_CARD_EVENT
};
constexpr uint32_t kHostPause = 0x80010000u;
constexpr uint16_t kNothing = 0xFFFF, kCrossStart = 0xBFF7;  // active-low buttons

uint32_t out(const codegen_test::RunOutcome& o, int i) { return word(o.ram, 0xF000u + 4u * uint32_t(i)); }

// Boots to the loader, starts the program as the boot would, presses Cross
// and Start once the program has read its first button word, then runs it
// to its end. The card in port 1 lives in `cards`.
codegen_test::RunOutcome run_program(const PsxBiosBackend* backend, const std::filesystem::path& cards) {
    const auto rom = zazerazi_test::image();
    codegen_test::RunOutcome o;
    codegen_test::boot_rom(o.cpu, rom, backend);
    MemcardInitSpec only_port1{};
    only_port1.enable1 = 1;  // port 2 stays empty
    memcard_init_slots(cards.c_str(), &only_port1);
    sio_set_pad_state_slot(0, kNothing);
    codegen_test::RunSetup to_loader;
    to_loader.stop_pc = zazerazi_test::kLoaderPc;
    to_loader.skip_call = zazerazi_test::kShellEntry;
    to_loader.max_cycles = 400000000;
    codegen_test::run_and_collect(o, to_loader);
    EXPECT_EQ(o.result.reason, psx_runner::StopReason::Pc);
    psx_runner::LoadedExe exe;
    std::string err;
    EXPECT_TRUE(psx_runner::read_exe(CARD_PAD_EXE, exe, err)) << err;
    psx_runner::place_exe(o.cpu, exe);
    psx_game_tables_install(backend ? card_pad::tables() : nullptr);
    o.cpu.cop0[PSX_COP0_SR] = 0x40000400u;
    o.cpu.r[4] = 1;
    o.cpu.r[5] = 0;
    const uint32_t block0 = o.cpu.read_word(o.cpu.read_word(0x108));
    psx_save_context_to_tcb(&o.cpu, block0, exe.entry);

    // Until the program calls host_pause, first in the program.
    codegen_test::RunSetup first;
    first.stop_pc = kHostPause;
    first.max_cycles = 50000000;
    codegen_test::run_and_collect(o, first);
    EXPECT_EQ(o.result.reason, psx_runner::StopReason::Pc) << "the program did not reach its first pad phase";
    sio_set_pad_state_slot(0, kCrossStart);
    // The run goes on from the current thread's block: the program continues
    // in host_pause.
    psx_save_context_to_tcb(&o.cpu, block0, kHostPause);
    codegen_test::RunSetup rest;
    rest.max_cycles = 400000000;
    codegen_test::run_and_collect(o, rest);
    psx_game_tables_install(nullptr);
    memcard_flush_all();
    memcard_init_slots(nullptr, nullptr);
    sio_set_pad_state_slot(0, kNothing);
    return o;
}

std::string card_file(const std::filesystem::path& dir) {
    std::string bytes;
    EXPECT_TRUE(psx::read_file(dir / "card1.mcd", bytes));
    return bytes;
}

TEST(ZazeRAZICardPad, PadsAndCardFramesThroughTheServices) {
    psx_test::TempDir interp_cards("psx_bios_card_i"), gen_cards("psx_bios_card_g");
    const auto interp = run_program(nullptr, interp_cards.path);
    const auto gen = run_program(&zazerazi_test::ZazeRAZI_psx_bios_backend, gen_cards.path);
    // While generated code and the interpreter may still run a few cycles
    // apart (kCycleSlack), the last interrupt can fall a few instructions
    // apart in a card wait's poll: its pc (k0, EPC, the thread's saved pc)
    // is the one thing allowed to differ.
    auto same_interp = interp;
    if (zazerazi_test::kCycleSlack) {
        same_interp.cpu.r[26] = gen.cpu.r[26];
        same_interp.cpu.cop0[14] = gen.cpu.cop0[14];
        const uint32_t saved_pc = (word(gen.ram, word(gen.ram, 0x108) & 0x1FFFFF) & 0x1FFFFF) + 0x88;
        std::memcpy(same_interp.ram.data() + saved_pc, gen.ram.data() + saved_pc, 4);
    }
    codegen_test::expect_same(same_interp, gen, zazerazi_test::kCycleSlack);
    ASSERT_EQ(gen.result.reason, psx_runner::StopReason::GuestReturned);
    EXPECT_EQ(out(gen, O_DONE), 0x600Du);

    // Pads: the word service refuses an unknown mode and starts on a known
    // one; port 2 has no pad, so its half stays all ones.
    EXPECT_EQ(out(gen, O_BAD_MODE), 0u);
    EXPECT_EQ(out(gen, O_WORD_MODE), 2u);
    EXPECT_EQ(out(gen, O_WORD_A), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen, O_WORD_B), 0xFFFF0000u | uint32_t(kCrossStart >> 8 | (kCrossStart & 0xFF) << 8));
    // The buffer service: a complete digital reply from port 1 with the
    // buttons still held, a failed exchange on port 2.
    EXPECT_EQ(out(gen, O_BUF_STATUS), 0x00u);
    EXPECT_EQ(out(gen, O_BUF_ID), 0x41u);
    EXPECT_EQ(out(gen, O_BUF_LO), uint32_t(kCrossStart & 0xFF));
    EXPECT_EQ(out(gen, O_BUF_HI), uint32_t(kCrossStart >> 8));
    EXPECT_EQ(out(gen, O_BUF1_STATUS), 0xFFu);

    // Cards: frame 0 of a fresh card holds "MC"; a written frame reads back
    // the same and lands in the card file; a card check ends well.
    EXPECT_EQ(out(gen, O_CARD_INIT), 0u);
    EXPECT_EQ(out(gen, O_NEW_CARD_EVENT), 4u);
    EXPECT_EQ(out(gen, O_READ_OK), 1u);
    EXPECT_EQ(out(gen, O_READ_EVENT), 1u);
    EXPECT_EQ(out(gen, O_HEADER), 0x434Du);
    EXPECT_EQ(out(gen, O_WRITE_OK), 1u);
    EXPECT_EQ(out(gen, O_WRITE_EVENT), 1u);
    EXPECT_EQ(out(gen, O_READ_BACK), 1u);
    EXPECT_EQ(out(gen, O_SAME), 1u);
    EXPECT_EQ(out(gen, O_INFO_OK), 1u);
    EXPECT_EQ(out(gen, O_INFO_EVENT), 1u);
    // No card in port 2: the service gives up at the next frame (time-out).
    EXPECT_EQ(out(gen, O_NO_CARD_OK), 1u);
    EXPECT_EQ(out(gen, O_NO_CARD_EVENT), 3u);
    // Refused requests: a frame beyond the card, a port still busy.
    EXPECT_EQ(out(gen, O_RANGE), 0u);
    EXPECT_EQ(out(gen, O_BUSY), 0u);
    EXPECT_EQ(out(gen, O_PORT), 0x00u);

    // The card core: a format; the load keeps the two-block file, frees the
    // middle block no file reaches, and clears port 2 (no card).
    EXPECT_EQ(out(gen, O_FORMAT), 1u);
    EXPECT_EQ(out(gen, O_LOAD), 0u);
    EXPECT_EQ(out(gen, O_DIR0), 0x51u);
    EXPECT_EQ(out(gen, O_DIR1), 0x53u);
    EXPECT_EQ(out(gen, O_DIR2), 0xA0u);
    EXPECT_EQ(out(gen, O_DIR3), 0xA0u);
    EXPECT_EQ(out(gen, O_DIR3_NEXT), 0xFFFFu);
    EXPECT_EQ(out(gen, O_MAP0), 0xFFFFFFFFu);
    EXPECT_EQ(out(gen, O_MAP1_19), 0xFFFFFFFFu);

    const std::string file = card_file(gen_cards.path);
    ASSERT_EQ(file.size(), 128u * 1024u);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(uint8_t(file[0x40 * 128 + i]), uint8_t(i * 7 + 3)) << i;
    // The formatted system frames: header, free directory frames, empty
    // broken-sector frames, each with its checksum; frame 63 repeats frame 0.
    const auto frame = [&](int f) { return std::string(file.data() + 128 * f, 128); };
    EXPECT_EQ(uint8_t(frame(0)[0]), 0x4D);
    EXPECT_EQ(uint8_t(frame(0)[1]), 0x43);
    EXPECT_EQ(uint8_t(frame(0)[127]), 0x0E);
    EXPECT_EQ(frame(63), frame(0));
    for (int f : {3, 15}) {
        EXPECT_EQ(uint8_t(frame(f)[0]), 0xA0) << f;
        EXPECT_EQ(uint8_t(frame(f)[8]), 0xFF) << f;
        EXPECT_EQ(uint8_t(frame(f)[127]), 0xA0) << f;
    }
    for (int f : {16, 35}) {
        EXPECT_EQ(frame(f).substr(0, 4), std::string(4, '\xFF')) << f;
        EXPECT_EQ(uint8_t(frame(f)[127]), 0x00) << f;
    }
    EXPECT_EQ(file, card_file(interp_cards.path));
}

}  // namespace
