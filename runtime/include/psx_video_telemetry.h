/* Video present telemetry: how the presented image was composed, and the
 * cadence of completed host presents (interval ring, percentiles, hitches).
 * Lock-free: one presenting thread writes, readers retry on a changed
 * sequence counter and give up after three attempts. */
#ifndef PSX_VIDEO_TELEMETRY_H
#define PSX_VIDEO_TELEMETRY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PSX_VIDEO_CADENCE_RING = 4096 };

typedef struct PsxVideoCadence {
    int32_t valid;
    uint32_t swaps, mean_us, p50_us, p95_us, p99_us, max_us, hitches;
    double span_ms;
    double fps;
} PsxVideoCadence;

typedef struct PsxVideoTelemetrySnapshot {
    uint64_t presents, errors;
    int32_t composed;
    int32_t backend, scale;
    int32_t status_available;
    int32_t values[6]; /* composition values 2 to 7 */
} PsxVideoTelemetrySnapshot;

/* Back end (1 software, 2 OpenGL), scale, two present-record values,
 * drawable width and height, viewport width and height. */
void psx_video_telemetry_compose(int backend, int scale, int v2, int v3, int drawable_w, int drawable_h,
                                 int viewport_w, int viewport_h);
/* One host present: 0 failed, non-zero completed; timed now. */
void psx_video_telemetry_present(int result);
void psx_video_telemetry_present_at(int result, uint64_t timestamp_us);
/* Cadence over the newest intervals that fit in window_ms (all when <= 0);
 * reset empties the ring at the next completed present. */
void psx_video_telemetry_cadence(int window_ms, int reset, PsxVideoCadence* out);
int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buffer, int size);
void psx_video_telemetry_snapshot(PsxVideoTelemetrySnapshot* out);

#ifdef __cplusplus
}
#endif

#endif
