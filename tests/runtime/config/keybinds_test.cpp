#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

#include "config_test_util.h"
#include "tests/support/fifo_feeder.h"
#include "tests/support/keybinds_state.h"
#include "psx_keybinds.h"

namespace {

// The file's keys, in the pad's order.
const char* const kButtonNames[] = {
    "up", "down", "left", "right", "cross", "circle", "square", "triangle",
    "l1", "r1", "l2", "r2", "l3", "r3", "start", "select",
    "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right",
};

class KeybindsTest : public ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        for (unsigned p = 1; p <= 5; ++p) keybinds_reset_player(p);
        for (unsigned c = 1; c < 518; ++c) psx_keybinds_release_control(1, c);
        std::memset(keys_, 0, sizeof keys_);
    }
    bool keys_[512];
};

}  // namespace

TEST_F(KeybindsTest, MissingFileIsWrittenWithDefaults) {
    ASSERT_EQ(psx_keybinds_init((dir_ / "input.ini").c_str()), 1);
    const std::string text = read(dir_ / "keybinds.ini");
    EXPECT_EQ(text.rfind("# Kestrune Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    const std::string player1 =
        "[player1]\n"
        "up        = Up\ndown      = Down\nleft      = Left\nright     = Right\n"
        "cross     = X\ncircle    = S\nsquare    = Z\ntriangle  = A\n"
        "l1        = Q\nr1        = W\nl2        = E\nr2        = R\nl3        = T\nr3        = Y\n"
        "start     = Return\nselect    = Right Shift\n"
        "ls_up     = Up\nls_down   = Down\nls_left   = Left\nls_right  = Right\n"
        "rs_up     = None\nrs_down   = None\nrs_left   = None\nrs_right  = None\n\n";
    EXPECT_NE(text.find("\n\n" + player1 + "[player2]\n"), std::string::npos);
    EXPECT_NE(text.find("[player5]\n"), std::string::npos);
}

// A keybinds file that cannot be read, or a FIFO in its place, is left as
// it is: not opened (a FIFO would block) and not replaced by the defaults.
TEST_F(KeybindsTest, AnUnreadableFileIsNeverReplaced) {
    psx_test::FifoFeeder fifo(dir_ / "keybinds.ini", "[player1]\ncross = C\n");
    ASSERT_TRUE(fifo.made());
    ASSERT_EQ(psx_keybinds_init(dir_.c_str()), 1);
    EXPECT_FALSE(fifo.opened());
    EXPECT_EQ(std::filesystem::status(dir_ / "keybinds.ini").type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 27);  // the default map
    if (::geteuid() != 0) {
        std::filesystem::remove(dir_ / "keybinds.ini");
        write("keybinds.ini", "[player1]\ncross = C\n");
        std::filesystem::permissions(dir_ / "keybinds.ini", std::filesystem::perms::none);
        psx_keybinds_init(dir_.c_str());
        std::filesystem::permissions(dir_ / "keybinds.ini", std::filesystem::perms::owner_read);
        EXPECT_EQ(read(dir_ / "keybinds.ini"), "[player1]\ncross = C\n");
    }
}

TEST_F(KeybindsTest, LoadsPrimaryAndAlternateBindings) {
    write("keybinds.ini",
          "[player1]\ncross = X, Mouse1\ncircle = enter\n[Player2]\ncross = C\n"
          "[player3]\n" + [] {
              std::string s;
              for (const char* name : kButtonNames) s += std::string(name) + " = None\n";
              return s;
          }() + "[player4]\ncross = D\n[player5]\ncross = E\n[player6]\ncircle = F\n[player0]\ncircle = G\n");
    psx_keybinds_init(dir_.c_str());
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 27);
    EXPECT_EQ(psx_keybinds_get_button(4, 4), 7);
    EXPECT_EQ(psx_keybinds_get_button(5, 4), 8);  // the last player's section is read too
    for (unsigned p : {2u, 4u, 5u}) EXPECT_EQ(psx_keybinds_get_button(p, 5), 22) << "player " << p;  // no player 6 or 0
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 513);
    EXPECT_EQ(psx_keybinds_get_button(1, 5), 40);
    EXPECT_EQ(psx_keybinds_get_button(2, 4), 27);  // [Player2] is not a player section
    EXPECT_EQ(psx_keybinds_get_button(3, 0), 82);  // all unbound comes back as the default map

    write("keybinds.ini", "[player1]\ncross = C\n");
    psx_keybinds_init((dir_ / "keybinds.ini").c_str());
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 6);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 0);
}

TEST_F(KeybindsTest, PadWordAndSticks) {
    keys_[27] = true;  // X: cross
    keys_[80] = true;  // Left: d-pad left and left stick left
    keys_[79] = true;  // Right
    EXPECT_EQ(psx_keybinds_pad_word(keys_, 1), uint16_t(0xFFFF & ~0x4000 & ~0x0080 & ~0x0020));
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    psx_keybinds_sticks(keys_, 1, sticks);
    EXPECT_EQ(sticks[0], 255);  // right wins
    EXPECT_EQ(sticks[1], 0x80);
    EXPECT_TRUE(psx_keybinds_dpad_active(keys_, 1));
    EXPECT_EQ(psx_keybinds_pad_word(keys_, 6), 0xFFFF);
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), 0xFFFF);
}

TEST_F(KeybindsTest, SuppressedControlWaitsForRelease) {
    keys_[27] = true;
    psx_keybinds_suppress_control(1, 27);
    EXPECT_EQ(psx_keybinds_pad_word(keys_, 1) & 0x4000, 0x4000);
    bool host[512];
    psx_keybinds_host_keys(keys_, host);
    EXPECT_FALSE(host[27]);
    keys_[27] = false;
    psx_keybinds_pad_word(keys_, 1);  // seen released
    EXPECT_FALSE(psx_keybinds_control_suppressed(1, 27));
    keys_[27] = true;
    EXPECT_EQ(psx_keybinds_pad_word(keys_, 1) & 0x4000, 0);
}

// A file that binds nothing is moved aside with a message before the
// defaults are written, so the next save never loses it; any line length is
// read in pieces.
TEST_F(KeybindsTest, AFileThatBindsNothingIsMovedAside) {
    struct Case {
        const char* name;
        std::string text;
        bool moved;
    };
    const Case cases[] = {
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + std::string(4096, '\xff'), true},
        {"one long line", std::string(1 << 20, 'x'), true},
        {"keys outside a player section", "[keys]\ncross = C\n", true},
        {"a long line, then a binding", "[player1]\n" + std::string(100000, '=') + "\ncross = C\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_ / "keybinds.ini.bad");
        write("keybinds.ini", c.text);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        ASSERT_EQ(psx_keybinds_init(dir_.c_str()), 1);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.moved) {
            EXPECT_EQ(read(dir_ / "keybinds.ini.bad"), c.text);
            EXPECT_NE(err.find("binds no key; it was moved aside as " + (dir_ / "keybinds.ini.bad").string()),
                      std::string::npos)
                << err;
            EXPECT_NE(read(dir_ / "keybinds.ini").find("cross     = X\n"), std::string::npos);
        } else {
            EXPECT_FALSE(std::filesystem::exists(dir_ / "keybinds.ini.bad"));
            EXPECT_EQ(read(dir_ / "keybinds.ini"), c.text);
            EXPECT_EQ(psx_keybinds_get_button(1, 4), 6) << "cross = C";
        }
        for (unsigned p = 1; p <= 5; ++p) keybinds_reset_player(p);
    }
}

// Lines of any length are read whole: text deep in a long comment never
// becomes a binding, and a binding after a long run of blanks still counts.
TEST_F(KeybindsTest, LongLinesAreReadWhole) {
    struct Case {
        std::string line;
        unsigned button;
        unsigned want;  // the control bound
    } cases[] = {
        {"# " + std::string(253, 'x') + "cross = F12", 4, 27},
        {"; " + std::string(1000, 'y') + "cross = F12", 4, 27},
        {"# " + std::string(508, 'z') + "circle = F12", 5, 22},
        {"cross" + std::string(300, ' ') + "= C", 4, 6},
        {"cross = C" + std::string(400, ' '), 4, 6},
    };
    for (const Case& c : cases) {
        for (unsigned p = 1; p <= 5; ++p) keybinds_reset_player(p);
        write("keybinds.ini", "[player1]\n" + c.line + "\nl1 = Q\n");
        psx_keybinds_init(dir_.c_str());
        EXPECT_EQ(psx_keybinds_get_button(1, c.button), c.want) << c.line.substr(0, 40);
        EXPECT_EQ(psx_keybinds_get_button(1, 8), 20u) << "the line after it is read too";
    }
}
