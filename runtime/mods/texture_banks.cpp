// Mod texture banks: 65,536 slots by the low 16 bits of the bank id, each
// defined once (a copy of the plugin's texels) and kept for the process.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "psx_mod_texture_banks.h"

namespace {

// A bank is defined exactly when px is set; until then w and h are 0. Once set, px is never
// replaced, so pointers handed out stay good.
struct Bank {
    std::unique_ptr<uint16_t[]> px;
    uint32_t w = 0, h = 0;
};

constexpr uint64_t kBankBytesMax = 0x10000000;  // 256 MiB over all banks
Bank s_banks[65536];
uint64_t s_bank_bytes = 0;
void (*s_resolver)(uint64_t, int*, int*) = nullptr;
// True while the resolver runs, so a lookup made from inside it does not call it again.
bool s_resolving = false;
bool s_batching = false;
bool s_netplay_active = false, s_netplay_requires = false;

}  // namespace

extern "C" int psx_mod_define_texture_bank(uint32_t bank_id, uint32_t width, uint32_t height, const void* pixels) {
    const uint32_t slot = bank_id & 0xFFFF;
    // Slot 0 can never hold a bank. The largest bank, 1024 by 512, takes 1 MiB, so 256 of them
    // reach kBankBytesMax.
    if (width < 1 || width > 1024 || height < 1 || height > 512 || slot == 0 || !pixels) return 0;
    Bank& b = s_banks[slot];
    const size_t bytes = size_t(width) * height * 2;
    // Defining a slot again succeeds only with the same size and texels, since callers may still
    // hold the first pointer.
    if (b.px) return b.w == width && b.h == height && std::memcmp(b.px.get(), pixels, bytes) == 0 ? 1 : 0;
    if (s_bank_bytes + bytes > kBankBytesMax) return 0;
    std::unique_ptr<uint16_t[]> px(new (std::nothrow) uint16_t[size_t(width) * height]);
    if (!px) return 0;
    std::memcpy(px.get(), pixels, bytes);
    b.px = std::move(px), b.w = width, b.h = height;
    s_bank_bytes += bytes;
    return 1;
}

extern "C" void psx_mod_set_texture_bank_resolver(void (*resolver)(uint64_t, int*, int*)) { s_resolver = resolver; }

extern "C" void psx_mod_set_texture_bank_batching(int on) { s_batching = on != 0; }

extern "C" const void* mod_texture_bank_pixels(uint64_t bank_id, int* width, int* height) {
    const uint32_t slot = uint32_t(bank_id & 0xFFFF);
    if (!width || !height || slot == 0) return nullptr;
    Bank& b = s_banks[slot];
    // The resolver gets the full 64-bit id and can define the bank during the call. What it writes
    // to width and height is replaced below, by 0 and 0 if the slot is still empty.
    if (!b.px && s_resolver && !s_resolving) {
        s_resolving = true;
        s_resolver(bank_id, width, height);
        s_resolving = false;
    }
    *width = int(b.w), *height = int(b.h);
    return b.px.get();
}

extern "C" int mod_texture_bank_batchable(int bank_selected, int mask_check, int mode) {
    return bank_selected && !mask_check && s_batching && (mode == 0 || mode == 1 || mode == 3) ? 1 : 0;
}

extern "C" void mod_texture_banks_note_netplay(int active, int requires_banks) {
    s_netplay_active = active != 0, s_netplay_requires = requires_banks != 0;
}

extern "C" int mod_texture_banks_netplay_required(void) { return s_netplay_active && s_netplay_requires ? 1 : 0; }
