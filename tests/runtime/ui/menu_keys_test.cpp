// The one rule of keys for every menu, strip, question and box, on the key
// rows of the save-state menu (the richest: a second action with Shift).
#include <gtest/gtest.h>

#include "ui/menu_keys.h"

namespace {

const PsxMenuKey kRows[] = {
    {PSX_SC_RETURN, 0, PSX_MENU_CONFIRM},         {PSX_SC_L, 0, PSX_MENU_CONFIRM},
    {PSX_SC_RETURN, PSX_MENU_SHIFT, PSX_MENU_SECOND}, {PSX_SC_ESCAPE, 0, PSX_MENU_CANCEL},
};

// SDL's modifier bits as the key events carry them.
constexpr uint32_t kLShift = 0x0001, kRShift = 0x0002, kLCtrl = 0x0040, kRCtrl = 0x0080, kLAlt = 0x0100,
                   kRAlt = 0x0200, kLGui = 0x0400, kRGui = 0x0800, kNum = 0x1000, kCaps = 0x2000, kAltGr = 0x4000;

TEST(MenuKeyRule, ConfirmsOnlyOnItsOwnPressWithTheModifiersItsRowNames) {
    const struct {
        const char* name;
        int scancode;
        uint32_t mods;
        bool repeat;
        PsxMenuAnswer answer;
    } cases[] = {
        {"Return alone", PSX_SC_RETURN, 0, false, PSX_MENU_CONFIRM},
        {"Return with Num Lock and Caps Lock on (locks, not keys held)", PSX_SC_RETURN, kNum | kCaps, false,
         PSX_MENU_CONFIRM},
        {"a held Return's repeat", PSX_SC_RETURN, 0, true, PSX_MENU_NONE},
        {"Shift+Return: the second action", PSX_SC_RETURN, kLShift, false, PSX_MENU_SECOND},
        {"right Shift+Return: the same", PSX_SC_RETURN, kRShift, false, PSX_MENU_SECOND},
        {"both Shifts+Return: the same", PSX_SC_RETURN, kLShift | kRShift, false, PSX_MENU_SECOND},
        {"Shift+Alt+Return", PSX_SC_RETURN, kLShift | kLAlt, false, PSX_MENU_NONE},
        {"L alone", PSX_SC_L, 0, false, PSX_MENU_CONFIRM},
        {"Escape", PSX_SC_ESCAPE, 0, false, PSX_MENU_CANCEL},
        {"a held Escape's repeat", PSX_SC_ESCAPE, 0, true, PSX_MENU_NONE},
        {"a key it does not take", PSX_SC_SPACE, 0, false, PSX_MENU_NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_menu_answer(kRows, 4, c.scancode, c.mods, c.repeat), c.answer) << c.name;
}

// Every modifier held, the left key and the right one alike: a confirm with
// it confirms nothing, Shift's second action with it is none either (only
// Shift is its row's), and Escape cancels whatever is held.
TEST(MenuKeyRule, EachModifierHeldLeftOrRightTakesTheConfirmAwayAndLeavesTheCancel) {
    const struct {
        const char* name;
        uint32_t bit;
    } held[] = {
        {"left Ctrl", kLCtrl}, {"right Ctrl", kRCtrl}, {"left Alt", kLAlt},  {"right Alt", kRAlt},
        {"left Super", kLGui}, {"right Super", kRGui}, {"AltGr", kAltGr},
    };
    for (const auto& m : held) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(psx_menu_answer(kRows, 4, PSX_SC_RETURN, m.bit, false), PSX_MENU_NONE);
        EXPECT_EQ(psx_menu_answer(kRows, 4, PSX_SC_L, m.bit, false), PSX_MENU_NONE);
        EXPECT_EQ(psx_menu_answer(kRows, 4, PSX_SC_RETURN, kLShift | m.bit, false), PSX_MENU_NONE);
        EXPECT_EQ(psx_menu_answer(kRows, 4, PSX_SC_RETURN, kRShift | m.bit, false), PSX_MENU_NONE);
        EXPECT_EQ(psx_menu_answer(kRows, 4, PSX_SC_ESCAPE, m.bit, false), PSX_MENU_CANCEL);
        EXPECT_EQ(psx_menu_answer(kRows, 4, PSX_SC_RETURN, m.bit | kNum | kCaps, false), PSX_MENU_NONE);
    }
    for (const uint32_t shift : {kLShift, kRShift}) {
        SCOPED_TRACE(shift == kLShift ? "left Shift" : "right Shift");
        EXPECT_EQ(psx_menu_answer(kRows, 4, PSX_SC_L, shift, false), PSX_MENU_NONE) << "L's row names no Shift";
        EXPECT_EQ(psx_menu_answer(kRows, 4, PSX_SC_ESCAPE, shift, false), PSX_MENU_CANCEL);
    }
}

TEST(MenuKeyRule, ASurfaceCountsEveryPressAndEachAnswer) {
    PsxMenuSurface s{.id = "rule_test", .window = "game", .kind = "menu", .keys = kRows, .key_count = 4};
    EXPECT_EQ(psx_menu_key(s, PSX_SC_RETURN, kLAlt, false), PSX_MENU_NONE);
    EXPECT_EQ(psx_menu_key(s, PSX_SC_RETURN, 0, false), PSX_MENU_CONFIRM);
    EXPECT_EQ(psx_menu_key(s, PSX_SC_RETURN, kLShift, false), PSX_MENU_SECOND);
    EXPECT_EQ(psx_menu_key(s, PSX_SC_ESCAPE, 0, false), PSX_MENU_CANCEL);
    psx_menu_note(s, PSX_MENU_CONFIRM);  // a controller's South button
    EXPECT_EQ(s.presses.load(), 4u);
    EXPECT_EQ(s.confirms.load(), 2u);
    EXPECT_EQ(s.seconds.load(), 1u);
    EXPECT_EQ(s.cancels.load(), 1u);
}

}  // namespace
