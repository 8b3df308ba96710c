/* The bridge to an OpenXR runtime. These programs carry no OpenXR runtime:
 * the bridge keeps the records a VR session would fill and answers as if no
 * session existed (status stage "not_compiled"). Surface validation works
 * fully; the pose conversions turn head and eye poses into GTE-style views
 * and transforms. */
#ifndef PSX_OPENXR_H
#define PSX_OPENXR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpenXrView {
    uint32_t size; /* 176 */
    int32_t rotation_q12[9];
    int32_t translation[3];
    uint32_t filled, reserved;
    int32_t projection_q16[4]; /* focal x, focal y, centre offset x, centre offset y */
    uint32_t projection_filled;
    double rotation[9];
    double translation_f[3];
} OpenXrView;

typedef struct OpenXrStatus {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result, last_failure_result;
    const char* last_failure;
    uint64_t view_flags;
    const char* stage;
    uint64_t waits, submitted, empty, failures, predicted_time, session_generation, submitted_session_generation;
    float ipd_m, origin_up_dot;
    uint32_t origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    char runtime[128];
    struct {
        float position_m[3];
        float orientation_xyzw[4];
    } eye_pose[2];
    float fov_lrud[2][4];
    OpenXrView view[2];
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint32_t submitted_source;
    uint64_t native_submitted, submitted_native_frame, losses;
    uint32_t submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
} OpenXrStatus;

typedef struct OpenXrInput {
    uint32_t size; /* 96 */
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float stick[2][2];
    uint64_t sequence; /* byte 40 */
    float trigger[2], squeeze[2];
    struct {
        uint32_t trigger_active, squeeze_active, buttons, buttons_active;
    } hand[2];
} OpenXrInput;

typedef struct OpenXrPose {
    uint32_t active, flags;
    float position_m[3];
    float orientation_xyzw[4];
} OpenXrPose;

typedef struct OpenXrHands {
    uint32_t size; /* 240 */
    uint32_t synthetic, focused, origin_valid;
    uint64_t sequence, predicted_time;
    uint32_t age_ms; /* byte 32; 0xFFFFFFFF unknown */
    float origin_position_m[3];
    float origin_orientation_xyzw[4];
    uint8_t origin_extra[32];
    OpenXrPose pose[4];
} OpenXrHands;

typedef struct OpenXrSurface {
    uint32_t size; /* 64 */
    uint32_t slot, width, height, flags;
    float position[3];
    float orientation[4];
    float width_m, height_m;
    const void* pixels;
} OpenXrSurface;

/* A pose: quaternion x, y, z, w and position in metres. */
typedef struct VrPose {
    double q[4];
    double p[3];
} VrPose;

int psx_openxr_enable(int enable);
void psx_openxr_shutdown(void);
int psx_openxr_session_active(void);
void psx_openxr_stats(OpenXrStatus* out);
uint64_t psx_openxr_recenter(void);
int psx_openxr_input(OpenXrInput* io);
void psx_openxr_input_snapshot(OpenXrInput* out);
int psx_openxr_hands(OpenXrHands* io);
int psx_openxr_view(unsigned first, void* second);
int psx_openxr_begin(unsigned w, unsigned h, double units);
int psx_openxr_quad(double distance, double width, double height);
/* Fills a swapchain image (GL texture `target`, w x h) for the frame being
 * ended: `first` is the eye number for a stereo frame and the caller's
 * value for the native surface. 1 on success. */
typedef int (*OpenXrCopyFn)(void* first, unsigned target, int w, int h);
int psx_openxr_end(int metadata, OpenXrCopyFn copy);
/* The renderer's eye-copy callback that psx_mod_openxr_end hands to the
 * layer (null: the renderer is down). */
void psx_openxr_set_copy_eye(OpenXrCopyFn copy_eye);
OpenXrCopyFn psx_openxr_copy_eye(void);
void psx_openxr_pair_metadata(uint64_t pair, uint64_t guest_cycle);
void psx_openxr_native_metadata(uint64_t frame);
int psx_openxr_surface_valid(const OpenXrSurface* s);
int psx_openxr_surface(const OpenXrSurface* s);
int psx_openxr_surface_get(uint32_t slot, OpenXrSurface* out);

int vr_pose_to_view(const VrPose* a, const VrPose* b, const double fov_lrud[4], double units_per_meter,
                    uint32_t width, uint32_t height, OpenXrView* out);
int vr_pose_to_transform(const VrPose* a, const VrPose* b, double units_per_meter, double rotation[9],
                         double translation[3]);

/* The mod-facing entry points of the renderer's side (gated on open render
 * transactions and on the layer's status). */
int psx_mod_openxr_enable(int on);
uint64_t psx_mod_openxr_recenter(void);
int psx_mod_openxr_quad(double distance, double width, double height);
int psx_mod_openxr_surface(const OpenXrSurface* s);
int psx_mod_openxr_native_surface(double distance, double width, double units);
int psx_mod_openxr_begin(unsigned w, unsigned h, double units);
int psx_mod_openxr_view(unsigned first, void* second);
int psx_mod_openxr_input(OpenXrInput* io);
int psx_mod_openxr_hands(OpenXrHands* io);
int psx_mod_openxr_end(int submit);
/* The native surface the present path hands over: set by
 * psx_mod_openxr_native_surface; pending is set by each executed picture
 * while the surface is on and cleared by the hand-over. */
typedef struct OpenXrNativeSurface {
    int enabled, pending;
    double distance, width, units;
} OpenXrNativeSurface;
OpenXrNativeSurface psx_mod_openxr_native_state(void);
void psx_mod_openxr_native_set_pending(int pending);
/* Desktop mirror mode from PSX_VR_DESKTOP_MIRROR: 0 off, 1 left, 2 both, 3 right. */
int xr_mirror_mode(void);
int xr_mirror_active(void);
/* Parses a mirror setting (null or empty gives 1). */
int xr_mirror_parse(const char* value);

#ifdef __cplusplus
}
#endif

#endif
