// The overlay loader end to end. The boot program on a test disc loads an
// overlay into RAM and calls it: the interpreter's calls are captured, the
// capture becomes a shard (code generator and system compiler as child
// processes), and the next boot runs the overlay natively with registers,
// RAM and cycles equal to the interpreter-only boot. Then the refusals of
// damaged or foreign shards, the shadow comparison and the bad-entry rule.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "codegen_host/overlay_compile.h"
#include "exec/dirty_ram_exec.h"
#include "exec/exception_frames.h"
#include "exec/fntrace.h"
#include "exec/idle_skip.h"
#include "exec/ls_shadow.h"
#include "differential.h"
#include "disc_fixtures.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "tests/support/run_process.h"
#include "platform/private_dir.h"
#include "psx_bus.h"
#include "psx_checksum.h"
#include "psx_hot_state.h"
#include "psx_overlay.h"
#include "psx_overlay_autocapture.h"
#include "psx_overlay_autocompile.h"
#include "psx_overlay_diag.h"
#include "psx_frame_count.h"
#include "psx_gte.h"
#include "psx_gte_controls.h"
#include "psx_pgxp.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_savestate_polls.h"
#include "psx_overlay_startup.h"
#include "psx_overlay_direct.h"
#include "psx_ws.h"
#include "psx_ws_cull.h"
#include "psx_render_pass.h"
#include "overlay_disc.h"
#include "overlay/overlay_internal.h"
#include "psx_cycles.h"
#include "psx_exceptions.h"
#include "zazerazi_image.h"
#include "tests/support/overlay_state.h"
#include "tests/support/patience.h"

namespace {

namespace fs = std::filesystem;
using disc_test::Bytes;

constexpr uint32_t kOvl = 0x80100000u;

using overlay_test::write_disc;

// The machine keeps pointers into the CPU record it booted (its status and
// cause registers): the record outlives the boot, and the caller gets a copy.
codegen_test::RunOutcome boot(const std::string& cue) {
    static codegen_test::RunOutcome o;
    o = codegen_test::RunOutcome{};
    codegen_test::boot_rom(o.cpu, zazerazi_test::image(), &zazerazi_test::ZazeRAZI_psx_bios_backend, cue);
    codegen_test::RunSetup run;
    run.max_cycles = 200000000;
    run.skip_call = zazerazi_test::kShellEntry;
    codegen_test::run_and_collect(o, run);
    psx_bios_activate(psx_bios_bundled());
    return o;
}

uint32_t out(const codegen_test::RunOutcome& o, int i) { return zazerazi_test::word(o.ram, 0xF000u + 4u * uint32_t(i)); }

codegen_host::OverlayCompileTools tools() {
    codegen_host::OverlayCompileTools t;
    t.generator = CODEGEN_EXE;
    t.compiler = CXX_COMPILER;
    t.include_dirs = {std::string(PSX_SOURCE_DIR) + "/runtime/include", std::string(PSX_SOURCE_DIR) + "/runtime"};
    t.opt = "-O1";
    return t;
}

std::string tag_dir(const std::string& tier) {
    char b[1024];
    EXPECT_TRUE(overlay_loader_tag_dir(tier.c_str(), b, sizeof b));
    return b;
}

uint64_t native_calls() {
    uint64_t n = 0;
    overlay_loader_get_counters(nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    return n;
}

// Built once: the interpreter-only boot and the shard the capture yields.
struct Fixture {
    disc_test::TempDir dir{"overlay"};
    std::string cue, cache, shard, captures;
    std::vector<uint32_t> captured_entries;  // of the capture file
    codegen_test::RunOutcome interp;
    std::string error;
    Fixture() {
        cue = write_disc(dir.path);
        cache = (dir / "cache").string();
        overlay_loader_shutdown();
        interp = boot(cue);
        overlay_loader_init(cache.c_str(), "TEST00001", 0);
        // The capture counts transfers from the game's start on (its entry,
        // as a session takes it from game.toml).
        fntrace_set_game_range(zazerazi_test::word(overlay_test::file_bytes(BOOT_EXE), 0x10));
        const codegen_test::RunOutcome captured = boot(cue);
        fntrace_set_game_range(0);
        codegen_test::expect_same(interp, captured);
        fs::create_directories(dir / "captures");
        captures = (dir / "captures" / "overlay_captures.json").string();
        overlay_capture_set_path(captures.c_str());
        // The overlay's pages only (the boot program's are captured too).
        std::string text;
        std::vector<codegen_host::OverlayCaptureUnit> units;
        if (!overlay_capture_write_current("test", 0x00100000u, 0x00180000u, 0) || !psx::read_file(captures, text) ||
            !codegen_host::overlay_capture_units(text, units, &error) || units.empty())
            error = "nothing captured " + error;
        for (const codegen_host::OverlayCaptureUnit& u : units)
            if (u.base == kOvl) captured_entries = u.entries;
        if (error.empty()) {
            const codegen_host::OverlayCompileCounts n = codegen_host::overlay_compile_captures(
                tools(), captures, tag_dir("gcc"), [&](const std::string& so) { shard = so; },
                [&](const std::string& e) { error = e; });
            if (n.ok != 1) error += " (" + std::to_string(n.ok) + " shards)";
        }
        if (!error.empty()) shard.clear();
        overlay_loader_shutdown();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// A fresh cache holding a copy of the built shard (its manifest rewritten
// by `edit` when given).
std::string copy_shard(const std::string& cache) {
    overlay_loader_init(cache.c_str(), "TEST00001", 0);
    const std::string tag = tag_dir("gcc");
    EXPECT_TRUE(psx::make_private_folders(cache, tag, nullptr));
    const fs::path src = fixture().shard;
    const std::string so = tag + "/" + src.filename().string();
    fs::copy_file(src, so, fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(src).replace_extension(".ranges"), fs::path(so).replace_extension(".ranges"),
                  fs::copy_options::overwrite_existing);
    return so;
}

std::string manifest_of(const std::string& so) {
    std::string m;
    EXPECT_TRUE(psx::read_file(fs::path(so).replace_extension(".ranges"), m));
    return m;
}

void set_manifest(const std::string& so, const std::string& text) {
    std::string err;
    ASSERT_TRUE(psx::atomic_write_file(fs::path(so).replace_extension(".ranges"), text, &err)) << err;
}

std::string with_digest(std::string manifest, const std::string& so) {
    manifest.erase(manifest.find("# kestrune shard sha256 "));
    uint8_t d[32];
    char hex[65];
    EXPECT_EQ(psx_sha256_file(so.c_str(), d), 0);
    psx_sha256_hex(d, hex);
    return manifest + "# kestrune shard sha256 " + hex + "\n";
}

// Compiles a hand-written shard from its source.
std::string compile_fake_shard(const std::string& so, const std::string& source) {
    const std::string src = so + ".cpp";
    std::string err;
    EXPECT_TRUE(psx::atomic_write_file(src, source, &err)) << err;
    std::string log;
    const int rc = psx_test::run_process({CXX_COMPILER, "-O1", "-shared", "-fPIC", "-I", std::string(PSX_SOURCE_DIR) + "/runtime/include",
                                     src, "-o", so},
                                    &log);
    EXPECT_EQ(rc, 0) << log;
    return so;
}

// A hand-written shard for the overlay's entry (the divergence and ABI
// cases): `body` runs as func_80100000.
std::string build_fake_shard(const std::string& so, unsigned abi, const std::string& body, const std::string& extra = "") {
    return compile_fake_shard(so, "#include \"psx_cpu_state.h\"\nextern \"C\" {\n"
                                  "uint32_t overlay_abi(void) { return " + std::to_string(abi) + "u; }\n"
                                  "static void* const* s_cb;\n"
                                  "typedef void (*BadEntry)(const void*, int32_t, uint32_t);\n"
                                  "typedef void (*Charge)(uint32_t);\n"
                                  "void overlay_init(const void* t) { s_cb = (void* const*)t; }\n"
                                  "void overlay_flush_cycles(void) {}\n"
                                  "void func_80100000(CPUState* ctx) {" + body + "}\n" + extra + "}\n");
}

// The fake's manifest: the overlay entry's record of the real manifest,
// without the pair id the fake does not export, with the fake's digest.
void set_fake_manifest(const std::string& so, const std::string& m) {
    std::string one = m.substr(0, m.find("F ", m.find("F 80100000") + 1));
    one.erase(one.find("P "), one.find('\n', one.find("P ")) - one.find("P ") + 1);
    set_manifest(so, with_digest(one + "# kestrune shard sha256 x\n", so));
}

TEST(OverlayLoader, CapturedOverlayRunsNativelyOnTheNextBoot) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    EXPECT_EQ(out(f.interp, 2), 0x600Du);
    EXPECT_EQ(out(f.interp, 0), 2048u);
    const std::string manifest = manifest_of(f.shard);
    EXPECT_NE(manifest.find("F 80100000 "), std::string::npos) << manifest;
    // `twist`, reached only through a register, is captured and compiled too.
    const auto& e = f.captured_entries;
    EXPECT_NE(std::find(e.begin(), e.end(), 0x80100084u), e.end());
    EXPECT_NE(manifest.find("F 80100084 "), std::string::npos) << manifest;

    overlay_loader_init(f.cache.c_str(), "TEST00001", 0);
    const codegen_test::RunOutcome native = boot(f.cue);
    EXPECT_GE(native_calls(), 50u) << overlay_loader_last_msg();
    // The overlay's calls between its own functions (the helper, the one
    // through a register) run straight from shard code. On the last call a
    // callee rewrites the instruction its caller returns to: the caller's
    // host code must not go on there (the results below would differ).
    EXPECT_GE(g_overlay_direct_calls, 100u);
    int32_t ndlls = 0;
    overlay_loader_get_counters(&ndlls, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(ndlls, 1);
    overlay_loader_shutdown();
    codegen_test::expect_same(f.interp, native);
}

// A shard reaches the runtime's hot variables as fields of one block; a
// header that declared or used one of them under its own name in a shard
// would give the shard two names for one object (which the compiler may
// reorder against each other) and leave the name among its undefined
// symbols.
TEST(OverlayShard, ReachesTheHotStateOnlyThroughItsBlock) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    std::string out;
    ASSERT_EQ(psx_test::run_process({"nm", "-D", "--undefined-only", f.shard}, &out), 0) << out;
    std::vector<std::string> undefined;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (const size_t at = line.find_last_of(' '); at != std::string::npos) undefined.push_back(line.substr(at + 1));
    auto has = [&](const std::string& n) { return std::find(undefined.begin(), undefined.end(), n) != undefined.end(); };
    EXPECT_TRUE(has("psx_hot_state_v1")) << out;
#define PSX_HOT_NAME_ABSENT(name, field, size) EXPECT_FALSE(has(#name)) << #name;
    PSX_HOT_VARS(PSX_HOT_NAME_ABSENT)
#undef PSX_HOT_NAME_ABSENT
}

// Data beside an overlay's code is written all the time: a store into its
// page that touches no word of a valid row leaves the code generation (and
// so every direct-call slot and row) as it was; a store into a code word
// moves it, even with the word's own value.
TEST(OverlayLoader, OnlyStoresIntoCodeMoveTheCodeGeneration) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    overlay_loader_init(f.cache.c_str(), "TEST00001", 0);
    boot(f.cue);
    ASSERT_GE(native_calls(), 50u) << overlay_loader_last_msg();
    // The first word of the entry's page past every range of the manifest.
    uint32_t end = 0;
    const std::string m = manifest_of(f.shard);
    for (size_t at = m.find("\nR "); at != std::string::npos; at = m.find("\nR ", at + 1)) {
        unsigned start = 0, len = 0;
        ASSERT_EQ(std::sscanf(m.c_str() + at + 1, "R %x %x", &start, &len), 2);
        if ((start & ~0xFFFu) == kOvl) end = std::max(end, start + len);
    }
    const uint32_t data = (end + 3u) & ~3u;
    ASSERT_LT(data, kOvl + 0x1000u) << "no data word beside the code in its page";

    const uint32_t gen0 = g_overlay_watch_gen;
    psx_write_word(data, psx_read_word(data) + 1u);
    psx_write_half(data + 2u, 7u);
    EXPECT_EQ(g_overlay_watch_gen, gen0);
    psx_write_word(kOvl, psx_read_word(kOvl));
    EXPECT_NE(g_overlay_watch_gen, gen0);
    const uint32_t gen1 = g_overlay_watch_gen;
    psx_write_byte(kOvl + 5u, psx_read_byte(kOvl + 5u));
    EXPECT_NE(g_overlay_watch_gen, gen1);
    overlay_loader_shutdown();
}

namespace {

// Writes a capture of `count` words at kOvl with its entry pcs, has the
// generator make its shard and answers the shard's manifest ("" when the
// generator failed, with the failure reported).
std::string shard_manifest(const fs::path& dir, const uint32_t* words, size_t count,
                           std::initializer_list<uint32_t> entries) {
    std::string cap = "KOC1";
    auto le = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) cap += char(v >> (8 * i));
    };
    le(kOvl);
    le(uint32_t(count * 4));
    le(uint32_t(entries.size()));
    for (uint32_t e : entries) le(e);
    for (size_t i = 0; i < count; ++i) le(words[i]);
    const std::string file = (dir / "unit.cap").string();
    std::string err, log;
    if (!psx::atomic_write_file(file, cap, &err)) {
        ADD_FAILURE() << err;
        return {};
    }
    if (psx_test::run_process({CODEGEN_EXE, "--overlay-capture", file, "--out-dir", dir.string(), "--stem", "s"}, &log) != 0) {
        ADD_FAILURE() << log;
        return {};
    }
    return manifest_of((dir / "s.so").string());
}

}  // namespace

// The generator's shard for a capture: the interpreter also hands back in
// the middle of a block (a device deadline, an interrupt's return), and such
// a pc is no entry, unless the image holds its address (a jump table's
// target).
TEST(OverlayShard, MidBlockCapturedPcsAreNoEntries) {
    disc_test::TempDir dir("overlay_heads");
    const uint32_t words[] = {
        0x24020000u,  // 00 addiu v0, zero, 0
        0x8C880000u,  // 04 lw    t0, 0(a0)      loop
        0x24420001u,  // 08 addiu v0, v0, 1      (captured: a deadline fell due)
        0x01024821u,  // 0C addu  t1, t0, v0     (captured and held below)
        0x1445FFFCu,  // 10 bne   v0, a1, loop
        0x24840004u,  // 14 addiu a0, a0, 4
        0x03E00008u,  // 18 jr    ra
        0x00000000u,  // 1C nop
        0x8010000Cu,  // 20 a table word holding 0C
    };
    const std::string m = shard_manifest(dir.path, words, sizeof words / 4, {kOvl, kOvl + 8u, kOvl + 0xCu});
    EXPECT_NE(m.find("F 80100000 "), std::string::npos) << m;
    EXPECT_EQ(m.find("F 80100008 "), std::string::npos) << m;
    EXPECT_NE(m.find("F 8010000C "), std::string::npos) << m;
}

// Reading on past the captured code finds "functions" in the data beside it;
// the shard holds only what the capture can reach (a call from its code, an
// address the image holds), so stores into that data are no stores into
// watched code.
TEST(OverlayShard, HoldsOnlyTheFunctionsTheCaptureReaches) {
    disc_test::TempDir dir("overlay_reached");
    const uint32_t words[] = {
        0x0C040008u,  // 00 jal   20             (the captured entry)
        0x00000000u,  // 04 nop
        0x03E00008u,  // 08 jr    ra
        0x00000000u,  // 0C nop
        0x24020001u,  // 10 data that reads as addiu v0, zero, 1
        0x03E00008u,  // 14 ... jr ra
        0x00000000u,  // 18
        0x00000000u,  // 1C
        0x24020002u,  // 20 addiu v0, zero, 2    (called from 00)
        0x03E00008u,  // 24 jr    ra
        0x00000000u,  // 28 nop
        0x00000000u,  // 2C
        0x24020003u,  // 30 addiu v0, zero, 3    (its address is held below)
        0x03E00008u,  // 34 jr    ra
        0x00000000u,  // 38 nop
        0x80100030u,  // 3C a pointer to 30 (reads as lb)
    };
    const std::string m = shard_manifest(dir.path, words, sizeof words / 4, {kOvl});
    const struct {
        uint32_t at;
        bool record;
    } cases[] = {{0x00, true}, {0x20, true}, {0x30, true}, {0x10, false}, {0x3C, false}};
    for (const auto& c : cases) {
        char f[16];
        std::snprintf(f, sizeof f, "F %08X ", kOvl + c.at);
        EXPECT_EQ(m.find(f) != std::string::npos, c.record) << f << "\n" << m;
    }
    // No range covers the data words.
    for (size_t at = m.find("\nR "); at != std::string::npos; at = m.find("\nR ", at + 1)) {
        unsigned start = 0, len = 0;
        ASSERT_EQ(std::sscanf(m.c_str() + at + 1, "R %x %x", &start, &len), 2);
        EXPECT_FALSE(start < kOvl + 0x1Cu && kOvl + 0x10u < start + len) << m;
        EXPECT_FALSE(start <= kOvl + 0x3Cu && kOvl + 0x3Cu < start + len) << m;
    }
}

// The game's widescreen sites in shard code: a game.toml naming a cull-keep,
// an angle, a cull-scale, an aspect-cone, a packed-x and two masked-reject
// sites makes the shard decide those instructions through the runtime's
// functions, so a widened picture widens them there as the interpreter does;
// at 4:3 they give the instructions' own results. (The cone keeps what the
// game keeps: its calls show in its site's counter.)
TEST(OverlayShard, WidescreenSitesCallTheRuntimeFunctions) {
    disc_test::TempDir dir("overlay_ws_sites");
    const uint32_t words[] = {
        0x28820140u,  // 00 slti  v0, a0, 0x140   cull keep: forced 1
        0x24030100u,  // 04 addiu v1, zero, 0x100 angle
        0x00A6402Au,  // 08 slt   t0, a1, a2      cull scale: rt, half extent 160
        0x28E90200u,  // 0C slti  t1, a3, 0x200   aspect cone (object t4, x t5, z t6, y t7)
        0x0211502Bu,  // 10 sltu  t2, s0, s1      packed x: x, width in the high halves
        0x240B0000u,  // 14 addiu t3, zero, 0
        0x16400002u,  // 18 bne   s2, zero, 24    masked reject, mask 0x1
        0x00000000u,  // 1C nop
        0x256B0001u,  // 20 addiu t3, t3, 1       (not rejected)
        0x06600002u,  // 24 bltz  s3, 30          masked reject, mask 0x40000000
        0x00000000u,  // 28 nop
        0x256B0002u,  // 2C addiu t3, t3, 2       (not rejected)
        0x03E00008u,  // 30 jr    ra
        0x00000000u,  // 34 nop
    };
    std::string cap = "KOC1";
    auto le = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) cap += char(v >> (8 * i));
    };
    for (uint32_t v : {kOvl, uint32_t(sizeof words), 1u, kOvl}) le(v);
    for (uint32_t w : words) le(w);
    const std::string capture = (dir / "80100000_00000001.cap").string(), toml = (dir / "game.toml").string();
    std::string err;
    ASSERT_TRUE(psx::atomic_write_file(capture, cap, &err)) << err;
    ASSERT_TRUE(psx::atomic_write_file(toml,
                                       "[game]\nname = \"Marrowgate\"\nexe = \"SLES_123.45\"\n"
                                       "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                                       "text_size = \"0x1000\"\nstack_base = \"0x801FFFF0\"\n"
                                       "[recompiler]\nseeds = \"seeds.txt\"\n"
                                       "[[widescreen.cull.keep]]\naddress = \"0x80100000\"\n"
                                       "expected = \"0x28820140\"\nresult = 1\n"
                                       "[[widescreen.cull.angle]]\naddress = \"0x80100004\"\n"
                                       "expected = \"0x24030100\"\n"
                                       "[[widescreen.cull.scale]]\naddress = \"0x80100008\"\n"
                                       "expected = \"0x00A6402A\"\noperand = \"rt\"\nhalf_extent = 160\n"
                                       "[widescreen.cull.aspect_cone]\nforward_addr = \"0x80001000\"\n"
                                       "object_type_offset = 0\nobject_reg = 12\nx_reg = 13\nz_reg = 14\ny_reg = 15\n"
                                       "queue_count_addrs = [\"0\", \"0\", \"0\"]\nqueue_capacities = [8, 8, 8]\n"
                                       "queue_type_masks = [\"0x1\", \"0x2\", \"0x4\"]\n"
                                       "[[widescreen.cull.aspect_cone.sites]]\naddress = \"0x8010000C\"\n"
                                       "expected = \"0x28E90200\"\n"
                                       "[[widescreen.cull.packed_x]]\naddress = \"0x80100010\"\n"
                                       "expected = \"0x0211502B\"\n"
                                       "[[widescreen.cull.masked_reject]]\naddress = \"0x80100018\"\n"
                                       "expected = \"0x16400002\"\nreject_mask = \"0x1\"\n"
                                       "[[widescreen.cull.masked_reject]]\naddress = \"0x80100024\"\n"
                                       "expected = \"0x06600002\"\nreject_mask = \"0x40000000\"\n",
                                       &err))
        << err;
    codegen_host::OverlayCompileTools t = tools();
    t.game_toml = toml;
    std::string so;
    ASSERT_TRUE(codegen_host::overlay_compile_capture(t, capture, (dir / "tag").string(), &so, &err)) << err;

    void* lib = ::dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    reinterpret_cast<void (*)(const OverlayCallbacks*)>(::dlsym(lib, "overlay_init"))(overlay_loader_callbacks());
    const auto fn = reinterpret_cast<void (*)(CPUState*)>(::dlsym(lib, "func_80100000"));
    ASSERT_NE(fn, nullptr);
    auto run = [&] {
        CPUState cpu{};
        cpu.r[4] = 1000;  // 1000 < 0x140: 0
        cpu.r[5] = 170;   // 170 < 160: 0
        cpu.r[6] = 160;
        cpu.r[7] = 1000;  // 1000 < 0x200: 0, the game keeps the object
        cpu.r[12] = 0x80180000u;
        cpu.r[16] = uint32_t(-53) << 16;  // x = -53: off a 320-wide screen, inside a margin of 53
        cpu.r[17] = 320u << 16;
        cpu.r[18] = 2;            // nonzero, outside the mask: rejected only at 4:3
        cpu.r[19] = 0x80000000u;  // negative, outside the mask: likewise
        cpu.r[31] = 0x80010000u;
        fn(&cpu);
        EXPECT_EQ(cpu.pc, 0x80010000u);
        return std::vector<uint32_t>{cpu.r[2], cpu.r[3], cpu.r[8], cpu.r[9], cpu.r[10], cpu.r[11]};
    };
    // The runtime's own cone site, as the program sets it from the same file.
    const uint32_t cone_at = kOvl + 0xC, cone_word = 0x28E90200u, zero3[3] = {}, caps[3] = {8, 8, 8},
                   masks[3] = {1, 2, 4}, offsets[3] = {0, 2, 4}, guard = 1;
    const int32_t threshold = 0x200, obj = 12, x = 13, z = 14, y = 15;
    gpu_ws_set_aspect_cone(&cone_at, &cone_word, &threshold, &obj, &x, &z, &y, &guard, 1, 0x80001000u, offsets, 0, 0, 0,
                           zero3, caps, masks);
    auto cone_calls = [&] {
        uint32_t d[17] = {};
        EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(cone_at, d), 1);
        return d[1];
    };
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(4, 3, 0, 0, 0);
    ASSERT_EQ(psx_ws_x_margin(), 0);
    const uint32_t calls = cone_calls();
    EXPECT_EQ(run(), (std::vector<uint32_t>{0, 0x100, 0, 0, 0, 0}));  // at 4:3: the instructions' own results
    EXPECT_EQ(cone_calls(), calls + 1);

    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_margin_override(64);
    ASSERT_GT(psx_ws_x_margin(), 0);
    const uint32_t widened = uint32_t(psx_ws_angle_widen(0x100));
    EXPECT_NE(widened, 0x100u);
    EXPECT_EQ(run(), (std::vector<uint32_t>{1, widened, 1, 0, 1, 3}));
    EXPECT_EQ(cone_calls(), calls + 2);
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, offsets, 0, 0, 0,
                           zero3, caps, masks);
    gpu_ws_set_margin_override(-1);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    ::dlclose(lib);
}

// A transfer about to overwrite code the interpreter ran captures that code
// first (the capture file holds the bytes as they were) and forgets its
// evidence; one into pages that never ran code captures nothing.
TEST(OverlayCapture, CodeAboutToBeOverwrittenByDmaIsPreserved) {
    const std::string cue = fixture().cue;
    disc_test::TempDir dir("overlay_preserve");
    const fs::path caps = dir / "caps";
    const fs::path file = caps / "overlay_captures.json";
    fs::create_directories(caps);
    overlay_loader_init((dir / "cache").string().c_str(), "TEST00001", 0);
    ASSERT_EQ(overlay_capture_set_path(file.string().c_str()), 1);
    EXPECT_EQ(overlay_capture_set_path(std::string(768, 'x').c_str()), 0);
    EXPECT_EQ(overlay_capture_set_path(std::string(767, 'x').c_str()), 1);
    ASSERT_EQ(overlay_capture_set_path(file.string().c_str()), 1);
    const disc_test::Bytes exe = overlay_test::file_bytes(BOOT_EXE);
    fntrace_set_game_range(zazerazi_test::word(exe, 0x10));
    boot(cue);
    fntrace_set_game_range(0);
    EXPECT_GE(overlay_capture_count(), 1u);  // the overlay's transfer at least
    const uint32_t before = overlay_capture_entry_count();
    ASSERT_GT(before, 0u);

    overlay_capture_before_dma(0x00180000u, 2048);  // never ran code
    overlay_capture_wait_pending();
    EXPECT_TRUE(fs::is_empty(caps));
    EXPECT_EQ(overlay_capture_entry_count(), before);

    overlay_capture_before_dma(0x00100000u, 2048);
    overlay_capture_wait_pending();
    std::string text;
    ASSERT_TRUE(psx::read_file(file, text));
    EXPECT_EQ(text.rfind("[\n  {\n    \"schema\": \"kestrune overlay capture v3\",\n    \"load_addr\": \"0x", 0), 0u)
        << text.substr(0, 200);
    std::vector<codegen_host::OverlayCaptureUnit> units;
    std::string err;
    ASSERT_TRUE(codegen_host::overlay_capture_units(text, units, &err)) << err;
    const disc_test::Bytes code = overlay_test::overlay_bytes();
    bool kept = false;
    for (const codegen_host::OverlayCaptureUnit& u : units)
        kept = kept || (std::find(u.entries.begin(), u.entries.end(), kOvl) != u.entries.end() &&
                        u.koc1.find(std::string(code.begin(), code.begin() + 256)) != std::string::npos);
    EXPECT_TRUE(kept);
    // Kept in the history folder too, named by its content hash.
    std::vector<fs::path> history;
    for (const auto& e : fs::directory_iterator(caps / "overlay_captures.json.d")) history.push_back(e.path());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].filename().string().size(), 21u) << history[0];
    EXPECT_LT(overlay_capture_entry_count(), before);  // the overlay's entries are gone
    EXPECT_EQ(overlay_capture_preserved(), 1u);
    overlay_loader_shutdown();
}

// Durable history: each new snapshot is announced once in the addendum
// beside the capture file, inline or, with a folder, as an immutable copy.
TEST(OverlayCapture, HistoryAddendum) {
    const std::string cue = fixture().cue;
    for (const bool persist : {false, true}) {
        SCOPED_TRACE(persist);
        disc_test::TempDir dir("overlay_history");
        const fs::path file = dir / "caps" / "overlay_captures.json";
        fs::create_directories(file.parent_path());
        fs::create_directories(dir / "keep");
        overlay_loader_init((dir / "cache").string().c_str(), "TEST00001", 0);
        overlay_capture_set_path(file.string().c_str());
        overlay_capture_configure_history(1, persist ? (dir / "keep").string().c_str() : nullptr, "SLUS.123 x");
        fntrace_set_game_range(zazerazi_test::word(overlay_test::file_bytes(BOOT_EXE), 0x10));
        boot(cue);
        fntrace_set_game_range(0);
        const uint64_t h = overlay_capture_write_json();
        ASSERT_NE(h, 0u);
        EXPECT_EQ(overlay_capture_write_json(), h);  // the same bytes: kept once, announced once
        std::string add;
        ASSERT_TRUE(psx::read_file(file.parent_path() / "overlay_captures.addendum.jsonl", add));
        EXPECT_EQ(std::count(add.begin(), add.end(), '\n'), 1) << add.substr(0, 300);
        char hex[20];
        std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(h));
        EXPECT_NE(add.find(std::string("\"fnv64\":\"") + hex + "\""), std::string::npos);
        EXPECT_NE(add.find("\"game\":\"SLUS_123_x\",\"session\":\""), std::string::npos) << add.substr(0, 300);
        EXPECT_NE(add.find("\"reason\":\"shutdown-or-manual\""), std::string::npos);
        if (persist) {
            EXPECT_EQ(add.rfind("{\"schema\":\"kestrune overlay capture addendum v2\",\"game\":", 0), 0u) << add.substr(0, 80);
            size_t files = 0;
            for (const auto& e : fs::directory_iterator(dir / "keep")) {
                ++files;
                EXPECT_NE(add.find(e.path().string()), std::string::npos);
                EXPECT_NE(e.path().filename().string().find(std::string("_0001_") + hex + ".json"), std::string::npos);
            }
            EXPECT_EQ(files, 1u);
        } else {
            EXPECT_NE(add.find("\"captures\":[{\"schema\":\"kestrune overlay capture v3\",\"load_addr\":"),
                      std::string::npos)
                << add.substr(0, 300);
        }
        EXPECT_TRUE(fs::exists(file.string() + ".d/" + hex + ".json"));
        overlay_capture_configure_history(0, nullptr, nullptr);
        overlay_loader_shutdown();
    }
}

// A shard marked BIOS-resident is loaded when the loader starts, before any
// guest call; a ".resident" file without the marker text changes nothing.
TEST(OverlayLoader, BiosResidentShardsLoadAtStart) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked);
        disc_test::TempDir dir("overlay_resident");
        const std::string cache = (dir / "cache").string();
        const std::string so = copy_shard(cache);
        disc_test::write_text(fs::path(so).replace_extension(".resident"),
                              marked ? "# kestrune bios resident shard v1\n" : "# resident\n");
        overlay_loader_init(cache.c_str(), "TEST00001", 0);
        int32_t ndlls = -1;
        overlay_loader_get_counters(&ndlls, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
        EXPECT_EQ(ndlls, marked ? 1 : 0) << overlay_loader_last_msg();
        if (marked) {
            EXPECT_NE(std::string(overlay_loader_last_msg()).find("preloaded 1 exact-guarded BIOS resident shard(s)"),
                      std::string::npos);
            const codegen_test::RunOutcome o = boot(f.cue);
            EXPECT_GE(native_calls(), 50u);
            codegen_test::expect_same(f.interp, o);
        }
        overlay_loader_shutdown();
    }
}

// The refusal of a shard built for the ABI before this one, and the ABI
// sweep's folder marker.
const std::string& abi_refusal() {
    static const std::string m = [] {
        char b[64];
        std::snprintf(b, sizeof b, "dll=0x%X runtime=0x%X", PSX_OVERLAY_ABI - 1, PSX_OVERLAY_ABI);
        return std::string(b);
    }();
    return m;
}
std::string abi_marker() {
    char b[32];
    std::snprintf(b, sizeof b, ".abi_%08x.ok", PSX_OVERLAY_ABI);
    return b;
}

TEST(OverlayLoader, RefusesDamagedOrForeignShards) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    struct Case {
        const char* name;
        const char* message;
        void (*damage)(const std::string& so);
    };
    const Case cases[] = {
        {"truncated file", "image digest differs",
         [](const std::string& so) { fs::resize_file(so, fs::file_size(so) / 2); }},
        {"wrong digest", "image digest differs",
         [](const std::string& so) {
             std::string m = manifest_of(so);
             const size_t at = m.find("sha256 ") + 7;
             m[at] = m[at] == '0' ? '1' : '0';
             set_manifest(so, m);
         }},
        {"missing export", "missing func_80100100",
         [](const std::string& so) {
             std::string m = manifest_of(so);
             m.insert(m.find("# kestrune shard"), "F 80100100 00000000\nR 80100100 8\n");
             set_manifest(so, m);
         }},
        {"wrong ABI", abi_refusal().c_str(),
         [](const std::string& so) {
             build_fake_shard(so, PSX_OVERLAY_ABI - 1, "");
             set_manifest(so, with_digest(manifest_of(so), so));
         }},
        {"no manifest", "no/empty manifest",
         [](const std::string& so) { fs::remove(fs::path(so).replace_extension(".ranges")); }},
        {"folder others can enter", "is not a private folder",
         [](const std::string& so) { fs::permissions(fs::path(so).parent_path(), fs::perms(0755)); }},
        {"cache root others can enter", "is not a private folder",
         [](const std::string& so) {
             fs::path root = fs::path(so).parent_path();
             while (root.filename() != "cache") root = root.parent_path();
             fs::permissions(root, fs::perms(0755));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disc_test::TempDir dir("overlay_refuse");
        const std::string so = copy_shard((dir / "cache").string());
        c.damage(so);
        if (std::string(c.name) == "missing export") set_manifest(so, with_digest(manifest_of(so), so));
        EXPECT_EQ(overlay_loader_load_file(so.c_str()), 0);
        EXPECT_NE(std::string(overlay_loader_last_msg()).find(c.message), std::string::npos) << overlay_loader_last_msg();
        // On the boot the refused shard never runs and nothing changes.
        const codegen_test::RunOutcome o = boot(f.cue);
        EXPECT_EQ(native_calls(), 0u);
        overlay_loader_shutdown();
        codegen_test::expect_same(f.interp, o);
    }
}

// A fake of the real shard with one difference: every function runs the
// real shard's (a copy of it loaded beside the fake, so that nothing an
// earlier test bound in a resident copy carries over, and handed the same
// table), and the one at `entry` does `before` first and `after` then
// (`decls` declares what they use). Its manifest is the real one's.
std::string build_wrapped_shard(const std::string& so, uint32_t entry, const std::string& decls, const std::string& after,
                                const std::string& before = "") {
    std::string m = manifest_of(fixture().shard);
    m.erase(m.find("P "), m.find('\n', m.find("P ")) - m.find("P ") + 1);
    const std::string real = so + ".real";
    fs::copy_file(fixture().shard, real, fs::copy_options::overwrite_existing);
    std::string funcs;
    for (size_t at = m.find("\nF "); at != std::string::npos; at = m.find("\nF ", at + 1)) {
        const std::string name = "func_" + m.substr(at + 3, 8);
        const bool changed = std::strtoul(m.substr(at + 3, 8).c_str(), nullptr, 16) == entry;
        funcs += "void " + name + "(CPUState* ctx) {\n"
                 "    static void (*fn)(CPUState*) = (void (*)(CPUState*))dlsym(s_real, \"" + name + "\");\n"
                 + (changed ? "    " + before + "\n" : "") + "    fn(ctx);\n" + (changed ? "    " + after + "\n" : "") +
                 "}\n";
    }
    compile_fake_shard(
        so, "#include \"psx_cpu_state.h\"\n#include <dlfcn.h>\nextern \"C\" {\n"
            "uint32_t overlay_abi(void) { return " + std::to_string(PSX_OVERLAY_ABI) + "u; }\n"
            "static void* const* s_cb;\n"
            "static void* s_real;\n"
            "void overlay_init(const void* t) {\n"
            "    s_cb = (void* const*)t;\n"
            "    s_real = dlopen(\"" + real + "\", RTLD_NOW | RTLD_LOCAL);\n"
            "    ((void (*)(const void*))dlsym(s_real, \"overlay_init\"))(t);\n"
            "}\n"
            "void overlay_flush_cycles(void) {}\n" + decls + "\n" + funcs + "}\n");
    set_manifest(so, with_digest(m, so));
    return so;
}

std::string shadow_json() {
    std::vector<char> b(1 << 18);
    overlay_loader_dump_shadow(b.data(), int(b.size()));
    return b.data();
}

std::string candidate_at(uint32_t pc) {
    std::vector<char> b(1 << 16);
    overlay_loader_dump_candidates_at(pc, b.data(), int(b.size()));
    return b.data();
}

// A function whose manifest names its code in two ranges is checked over
// both, in order: the entry's one range cut in two keeps the same CRC, and
// the function still runs natively with the interpreter's results.
TEST(OverlayLoader, AFunctionInSeveralRangesIsCheckedOverAllOfThem) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_ranges");
    const std::string so = copy_shard((dir / "cache").string());
    std::string m = manifest_of(so);
    const size_t r = m.find("\nR ", m.find("F 80100000 "));
    ASSERT_NE(r, std::string::npos) << m;
    unsigned start = 0, len = 0;
    ASSERT_EQ(std::sscanf(m.c_str() + r + 1, "R %x %x", &start, &len), 2);
    ASSERT_EQ(start, kOvl);
    ASSERT_GT(len, 8u);
    char two[64];
    std::snprintf(two, sizeof two, "R %08X 8\nR %08X %X", start, start + 8, len - 8);
    m.replace(r + 1, m.find('\n', r + 1) - r - 1, two);
    set_manifest(so, m);
    overlay_loader_init((dir / "cache").string().c_str(), "TEST00001", 0);
    const codegen_test::RunOutcome o = boot(f.cue);
    const std::string c = candidate_at(kOvl);
    EXPECT_NE(c.find("\"nranges\":2,"), std::string::npos) << c;
    EXPECT_NE(c.find("\"match\":1,"), std::string::npos) << c;
    EXPECT_GE(native_calls(), 50u) << overlay_loader_last_msg();
    overlay_loader_shutdown();
    codegen_test::expect_same(f.interp, o);
}

// Shadow mode on the real shard: the first 32 calls run in the interpreter
// and are compared with the shard's run against the replay, the rest run
// natively; nothing the devices or the clock see happens twice, so the boot
// equals the interpreter-only one in registers, RAM and cycles.
TEST(OverlayShadow, RealShardIsComparedThenTrusted) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_shadow_real");
    copy_shard((dir / "cache").string());
    ::setenv("PSX_OVERLAY_DIFF", "1", 1);
    overlay_loader_init((dir / "cache").string().c_str(), "TEST00001", 0);
    ::unsetenv("PSX_OVERLAY_DIFF");
    const codegen_test::RunOutcome o = boot(f.cue);
    uint64_t calls = 0, divs = 0;
    uint32_t first = 1;
    overlay_loader_get_shadow_summary(&calls, &divs, &first);
    const std::string shadow = shadow_json();
    EXPECT_GE(calls, 32u) << shadow;
    EXPECT_EQ(divs, 0u) << shadow;
    EXPECT_EQ(first, 0u);
    // flip and unflip, called once, change code: their runs cannot be replayed.
    EXPECT_NE(shadow.find("\"divergences\":0,\"skipped_device\":2,"), std::string::npos) << shadow;
    EXPECT_NE(candidate_at(0x80100000u).find("\"diff_passes\":32,\"device_touch\":0}"), std::string::npos)
        << candidate_at(0x80100000u);
    EXPECT_GE(native_calls(), 18u);
    EXPECT_NE(shadow_json().find("\"native_exec\":1,"), std::string::npos) << "native execution stays on";
    overlay_loader_shutdown();
    codegen_test::expect_same(f.interp, o);
}

// A shard that differs from the interpreter is caught at its first call,
// recorded with what differed and interpreted from then on; the guest keeps
// the interpreter's results.
TEST(OverlayShadow, DivergencesAreRecorded) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    struct Case {
        const char* name;
        const char* decls;
        const char* after;   // done to the real result
        const char* record;  // expected in the divergence record
        bool blacklisted;
    };
    // The difference is made where the function resumes after its first
    // call: that code runs natively in the function's comparison, and later
    // code leaves the changed value alone.
    const Case cases[] = {
        {"s0", "", "ctx->r[16] ^= 0x100u;", "\"kind\":2,\"index\":16,\"reg\":16,", false},
        {"hi", "", "ctx->hi ^= 1u;", "\"kind\":3,\"index\":-1,\"reg\":-1,\"reg_native\":\"0x", false},
        {"cop0", "", "ctx->cop0[3] ^= 1u;", "\"kind\":5,\"index\":3,\"reg\":-1,", false},
        {"cycles", "", "((void (*)(uint32_t))s_cb[3])(5);", "\"kind\":15,\"index\":-1,", false},
        // A load the interpreter did not make: the replay is thrown out of step.
        {"access", "uint32_t psx_read_word(uint32_t);", "psx_read_word(0x8000F000u);", "\"kind\":16,\"index\":-1,",
         false},
        // A thread switch asked for in the native run: refused, the run bails.
        {"thread switch", "int overlay_loader_shadow_native_thread_switch_bail(void);",
         "overlay_loader_shadow_native_thread_switch_bail();", "\"kind\":16,", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disc_test::TempDir dir("overlay_shadow_div");
        const std::string so = copy_shard((dir / "cache").string());
        build_wrapped_shard(so, 0x80100014u, c.decls, c.after);
        overlay_loader_rescan();
        overlay_loader_set_diff_mode(1);
        const codegen_test::RunOutcome o = boot(f.cue);
        uint64_t calls = 0, divs = 0;
        uint32_t first = 0;
        overlay_loader_get_shadow_summary(&calls, &divs, &first);
        const std::string shadow = shadow_json();
        EXPECT_GE(calls, 1u) << shadow;
        EXPECT_EQ(divs, 1u);  // then interpreted for good
        EXPECT_EQ(first, 0x00100000u);
        EXPECT_NE(shadow.find(std::string("\"records\":[{\"seq\":1,\"addr\":\"0x00100000\",") + c.record),
                  std::string::npos)
            << shadow;
        EXPECT_NE(candidate_at(0x80100000u).find("\"diff_passes\":0,\"device_touch\":1}"), std::string::npos);
        EXPECT_EQ(candidate_at(0x80100000u).find("\"state\":2,") != std::string::npos, c.blacklisted);
        if (c.blacklisted)
            EXPECT_STREQ(overlay_loader_last_msg(), "blacklist shadow scheduler divergence 0x00100000");
        overlay_loader_shutdown();
        EXPECT_EQ(out(o, 1), out(f.interp, 1));
        EXPECT_EQ(out(o, 2), 0x600Du);
    }
}

// The shard's run in a comparison is speculative for the GTE's precision
// side tables: a screen position the geometry-correction grid knows is not
// answered inside it (so a shard that asks sees what the interpreter's run
// would and agrees), and is answered again once the comparisons ended.
TEST(OverlayShadow, TheShardsRunDoesNotReadThePrecisionTables) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    // One projected vertex recorded in the grid, outside any comparison.
    ASSERT_EQ(gte_geometry_correction_set(1), 1);
    pgxp_set_position_fallback(1);
    CPUState g{};
    gte_write_ctrl(&g, 0, 0x1000u);  // identity rotation
    gte_write_ctrl(&g, 2, 0x1000u);
    gte_write_ctrl(&g, 4, 0x1000u);
    gte_write_ctrl(&g, 26, 1000);
    gte_write_data(&g, 0, (33u << 16) | 101u);
    gte_write_data(&g, 1, 2000);
    gte_execute(&g, 0x01 | (1u << 19));  // RTPS
    const uint32_t sxy = gte_read_data(&g, 14);
    int x = 0, y = 0;
    ASSERT_EQ(gte_geometry_correction_lookup_probe(sxy, &x, &y), 1);
    disc_test::TempDir dir("overlay_shadow_speculative");
    const std::string so = copy_shard((dir / "cache").string());
    // Inside a comparison a grid answer would make the shard differ.
    build_wrapped_shard(so, 0x80100014u,
                        "int gte_geometry_correction_lookup_probe(uint32_t, int*, int*);\n"
                        "int psx_overlay_shadow_diff_active(void);",
                        "{ int x, y; if (psx_overlay_shadow_diff_active() && gte_geometry_correction_lookup_probe(" +
                            std::to_string(sxy) + "u, &x, &y)) ctx->r[16] ^= 0x100u; }");
    overlay_loader_rescan();
    overlay_loader_set_diff_mode(1);
    boot(f.cue);
    uint64_t calls = 0, divs = 0;
    overlay_loader_get_shadow_summary(&calls, &divs, nullptr);
    const std::string shadow = shadow_json();
    overlay_loader_shutdown();
    const int after = gte_geometry_correction_lookup_probe(sxy, &x, &y);
    gte_geometry_correction_set(0);
    EXPECT_GE(calls, 32u) << shadow;
    EXPECT_EQ(divs, 0u) << shadow;
    EXPECT_EQ(after, 1) << "the grid answers again once the comparisons ended";
}

TEST(OverlayShadow, DetailOfTheFirstDivergence) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_shadow_detail");
    const std::string so = copy_shard((dir / "cache").string());
    build_wrapped_shard(so, 0x80100014u, "", "ctx->r[16] ^= 0x100u; ctx->r[17] ^= 4u; ctx->lo ^= 2u;");
    overlay_loader_rescan();
    overlay_loader_set_diff_mode(1);
    const codegen_test::RunOutcome o = boot(f.cue);
    char b[8192];
    overlay_loader_dump_shadow_detail(b, sizeof b);
    const std::string d = b;
    EXPECT_EQ(d.rfind("{\"captured\":1,\"addr\":\"0x00100000\",\"regs\":[{\"r\":16,\"name\":\"s0\",\"native\":\"0x", 0), 0u) << d;
    EXPECT_NE(d.find("},{\"r\":17,\"name\":\"s1\",\"native\":\"0x"), std::string::npos) << d;
    EXPECT_EQ(d.find("\"r\":2,"), std::string::npos) << d;
    EXPECT_NE(d.find("],\"hi\":{\"native\":\"0x"), std::string::npos) << d;
    const std::string shadow = shadow_json();
    EXPECT_NE(shadow.find("\"kind\":2,\"index\":16,\"reg\":16,\"reg_native\":\"0x"), std::string::npos) << shadow;
    EXPECT_NE(shadow.find("\"ram_off\":-1,\"ram_native\":\"0x00000000\",\"ram_interp\":\"0x00000000\""),
              std::string::npos);
    overlay_loader_shutdown();
    EXPECT_EQ(out(o, 1), out(f.interp, 1));
}

// With the comparison restricted to one entry, only the rows related to it
// are compared; the others run natively from their first call.
TEST(OverlayShadow, RestrictedToOneEntry) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_shadow_addr");
    copy_shard((dir / "cache").string());
    ::setenv("PSX_OVERLAY_DIFF", "1", 1);
    ::setenv("PSX_OVERLAY_DIFF_ADDR", "0x80100084", 1);
    overlay_loader_init((dir / "cache").string().c_str(), "TEST00001", 0);
    ::unsetenv("PSX_OVERLAY_DIFF");
    ::unsetenv("PSX_OVERLAY_DIFF_ADDR");
    EXPECT_STREQ(overlay_loader_last_msg(), "PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x80100084");
    const codegen_test::RunOutcome o = boot(f.cue);
    uint64_t calls = 0, divs = 0;
    overlay_loader_get_shadow_summary(&calls, &divs, nullptr);
    EXPECT_EQ(calls, 50u) << shadow_json();  // every call: no trust limit
    EXPECT_EQ(divs, 0u);
    EXPECT_NE(candidate_at(0x80100084u).find("\"diff_passes\":32,"), std::string::npos) << candidate_at(0x80100084u);
    EXPECT_NE(candidate_at(0x80100000u).find("\"diff_passes\":0,"), std::string::npos) << candidate_at(0x80100000u);
    EXPECT_GE(native_calls(), 50u);
    overlay_loader_shutdown();
    EXPECT_EQ(out(o, 1), out(f.interp, 1));
    EXPECT_EQ(out(o, 2), 0x600Du);
}

// A shard function that reports a bad entry before it ran anything is
// interpreted from its entry; one that reports it after running guest code
// is not run a second time: execution goes on where the shard left it.
TEST(OverlayLoader, BadEntryReenterOnlyBeforeGuestEffects) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    struct Case {
        const char* name;
        const char* body;
        bool interpreted;
    };
    const Case cases[] = {
        {"before any effect", "((BadEntry)s_cb[16])(0, 0, ctx->pc);", true},
        {"after guest code ran",
         "((Charge)s_cb[3])(7); ctx->r[2] = 777u; ctx->pc = ctx->r[31]; ((BadEntry)s_cb[16])(0, 0, 0x80100000u);", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disc_test::TempDir dir("overlay_bad_entry");
        const std::string so = copy_shard((dir / "cache").string());
        const std::string m = manifest_of(so);
        build_fake_shard(so, PSX_OVERLAY_ABI, c.body);
        set_fake_manifest(so, m);
        overlay_loader_rescan();
        const codegen_test::RunOutcome o = boot(f.cue);
        EXPECT_EQ(overlay_bad_entry_count(), 50u);
        overlay_loader_shutdown();
        if (c.interpreted) {
            codegen_test::expect_same(f.interp, o);
        } else {
            EXPECT_EQ(out(o, 1), 777u);  // each call returned the shard's value, once
            EXPECT_EQ(out(o, 2), 0x600Du) ;
        }
    }
}

// Runs the autocompile's poll until its run has ended (a loaded machine
// compiles slowly; only a hung compiler outlasts the bound).
void finish_run() {
    psx_test::wait_until(
        [] {
            autocompile_poll_main();
            return !autocompile_busy();
        },
        std::chrono::milliseconds(10));
    autocompile_poll_main();
}

std::string status() {
    char b[8192];
    autocompile_status_json(b, sizeof b);
    return b;
}

TEST(OverlayAutocompile, ResultLines) {
    struct Case {
        const char* line;
        int is;
        unsigned ok, failed, skipped;
    };
    const Case cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1", 1, 3, 0, 1},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 extra=7", 1, 3, 0, 1},
        {"PSX_SHARD_RESULT ok=3 failed=2 skipped=1\t time_ms=12 \r", 1, 3, 2, 1},
        {"PSX_SHARD_RESULT ok=3 failed=0", 0, 0, 0, 0},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1!", 0, 0, 0, 0},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 extra=", 0, 0, 0, 0},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 =7", 0, 0, 0, 0},
        {"PSX_SHARD_PUBLISHED /x.so", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        unsigned ok = 99, failed = 99, skipped = 99;
        EXPECT_EQ(autocompile_parse_result_line(c.line, &ok, &failed, &skipped), c.is);
        if (c.is) {
            EXPECT_EQ(ok, c.ok);
            EXPECT_EQ(failed, c.failed);
            EXPECT_EQ(skipped, c.skipped);
        }
    }
}

TEST(OverlayAutocompile, JsonEscaping) {
    char out[64];
    const std::string in = "a\"b\\c\td\re\nf\x01\xC3";
    json_escape_into(out, sizeof out, in.data(), in.size());
    EXPECT_STREQ(out, "a\\\"b\\\\c\\tde\\nf\\u0001\\u00c3");
    // Writing stops 8 bytes before the end of the target.
    char small[12];
    json_escape_into(small, sizeof small, "0123456789", 10);
    EXPECT_STREQ(small, "0123");
}

// The child runs from an argument vector with the cache paths in its own
// environment; the shard it announces is loaded by the poll and runs on the
// next boot.
TEST(OverlayAutocompile, LoadsTheShardTheChildPublishes) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_autocompile");
    const std::string cache = (dir / "cache").string();
    const std::string so = copy_shard(cache);
    autocompile_set_cache_paths(cache.c_str(), (dir / "captures").string().c_str());
    autocompile_configure({"/bin/sh", "-c",
                           "echo \"cache=$PSX_OVERLAY_CACHE_DIR\"; printf 'PSX_SHARD_PUBLISHED %s\\n' \"$1\"; "
                           "echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'",
                           "sh", so},
                          "");
    ASSERT_EQ(autocompile_request(), 1) << status();
    EXPECT_EQ(autocompile_request(), 0);  // one run at a time
    finish_run();
    EXPECT_EQ(std::getenv("PSX_OVERLAY_CACHE_DIR"), nullptr);  // ours is unchanged
    const std::string st = status();
    EXPECT_NE(st.find("\"state\":\"idle\""), std::string::npos) << st;
    EXPECT_NE(st.find("\"shard_ok\":1,"), std::string::npos) << st;
    EXPECT_NE(st.find("\"consecutive_fails\":0,"), std::string::npos) << st;
    EXPECT_NE(st.find("cache=" + cache), std::string::npos) << st;
    int32_t ndlls = 0;
    overlay_loader_get_counters(&ndlls, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    EXPECT_EQ(ndlls, 1) << overlay_loader_last_msg();
    const codegen_test::RunOutcome o = boot(f.cue);
    EXPECT_GE(native_calls(), 50u);
    overlay_loader_shutdown();
    codegen_test::expect_same(f.interp, o);
}

// The generator's own autocompile mode as the command: the capture becomes
// a shard in the background, announced, loaded by the poll and run.
TEST(OverlayAutocompile, CompilesTheCaptureInTheBackground) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_autocompile_real");
    const std::string cache = (dir / "cache").string();
    overlay_loader_init(cache.c_str(), "TEST00001", 0);
    const std::string tag = tag_dir("gcc");
    // The overlay's capture (the boot program's region is captured too,
    // and larger).
    const fs::path caps = dir / "captures" / "overlay_captures.json";
    fs::create_directories(caps.parent_path());
    fs::copy_file(f.captures, caps);
    autocompile_set_cache_paths(cache.c_str(), caps.string().c_str());
    autocompile_configure({CODEGEN_EXE, "--overlay-autocompile", caps.string(), "--out-dir", tag,
                           "--runtime-include", std::string(PSX_SOURCE_DIR) + "/runtime/include", "--runtime-include",
                           std::string(PSX_SOURCE_DIR) + "/runtime", "--compiler", "gcc", "--gcc", CXX_COMPILER, "--opt", "-O1"},
                          "");
    ASSERT_EQ(autocompile_request(), 1) << status();
    finish_run();
    const std::string st = status();
    EXPECT_NE(st.find("\"shard_fail\":0,"), std::string::npos) << st;
    EXPECT_NE(st.find("\"shard_result_seen\":1,"), std::string::npos) << st;
    EXPECT_NE(st.find("\"consecutive_fails\":0,"), std::string::npos) << st;
    EXPECT_NE(st.find("80100000_"), std::string::npos) << st;
    autocompile_shutdown();
    const codegen_test::RunOutcome o = boot(f.cue);
    EXPECT_GE(native_calls(), 50u) << overlay_loader_last_msg();
    overlay_loader_shutdown();
    codegen_test::expect_same(f.interp, o);
}

// Autocapture: a sample after enough interpreted code writes the capture
// and asks the autocompile for a run; the same capture again, with no new
// valid candidate, is futile and doubles the back-off.
TEST(OverlayAutocapture, CapturesThenBacksOffWhenFutile) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_autocapture");
    const std::string caps = (dir / "caps").string();
    fs::create_directories(caps);
    overlay_loader_init((dir / "cache").string().c_str(), "TEST00001", 0);
    // No back-off left from another test, nor its cache folder (removed since).
    autocompile_shutdown();
    autocompile_set_cache_paths(nullptr, nullptr);
    autocompile_configure({"/bin/sh", "-c", "echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'"}, "");
    overlay_capture_set_path((caps + "/overlay_captures.json").c_str());
    fntrace_set_game_range(zazerazi_test::word(overlay_test::file_bytes(BOOT_EXE), 0x10));
    overlay_autocapture_tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    overlay_autocapture_set_enabled(1);
    s_frame_count = 1000;
    auto capture_round = [&] {
        // Interprets the overlay: the evidence grows, and over two boots
        // more than the 100,000 instructions a sample asks for.
        for (int i = 0; i < 2; ++i) boot(f.cue);
        s_frame_count += 100;                            // past the disc reads of the boot
        overlay_autocapture_tick();                      // samples and starts the writer
        // The gates as the debug server reads them: the writer running (or
        // already done) with its snapshot, then done and not yet joined
        // until a tick takes it in.
        int32_t active = -1, writing = -1, job = -1, pending = -1;
        uint32_t attempts = 99, refusals = 99;
        overlay_autocapture_get_gates(&active, &writing, &job, &attempts, &pending, &refusals);
        EXPECT_EQ(active, 1);
        EXPECT_TRUE(writing == 1 || writing == 2) << writing;
        EXPECT_EQ(job, 1);
        EXPECT_EQ(attempts, 0u);
        EXPECT_EQ(pending, 0);
        EXPECT_TRUE(psx_test::wait_until([&] {
            overlay_autocapture_get_gates(nullptr, &writing, &job, nullptr, nullptr, nullptr);
            return writing == 2;
        })) << writing;
        EXPECT_EQ(job, 1) << "the snapshot is the writer's until a tick joins it";
        psx_test::wait_until([] {
            if (std::string(overlay_autocapture_gate_name()) == "write-join") return true;
            overlay_autocapture_tick();  // joins the writer once it finished, then asks the autocompile
            return false;
        }, std::chrono::milliseconds(5));
        overlay_autocapture_get_gates(&active, &writing, &job, &attempts, &pending, &refusals);
        EXPECT_EQ(writing, 0) << "joined";
        EXPECT_EQ(job, 0);
        EXPECT_EQ(pending, 0) << "the autocompile took it, or it was futile";
        EXPECT_EQ(refusals, 0u);
        finish_run();
    };
    capture_round();
    int32_t triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1);
    // The snapshot took the evidence: the next one holds only what runs
    // from now on.
    EXPECT_EQ(overlay_capture_entry_count(), 0u);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x00100000u >> 7], 0u);
    EXPECT_FALSE(fs::is_empty(caps));
    ++s_frame_count;
    overlay_autocapture_tick();
    EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
    s_frame_count += 400;
    capture_round();
    uint32_t backoff = 0;
    int32_t futile = 0;
    overlay_autocapture_get_futility(&backoff, &futile);
    EXPECT_EQ(futile, 1);
    EXPECT_EQ(backoff, 2u);
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1);
    overlay_autocapture_shutdown();
    overlay_loader_shutdown();
    fntrace_set_game_range(0);
    autocompile_shutdown();
    autocompile_configure({}, "");
}

// A run that fails starts the back-off: a request right after it is
// refused; the child's output reaches the status escaped.
TEST(OverlayAutocompile, FailedRunBacksOff) {
    disc_test::TempDir dir("overlay_autocompile_fail");
    overlay_loader_init((dir / "cache").string().c_str(), "TEST00001", 0);
    autocompile_set_cache_paths((dir / "cache").string().c_str(), "");
    struct Case {
        const char* script;
        const char* expect;
    };
    const Case cases[] = {
        {"echo 'bad \"quote\"'; exit 3", "\"last_exit\":3,"},
        // Exit 0 without a result line fails too.
        {"echo 'PSX_SHARD_RESULT ok=1 failed=0'", "\"shard_result_seen\":0,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        autocompile_configure({"/bin/sh", "-c", c.script}, "");
        ASSERT_EQ(autocompile_request(), 1) << status();
        finish_run();
        const std::string st = status();
        EXPECT_NE(st.find(c.expect), std::string::npos) << st;
        EXPECT_EQ(st.find("\"consecutive_fails\":0,"), std::string::npos) << st;
        EXPECT_EQ(autocompile_request(), 0) << st;  // backing off
        if (&c == &cases[0]) {
            EXPECT_NE(st.find("bad \\\"quote\\\""), std::string::npos) << st;
            psx_test::pause_for(std::chrono::milliseconds(1100));  // the first back-off is 1 s
        }
    }
    autocompile_shutdown();
    overlay_loader_shutdown();
}

// A program that cannot be found is a degraded configuration.
TEST(OverlayAutocompile, UnknownProgramIsADegradedReason) {
    autocompile_configure({"no-such-compiler-program-xyz", "--x"}, "");
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("does not resolve on PATH"), std::string::npos);
    autocompile_configure({}, "");
}

}  // namespace

namespace {

struct EnvGuard {
    std::vector<std::string> names;
    void set(const char* n, const char* v) {
        names.push_back(n);
        ::setenv(n, v, 1);
    }
    ~EnvGuard() {
        for (const std::string& n : names) ::unsetenv(n.c_str());
    }
};

TEST(OverlayStartup, BackendResolution) {
    struct Case {
        const char* choice;
        const char* env;
        int gcc;
        int want;
    };
    const Case cases[] = {
        {"", nullptr, 0, 3},       {"", nullptr, 1, 1},          {"gcc", nullptr, 0, 1},  {"tcc", nullptr, 1, 3},
        {"auto-no-gcc", nullptr, 1, 3}, {"", "auto-no-gcc", 1, 3}, {"tcc", "gcc", 0, 1},   {"", "auto", 0, 3},
        {"gcc", "bogus", 0, 1},    {"weird", nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.choice) + " / " + (c.env ? c.env : "-"));
        EnvGuard g;
        if (c.env) g.set("PSX_OVERLAY_BACKEND", c.env);
        EXPECT_EQ(overlay_backend_resolve(c.choice, c.gcc), c.want);
    }
    overlay_backend_resolve("auto-no-gcc", 1);
    EXPECT_STREQ(overlay_backend_last_msg(), "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    EXPECT_STREQ(overlay_backend_name(9), "auto");
}

TEST(OverlayStartup, EnvironmentFiles) {
    disc_test::TempDir dir("overlay_env");
    const fs::path game = dir / "game", prog = dir / "a/b/c/d/e/f/g/h/prog";
    fs::create_directories(game);
    fs::create_directories(prog);
    std::string cap, root, base;
    // A .env in the game root: blanks around '=', the value quoted.
    disc_test::write_text(game / ".env", "# comment\nno equals sign\nPSX_OVERLAY_CAPTURE_ROOT =  \"caps\"  \n");
    ASSERT_TRUE(overlay_env_search(game.string(), prog.string(), &cap, &root, &base));
    EXPECT_EQ(root, "caps");
    EXPECT_EQ(base, game.string());
    EXPECT_EQ(resolve_overlay_capture_path(base, root), (game / "caps").string());
    EXPECT_EQ(resolve_overlay_capture_path(base, "/abs/x"), "/abs/x");
    fs::remove(game / ".env");
    // Above the program folder: seven folders up is found, eight is not.
    disc_test::write_text(dir / "a/b/.kestrune.env", "PSX_OVERLAY_CAPTURES='far'\n");
    cap = root = base = "";
    EXPECT_TRUE(overlay_env_search(game.string(), prog.string(), &cap, &root, &base));
    EXPECT_EQ(cap, "far");
    EXPECT_EQ(base, (dir / "a/b").string());
    cap = root = base = "";
    EXPECT_FALSE(overlay_env_search(game.string(), (prog / "i").string(), &cap, &root, &base));
}

// A relative PSX_OVERLAY_CAPTURES lands under the game root; without a
// toolchain there is no command; PSX_OVERLAY_AUTOCOMPILE_OFF=1 keeps a
// configured command off, =0 does not.
TEST(OverlayStartup, CapturesAndCommand) {
    disc_test::TempDir dir("overlay_startup");
    OverlayStartupInputs in;
    in.program = (dir / "bin/game").string();
    in.game_root = (dir / "root").string();
    in.game_id = "TEST00001";
    in.native_block = {0x80100000u};
    {
        EnvGuard g;
        g.set("PSX_OVERLAY_CAPTURES", "rel/caps");
        const OverlayStartupResult r = overlay_startup_run(in);
        EXPECT_EQ(r.captures, (dir / "root/rel/caps").string());
        EXPECT_TRUE(fs::is_directory(dir / "root/rel"));
        EXPECT_EQ(r.cache_root, (dir / "bin/cache").string());
        EXPECT_TRUE(r.command.empty());
        EXPECT_FALSE(r.autocompile);
        uint32_t blocked[4];
        EXPECT_EQ(overlay_loader_native_block_list(blocked, 4), 1);
        overlay_loader_shutdown();
    }
    in.has_cmd_gcc = true;
    in.cmd_gcc = {"/bin/true"};
    in.backend = "gcc";
    for (const char* off : {"1", "0"}) {
        SCOPED_TRACE(off);
        EnvGuard g;
        g.set("PSX_OVERLAY_AUTOCOMPILE_OFF", off);
        const OverlayStartupResult r = overlay_startup_run(in);
        EXPECT_EQ(r.backend, 1);
        EXPECT_EQ(r.autocompile, off[0] == '0');
        EXPECT_EQ(r.captures, (dir / "bin/overlay_captures.json").string());
        overlay_loader_shutdown();
    }
    autocompile_configure({}, "");
}

}  // namespace

namespace {

// The FP file keeps the last 65,536 records, oldest first.
TEST(OverlayDiagnostics, FpFileKeepsTheNewestRecords) {
    overlay_loader_shutdown();
    CPUState cpu{};
    uint32_t snap[34];
    for (uint32_t i = 0; i < 70000; ++i) {
        cpu.r[2] = i;
        overlay_regs_snap(snap, &cpu);
        cpu.r[2] = i + 1;
        overlay_fp_log(0x80100000u, snap, &cpu, int(i & 1));
    }
    cpu.r[2] = 5;
    overlay_regs_snap(snap, &cpu);
    overlay_fp_log(0x80100000u, snap, &cpu, 0);
    disc_test::TempDir dir("overlay_fp");
    const std::string path = (dir / "fp.json").string();
    EXPECT_EQ(overlay_loader_write_fp_file(path.c_str()), 65536);
    std::string text;
    ASSERT_TRUE(psx::read_file(path, text));
    EXPECT_EQ(text.compare(0, 16, "[{\"seq\":4466,\"cy"), 0) << text.substr(0, 80);
    EXPECT_EQ(text.substr(text.size() - 4), "]}]\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 65536);
    EXPECT_NE(text.find("\"in_regs\":[\"0x00000000\",\"0x00000000\",\"0x00001171\""), std::string::npos);
    EXPECT_EQ(overlay_loader_write_fp_file((dir / "no/such/folder/fp.json").string().c_str()), -1);
    overlay_loader_shutdown();
}

// The recent native calls and the rows at an address, as JSON.
TEST(OverlayDiagnostics, NativeRingAndRows) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    overlay_loader_init(f.cache.c_str(), "TEST00001", 0);
    boot(f.cue);
    std::vector<char> buf(1 << 20);
    overlay_loader_dump_native_ring(buf.data(), int(buf.size()));
    std::string ring = buf.data();
    EXPECT_EQ(ring.compare(0, 15, "{\"native_exec\":"), 0) << ring.substr(0, 200);
    EXPECT_NE(ring.find("{\"addr\":\"0x80100000\""), std::string::npos) << ring.substr(0, 400);
    EXPECT_EQ(ring.find("\"returned\":0"), std::string::npos);
    EXPECT_EQ(ring.substr(ring.size() - 2), "]}");
    overlay_loader_dump_candidates_at(0x80100000u, buf.data(), int(buf.size()));
    const std::string rows = buf.data();
    // The overlay's last call rewrote code of its running entry function:
    // that row is blacklisted, though its bytes match again.
    EXPECT_NE(rows.find("\"addr\":\"0x00100000\",\"seg\":\"0x80000000\",\"state\":2"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\"match\":1"), std::string::npos) << rows;
    // A small buffer stops before overflowing, still a closed list.
    char small[200];
    overlay_loader_dump_native_ring(small, sizeof small);
    EXPECT_LT(std::strlen(small), sizeof small);
    uint64_t hot = 0;
    EXPECT_EQ(overlay_loader_take_hot_native(nullptr, &hot), 0u);  // the table is off without PSX_RUNTIME_PERF_DIAG
    overlay_loader_shutdown();
}

// The probe of calls inside a function's code: the row the range lookup
// chose, its validation and what became of the call.
TEST(OverlayDiagnostics, CpsProbeRecordsTheRangeLookup) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    overlay_loader_init(f.cache.c_str(), "TEST00001", 0);
    boot(f.cue);
    // A word inside a function that is no entry the shard can resume at.
    const std::string m = manifest_of(f.shard);
    uint32_t start = 0, inner = 0;
    for (size_t at = m.find("\nR "); at != std::string::npos && !inner; at = m.find("\nR ", at + 1)) {
        const uint32_t s = uint32_t(std::stoul(m.substr(at + 3, 8), nullptr, 16));
        const uint32_t len = uint32_t(std::stoul(m.substr(at + 12), nullptr, 16));
        for (uint32_t a = s + 8; a + 4 <= s + len && !inner; a += 4) {
            char f_line[16];
            std::snprintf(f_line, sizeof f_line, "F %08X ", a);
            if (m.find(f_line) == std::string::npos && s != kOvl) start = s, inner = a;
        }
    }
    ASSERT_NE(inner, 0u) << m;
    struct Probe {
        uint32_t pc = 0, found = 0, in_range = 0;
        uint64_t count = 0;
        int32_t ci = 0, nrange = 0, matched = 0, outcome = 0;
    };
    auto get = [] {
        Probe p;
        overlay_loader_cps_probe_get(&p.pc, &p.count, &p.found, &p.ci, &p.nrange, &p.matched, &p.outcome, &p.in_range);
        return p;
    };
    CPUState cpu{};
    overlay_loader_cps_probe_set(inner);
    Probe p = get();
    EXPECT_EQ(p.pc, inner & 0x1FFFFFFFu);
    EXPECT_EQ(p.count, 0u);
    EXPECT_EQ(p.ci, -2);
    EXPECT_EQ(p.outcome, -1);

    struct Case {
        const char* name;
        int native;
        int32_t outcome;
    };
    const Case cases[] = {{"native on", 1, OVERLAY_CPS_NO_RESUME}, {"native off", 0, OVERLAY_CPS_NATIVE_OFF}};
    uint64_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        overlay_loader_set_native_exec(c.native);
        EXPECT_EQ(overlay_loader_dispatch(&cpu, inner), 0);  // interpreted
        overlay_loader_dispatch(&cpu, kOvl + 0x70100u);    // not the probed pc: not counted
        p = get();
        EXPECT_EQ(p.count, ++count);
        EXPECT_GE(p.ci, 0);
        EXPECT_EQ(p.found, start & 0x1FFFFFFFu);
        EXPECT_EQ(p.nrange, 1);
        EXPECT_EQ(p.matched, 1);
        EXPECT_GE(p.in_range, 1u);
        EXPECT_EQ(p.outcome, c.outcome);
    }
    overlay_loader_set_native_exec(1);

    // Loaded code no row holds.
    const uint32_t empty = kOvl + 0x70000u;
    overlay_loader_cps_probe_set(empty);
    EXPECT_EQ(overlay_loader_dispatch(&cpu, empty), 0);
    p = get();
    EXPECT_EQ(p.count, 1u);
    EXPECT_EQ(p.ci, -1);
    EXPECT_EQ(p.found, 0u);
    EXPECT_EQ(p.nrange, -1);
    EXPECT_EQ(p.matched, -1);
    EXPECT_EQ(p.in_range, 0u);
    EXPECT_EQ(p.outcome, OVERLAY_CPS_NO_ROW);

    // Disarmed: nothing counts.
    overlay_loader_cps_probe_set(0);
    overlay_loader_dispatch(&cpu, inner);
    EXPECT_EQ(get().count, 0u);
    overlay_loader_shutdown();
}

}  // namespace

namespace {

int32_t loaded_dlls() {
    int32_t n = 0;
    overlay_loader_get_counters(&n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    return n;
}

std::string last_msg() { return overlay_loader_last_msg(); }

// A copy of the built shard and its manifest at another path.
std::string copy_shard_to(const fs::path& so) {
    EXPECT_TRUE(psx::make_private_folders("", so.parent_path().string(), nullptr));
    const fs::path src = fixture().shard;
    fs::copy_file(src, so, fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(src).replace_extension(".ranges"), fs::path(so).replace_extension(".ranges"),
                  fs::copy_options::overwrite_existing);
    return so.string();
}

// A published shard is opened and hashed off the emulation thread and
// registered on it: only a shard file inside the cache root, not while
// loads are frozen, not twice, and not when its manifest changed after it
// was opened.
TEST(OverlayPublication, PreparedThenCommitted) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_publish");
    const std::string so = copy_shard((dir / "cache").string());
    const std::string name = fs::path(so).filename().string();
    // Outside the root, directly or through a link; a name not of shard form.
    const std::string outside = copy_shard_to(dir / "elsewhere" / name);
    fs::create_symlink(outside, fs::path(so).parent_path() / ("8010000A_00000001.so"));
    copy_shard_to(fs::path(so).parent_path() / "shard.so");
    for (const std::string& bad : {outside, (fs::path(so).parent_path() / "8010000A_00000001.so").string(),
                                   (fs::path(so).parent_path() / "shard.so").string(), std::string("")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(overlay_loader_prepare_published(bad.c_str()), nullptr);
    }
    EXPECT_EQ(overlay_loader_set_load_freeze(1), 1);
    OverlayPublishedShard* rec = overlay_loader_prepare_published(so.c_str());
    ASSERT_NE(rec, nullptr) << last_msg();
    EXPECT_EQ(overlay_loader_commit_published(rec), 0);  // frozen: released
    EXPECT_EQ(loaded_dlls(), 0);
    overlay_loader_rescan();  // frozen too
    overlay_loader_set_load_freeze(0);
    EXPECT_EQ(overlay_loader_load_frozen(), 0);
    // The manifest changes between the two steps: the mapped bytes no
    // longer match what it records.
    rec = overlay_loader_prepare_published(so.c_str());
    ASSERT_NE(rec, nullptr);
    const std::string m = manifest_of(so);
    std::string changed = m;
    const size_t at = changed.find("sha256 ") + 7;
    changed[at] = changed[at] == '0' ? '1' : '0';
    set_manifest(so, changed);
    EXPECT_EQ(overlay_loader_commit_published(rec), 0);
    EXPECT_NE(last_msg().find("image digest differs"), std::string::npos) << last_msg();
    set_manifest(so, m);
    rec = overlay_loader_prepare_published(so.c_str());
    ASSERT_NE(rec, nullptr);
    EXPECT_GT(overlay_loader_commit_published(rec), 0) << last_msg();
    EXPECT_EQ(loaded_dlls(), 1);
    EXPECT_EQ(overlay_loader_commit_published(overlay_loader_prepare_published(so.c_str())), 0);  // loaded already
    const codegen_test::RunOutcome o = boot(f.cue);
    EXPECT_GE(native_calls(), 50u);
    overlay_loader_shutdown();
    codegen_test::expect_same(f.interp, o);
}

// An announced path the loader refuses fails the run, counted in the
// status as a shard given up.
TEST(OverlayPublication, RefusedAnnouncementFailsTheRun) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_publish_run");
    const std::string cache = (dir / "cache").string();
    copy_shard(cache);
    const std::string outside = copy_shard_to(dir / "elsewhere" / fs::path(f.shard).filename());
    autocompile_shutdown();
    autocompile_set_cache_paths(cache.c_str(), "");
    autocompile_configure({"/bin/sh", "-c",
                           "printf 'PSX_SHARD_PUBLISHED %s\\n' \"$1\"; echo 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'",
                           "sh", outside},
                          "");
    ASSERT_EQ(autocompile_request(), 1) << status();
    finish_run();
    const std::string st = status();
    EXPECT_NE(st.find("\"publish_prepare_giveup\":1,"), std::string::npos) << st;
    EXPECT_NE(st.find("\"publish_prepare_retry\":2,"), std::string::npos) << st;
    EXPECT_NE(st.find("\"consecutive_fails\":1,"), std::string::npos) << st;
    EXPECT_EQ(loaded_dlls(), 0);
    autocompile_shutdown();
    autocompile_configure({}, "");
    overlay_loader_shutdown();
}

// The ABI sweep: a folder whose shards all answer the current ABI gets its marker; a
// folder with a foreign or damaged shard does not, and that shard leaves
// the index. A damaged one is never mapped: its constructor never runs.
TEST(OverlayCache, AbiSweepMarksGoodFoldersAndDropsStaleShards) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_abi_sweep");
    const std::string cache = (dir / "cache").string();
    const std::string so = copy_shard(cache);
    const fs::path tag = fs::path(so).parent_path();
    const fs::path marker = tag / abi_marker();
    overlay_loader_shutdown();
    overlay_loader_init(cache.c_str(), "TEST00001", 0);
    EXPECT_TRUE(fs::exists(marker)) << last_msg();
    overlay_loader_shutdown();
    fs::remove(marker);

    const fs::path ran = dir / "constructor_ran";
    const std::string foreign = (tag / "80100000_0000000F.so").string();
    const std::string damaged = (tag / "80100000_0000000E.so").string();
    build_fake_shard(foreign, PSX_OVERLAY_ABI - 1, "");
    set_manifest(foreign, with_digest(manifest_of(so), foreign));
    build_fake_shard(damaged, PSX_OVERLAY_ABI, "",
                     "int creat(const char*, unsigned);\n__attribute__((constructor)) static void ran(void) { creat(\"" +
                         ran.string() + "\", 0644); }\n");
    set_manifest(damaged, manifest_of(so));  // the real shard's digest: not this file's
    ::setenv("PSX_OVERLAY_CACHE_INVENTORY", "1", 1);
    testing::internal::CaptureStderr();
    overlay_loader_init(cache.c_str(), "TEST00001", 0);
    const std::string inventory = testing::internal::GetCapturedStderr();
    ::unsetenv("PSX_OVERLAY_CACHE_INVENTORY");
    EXPECT_NE(last_msg().find("abi preflight: rejected 2 stale DLL(s), kept 1 in " + tag.string()), std::string::npos)
        << last_msg();
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(ran));
    EXPECT_TRUE(fs::exists(foreign));  // left on disk
    EXPECT_NE(inventory.find("overlay cache scan: 1 shared library file(s) indexed [arch=linux-x64]\n  [0] " +
                             fs::path(so).filename().string() + " (region=0x80100000, functions="),
              std::string::npos)
        << inventory;
    overlay_loader_shutdown();
}

// With nothing indexed, shards under another tag are reported with their
// cause: another codegen hash (the autocompile's tools do not match this
// build), or only another configuration hash (game.toml changed since).
TEST(OverlayCache, WarnsWhenShardsExistUnderAnotherTag) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    const struct {
        const char* tag;
        const char* cause;
    } cases[] = {
        {"cg21_deadbeef_gc00000000_f0", "The autocompile is writing to a DIFFERENT codegen hash than this runtime reads"},
        {"cg21_1bf58ed4_gc12345678_f0",
         "They were made for another game configuration (its settings that shape the code changed since), so they are "
         "not used -> ALL overlays run INTERPRETED (slow) until they are compiled again for this configuration."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        disc_test::TempDir dir("overlay_cgtag");
        const std::string cache = (dir / "cache").string();
        overlay_loader_init(cache.c_str(), "TEST00001", 0);
        const fs::path other = fs::path(tag_dir("gcc")).parent_path() / c.tag;
        copy_shard_to(other / fs::path(f.shard).filename());
        overlay_loader_rescan();
        EXPECT_NE(last_msg().find("*** OVERLAY CACHE HASH MISMATCH: this build reads gcc/cg21_1bf58ed4_gc00000000_f0 "
                                  "but shards exist under gcc/" + std::string(c.tag) + ". " + c.cause),
                  std::string::npos)
            << last_msg();
        if (std::strstr(c.tag, "_gc1234")) EXPECT_EQ(last_msg().find("overlay_autocompile_cmd"), std::string::npos);
        overlay_loader_shutdown();
    }
}

// Exports are matched to manifest records by walking the library's symbol
// table: an export without a record is counted and never called, and
// func_00000000 is not an entry. The same pair loaded from a second path
// is recognised and registers nothing.
TEST(OverlayLoader, ExportsWithoutRecordsAndDuplicatePairs) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    {
        disc_test::TempDir dir("overlay_exports");
        const std::string so = copy_shard((dir / "cache").string());
        const std::string m = manifest_of(so);
        build_fake_shard(so, PSX_OVERLAY_ABI, "", "void func_8001A2C0(CPUState*) {}\nvoid func_00000000(CPUState*) {}\n");
        set_fake_manifest(so, m);
        EXPECT_EQ(overlay_loader_load_file(so.c_str()), 1) << last_msg();
        uint32_t no_manifest = 0;
        overlay_loader_get_counters(nullptr, nullptr, &no_manifest, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
        EXPECT_EQ(no_manifest, 1u);
        EXPECT_NE(last_msg().find("-> 1 candidates (1 no-manifest)"), std::string::npos) << last_msg();
        overlay_loader_shutdown();
    }
    disc_test::TempDir dir("overlay_pairs");
    const std::string so = copy_shard((dir / "cache").string());
    ASSERT_NE(manifest_of(so).find("\nP "), std::string::npos);
    const std::string twin = copy_shard_to(fs::path(so).parent_path() / "80100000_0000000D.so");
    EXPECT_GT(overlay_loader_load_file(so.c_str()), 0) << last_msg();
    EXPECT_EQ(overlay_loader_load_file(twin.c_str()), -1) << last_msg();
    EXPECT_NE(last_msg().find("validated duplicate overlay pair"), std::string::npos) << last_msg();
    EXPECT_EQ(overlay_loader_pair_aliases(), 1u);
    EXPECT_EQ(loaded_dlls(), 1);
    overlay_loader_shutdown();
}

// On demand, of two files that match: the higher tier; on equal tiers the
// later written.
TEST(OverlayLoader, OnDemandLoadPrefersTierThenNewerFile) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_prefer");
    const std::string cache = (dir / "cache").string();
    const std::string so = copy_shard(cache);
    const std::string name = fs::path(so).filename().string();
    const std::string tcc = copy_shard_to(fs::path(tag_dir("tcc")) / name);
    const std::string newer = copy_shard_to(fs::path(so).parent_path() / (name.substr(0, 9) + "0000000C.so"));
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(tcc, now);
    fs::last_write_time(so, now - std::chrono::hours(2));
    fs::last_write_time(newer, now - std::chrono::hours(1));
    overlay_loader_shutdown();
    overlay_loader_init(cache.c_str(), "TEST00001", 0);
    EXPECT_EQ(overlay_loader_lazy_manifest_count() % 3, 0);
    EXPECT_GT(overlay_loader_lazy_manifest_count(), 0);
    const codegen_test::RunOutcome o = boot(f.cue);
    EXPECT_GE(native_calls(), 50u);
    EXPECT_EQ(loaded_dlls(), 1);
    std::vector<char> buf(1 << 16);
    overlay_loader_dump_lazy_at(0x80100000u, buf.data(), int(buf.size()));
    const std::string lazy = buf.data();
    // The region of a miss there: down from its page through the pages
    // written since boot.
    ASSERT_EQ(lazy.compare(0, 21, "{\"recovered_region\":\""), 0) << lazy;
    const uint32_t region = uint32_t(std::strtoul(lazy.c_str() + 21, nullptr, 16));
    EXPECT_EQ(region & 0xFFFu, 0u);
    EXPECT_LE(region, 0x00100000u);
    // Three records for the entry (the gcc and tcc copies share a name);
    // only the newer gcc file is loaded.
    size_t records = 0, loaded = 0;
    for (size_t at = 0; (at = lazy.find("{\"li\":", at)) != std::string::npos; ++at) {
        const std::string obj = lazy.substr(at, lazy.find('}', at) - at);
        ++records;
        if (obj.find("\"loaded\":1") == std::string::npos) continue;
        ++loaded;
        EXPECT_NE(obj.find("\"file\":\"" + fs::path(newer).filename().string() + "\""), std::string::npos) << obj;
    }
    EXPECT_EQ(records, 3u) << lazy;
    EXPECT_EQ(loaded, 1u) << lazy;
    int last_found = 0;
    overlay_loader_get_status(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, &last_found);
    EXPECT_EQ(last_found, 1);
    overlay_loader_shutdown();
    codegen_test::expect_same(f.interp, o);
}

// Every control transfer of a row needs an ordinary delay slot inside its
// ranges, and nothing the interpreter cannot follow may appear.
TEST(OverlayLoader, DelaySlotTest) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    ASSERT_NE(g_psx_ram_base, nullptr);
    constexpr uint32_t kAt = 0x001F0000u;
    constexpr uint32_t kNop = 0, kJrRa = 0x03E00008u, kBeq = 0x10000002u, kBeql = 0x50000002u, kBc1f = 0x45000002u,
                       kRegimmBad = 0x04040002u, kBltzal = 0x04100002u, kAddiu = 0x24420001u;
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;  // offsets from kAt, lengths
        bool pass;
    };
    const Case cases[] = {
        {"plain code", {kAddiu, kAddiu, kJrRa, kNop}, {{0, 16}}, true},
        {"branch and link", {kBltzal, kNop, kJrRa, kAddiu}, {{0, 16}}, true},
        {"slot past the range", {kAddiu, kAddiu, kAddiu, kJrRa}, {{0, 16}}, false},
        {"slot in the next range", {kAddiu, kJrRa, kNop, kNop}, {{0, 8}, {8, 8}}, true},
        {"branch in a delay slot", {kBeq, kJrRa, kNop, kNop}, {{0, 16}}, false},
        {"branch-likely", {kAddiu, kBeql, kNop, kJrRa, kNop}, {{0, 20}}, false},
        {"coprocessor branch", {kBc1f, kNop, kJrRa, kNop}, {{0, 16}}, false},
        {"unknown REGIMM", {kRegimmBad, kNop, kJrRa, kNop}, {{0, 16}}, false},
        {"length not whole words", {kAddiu, kJrRa, kNop, kNop}, {{0, 14}}, false},
    };
    std::vector<uint8_t> saved(g_psx_ram_base + kAt, g_psx_ram_base + kAt + 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.words.size(); ++i) std::memcpy(g_psx_ram_base + kAt + 4 * i, &c.words[i], 4);
        uint32_t starts[16], lens[16];
        for (size_t i = 0; i < c.ranges.size(); ++i) {
            starts[i] = 0x80000000u | (kAt + c.ranges[i].first);
            lens[i] = c.ranges[i].second;
        }
        EXPECT_EQ(overlay::ranges_delay_slots_hashed(starts, lens, int(c.ranges.size())), c.pass);
    }
    std::memcpy(g_psx_ram_base + kAt, saved.data(), saved.size());
}

}  // namespace

namespace {

// A small library of the first region is opened by the warm thread; the
// on-demand load that needs it takes it over and the warm reference goes.
TEST(OverlayLoader, ImageWarmHandsItsLibraryToTheLoad) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_warm");
    const std::string cache = (dir / "cache").string();
    const std::string so = copy_shard(cache);
    // A region-0x10000 name (the region only steers the search); the
    // overlay's 13 functions exceed the 8 a warmed file may have, so keep
    // the entry's record alone.
    const fs::path warm_so = fs::path(so).parent_path() / "00010000_00000001.so";
    const std::string m = manifest_of(so);
    build_fake_shard(warm_so.string(), PSX_OVERLAY_ABI, "ctx->pc = 0;");
    fs::remove(so);
    fs::remove(fs::path(so).replace_extension(".ranges"));
    set_fake_manifest(warm_so.string(), m);
    overlay_loader_shutdown();
    const int saved = overlay::g_warm_delay_ms;
    overlay::g_warm_delay_ms = 0;
    overlay_loader_init(cache.c_str(), "TEST00001", 0);
    int pending = 1, warmed = 0;
    psx_test::wait_until(
        [&] {
            overlay_loader_warm_counts(&pending, &warmed);
            return pending == 0;
        },
        std::chrono::milliseconds(10));
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(warmed, 1);
    // The fake's function returns at once, natively.
    boot(f.cue);
    EXPECT_GE(native_calls(), 1u) << last_msg();
    EXPECT_EQ(loaded_dlls(), 1);
    overlay_loader_shutdown();
    overlay::g_warm_delay_ms = saved;
    // Switched off: nothing is queued.
    ::setenv("PSX_OVERLAY_IMAGE_WARM", "no", 1);
    overlay_loader_init(cache.c_str(), "TEST00001", 0);
    overlay_loader_warm_counts(&pending, &warmed);
    EXPECT_EQ(pending + warmed, 0);
    ::unsetenv("PSX_OVERLAY_IMAGE_WARM");
    overlay_loader_shutdown();
}

}  // namespace

// What a test shard reads to know it runs inside a render pass.
extern "C" int g_overlay_test_in_pass = 0;

namespace {

uint32_t active_depth() {
    uint32_t depth = 99, inprogress = 99;
    overlay_loader_native_nesting(&depth, &inprogress);
    return depth + inprogress;  // both 0 when no native call is in progress
}

// A comparison that a jump leaves (a state load while the shard runs
// against the replay) cleans up after itself: native execution is back on,
// the replays are closed, nothing is leaked (the test runs under
// AddressSanitizer), the shard is interpreted from then on, and the guest
// goes on from the interpreter's result.
TEST(OverlayEscape, ComparisonLeftByAJump) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_escape_shadow");
    const std::string so = copy_shard((dir / "cache").string());
    build_wrapped_shard(so, 0x80100000u, "void psx_scheduler_resume_at(uint32_t);", "psx_scheduler_resume_at(ra);",
                        "const uint32_t ra = ctx->r[31];");
    overlay_loader_rescan();
    overlay_loader_set_diff_mode(1);
    const codegen_test::RunOutcome o = boot(f.cue);
    const std::string shadow = shadow_json();
    EXPECT_NE(shadow.find("\"in_shadow\":0,\"native_exec\":1,\"escapes\":1,\"escapes_native\":1,"), std::string::npos)
        << shadow;
    EXPECT_NE(candidate_at(0x80100000u).find("\"diff_passes\":0,\"device_touch\":1}"), std::string::npos);
    EXPECT_EQ(g_ls_mode, 0);
    EXPECT_EQ(g_ls_replay_active, 0);
    EXPECT_EQ(ls_shadow_record_begin(), 1);  // nothing left open
    ls_shadow_abort();
    EXPECT_EQ(active_depth(), 0u);
    overlay_loader_shutdown();
    EXPECT_EQ(out(o, 1), out(f.interp, 1));
    EXPECT_EQ(out(o, 2), 0x600Du);
}

// A jump to the run loop out of a native call (a state load while shard
// code runs) leaves no native call in progress: a later store into that
// shard's code is no self-modification and blacklists nothing.
TEST(OverlayEscape, StateLoadDuringAShardCall) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_escape_load");
    const std::string so = copy_shard((dir / "cache").string());
    build_wrapped_shard(so, 0x80100000u, "void psx_scheduler_resume_at(uint32_t);", "psx_scheduler_resume_at(ra);",
                        "const uint32_t ra = ctx->r[31];");
    overlay_loader_rescan();
    const codegen_test::RunOutcome o = boot(f.cue);
    EXPECT_EQ(out(o, 2), 0x600Du);
    EXPECT_GE(native_calls(), 50u);
    EXPECT_EQ(active_depth(), 0u);
    EXPECT_EQ(overlay_loader_call_unit_depth(), 0);
    psx_write_word(0x80100000u, psx_read_word(0x80100000u));
    uint32_t selfmod = 99;
    overlay_loader_get_reload_debug(nullptr, &selfmod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(selfmod, 0u);
    EXPECT_EQ(candidate_at(0x80100000u).find("\"state\":2,"), std::string::npos) << candidate_at(0x80100000u);
    overlay_loader_shutdown();
}

// A jump out of a handler frame (the handler's code ran a shard that left
// the handler) puts back the nesting of native calls the frame found.
TEST(OverlayEscape, HandlerLeftFromShardCode) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_escape_handler");
    const std::string so = copy_shard((dir / "cache").string());
    build_wrapped_shard(so, 0x80100000u, "int psx_get_in_exception(void); void psx_exec_exception_longjmp(void);", "",
                        "if (psx_get_in_exception()) psx_exec_exception_longjmp();");
    overlay_loader_rescan();
    codegen_test::RunOutcome o = boot(f.cue);
    const uint64_t calls = native_calls();
    ASSERT_GE(calls, 50u);
    ASSERT_EQ(active_depth(), 0u);
    in_exception = 1;
    psx_exec_handler_run(&o.cpu, 0x80100000u);
    in_exception = 0;
    EXPECT_EQ(native_calls(), calls + 1);
    EXPECT_EQ(active_depth(), 0u);
    overlay_loader_shutdown();
}

// A render pass whose guest code leaves by an abort inside a shard (it
// read a device the pass may not touch) puts back the call unit and the
// shard nesting, and says that it did.
TEST(OverlayRenderPass, AbortInsideAShardRestoresItsNesting) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_render_pass");
    const std::string so = copy_shard((dir / "cache").string());
    build_wrapped_shard(so, 0x80100000u, "extern int g_overlay_test_in_pass; uint32_t psx_read_byte(uint32_t);", "",
                        "if (g_overlay_test_in_pass) psx_read_byte(0x1F801800u);");
    overlay_loader_rescan();
    codegen_test::RunOutcome o = boot(f.cue);
    ASSERT_GE(native_calls(), 50u);
    static const RenderPassBackend backend = [] {
        RenderPassBackend b{};
        b.unavailable = [](int) { return 0; };
        b.pass_begin = [](int, int, int, int, int, int, int) { return 1; };
        b.pass_end = [](unsigned, int) {};
        return b;
    }();
    render_pass_set_backend(&backend);
    render_pass_reset_session();
    const PSXModRenderPassRequest req{16, 32768, 0, 0, 320, 240};
    g_overlay_test_in_pass = 1;
    const int kept = psx_mod_render_pass(&o.cpu, &req,
                                         [](CPUState* ctx, void*, uint32_t) {
                                             ctx->r[4] = 1;
                                             ctx->r[5] = 0;
                                             ctx->r[31] = 0x80010000u;
                                             return overlay_loader_call_native(ctx, 0x80100000u);
                                         },
                                         nullptr);
    g_overlay_test_in_pass = 0;
    render_pass_set_backend(nullptr);
    EXPECT_EQ(kept, 0);
    RenderPassStats st;
    render_pass_get_stats(&st);
    EXPECT_EQ(st.aborted, 1u);
    EXPECT_EQ(st.nesting_repairs, 1u);
    EXPECT_NE(std::string(st.last_abort_detail).find("call unit +1, shard stack +1"), std::string::npos)
        << st.last_abort_detail;
    EXPECT_EQ(active_depth(), 0u);
    EXPECT_EQ(overlay_loader_call_unit_depth(), 0);
    overlay_loader_shutdown();
}

}  // namespace

namespace {

struct GateCounts {
    uint64_t unit = 0, supp = 0, none = 0, sr = 0, deliv = 0, enter = 0, suppressed = 0;
    uint64_t checks() const { return unit + supp + none + sr + deliv + enter; }
};

extern "C" uint64_t g_exc_vblank_deliveries, g_exc_cdrom_deliveries;

GateCounts gate_counts() {
    GateCounts g;
    overlay_loader_get_ci_skip_diag(&g.unit, &g.supp, &g.none, &g.sr, &g.deliv, &g.enter);
    overlay_loader_get_irq_suppress(nullptr, nullptr, &g.suppressed);
    return g;
}

std::string describe(const GateCounts& g) {
    char b[200];
    std::snprintf(b, sizeof b, "unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu suppressed=%llu",
                  (unsigned long long)g.unit, (unsigned long long)g.supp, (unsigned long long)g.none,
                  (unsigned long long)g.sr, (unsigned long long)g.deliv, (unsigned long long)g.enter,
                  (unsigned long long)g.suppressed);
    return b;
}

// The checks that reach the interrupt check from shard code; those made
// inside `helper` (past its entry, while it runs) and those whose idle note
// was off.
uint64_t s_shard_checks = 0, s_checks_in_helper = 0, s_checks_quiet = 0;
void note_check(CPUState*, uint32_t pc) {
    if (g_exec_phase != 2) return;
    ++s_shard_checks;
    s_checks_in_helper += pc > 0x80100054u && pc < 0x80100084u;
    s_checks_quiet += g_idle_note_suppress > 0;
}

// Interrupt checks made from shard code pass the loader's gate. Each of
// six calls of the overlay function (the interpreter's native entry) starts
// with a VBlank pending and enabled. Without a switch the shard's first
// check delivers it (at the call of `helper`). Suppression stops every
// check; a rate limit lets every third through, so that some reach the
// interrupt check inside `helper`'s loop, where the idle note is off (the
// guest is running its own code, not idling); unit deferral stops them inside
// the native call; a budget lets one through. The function's result is the
// same every time.
TEST(OverlayIrqGate, ChecksMadeFromShardCode) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_irq_gate");
    copy_shard((dir / "cache").string());
    const codegen_test::RunOutcome o = boot(f.cue);
    struct Case {
        const char* name;
        const char* var;
        const char* value;
    };
    const Case cases[] = {
        {"no switch", nullptr, nullptr},
        {"suppressed", "PSX_OVERLAY_IRQ_SUPPRESS", "1"},
        {"rate limit", "PSX_OVERLAY_IRQ_RATELIMIT", "3"},
        {"unit deferral", "PSX_OVERLAY_UNIT_IRQ_DEFER", "y"},
        {"budget", "PSX_OVERLAY_IRQ_BUDGET", "0x7FFFFFFF"},
    };
    constexpr uint32_t kRet = 0x80010000u;
    uint32_t result = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.var) ::setenv(c.var, c.value, 1);
        overlay_loader_shutdown();
        overlay_loader_init((dir / "cache").string().c_str(), "TEST00001", 0);
        const uint32_t saved_mask = i_mask;
        const int saved_pending = g_psx_savestate_pending;
        const PsxStatePoll saved_poll = g_psx_savestate_poll_fn;
        g_psx_savestate_pending = 1;
        g_psx_savestate_poll_fn = note_check;
        s_shard_checks = s_checks_in_helper = s_checks_quiet = 0;
        i_mask = 1;
        CPUState cpu = o.cpu;
        for (int k = 0; k < 6; ++k) {
            cpu.cop0[PSX_COP0_SR] |= 0x401u;
            cpu.r[4] = 5;
            cpu.r[5] = 0;
            cpu.r[31] = kRet;
            i_stat |= 1u;
            ASSERT_EQ(overlay_loader_call_native(&cpu, 0x80100000u), 1);
            if (cpu.pc != 0 && cpu.pc != kRet) psx_dispatch_call(&cpu, cpu.pc, kRet);
            if (!result) result = cpu.r[2];
            EXPECT_EQ(cpu.r[2], result);
        }
        i_mask = saved_mask;
        g_psx_savestate_pending = saved_pending;
        g_psx_savestate_poll_fn = saved_poll;
        if (c.var) ::unsetenv(c.var);
        const GateCounts g = gate_counts();
        EXPECT_GE(g.checks(), 6u) << describe(g);
        EXPECT_EQ(g.supp, g.suppressed) << describe(g);
        const std::string name = c.name;
        EXPECT_EQ(s_shard_checks > 0, g.enter > 0);
        EXPECT_EQ(s_checks_quiet, s_checks_in_helper);
        if (name == "no switch") {
            EXPECT_GE(g.enter, 6u) << describe(g);
        } else if (name == "suppressed") {
            EXPECT_EQ(g.supp, g.checks()) << describe(g);
        } else if (name == "rate limit") {
            EXPECT_EQ(g.checks() - g.supp, g.checks() / 3) << describe(g);
            EXPECT_GE(s_checks_in_helper, 1u);
        } else if (name == "unit deferral") {
            EXPECT_EQ(g.unit, g.checks()) << describe(g);
        } else {
            EXPECT_EQ(g.checks() - g.supp, 1u) << describe(g);
        }
        overlay_loader_shutdown();
    }
}

// The CD-ROM switches, at a check from shard code while interrupts are
// enabled: with CD-ROM-only suppression a check while only the CD-ROM line
// is pending goes no further; with deferral a VBlank pending beside it is
// delivered and the CD-ROM request stays pending.
TEST(OverlayIrqGate, CdromSwitches) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    for (const bool defer : {false, true}) {
        SCOPED_TRACE(defer);
        disc_test::TempDir dir("overlay_irq_cdrom");
        ::setenv("PSX_OVERLAY_IRQ_NO_CDROM", "1", 1);
        if (defer) ::setenv("PSX_OVERLAY_IRQ_DEFER_CDROM", "1", 1);
        copy_shard((dir / "cache").string());
        overlay_loader_shutdown();
        overlay_loader_init((dir / "cache").string().c_str(), "TEST00001", 0);
        ::unsetenv("PSX_OVERLAY_IRQ_NO_CDROM");
        ::unsetenv("PSX_OVERLAY_IRQ_DEFER_CDROM");
        codegen_test::RunOutcome o = boot(f.cue);
        const OverlayCallbacks* cb = overlay_loader_callbacks();
        o.cpu.cop0[PSX_COP0_SR] |= 0x401u;
        const uint32_t saved_mask = i_mask, saved_stat = i_stat;
        i_mask = 5;
        i_stat = 4;
        GateCounts before = gate_counts();
        cb->ci_at(&o.cpu, 0x80100020u);
        GateCounts after = gate_counts();
        EXPECT_EQ(after.supp, before.supp + 1) << describe(after);
        EXPECT_EQ(after.enter, before.enter);
        i_stat = 5;
        const uint64_t vblank = g_exc_vblank_deliveries, cdrom = g_exc_cdrom_deliveries;
        cb->ci_at(&o.cpu, 0x80100020u);
        after = gate_counts();
        EXPECT_EQ(after.enter, before.enter + 1) << describe(after);
        EXPECT_EQ(g_exc_vblank_deliveries, vblank + 1);
        EXPECT_EQ(g_exc_cdrom_deliveries, cdrom + (defer ? 0 : 1));
        if (defer) EXPECT_EQ(i_stat & 4u, 4u);
        i_mask = saved_mask;
        i_stat = saved_stat;
        overlay_loader_shutdown();
    }
}

}  // namespace

namespace {

// Shard files loaded one after the other are each their own library, even
// when the descriptor they were read through has the number an earlier
// one's had (the dynamic linker would hand that one back for its name).
TEST(OverlayLoader, EachShardFileLoadsAsItsOwnLibrary) {
    Fixture& f = fixture();
    ASSERT_FALSE(f.shard.empty()) << f.error;
    disc_test::TempDir dir("overlay_two_libraries");
    const std::string so = copy_shard((dir / "cache").string());
    EXPECT_GT(overlay_loader_load_file(so.c_str()), 0) << last_msg();
    const std::string other = (fs::path(so).parent_path() / "80100000_0000000B.so").string();
    build_fake_shard(other, PSX_OVERLAY_ABI, "ctx->r[2] = 0xB0Bu; ctx->pc = ctx->r[31];");
    set_fake_manifest(other, manifest_of(so));
    EXPECT_EQ(overlay_loader_load_file(other.c_str()), 1) << last_msg();
    EXPECT_EQ(loaded_dlls(), 2);
    overlay_loader_shutdown();
}

}  // namespace
