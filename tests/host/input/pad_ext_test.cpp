// The pad extension chain with stand-in host slots: controller sources,
// pad transforms and their validation.
#include <gtest/gtest.h>

#include "host/input/pad_ext.h"

namespace {

// Host side of the chain, kept in static members because the slots are plain function pointers and
// their context argument is ignored. The values outlive a test, so each test starts with a Reset.
struct Fake {
    // Buttons are active low: 0xFFFF means nothing held, and a cleared bit is a press.
    static inline PsxNetPad local{0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
    static inline int capture_ok = 1, guard = 0, released_calls = 0, folds = 0, resets = 0;
    static int guard_active() { return guard; }
    static int capture(void*, int, PsxNetPad* pad, int) {
        // On failure the caller's pad is left untouched and only the return value tells.
        if (capture_ok) *pad = local;
        return capture_ok;
    }
    static void release(void*, int, PsxNetPad* pad) {
        ++released_calls;
        *pad = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
    }
    static void resolve(void*, int, const PSXModControllerState* s, int, PsxNetPad* pad) {
        // The casts keep the low byte only, so an axis of 300 would arrive here as 44. Buttons are
        // not touched, so merging them is left to the chain.
        pad->lx = uint8_t(s->lx), pad->ly = uint8_t(s->ly), pad->rx = uint8_t(s->rx), pad->ry = uint8_t(s->ry);
        pad->type = uint8_t(s->analog), pad->connected = 1;
    }
    static void mouse_reset(void*) { ++resets; }
    static void fold(void*, int, int, uint16_t, uint8_t*, uint8_t*) { ++folds; }
};

// The initializer is positional, so entries must follow the field order of PadExtOps. The two
// lambdas forward to the real source and transform registries, which is how a callback registered
// by a test gets into the chain.
PadExtOps ops() {
    return {nullptr,          Fake::guard_active, Fake::capture, [](void*, int s, PSXModControllerState* st, int* r) {
                return mod_controller_source_sample(s, st, r);
            },
            Fake::release,    Fake::resolve,      Fake::mouse_reset, Fake::fold, nullptr,
            [](void*, int s, const PSXModPadFrame* f, const PSXModPadOutput* c, PSXModPadOutput* o) {
                return mod_pad_transform_run(s, f, c, o);
            },
            nullptr};
}

struct Reset {
    Reset() {
        mod_controller_source_reset();
        mod_pad_transform_reset();
        PsxNetPad p;
        const PadExtOps o = ops();
        pad_ext_resolve(&o, 0, &p);  // drain the release frames
        mod_controller_source_begin_frame();
        Fake::local = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
        Fake::capture_ok = 1;
        // Counters are cleared last because the resolve above can itself run the fake's callbacks.
        Fake::guard = Fake::released_calls = Fake::folds = Fake::resets = 0;
    }
};

// Runs one frame: the source frame is opened first, then the pad is resolved. It expects a pad to
// be delivered, so the test without a device calls pad_ext_resolve itself.
PsxNetPad frame() {
    mod_controller_source_begin_frame();
    const PadExtOps o = ops();
    PsxNetPad p{};
    EXPECT_EQ(pad_ext_resolve(&o, 0, &p), 1);
    return p;
}

// The source callback takes no context, so tests change this variable between frames to choose
// what the next sample returns.
PSXModControllerState s_state;
int source(PSXModControllerState* out) {
    *out = s_state;
    return 1;
}

TEST(PadExt, SourceStatesAndRemoval) {
    Reset r;
    s_state = {28, 0xBFFF, 10, 10, 10, 10, 0};  // not analog: sticks centred
    ASSERT_EQ(psx_mod_set_controller_source(0, source), 1);
    Fake::local.buttons = 0xFFF7;  // the player holds Start on top
    PsxNetPad p = frame();
    // Active-low masks merge by AND: 0xBFFF & 0xFFF7 is 0xBFF7, so the source's press and the
    // player's Start are both held.
    EXPECT_EQ(p.buttons, 0xBFF7);
    EXPECT_EQ(p.lx, 0x80);
    EXPECT_EQ(p.type, 0);

    s_state = {28, 0xFFFF, 300, 10, 10, 10, 1};  // invalid: neutral, logged once
    testing::internal::CaptureStderr();
    p = frame();
    frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.lx, 128);
    EXPECT_EQ(p.type, 1);
    // First and last match coincide, so two bad frames gave no second message; the next check
    // proves that one was printed.
    EXPECT_EQ(err.find("returned an invalid state"), err.rfind("returned an invalid state"));
    EXPECT_NE(err.find("(1 so far)"), std::string::npos) << err;

    ASSERT_EQ(psx_mod_set_controller_source(0, nullptr), 1);
    frame();
    EXPECT_EQ(Fake::released_calls, 1);  // one release frame
    frame();
    EXPECT_EQ(Fake::released_calls, 1);
    // Registering a source for index 1 is refused.
    EXPECT_EQ(psx_mod_set_controller_source(1, source), 0);
}

TEST(PadExt, TransformValidation) {
    Reset r;
    static int (*fn)(const PSXModPadFrame*, PSXModPadOutput*) = nullptr;
    fn = [](const PSXModPadFrame*, PSXModPadOutput* o) {
        *o = {40, 0xFFFE, 2, 1, 2, 3, 4, {0, 0, 0}};
        return 1;
    };
    // Bit n of the mask allows type n, so 0b011 admits types 0 and 1. The neutral frame below has
    // type 1, the initial type given here.
    PSXModPadTransform t{24, 0b011, 1, 0, fn};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    testing::internal::CaptureStderr();
    PsxNetPad p = frame();  // type 2 is not allowed: neutral
    const std::string err = testing::internal::GetCapturedStderr();
    // The whole frame is rejected, not just its type: the press in 0xFFFE is lost too.
    EXPECT_EQ(p.buttons, 0xFFFF);
    EXPECT_EQ(p.type, 1);
    EXPECT_NE(err.find("returned an invalid frame (struct_size 40, type 2, buttons 0xfffe); delivering neutral (1 so far)"),
              std::string::npos)
        << err;

    // The mask holds only bit 2 while the initial type is 1, so the starting type lies outside its
    // own allowed set.
    PSXModPadTransform bad{24, 0b100, 1, 0, fn};
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_pad_transform(0, &bad), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("allowed_types 0x4, initial_type 1"), std::string::npos);

    // NeGcon: the three analog values ride in the stick bytes and the mouse stays out.
    fn = [](const PSXModPadFrame*, PSXModPadOutput* o) {
        *o = {40, 0xFFFF, 3, 90, 0, 0, 0, {11, 22, 33}};
        return 1;
    };
    // The descriptor copies the pointer's current value, so it has to be built after fn is
    // reassigned.
    PSXModPadTransform neg{24, 0b1000, 3, 0, fn};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &neg), 1);
    EXPECT_EQ(mod_pad_transform_initial_type(0), 3);
    Fake::folds = Fake::resets = 0;
    p = frame();
    EXPECT_EQ(p.type, 3);
    EXPECT_EQ(p.lx, 90);
    // The extra values do not land in field order: 11 goes to rx, 22 to ry and 33 to ly, while lx
    // keeps the 90.
    EXPECT_EQ(p.rx, 11);
    EXPECT_EQ(p.ry, 22);
    EXPECT_EQ(p.ly, 33);
    EXPECT_EQ(Fake::folds, 0);
    EXPECT_EQ(Fake::resets, 1);

    // Removal: one neutral frame, then the host's pad again.
    ASSERT_EQ(psx_mod_set_pad_transform(0, nullptr), 1);
    // A held button tells the two frames apart: the neutral one hides it, the host's own pad shows
    // it.
    Fake::local.buttons = 0xFFFE;
    p = frame();
    EXPECT_EQ(p.buttons, 0xFFFF);
    p = frame();
    EXPECT_EQ(p.buttons, 0xFFFE);
    // Counted since the clear before the NeGcon frame, which added none, so both folds come from
    // the two frames after removal.
    EXPECT_EQ(Fake::folds, 2);
}

TEST(PadExt, GuardHoldsTheTransformNeutral) {
    Reset r;
    static auto fn = [](const PSXModPadFrame*, PSXModPadOutput* o) {
        *o = {40, 0x0000, 1, 1, 2, 3, 4, {0, 0, 0}};
        return 1;
    };
    // The unary plus turns the captureless lambda into a plain function pointer.
    PSXModPadTransform t{24, 0b011, 1, 0, +fn};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    Fake::guard = 1;
    PsxNetPad p = frame();
    // The transform asks for all buttons down, yet none gets through while the guard is up.
    EXPECT_EQ(p.buttons, 0xFFFF);
    EXPECT_EQ(p.lx, 128);
    Fake::guard = 0;
    p = frame();
    // Once the guard drops, the same registration takes effect again without being renewed.
    EXPECT_EQ(p.buttons, 0x0000);
    EXPECT_EQ(p.ry, 4);
    mod_pad_transform_reset();
}

TEST(PadExt, NoDeviceNoPad) {
    Reset r;
    Fake::capture_ok = 0;
    const PadExtOps o = ops();
    PsxNetPad p{};
    EXPECT_EQ(pad_ext_resolve(&o, 0, &p), 0);
    // The mouse state is reset even though no pad was delivered.
    EXPECT_EQ(Fake::resets, 1);
    PadLiveContext ctx{};
    // A zeroed context counts as live; setting input_guard alone ends that, and a null context is
    // not live.
    EXPECT_EQ(pad_ext_live(&ctx), 1);
    ctx.input_guard = 1;
    EXPECT_EQ(pad_ext_live(&ctx), 0);
    EXPECT_EQ(pad_ext_live(nullptr), 0);
}

}  // namespace
