// A guest program polls pad 1 through the serial port while the test drives
// a virtual game controller: buttons, the analog stick, hot-plug, rumble,
// and hotkeys from config.ini [KeyMap].
#include <gtest/gtest.h>

#include <fstream>

#include "host/input/host_input.h"
#include "host/input/host_keymap.h"
#include "host/input/jogcon_ffb.h"
#include "host/input/mod_controller.h"
#include "host/input/pad_capture.h"
#include "host/input/pad_ext.h"
#include "host/input/press_latch.h"
#include "platform/notice_text.h"
#include "psx_frame_count.h"
#include "sio/sio_pad.h"
#include "tests/host/input/sdl_test_env.h"
#include "tests/runtime/dma/guest_runner.h"
#include "tests/support/temp_dir.h"

// The on-screen display is not part of this test program: record it.
void host_osd_show(const psx::NoticeText& text, int) { osd_messages().push_back(text.str()); }

namespace {

struct Poll {
    uint8_t bytes[9];
    uint32_t acks;
    uint8_t id() const { return bytes[1]; }
    uint16_t buttons() const { return uint16_t(bytes[3] | bytes[4] << 8); }
    uint8_t lx() const { return bytes[7]; }
    uint8_t ly() const { return bytes[8]; }
    uint8_t rx() const { return bytes[5]; }
};

class PadGuest : public ::testing::Test {
protected:
    psx_test::TempDir tmp{"psx_pad_guest"};
    CPUState cpu{};
    uint32_t go = 0;

    void SetUp() override {
        sdl_test_init();
        device_env_reset();
        sio_set_pad_connected(0, 1);
        load_input_config_file((tmp.path / "input.ini").string());
        host_keymap_load(nullptr);
        guest_load(cpu, PAD_LOOP_GUEST_EXE);
        drain();
    }
    void TearDown() override {
        host_input_shutdown();
        drain();
    }

    void use_gamepad(int pad_mode) {
        player_configure(g_players[0], "gamepad", pad_mode, 3277);
        controller_deadzone = 3277;
        refresh_player_devices();
    }

    void drain() {
        SDL_PumpEvents();
        drain_host_events();
    }

    // One frame: host events, pad sampling, then the guest's poll (or the
    // bytes given).
    Poll frame(std::vector<uint8_t> send = {}) {
        ++s_frame_count;  // a VBlank
        drain();
        sample_pad_into_sio();
        set_ram_word(0x180, uint32_t(send.size()));
        for (size_t i = 0; i < send.size(); ++i) {
            const uint32_t at = 0x190 + uint32_t(i & ~size_t(3));
            uint32_t w = ram_word(0x80000000 + at);
            const int sh = int(i & 3) * 8;
            w = (w & ~(0xFFu << sh)) | uint32_t(send[i]) << sh;
            set_ram_word(at, w);
        }
        set_ram_word(0x104, ++go);
        for (int i = 0; i < 200 && guest_word(0x80000228) != go; ++i) interp_free_run(&cpu, 20000);
        EXPECT_EQ(guest_word(0x80000228), go) << "the guest did not finish its poll";
        Poll p{};
        for (int i = 0; i < 9; ++i) p.bytes[i] = uint8_t(guest_word(0x80000200 + 4 * i));
        p.acks = guest_word(0x80000224);
        return p;
    }
};

TEST_F(PadGuest, DigitalPadSeesButtonsAndTheStickAsDpad) {
    VirtualPad vp;
    use_gamepad(2);
    ASSERT_NE(g_players[0].gamepad, nullptr);
    Poll p = frame();
    EXPECT_EQ(p.id(), 0x41);
    EXPECT_EQ(p.buttons(), 0xFFFF);

    vp.button(SDL_CONTROLLER_BUTTON_A, true);
    vp.button(SDL_CONTROLLER_BUTTON_START, true);
    p = frame();
    EXPECT_EQ(p.buttons(), 0xFFFF & ~0x4000 & ~0x0008);  // cross and start held

    vp.button(SDL_CONTROLLER_BUTTON_A, false);
    vp.button(SDL_CONTROLLER_BUTTON_START, false);
    vp.axis(SDL_CONTROLLER_AXIS_LEFTX, -20000);  // past the deadzone: d-pad left
    // A press held for one VBlank lasts the VBlanks a press lasts.
    for (uint32_t v = 1; v < PRESS_LATCH_VBLANKS; ++v)
        EXPECT_EQ(frame().buttons(), 0xFFFF & ~0x4000 & ~0x0008 & ~0x0080) << "VBlank " << v;
    p = frame();
    EXPECT_EQ(p.buttons(), 0xFFFF & ~0x0080);
    vp.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
}

// A button that went down while a host surface had the keys (a turn of its
// blocking loop takes what went down) is up for the game, through the raw
// reads as well as the latch's, until it is let go, a state load's clear
// included, and its next press is the game's; one the game held since
// before stays the game's, and so does one pressed after the surface closed.
TEST_F(PadGuest, AButtonASurfaceTookIsUpForTheGameUntilItsRelease) {
    VirtualPad vp;
    use_gamepad(2);
    const uint16_t cross = 0x4000, circle = 0x2000, square = 0x8000;
    vp.button(SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_EQ(frame().buttons(), 0xFFFF & ~square) << "the game's while no surface has the keys";
    vp.button(SDL_CONTROLLER_BUTTON_A, true);
    SDL_JoystickUpdate();
    press_latch_host_takes_held();
    for (uint32_t v = 0; v < 2 * PRESS_LATCH_VBLANKS; ++v)
        EXPECT_EQ(frame().buttons(), 0xFFFF & ~square) << "VBlank " << v << ": Cross the host's, Square still the game's";
    press_latch_clear();
    EXPECT_EQ(frame().buttons(), 0xFFFF & ~square) << "held through a state load's clear";
    vp.button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(frame().buttons(), 0xFFFF & ~square & ~circle) << "pressed after the close: the game's";
    vp.button(SDL_CONTROLLER_BUTTON_A, false);
    vp.button(SDL_CONTROLLER_BUTTON_B, false);
    vp.button(SDL_CONTROLLER_BUTTON_X, false);
    frame();
    vp.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(frame().buttons() & cross, 0) << "its next press is the game's";
    vp.button(SDL_CONTROLLER_BUTTON_A, false);
}

TEST_F(PadGuest, AnalogPadReportsRescaledSticks) {
    VirtualPad vp;
    use_gamepad(1);
    vp.axis(SDL_CONTROLLER_AXIS_LEFTX, 4000);
    Poll p = frame();
    EXPECT_EQ(p.id(), 0x73);
    EXPECT_EQ(p.lx(), 0x83);  // radial dead zone rescaled, not 0x8F
    EXPECT_EQ(p.ly(), 0x80);
    EXPECT_EQ(p.buttons(), 0xFFFF);

    // In analog mode the stick is a stick, never the d-pad.
    vp.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    vp.axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    vp.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    p = frame();
    EXPECT_EQ(p.lx(), 0x00);
    EXPECT_EQ(p.rx(), 0xFF);
    EXPECT_EQ(p.buttons(), 0xFFFF & ~0x0010);
}

TEST_F(PadGuest, HotPlugKeepsThePadWorking) {
    auto first = std::make_unique<VirtualPad>();
    use_gamepad(2);
    first->button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(frame().buttons(), 0xFFFF & ~0x2000);

    first->detach();
    Poll p = frame();  // the removal closes the player's controller
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    EXPECT_EQ(p.id(), 0x41);  // the console still sees a pad, with nothing held
    EXPECT_EQ(p.buttons(), 0xFFFF);

    VirtualPad second("Second Pad");
    second.button(SDL_CONTROLLER_BUTTON_Y, true);
    p = frame();  // the added event opens it
    ASSERT_NE(g_players[0].gamepad, nullptr);
    p = frame();
    EXPECT_EQ(p.buttons(), 0xFFFF & ~0x1000);
}

// Another controller plugged in leaves the player's own, and the tap it
// just made still lasts its VBlanks.
TEST_F(PadGuest, AnotherControllerPluggedInKeepsATapThatLasts) {
    VirtualPad vp;
    use_gamepad(2);
    HostGamepad* const own = g_players[0].gamepad;
    ASSERT_NE(own, nullptr);
    vp.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(frame().buttons(), 0xFFFF & ~0x4000);
    vp.button(SDL_CONTROLLER_BUTTON_A, false);
    VirtualPad other("Other Pad");
    for (uint32_t v = 1; v < PRESS_LATCH_VBLANKS; ++v) EXPECT_EQ(frame().buttons(), 0xFFFF & ~0x4000) << "VBlank " << v;
    EXPECT_EQ(frame().buttons(), 0xFFFF);
    EXPECT_EQ(g_players[0].gamepad, own);
}

TEST_F(PadGuest, ConfigIniHotkeysFireTheirActions) {
    std::ofstream(tmp.path / "config.ini") << "[KeyMap]\nTurboToggle = F2\nScanlines = ctrl+shift+S\n";
    host_keymap_load((tmp.path / "config.ini").string().c_str());
    osd_messages().clear();
    g_manual_turbo_latched = 0;

    push_key(SDLK_F9);  // the default is replaced
    drain();
    EXPECT_EQ(g_manual_turbo_latched, 0);
    push_key(SDLK_F2);
    drain();
    EXPECT_EQ(g_manual_turbo_latched, 1);
    push_key(SDLK_F2, 0, true, true);  // auto-repeat does nothing
    drain();
    EXPECT_EQ(g_manual_turbo_latched, 1);
    push_key(SDLK_s, KMOD_LCTRL | KMOD_LSHIFT);
    drain();
    ASSERT_EQ(osd_messages().size(), 2u);
    EXPECT_EQ(osd_messages()[0], "Fast forward: 4.0x (locked)");
    EXPECT_EQ(osd_messages()[1], "Scanlines on");
    g_manual_turbo_latched = 0;
}

TEST_F(PadGuest, DirectPadShortcutIsClaimedFromTheGame) {
    VirtualPad vp;
    use_gamepad(2);
    g_direct_shortcut_allowed = 1u << 2;                // fast forward
    g_hotkey_pad_fast_forward = 1000 + (1 << SDL_CONTROLLER_BUTTON_X);
    vp.button(SDL_CONTROLLER_BUTTON_X, true);
    drain();
    host_hotkeys_update_claims();
    EXPECT_EQ(frame().buttons(), 0xFFFF);  // square is the host's
    EXPECT_EQ(hotkey_shortcut_down(2, g_hotkey_pad_fast_forward), 1);
    g_direct_shortcut_allowed = 0;
    host_hotkeys_update_claims();
    EXPECT_EQ(hotkey_shortcut_down(2, g_hotkey_pad_fast_forward), 0);  // needs Back now
    EXPECT_EQ(frame().buttons(), 0xFFFF);  // still claimed until it is let go
    vp.button(SDL_CONTROLLER_BUTTON_X, false);
    drain();
    host_hotkeys_update_claims();
    vp.button(SDL_CONTROLLER_BUTTON_X, true);
    drain();
    host_hotkeys_update_claims();
    EXPECT_EQ(frame().buttons(), 0xFFFF & ~0x8000);
    vp.button(SDL_CONTROLLER_BUTTON_BACK, true);
    drain();
    EXPECT_EQ(hotkey_shortcut_down(2, g_hotkey_pad_fast_forward), 1);
    g_hotkey_pad_fast_forward = 1528;
    host_hotkeys_update_claims();
}

TEST_F(PadGuest, ModRumbleRequestDrivesTheMotors) {
    VirtualPad vp;
    use_gamepad(1);
    ASSERT_EQ(psx_mod_set_host_rumble(0, 1, 200), 1);
    frame_rumble_step();
    SDL_GameControllerUpdate();
    EXPECT_EQ(vp.rumble_low, 200 * 257);
    EXPECT_EQ(vp.rumble_high, 0xFFFF);
    for (int i = 0; i < 8; ++i) frame_rumble_step();  // the request lapses after seven frames
    EXPECT_EQ(vp.rumble_low, 0);
    EXPECT_EQ(vp.rumble_high, 0);
    mod_controller_policy_reset();
}

TEST_F(PadGuest, WheelIsAnnouncedAsJogCon) {
    VirtualPad vp("Logitech G923 Racing Wheel");
    use_gamepad(1);
    ASSERT_EQ(g_players[0].wheel, 1);
    EXPECT_EQ(sio_get_pad_analog(0), PAD_MODE_JOGCON);
    vp.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    Poll p = frame();
    EXPECT_EQ(p.id(), 0xE3);
    // Force feedback on a device without haptics stays off and quiet.
    g_jogcon_ffb = 1;
    frame_rumble_step();
    EXPECT_EQ(g_players[0].jogcon.device, nullptr);
    g_jogcon_ffb = 0;
}

TEST_F(PadGuest, GameDrivenRumbleReachesTheController) {
    VirtualPad vp;
    use_gamepad(1);
    frame();
    frame({0x01, 0x43, 0x00, 0x01, 0x00});                          // configuration mode
    frame({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});  // small motor, large motor
    frame({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // back to polling
    frame({0x01, 0x42, 0x00, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00});
    frame_rumble_step();
    SDL_GameControllerUpdate();
    EXPECT_EQ(vp.rumble_low, 0x80 * 257);
    EXPECT_EQ(vp.rumble_high, 0xFFFF);
    frame({0x01, 0x42, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    frame_rumble_step();
    EXPECT_EQ(vp.rumble_low, 0);
    EXPECT_EQ(vp.rumble_high, 0);
}

TEST_F(PadGuest, RemappedStickAndDisconnectedSource) {
    VirtualPad vp;
    std::ofstream(tmp.path / "input.ini") << "[mapping]\nls_left = leftshoulder\n";
    load_input_config_file((tmp.path / "input.ini").string());
    use_gamepad(1);
    vp.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    Poll p = frame();
    EXPECT_EQ(p.lx(), 0x00);  // the left stick follows its one button
    EXPECT_EQ(p.buttons(), 0xFFFF & ~0x0400);

    static PSXModControllerState state{28, 0xFFFF, 128, 128, 128, 128, 1};
    ASSERT_EQ(psx_mod_set_controller_source(0, [](PSXModControllerState* out) {
                  *out = state;
                  return 1;
              }),
              1);
    ASSERT_EQ(psx_mod_set_controller_source_connected(0, 0), 1);
    mod_controller_source_begin_frame();
    p = frame();
    EXPECT_EQ(p.acks, 0u);  // port 1 looks unplugged: the address byte is not acknowledged
    EXPECT_EQ(p.bytes[1], 0);
    ASSERT_EQ(psx_mod_set_controller_source(0, nullptr), 1);
    mod_controller_source_begin_frame();
    frame();  // the release frame announces the local pad again
    mod_controller_source_begin_frame();
    p = frame();
    EXPECT_EQ(p.id(), 0x73);
    EXPECT_EQ(p.lx(), 0x00);
}

TEST_F(PadGuest, InvalidPolicyAnswerKeepsTheHostMode) {
    VirtualPad vp;
    use_gamepad(1);
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, [](const PSXModControllerPolicyQuery*) { return 3; }, 1, 1),
              1);
    testing::internal::CaptureStderr();
    Poll p = frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("kestrune: mod controller policy returned invalid mode 3 (player 1)"), std::string::npos) << err;
    EXPECT_EQ(p.id(), 0x73);
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, [](const PSXModControllerPolicyQuery* q) {
                  return q->stick_moved ? 1 : 2;
              }, 1, 1),
              1);
    frame();
    p = frame();
    EXPECT_EQ(p.id(), 0x41);  // the policy presents a digital pad while the stick rests
    mod_controller_policy_reset();
}

TEST_F(PadGuest, NegconFrameReachesTheSerialPort) {
    player_configure(g_players[0], "none", 1, 3277);  // nothing sampled over the applied frame
    const PsxNetPad pad{0xFFF7, 0x40, 0x33, 0x11, 0x22, 3, 1};
    psx_pad_apply_to_sio(0, &pad);
    const Poll p = frame();
    const std::vector<uint8_t> want = {0xFF, 0x23, 0x5A, 0xF7, 0xFF, 0x40, 0x11, 0x22, 0x33};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p.bytes[i], want[i]) << i;
}

// The launcher's controller choice picks that controller, not the first one.
TEST_F(PadGuest, LauncherGamepadChoiceOpensThatController) {
    VirtualPad first, second;
    const SDL_JoystickID chosen = SDL_JoystickInstanceID(second.js);
    PlayerInput& p = g_players[0];
    player_configure(p, "gamepad", 1, 3277);
    player_prefer_gamepad_slot(p, int(chosen) + 1);
    refresh_player_devices();
    EXPECT_EQ(p.instance, chosen);
    host_input_shutdown();

    player_configure(p, "gamepad", 1, 3277);
    p.preferred_instance = -1;
    player_prefer_gamepad_slot(p, 0);  // no choice: the first controller
    refresh_player_devices();
    EXPECT_EQ(p.instance, SDL_JoystickInstanceID(first.js));
}

TEST_F(PadGuest, InputGuardHoldsUntilReleasedAndClosesWhatItOpened) {
    VirtualPad vp;  // not the player's: the guard opens it to look
    player_configure(g_players[0], "keyboard", 1, 3277);
    refresh_player_devices();
    const SDL_JoystickID id = SDL_JoystickInstanceID(vp.js);
    vp.button(SDL_CONTROLLER_BUTTON_A, true);
    SDL_PumpEvents();
    savestate_input_guard_arm(0, 700);
    EXPECT_EQ(savestate_input_guard_active(), 1);
    EXPECT_NE(SDL_GameControllerFromInstanceID(id), nullptr);
    vp.button(SDL_CONTROLLER_BUTTON_A, false);
    SDL_PumpEvents();
    EXPECT_EQ(savestate_input_guard_active(), 0);  // everything let go: over early
    EXPECT_EQ(SDL_GameControllerFromInstanceID(id), nullptr);
    EXPECT_EQ(savestate_input_guard_active(), 0);

    savestate_input_guard_arm(60000, 60000);  // the minimum holds whatever is pressed
    EXPECT_EQ(savestate_input_guard_active(), 1);
    PadLiveContext ctx;
    pad_live_context_fill(&ctx);
    EXPECT_EQ(pad_ext_live(&ctx), 0);
    savestate_input_guard_arm(0, 0);
    EXPECT_EQ(savestate_input_guard_active(), 0);
}

TEST_F(PadGuest, AnyControllerSticksCloseWhatTheyOpened) {
    auto vp = std::make_unique<VirtualPad>();
    const SDL_JoystickID id = SDL_JoystickInstanceID(vp->js);
    vp->axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    SDL_PumpEvents();
    unsigned char sticks[4] = {0x80, 0x80, 0x80, 0x80};
    dev_any_controller_sticks(sticks);  // the first look opens it; its state arrives with the next update
    SDL_PumpEvents();
    dev_any_controller_sticks(sticks);
    EXPECT_EQ(sticks[3], 0xFF);
    EXPECT_NE(SDL_GameControllerFromInstanceID(id), nullptr);
    vp.reset();
    SDL_PumpEvents();
    dev_any_controller_sticks(sticks);
    EXPECT_EQ(SDL_GameControllerFromInstanceID(id), nullptr);
}

TEST_F(PadGuest, QuitEventEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            tmp.remove_at_exit();
            SDL_Event e;
            SDL_zero(e);
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
            drain_host_events();
            std::fprintf(stderr, "still running\n");
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
