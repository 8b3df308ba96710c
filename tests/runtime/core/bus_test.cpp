/*
 * Drives the guest address map through the bus entry points and checks where each access ends up:
 * RAM and its mirrors, ROM, scratchpad, device rows, interrupt registers or the mod arenas.
 * Further tests follow what a store sets off besides the write itself, such as dirty marks, page
 * generations, filters, rings and console capture. Apart from the 8 MiB case, each test builds a
 * Machine first. Switches held in globals are put back by hand at the end of a test, because they
 * are not part of the Machine.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/bus_internal.h"
#include "machine.h"
#include "psx_guest_tty.h"
#include "tests/support/core_memory.h"
#include "tests/support/core_tty.h"

TEST(Bus, RamMirrorsAndRegions) {
    std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    // The bytes are little-endian, so the first ROM word is 0x12345678. It is the only non-zero
    // word of the image, which is why the checksum at the end equals it.
    rom[0] = 0x78, rom[1] = 0x56, rom[2] = 0x34, rom[3] = 0x12;
    Machine m(rom);
    psx_write_word(0x80000000u, 0xCAFEBABEu);
    // With 2 MiB of RAM the offset is taken modulo 0x200000, so 0x200000, 0x600000 and 0 name the
    // same word, in whichever segment they are used.
    EXPECT_EQ(psx_read_word(0x80200000u), 0xCAFEBABEu);
    EXPECT_EQ(psx_read_word(0xA0600000u), 0xCAFEBABEu);
    EXPECT_EQ(psx_read_word(0x00000000u), 0xCAFEBABEu);
    EXPECT_EQ(psx_read_word(0x1F000000u), 0xFFFFFFFFu) << "expansion region reads all ones";
    EXPECT_EQ(psx_read_half(0x1F000000u), 0xFFFFu);
    EXPECT_EQ(psx_read_word(0xBFC00000u), 0x12345678u);
    EXPECT_EQ(psx_read_word(0x1F900000u), 0u);
    psx_write_word(0xBFC00000u, 0);
    EXPECT_EQ(psx_read_word(0xBFC00000u), 0x12345678u) << "ROM is read-only";
    psx_write_word(0x1F800010u, 0x11223344u);
    EXPECT_EQ(psx_read_byte(0x1F800011u), 0x33u);
    EXPECT_EQ(memory_get_bios_checksum(), 0x12345678u);
}

TEST(Bus, EightMegabyteRamRequest) {
    // The request has to precede the memory set-up below, which is what lays out RAM.
    psx_mod_set_main_ram_8mb(1);
    std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    memory_init_from_buffer(rom.data(), rom.size());
    EXPECT_EQ(memory_get_ram_bytes(), 0x800000u);
    psx_write_word(0x80000000u, 1);
    psx_write_word(0x80200000u, 2);
    EXPECT_EQ(psx_read_word(0x80000000u), 1u) << "no mirror at 2 MiB with 8 MiB";
    // Withdraws the request, or later set-ups could get 8 MiB and the tests that rely on 2 MiB
    // mirrors would fail.
    psx_ram_reset_size_request();
}

TEST(Bus, Kseg2IsIgnoredExceptCacheControl) {
    Machine m;
    // The counters run on across accesses, so the test compares differences and not absolute
    // values.
    const uint64_t r = g_kseg2_ignored_reads, w = g_kseg2_ignored_writes;
    EXPECT_EQ(psx_read_word(0xC0000000u), 0u);
    psx_write_word(0xFFFE0000u, 5);
    EXPECT_EQ(g_kseg2_ignored_reads, r + 1);
    EXPECT_EQ(g_kseg2_ignored_writes, w + 1);
    psx_write_word(0xFFFE0130u, 0x804u);
    EXPECT_EQ(psx_read_word(0xFFFE0130u), 0x804u);
}

TEST(Bus, CacheIsolationRedirectsStores) {
    Machine m;
    // With this value an isolated store goes to the scratchpad at the low ten bits of its address:
    // 0x80001000 & 0x3FF = 0, hence 0x1F800000. Isolation is switched on only after the register
    // is written, so that this write is an ordinary one.
    psx_write_word(0xFFFE0130u, 0x80u);
    m.cpu.cop0[PSX_COP0_SR] = 0x10000u;  // IsC
    psx_write_word(0x80001000u, 0xAABBCCDDu);
    EXPECT_EQ(m.word(0x80001000u), 0u) << "RAM unchanged";
    EXPECT_EQ(m.word(0x1F800000u), 0xAABBCCDDu) << "landed in the scratchpad";
    m.cpu.cop0[PSX_COP0_SR] = 0;
    psx_write_word(0xFFFE0130u, 0x81u);
    m.cpu.cop0[PSX_COP0_SR] = 0x10000u;
    psx_write_word(0x80001004u, 0x1u);
    // 0x80001004 would have landed at scratchpad offset 4. With 0x81 in the control register it
    // reaches neither place.
    EXPECT_EQ(m.word(0x1F800004u), 0u) << "the store is lost";
    psx_host_write_word(0x80001000u, 0x99u);
    EXPECT_EQ(m.word(0x80001000u), 0x99u) << "host stores bypass isolation";
    m.cpu.cop0[PSX_COP0_SR] = 0;
}

TEST(Bus, LastStoreTracking) {
    Machine m;
    g_psx_track_last_store = 1;
    psx_write_word(0x80000100u, 7);
    EXPECT_EQ(g_guest_last_store_addr, 0x80000100u);
    psx_write_half(0x80000100u, 7);
    // A halfword store replaces the recorded address with the marker 0xFFFFFFFF, even at the same
    // address, so a reader cannot mistake the earlier word store for the latest one.
    EXPECT_EQ(g_guest_last_store_addr, 0xFFFFFFFFu);
    g_psx_track_last_store = 0;
}

// No device row is installed for these addresses. All ones are written first, so any bit that was
// kept would show up in the read.
TEST(Bus, UnbuiltDevicesReadZeroAndTakeNoWrites) {
    Machine m;
    const uint32_t regs[] = {0x1F801040u, 0x1F801080u, 0x1F801100u, 0x1F801800u,
                             0x1F801810u, 0x1F801814u, 0x1F801820u, 0x1F801C00u};
    for (uint32_t a : regs) {
        psx_write_word(a, 0xFFFFFFFFu);
        EXPECT_EQ(psx_read_word(a), 0u) << std::hex << a;
    }
    EXPECT_EQ(cycles_to_next_event(), 0xFFFFFFFFu) << "no deadline from empty rows, VBlank masked";
}

TEST(Bus, DeviceRowReceivesItsAccesses) {
    Machine m;
    // The row's callbacks are plain function pointers, so these lambdas cannot capture, and what
    // they share with the test must be static.
    static uint32_t last_addr, reg;
    PsxDeviceRow row{};
    row.name = "test";
    row.read = [](uint32_t a) -> uint32_t { return a == 0x1F801080u ? reg : 0; };
    row.write = [](uint32_t a, uint32_t v) {
        last_addr = a;
        reg = v;
    };
    psx_mmio_set_device(PSX_DEV_DMA, &row);
    psx_write_word(0x1F801080u, 0x12345678u);
    EXPECT_EQ(last_addr, 0x1F801080u);
    // The row answers only at 0x1F801080 exactly, so the bus must read the aligned word and pick
    // the lane itself: 0x12345678 >> 16 = 0x1234.
    EXPECT_EQ(psx_read_half(0x1F801082u), 0x1234u) << "16-bit lane of the 32-bit register";
    EXPECT_EQ(psx_read_byte(0x1F801081u), 0x56u);
    psx_write_half(0x1F801082u, 0xABCDu);
    // The row sets no masked writer, so the bus reads the register, replaces the upper half and
    // writes the whole word: 0x12345678 becomes 0xABCD5678.
    EXPECT_EQ(reg, 0xABCD5678u) << "lane merge without a masked writer";
}

TEST(Bus, InterruptRegisters) {
    Machine m;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    psx_irq_raise(PSX_IRQ_DMA, 0);
    // VBlank is bit 0 and DMA bit 3, so I_STAT now holds 0x9, but IP2 follows I_STAT & I_MASK and
    // stays clear until the mask is opened.
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE] & 0x400u, 0u) << "masked: IP2 clear";
    psx_write_word(0x1F801074u, 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_word(0x1F801074u), 0x7FFu);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE] & 0x400u, 0x400u);
    const uint64_t acks = g_vblank_ack_count;
    // A write is ANDed into I_STAT: 0x9 & 0xFFFFFFFE = 0x8. Bits written as one are kept, so the
    // all-ones write further down acknowledges nothing.
    psx_write_word(0x1F801070u, 0xFFFFFFFEu);
    EXPECT_EQ(psx_read_word(0x1F801070u), 0x8u);
    EXPECT_EQ(g_vblank_ack_count, acks + 1);
    psx_write_word(0x1F801070u, 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_word(0x1F801070u), 0x8u);
    psx_write_half(0x1F801076u, 0x0u);
    EXPECT_EQ(i_mask, 0x7FFu) << "upper half of I_MASK is not writable";
    // A byte write touches only its own lane: 0x8 & 0xF7 = 0. With no pending bit left, IP2 drops
    // in the same step.
    psx_write_byte(0x1F801070u, 0xF7u);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(m.cpu.cop0[PSX_COP0_CAUSE] & 0x400u, 0u);
    const uint64_t ob = g_io_openbus_reads;
    EXPECT_EQ(psx_read_half(0x1F801800u), 0u);
    EXPECT_EQ(g_io_openbus_reads, ob + 1) << "16-bit CD-ROM reads are open bus";
    EXPECT_EQ(psx_read_byte(0x1F802041u), 0u);
    EXPECT_EQ(g_io_openbus_reads, ob + 1) << "expansion 2 is not counted";
}

TEST(Bus, MemoryControlStoresWhatWasWritten) {
    Machine m;
    psx_write_word(0x1F801010u, 0x13243F);
    EXPECT_EQ(psx_read_word(0x1F801010u), 0x13243Fu);
    psx_write_byte(0x1F801011u, 0xAA);
    // Only byte 1 changes: 0x24 in 0x13243F becomes 0xAA.
    EXPECT_EQ(psx_read_word(0x1F801010u), 0x13AA3Fu);
    psx_write_word(0x1F801060u, 0xB88);
    EXPECT_EQ(psx_read_half(0x1F801060u), 0xB88u);
}

TEST(CodeIntegrity, KernelStoresAndTextGuard) {
    Machine m;
    EXPECT_EQ(dirty_ram_is_dirty(0x80001000u), 0);
    psx_write_word(0x80001000u, 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80001000u), 1);
    std::vector<uint8_t> image(0x2000, 0);
    psx_write_word(0x80020000u, 0);  // same bytes as the image
    dirty_ram_register_text_image(0x80020000u, image.data(), image.size());
    psx_write_word(0x80020000u, 0);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u) << "same value does not mark";
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1);
    psx_write_word(0x80020004u, 5);
    EXPECT_NE(dirty_ram_text_modified_bitmap_word(1), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 0) << "live bytes differ from the image";
    psx_write_word(0x80020004u, 0);
    // Writing the old value back does not lift the refusal. This check keeps its verdict for the
    // page, unlike the range check in the next test, which compares the bytes again.
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 0) << "diverged pages stay refused";
    const uint8_t zero4[4] = {0, 0, 0, 0};
    dirty_ram_text_bless(0x80020004u, zero4, 4);
    // blessing identical bytes changes nothing; bless new bytes instead
    const uint8_t five[4] = {5, 0, 0, 0};
    psx_write_word(0x80020004u, 5);
    // Blessing makes these bytes the expected ones, so the live word 5 now agrees with the
    // reference and the refusal ends.
    dirty_ram_text_bless(0x80020004u, five, 4);
    EXPECT_EQ(dirty_ram_text_native_ok(0x20000), 1);
}

// A row's ranges are checked one after another: a range whose page was
// written but whose bytes still match lets the check go on to the next.
TEST(CodeIntegrity, RangesAfterAWrittenPageAreStillChecked) {
    Machine m;
    std::vector<uint8_t> image(0x3000, 0);
    // RAM is made equal to the image before the image is registered, so the first step starts with
    // no page written and no byte different.
    for (uint32_t a = 0; a < image.size(); a += 4) psx_write_word(0x80020000u + a, 0);
    dirty_ram_register_text_image(0x80020000u, image.data(), image.size());
    // One range in each of the image's three 4 KiB pages, so every page can be written and judged
    // separately.
    const PsxGameCodeRange ranges[] = {{0x80020100u, 0x20u}, {0x80021100u, 0x20u}, {0x80022100u, 0x20u}};
    const struct {
        uint32_t addr, value;
        int ok;
        const char* what;
    } steps[] = {
        {0, 0, 1, "nothing written"},
        {0x80020800u, 5, 1, "the first range's page written beside it"},
        {0x80022104u, 7, 0, "the last range differs"},
        {0x80022104u, 0, 1, "and is put back"},
        {0x80021110u, 3, 0, "the middle range differs"},
        {0x80021110u, 0, 1, "and is put back"},
        {0x80020104u, 9, 0, "the first range differs"},
    };
    // The steps build on each other. After the second one, page 0 stays marked as written although
    // 0x80020800 lies outside its range 0x100-0x11F, so from then on that range passes only by
    // comparing its bytes. An address of 0 means no store.
    for (const auto& s : steps) {
        if (s.addr) psx_write_word(s.addr, s.value);
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(ranges, 3), s.ok) << s.what;
    }
    // The last step left 9 in the first range, so this passes only if the check starts at the
    // pointer it is given.
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(ranges + 1, 2), 1) << "the ranges after the first still match";
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(ranges, 0), 0) << "no ranges: never compiled";
}

TEST(CodeIntegrity, OverlayWatchGenerations) {
    Machine m;
    overlay_watch_set_range(0x80100000u, 0x2000);
    const uint32_t g0 = overlay_watch_pagegen_sum(0x80100000u, 0x2000);
    psx_write_byte(0x80101000u, 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x80100000u, 0x2000), g0 + 1);
    // 0x801FF000 is the last 4 KiB page of 2 MiB RAM. The longer length runs 15 pages past it, and
    // these must neither be added nor wrap round to low RAM.
    EXPECT_EQ(overlay_watch_pagegen_sum(0x801FF000u, 0x10000), overlay_watch_pagegen_sum(0x801FF000u, 0x1000))
        << "pages beyond RAM are not counted";
}

// Watched overlay code shares its pages with data the game writes all the
// time: only a store into a watched word takes the slow notify and moves the
// page's generation.
TEST(CodeIntegrity, OnlyStoresIntoWatchedWordsMoveTheGeneration) {
    Machine m;
    overlay_watch_set_range(0x80100010u, 0x20);  // words 0x10..0x2C
    const struct {
        uint32_t addr, size;
        bool watched;
    } cases[] = {
        {0x8010000Cu, 4, false}, {0x80100010u, 4, true},  {0x8010002Cu, 4, true},  {0x80100030u, 4, false},
        {0x80100012u, 2, true},  {0x8010002Fu, 1, true},  {0x80100033u, 1, false}, {0x80100FFCu, 4, false},
        {0x00100020u, 4, true},  {0xA0100028u, 2, true},  {0x80300010u, 4, true},  // mirrors of the range
    };
    for (const auto& c : cases) {
        // Folds the mirrors together and aligns the address to the access size: 0x80300010 &
        // 0x1FFFFF = 0x100010, which is inside the watched range.
        const uint32_t off = c.addr & 0x1FFFFFu & ~(c.size - 1);
        EXPECT_EQ(psx_core::store_needs_slow_notify(off, c.size), c.watched) << std::hex << c.addr;
        // Taken anew for each case, since every watched store before it has already raised the
        // sum.
        const uint32_t g0 = overlay_watch_pagegen_sum(0x80100000u, 0x1000);
        if (c.size == 4)
            psx_write_word(c.addr, 0x11111111u);
        else if (c.size == 2)
            psx_write_half(c.addr, 0x2222u);
        else
            psx_write_byte(c.addr, 0x33u);
        EXPECT_EQ(overlay_watch_pagegen_sum(0x80100000u, 0x1000), g0 + (c.watched ? 1u : 0u)) << std::hex << c.addr;
    }
    // The temporary vector lives until the end of the full expression, so its data is valid for
    // the whole call.
    memory_init_from_buffer(std::vector<uint8_t>(PSX_BIOS_SIZE, 0).data(), PSX_BIOS_SIZE);
    EXPECT_FALSE(psx_core::store_needs_slow_notify(0x100010u, 4)) << "a reset forgets the watched words";
}

TEST(ModArena, AllocationRules) {
    Machine m;
    // 0 is the failure result. An alignment that is not a power of two is refused, and so is 8192,
    // which is over the limit.
    EXPECT_EQ(psx_mod_memory_alloc(16, 3), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(16, 8192), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 16), 0x9F000000u);
    // The one byte before it used offset 0, and rounding up to 16 puts this block at 0x10.
    EXPECT_EQ(psx_mod_memory_alloc(16, 16), 0x9F000010u);
    psx_write_word(0x9F000010u, 0xDEADBEEFu);
    EXPECT_EQ(psx_read_word(0x9F000010u), 0xDEADBEEFu);
    EXPECT_EQ(psx_read_word(0x9F000100u), 0xFFFFFFFFu) << "beyond the used part is expansion space";
    // A block of 0x100000 fits only into an empty arena: it fails here with 0x20 bytes in use,
    // succeeds after the reset, and then leaves no room for a single byte.
    EXPECT_EQ(psx_mod_memory_alloc(0x100000, 0), 0u);
    psx_mod_memory_reset();
    EXPECT_NE(psx_mod_memory_alloc(0x100000, 0), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0u);
}

TEST(ModArena, PacketKeysAndJournal) {
    Machine m;
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(0x10, 0), 0x80800000u);
    // Only 0x10 bytes are allocated, so 0x800010 is not arena memory yet and folds to RAM offset
    // 0x10. Once the second block covers it, the key keeps the full address.
    EXPECT_EQ(psx_gpu_packet_key(0x00800010u), 0x000010u);
    psx_mod_gpu_dma_memory_alloc(0x10, 0);
    EXPECT_EQ(psx_gpu_packet_key(0x00800010u), 0x800010u);
    psx_write_word(0x80800000u, 0x1111u);
    g_psx_render_pass_active = 1;
    psx_write_word(0x80800000u, 0x2222u);
    psx_write_word(0x80800004u, 0x3333u);
    // Both stores of the pass hit the same page, so it is counted once. 0x1111 was written before
    // the pass and is therefore the value that the rollback brings back.
    EXPECT_EQ(g_render_pass_mod_pages, 1u);
    EXPECT_EQ(psx_read_word(0x80800000u), 0x2222u);
    render_pass_mod_arenas_rollback();
    g_psx_render_pass_active = 0;
    EXPECT_EQ(psx_read_word(0x80800000u), 0x1111u);
    EXPECT_EQ(psx_read_word(0x80800004u), 0u);
}

TEST(ModArena, SnapshotMustMatchLayout) {
    Machine m;
    psx_mod_memory_alloc(64, 0);
    std::vector<uint8_t> snap(psx_mod_memory_snapshot_bytes());
    psx_mod_memory_snapshot_write(snap.data());
    EXPECT_EQ(psx_mod_memory_snapshot_read(snap.data(), snap.size()), 1);
    psx_mod_memory_alloc(64, 0);
    // The second allocation changed the layout, so the older snapshot is refused with 0.
    EXPECT_EQ(psx_mod_memory_snapshot_read(snap.data(), snap.size()), 0);
}

TEST(Bus, StoreFiltersAfterGameStart) {
    Machine m;
    psx_write_word(0x80000000u, 0x11u);
    g_debug_last_store_pc = 0x80012434u;
    psx_write_word(0x80000000u, 0x22u);
    EXPECT_EQ(m.word(0x80000000u), 0x22u) << "no filter before the game starts";
    g_psx_game_started = 1;
    psx_write_word(0x80000000u, 0x33u);
    // The filter goes by the store's address and the pc recorded for it, and acts only once the
    // game has started. The same address and pc got through just before.
    EXPECT_EQ(m.word(0x80000000u), 0x22u) << "rule 2 drops the store";
    // Rule 3 needs the retail BIOS's relocated code at the store pc.
    g_debug_last_store_pc = 0x80056EB4u;
    psx_write_word(0x80000000u, 0x44u);
    EXPECT_EQ(m.word(0x80000000u), 0x44u) << "not the retail BIOS";
    // The interpreter's own RAM store path applies the same filter.
    m.put(0x80012430u, {enc::addiu(8, 0, 0x55), enc::sw(8, 0, 0), enc::jr(0), enc::nop});
    // Starting one instruction earlier puts the sw at 0x80012434, the pc that rule 2 matches, so
    // 0x55 must not reach RAM.
    m.cpu.pc = 0x80012430u;
    m.run();
    EXPECT_EQ(m.word(0x80000000u), 0x44u);
    g_psx_game_started = 0;
}

TEST(Bus, StoresToTheWatchedWordAreRinged) {
    Machine m;
    g_debug_last_store_pc = 0x80001234u;
    psx_write_word(0x80079D44u, 5);
    psx_write_word(0x80079D44u, 6);
    uint32_t idx = 0, count = 0;
    const PsxD44Rec* ring = memory_get_d44_ring(&idx, &count);
    ASSERT_EQ(count, 2u);
    // Each entry keeps the word as it was before the store, so the second one shows the 5 that the
    // first store left.
    EXPECT_EQ(ring[1].old_word, 5u);
    EXPECT_EQ(ring[1].new_value, 6u);
    EXPECT_EQ(ring[1].store_pc, 0x80001234u);
}

TEST(CodeIntegrity, KernelBlessFollowsTheRomCopy) {
    std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    for (uint32_t i = 0; i < 0x400; ++i) rom[0x1000 + i] = uint8_t(i * 7 + 1);
    Machine m(rom);
    // Kernel window: RAM 0x500-0x900 is the ROM's copy at 0x1000.
    std::memcpy(memory_get_ram_ptr() + 0x500, rom.data() + 0x1000, 0x400);
    static const PsxBiosKernelBody bodies[] = {{0x500, 0x500, 0x600}, {0x600, 0x600, 0x700}};
    static const PsxBiosPatchRange ranges[] = {{0x640, 0x650}};
    psx_kernel_bless_set_source(0x500, 0x900, 0x1000, bodies, 2, ranges, 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    // Only the start of a body is a valid key; an address inside one is turned down.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x504), 0) << "not a body key";
    psx_write_byte(0x80000644u, 0xEE);  // inside the patch range
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1) << "patched bytes are skipped";
    psx_write_byte(0x80000510u, 0xEE);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0) << "the patched body now differs";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0) << "a differing verdict stays";
    // The ROM byte for RAM 0x510 is at 0x1000 + (0x510 - 0x500) = 0x1010. Copying through the raw
    // pointer gives the bus no store to see, so the cached verdict stands.
    std::memcpy(memory_get_ram_ptr() + 0x510, rom.data() + 0x1010, 1);  // restored behind the bus's back
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0) << "still differing until invalidated";
    // 0x700 lies past both bodies but inside the window 0x500-0x900, and that is enough to drop
    // the verdicts of all bodies.
    dirty_ram_mark_executable_range(0x80000700u, 4);  // e.g. a DMA into the window
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1) << "every verdict dropped, re-verified";
    PsxKernelBlessStats st{};
    psx_kernel_bless_stats(&st);
    EXPECT_EQ(st.bodies, 2u);
    EXPECT_GE(st.invalidations, 2u);
    EXPECT_GE(st.patch_skips, 1u);
    psx_kernel_bless_set_source(0, 0, 0, nullptr, 0, nullptr, 0);
}

TEST(Bus, ConsoleBytesAreRecordedAndStillDropped) {
    Machine m;
    psx_guest_tty_reset();
    std::string sunk;
    psx_guest_tty_set_sink([](uint8_t b, void* s) { static_cast<std::string*>(s)->push_back(char(b)); }, &sunk);
    psx_write_byte(0xBF802080u, 'h');  // debug port
    psx_write_byte(0x1F802002u, 'i');  // serial console data
    psx_write_byte(0x1F802041u, 0x0F);  // POST register: not console output
    psx_write_word(0x1F802080u, 'x');   // the port is byte-wide
    // The sink holds a pointer to a local string, so it must be removed before the test ends. It
    // also keeps the 70000 bytes below out of that string.
    psx_guest_tty_set_sink(nullptr, nullptr);
    EXPECT_EQ(sunk, "hi");
    EXPECT_EQ(psx_read_byte(0x1F802080u), 0u);
    EXPECT_EQ(psx_read_byte(0xBF802000u), 0x08u) << "console status: transmitter ready, nothing received";
    EXPECT_EQ(psx_read_byte(0x1F802002u), 0u);
    uint8_t buf[4];
    uint64_t total = 0;
    ASSERT_EQ(psx_guest_tty_snapshot(buf, sizeof buf, &total), 2u);
    EXPECT_EQ(total, 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 2), "hi");

    // Past the ring's 64 KiB the newest bytes are kept, oldest first.
    for (uint32_t i = 0; i < 70000; ++i) psx_guest_tty_put(uint8_t(i));
    // A buffer smaller than the ring's content receives the newest bytes, here numbers 69997 to
    // 69999, while the total still counts everything ever put: 2 + 70000.
    uint8_t last[3];
    ASSERT_EQ(psx_guest_tty_snapshot(last, sizeof last, &total), 3u);
    EXPECT_EQ(total, 70002u);
    EXPECT_EQ(last[0], uint8_t(69997));
    EXPECT_EQ(last[2], uint8_t(69999));
    EXPECT_EQ(psx_guest_tty_snapshot(nullptr, 0, nullptr), 0u);
}
