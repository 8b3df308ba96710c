// Registry of BIOS backends and the active one.
#include <cstddef>
#include <cstring>

#include "exec/bios_hle.h"
#include "exec/bios_registry_internal.h"
#include "psx_dispatch.h"

// Keeps a table of up to eight BIOS backend pointers and publishes the one in use through plain C
// globals. The table is filled from the built-in list by seed(), which runs at load time and again
// at the top of each public function, so no call order is needed for lookups. Activation copies
// the chosen backend's description into the globals, hands its kernel ranges to the dispatch side
// and resets the emulation of BIOS calls.
static_assert(sizeof(PsxBiosBackend) == 56, "PsxBiosBackend crosses the module boundary");
static_assert(offsetof(PsxBiosBackend, kernel_bodies) == 24 && offsetof(PsxBiosBackend, patch_ranges) == 40);
static_assert(sizeof(PsxBiosImage) == 56, "PsxBiosImage crosses the module boundary");
static_assert(offsetof(PsxBiosImage, sha256) == 32 && offsetof(PsxBiosImage, image_id) == 40 &&
              offsetof(PsxBiosImage, bundled) == 48);
static_assert(sizeof(PsxBiosDispatchRow) == 16 && sizeof(PsxBiosKernelBody) == 12 && sizeof(PsxBiosPatchRange) == 8);

namespace psx_bios_registry {
uint32_t s_registry_count = 0;
bool s_registry_seeded = false;
}  // namespace psx_bios_registry

using psx_bios_registry::s_registry_count;
using psx_bios_registry::s_registry_seeded;

namespace {
constexpr uint32_t kMaxBackends = 8;
const PsxBiosBackend* s_registry[kMaxBackends];

void seed() {
    if (s_registry_seeded) return;
    s_registry_seeded = true;
    // Null slots in the built-in list are skipped without using up a table entry, so the registry
    // stays dense.
    for (uint32_t i = 0; i < psx_bios_builtin_registry_count && s_registry_count < kMaxBackends; ++i)
        if (psx_bios_builtin_registry[i]) s_registry[s_registry_count++] = psx_bios_builtin_registry[i];
}

__attribute__((constructor)) void psx_bios_registry_ctor() { seed(); }
}  // namespace

extern "C" {

const PsxBiosBackend* psx_bios_active = nullptr;
PsxBiosImage psx_bios_image = {};
const PsxBiosKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
const PsxBiosPatchRange* psx_bios_kernel_patch_ranges = nullptr;
uint32_t psx_bios_kernel_patch_range_count = 0;

int psx_bios_register(const PsxBiosBackend* b) {
    seed();
    if (!b || !b->image) return 0;
    // Backends are compared by address: registering the same one twice succeeds and adds nothing,
    // even when the table is full.
    for (uint32_t i = 0; i < s_registry_count; ++i)
        if (s_registry[i] == b) return 1;
    if (s_registry_count >= kMaxBackends) return 0;
    s_registry[s_registry_count++] = b;
    return 1;
}

const PsxBiosBackend* psx_bios_find(const char* image_id) {
    seed();
    if (!image_id) return nullptr;
    for (uint32_t i = 0; i < s_registry_count; ++i) {
        const char* id = s_registry[i]->image->image_id;
        if (id && std::strcmp(id, image_id) == 0) return s_registry[i];
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled(void) {
    seed();
    for (uint32_t i = 0; i < s_registry_count; ++i)
        if (s_registry[i]->image->bundled) return s_registry[i];
    return nullptr;
}

int psx_bios_has_selectable(void) {
    seed();
    for (uint32_t i = 0; i < s_registry_count; ++i)
        if (!s_registry[i]->image->bundled) return 1;
    return 0;
}

const PsxBiosBackend* psx_bios_registry_get(uint32_t index) {
    seed();
    return index < s_registry_count ? s_registry[index] : nullptr;
}

uint32_t psx_bios_registry_seeded_count(void) {
    seed();
    // Counts backends added through psx_bios_register too, not the built-in ones alone.
    return s_registry_count;
}

int psx_bios_activate(const PsxBiosBackend* b) {
    seed();
    if (!b || !b->image) return 0;
    psx_bios_active = b;
    // The image description is copied, but the tables below stay pointers, so the backend's arrays
    // must outlive its time as the active one.
    psx_bios_image = *b->image;
    psx_bios_kernel_bodies = b->kernel_bodies;
    psx_bios_kernel_body_count = b->kernel_body_count;
    psx_bios_kernel_patch_ranges = b->patch_ranges;
    psx_bios_kernel_patch_range_count = b->patch_range_count;
    // Kernel rows run only while low RAM still holds the ROM's kernel copy.
    psx_kernel_bless_set_source(b->image->kbless_ram_lo, b->image->kbless_ram_hi, b->image->kbless_rom_off,
                                b->kernel_bodies, b->kernel_body_count, b->patch_ranges, b->patch_range_count);
    // Switches both emulation features off. psx_bios_hle_configure reads psx_bios_image, so a
    // caller that wants them must configure again after activation.
    psx_bios_hle_configure(0, 0);
    return 1;
}

}  // extern "C"
