// Plugin interface for in-between frames drawn by re-running the guest's own
// rendering: tracking guest transforms across frames and blending them
// (psx_motion_), and capturing the GTE's perspective transforms of a real
// frame to replay them with blended matrices (psx_projection_). Emulation
// thread; nothing inside the program calls these except the session reset.
#pragma once
#include <stdint.h>

#include "psx_mod_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The guest's GTE matrix layout, identical in host and guest memory. */
typedef struct PSXMotionMatrix {
    int16_t m[9]; /* rotation, row-major, 4.12 fixed point */
    uint16_t unused;
    int32_t t[3];
} PSXMotionMatrix;

typedef struct PSXMotionEntry {
    uint32_t address;
    uint32_t key;
    uint32_t sequence;
    uint8_t type; /* 1..7 */
    int32_t v[9];
    int32_t t[3];
} PSXMotionEntry;

typedef struct PSXMotionLimits {
    double max_change;    /* per guest frame; <= 0: no limit */
    double max_angle_rad; /* <= 0: the default */
} PSXMotionLimits;

typedef struct PSXMotionStats {
    uint32_t entries, pairs, rejected, unmatched, distance;
} PSXMotionStats;

typedef struct PSXMotionSet PSXMotionSet;

enum {
    PSX_MOTION_MATRIX = 1,      /* rotation and translation */
    PSX_MOTION_TRANSLATION = 2, /* a matrix whose translation alone moves */
    PSX_MOTION_VEC32 = 3,
    PSX_MOTION_VEC16 = 4,
    PSX_MOTION_ANGLES = 5, /* 4096 units per turn */
    PSX_MOTION_WORD = 6,
    PSX_MOTION_ROTATION = 7 /* nine halfwords, no translation */
};

uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);
PSXMotionSet* psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(PSXMotionSet* set);
void psx_motion_invalidate(PSXMotionSet* set);
void psx_motion_begin(PSXMotionSet* set, uint32_t tag);
int psx_motion_track(PSXMotionSet* set, int type, uint32_t address, uint32_t key);
uint32_t psx_motion_prepare(PSXMotionSet* set, const PSXMotionLimits* limits, PSXMotionStats* stats);
void psx_motion_apply(PSXMotionSet* set, double t);
int psx_motion_blend_at(PSXMotionSet* set, int type, uint32_t address, double t, void* out);
void psx_motion_read_matrix(uint32_t address, PSXMotionMatrix* out);
void psx_motion_write_matrix(uint32_t address, const PSXMotionMatrix* m, int write_rotation);
int psx_motion_blend_matrix(const PSXMotionMatrix* a, const PSXMotionMatrix* b, double t, double max_angle,
                            PSXMotionMatrix* out);

/* Projection capture and replay. */
typedef struct ProjectionHistory ProjectionHistory;
typedef struct ProjectionStats {
    uint32_t captured, paired, moving, unmatched, rejected, overflow, replayed;
} ProjectionStats;

ProjectionHistory* psx_projection_create(uint32_t capacity);
void psx_projection_destroy(ProjectionHistory* set);
void psx_projection_invalidate(ProjectionHistory* set);
void psx_projection_reset_session(void);
void psx_projection_capture_begin(ProjectionHistory* set);
void psx_projection_capture_end(ProjectionHistory* set, uint32_t frame_distance, double max_move);
void psx_projection_replay_begin(ProjectionHistory* set, uint32_t position);
void psx_projection_replay_end(ProjectionHistory* set);
void psx_projection_stats(const ProjectionHistory* set, ProjectionStats* out);

#ifdef __cplusplus
}
#endif
