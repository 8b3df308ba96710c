// Frame generation's captured triangles and the camera fit between two real
// frames: per view (triangles sharing a drawing area) the rigid motion of the
// camera from paired GTE source points (seeded RANSAC over a closed-form
// absolute orientation), a class per vertex (camera, object, neighbour,
// unchanged), and the placement of every vertex at an in-between phase.
// Render thread.
#pragma once
#include <cstdint>

struct FgPrim {
    uint32_t command;       // index of the drawing command in its frame capture
    uint32_t content_hash;  // raw content hash over the relative drawing area
    uint32_t area_hash;     // equal area hashes form one view
    float area[4];          // drawing area x1, y1, x2, y2 (inclusive), relative to the display
    uint32_t source[3];     // GTE source identity per vertex; 0 = none
    float sx[3], sy[3];     // screen position relative to the display origin
    float cam[9];           // camera-space X, Y, Z per vertex (where a source exists)
    float h[3];             // projection distance per vertex
    float depth[3];
};

struct FgPrimList {
    FgPrim* prims;
    uint32_t count;
    uint32_t capacity;
};

struct FgSourcePoint {
    uint32_t id;
    float x, y, z, h;
};

struct FgCamParams {
    int32_t iterations;
    float tolerance;         // screen pixels
    float min_inlier_share;
    uint32_t min_count;
    float max_turn;          // radians
    float max_shift;         // share of the view's median depth
    float object_tolerance;  // share of depth
    int32_t partial;         // succeed when at least one view succeeded
    int32_t mode;            // 1 = reprojection
};

struct FgCamView {
    uint32_t area_hash;
    uint32_t sources, pairs, inliers;
    int32_t ok;
    float area[4];
    double q[4];  // w, x, y, z
    double t[3];
    const char* reason;
};

// b = R a + T maps a camera-space point of the first frame onto the second.
struct FgCamFit {
    int32_t ok, mode;
    const char* reason;
    uint32_t views, prims;
    uint32_t place_camera, place_object, place_neighbour, place_unchanged;
    uint32_t clamped, guessed;
    FgCamView view[4];
};

enum : uint8_t { kFgUnchanged = 0, kFgCamera = 1, kFgObject = 2, kFgNeighbour = 3 };

// One per vertex of the second list, three per triangle.
struct FgPlace {
    uint8_t kind;
    int8_t view;     // -1 none
    uint8_t matched;
    float x, y, z;   // first-frame position (objects)
};

// What a captured raw primitive contributes to its frame's list.
struct FgRawPrimFields {
    uint32_t command;
    uint32_t content_hash;
    int32_t x1, y1, x2, y2;  // drawing area, inclusive
    uint32_t source[3];
    float sx[3], sy[3];
    float cam[9];
    float h[3];
    float depth[3];
};

void fg_prims_reset(FgPrimList* list);
bool fg_prims_add(FgPrimList* list, const FgPrim& prim);
// Builds the list entry of a raw primitive of a frame whose display buffer is
// (dx, dy, dw, dh); false when its drawing area misses that rectangle.
bool fg_prim_from_raw(const FgRawPrimFields& raw, int dx, int dy, int dw, int dh, FgPrim* out);
uint32_t fg_hash(uint32_t seed, const uint32_t* words, int n);

void fg_cam_defaults(FgCamParams* p);
bool fg_cam_fit(const FgPrimList* first, const FgPrimList* second, const FgCamParams* params, FgCamFit* fit,
                FgPlace* place);
void fg_cam_place(const FgPrimList* list, FgCamFit* fit, const FgPlace* place, double t, float* px, float* py,
                  float* gaps);

// Screen-fixed (unsourced) triangles of A that reappear in B (same hashes,
// among B's next 8 unsourced triangles) within tol on every coordinate and
// moved: their positions at fraction t towards B go into xs, ys (3 per
// triangle of A). A's count, 0 when nothing was done (t outside (0, 1)).
unsigned fg_hud_lerp(const FgPrimList* A, const FgPrimList* B, double t, float* xs, float* ys, float tol);
// Marks (one byte per triangle of newer) the small HUD triangles that moved.
void fg_hud_match(const FgPrimList* newer, const FgPrimList* older, float tol, uint8_t* marks);
// A view's transform of the second frame's camera space (or, _older, of the
// first frame's) to the camera at fraction t (0 first, 1 second): 3 x 3
// row-major matrix and translation; 0 for a view the fit does not have.
int fg_view_affine(const FgCamFit* fit, int k, double t, float m[9], float tr[3]);
int fg_view_affine_older(const FgCamFit* fit, int k, double t, float m[9], float tr[3]);
// Whether triangle i of a list moves by itself: every vertex an object
// vertex whose camera position, carried to the first frame, lies away from
// its matched position by more than 4 % of its depth.
int rp_is_car(const FgPrim* prims, const FgPlace* verts, const FgCamFit* fit, uint32_t i);

// The closed-form rigid fit of n indexed point pairs (a onto b): out = w, x,
// y, z, Tx, Ty, Tz. Exposed for tests.
bool fg_fit_rigid(const double (*a)[3], const double (*b)[3], const uint32_t* idx, uint32_t n, double out[7]);
