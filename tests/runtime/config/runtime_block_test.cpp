/*
 * Checks how game.toml text becomes a RuntimeConfig and what happens to values that do not fit.
 * Text goes through parse(), which hands the TOML library's result to parse_runtime_block;
 * error_of() wraps that and turns an exception into its message. Bad input has different outcomes,
 * kept apart here: some settings abort the parse with an exact text, some are clamped, and
 * fov_scale is reported on stderr and replaced by 1.0. The aspect ratio and resolution parsers are
 * also called directly, with inputs at the edges of their syntax.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "config/ir_presets.h"
#include "config/runtime_config.h"

using KestruneV4::RuntimeConfig;

namespace {

// The stream is a named variable because toml::parse takes it by non-const reference. The name
// "game.toml" only labels the library's error positions; nothing is opened under it. Relative
// paths are joined to the root, so "cards" with the default root becomes /project/cards.
RuntimeConfig parse(const std::string& text, const std::filesystem::path& root = "/project") {
    std::istringstream in(text);
    return KestruneV4::parse_runtime_block(toml::parse(in, "game.toml"), root);
}

// An empty result means the text was accepted, since the parsed config is dropped and only what()
// is kept. The TOML library's syntax errors derive from std::exception too, so a mistyped row
// shows up as a wrong message instead of an uncaught exception.
std::string error_of(const std::string& text) {
    try {
        parse(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(RuntimeBlock, RefusalsCarryTheirExactTexts) {
    struct Case {
        const char* toml;
        // The full text is compared, so rewording a message in the parser breaks its row here.
        // What is echoed differs by key: controller = "Analog" comes back lowercased as 'analog',
        // while renderer = "OpenGL" comes back as written.
        const char* message;
    };
    // Many numeric rows sit one step outside a limit: 65536 for a port that ends at 65535, 29 for
    // a buffer that starts at 30. overlay_region_floor takes a number or a string read as hex
    // without a prefix, so "FFFF" is 0x0000FFFF, just below 0x10000; 4294967296 is 2^32, needs
    // more than 32 bits and is echoed in decimal. A gate address of 0x80000002 is refused without
    // a size, which fits a default size of 4, as the address is only 2-byte aligned.
    const Case cases[] = {
        {"[runtime]\ndebug_port = 65536", "[runtime] debug_port out of range (0..65535): 65536"},
        {"[runtime]\ndebug_port = -1", "[runtime] debug_port out of range (0..65535): -1"},
        {"[runtime]\ncontroller = \"Analog\"", "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"[runtime]\ninstant_max_per_frame = 0", "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime]\nwarm_cd_routes = []", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [1]", "[[runtime.warm_cd_routes]] entries must be tables"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1", "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[[runtime.warm_cd_routes]]\narm_lba = -1\nlbas = [1]",
         "[[runtime.warm_cd_routes]] entry 0 arm_lba out of range: -1"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = []", "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2147483648]",
         "[[runtime.warm_cd_routes]] entry 0 LBA out of range: 2147483648"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [1]\ninstant_max_per_frame = 4097",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [5, 6]\n[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [5]",
         "[[runtime.warm_cd_routes]] entry 1 duplicates route arm 1 / first LBA 5"},
        {"[runtime.warm_cd_route]\nlbas = [1]", "[runtime.warm_cd_route] arm_lba and lbas are required"},
        {"[runtime]\noverlay_capture_persist_dir = \"/abs\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"C:x\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"\\\\x\"", "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"a/../b\"",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"",
         "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"[runtime]\noverlay_region_floor = 0x800000",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x00800000"},
        {"[runtime]\noverlay_region_floor = \"FFFF\"",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 0x0000FFFF"},
        {"[runtime]\noverlay_region_floor = 4294967296",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): 4294967296"},
        {"[tembrel_timing]\nextra_late = 61", "[tembrel_timing] extra_late out of range (0..60): 61"},
        {"[timing]\nguest_cycle_scale = 65", "[timing] guest_cycle_scale must be 1..64"},
        {"[timing]\nguest_cycle_scale_gate = [{addr=0,value=0},{addr=0,value=0},{addr=0,value=0},{addr=0,value=0},"
         "{addr=0,value=0},{addr=0,value=0},{addr=0,value=0},{addr=0,value=0},{addr=0,value=0}]",
         "[timing] guest_cycle_scale_gate: at most 8 predicates"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0, value = -1}",
         "[timing] guest_cycle_scale_gate: value must be 0..0xFFFFFFFF"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x80000002, value = 0}",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0, value = 0, size = 3}",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[timing]\nguest_cycle_scale_gate = {addr = 0x00800000, value = 0}",
         "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4"},
        {"[video]\nsupersampling = 33", "[video] supersampling out of range (1..32): 33"},
        {"[video]\ndepth24_trailing_margin = 65", "[video] depth24_trailing_margin out of range (0..64): 65"},
        {"[video]\ninternal_resolution = \"1080i\"",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a number of lines"},
        {"[video]\ninternal_resolution = 1.5",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a number of lines"},
        {"[video]\ndynamic_resolution_min = \"auto\"",
         "[video] dynamic_resolution_min must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines"},
        {"[video]\nresolution_reference_lines = 119", "[video] resolution_reference_lines out of range (120..1024): 119"},
        {"[video]\nmatch_display_max_lines = 239", "[video] match_display_max_lines must be 0 (no cap) or 240..8640: 239"},
        {"[video]\nsupersample_disable_at_lines = 8641", "[video] supersample_disable_at_lines must be 0 or 240..8640: 8641"},
        {"[video]\nwindow_width = 639", "[video] window_width out of range (640..7680): 639"},
        {"[video]\nantialiasing_mode = \"FXAA\"", "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": FXAA"},
        {"[video]\nbloom = 2.5", "[video] bloom out of range (0.0..2.0): 2.5"},
        {"[video]\nsupersample = 0.9995", "[video] supersample out of range (1.0..4.0): 0.9995"},
        {"[video]\ntexture_filtering = \"linear\"", "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": linear"},
        {"[video]\nfmv_filter = \"x\"", "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": x"},
        {"[video]\nrenderer = \"OpenGL\"", "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
        {"[video]\ntexture_lod = \"none\"", "[video] texture_lod must be \"off\" or \"mipmap\": none"},
        {"[video]\nanisotropic_filtering = 17", "[video] anisotropic_filtering must be 1..16: 17"},
        {"[video]\ndithering = \"Fine\"", "[video] dithering must be \"on\", \"fine\" or \"off\": Fine"},
        {"[video]\npgxp_seam = \"x\"", "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""},
        {"[video]\ncrt_filter = \"x\"", "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": x"},
        {"[video]\nfmv_skip_no_xa_hold = 3", "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nframe_generation_method = \"x\"", "[video] frame_generation_method must be \"redraw\"|\"reprojection\": x"},
        {"[video]\nvsync = \"VSync\"", "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": VSync"},
        {"[video]\nframe_interpolation_fps = 60", "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\naspect_ratio = \"5:4\"",
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): 5:4"},
        {"[audio]\nbuffer_ms = 29", "[audio] buffer_ms out of range (30..500): 29"},
        {"[controller]\np1_mode = \"hybrid\"",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. "
         "Use \"analog\" or \"digital\" here."},
        {"[controller]\ndeadzone = 32768", "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\nmultitap_port = 3", "[controller] multitap_port must be 1 or 2, got 3"},
        {"[controller]\ndirect_shortcut = \"Rewind\"",
         "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got 'Rewind'"},
        {"[controller]\ndirect_shortcut = \"rewind\"", "[controller] direct_shortcut needs direct_shortcut_button"},
        {"[controller]\nanti_deadzone = -1", "[controller] anti_deadzone out of range (0..32767): -1"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run lists the failing rows, each with
    // its TOML input. error_of returns a std::string, which makes this a comparison of characters,
    // not of pointers.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.toml), c.message) << c.toml;
}

TEST(RuntimeBlock, DefaultsAndOverrides) {
    // An empty document has no tables, so these are the values a game gets when it configures
    // nothing.
    const auto d = parse("");
    EXPECT_EQ(d.language, "en");
    EXPECT_EQ(d.tembrel_mode, "stock");
    EXPECT_EQ(d.vsync, 1);
    // One number checks both halves of the ratio: 4:3 gives 4 * 10 + 3 = 43.
    EXPECT_EQ(d.aspect_w * 10 + d.aspect_h, 43);
    EXPECT_FALSE(d.has_pad_modes);
    EXPECT_EQ(d.audio_buffer_ms, 180);

    // Several rules meet in this document. The language entry with an empty code is dropped, so
    // three entries become two. "..x/y" is accepted because its first component merely starts with
    // two dots, unlike the real ".." in the refused "a/../b". The two routes share arm_lba 1 but
    // differ in their first LBA, 5 against 6, so they are not duplicates.
    auto r = parse("[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n"
                   "languages = [{code = \"en\"}, {code = \"\", label = \"x\"}, {code = \"fr\", label = \"Français\"}]\n"
                   "[runtime]\nlanguage = \"it\"\ncontroller = \"DualShock\"\nmemcard_dir = \"cards\"\n"
                   "overlay_autocompile_cmd = \"\"\noverlay_region_floor = \"0x80010000\"\n"
                   "overlay_capture_persist_dir = \"..x/y\"\n"
                   "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [5]\n[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [6]\n");
    // The language in [runtime] wins over both keys in [localization]. Between those two, default
    // wins over language, as the "de" check below shows.
    EXPECT_EQ(r.language, "it");
    // ASSERT ends the test on a wrong size, because the next line indexes the vector. The first
    // entry has no label and takes its code instead.
    ASSERT_EQ(r.languages.size(), 2u);
    EXPECT_EQ(r.languages[0].label, "en");
    EXPECT_EQ(r.controller, "dualshock");
    EXPECT_EQ(r.memcard_dir, std::filesystem::path("/project/cards"));
    EXPECT_FALSE(r.has_overlay_autocompile_cmd);
    // The stored value keeps its KSEG0 prefix. Its physical part is 0x10000, the lowest floor the
    // range allows.
    EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
    EXPECT_EQ(r.warm_cd_routes.size(), 2u);
    EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32u);
    EXPECT_EQ(parse("[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n").language, "de");
    // A plain string where a table belongs surfaces as the library's own toml::type_error, unlike
    // a non-table route entry, which gets a message of its own.
    EXPECT_THROW(parse("[localization]\nlanguages = [\"en\"]\n"), toml::type_error);

    // A gate may be a single inline table instead of an array and then counts as a list of one.
    // 0xA01FFFFC is the KSEG1 view of physical 0x1FFFFC, the last aligned word of 2 MiB of main
    // RAM.
    r = parse("[tembrel_timing]\nmode = \"MEDIUM\"\n[timing]\nguest_cycle_scale = 64\n"
              "guest_cycle_scale_gate = {addr = 0xA01FFFFC, value = 3, size = 1}\n");
    EXPECT_TRUE(r.has_tembrel_timing);
    EXPECT_EQ(r.tembrel_mode, "medium");
    ASSERT_EQ(r.guest_cycle_scale_gate.size(), 1u);
    // The mask defaults to the full 32 bits, even though this predicate reads a single byte.
    EXPECT_EQ(r.guest_cycle_scale_gate[0].mask, 0xFFFFFFFFu);
    // The bare table header is enough to raise the flag; no key has to follow it.
    EXPECT_TRUE(parse("[tembrel_timing]\n").has_tembrel_timing);
}

TEST(RuntimeBlock, VideoValues) {
    // Whole numbers are accepted where a fraction may stand (bloom = 2, pgxp_tolerance = 1). The
    // reverse fails: anisotropic_filtering = 2.0 throws at the end of this test.
    auto r = parse("[video]\ninternal_resolution = \"4K\"\ndynamic_resolution_min = \"display\"\nsupersample = 1.2506\n"
                   "scanline_strength = 1.5\npgxp_tolerance = 1\ndithering = \"scaled\"\nvsync = \"adaptive\"\n"
                   "renderer = \"vulkan\"\naspect_ratio = \" 16:9\"\npost_shader = \"fx/crt.glsl\"\nbloom = 2\n");
    EXPECT_EQ(r.internal_resolution, 2160);
    // Sizes that are not a line count are negative, display as -1 and auto as -2, so they cannot
    // be mistaken for a number of lines.
    EXPECT_EQ(r.dynamic_resolution_min, -1);
    // The factor is kept in thousandths and rounded to the nearest: 1.2506 becomes 1251 here, and
    // 1.2504 becomes 1250 further down.
    EXPECT_EQ(r.supersample_milli, 1251);
    // A strength of 1.5 is quietly clamped to 1.0, whereas bloom beyond its limit is refused with
    // an error.
    EXPECT_EQ(r.scanline_strength, 1.0);
    EXPECT_EQ(r.pgxp_tolerance, 1.0);
    EXPECT_TRUE(r.has_pgxp_tolerance);
    EXPECT_EQ(r.dithering, 1);
    EXPECT_EQ(r.vsync, -1);
    EXPECT_EQ(r.renderer, 2);
    // Selecting Vulkan as the renderer does not switch on offer_vulkan; the one does not imply the
    // other.
    EXPECT_FALSE(r.offer_vulkan);
    EXPECT_EQ(r.aspect_w, 16);
    EXPECT_EQ(r.post_shader, std::filesystem::path("/project/fx/crt.glsl"));
    EXPECT_EQ(parse("[video]\nsupersample = 4\n").supersample_milli, 4000);
    EXPECT_EQ(parse("[video]\nsupersample = 1.2504\n").supersample_milli, 1250);
    EXPECT_EQ(parse("[video]\ninternal_resolution = 1080\n").internal_resolution, 1080);
    EXPECT_EQ(parse("[video]\ninternal_resolution = \"auto\"\n").internal_resolution, -2);
    EXPECT_THROW(parse("[video]\nanisotropic_filtering = 2.0\n"), toml::type_error);
}

// The field-of-view scale comes from the one reading of game.toml; a bad
// value is reported and the faithful 1.0 kept.
TEST(RuntimeBlock, FovScale) {
    struct Case {
        const char* toml;
        double scale;
        const char* report;  // empty: none
    };
    // The upper limit is inclusive, so 8.0 passes, while zero is already outside. nan compares
    // false with every number, so a check that only refused values <= 0 or > 8 would let it
    // through.
    const Case cases[] = {
        {"[video]\nfov_scale = 1.5\n", 1.5, ""},
        {"[video]\nfov_scale = 2\n", 2.0, ""},
        {"[video]\nfov_scale = 8.0\n", 8.0, ""},
        {"[video]\nother = 1\n", 1.0, ""},
        {"[audio]\nbuffer_ms = 100\n", 1.0, ""},
        {"[video]\nfov_scale = 9\n", 1.0, "kestrune: [video] fov_scale ignored (must be > 0 and <= 8); using 1.0 (faithful)\n"},
        {"[video]\nfov_scale = 0.0\n", 1.0, "kestrune: [video] fov_scale ignored (must be > 0 and <= 8); using 1.0 (faithful)\n"},
        {"[video]\nfov_scale = nan\n", 1.0, "kestrune: [video] fov_scale ignored (must be > 0 and <= 8); using 1.0 (faithful)\n"},
        {"[video]\nfov_scale = \"wide\"\n", 1.0, "kestrune: [video] fov_scale ignored (must be a number); using 1.0 (faithful)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toml);
        // Capture has to start before the parse, since the report is printed while the config is
        // read. For accepted or absent values the captured text must be empty, which shows they
        // print nothing.
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse(c.toml).fov_scale, c.scale);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report);
    }
}

TEST(RuntimeBlock, AspectRatioAndResolutionSyntax) {
    int32_t w = 0, h = 0;
    // Both limits are inclusive, and a blank is tolerated in front of either number.
    for (const char* ok : {"16:9", "21:9", "32:9", "4:3", " 16:9", "16: 9"})
        EXPECT_TRUE(KestruneV4::parse_aspect_ratio(ok, &w, &h)) << ok;
    // 33:9 is about 3.67, just over the 3.56 of 32:9. 100:75 equals 4:3 exactly and is still
    // refused, so meeting the ratio limits is not enough. A blank before the colon or at the end
    // is refused as well.
    for (const char* bad : {"5:4", "33:9", "0:1", "100:75", "16:", ":9", "16:9:1", "16 :9", "16:9 "})
        EXPECT_FALSE(KestruneV4::parse_aspect_ratio(bad, &w, &h)) << bad;
    int32_t v = 0;
    EXPECT_TRUE(psx_ir_parse("NATIVE", &v));
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(psx_ir_parse("1080P", &v));
    EXPECT_EQ(v, 1080);
    // "1" is refused although "native" yields 1, so that value is reachable by name but not by
    // number. The last entry does not fit an int32_t and must fail instead of wrapping to some
    // valid count.
    for (const char* bad : {"", "0", "1", "8641", "1080 ", "+720", "99999999999999"})
        EXPECT_FALSE(psx_ir_parse(bad, &v)) << bad;
    EXPECT_FALSE(psx_ir_parse(nullptr, &v));
}

TEST(RuntimeBlock, ControllerPadModes) {
    // Port 1 names no mode and follows default_analog = false, giving 2 for digital; port 2 names
    // its own and gets 1 for analog. The empty p1_device counts as not set.
    auto r = parse("[controller]\ndefault_analog = false\np2_mode = \"analog\"\np1_device = \"\"\nmultitap_port = 2\n"
                   "direct_shortcut_button = \"L3\"\n");
    EXPECT_EQ(r.pad_mode_p1, 2);
    EXPECT_EQ(r.pad_mode_p2, 1);
    EXPECT_TRUE(r.has_pad_modes);
    EXPECT_FALSE(r.has_p1_device);
    EXPECT_TRUE(r.has_multitap_port);
    // A button without a direct_shortcut is dropped without an error, while a shortcut without its
    // button is refused.
    EXPECT_EQ(r.direct_shortcut_button, "");
    // "dualshock" is accepted as another word for analog.
    EXPECT_EQ(parse("[controller]\np1_mode = \"dualshock\"\n").pad_mode_p1, 1);
}
