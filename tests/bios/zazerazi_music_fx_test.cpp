// The intro music's effects: the pass between rows and the effects a row
// starts, called on the shipped image's player through generated code and
// through the interpreter alone, with the same machine state both ways.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "differential.h"
#include "psx_bus.h"
#include "psx_game_dispatch.h"
#include "zazerazi_image.h"
#include "zazerazi_shell_calls.h"

using zazerazi_test::ZazeRAZI_psx_bios_backend;

namespace {

// kTickEffects and kTick are entry points in the guest's code, called directly. kCells and kModule
// are RAM the tests fill with their own row and module, one megabyte and more above the start of
// main RAM.
constexpr uint32_t kTickEffects = 0x80032B24u, kTick = 0x800333C4u;
constexpr uint32_t kGlobals = 0x80040000u, kRecords = 0x80044E88u, kCells = 0x80100000u, kModule = 0x80110000u;
constexpr uint32_t kStereo = kGlobals + 0x3D48, kDelay = kGlobals + 0x3D54, kJumpTo = kGlobals + 0x3D58,
                   kJump = kGlobals + 0x3D5C, kBreakRow = kGlobals + 0x3D60, kBreak = kGlobals + 0x3D64,
                   kCell = kGlobals + 0x3D68, kTempo = kGlobals + 0x3D6C, kTickCount = kGlobals + 0x3D70,
                   kSpeed = kGlobals + 0x3D74, kRow = kGlobals + 0x3D78, kPattern = kGlobals + 0x3D7C,
                   kPos = kGlobals + 0x3D80, kSongLen = kGlobals + 0x3D84, kChannels = kGlobals + 0x3D88,
                   kLoopCount = kGlobals + 0x3D4C, kOrder = kGlobals + 0x5008, kSamples = kGlobals + 0x500C,
                   kScale = kGlobals + 0x3D40;
// The low half of the key-on register has one bit for each of voices 0 to 15, so a note started on
// channel 0 reads back as 1.
constexpr uint32_t kKeyOn = 0x1F801D88u;

// A voice has 16 bytes of registers: left volume at 0, right volume at 2 and pitch at 4. Channel n
// plays on voice n, so voice(3, 4) is 0x1F801C34.
uint32_t voice(uint32_t ch, uint32_t reg) { return 0x1F801C00u + 16u * ch + reg; }
// Records lie 16 bytes apart, and 24 of them end exactly at kOrder: 0x80044E88 + 24 * 16 =
// 0x80045008. Setting up a 25th channel would overwrite the pointer to the order table.
uint32_t rec(uint32_t ch, uint32_t off) { return kRecords + 16u * ch + off; }

// The pitch register's value for an Amiga period.
uint32_t pitch(int period) { return uint32_t(((7093789 / (2 * period)) << 12) / 44100) & 0xFFFFu; }

// The channel record fields a case sets and reads.
struct Rec {
    // Arpeggio counts from this index while the slides work on the period, so a case that depends
    // on both has to set both, as the one with note 34 and period 120 does.
    uint16_t note = 12;  // period 428 at finetune 0
    int16_t period = 428;
    uint16_t target = 0;
    uint8_t speed = 0, volume = 32;
    // Positions run from -32 to 31 and wrap by 64: 30 + 5 = 35 becomes -29.
    int8_t vib_pos = 0, trem_pos = 0;
    // The low nibble of vib and of trem is the step added to the position on each pass; the high
    // nibble of vib is the depth. The wave byte is shared: vibrato's waveform is in the low
    // nibble, tremolo's in the high one.
    uint8_t vib = 0, trem = 0, wave = 0;
};

// Writes through the live bus, so the machine must be booted first. The casts keep the bit pattern
// of negative values: a position of -3 is stored as 0xFD. Byte 8 and the halfword at 14 are left
// as they were; run_row sets the halfword itself.
void put(uint32_t ch, const Rec& r) {
    psx_write_half(rec(ch, 0), r.note);
    psx_write_half(rec(ch, 2), uint16_t(r.period));
    psx_write_half(rec(ch, 4), r.target);
    psx_write_byte(rec(ch, 6), r.speed);
    psx_write_byte(rec(ch, 7), r.volume);
    psx_write_byte(rec(ch, 9), uint8_t(r.vib_pos));
    psx_write_byte(rec(ch, 10), uint8_t(r.trem_pos));
    psx_write_byte(rec(ch, 11), r.vib);
    psx_write_byte(rec(ch, 12), r.trem);
    psx_write_byte(rec(ch, 13), r.wave);
}

// One channel's effect between rows.
struct TickCase {
    const char* what;
    uint8_t command, param;
    // The pass takes the counter as it finds it and does not advance it, so this is the very tick
    // the effect sees.
    uint32_t tick;
    Rec before;
    // The volume here is the record's, which can differ from the level the voice gets: the square
    // tremolo leaves 60 in the record and hands 63 * 256 to the voice.
    int period, volume, vib_pos, trem_pos;  // record after the pass
    int pitch_reg;                          // -1: not written
    // A level is the volume times 256, before the player's scale is applied; volume_reg turns it
    // into the register's value.
    int volume_level;                       // the level handed to the voice, or -99999: not written
    int key_on;                             // the key-on register's low half after the pass
};

// Lies outside the levels a volume can give (0 to 64 * 256), so it cannot be mistaken for an
// expected one. Zero would not do, since a cut note really writes 0.
constexpr int kUnset = -99999;
// A negative level sets bit 15 of the volume register, which then holds a
// sweep that the read-back does not show as written: not compared.
constexpr int kNegative = -99998;
// Put in the pitch and volume registers before each call; finding it afterwards means the pass did
// not write them. Bit 15 is clear, so as a volume it is a plain level and not a sweep.
constexpr uint16_t kSentinel = 0x1234;

// Fields a case does not name keep the defaults of Rec: note 12, period 428, volume 32. The
// vibrato cases show that the position before the step picks the wave's value: from -3 the square
// gives 428 - 15 = 413, though the position stored is already 2. Volume slides treat 0x10 and 0x11
// differently: the first takes 16 from 40 and leaves 24, the second adds 1 and leaves 41.
const std::vector<TickCase>& tick_cases() {
    static const std::vector<TickCase> c = {
        {"arpeggio 0 writes nothing", 0, 0x00, 1, {}, 428, 32, 0, 0, -1, kUnset, 0},
        {"arpeggio tick 1 plays note + x", 0, 0x40, 1, {}, 428, 32, 0, 0, int(pitch(340)), kUnset, 0},
        {"arpeggio tick 2 plays note + y", 0, 0x47, 2, {}, 428, 32, 0, 0, int(pitch(286)), kUnset, 0},
        {"arpeggio tick 3 is back on the record's period", 0, 0x47, 3, {}, 428, 32, 0, 0, 0x301, kUnset, 0},
        {"arpeggio past the finetune's notes reads on", 0, 0x20, 1, {.note = 34, .period = 120}, 120, 32, 0, 0,
         int(pitch(850)), kUnset, 0},
        {"period down stops at 108", 1, 5, 1, {.period = 110}, 108, 32, 0, 0, 0x0BEA, kUnset, 0},
        {"period up stops at 907", 2, 5, 1, {.period = 905}, 907, 32, 0, 0, 0x016B, kUnset, 0},
        {"slide to the note: a step", 3, 0, 1, {.period = 400, .target = 428, .speed = 20}, 420, 32, 0, 0,
         int(pitch(420)), kUnset, 0},
        {"slide to the note: the last step stops on it", 3, 0, 1, {.period = 420, .target = 428, .speed = 20}, 428,
         32, 0, 0, 0x301, kUnset, 0},
        {"slide to the note: downward", 3, 0, 1, {.period = 440, .target = 428, .speed = 5}, 435, 32, 0, 0,
         int(pitch(435)), kUnset, 0},
        {"volume slide 0x10 goes down by 16", 10, 0x10, 1, {.volume = 40}, 428, 24, 0, 0, -1, 24 * 256, 0},
        {"volume slide 0x11 goes up by 1", 10, 0x11, 1, {.volume = 40}, 428, 41, 0, 0, -1, 41 * 256, 0},
        {"volume slide up stops at 63", 10, 0xF0, 1, {.volume = 62}, 428, 63, 0, 0, -1, 63 * 256, 0},
        {"volume slide from 64 up ends at 63", 10, 0x10 + 0x20, 1, {.volume = 64}, 428, 63, 0, 0, -1, 63 * 256, 0},
        {"volume slide down stops at 0", 10, 0x05, 1, {.volume = 3}, 428, 0, 0, 0, -1, 0, 0},
        {"command 5: volume slide and the slide to the note", 5, 0x05, 1,
         {.period = 400, .target = 428, .speed = 20, .volume = 3}, 420, 0, 0, 0, int(pitch(420)), 0, 0},
        {"command 6: volume slide and the vibrato", 6, 0x20, 1, {.volume = 10, .vib_pos = -3, .vib = 0x85, .wave = 2},
         428, 12, 2, 0, int(pitch(413)), 12 * 256, 0},
        {"vibrato square, depth 8, below the period", 4, 0, 1, {.vib_pos = -3, .vib = 0x85, .wave = 2}, 428, 32, 2, 0,
         int(pitch(413)), kUnset, 0},
        {"vibrato position wraps from 30 by 5 to -29", 4, 0, 1, {.vib_pos = 30, .vib = 0x85, .wave = 2}, 428, 32, -29,
         0, int(pitch(443)), kUnset, 0},
        {"vibrato position -32 with speed 0 stays", 4, 0, 1, {.vib_pos = -32, .vib = 0x80, .wave = 2}, 428, 32, -32, 0,
         int(pitch(413)), kUnset, 0},
        {"vibrato ramp up", 4, 0, 1, {.vib_pos = 4, .vib = 0x80, .wave = 1}, 428, 32, 4, 0, int(pitch(430)), kUnset, 0},
        {"vibrato ramp down", 4, 0, 1, {.vib_pos = -28, .vib = 0x80, .wave = 1}, 428, 32, -28, 0, int(pitch(415)),
         kUnset, 0},
        {"vibrato sine", 4, 0, 1, {.vib_pos = 8, .vib = 0xF1, .wave = 0}, 428, 32, 9, 0, int(pitch(428 + 21)),
         kUnset, 0},
        {"tremolo multiplier 0 keeps the volume, the position moves", 7, 0, 1, {.volume = 20, .trem_pos = 3, .trem = 4},
         428, 20, 0, 7, -1, 20 * 256, 0},
        {"tremolo below zero", 7, 0, 1, {.volume = 2, .trem_pos = -25, .wave = 0x40}, 428, 2, 0, -25, -1, kNegative, 0},
        {"tremolo square above 63", 7, 0, 1, {.volume = 60, .trem_pos = 1, .trem = 1, .wave = 0x42}, 428, 60, 0, 2,
         -1, 63 * 256, 0},
        {"retrigger every 3 ticks: tick 3 keys on", 14, 0x93, 3, {}, 428, 32, 0, 0, -1, kUnset, 1},
        {"retrigger every 3 ticks: tick 4 does not", 14, 0x93, 4, {}, 428, 32, 0, 0, -1, kUnset, 0},
        {"note cut at tick 2 on tick 2", 14, 0xC2, 2, {}, 428, 0, 0, 0, -1, 0, 0},
        {"note cut at tick 2 on tick 1", 14, 0xC2, 1, {}, 428, 32, 0, 0, -1, kUnset, 0},
        {"another extended command does nothing", 14, 0x13, 1, {}, 428, 32, 0, 0, -1, kUnset, 0},
        {"command 8 does nothing", 8, 0x44, 1, {}, 428, 32, 0, 0, -1, kUnset, 0},
        {"command 15 skips the channel", 15, 0x44, 1, {}, 428, 32, 0, 0, -1, kUnset, 0},
    };
    // Both runs and the checking loop walk this one list, so the numbers collected for a case are
    // found again by position alone.
    return c;
}

// The voice volume register's value for a level, as the player scales it.
uint32_t volume_reg(int level) {
    // The guest multiplies in 32 bits with wrap-around (a negative scale
    // included); unsigned arithmetic gives the same low word without overflow.
    return ((psx_read_word(kScale) * uint32_t(level)) >> 16) & 0xFFFFu;
}

// Every case on channel 0 of a one-channel row; the outcome as numbers.
codegen_test::RunOutcome run_tick_cases(const PsxBiosBackend* backend, std::vector<int>& got) {
    // One boot serves all the cases. What a case depends on must therefore be written again before
    // each call, or the case before it would show through.
    codegen_test::RunOutcome o = zazerazi_test::boot_to_shell(backend);
    psx_write_word(kChannels, 1);
    psx_write_word(kCell, kCells);
    for (const TickCase& c : tick_cases()) {
        put(0, c.before);
        // The period bytes stay 0, so the cell carries no note and the pass works from the record.
        // Command 14 with 0x93 becomes 0x930E0000.
        psx_write_word(kCells, uint32_t(c.command) << 16 | uint32_t(c.param) << 24);
        psx_write_word(kTickCount, c.tick);
        psx_write_half(voice(0, 4), kSentinel);
        psx_write_half(voice(0, 0), kSentinel);
        psx_write_half(voice(0, 2), kSentinel);
        // Cleared so that a key-on from an earlier case does not linger: the retrigger case for
        // tick 4 expects 0 straight after the one for tick 3 left 1.
        psx_write_half(kKeyOn, 0);
        const uint32_t sp = zazerazi_test::kCallStack;
        zazerazi_test::call_shell(o, kTickEffects, {});
        // From here nine numbers are stored per case, in the order in which the test reads them
        // back. A value added or moved here needs the same change there, and in the factor 9 of
        // the size check.
        got.push_back(int16_t(psx_read_half(rec(0, 2))));
        got.push_back(psx_read_byte(rec(0, 7)));
        // Read as signed, so that a stored 0xE3 compares equal to the expected -29.
        got.push_back(int8_t(psx_read_byte(rec(0, 9))));
        got.push_back(int8_t(psx_read_byte(rec(0, 10))));
        got.push_back(int(psx_read_half(voice(0, 4))));
        got.push_back(int(psx_read_half(voice(0, 0))));
        got.push_back(int(psx_read_half(voice(0, 2))));
        got.push_back(int(psx_read_half(kKeyOn)));
        // The difference is 0 when the routine has given back all the stack it took.
        got.push_back(int(o.cpu.r[29] - sp));
    }
    return o;
}

}  // namespace

// The interpreter and the generated code each run the whole table. The two lists must match each
// other first; only then is one of them held against the expected values.
TEST(ZazeRAZIMusicEffects, BetweenRowsEachCommandActsOnItsVoice) {
    std::vector<int> interp_got, gen_got;
    const auto interp = run_tick_cases(nullptr, interp_got);
    const auto gen = run_tick_cases(&ZazeRAZI_psx_bios_backend, gen_got);
    // Comes before the first check because a failing ASSERT leaves the test at once and would skip
    // it. The scale that volume_reg reads later is still the one in the RAM of the last run.
    psx_bios_activate(psx_bios_bundled());
    codegen_test::expect_same(interp, gen, zazerazi_test::kCycleSlack);
    ASSERT_EQ(interp_got, gen_got);
    // Guards the loop below, which indexes the list without looking at its length.
    ASSERT_EQ(gen_got.size(), tick_cases().size() * 9);
    size_t k = 0;
    for (const TickCase& c : tick_cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gen_got[k++], c.period);
        EXPECT_EQ(gen_got[k++], c.volume);
        EXPECT_EQ(gen_got[k++], c.vib_pos);
        EXPECT_EQ(gen_got[k++], c.trem_pos);
        // A negative pitch_reg means the pass must leave the register alone, so the sentinel is
        // expected to be there still.
        EXPECT_EQ(gen_got[k++], c.pitch_reg < 0 ? kSentinel : c.pitch_reg);
        const int want_vol = c.volume_level == kUnset ? kSentinel : int(volume_reg(c.volume_level));
        if (c.volume_level == kNegative) {
            // For a level below zero only two things are checked: that the register was written,
            // and that left and right hold the same. The index then skips both numbers to stay in
            // step with the case.
            EXPECT_NE(gen_got[k], int(kSentinel));
            EXPECT_EQ(gen_got[k], gen_got[k + 1]);
            k += 2;
        } else {
            EXPECT_EQ(gen_got[k++], want_vol) << "left";
            EXPECT_EQ(gen_got[k++], want_vol) << "right";
        }
        EXPECT_EQ(gen_got[k++], c.key_on);
        EXPECT_EQ(gen_got[k++], 0) << "the stack comes back where it was";
    }
}

// Each channel slides from volume 20 to 22, so a side that is playing must hold the level for 22 *
// 256 and the other side 0.
TEST(ZazeRAZIMusicEffects, StereoFlagPutsChannelsOnOneSide) {
    codegen_test::RunOutcome o = zazerazi_test::boot_to_shell(&ZazeRAZI_psx_bios_backend);
    psx_write_word(kChannels, 5);
    psx_write_word(kCell, kCells);
    psx_write_word(kStereo, 1);
    for (uint32_t ch = 0; ch < 5; ++ch) {
        put(ch, Rec{.volume = 20});
        psx_write_word(kCells + 4 * ch, 10u << 16 | 0x20u << 24);  // volume slide up by 2
    }
    zazerazi_test::call_shell(o, kTickEffects, {});
    psx_bios_activate(psx_bios_bundled());
    const uint32_t level = volume_reg(22 * 256);
    for (uint32_t ch = 0; ch < 5; ++ch) {
        // Channel 4 is the telling one: a left-right-right-left pattern repeating every four
        // channels would put it on the left, but it is expected on the right.
        const bool left = ch == 0 || ch == 3;
        EXPECT_EQ(psx_read_half(voice(ch, 0)), left ? level : 0u) << "channel " << ch;
        EXPECT_EQ(psx_read_half(voice(ch, 2)), left ? 0u : level) << "channel " << ch;
    }
}

namespace {

// One row of a one-pattern module: each channel's cell, and what the row
// leaves behind.
struct RowChannel {
    const char* what;
    // Byte 0 has the period's high bits, byte 1 its low byte, byte 2 the effect and byte 3 the
    // parameter.
    uint32_t cell;  // bytes 0..3, byte 0 lowest
    Rec before;
    // Goes to the halfword at offset 14 of the record, which Rec does not cover.
    uint16_t offset_before;
};

// The bytes are placed so that a little-endian store puts them in module order: cell(428, 3, 0x10)
// is 0x1003AC01, in memory 01 AC 03 10. The period must stay below 0x1000 and the effect below 16,
// or they run into the bits of the sample number.
uint32_t cell(uint32_t period, uint32_t effect, uint32_t param) {
    return (period >> 8) | (period & 0xFF) << 8 | effect << 16 | param << 24;
}

// An entry's place is its channel number, and the expected values name channels by number, so new
// entries belong at the end. There is room for one more, as the sound chip has 24 voices. Order
// also counts for the jumps and breaks: the lower channel comes first and wins.
const std::vector<RowChannel>& row() {
    static const std::vector<RowChannel> r = {
        {"set volume 64", cell(0, 0xC, 0x40), {}, 0},
        {"set volume 65 gives 63", cell(0, 0xC, 0x41), {}, 0},
        {"vibrato 0x35", cell(0, 4, 0x35), {}, 0},
        {"tremolo 0x35", cell(0, 7, 0x35), {}, 0},
        {"sample offset 0x10", cell(0, 9, 0x10), {}, 0},
        {"first jump", cell(0, 0xB, 5), {}, 0},
        {"second jump", cell(0, 0xB, 7), {}, 0},
        {"first break", cell(0, 0xD, 0x12), {}, 0},
        {"second break", cell(0, 0xD, 0x20), {}, 0},
        {"fine volume up from 60 by 15", cell(0, 0xE, 0xAF), {.volume = 60}, 0},
        {"fine volume down from 3 by 5", cell(0, 0xE, 0xB5), {.volume = 3}, 0},
        {"fine slide up by 3", cell(0, 0xE, 0x13), {}, 0},
        {"fine slide down by 3", cell(0, 0xE, 0x23), {}, 0},
        {"vibrato waveform 5", cell(0, 0xE, 0x45), {.wave = 0xA0}, 0},
        {"tremolo waveform 6", cell(0, 0xE, 0x76), {.wave = 0x05}, 0},
        {"pattern delay 3", cell(0, 0xE, 0x83), {}, 0},
        {"speed 31", cell(0, 0xF, 31), {}, 0},
        {"pattern loop 3", cell(0, 0xE, 0x63), {}, 0},
        {"sample offset 0 keeps the field", cell(0, 9, 0), {}, 0x1234},
        {"no effect clears the field", cell(0, 0, 0), {}, 0x55},
        {"slide to the note sets its target and speed", cell(428, 3, 0x10), {.note = 0, .period = 400}, 0},
        {"tempo 32", cell(0, 0xF, 32), {}, 0},
        {"extended 15 does nothing", cell(0, 0xE, 0xF3), {}, 0},
    };
    return r;
}

codegen_test::RunOutcome run_row(const PsxBiosBackend* backend) {
    codegen_test::RunOutcome o = zazerazi_test::boot_to_shell(backend);
    const uint32_t n = uint32_t(row().size());
    psx_write_word(kChannels, n);
    // The order table is at the very start of the test's module, and its first entry names pattern
    // 0.
    psx_write_word(kOrder, kModule);
    psx_write_byte(kModule, 0);
    for (uint32_t ch = 0; ch < n; ++ch) {
        put(ch, row()[ch].before);
        psx_write_half(rec(ch, 14), row()[ch].offset_before);
        // Pattern data starts 132 bytes after the order table, as in a MOD file: 128 positions and
        // a four-byte mark. The cells of row 0 follow one another, one word a channel.
        psx_write_word(kModule + 132 + 4 * ch, row()[ch].cell);
    }
    // With a single position in the song, moving on to the next one comes back to position 0.
    psx_write_word(kSongLen, 1);
    psx_write_word(kPos, 0);
    psx_write_word(kRow, 0);
    psx_write_word(kPattern, 0);
    psx_write_word(kSpeed, 6);
    psx_write_word(kTickCount, 5);  // the next tick starts a row
    // A delay still running would make the tick repeat the old row, and none of the cells would be
    // read.
    psx_write_byte(kDelay, 0);
    // Jump and break must not be pending beforehand: the first one wins, so a flag left set would
    // keep the row's own targets from being stored.
    psx_write_word(kJump, 0);
    psx_write_word(kBreak, 0);
    psx_write_word(kLoopCount, 0);
    psx_write_byte(kSamples + 2, 0);
    zazerazi_test::call_shell(o, kTick, {});
    return o;
}

}  // namespace

TEST(ZazeRAZIMusicEffects, ARowStartsItsEffects) {
    const auto interp = run_row(nullptr);
    const auto gen = run_row(&ZazeRAZI_psx_bios_backend);
    psx_bios_activate(psx_bios_bundled());
    codegen_test::expect_same(interp, gen, zazerazi_test::kCycleSlack);
    // What the row leaves: a byte (1), halfword (2) or word (4) and its value.
    struct Want {
        const char* what;
        uint32_t addr, width, value;
    };
    // Some of the arithmetic: fine volume 60 + 15 is held at 63 and 3 - 5 at 0; a fine slide up
    // lowers the period, 428 - 3 = 425; sample offset 0x10 is stored as 0x10 * 128 = 0x800.
    // Command 15 sets the speed with 31 and the tempo with 32.
    const Want wants[] = {
        {"set volume 64", rec(0, 7), 1, 64},
        {"set volume 65 gives 63", rec(1, 7), 1, 63},
        {"vibrato 0x35 from 0x00", rec(2, 11), 1, 0x33},
        {"tremolo 0x35 from 0x00", rec(3, 12), 1, 0x53},
        {"sample offset 0x10", rec(4, 14), 2, 0x800},
        {"jump pending", kJump, 4, 1},
        {"the first jump wins", kJumpTo, 4, 5},
        {"break pending", kBreak, 4, 1},
        {"the first break wins", kBreakRow, 4, 0x12},
        {"fine volume up stops at 63", rec(9, 7), 1, 63},
        {"fine volume down stops at 0", rec(10, 7), 1, 0},
        {"fine slide up", rec(11, 2), 2, 425},
        {"fine slide down", rec(12, 2), 2, 431},
        {"vibrato waveform", rec(13, 13), 1, 0xA5},
        {"tremolo waveform", rec(14, 13), 1, 0x65},
        {"pattern delay", kDelay, 1, 3},
        {"speed", kSpeed, 4, 31},
        {"pattern loop count", kLoopCount, 4, 3},
        {"sample offset 0 keeps the field", rec(18, 14), 2, 0x1234},
        {"no effect clears the field", rec(19, 14), 2, 0},
        // The slide to the note starts nothing: the period stays, the target is the cell's note.
        {"slide to the note: period", rec(20, 2), 2, 400},
        {"slide to the note: target", rec(20, 4), 2, 428},
        {"slide to the note: speed", rec(20, 6), 1, 0x10},
        {"slide to the note: note index", rec(20, 0), 2, 12},
        {"tempo", kTempo, 4, 32},
        // The break ends the row: the next position (the only one), row 0.
        {"row", kRow, 4, 0},
        {"position", kPos, 4, 0},
    };
    for (const Want& x : wants) {
        // Must start at 0, since a width of 1 or 2 fills just the low bytes and the whole word is
        // compared.
        uint32_t v = 0;
        // Reads the RAM kept in the outcome, not the live bus. The mask turns a guest address into
        // an offset in the 2 MB of RAM, 0x80044E8F into 0x44E8F, so hardware registers cannot be
        // listed here.
        std::memcpy(&v, gen.ram.data() + (x.addr & 0x1FFFFFu), x.width);
        EXPECT_EQ(v, x.value) << x.what;
    }
    EXPECT_EQ(gen.cpu.r[29], zazerazi_test::kCallStack);
}

TEST(ZazeRAZIMusicEffects, APatternDelayRunsTheTickPassAtTickZero) {
    // The row tick of a delay runs the pass with the tick counter at 0: a
    // note cut at 0 fires there, and the row does not move.
    codegen_test::RunOutcome o = zazerazi_test::boot_to_shell(&ZazeRAZI_psx_bios_backend);
    psx_write_word(kChannels, 1);
    // The cell pointer is set by hand because a delayed row tick fetches no new row: the pass
    // looks at the cells of the row already playing.
    psx_write_word(kCell, kCells);
    put(0, Rec{.volume = 40});
    psx_write_word(kCells, cell(0, 0xE, 0xC0));
    psx_write_word(kSpeed, 6);
    // One below the speed: the call counts to 6, reaches the speed and starts again from 0, which
    // is where a row would normally begin.
    psx_write_word(kTickCount, 5);
    // Any row but 0 will do, so that a row that moved on or was reset would show.
    psx_write_word(kRow, 7);
    // The last tick of a delay: the call uses it up, and the counter is expected at 0 afterwards.
    psx_write_byte(kDelay, 1);
    zazerazi_test::call_shell(o, kTick, {});
    psx_bios_activate(psx_bios_bundled());
    EXPECT_EQ(psx_read_byte(rec(0, 7)), 0u);
    EXPECT_EQ(psx_read_byte(kDelay), 0u);
    EXPECT_EQ(psx_read_word(kRow), 7u);
    EXPECT_EQ(psx_read_word(kTickCount), 0u);
}
