// The OpenXR layer of a build without an OpenXR runtime: the records a
// session would fill stay cleared, every frame operation does nothing, and
// the surface store waits for a tracking session with an open frame, which
// never comes. Surface validation works fully.
#include <cmath>
#include <initializer_list>
#include <cstdlib>
#include <cstring>

#include "openxr/openxr_layer_state.h"
#include "psx_openxr.h"

// Callers pass records with a size field, and the input, hands and surface calls refuse a
// mismatch. A changed layout therefore has to fail at compile time.
static_assert(sizeof(OpenXrView) == 176, "OpenXrView is 176 bytes");
static_assert(sizeof(OpenXrInput) == 96, "OpenXrInput is 96 bytes");
static_assert(sizeof(OpenXrHands) == 240, "OpenXrHands is 240 bytes");
static_assert(sizeof(OpenXrSurface) == 64, "OpenXrSurface is 64 bytes");

OpenXrStatus openxr_layer_status{};
OpenXrFrameSink openxr_frame_sink = nullptr;

namespace {

OpenXrStatus& s_status = openxr_layer_status;
OpenXrInput s_input{};
OpenXrHands s_hands{};
// Kept outside s_hands so that clearing the record does not restart the numbering.
uint64_t s_hand_seq = 0;
// pixels is a heap buffer owned by the slot and cap its size in bytes. Once a surface is stored,
// desc.pixels points at the same buffer.
struct Slot {
    uint8_t* pixels = nullptr;
    size_t cap = 0;
    OpenXrSurface desc{};
} s_slot[2];
uint32_t s_slot_mask = 0;
OpenXrFrameSink& s_sink = openxr_frame_sink;

void clear_hands() {
    s_hands = OpenXrHands{};
    s_hands.size = sizeof(OpenXrHands);
    s_hands.sequence = ++s_hand_seq;
    s_hands.age_ms = 0xFFFFFFFFu;
}

// Frees the pixel buffers before resetting the slots, which would otherwise lose the pointers. The
// input sequence restarts at zero while the hands sequence keeps counting up.
void clear_layer() {
    for (Slot& s : s_slot) {
        std::free(s.pixels);
        s = Slot{};
    }
    s_slot_mask = 0;
    s_input = OpenXrInput{};
    s_input.size = sizeof(OpenXrInput);
    clear_hands();
}

bool finite_within(float v, float limit) { return std::isfinite(v) && std::fabs(v) <= limit; }

}  // namespace

// Turning the layer off succeeds and turning it on reports failure, whether or not a sink is set.
// Both wipe the slots and the status, so enabled reads 0 afterwards.
extern "C" int psx_openxr_enable(int enable) {
    clear_layer();
    s_status = OpenXrStatus{};
    s_status.stage = "not_compiled";
    s_status.compiled = s_sink ? 1 : 0;
    return enable ? 0 : 1;
}

extern "C" void psx_openxr_shutdown(void) {
    clear_layer();
    s_status.enabled = 0;
}

extern "C" int psx_openxr_session_active(void) {
    return s_status.compiled && s_status.enabled && s_status.initialized && s_status.running;
}

extern "C" void psx_openxr_stats(OpenXrStatus* out) {
    if (out) *out = s_status;
}

extern "C" uint64_t psx_openxr_recenter(void) {
    clear_hands();
    return s_hands.sequence;
}

// The caller must set size first. Each accepted call advances the input sequence, and through
// clear_hands the hands sequence too.
extern "C" int psx_openxr_input(OpenXrInput* io) {
    if (!io || io->size != sizeof(OpenXrInput)) return 0;
    const uint64_t seq = s_input.sequence + 1;
    s_input = OpenXrInput{};
    s_input.size = sizeof(OpenXrInput);
    s_input.sequence = seq;
    clear_hands();
    *io = s_input;
    return 1;
}

extern "C" void psx_openxr_input_snapshot(OpenXrInput* out) {
    if (out) *out = s_input;
}

extern "C" int psx_openxr_hands(OpenXrHands* io) {
    if (!io || io->size != sizeof(OpenXrHands)) return 0;
    *io = s_hands;
    // s_hands has size 0 until the first clear_hands, so the copy above may have wiped the
    // caller's value.
    io->size = sizeof(OpenXrHands);
    io->age_ms = 0xFFFFFFFFu;
    return 1;
}

extern "C" int psx_openxr_view(unsigned, void*) { return 0; }

extern "C" int psx_openxr_begin(unsigned, unsigned, double) { return s_sink ? 1 : 0; }
extern "C" int psx_openxr_quad(double, double, double) { return s_sink ? 1 : 0; }
extern "C" int psx_openxr_end(int metadata, OpenXrCopyFn copy) { return s_sink ? s_sink(metadata, copy) : 0; }
extern "C" void psx_openxr_pair_metadata(uint64_t, uint64_t) {}
extern "C" void psx_openxr_native_metadata(uint64_t) {}

extern "C" int psx_openxr_surface_valid(const OpenXrSurface* s) {
    if (!s || s->size != sizeof(OpenXrSurface) || s->slot > 1 || !s->pixels) return 0;
    if (s->width < 1 || s->width > 1024 || s->height < 1 || s->height > 1024 || s->flags > 1) return 0;
    for (float v : s->position)
        if (!finite_within(v, 100.0f)) return 0;
    double n = 0;
    for (float v : s->orientation) {
        if (!std::isfinite(v)) return 0;
        n += double(v) * v;
    }
    // n is the squared length, which must be within 0.01 of one: a length of 1.004 gives about
    // 1.008 and passes, 1.01 gives 1.0201 and fails.
    if (std::fabs(n - 1.0) > 0.01) return 0;
    for (float v : {s->width_m, s->height_m})
        if (!std::isfinite(v) || v < 0.001f || v > 2.0f) return 0;
    return 1;
}

// Copies the pixels, four bytes each, into the slot, so the caller's buffer is not needed after
// the call. Slot buffers grow but do not shrink until clear_layer.
extern "C" int psx_openxr_surface(const OpenXrSurface* s) {
    if (!psx_openxr_surface_valid(s) || !s_status.tracking || !s_status.frame_open) return 0;
    Slot& slot = s_slot[s->slot];
    const size_t bytes = size_t(s->width) * s->height * 4;
    if (slot.cap < bytes) {
        void* grown = std::realloc(slot.pixels, bytes);
        // On failure realloc leaves the old block intact, and slot.pixels and cap still describe
        // it, so the surface stored earlier stays usable.
        if (!grown) return ++s_status.surface_failures, 0;
        slot.pixels = static_cast<uint8_t*>(grown);
        slot.cap = bytes;
    }
    std::memcpy(slot.pixels, s->pixels, bytes);
    slot.desc = *s;
    // The copied description still points at the caller's pixels and must be redirected to the
    // slot's own copy.
    slot.desc.pixels = slot.pixels;
    s_slot_mask |= 1u << s->slot;
    ++s_status.surface_uploads;
    return 1;
}

// out may be null to ask only whether the slot is filled. The pixels returned belong to the slot,
// and a later larger upload or clear_layer can invalidate them.
extern "C" int psx_openxr_surface_get(uint32_t slot, OpenXrSurface* out) {
    if (slot >= 2 || !(s_slot_mask & (1u << slot)) || !s_status.frame_open) return 0;
    if (out) *out = s_slot[slot].desc;
    return 1;
}

namespace {
OpenXrCopyFn s_copy_eye = nullptr;
}

extern "C" void psx_openxr_set_copy_eye(OpenXrCopyFn copy_eye) { s_copy_eye = copy_eye; }

extern "C" OpenXrCopyFn psx_openxr_copy_eye(void) { return s_copy_eye; }
