// Arbitrary GP0/GP1 word streams from the guest must never crash the GPU or
// the software rasteriser. Words that halt by design (unknown commands) are
// turned into no-ops; scale and wide surfaces are driven by the input too.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/gpu_renderer.h"
#include "psx_gpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        gr_set_backend(0);
        gpu_init();
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    gpu_reset_state(0);
    gr_set_scale(1 + (data[0] & 1));
    gr_wide_configure((data[0] & 2) ? 400 : 0, 40);
    if (data[0] & 2) gr_wide_set_target(0);
    for (size_t i = 1; i + 5 <= size; i += 5) {
        uint32_t w;
        std::memcpy(&w, data + i + 1, 4);
        if (data[i] & 1) {
            const uint32_t cmd = (w >> 24) & 0x3F;
            if ((cmd >= 0x09 && cmd <= 0x0F) || cmd >= 0x20) w &= 0x00FFFFFF;
            gpu_write_gp1(w);
        } else {
            // A word that would start an unknown command halts by design.
            uint8_t snap[288];
            gpu_snapshot_write(snap);
            const uint32_t op = w >> 24;
            if (snap[140] == 0 && (op == 0x1F || (op >= 0xF0 && op <= 0xFE))) w &= 0x00FFFFFF;
            gpu_write_gp0(w);
        }
        gpu_read_gpuread();
    }
    return 0;
}
