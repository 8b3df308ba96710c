// Hostile snapshots built from a real one: indices the machine would use
// unchecked, repeated and unknown sections, damaged stored sections and
// inflation bombs. Each is refused before the machine changes, or loads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "savestate/boot_state_sections.h"
#include "psx_irq.h"
#include "savestate/savestate_internal.h"
#include "savestate_support.h"

namespace {

struct Section {
    uint32_t id, encoding;
    std::vector<uint8_t> bytes;  // the payload as stored
};

struct Snapshot {
    std::vector<uint8_t> header;
    std::vector<Section> sections;

    static Snapshot parse(const std::vector<uint8_t>& file) {
        Snapshot s;
        s.header.assign(file.begin(), file.begin() + 36);
        size_t off = 36;
        while (off + 16 <= file.size()) {
            Section sec;
            uint64_t n;
            std::memcpy(&sec.id, &file[off], 4);
            std::memcpy(&sec.encoding, &file[off + 4], 4);
            std::memcpy(&n, &file[off + 8], 8);
            sec.bytes.assign(file.begin() + off + 16, file.begin() + off + 16 + n);
            s.sections.push_back(sec);
            off += 16 + n;
        }
        return s;
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out = header;
        const uint32_t count = uint32_t(sections.size());
        std::memcpy(&out[28], &count, 4);
        for (const Section& sec : sections) {
            uint8_t head[16];
            const uint64_t n = sec.bytes.size();
            std::memcpy(head, &sec.id, 4);
            std::memcpy(head + 4, &sec.encoding, 4);
            std::memcpy(head + 8, &n, 8);
            out.insert(out.end(), head, head + 16);
            out.insert(out.end(), sec.bytes.begin(), sec.bytes.end());
        }
        return out;
    }
    Section& find(uint32_t id) {
        for (Section& s : sections)
            if (s.id == id) return s;
        throw std::runtime_error("no section " + std::to_string(id));
    }
};

// The bytes a section stands for, stored as is.
std::vector<uint8_t> content(const Section& s) {
    if (s.encoding == 0) return s.bytes;
    if (s.encoding == 2) return std::vector<uint8_t>(s.bytes.begin() + 4, s.bytes.end());
    uint32_t n;
    std::memcpy(&n, s.bytes.data(), 4);
    std::vector<uint8_t> out(n);
    uLongf got = n;
    uncompress(out.data(), &got, s.bytes.data() + 4, uLong(s.bytes.size() - 4));
    return out;
}
Section stored(uint32_t id, std::vector<uint8_t> bytes) { return Section{id, 0, std::move(bytes)}; }
// A stream of n zero bytes, deflated from a small buffer.
Section zlib_zeros(uint32_t id, uint32_t n) {
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<uint8_t> zero(1 << 16, 0), out(4);
    std::memcpy(out.data(), &n, 4);
    uint8_t chunk[1 << 14];
    for (uint32_t left = n;;) {
        const uint32_t take = left < zero.size() ? left : uint32_t(zero.size());
        z.next_in = zero.data();
        z.avail_in = take;
        left -= take;
        const int flush = left ? Z_NO_FLUSH : Z_FINISH;
        int r;
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            r = deflate(&z, flush);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (z.avail_out == 0);
        if (r == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    return Section{id, 1, out};
}

// A section behind the CRC-32 of its bytes, as files of earlier builds
// store small ones, so a hostile value arrives with a correct checksum.
Section checked(uint32_t id, const std::vector<uint8_t>& bytes) {
    Section s{id, 2, std::vector<uint8_t>(4)};
    const uint32_t crc = uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
    std::memcpy(s.bytes.data(), &crc, 4);
    s.bytes.insert(s.bytes.end(), bytes.begin(), bytes.end());
    return s;
}

// Replaces 4 bytes at an offset of a section's content, stored as is (as
// the writer stores a section it does not or cannot compress).
std::function<void(Snapshot&)> put32_at(uint32_t id, size_t at, uint32_t v) {
    return [id, at, v](Snapshot& s) {
        Section& sec = s.find(id);
        std::vector<uint8_t> c = content(sec);
        std::memcpy(&c[at], &v, 4);
        sec = stored(id, c);
    };
}

// The load-delay bytes of the CPU timing section, by CPU record field.
size_t ld_at(size_t field) { return 8 + field - offsetof(CPUState, ld_shadow); }

long max_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct SnapshotHostile : ::testing::Test {
    sstest::Guest g;
    std::vector<uint8_t> good;  // as a slot file holds it
    void SetUp() override {
        g.boot(0);
        g.vblanks(3);
        uint8_t* snap = nullptr;
        uint64_t len = 0;
        ASSERT_EQ(boot_state_save_buffer(&g.cpu, memory_get_bios_checksum(), g.exe.entry, &snap, &len), 1);
        good.assign(snap, snap + len);
        std::free(snap);
    }
    // Loads the bytes; a refused load must leave the machine as it was.
    int load(const std::vector<uint8_t>& bytes) {
        const std::vector<uint8_t> ram(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
        const CPUState before = g.cpu;
        testing::internal::CaptureStderr();
        const int ok = boot_state_load_buffer(bytes.data(), bytes.size(), memory_get_bios_checksum(), g.exe.entry, &g.cpu);
        testing::internal::GetCapturedStderr();
        if (!ok) {
            EXPECT_TRUE(ram == std::vector<uint8_t>(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes()));
            EXPECT_EQ(0, std::memcmp(&before, &g.cpu, sizeof before));
        }
        return ok;
    }
};

}  // namespace

TEST_F(SnapshotHostile, EveryCaseIsRefusedOrLoadsWhole) {
    struct Case {
        const char* name;
        std::function<void(Snapshot&)> edit;
        int loads;
    };
    auto timing = [](size_t field, uint8_t value) {
        return [field, value](Snapshot& s) {
            Section& t = s.find(20);
            t = stored(20, content(t));
            t.bytes[ld_at(field)] = value;
        };
    };
    const Case cases[] = {
        {"absorb register past the shadow array", timing(offsetof(CPUState, ld_absorb), 33), 0},
        {"absorb register is the sink", timing(offsetof(CPUState, ld_absorb), 32), 0},
        {"last register 255", timing(offsetof(CPUState, ld_last), 255), 0},
        {"pending register 200", timing(offsetof(CPUState, ld_pending), 200), 0},
        {"load-delay bytes at their limits",
         [](Snapshot& s) {
             Section& t = s.find(20);
             t = stored(20, content(t));
             t.bytes[ld_at(offsetof(CPUState, ld_absorb))] = 31;
             t.bytes[ld_at(offsetof(CPUState, ld_last))] = 32;
             t.bytes[ld_at(offsetof(CPUState, ld_pending))] = 32;
         },
         1},
        {"RAM section twice", [](Snapshot& s) { s.sections.push_back(s.find(2)); }, 0},
        {"CPU section twice", [](Snapshot& s) { s.sections.push_back(s.find(1)); }, 0},
        {"clock section twice", [](Snapshot& s) { s.sections.push_back(s.find(6)); }, 0},
        {"unknown section with a broken stream is stepped over",
         [](Snapshot& s) { s.sections.push_back(Section{40, 1, {0x10, 0, 0, 0, 'n', 'o', 't', 'z'}}); }, 1},
        {"unknown section with an unknown encoding",
         [](Snapshot& s) { s.sections.push_back(Section{40, 7, {1, 2, 3, 4}}); }, 0},
        {"damaged clock section of an older file (behind its CRC-32)",
         [](Snapshot& s) {
             s.find(6) = checked(6, content(s.find(6)));
             s.find(6).bytes.back() ^= 0x01;
         },
         0},
        {"damaged interrupt section of an older file",
         [](Snapshot& s) {
             s.find(4) = checked(4, content(s.find(4)));
             s.find(4).bytes[5] ^= 0x80;
         },
         0},
        {"an older file's sections behind their CRC-32",
         [](Snapshot& s) {
             for (uint32_t id : {4u, 5u, 6u, 18u, 20u}) s.find(id) = checked(id, content(s.find(id)));
         },
         1},
        {"large sections stored as is, as when compression fails",
         [](Snapshot& s) {
             for (uint32_t id : {1u, 2u, 7u, 8u, 13u, 16u}) s.find(id) = stored(id, content(s.find(id)));
         },
         1},
        {"checked section shorter than its checksum",
         [](Snapshot& s) { s.find(6) = Section{6, 2, {1, 2}}; }, 0},
        {"compressed serial-port section claiming 64 MiB",
         [](Snapshot& s) { std::memcpy(s.find(13).bytes.data(), "\x00\x00\x00\x04", 4); }, 0},
        {"a stored section as older files hold it",
         [](Snapshot& s) {
             Section& c = s.find(6);
             c = stored(6, content(c));
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot s = Snapshot::parse(good);
        c.edit(s);
        EXPECT_EQ(load(s.bytes()), c.loads);
    }
}

// Unknown sections are stepped over without inflating them: four 64 MiB
// bombs leave the memory the process reached where it was.
TEST_F(SnapshotHostile, UnknownBombsAreNotInflated) {
    Snapshot s = Snapshot::parse(good);
    const Section bomb = zlib_zeros(30, 64u << 20);
    for (int i = 0; i < 4; ++i) s.sections.push_back(bomb);
    const std::vector<uint8_t> bytes = s.bytes();
    ASSERT_LT(bytes.size(), size_t(4) << 20);
    const long before = max_rss_kib();
    EXPECT_EQ(load(bytes), 1);
    EXPECT_LT(max_rss_kib() - before, 32 * 1024) << "KiB";
}

// Slot files store each section as the format has it: the interrupt, root
// counter, clock, game-started and CPU-timing sections as is, every other
// section of 256 bytes or more compressed, smaller ones as is.
TEST_F(SnapshotHostile, SlotFilesStoreSectionsInTheFormatsTwoEncodings) {
    const Snapshot s = Snapshot::parse(good);
    for (const Section& sec : s.sections) {
        const bool plain = sec.id == 4 || sec.id == 5 || sec.id == 6 || sec.id == 18 || sec.id == 19 || sec.id == 20;
        EXPECT_EQ(sec.encoding, plain || content(sec).size() < 256 ? 0u : 1u) << "section " << sec.id;
    }
}


// Every field a section sets is checked against what the live machine can
// hold before anything is applied: a refused state names its section and
// leaves the machine as it was; one that passes runs on (its VBlanks come
// within a bound instead of the game freezing).
TEST_F(SnapshotHostile, FieldsTheMachineCannotHoldAreRefusedByName) {
    enum class Unit { None, Gte, MulDiv };
    struct Case {
        const char* name;
        std::function<void(Snapshot&)> edit;
        const char* refusal;  // nullptr: loads and runs
        std::function<void(std::vector<uint8_t>&)> raw = nullptr;  // then applied to the file's bytes
        bool live_pal = false;  // loaded while the running game shows PAL
        Unit unit = Unit::None;  // when set: the unit whose wait the load must give, and how long
        uint32_t wait = 0;
    };
    auto none = [](Snapshot&) {};
    auto clock = [](uint64_t v) {
        return [v](Snapshot& s) {
            std::vector<uint8_t> c(8);
            std::memcpy(c.data(), &v, 8);
            s.find(6) = checked(6, c);
        };
    };
    // Serial-port record offsets (the snapshot's own layout).
    constexpr size_t kTimingActive = 471, kCardState = 34, kCardIndex = 175, kSaved0Index = 181 + 135, kShift = 480, kAck = 501,
                     kIrqCountdown = 521, kAckReads = 525;
    // GPU record offsets: the command state, and the VRAM-to-CPU read's flag.
    constexpr size_t kGp0State = 140, kVramReadActive = 260, kVideoMode = 84;
    const Case cases[] = {
        {"cycle counter all 0xFF", clock(~uint64_t(0)), "section 6 (cycle counter)"},
        {"cycle counter at 2^62", clock(uint64_t(1) << 62), "section 6 (cycle counter)"},
        {"cycle counter just below 2^62", clock((uint64_t(1) << 62) - 1), nullptr},
        {"cycles since VBlank all 0xFF", put32_at(4, 8, 0xFFFFFFFFu),
         "section 4 (interrupts): cycles since VBlank 4294967295 (an NTSC state holds 0..6209279)"},
        // A VBlank held back (a card transaction, a long handler) leaves the
        // count past the frame; ten frame periods past it is the bound, in
        // the state's own standard.
        {"cycles since VBlank past the frame, as a late VBlank leaves it", put32_at(4, 8, 564480 + 107000), nullptr},
        {"cycles since VBlank at the NTSC bound", put32_at(4, 8, 11 * 564480 - 1), nullptr},
        {"cycles since VBlank one past the NTSC bound", put32_at(4, 8, 11 * 564480),
         "section 4 (interrupts): cycles since VBlank 6209280"},
        {"a PAL state past the NTSC bound, loaded while NTSC runs",
         [&](Snapshot& s) {
             put32_at(7, kVideoMode, 1)(s);
             put32_at(4, 8, 11 * 677376 - 1)(s);
         },
         nullptr},
        {"an NTSC state past its bound, loaded while PAL runs", put32_at(4, 8, 11 * 564480 + 1000),
         "section 4 (interrupts): cycles since VBlank 6210280 (an NTSC state holds", nullptr, true},
        {"register 0 not zero", put32_at(1, 0, 0x1234u), "section 1 (CPU): register 0 holds 0x00001234"},
        // Counter 1 on the line clock keeps its remainder across a change of
        // standard: below a PAL line in either standard.
        {"line-clock remainder of a PAL line in an NTSC state",
         [&](Snapshot& s) {
             put32_at(5, 10, 0x100)(s);
             put32_at(5, 40, 2156)(s);
         },
         nullptr},
        {"line-clock remainder of a whole PAL line",
         [&](Snapshot& s) {
             put32_at(5, 10, 0x100)(s);
             put32_at(5, 40, 2157)(s);
         },
         "section 5 (root counters): counter 1 cycle remainder 0x86D"},
        {"root counter 0 mode beyond its bits", put32_at(5, 6, 0xFFFFFFFFu), "section 5 (root counters)"},
        {"root counter 1 toggle 2", put32_at(5, 28, 2), "section 5 (root counters)"},
        {"root counter 2 remainder all 0xFF", put32_at(5, 44, 0xFFFFFFFFu), "section 5 (root counters)"},
        {"root counter 2 remainder 0 (system clock)", put32_at(5, 44, 0), nullptr},
        {"serial shift of 2^31 - 1 cycles", put32_at(13, kShift, 0x7FFFFFFFu), "section 13 (serial port)"},
        {"serial acknowledge of 2^31 - 1 cycles", put32_at(13, kAck, 0x7FFFFFFFu), "section 13 (serial port)"},
        {"serial interrupt countdown 2^31 - 1", put32_at(13, kIrqCountdown, 0x7FFFFFFFu), "section 13 (serial port)"},
        {"serial acknowledge visible for ever", put32_at(13, kAckReads, 0x7FFFFFFFu), "section 13 (serial port)"},
        {"card state past the protocol", put32_at(13, kCardState, 99), "section 13 (serial port)"},
        {"card data index past the frame in the data phase",
         [&](Snapshot& s) {
             put32_at(13, kCardState, 10)(s);
             put32_at(13, kCardIndex, 200)(s);
         },
         "section 13 (serial port)"},
        {"suspended card index all 0xFF", put32_at(13, kSaved0Index, 0xFFFFFFFFu), "section 13 (serial port)"},
        {"serial port all zeros (nothing shifting, transmitter not done)",
         [](Snapshot& s) { s.find(13) = checked(13, std::vector<uint8_t>(content(s.find(13)).size(), 0)); },
         "section 13 (serial port)"},
        {"serial byte shifting with the pacing off", [&](Snapshot& s) {
             put32_at(13, kTimingActive, 0)(s);
             put32_at(13, kTimingActive + 4, 1)(s);
         }, "section 13 (serial port)"},
        {"GPU command state 9", put32_at(7, kGp0State, 9), "section 7 (GPU)"},
        {"GPU command word 17 of 16", [&](Snapshot& s) {
             put32_at(7, kGp0State, 1)(s);
             put32_at(7, kGp0State + 68, 17)(s);
             put32_at(7, kGp0State + 72, 18)(s);
         }, "section 7 (GPU)"},
        {"GPU reading a VRAM rectangle of no size", put32_at(7, kVramReadActive, 1), "section 7 (GPU)"},
        {"instruction-cache entry filled from another line", put32_at(16, 4 * 7, 0x80010000u),
         "section 16 (instruction cache)"},
        {"instruction-cache entry filled from its own line", put32_at(16, 4 * 7, 0x8001001Eu), nullptr},
        {"GTE result pending for 2^32 - 1 cycles", put32_at(20, 0, 0xFFFFFFFFu), "section 20 (CPU timing)"},
        // The file holds the time left, not the completion cycle: loaded at
        // clock C the GTE result is ready at C + 23, a save there holds 23
        // again, and a GTE access at once waits all 23.
        {"GTE result pending 23 cycles", put32_at(20, 0, 23), nullptr, nullptr, false, Unit::Gte, 23},
        {"divide result pending for 2^32 - 1 cycles", put32_at(20, 4, 0xFFFFFFFFu), "section 20 (CPU timing)"},
        // Likewise the divide: ready at C + 36; an MFLO at once (more than
        // one cycle ahead, so no cycle is forgiven) waits all 36.
        {"divide result pending 36 cycles", put32_at(20, 4, 36), nullptr, nullptr, false, Unit::MulDiv, 36},
        // The header has no checksum: a count that does not match the
        // sections there, or bytes behind them, is damage.
        {"section count one short", none, "bytes after the last counted section",
         [](std::vector<uint8_t>& b) { b[28] -= 1; }},
        {"section count one more", none, "fewer sections than the header counts",
         [](std::vector<uint8_t>& b) { b[28] += 1; }},
        {"trailing bytes", none, "bytes after the last counted section",
         [](std::vector<uint8_t>& b) { b.insert(b.end(), {0, 0, 0, 0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Snapshot s = Snapshot::parse(good);
        c.edit(s);
        std::vector<uint8_t> bytes = s.bytes();
        if (c.raw) c.raw(bytes);
        // The checks the slot loader makes before it applies anything.
        char why[256] = "";
        if (c.live_pal) psx_video_timing_set_pal(1);
        boot_state_refusal(bytes.data(), bytes.size(), why, sizeof why);
        const bool loads = load(bytes) == 1;
        if (c.live_pal) psx_video_timing_set_pal(0);
        if (c.refusal) {
            EXPECT_FALSE(loads);
            EXPECT_NE(std::string(why).find(c.refusal), std::string::npos) << why;
            continue;
        }
        EXPECT_TRUE(loads) << why;
        EXPECT_STREQ(why, "");
        savestate_after_load(&g.cpu);  // as the slot loader goes on after a load
        if (c.unit != Unit::None) {
            const bool gte = c.unit == Unit::Gte;
            EXPECT_EQ((gte ? g.cpu.gte_ready : g.cpu.muldiv_ready) - psx_cycle_count, c.wait);
            uint8_t* snap = nullptr;
            uint64_t len = 0;
            ASSERT_EQ(boot_state_save_buffer(&g.cpu, memory_get_bios_checksum(), g.exe.entry, &snap, &len), 1);
            const std::vector<uint8_t> again(snap, snap + len);
            std::free(snap);
            Snapshot resaved = Snapshot::parse(again);
            const std::vector<uint8_t> t = content(resaved.find(20));
            uint32_t left;
            std::memcpy(&left, &t[gte ? 0 : 4], 4);
            EXPECT_EQ(left, c.wait);
            ASSERT_EQ(load(again), 1);
            savestate_after_load(&g.cpu);
            const uint64_t before = psx_cycle_count;
            if (gte) psx_gte_stall(&g.cpu);
            else psx_muldiv_stall(&g.cpu);
            EXPECT_EQ(psx_cycle_count - before, c.wait);
        }
        psx_runner::Options o;
        o.vblanks = 3;
        o.max_cycles = 3000000;  // three PAL frames are 2 M cycles
        const psx_runner::Result r = psx_runner::run(g.cpu, o);
        EXPECT_EQ(r.reason, psx_runner::StopReason::VBlanks) << "stopped after " << r.cycles << " cycles";
        ASSERT_EQ(load(good), 1);  // the next case starts from the good state
        savestate_after_load(&g.cpu);
    }
}
