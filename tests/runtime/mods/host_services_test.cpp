// Plugin host services on a booted machine: guest RAM writes, guest calls,
// uploads into VRAM and SPU RAM, texture banks and packet memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "psx_bus.h"
#include "psx_cycles.h"
#include "psx_gpu.h"
#include "psx_mod_memory.h"
#include "psx_mod_services.h"
#include "tests/runtime/exec/test_backend.h"

namespace {

// Constructed first in each test: most services take no machine argument and act on the
// process-wide one that boot sets up. The CPU state is zeroed before the constructor body runs.
struct Machine {
    CPUState cpu{};
    Machine() {
        exec_test::set_rows({});
        exec_test::boot(cpu);
    }
};

// Stores the float's bit pattern, not its value turned into an integer: 1.0f is written as
// 0x3F800000.
void put_float(uint32_t address, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    psx_mod_write_word(address, bits);
}

}  // namespace

TEST(PluginHostServices, HostWriteRamWritesBytesThenWordsInsideRamOnly) {
    Machine m;
    // From 0x80001001 the seven bytes cover three single bytes up to the word boundary and then
    // one whole word at 0x80001004, so both kinds of write take part. That word holds 4, 5, 6, 7,
    // which reads little-endian as 0x07060504.
    const uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(psx_mod_host_write_ram(0x80001001, data, 7), 1);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(psx_read_byte(0x80001001 + i), data[i]) << i;
    EXPECT_EQ(psx_read_word(0x80001004), 0x07060504u);
    const uint32_t end = 0x80000000u + g_psx_ram_size;
    EXPECT_EQ(psx_mod_host_write_ram(end - 7, data, 7), 1) << "ends exactly at the end of RAM";
    EXPECT_EQ(psx_mod_host_write_ram(end - 6, data, 7), 0) << "one byte past it";
    // 0xC0000000 lies in KSEG2, which does not map RAM, so it must not be masked down to address
    // 0.
    EXPECT_EQ(psx_mod_host_write_ram(0xC0000000u, data, 1), 0);
    EXPECT_EQ(psx_mod_host_write_ram(0x80001000, nullptr, 1), 0);
    // A null source is accepted when there is nothing to copy; the line above shows it refused for
    // a single byte.
    EXPECT_EQ(psx_mod_host_write_ram(0x80001000, nullptr, 0), 1);
}

TEST(PluginHostServices, GuestCallsKeepTheRegistersAndLeaveMemoryWritten) {
    Machine m;
    // sw a1, 0(a2); jr ra; addiu v0, a0, 1
    exec_test::poke(0x80060000, {0xACC50000, 0x03E00008, 0x24820001});
    // Each register gets its own value, 0x1001 to 0x101F, so a lost or exchanged one shows up.
    // Register 0 stays 0 as MIPS requires.
    for (uint32_t i = 0; i < 32; ++i) m.cpu.r[i] = i ? 0x1000 + i : 0;
    m.cpu.pc = 0x80050000;
    m.cpu.hi = 11;
    m.cpu.lo = 12;
    const CPUState before = m.cpu;
    // The four last arguments arrive in a0 to a3. The guest stores a1 at a2, and the addiu in the
    // delay slot of jr still runs, giving 41 + 1 = 42.
    EXPECT_EQ(psx_mod_call_guest(&m.cpu, 0x80060000, 0x80050000, 41, 0x55AA, 0x80002000, 0), 42u);
    EXPECT_EQ(psx_read_word(0x80002000), 0x55AAu);
    // Covers the whole register file, so v0 and ra, which the call itself changes, must be put
    // back too.
    EXPECT_EQ(std::memcmp(m.cpu.r, before.r, sizeof before.r), 0);
    EXPECT_EQ(m.cpu.pc, before.pc);
    EXPECT_EQ(m.cpu.hi, 11u);
    EXPECT_EQ(m.cpu.lo, 12u);

    // Uncharged: the clock does not move; nested in an open window both
    // outputs are 0.
    int charged = 5;
    uint64_t counted = 0;
    const uint64_t clock = psx_get_cycle_count();
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&m.cpu, 0x80060000, 0x80050000, 1, 2, 0x80002004, 0, 100000,
                                                   &charged, &counted),
              2u);
    EXPECT_EQ(charged, 0);
    EXPECT_GT(counted, 0u);
    EXPECT_EQ(psx_get_cycle_count(), clock);
    // The save belongs to this window and must reach the matching end call below, or the clock
    // would stay frozen.
    CycleFreezeSave outer;
    ASSERT_EQ(psx_cycle_uncharged_begin(&outer, 1000000), 1);
    // Set to non-zero values again, so the zeros checked below must have been written by the call.
    charged = 5;
    counted = 5;
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&m.cpu, 0x80060000, 0x80050000, 3, 4, 0x80002008, 0, 100000,
                                                   &charged, &counted),
              4u);
    EXPECT_EQ(charged, 0);
    EXPECT_EQ(counted, 0u);
    psx_cycle_uncharged_end(&outer);
}

TEST(PluginHostServices, ImageLoadsCheckTheRectangleAndSetTheDmaDirection) {
    Machine m;
    const uint32_t src = 0x80003000;
    // 32 words hold 64 pixels, enough for both accepted uploads below.
    for (uint32_t i = 0; i < 32; ++i) psx_mod_write_word(src + 4 * i, 0x7FFF0000u + i);
    // VRAM is 1024 by 512 pixels, so an empty width, 513 rows and a left edge at 1024 are each
    // refused.
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 0, 1, src), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 1, 513, src), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(1024, 0, 1, 1, src), 0);
    EXPECT_EQ(psx_mod_psyq_load_image(0, 0, 2, 2, src + 2), 0) << "unaligned source";
    ASSERT_EQ(psx_mod_psyq_load_image(16, 8, 5, 6, src), 1);
    // Bits 29 and 30 of GPUSTAT hold the DMA direction. At two pixels a word, 5 x 6 pixels fill 15
    // words, while the 31 pixels below need a sixteenth.
    EXPECT_EQ((gpu_read_gpustat() >> 29) & 3u, 0u) << "30 pixels: no final direction command";
    ASSERT_EQ(psx_mod_psyq_load_image(16, 8, 31, 1, src), 1);
    EXPECT_EQ((gpu_read_gpustat() >> 29) & 3u, 2u) << "31 pixels: DMA to GP0";
}

TEST(PluginHostServices, SpuUploadsAndCdReadsCheckTheirArguments) {
    Machine m;
    // Each refused upload differs from the accepted one further down in a single argument, so that
    // argument must be the cause.
    EXPECT_EQ(psx_mod_spu_upload(0x1004, 0x80003000, 16, 1), 0) << "SPU address not a multiple of 8";
    // SPU RAM is 512 KiB, which makes 0x80000 the first address behind it.
    EXPECT_EQ(psx_mod_spu_upload(0x80000, 0x80003000, 16, 1), 0);
    EXPECT_EQ(psx_mod_spu_upload(0x1000, 0x80003000, 6, 1), 0);
    EXPECT_EQ(psx_mod_spu_upload(0x1000, 0x80003002, 16, 1), 0);
    EXPECT_EQ(psx_mod_spu_upload(0x1000, 0x80000000u + g_psx_ram_size - 8, 16, 1), 0) << "past the end of RAM";
    EXPECT_EQ(psx_mod_spu_upload(0x1000, 0x80003000, 16, 1), 1);
    const uint8_t sector[2048] = {};
    EXPECT_EQ(psx_mod_resident_cd_read(0x80004000, sector, 20, 0), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(0x80004002, sector, 20, 1), 0);
    EXPECT_EQ(psx_mod_resident_cd_read(0x80004000, nullptr, 20, 1), 0);
    // Nothing is wrong with these arguments, unlike the three calls above; the refusal comes from
    // the state of the machine.
    EXPECT_EQ(psx_mod_resident_cd_read(0x80004000, sector, 20, 1), 0) << "no read pending";
}

TEST(PluginHostServices, TextureBanksAreDefinedOnceAndPacketsCarryThem) {
    Machine m;
    // Eight 16-bit pixels each, the 16 bytes compared below.
    std::vector<uint16_t> a(4 * 2, 0x1234), b(4 * 2, 0x4321);
    EXPECT_EQ(psx_mod_define_texture_bank(0x10000, 4, 2, a.data()), 0) << "low 16 bits are 0";
    EXPECT_EQ(psx_mod_define_texture_bank(5, 0, 2, a.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 513, a.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 2, a.data()), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 2, a.data()), 1) << "identical again";
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 2, b.data()), 0) << "never replaced";
    int w = 0, h = 0;
    const void* px = mod_texture_bank_pixels(5, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(std::memcmp(px, a.data(), 16), 0);
    // Static, so that the lambda can count without a capture; a lambda with captures does not
    // convert to a plain function pointer.
    static int resolves = 0;
    psx_mod_set_texture_bank_resolver([](uint64_t id, int*, int*) {
        ++resolves;
        const uint16_t one = 7;
        // Defines the bank from inside the lookup that asked for it. The lookup must then find it,
        // and the second lookup must not call the resolver again.
        psx_mod_define_texture_bank(uint32_t(id), 1, 1, &one);
    });
    EXPECT_NE(mod_texture_bank_pixels(9, &w, &h), nullptr);
    EXPECT_EQ(w, 1);
    EXPECT_NE(mod_texture_bank_pixels(9, &w, &h), nullptr);
    EXPECT_EQ(resolves, 1) << "defined on first use";
    // With the resolver gone an unknown id yields null, and the width left over from bank 9 is
    // reset to 0.
    psx_mod_set_texture_bank_resolver(nullptr);
    EXPECT_EQ(mod_texture_bank_pixels(11, &w, &h), nullptr);
    EXPECT_EQ(w, 0);

    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "batching is off";
    psx_mod_set_texture_bank_batching(1);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 3), 1);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 2), 0);
    EXPECT_EQ(mod_texture_bank_batchable(1, 1, 0), 0);

    // 40 bytes is the least accepted: nine packet words take 36, and the marker word of the
    // precision block follows them.
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u);
    const uint32_t packet = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(packet, 0u);
    // A shaded, textured triangle of nine words. The bank id sits in the top bytes of the second
    // and third colour words: 0x12 from word 3 is the low half and 0xAB from word 6 the high half,
    // giving 0xAB12.
    uint32_t words[9] = {0x34000000u, 0, 0, 0x12000000u, 0, 0, 0xAB000000u, 0, 0};
    EXPECT_EQ(mod_texture_packet_bank(packet, words, 9), 0xAB12);
    EXPECT_EQ(mod_texture_packet_bank(0x80003000, words, 9), 0) << "outside every range";
    words[0] = 0x38000000u;
    EXPECT_EQ(mod_texture_packet_bank(packet, words, 9), 0) << "a four-point polygon";
    EXPECT_EQ(mod_texture_packet_bank(packet, words, 8), 0);

    // The precision block behind the packet.
    psx_mod_write_word(packet + 36, 0x48545031u);
    // Writes three perspective factors from offset 40 and six positions from offset 52, ending at
    // 76, inside the 80 bytes allocated. Only the second factor and the fifth position vary; the
    // others stay valid, so the varied one decides the result.
    auto block = [&](float persp, float pos) {
        for (uint32_t i = 0; i < 3; ++i) put_float(packet + 40 + 4 * i, i == 1 ? persp : 0.5f);
        for (uint32_t i = 0; i < 6; ++i) put_float(packet + 52 + 4 * i, i == 4 ? pos : -3.25f);
        float p[3], q[6];
        return mod_texture_packet_precision(packet, p, q);
    };
    // Both limits are inclusive at the top: a factor of 1 and a position of 2048 pass, while 1.5
    // and 2049 do not. A factor of 0 is refused, as are NaN and infinity.
    EXPECT_EQ(block(1.0f, 2048.0f), 1);
    EXPECT_EQ(block(0.0f, 1.0f), 0);
    EXPECT_EQ(block(1.5f, 1.0f), 0);
    EXPECT_EQ(block(std::numeric_limits<float>::quiet_NaN(), 1.0f), 0);
    EXPECT_EQ(block(1.0f, 2049.0f), 0);
    EXPECT_EQ(block(1.0f, -std::numeric_limits<float>::infinity()), 0);
    // Starts at 1 because the 80-byte packet above already holds the first of the 16 ranges.
    for (int i = 1; i < 16; ++i) psx_mod_alloc_texture_packet_memory(40, 4);
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << "the 17th range";
}
