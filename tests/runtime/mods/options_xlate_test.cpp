// Persistent game options, text translation, host enhancement requests,
// the netplay profile and the feature list text of netplay plans.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>

#include "mods/game_options_store.h"
#include "mods/mod_runtime.h"
#include "mods/netplay_features.h"
#include "mods/text_xlate.h"
#include "mods/text_xlate_internal.h"
#include "psx_bus.h"
#include "psx_host_enh.h"
#include "psx_mod_arena.h"
#include "psx_mod_plugin.h"
#include "tests/support/core_memory.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Gives a test fresh memory with a zero-filled BIOS and an emptied mod arena. The ROM buffer is
// static, so it remains valid after this returns.
void boot_memory() {
    static std::vector<uint8_t> rom(PSX_BIOS_SIZE, 0);
    memory_init_from_buffer(rom.data(), rom.size());
    psx_mod_memory_reset();
}

// Reads in binary so that NULs and line ends compare byte for byte. A file that cannot be opened
// gives an empty string.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(GameOptions, ValuesRoundTripThroughTheFileWithinTheirRanges) {
    boot_memory();
    psx_test::TempDir dir{"game_options"};
    const std::string path = (dir.path / "game.options").string();
    const unsigned addrs[] = {0x80010000, 0x80010010};
    const unsigned char sizes[] = {1, 2};
    const char* names[] = {"speed", "volume"};
    // speed accepts 0 to 20, which is what makes 25 out of range below. volume has no practical
    // limit.
    const int mins[] = {0, INT_MIN}, maxs[] = {20, INT_MAX};

    // Nothing stored and every value 0: no file is written.
    game_options_configure(path.c_str(), addrs, sizes, names, mins, maxs, 2);
    game_options_save_now();
    EXPECT_FALSE(fs::exists(path));

    // The low byte comes first: 0x34 then 0x12 is 0x1234, saved as decimal 4660.
    psx_write_byte(0x80010010, 0x34);
    psx_write_byte(0x80010011, 0x12);
    game_options_save_now();
    EXPECT_EQ(read_text(path),
              "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\nspeed=0\nvolume=4660\n");
    // The save must leave no temporary file beside the real one.
    for (const auto& e : fs::directory_iterator(dir.path)) EXPECT_EQ(e.path().filename(), "game.options");

    // A file the game cannot use at all is set aside with a message (the
    // save at exit never loses it); one it can read stays.
    struct Case {
        // A std::string rather than a C string, because some rows contain NUL bytes and give their
        // length explicitly.
        std::string file;
        unsigned stored;  // psx_game_option_store(KSEG1 alias of speed, 7)
        const char* aside = nullptr;  // why it was set aside
    } cases[] = {
        {"speed=0x10\n", 16},
        {"speed=25\n", 7},                    // out of range
        {" speed=3\n", 7, "names none of the game's options"},
        {"format_version=2\nspeed=3\n", 7, "was written by a newer version of the game (format_version 2)"},
        {"speed=3\nspeed=5\n", 5},            // the later line wins
        {"", 7, "is empty"},
        {std::string("\x93\x07\xff\0\x81=\n\xc3", 8), 7, "names none of the game's options"},
        {std::string("spe\0ed=4\nvolume=1\n", 18), 7},  // a line a NUL spoilt; the other is read
        {"# " + std::string(300, 'x') + "speed=9\nspeed=2\n", 2},  // a long line stays one line
        {"speed=4\n# " + std::string(65536 - 11, 'x') + "\n", 4},  // 65536 bytes: the most it can be
        {std::string(70 * 1024, 'x'), 7, "is larger than an options file can be (65536 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 40));
        // Without this, a copy set aside by an earlier row could satisfy the checks for a later
        // one.
        fs::remove(path + ".bad");
        std::ofstream(path, std::ios::binary) << c.file;
        testing::internal::CaptureStderr();
        // Each call reads the file afresh and forgets the values of the row before: after 16 was
        // loaded from the first row, the second gives 7 again.
        game_options_configure(path.c_str(), addrs, sizes, names, mins, maxs, 2);
        const std::string err = testing::internal::GetCapturedStderr();
        // The game stores 7 and gets back the value to use: the file's if it had a valid one,
        // otherwise its own 7. 0xA0010000 and the configured 0x80010000 are the same RAM, so the
        // lookup has to ignore the segment.
        EXPECT_EQ(psx_game_option_store(0xA0010000, 7), c.stored);
        if (c.aside) {
            EXPECT_THAT(err, HasSubstr(path + " " + c.aside + "; it was moved aside as " + path + ".bad"));
            // Moved, not rewritten: the set-aside copy keeps every byte, and nothing is left at
            // the original path.
            EXPECT_EQ(read_text(path + ".bad"), c.file);
            EXPECT_FALSE(fs::exists(path));
        } else {
            EXPECT_EQ(err, "");
            EXPECT_EQ(read_text(path), c.file);
        }
    }
    // A folder at its name is no file: left where it is.
    fs::remove(path);
    fs::create_directory(path);
    testing::internal::CaptureStderr();
    game_options_configure(path.c_str(), addrs, sizes, names, mins, maxs, 2);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr(path + " cannot be read (it is a folder); the game starts with its own option values"));
    EXPECT_EQ(psx_game_option_store(0xA0010000, 7), 7u);
    EXPECT_TRUE(fs::is_directory(path));
    // The empty folder has to go before a file can be created under the same name.
    fs::remove(path);
    std::ofstream(path) << "speed=3\nspeed=5\n";
    game_options_configure(path.c_str(), addrs, sizes, names, mins, maxs, 2);
    char json[512];
    game_options_debug_json(json, sizeof json);
    // Two lines for the one option count as 2, so this counts accepted lines and not distinct
    // options.
    EXPECT_THAT(json, HasSubstr("\"matched\":2"));

    // A file read earlier is rewritten even when every value is now 0.
    psx_write_byte(0x80010010, 0);
    psx_write_byte(0x80010011, 0);
    // The save takes its values from game memory, not from the file. The speed byte was never
    // written, so 0 replaces the 5 that was read.
    game_options_save_now();
    EXPECT_THAT(read_text(path), HasSubstr("speed=0\nvolume=0\n"));
}

TEST(GameOptions, KeepsThirtyTwoFieldsWithShortNamesAndEscapesItsJson) {
    boot_memory();
    psx_test::TempDir dir{"game_options_many"};
    const std::string path = (dir.path / "quote\"d.options").string();
    // All 40 fields share one address and one name, so a single byte written below shows up in
    // every field that is kept.
    std::vector<unsigned> addrs(40, 0x80020000);
    std::vector<unsigned char> sizes(40, 1);
    const std::string long_name(40, 'n');
    std::vector<const char*> names(40, long_name.c_str());
    // The return value is the number of fields kept, at most 32. Null minimum and maximum arrays
    // are allowed.
    EXPECT_EQ(game_options_configure(path.c_str(), addrs.data(), sizes.data(), names.data(), nullptr, nullptr, 40), 32);
    psx_write_byte(0x80020000, 9);
    game_options_save_now();
    // The 40-character name is cut to 31 characters. The next check would fail if a 32nd were
    // kept.
    EXPECT_THAT(read_text(path), HasSubstr(std::string(31, 'n') + "=9\n"));
    EXPECT_THAT(read_text(path), ::testing::Not(HasSubstr(std::string(32, 'n'))));
    char json[8192];
    game_options_debug_json(json, sizeof json);
    EXPECT_THAT(json, HasSubstr("quote\\\"d.options")) << "the path's quote is escaped";

    // A name of control characters escapes to six bytes each: every field
    // still comes out whole.
    const std::string control(31, '\x01');
    // 31 characters is the longest name kept, so this is the worst case for escaping: 31 times 6
    // gives 186 characters for each name.
    const char* odd[] = {control.c_str(), control.c_str()};
    game_options_configure(path.c_str(), addrs.data(), sizes.data(), odd, nullptr, nullptr, 2);
    std::string escaped;
    for (int i = 0; i < 31; ++i) escaped += "\\u0001";
    game_options_debug_json(json, sizeof json);
    const std::string text = json;
    EXPECT_THAT(text, HasSubstr("{\"name\":\"" + escaped + "\",\"addr\":\"0x80020000\""));
    size_t fields = 0;
    // The pattern includes the closing brace, so a field cut off in the middle is not counted.
    for (size_t at = 0; (at = text.find("\"cur\":9}", at)) != std::string::npos; ++at) ++fields;
    EXPECT_EQ(fields, 2u) << text;
    // Output that ran out of room would lose this ending.
    EXPECT_EQ(text.substr(text.size() - 2), "]}");
}

using namespace KestruneV4::xlate;

TEST(TextTables, HashesHexAndFullWidthForms) {
    // A null pointer is fine when the length is 0. These constants pin the hash, so any change to
    // the algorithm shows up here.
    EXPECT_EQ(text_hash(nullptr, 0), 0x14650FB0739D0383ull);
    EXPECT_EQ(text_hash(reinterpret_cast<const uint8_t*>("abc"), 3), 0xE16801510DB89EFDull);
    // One character that is not a hex digit, such as a space, the x of a prefix or a g, rejects
    // the whole string rather than just that part.
    EXPECT_EQ(hex_to_bytes("81 40"), std::vector<uint8_t>{});
    EXPECT_EQ(hex_to_bytes("0x8140"), std::vector<uint8_t>{});
    EXPECT_EQ(hex_to_bytes("8140g0"), std::vector<uint8_t>{});
    // A leftover single digit is dropped: "81408" gives 81 40 and the last 8 is ignored.
    EXPECT_EQ(hex_to_bytes("81408"), (std::vector<uint8_t>{0x81, 0x40}));
    // Halfwords are little-endian, so the bytes 34 12 become 0x1234 and ff 00 become 0x00FF.
    EXPECT_EQ(hex_to_halfwords("3412ff00"), (std::vector<uint16_t>{0x1234, 0x00FF}));
    EXPECT_EQ(fw_sjis_for_ascii('A'), 0x8260);
    // '~' has no full-width form in this mapping and becomes 0x8140, the Shift-JIS full-width
    // space.
    EXPECT_EQ(fw_sjis_for_ascii('~'), 0x8140);
}

namespace {

// A folder laid out as text_xlate_init expects, with the tables in "translations" under the path
// it is given. dir must stay declared before tables, whose initialiser uses it.
struct XlateTree {
    psx_test::TempDir dir{"xlate"};
    fs::path tables = dir.path / "translations";
    XlateTree() { fs::create_directories(tables); }
    // Writing a name again replaces that table, which the reload check relies on.
    void table(const std::string& name, const std::string& body) { std::ofstream(tables / name) << body; }
};

// Register 4 is a0, the first argument in the MIPS calling convention, and register 29 is the
// stack pointer. text_xlate_on_dispatch reads the text address from a0 and puts the new one there.
CPUState cpu_with(uint32_t a0, uint32_t sp = 0x801FFF00) {
    CPUState c{};
    c.r[4] = a0;
    c.r[29] = sp;
    return c;
}

void put(uint32_t addr, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) psx_write_byte(addr + uint32_t(i), bytes[i]);
}

// Reads through the bus, so it works for the mod arena at 0x9F000000 as well as for main RAM.
std::vector<uint8_t> get(uint32_t addr, size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(psx_read_byte(addr + uint32_t(i))));
    return out;
}

}  // namespace

TEST(TextTranslation, LoadsEntriesWithTheEnglishFallbackAndSkipsWhatDoesNotTranslate) {
    XlateTree t;
    // Only the first entry counts as loaded. It has no "de" text and falls back to "en", whereas
    // an empty "de" is a deliberate blank and is skipped. The patch covers columns 1000 to 1029,
    // past the 1024-wide VRAM, and is not counted either.
    t.table("a.toml", "[[entry]]\nsrc_hex = \"8140\"\nen = \"one\"\n"
                      "[[entry]]\nsrc_hex = \"8141\"\nen = \"two\"\nde = \"\"\n"
                      "[[vram_patch]]\nx = 1000\ny = 0\nw = 30\nh = 1\nsrc_hex = \"00\"\n");
    // A table that does not parse is left out of the file count and does not stop a.toml from
    // loading.
    t.table("b.toml", "not [ toml");
    // The variable overrides the language argument, so a value from the user's environment would
    // change the result.
    unsetenv("PSX_LANG");
    testing::internal::CaptureStderr();
    text_xlate_init(t.dir.path.c_str(), "de");
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_THAT(line, HasSubstr("[xlate] loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s)"));
    EXPECT_THAT(line, HasSubstr("(lang=de apply=on)"));

    // The variable wins over the "en" passed below. With "jp" the tables are not applied at all.
    setenv("PSX_LANG", "jp", 1);
    testing::internal::CaptureStderr();
    text_xlate_set_language("en");
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("lang=jp apply=off"));
    // Now the argument decides again, and "jp" is already the current language.
    unsetenv("PSX_LANG");
    testing::internal::CaptureStderr();
    text_xlate_set_language("jp");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the same language does not reload";
}

TEST(TextTranslation, ATranslatedCopyGoesToTheModArenaThroughTheBus) {
    boot_memory();
    XlateTree t;
    // "ABC" in the game becomes "Hi!" (full width), NUL-terminated.
    t.table("t.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"Hi!\"\n");
    unsetenv("PSX_LANG");
    testing::internal::CaptureStderr();
    text_xlate_init(t.dir.path.c_str(), "en");
    testing::internal::GetCapturedStderr();

    put(0x80030000, {'A', 'B', 'C', 0});
    put(0x801FF700, std::vector<uint8_t>(64, 0x5A));  // the stack region stays as it is
    CPUState cpu = cpu_with(0x80030000);
    text_xlate_on_dispatch(&cpu, 0x80040000);
    ASSERT_NE(cpu.r[4], 0x80030000u);
    EXPECT_EQ(cpu.r[4] & 0xFF000000u, 0x9F000000u) << "in the mods' general arena";
    // H, i and ! take two bytes each, plus the NUL: 7 bytes in place of the original 4. The result
    // would not fit where the game keeps its text.
    EXPECT_EQ(get(cpu.r[4], 7), (std::vector<uint8_t>{0x82, 0x67, 0x82, 0x89, 0x81, 0x49, 0}));
    EXPECT_EQ(get(0x801FF700, 64), std::vector<uint8_t>(64, 0x5A));
    EXPECT_EQ(get(0x80030000, 4), (std::vector<uint8_t>{'A', 'B', 'C', 0})) << "the game's text is untouched";

    // Too short to be a text: one letter.
    put(0x80031000, {'A', 0});
    cpu = cpu_with(0x80031000);
    text_xlate_on_dispatch(&cpu, 0x80040000);
    EXPECT_EQ(cpu.r[4], 0x80031000u);

    // A control code in a NUL-terminated source keeps the original.
    t.table("t.toml", "[[entry]]\nsrc_hex = \"41054243\"\nen = \"Hi!\"\n");
    char buf[256];
    // Reads the tables again and replaces the old entries: the count is 1, not 2.
    text_xlate_debug_json("reload", buf, sizeof buf);
    EXPECT_STREQ(buf, "{\"reloaded\":true,\"entries\":1}");
    // These bytes match the new entry exactly, so it is the control code 5 that keeps the pointer
    // unchanged, not a failed lookup.
    put(0x80032000, {'A', 5, 'B', 'C', 0});
    cpu = cpu_with(0x80032000);
    text_xlate_on_dispatch(&cpu, 0x80040000);
    EXPECT_EQ(cpu.r[4], 0x80032000u);
    text_xlate_debug_json("stats", buf, sizeof buf);
    // Only the first dispatch counts. The two that left the text alone add nothing, and the reload
    // did not clear the counter.
    EXPECT_THAT(buf, HasSubstr("\"hits\":1"));
}

TEST(HostEnhancements, ParsersTakeOnlyTheirWords) {
    // Words are case-sensitive: "4k" gives 2160 lines, while "4K" is unknown and gives 0.
    EXPECT_EQ(psx_host_enh_parse_internal_resolution("4k"), 2160);
    EXPECT_EQ(psx_host_enh_parse_internal_resolution("4K"), 0);
    EXPECT_EQ(psx_host_enh_parse_internal_resolution("default"), 0);
    // Zero, over 100, trailing characters, null and empty all fall back to 50. Leading spaces are
    // accepted, as " 7" shows below.
    for (const char* t : std::vector<const char*>{"0", "101", "75%", nullptr, ""}) EXPECT_EQ(psx_host_enh_parse_strength(t), 50) << (t ? t : "null");
    EXPECT_EQ(psx_host_enh_parse_strength("100"), 100);
    EXPECT_EQ(psx_host_enh_parse_strength(" 7"), 7);
    EXPECT_EQ(psx_host_enh_parse_rewind_depth("120"), 50);
    EXPECT_EQ(psx_host_enh_parse_rewind_interval("15"), 15);
    // Too small an interval falls back to 15 and is not raised to the nearest allowed value.
    EXPECT_EQ(psx_host_enh_parse_rewind_interval("2"), 15);
    EXPECT_EQ(psx_host_enh_parse_rewind_interval("12"), 12);
    EXPECT_EQ(psx_host_enh_parse_texture_filter("xbr"), 3);
    EXPECT_EQ(psx_host_enh_parse_fmv_filter("sharp"), 2);
    // "sharp" is a word for the FMV filter only. Here it is unknown and gives 0.
    EXPECT_EQ(psx_host_enh_parse_smoothing("sharp"), 0);
    EXPECT_EQ(psx_host_enh_apply_live(1, 2, 3), 0);
    EXPECT_EQ(psx_host_enh_apply_resolution_live(720), 0);
    EXPECT_EQ(psx_mod_set_internal_resolution(720), 1);
    // The refused values 119 and 8193 must leave the earlier 720 request in place, which the read
    // below confirms.
    EXPECT_EQ(psx_mod_set_internal_resolution(119), 0);
    EXPECT_EQ(psx_mod_set_internal_resolution(8193), 0);
    EXPECT_EQ(psx_mod_internal_resolution_request(), 720);
    // Together with the 720 above, this leaves requests pending for the reset to clear.
    psx_host_enh_request_rewind(100, 4);
    psx_host_enh_reset();
    PsxHostEnhRequests r;
    // Filled with a non-zero pattern first, so any byte that psx_host_enh_requests does not write
    // makes the comparison fail.
    std::memset(&r, 0x55, sizeof r);
    psx_host_enh_requests(&r);
    const PsxHostEnhRequests zero{};
    EXPECT_EQ(std::memcmp(&r, &zero, sizeof r), 0);
}

TEST(NetplayFeatures, FeatureListTextRules) {
    using namespace KestruneV4;
    // An empty list means every feature is wanted. In a longer list the name ends at '=', so
    // "b=o~1" asks for b.
    EXPECT_TRUE(feat_csv_wants("", "x"));
    EXPECT_TRUE(feat_csv_wants("a,b=o~1", "b"));
    EXPECT_FALSE(feat_csv_wants("a,b=o~1", "c"));
    std::string f, o;
    // Splits at the '=' and leaves the option text unparsed, so even "p~" with no value comes
    // through as written.
    feat_token_split("b=o~1+p~", f, o);
    EXPECT_EQ(f, "b");
    EXPECT_EQ(o, "o~1+p~");
    // An empty manager is enough: with no token for f, or options only for g, there is nothing to
    // apply and the call succeeds.
    ModPackageManager m;
    std::string err;
    EXPECT_TRUE(feat_csv_apply_options(m, "p", "f", "", &err));
    EXPECT_TRUE(feat_csv_apply_options(m, "p", "f", "g=x~1", &err));
    // Malformed because there is no option name before the '~'. The "++" below fails for the empty
    // item between the two signs.
    EXPECT_FALSE(feat_csv_apply_options(m, "p", "f", "f=~1", &err));
    EXPECT_EQ(err, "p/f: malformed option in netplay mod plan");
    EXPECT_FALSE(feat_csv_apply_options(m, "p", "f", "f=a~1++b~2", &err));
    // A token without options does not end the search.
    EXPECT_FALSE(feat_csv_apply_options(m, "p", "f", "f,f=~1", &err));
}

TEST(NetplayProfile, RegistrationRulesAndContentIdentity) {
    // 64 hex digits and the terminating NUL.
    char out[65];
    EXPECT_EQ(psx_mod_netplay_content_identity("xyz", out), 0);
    ASSERT_EQ(psx_mod_netplay_content_identity(std::string(64, 'A').c_str(), out), 1);
    EXPECT_EQ(std::string(out), std::string(64, 'a')) << "without a profile the fingerprint itself, lower-cased";
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'b').c_str()), 0) << "no settings package";

    PSXModNetplayProfile bad{};
    bad.title = "sim";
    bad.version = "1";
    // 8 is bit 3, outside the aspects 0 to 2 that the masks in these tests use. Each bad field is
    // put right before the next is broken, so every refusal has a single cause.
    bad.aspect_mask = 8;
    EXPECT_EQ(psx_mod_register_netplay_profile(&bad), 0);
    bad.aspect_mask = 1;
    const std::string long_version(64, 'v');
    bad.version = long_version.c_str();
    EXPECT_EQ(psx_mod_register_netplay_profile(&bad), 0) << "a version of 64 characters";
    bad.version = "1";
    bad.renderer_option = "r";
    bad.renderer_value = "on";
    EXPECT_EQ(psx_mod_register_netplay_profile(&bad), 0) << "a renderer option needs a renderer and settings";
    EXPECT_EQ(psx_mod_netplay_session_id(77), 77u) << "without a profile the seed itself";
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1);
    // Static because the registration outlives this test. Every check that expects no profile has
    // to come before it is registered below.
    static PSXModNetplayProfile p{};
    p.title = "sim";
    p.version = "1.0";
    // Binary 110 allows aspects 1 and 2. The selection starts at 1, the lowest allowed, and 0 is
    // refused.
    p.aspect_mask = 6;
    p.settings_package = "pkg";
    p.settings_feature = "f";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // An exact copy at another address is refused, while the same address again is accepted: the
    // object is what counts, not its contents.
    PSXModNetplayProfile other = p;
    EXPECT_EQ(psx_mod_register_netplay_profile(&other), 0);
    EXPECT_EQ(psx_mod_netplay_aspect(), 1);
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0);
    EXPECT_EQ(psx_mod_netplay_set_aspect(2), 1);
    // The same call was refused above. It works now because the profile names a settings package.
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'B').c_str()), 1);
    char a[65], b[65];
    ASSERT_EQ(psx_mod_netplay_content_identity("", a), 1);
    // Clearing the options identity is the only change between a and b, so it must account for the
    // difference.
    psx_mod_netplay_set_options_identity("");
    ASSERT_EQ(psx_mod_netplay_content_identity("", b), 1);
    EXPECT_EQ(std::strlen(a), 64u);
    EXPECT_STRNE(a, b) << "the options identity is part of the content identity";

    // Aspect 2 now: the identity and the session id follow the aspect.
    char c[65];
    // b was made with aspect 2 selected. Only the aspect changes before c is made.
    ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity("", c), 1);
    EXPECT_STRNE(b, c) << "the selected aspect is part of the content identity";
    // Works out the expected session id separately: 32-bit FNV-1a over the version text "1.0",
    // then over the selected aspect 1, XORed with the seed. The title is not part of it.
    uint32_t fnv = 0x811C9DC5u;
    for (char ch : std::string("1.0")) fnv = (fnv ^ uint8_t(ch)) * 16777619u;
    fnv = (fnv ^ 1u) * 16777619u;
    EXPECT_EQ(psx_mod_netplay_session_id(0x1234u), 0x1234u ^ fnv);
    // The argument is only a fallback for when no profile is registered.
    EXPECT_STREQ(psx_mod_netplay_version("x"), "1.0");
    EXPECT_EQ(psx_mod_netplay_requires_texture_banks(), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1) << "no texture banks required";
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0) << "no session is active";
}

TEST(NetplayViewFeatures, OnlyFeaturesWhosePluginsAllHaveANetplayRole) {
    using namespace KestruneV4;
    // One feature for each rule. b/v has a view plugin and an input plugin and qualifies. a/mixed
    // has a plugin with neither role, c/w also writes, and d/x belongs to a package with a derived
    // disc, so those three are left out.
    ModResolution plan;
    auto plugin = [](const char* pkg, const char* feat, bool view, bool input) {
        ModResolution::Plugin p;
        p.package_id = pkg;
        p.feature_id = feat;
        p.local_view = view;
        p.input = input;
        return p;
    };
    plan.plugins = {plugin("b", "v", true, false), plugin("b", "v", false, true), plugin("a", "mixed", true, false),
                    plugin("a", "mixed", false, false), plugin("c", "w", true, false), plugin("d", "x", true, false)};
    plan.writes.resize(1);
    plan.writes[0].package_id = "c";
    plan.writes[0].feature_id = "w";
    plan.derived_discs.resize(1);
    // Only the package is named, so a derived disc rules out d/x without naming the feature.
    plan.derived_discs[0].package_id = "d";
    EXPECT_EQ(mod_runtime_netplay_view_features(plan), std::vector<std::string>{"b/v"});
    // Swaps the two a/mixed plugins so the one without a role comes first. A check that looked
    // only at the first or the last plugin would fail one of the two orders.
    std::swap(plan.plugins[2], plan.plugins[3]);
    EXPECT_EQ(mod_runtime_netplay_view_features(plan), std::vector<std::string>{"b/v"}) << "in either order";
}
