// The running plan against a test disc and guest RAM: sector patches,
// appended extents and audio tracks as the disc interface serves them, disc
// files read through the patches, the RAM plan at its trigger, plugin
// activation and its tables, live options, commands, counters and the
// host-output scope.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "exec/func_override.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "mods/runtime_mods.h"
#include "psx_bus.h"
#include "psx_checksum.h"
#include "psx_iso.h"
#include "psx_mod_disc.h"
#include "psx_overlay_direct.h"
#include "psx_interp.h"
#include "psx_patch_sites.h"
#include "psx_mod_plugin.h"
#include "runtime/disc/disc_fixtures.h"
#include "tests/runtime/mods/mod_tree.h"
#include "tests/support/core_memory.h"
#include "tests/support/exec_state.h"

using namespace KestruneV4;
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using modtest::Tree;

namespace {

// A raw sector of 2352 bytes without its first 16, the 12 sync bytes and the 4 header bytes, which
// are built when the sector is served.
constexpr uint32_t kExtentBytes = 2336;

std::string sha_of(const disc_test::Bytes& b) {
    uint8_t d[32];
    // Two digits for each of the 32 digest bytes, plus the terminator.
    char hex[65];
    psx_sha256_compute(b.data(), b.size(), d);
    psx_sha256_hex(d, hex);
    return hex;
}

// Media bytes: three extent sectors (the third with mismatched subheader
// copies) followed by four audio sectors.
disc_test::Bytes media_bytes() {
    // 3 * 2336 + 4 * 2352 = 7008 + 9408 = 16416 bytes. The audio therefore starts at offset 7008,
    // which the track test uses.
    disc_test::Bytes b(3 * kExtentBytes + 4 * 2352);
    for (uint32_t s = 0; s < 3; ++s) {
        uint8_t* p = b.data() + s * kExtentBytes;
        const uint8_t sub[4] = {1, 0, 8, 0};
        // The subheader is stored twice in a row, and appending an extent requires both copies to
        // agree. The sector's content follows from byte 8.
        std::memcpy(p, sub, 4);
        std::memcpy(p + 4, sub, 4);
        // The sector number shifts the pattern by 31, so serving the wrong extent sector cannot
        // pass a byte comparison.
        for (uint32_t i = 8; i < kExtentBytes; ++i) p[i] = uint8_t(s * 31 + i);
    }
    b[2 * kExtentBytes + 4] = 9;  // third sector: copies differ
    // 2352 is not a multiple of 256, so the pattern does not line up with the sectors: the four
    // start with 3, 83, 163 and 243, and mixing them up shows.
    for (uint32_t i = 0; i < 4 * 2352; ++i) b[3 * kExtentBytes + i] = uint8_t(i * 7 + 3);
    return b;
}

// What the test plugin's activation does, set per test.
std::function<void()> g_on_activate;
int g_vblanks = 0;
std::vector<std::string> g_option_calls;
// What the option callback returns: 1 accepts a live change, 0 refuses it. A test that sets 0 must
// put 1 back, since the variable is shared by the whole program.
int g_option_answer = 1;

// The registry holds this plain function, and the test's own lambda is reached through
// g_on_activate. Those lambdas capture locals by reference, so a test clears the variable after
// activating; a later activation would otherwise call into dead locals.
void test_activate() {
    if (g_on_activate) g_on_activate();
}
void test_vblank() { ++g_vblanks; }

// Other tests of this program may empty the registry: register again.
void register_test_plugins() {
    {
        mod_register_activation_plugin("test.media", test_activate);
        mod_register_vblank_plugin("test.media", test_vblank);
        // The manifest of MediaTree does not list this plugin, which lets a test check that being
        // registered is not enough to take part in a plan.
        mod_register_activation_plugin("test.other", [] {});
        psx_mod_register_option_changed_plugin("test.media", [](const char* option, const char* value) {
            // Records the call before answering, so a test can see that a change was offered to
            // the plugin as well as whether it was kept.
            g_option_calls.push_back(std::string(option) + "=" + value);
            return g_option_answer;
        });
    }
}

// A package with the media plugin on feature "f" (option "level", resource
// "media" with its verified bytes) and optional extra manifest text.
struct MediaTree : Tree {
    // Built from dir, a member of the base class, which is constructed before this initializer
    // runs.
    fs::path media = dir.path / "media.bin";
    // plugins is inserted right after the plugin's id and can add keys to that table. extra comes
    // at the very end, after the [[resource]] keys, so it should open a table of its own.
    explicit MediaTree(const std::string& extra = "", const std::string& plugins = "") {
        register_test_plugins();
        const disc_test::Bytes bytes = media_bytes();
        disc_test::write_file(media, bytes);
        // The feature is enabled by default, so a commit includes it without a further step. Size
        // and digest come from the bytes just written, which keeps the manifest in agreement with
        // the file when media_bytes changes.
        add("m",
            "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
            "[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"L\"\ntype = \"integer\"\nmin = 0\nmax = 99\n"
            "default = 3\n"
            "[[plugin]]\nfeature = \"f\"\nid = \"test.media\"\n" +
                plugins +
                "[[resource]]\nfeature = \"f\"\nid = \"media\"\nlabel = \"Media\"\nsize = " +
                std::to_string(bytes.size()) + "\nsha256 = \"" + sha_of(bytes) + "\"\n" + extra);
    }
    // Returns void because the ASSERT macros leave the function with a plain return. A failure
    // here ends commit but not the calling test. The resource path is set between start and the
    // commit so that the plan is built with the media file known.
    void commit() {
        std::string err;
        ASSERT_TRUE(start(&err)) << err;
        ASSERT_TRUE(state().manager.set_feature_resource_path("m", "f", "media", media, &err)) << err;
        ASSERT_TRUE(mod_runtime_commit(disc, &err, true)) << err;
        ASSERT_TRUE(state().committed.ok);
    }
};

// Disc patches are switched on once per process by the host.
void enable_disc() { mod_runtime_enable_disc_patches(); }

}  // namespace

TEST(ModDisc, ExtentsFollowTheDiscAndAreServedRawAndCooked) {
    MediaTree t;
    // Zeros mean refusal, so a callback that did not run would fail the checks for the two
    // accepted calls.
    int results[5] = {};
    uint32_t lbas[5] = {};
    g_on_activate = [&] {
        // Two sectors from offset 0. The third call takes the sector at offset 2336 again, so
        // media sector 1 ends up on the disc twice, at LBA 31 and at LBA 32.
        results[0] = psx_mod_append_disc_extent("media", 0, 2, &lbas[0]);
        results[1] = psx_mod_append_disc_extent("media", 2 * kExtentBytes, 1, &lbas[1]);  // bad subheader
        results[2] = psx_mod_append_disc_extent("media", kExtentBytes, 1, &lbas[2]);
        results[3] = psx_mod_append_disc_extent("nothing", 0, 1, &lbas[3]);
        results[4] = psx_mod_append_disc_extent("media", 0, 100000, &lbas[4]);  // past the resource
    };
    t.commit();
    // Another test of this program may already have switched the service on; it is turned off to
    // check the stock answers first.
    state().disc_patches_enabled = false;
    mod_runtime_activate_plugins();
    g_on_activate = nullptr;
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(lbas[0], 30u) << "the first extent starts at the stock disc's end";
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(lbas[1], 0u);
    EXPECT_EQ(results[2], 1);
    // The refused call in between took no sectors: the next accepted extent follows directly, at
    // 30 + 2 = 32.
    EXPECT_EQ(lbas[2], 32u);
    EXPECT_EQ(results[3], 0);
    EXPECT_EQ(results[4], 0);
    // A value other than 0, so the check below proves that a refused call clears its output.
    uint32_t outside = 7;
    EXPECT_EQ(psx_mod_append_disc_extent("media", 0, 1, &outside), 0) << "only from an activation callback";
    EXPECT_EQ(outside, 0u);

    // Until the host switches the service on, the disc is the stock disc.
    EXPECT_EQ(mod_runtime_disc_sector_count(30), 30u);
    EXPECT_EQ(mod_runtime_disc_extent_start(), 0u);
    enable_disc();
    EXPECT_EQ(mod_runtime_disc_extent_start(), 30u);
    // 30 stock sectors, plus two, plus one.
    EXPECT_EQ(mod_runtime_disc_sector_count(30), 33u);

    IsoHandle* h = iso_open(t.disc.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(iso_sector_count(h), 33u);
    EXPECT_EQ(iso_track_count(h), 2u) << "the extent is one more data track";
    uint8_t raw[2352];
    ASSERT_EQ(iso_read_raw_sector(h, 31, raw, sizeof raw), 1);
    const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(std::memcmp(raw, sync, 12), 0);
    // 31 + 150 = 181 frames: 00:02:31, mode 2.
    EXPECT_EQ(raw[12], 0x00);
    // The header is in binary-coded decimal, so frame 31 is the byte 0x31 and not 0x1F.
    EXPECT_EQ(raw[13], 0x02);
    EXPECT_EQ(raw[14], 0x31);
    EXPECT_EQ(raw[15], 0x02);
    const disc_test::Bytes media = disc_test::read_all(t.media);
    // Behind the 16 built bytes comes the resource unchanged. LBA 31 is the second sector of the
    // first extent and so starts at media offset 2336.
    EXPECT_EQ(std::memcmp(raw + 16, media.data() + kExtentBytes, kExtentBytes), 0);
    uint8_t user[2048];
    ASSERT_EQ(iso_read_sector(h, 32, user, sizeof user), 1);
    // A cooked read skips the eight subheader bytes and returns the 2048 bytes after them. LBA 32
    // is backed by media sector 1.
    EXPECT_EQ(std::memcmp(user, media.data() + kExtentBytes + 8, 2048), 0);
    iso_close(h);

    // A raw extent sector at LBA 4096 has the header 00:56:46.
    RuntimeMods& r = state();
    r.disc_extents.push_back({4096, 1, media.data()});
    ASSERT_EQ(mod_runtime_read_disc_extent(4096, 1, raw, sizeof raw), 1);
    // 4096 + 150 = 4246 frames, and 56 * 75 + 46 = 4246. The large LBA makes the tens digits of
    // both seconds and frames count.
    EXPECT_EQ(raw[12], 0x00);
    EXPECT_EQ(raw[13], 0x56);
    EXPECT_EQ(raw[14], 0x46);
    // The entry points into the local media buffer, so it has to leave the shared list before the
    // test ends.
    r.disc_extents.pop_back();

    // A second activation starts over.
    mod_runtime_activate_plugins();
    // No callback is set this time, so the extents of the first activation must have been dropped
    // and not carried over.
    EXPECT_TRUE(state().disc_extents.empty());
    EXPECT_EQ(mod_runtime_disc_extent_start(), 0u);
}

TEST(ModDisc, AudioTrackListsAreWholeOrNothing) {
    MediaTree t;
    const uint64_t audio = 3 * kExtentBytes;
    // -1 is neither success nor refusal, so a callback that was not called cannot look like
    // either.
    int first = -1, second = -1, stock = -1;
    uint32_t starts[3] = {}, counts[3] = {};
    uint32_t bad_starts[3] = {9, 9, 9}, bad_counts[3] = {9, 9, 9};
    g_on_activate = [&] {
        // Each track is two sectors long. The second starts 2 * 2352 bytes after the first in the
        // same resource, so together they use up the four audio sectors.
        const PSXModCddaTrack tracks[2] = {{"media", audio, 2, 0}, {"media", audio + 2 * 2352, 2, 0}};
        first = psx_mod_append_cdda_tracks(tracks, 2, starts, counts);
        // The third descriptor names a missing resource: nothing is kept.
        const PSXModCddaTrack bad[3] = {{"media", audio, 1, 0}, {"media", audio, 1, 0}, {"gone", 0, 1, 0}};
        second = psx_mod_append_cdda_tracks(bad, 3, bad_starts, bad_counts);
        // Track 1 of the stock disc is data.
        const PSXModCddaTrack data_track = {nullptr, 0, 0, 1};
        uint32_t s = 0, c = 0;
        // The last field of the descriptor picks a track of the stock disc in place of a resource.
        // This one is refused because a data track cannot be played as audio.
        stock = psx_mod_append_cdda_tracks(&data_track, 1, &s, &c);
    };
    t.commit();
    mod_runtime_activate_plugins();
    g_on_activate = nullptr;
    enable_disc();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(starts[0], 150u);
    // The tracks follow each other without a gap: 150 + 2 = 152, and 152 + 2 = 154 is the lead-out
    // checked below.
    EXPECT_EQ(starts[1], 152u);
    EXPECT_EQ(counts[1], 2u);
    EXPECT_EQ(second, 0);
    // The bitwise OR is 0 only when both numbers are, so the 9s must be gone even for the two
    // descriptors that were good by themselves.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bad_starts[i] | bad_counts[i], 0u);
    EXPECT_EQ(stock, 0);
    EXPECT_EQ(state().audio_tracks.size(), 2u);

    // The stock data track and the two appended ones. Track numbers start at 1, and number 0 asks
    // for the lead-out.
    EXPECT_EQ(mod_runtime_cdda_track_count(), 3);
    EXPECT_EQ(mod_runtime_cdda_track_start(0), 154u) << "the lead-out";
    EXPECT_EQ(mod_runtime_cdda_track_start(1), 0u);
    EXPECT_EQ(mod_runtime_cdda_track_start(3), 152u);

    IsoHandle* h = iso_open(t.disc.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(iso_cdda_track_count(h), 3u);
    EXPECT_EQ(iso_cdda_track_is_audio(h, 2), 1);
    uint8_t sector[2352];
    ASSERT_EQ(iso_read_cdda_sector(h, 153, sector, sizeof sector), 1);
    const disc_test::Bytes media = disc_test::read_all(t.media);
    // LBA 153 is the second sector of the second track. Counted from the first track it is 153 -
    // 150 = 3 sectors in, the last of the four audio sectors.
    EXPECT_EQ(std::memcmp(sector, media.data() + audio + 3 * 2352, 2352), 0);
    EXPECT_EQ(iso_read_cdda_sector(h, 154, sector, sizeof sector), 0) << "past the last track";
    iso_close(h);

    // A track re-using the stock disc reads the stock LBA.
    state().audio_tracks.push_back({154, 10, 20, nullptr});
    uint32_t source = 0;
    // The sector is 157 - 154 = 3 into the track, so the stock sector is 20 + 3 = 23. The result
    // 2, unlike the 1 of a served sector, tells the caller to read the stock disc at source.
    EXPECT_EQ(mod_runtime_read_cdda_sector(157, sector, sizeof sector, &source), 2);
    EXPECT_EQ(source, 23u);
    mod_runtime_activate_plugins();
}

TEST(ModDisc, SectorPatchesAndAFailedGuardUntilTheNextPlan) {
    // SYSTEM.CNF is the first file after the directory: find its sector.
    MediaTree t;
    uint32_t lba = 0, size = 0;
    t.commit();
    // The first tree serves only to learn where the file lies. The offset is then written into the
    // manifests of the next two trees, which relies on their discs having the same layout.
    ASSERT_EQ(psx_mod_disc_file_extent("SYSTEM.CNF", &lba, &size), 1);
    ASSERT_EQ(size, 9u);
    // disc_user offsets count the 2048 user bytes of each sector and leave out sync, header and
    // subheader.
    const uint64_t offset = uint64_t(lba) * 2048;
    const std::string good = "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
                             "\nexpected = \"424F4F54\"\nreplace = \"46414B45\"\n";
    MediaTree patched(good);
    patched.commit();
    enable_disc();
    IsoHandle* h = iso_open(patched.disc.c_str());
    ASSERT_NE(h, nullptr);
    uint8_t user[2048];
    ASSERT_EQ(iso_read_sector(h, lba, user, sizeof user), 1);
    // The patch covers four of the file's nine bytes; the rest come through from the disc as they
    // were.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(user), 9), "FAKE = x\n");

    // Disc files see the patch too.
    char text[16] = {};
    uint32_t got = 0;
    // The patched sector is reached by a leading slash and a lower-case name, so the lookup
    // ignores case. got holds the file's size, not that of the buffer.
    ASSERT_EQ(psx_mod_read_disc_file("/system.cnf", text, sizeof text, &got), 1);
    EXPECT_EQ(std::string(text, got), "FAKE = x\n");

    // A guard that fails turns patching off, and reads of disc files fail.
    const std::string bad = "[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
                            "\nexpected = \"58585858\"\nreplace = \"46414B45\"\n";
    MediaTree rejected(bad);
    rejected.commit();
    enable_disc();
    testing::internal::CaptureStderr();
    // The handle was opened under the previous plan and still meets the new one's guard: patches
    // follow the plan in force, not the handle. The read itself succeeds and delivers the stock
    // bytes.
    ASSERT_EQ(iso_read_sector(h, lba, user, sizeof user), 1);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("rejected at LBA " + std::to_string(lba) + "+0 (expected-byte guard failed; disc overlay disabled)"));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(user), 4), "BOOT");
    EXPECT_TRUE(state().disc_plan_rejected);
    // The stock bytes could have been returned, but a plugin would then work on a disc that
    // differs from its plan, so the call reports failure.
    EXPECT_EQ(psx_mod_read_disc_file("SYSTEM.CNF", text, sizeof text, &got), 0);

    // A new plan gets a fresh chance.
    std::string err;
    ASSERT_TRUE(state().manager.set_feature_enabled("m", "f", true, &err));
    ASSERT_TRUE(mod_runtime_commit(rejected.disc, &err, true)) << err;
    // The rejection belongs to one plan. Committing clears the flag, although the manifest and its
    // guard are unchanged.
    EXPECT_FALSE(state().disc_plan_rejected);
    iso_close(h);
}

TEST(ModDiscFiles, PathsSizesAndErrors) {
    MediaTree t;
    t.commit();
    uint32_t len = 1;
    EXPECT_EQ(psx_mod_read_disc_file("\\SYSTEM.CNF", nullptr, 0, &len), 1) << "size query";
    EXPECT_EQ(len, 9u);
    // The name must be given without the version suffix found in ISO 9660 directories. The failed
    // call also resets the length that the size query had left at 9.
    EXPECT_EQ(psx_mod_read_disc_file("SYSTEM.CNF;1", nullptr, 0, &len), 0);
    EXPECT_EQ(len, 0u);
    char small[4];
    // Four bytes cannot hold nine, and the call fails instead of reporting a partial copy as
    // success.
    EXPECT_EQ(psx_mod_read_disc_file("SYSTEM.CNF", small, sizeof small, &len), 0);
    EXPECT_EQ(psx_mod_read_disc_file("/", nullptr, 0, &len), 0) << "the root is a directory";

    std::vector<uint8_t> out;
    uint32_t lba = 0, size = 0;
    std::string err;
    ASSERT_TRUE(mod_runtime_read_disc_file_sectors("SYSTEM.CNF", 0, out, lba, size, &err)) << err;
    EXPECT_EQ(size, 9u);
    // The data comes in whole sectors, so nine bytes of file fill 2048, while size keeps the true
    // length. The caller has to cut the data itself.
    EXPECT_EQ(out.size(), 2048u);
    // The second argument is an upper limit in bytes. 8 is one too few for this file, while the 0
    // above let it through. A failure empties the output of the earlier success.
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("SYSTEM.CNF", 8, out, lba, size, &err));
    EXPECT_EQ(err, "SYSTEM.CNF: unsupported size 9");
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(mod_runtime_read_disc_file_sectors("NOPE.BIN", 0, out, lba, size, &err));
    EXPECT_EQ(err, "NOPE.BIN: not found on the disc");
}

TEST(ModRamPlan, AppliesAtTheTriggerAllOrNothing) {
    // Static, so the buffer outlives the test in case the memory core keeps reading from it.
    static std::vector<uint8_t> rom(512 * 1024);
    memory_init_from_buffer(rom.data(), rom.size());
    const std::string writes =
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00000000\"\n"
        "replace = \"11223344\"\n"
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010004\nexpected = \"0000\"\nreplace = \"AABB\"\n"
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010008\nexpected = \"00000000\"\n"
        "fields = [{offset = 2, replace = \"CD\"}]\n";
    MediaTree t(writes);
    // The twelve bytes span the three patches, whose guards all expect zeros, so leftovers of
    // another test cannot reject the plan.
    for (uint32_t i = 0; i < 12; ++i) psx_host_write_byte(0x80010000 + i, 0);
    t.commit();
    testing::internal::CaptureStdout();
    // A dispatch elsewhere must not apply the plan; the trigger in this test is 0x80010000.
    mod_runtime_on_dispatch(0x80020000);
    EXPECT_FALSE(state().main_plan_done);
    mod_runtime_on_dispatch(0xA0010000);  // the trigger through another segment
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("kestrune: applied mod plan " + mod_runtime_fingerprint()));
    EXPECT_TRUE(state().main_plan_done);
    // Patches are byte strings in address order. Read back as a little-endian word, 11 22 33 44
    // becomes 0x44332211.
    EXPECT_EQ(psx_read_word(0x80010000), 0x44332211u);
    EXPECT_EQ(psx_read_half(0x80010004), 0xBBAAu);
    EXPECT_EQ(psx_read_word(0x80010008), 0x00CD0000u) << "a sparse field lands at its offset";

    // A save state of the patched RAM loaded before the trigger: reapplied.
    state().main_plan_done = false;
    testing::internal::CaptureStdout();
    // RAM still holds the replacements, so the guards that expect zeros no longer match it.
    // Loading a state must accept RAM that is already patched, or each state saved after the
    // trigger would be rejected.
    mod_runtime_on_savestate_loaded();
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("reapplied mod plan"));
    EXPECT_TRUE(state().main_plan_done);

    // The guard fails on the last byte: nothing is written.
    std::string err;
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    for (uint32_t i = 0; i < 12; ++i) psx_host_write_byte(0x80010000 + i, 0);
    // The second byte of the second patch. The first patch and half of the second match, which
    // makes this the case where writing while checking would leave RAM half patched.
    psx_host_write_byte(0x80010005, 0x5A);
    testing::internal::CaptureStderr();
    mod_runtime_on_dispatch(0x80010000);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("rejected at 0x80010005 (expected-byte guard failed; booting unmodified)"));
    EXPECT_EQ(psx_read_word(0x80010000), 0u) << "the writes whose guards passed are not written either";
    // A rejected plan counts as done too, so later dispatches of the trigger do not try it again.
    EXPECT_TRUE(state().main_plan_done);
}

TEST(ModActivation, OverridesTablesAndPerFrameServices) {
    MediaTree t;
    t.commit();
    // An override of a plugin the plan does not list is never armed.
    func_override_clear_all_for_tests();
    auto& overrides = function_override_plugins();
    // The list is shared by the whole program. Emptying it makes the indices 0 and 1 below refer
    // to this test's two entries.
    overrides.clear();
    // Both entries name the same address. They do not collide because the first belongs to a
    // plugin outside the plan and is skipped.
    overrides.push_back({"unlisted", "test.other", 0x80030000, [](CPUState*) { return 0; }, {}, 0, 0, false});
    overrides.push_back({"first", "test.media", 0x80030000, [](CPUState*) { return 0; }, {}, 0, 0, false});
    mod_runtime_activate_plugins();
    EXPECT_EQ(mod_runtime_activation_error(), "");
    EXPECT_FALSE(overrides[0].armed);
    EXPECT_TRUE(overrides[1].armed);

    // A second override of the same address fails: the plan stops.
    overrides.push_back({"second", "test.media", 0x80030000, [](CPUState*) { return 0; }, {}, 0, 0, false});
    // Frees the address armed by the first activation. Without this the error could come from
    // arming first again and not from the duplicate.
    func_override_clear_all_for_tests();
    bool activated = false;
    g_on_activate = [&] { activated = true; };
    mod_runtime_activate_plugins();
    g_on_activate = nullptr;
    EXPECT_EQ(mod_runtime_activation_error(), "Cannot arm function override second (registration error 3)");
    EXPECT_FALSE(state().committed.ok);
    // Overrides are armed before the activation callbacks run, so a plan that fails there does not
    // reach plugin code.
    EXPECT_FALSE(activated);
    overrides.clear();
    func_override_clear_all_for_tests();

    // VBlanks are counted whatever the state; plugins hear them while a plan is in force.
    const uint64_t before = g_mod_vblanks;
    g_vblanks = 0;
    // The failed activation left no plan in force: the global count rises but the plugin is not
    // called.
    mod_runtime_on_vblank();
    EXPECT_EQ(g_mod_vblanks, before + 1);
    EXPECT_EQ(g_vblanks, 0);
    std::string err;
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    // The list of overrides is empty by now, so the new plan activates and the next VBlank reaches
    // the plugin.
    mod_runtime_activate_plugins();
    mod_runtime_on_vblank();
    EXPECT_EQ(g_vblanks, 1);
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 0);
    int disc = 5;
    EXPECT_EQ(mod_runtime_disc_request(&disc), 0) << "no provider, and the game has not started";
    // Starts at 5, so the 0 shows that the output is written even when there is no request.
    EXPECT_EQ(disc, 0);
}

// Plugins pick mod immediates while they activate, and only then; the
// selection changes the code the session fingerprints its states by.
TEST(ModActivation, ImmediateSelectorsChangeOnlyWhilePluginsActivate) {
    MediaTree t;
    t.commit();
    PSXModImmediateSite site{};
    // One site in group 2 with a single alternative. The expected word is compared with the
    // instruction found at that address.
    site.address = 0x80012340, site.expected = 0x240A0001, site.group = 2, site.count = 1, site.values[0] = 9;
    ASSERT_EQ(psx_mod_immediate_set_sites(&site, 1), 1);
    psx_mod_immediate_begin_session(0);
    int during = -1;
    g_on_activate = [&] { during = psx_mod_set_immediate_selector(2, 1); };
    mod_runtime_activate_plugins();
    g_on_activate = nullptr;
    EXPECT_EQ(during, 1);
    EXPECT_EQ(psx_mod_immediate_select(2), 1u);
    EXPECT_EQ(g_psx_mod_immediate_live, 1);
    // The selection made during activation stays in force, but going back to 0 is refused now as
    // well.
    EXPECT_EQ(psx_mod_set_immediate_selector(2, 0), 0) << "refused after the activation";
    // Selector 1 picks values[0]. The low half of the instruction, its immediate, changes from 1
    // to 9, and the upper half with operation and registers stays.
    EXPECT_EQ(psx_mod_immediate_patch(0x80012340, 0x240A0001), 0x240A0009u);
    // Sites and selections are global, so both are cleared here, or they would change the code
    // seen by later tests.
    psx_mod_immediate_reset();
    psx_mod_immediate_set_sites(nullptr, 0);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
}

TEST(ModOptions, LiveChangesNeedAPluginThatAccepts) {
    MediaTree t;
    t.commit();
    char value[8];
    // Size 2 holds the digit and its terminator. With size 1 below, the call fails and leaves an
    // empty string, not a cut value that could be mistaken for a real one.
    ASSERT_EQ(psx_mod_option_value("m", "f", "level", value, 2), 1) << "one byte longer than the value";
    EXPECT_STREQ(value, "3");
    EXPECT_EQ(psx_mod_option_value("m", "f", "level", value, 1), 0);
    EXPECT_STREQ(value, "");
    // This form takes no package or feature and finds them from the plugin being run, so it has
    // nothing to go by in a test body.
    EXPECT_EQ(psx_mod_current_option_value("level", value, sizeof value), 0) << "outside plugin code";
    EXPECT_EQ(psx_mod_option_live_capable("m", "f"), 1);
    EXPECT_EQ(psx_mod_option_live_host_only("m", "f"), 0);

    g_option_calls.clear();
    g_option_answer = 1;
    EXPECT_EQ(psx_mod_set_option_live("m", "f", "level", "7"), 1);
    // The plugin is told once, with the option's id and the new value as text.
    EXPECT_THAT(g_option_calls, ::testing::ElementsAre("level=7"));
    ASSERT_EQ(psx_mod_option_value("m", "f", "level", value, sizeof value), 1);
    EXPECT_STREQ(value, "7");

    g_option_answer = 0;
    // 9 is within the option's range, so the refusal comes from the plugin's answer. The value to
    // return to is the live 7, not the manifest's 3.
    EXPECT_EQ(psx_mod_set_option_live("m", "f", "level", "9"), 0);
    ASSERT_EQ(psx_mod_option_value("m", "f", "level", value, sizeof value), 1);
    EXPECT_STREQ(value, "7") << "a refused change restores the previous live value";

    std::string err;
    ASSERT_TRUE(mod_runtime_commit(t.disc, &err, true)) << err;
    ASSERT_EQ(psx_mod_option_value("m", "f", "level", value, sizeof value), 1);
    EXPECT_STREQ(value, "3") << "a new plan drops live values";
    // Put back for the tests that follow, since the variable is shared.
    g_option_answer = 1;
}

TEST(ModPluginServices, CommandsCountersAndTheHostOutputScope) {
    static std::vector<uint8_t> rom(512 * 1024);
    memory_init_from_buffer(rom.data(), rom.size());
    // Captures nothing, so it converts to the plain function pointer a command needs. The 7 is
    // arbitrary and shows that the callback's result is passed through.
    auto echo = [](const char* args, char* out, uint32_t size) {
        std::snprintf(out, size, "%s!", args);
        return 7;
    };
    ASSERT_EQ(psx_mod_register_command("echo", echo), 1);
    char out[8];
    // The callback prints its argument with %s, so null arguments must have been turned into an
    // empty string before it runs.
    EXPECT_EQ(psx_mod_run_command("echo", nullptr, out, sizeof out), 7);
    EXPECT_STREQ(out, "!");
    // One byte has room for the terminator alone. Cut output is not an error, and the callback's
    // result still comes back.
    EXPECT_EQ(psx_mod_run_command("echo", "abc", out, 1), 7);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(psx_mod_run_command("missing", "", out, sizeof out), -1);
    // A command name may have 63 characters, which leaves room for a terminator in 64 bytes.
    EXPECT_EQ(psx_mod_register_command(std::string(64, 'a').c_str(), echo), 0);
    EXPECT_EQ(psx_mod_register_command(std::string(63, 'a').c_str(), echo), 1);

    // Static and completely filled before the first c_str is taken: growing the vector would move
    // the strings, and the pointers must stay valid if a counter keeps them.
    static std::vector<std::string> names;
    for (int i = 0; i < 130; ++i) names.push_back("test.counter." + std::to_string(i));
    uint64_t overflow_before = 0;
    // Null arrays with a capacity of 0 ask for the overflow total alone. Other tests may have
    // added to it, so the check below works on the difference.
    psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &overflow_before);
    for (const std::string& n : names) psx_mod_counter_add(n.c_str(), 1);
    // There is room for 128 counters, so the last of the 130 names has none and its 5 goes to the
    // overflow. With at least two single increments lost in the loop, the total grows by 7 or
    // more.
    psx_mod_counter_add(names[129].c_str(), 5);
    psx_mod_counter_add(names[0].c_str(), 2);
    std::vector<const char*> got(10);
    std::vector<uint64_t> values(10);
    uint64_t overflow = 0;
    // The result is the number of counters that exist, not the ten that were copied, so a caller
    // can tell that its arrays were too small.
    EXPECT_EQ(psx_mod_counters_snapshot(got.data(), values.data(), nullptr, 10, &overflow), 128);
    EXPECT_GT(overflow, overflow_before + 5);

    // Inside the host-output scope reads peek and writes are dropped.
    psx_host_write_word(0x80001000, 0x44332211);
    // The scope is set up by hand through the shared state, and both values must be restored, or
    // writes in later tests would be dropped.
    state().own_view_plan = true;
    s_host_output_depth = 1;
    EXPECT_EQ(psx_mod_host_output_scope(), 1);
    EXPECT_EQ(psx_mod_read_byte(0x80001003), 0x44);
    // Little-endian order again: the bytes at offsets 2 and 3 are 33 and 44.
    EXPECT_EQ(psx_mod_read_half(0x80001002), 0x4433);
    psx_mod_write_word(0x80001000, 0);
    // Allocating guest memory would change the game's state, so inside the scope the call returns
    // 0.
    EXPECT_EQ(psx_mod_alloc_guest_memory(16, 4), 0u);
    s_host_output_depth = 0;
    state().own_view_plan = false;
    EXPECT_EQ(psx_read_word(0x80001000), 0x44332211u);
    // The same call that was dropped inside the scope takes effect once the scope is left.
    psx_mod_write_word(0x80001000, 5);
    EXPECT_EQ(psx_mod_read_word(0x80001000), 5u);
    EXPECT_EQ(psx_mod_set_hd_texture_pack("pack", 1, 0), 0) << "no plugin running, no pack folder";
}
