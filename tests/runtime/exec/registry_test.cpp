/*
 * Checks how BIOS backends are registered, found and activated. Registration keeps a pointer to
 * the backend in a process-wide table of eight, while activation copies the image descriptor into
 * the current state and switches high-level calls off. The tests that count entries therefore
 * reset the registry first, and the modules they add have static storage.
 */
#include <gtest/gtest.h>

#include "exec/bios_hle.h"
#include "psx_dispatch.h"
#include "test_backend.h"
#include "tests/support/exec_state.h"

namespace {

PsxBiosImage image(const char* id, uint32_t bundled) {
    return PsxBiosImage{0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", id, bundled, 0};
}

TEST(BiosRegistry, SeedsTheBuiltInBackend) {
    psx_bios_registry_reset_for_tests();  // what an earlier case of the process registered
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u);
    // Registering a backend that is already present succeeds without taking a second slot.
    EXPECT_EQ(psx_bios_register(&exec_test::g_backend), 1);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u);
    EXPECT_EQ(psx_bios_bundled(), &exec_test::g_backend);
    EXPECT_EQ(psx_bios_find("TESTBIOS"), &exec_test::g_backend);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_find("OTHER"), nullptr);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
}

TEST(BiosRegistry, HoldsEightBackends) {
    psx_bios_registry_reset_for_tests();
    static PsxBiosImage images[8];
    static PsxBiosBackend modules[8];
    for (int i = 0; i < 8; ++i) {
        images[i] = image("MODULE", 0);
        modules[i] = PsxBiosBackend{&images[i], nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
    }
    // The built-in backend holds one of the eight slots, so seven modules fit. They share the id
    // "MODULE", which does not stop them from being registered.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(psx_bios_register(&modules[i]), 1) << i;
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
    EXPECT_EQ(psx_bios_register(&modules[7]), 0);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    const PsxBiosBackend no_image = {nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
    EXPECT_EQ(psx_bios_register(&no_image), 0);
    EXPECT_EQ(psx_bios_register(nullptr), 0);
}

TEST(BiosRegistry, ActivationCopiesTheDescriptorAndResetsHle) {
    // Two keys, 0x540 and 0x548, lead into the same body [0x540, 0x600).
    static const PsxBiosKernelBody bodies[2] = {{0x540, 0x540, 0x600}, {0x548, 0x540, 0x600}};
    static const PsxBiosPatchRange ranges[1] = {{0x27B4, 0x27E4}};
    static PsxBiosImage img = image("MODULE", 0);
    img.deliver_event_ret = 0x80001234;
    static const PsxBiosBackend b = {&img, nullptr, nullptr, bodies, 2, 0, ranges, 1, 0};
    ASSERT_EQ(psx_bios_activate(&b), 1);
    EXPECT_EQ(psx_bios_active, &b);
    EXPECT_EQ(psx_bios_image.deliver_event_ret, 0x80001234u);
    EXPECT_EQ(psx_bios_kernel_body_count, 2u);
    EXPECT_EQ(psx_bios_kernel_patch_range_count, 1u);
    psx_bios_hle_configure(1, 1);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
    static const PsxBiosBackend broken = {nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
    EXPECT_EQ(psx_bios_activate(&broken), 0);
    // A backend without an image is refused before anything changes, so the earlier one stays
    // active.
    EXPECT_EQ(psx_bios_active, &b);
    ASSERT_EQ(psx_bios_activate(&exec_test::g_backend), 1);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");  // every activation starts with HLE off
}

}  // namespace
