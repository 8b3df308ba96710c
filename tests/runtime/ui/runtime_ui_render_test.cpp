/*
 * Draws the runtime menu into memory with the software renderer and checks the pixels. Two tests
 * compare whole pictures with stored golden images; the others check single pixels, glyph bits and
 * theme lookups against worked-out values. Scene supplies the same small menu each time, with
 * fixed values from get_value, and the renderer draws over whatever the buffer already holds, so
 * each test fills its buffer first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recomp_runtime_ui.h"
#include "tests/support/golden_png.h"
#include "ui/font5x7.h"
#include "ui/launcher_theme.h"

namespace {

int get_value(void*, const RecompRuntimeUiItem* it, int* out) {
    *out = it->kind == RECOMP_RUNTIME_UI_INTEGER ? 3 : 1;
    // Values depend on the kind alone, 3 for an integer and 1 for the rest, so the golden pictures
    // have the same contents on each run.
    return 1;
}

const char* const kModes[] = {"Windowed", "Borderless", "Exclusive"};

RecompRuntimeUiItem make(const char* id, const char* section, const char* label, const char* help, uint32_t kind) {
    RecompRuntimeUiItem it{};
    it.id = id;
    it.section = section;
    it.label = label;
    it.help = help;
    it.kind = kind;
    it.max = 8;
    it.min = 0;
    return it;
}

// A four-item menu with a choice, an integer, a toggle in a folder and an action.
struct Scene {
    std::vector<RecompRuntimeUiItem> items;
    RecompRuntimeUi* ui;
    Scene() {
        items.push_back(make("display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", 2));
        items.back().choices = kModes;
        items.back().choice_count = 3;
        items.push_back(make("graphics.scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", 1));
        items.push_back(make("graphics.more", "Graphics/Advanced", "Dither", nullptr, 0));
        items.push_back(make("system.quit", "System", "Quit game", "Close the game. Press twice.", 3));
        RecompRuntimeUiDesc d{};
        d.title = "Game menu";
        d.subtitle = "Mounted: Disc 1";
        // Taken only after the last push_back, since a growing vector may move its items and leave
        // this pointer dangling.
        d.items = items.data();
        d.item_count = items.size();
        d.get_value = get_value;
        d.theme = "psx";
        ui = recomp_runtime_ui_create(&d);
    }
    ~Scene() { recomp_runtime_ui_destroy(ui); }
};

// A checker pattern stands for the game picture behind the menu.
std::vector<uint32_t> game_picture(int w, int h) {
    // One 32-bit ARGB word per pixel and no padding between rows, hence the pitch of width * 4
    // passed to the renderer.
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[size_t(y) * size_t(w) + size_t(x)] = ((x / 16 + y / 16) & 1) ? 0xFF806040u : 0xFF204080u;
    return px;
}

TEST(RuntimeUiRender, MenuPageMatchesGolden) {
    Scene s;
    recomp_runtime_ui_open_section(s.ui, "Graphics");
    recomp_runtime_ui_set_status(s.ui, "Saved");
    auto px = game_picture(640, 480);
    recomp_runtime_ui_render_argb8888(s.ui, px.data(), 640, 480, 640 * 4);
    expect_golden(UI_GOLDEN_DIR "/menu_graphics_640x480.png", px.data(), 640, 480);
}

TEST(RuntimeUiRender, SectionListAndToastMatchGolden) {
    Scene s;
    recomp_runtime_ui_open(s.ui);
    // The toast also exercises the hard cases of the font: a line break, lower case, the two UTF-8
    // bytes of an accented letter, and '~'.
    recomp_runtime_ui_set_toast(s.ui, "Disc changed", "Disc 2 is in the tray\nlower case and caf\xc3\xa9 ~");
    auto px = game_picture(320, 240);
    recomp_runtime_ui_render_argb8888(s.ui, px.data(), 320, 240, 320 * 4);
    expect_golden(UI_GOLDEN_DIR "/menu_sections_toast_320x240.png", px.data(), 320, 240);
}

TEST(RuntimeUiRender, PanelGeometryAndBackdrop) {
    Scene s;
    recomp_runtime_ui_open(s.ui);
    const uint32_t game = 0xFF808080u;
    std::vector<uint32_t> px(640 * 480, game);
    recomp_runtime_ui_render_argb8888(s.ui, px.data(), 640, 480, 640 * 4);
    const uint32_t accent = launcher_theme_rgb(launcher_theme_by_name("psx"), 10) | 0xFF000000u;
    // s = 2: panel 488 wide at x 76, outlined in the accent colour from y 12.
    EXPECT_EQ(px[12 * 640 + 76], accent);
    // The panel is centred, (640 - 488) / 2 = 76, so its last column is 76 + 487 = 563.
    EXPECT_EQ(px[12 * 640 + 76 + 487], accent);
    EXPECT_NE(px[12 * 640 + 75], accent);
    // A pixel outside the panel keeps 255 - 130 = 125 parts of 255: 128 * 125 / 255 = 62 in
    // integers. The factor 0x010101 copies that grey into all three channels.
    EXPECT_EQ(px[5 * 640 + 10], 0xFF000000u | (0x80u * 125 / 255) * 0x010101u);  // default dim: alpha 130

    // Level 0 leaves the grey at 0x80, while level 1 still lets 128 * 34 / 255 = 17 through, so
    // full dimming is not black.
    for (const auto& c : {std::pair<float, uint32_t>{0.0f, 0x80u}, {1.0f, 0x80u * 34 / 255}}) {
        // The picture starts with alpha 0, so the check below also shows that the renderer makes
        // each dimmed pixel opaque.
        std::vector<uint32_t> img(640 * 480, 0x00808080u);
        recomp_runtime_ui_set_backdrop(s.ui, c.first, 1.0f);
        recomp_runtime_ui_render_argb8888(s.ui, img.data(), 640, 480, 640 * 4);
        EXPECT_EQ(img[0], 0xFF000000u | c.second * 0x010101u) << c.first;
    }
    // A pitch below 4 x width draws nothing.
    std::vector<uint32_t> img(100 * 100, 7);
    recomp_runtime_ui_render_argb8888(s.ui, img.data(), 100, 100, 399);
    EXPECT_EQ(img[0], 7u);
}

TEST(RuntimeUiRender, FontFallbacksAndCase) {
    EXPECT_EQ(font5x7_glyph('a'), font5x7_glyph('A'));
    const uint64_t question = font5x7_glyph('?');
    const uint64_t fallback = font5x7_glyph('~');
    EXPECT_NE(question, fallback);
    // Punctuation and control codes without a glyph of their own share the one that '~' gets.
    for (unsigned char c : std::vector<unsigned char>{'"', '$', '&', '*', ';', '@', '\\', '^', '{', 0x01}) EXPECT_EQ(font5x7_glyph(c), fallback) << int(c);
    // A space is an empty glyph and must not turn into the visible fallback.
    EXPECT_EQ(font5x7_glyph(' '), 0u);
    // A: 01110, 10001, 10001, 11111, 10001, 10001, 10001
    EXPECT_EQ(font5x7_glyph('A') & 31, 0b01110u);
    // Rows are packed five bits each with the top row lowest, so the fourth row, the bar of the A,
    // starts at bit 15.
    EXPECT_EQ((font5x7_glyph('A') >> 15) & 31, 0b11111u);
}

TEST(RuntimeUiRender, ThemeNames) {
    const LauncherTheme psx = launcher_theme_by_name("psx");
    const LauncherTheme fallback = launcher_theme_by_name(nullptr);
    auto same = [](const LauncherTheme& a, const LauncherTheme& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    EXPECT_TRUE(same(launcher_theme_by_name("PSX"), psx));
    // Names match as if only their first two letters counted, in either case: "ps2" finds psx and
    // "Genesis" finds ge.
    EXPECT_TRUE(same(launcher_theme_by_name("ps2"), psx));
    EXPECT_TRUE(same(launcher_theme_by_name("Genesis"), launcher_theme_by_name("ge")));
    EXPECT_TRUE(same(launcher_theme_by_name("GBx"), launcher_theme_by_name("gb")));
    // A name that matches no theme gets the same default as a null name.
    EXPECT_TRUE(same(launcher_theme_by_name("snes"), fallback));
    EXPECT_EQ(fallback.flag, 1u);
    EXPECT_EQ(psx.flag, 0u);
}

}  // namespace
