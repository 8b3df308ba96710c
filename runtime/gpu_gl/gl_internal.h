// State shared by the files of the OpenGL back end. Everything here belongs
// to the thread that holds the context.
#pragma once
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

struct SDL_Window;

namespace glr {

// An inclusive VRAM rectangle; empty when x1 < x0.
struct Box {
    int x0 = 1024, y0 = 512, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0 || y1 < y0; }
    void add(int ax0, int ay0, int ax1, int ay1);
    void add(const Box& b) { if (!b.empty()) add(b.x0, b.y0, b.x1, b.y1); }
    bool overlaps(const Box& b) const {
        return !empty() && !b.empty() && x0 <= b.x1 && b.x0 <= x1 && y0 <= b.y1 && b.y0 <= y1;
    }
    void clear() { *this = Box{}; }
};

// Calls f(x, y, w, h) for the pieces of a VRAM rectangle that do not cross
// the right or bottom edge: the words wrap around.
template <typename F>
void wrapped_pieces(int x, int y, int w, int h, F f) {
    if (w <= 0 || h <= 0) return;
    x &= 1023, y &= 511;
    w = w < 1024 ? w : 1024, h = h < 512 ? h : 512;
    for (int py = 0; py < 2; ++py) {
        const int y0 = py ? 0 : y, y1 = py ? y + h - 1 - 512 : (y + h - 1 < 511 ? y + h - 1 : 511);
        if (y1 < y0) continue;
        for (int px = 0; px < 2; ++px) {
            const int x0 = px ? 0 : x, x1 = px ? x + w - 1 - 1024 : (x + w - 1 < 1023 ? x + w - 1 : 1023);
            if (x1 >= x0) f(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
        }
    }
}

// Uniforms both primitive programs have.
struct PrimUniforms {
    GLint shift = -1, zbias = -1, xoff = -1, xhalf = -1, xscale = -1, xcenter = -1, bcls = -1, dither = -1,
          accurate = -1;
};

// Locations of the uniforms a textured draw sets pass by pass, in the form
// of the textured program in use (-1: unused there).
struct TexPassLocs {
    PrimUniforms u;
    GLint semipass = -1, semimode = -1;
};

struct State {
    SDL_Window* win = nullptr;
    // High-resolution-window mode: VRAM stays at 1x and only the displayed
    // columns are kept at out_scale, in tiles.
    bool hiw = false;
    void* ctx = nullptr;
    bool raster_ok = false;
    int vendor_nvidia = 0;
    int swap_interval = 1;
    // scales
    int req_scale = 1, hr_scale = 1, out_scale = 1, hr_alloc = 0;
    int gl_max_dim = 0;
    uint64_t vram_budget = 0;
    int scale_clamp_reason = 0, scale_alloc_retries = 0;
    // surfaces
    GLuint raw_tex = 0, raw_fbo = 0;
    GLuint hr_tex = 0, hr_rb = 0, hr_fbo = 0;
    GLuint scratch_tex = 0, scratch_fbo = 0;
    GLuint raw_pbo = 0;             // pixel-unpack buffer of raw-word uploads
    bool raw_pbo_failed = false;
    uint64_t pbo_uploads = 0;
    int scratch_w = 0, scratch_h = 0;
    GLuint present_tex = 0;
    int present_tex_w = 0, present_tex_h = 0;
    // programs and their uniforms
    GLuint geo_prog = 0, tex_prog = 0, blit_prog = 0, pack_prog = 0, unpack_prog = 0, stencil_prog = 0,
           present_prog = 0;
    // The blit into a high-resolution tile (BLIT_HI_VS with the blit's
    // fragment stage) and its uniforms.
    GLuint blit_hi_prog = 0;
    GLint bh_uSrc = -1, bh_uPass = -1, bh_uMaskset = -1, bh_uSrcDiv = -1, bh_uSrcOff = -1, bh_uShift = -1,
          bh_uXoff = -1, bh_uXhalf = -1;
    PrimUniforms geo_u, tex_u;
    // The textured program's plain forms (gl_tex_plain.cpp) by the set of
    // contents they draw, 0 when not built yet, and the uniforms copied into
    // each before it draws (plain_at -1: unused by that form).
    struct PlainUniform {
        GLint full_at, plain_at;
        GLenum type;
    };
    static constexpr unsigned kTexForms = 128;
    bool tex_plain_on = false;
    GLuint tex_plain_prog[kTexForms] = {};
    std::vector<PlainUniform> tex_plain_sync[kTexForms];
    TexPassLocs tex_plain_locs[kTexForms];
    TexPassLocs tex_locs;  // the full form's
    // textured program only
    GLint uVram = -1, uPalette = -1, uHdTexture = -1, uSemipass = -1, uSemimode = -1, uMaskset = -1, uAniso = -1;
    // geometry program only
    GLint geo_uBadd = -1, geo_uQuarter = -1;
    GLint blit_uSrc = -1, blit_uMaskset = -1, blit_uSrcOff = -1, blit_uPass = -1;
    GLint pack_uHr = -1, pack_uScale = -1;
    GLint unpack_uRaw = -1, unpack_uScale = -1;
    GLint stencil_uSrc = -1;
    GLint present_uTex = -1, present_uUvRect = -1, present_uScanline = -1, present_uScanStrength = -1,
          present_uScanLines = -1, present_uTexSize = -1, present_uSharp = -1, present_uSharpScale = -1,
          present_uGamma = -1, present_uChroma = -1, present_uScanScale = -1, present_uExpand = -1,
          present_uScreen = -1, present_uScreenLut = -1;
    // The present program's plain forms by sampling (0 to 3, 4 the area
    // resolve in one tap) and their uniforms u_tex, u_uv_rect, u_tex_size,
    // u_sharp_scale, u_expand; 0 where a form could not be built.
    static constexpr int kPresentForms = 5;
    GLuint present_plain_prog[kPresentForms] = {};
    GLint present_plain_u[kPresentForms][5] = {};
    // What the present program's uniforms were last set to (a new program's
    // are all 0), so the plain forms take them over without asking the driver.
    struct PresentValues {
        GLint tex = 0, sharp = 0, chroma = 0, scanline = 0, expand = 0, screen = 0;
        GLfloat gamma = 0, uv_rect[4] = {}, tex_size[2] = {}, sharp_scale[2] = {};
    } present_v;
    GLuint geo_vao = 0, geo_vbo = 0, tex_vao = 0, tex_vbo = 0, span_vbo = 0;
    GLuint blit_vao = 0, blit_vbo = 0, empty_vao = 0;
    // recorded drawing state
    int semi_en = 0, semi_mode = 0, mask_set = 0, mask_check = 0;
    uint32_t tex_window = 0;
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw = 0;
    int area_x1 = 0, area_y1 = 0, area_x2 = 1023, area_y2 = 511;
    int off_x = 0, off_y = 0;
    int dither_bit = 0, tex_filter = 0;
    // CPU copy and coherence
    uint16_t* vram = nullptr;
    std::vector<Box> uploads;       // CPU rectangles not yet on the GPU
    Box pack_dirty;                 // GPU colour newer than the raw words
    Box cpu_dirty;                  // GPU words newer than the CPU copy
    bool stencil_stale = true;      // stencil bit 0 no longer mirrors the mask bits
    // While a 24-bit display shows, transfers into its scanout band stay in
    // the CPU copy; the band not uploaded so far.
    bool depth24_skip_up = false;
    Box d24_skip_fb;
    // one bit per 16 x 16 block: changed since it was last presented
    uint64_t present_dirty[32] = {};
    int last_present_path = -1;
    // The last 4:3 present relative to the display origin, and its size.
    int present_crop_dx = 0, present_crop_dy = 0, present_crop_w = 0, present_crop_h = 0;
    // The picture's viewport in the window at the last present (x, y from
    // the bottom, w, h): what the headset's virtual screen shows.
    int native_rect[4] = {};
    int last_dx = 0, last_dy = 0, last_dw = 0, last_dh = 0;
    int force_present_remaining = 0;
    uint64_t probe_skip = 0, probe_swap = 0, probe_dirty_marks = 0;
    // the held picture (the last window picture)
    GLuint hold_tex = 0, hold_fbo = 0;
    int hold_w = 0, hold_h = 0, hold_kind = 0;
    // live settings
    int scanlines = 0;
    float scanline_strength = 0.5f;
    float gamma = 1.0f;
    int aspect_num = 4, aspect_den = 3;
    unsigned fmv_filter = 0;
    int fmv_chroma = 0;
    uint64_t fmv_chroma_frames = 0;
    int present_depth24 = 0;
    int post_aa = 0, wide_fast = 1, texwin_batching = 0, tex_lod = 0, tex_aniso = 1, accurate_blend = 1;
    int dither_mode = 1, cpu_auth_dual = 0, ws_ablate = 0;
    // HD texture mode: the CPU copy (drawn by the software rasteriser) is
    // the authority for VRAM; GL draws the same commands for the picture.
    bool hd_native_authority = false;
    // A VRAM upload bracket is open: the GPU core writes the CPU copy word
    // by word until it closes.
    bool rth_a0_open = false;
    int hd_faithful_before = 0;  // the rasteriser's faithful mode before the switch
    bool scratch_refused_logged = false;
    GLint stencil_uOff = -1, unpack_uOff = -1, blit_uSrcDiv = -1;
    GLuint bezel_tex = 0;
    // The screen-colour model of VRAM pictures: the display readers' table
    // (32768 R, G, B triples; empty: none) and its 32 x 32 x 32 texture,
    // made from it at the next present after a change.
    std::vector<uint8_t> screen_lut;
    bool screen_lut_changed = false;
    GLuint screen_lut_tex = 0;
    uint64_t scene_prims = 0, scene_prims_tex = 0;
    int present_w = 0, present_h = 0;
};

State& S();

// A primitive corner as emission describes it; the batch turns it into the
// vertex record of the program that draws it.
struct PrimVertex {
    float x, y;
    float cl[3];    // colour at the left end of a span / the vertex colour (5-bit units)
    float cr[3];    // colour at the right end of a span
    float tl[2];    // texture coordinate at the left end / at the vertex
    float tr[2];    // texture coordinate at the right end
    float span[4];  // spans: left edge, width; rectangles: x, y, w, h;
                    // triangles above 1x: depth SZ, perspective colour, q
    float tex[4];   // texture page word, palette x, palette y, texture window word
    float misc[4];  // kind, raw, colour bit 15, semi-transparency mode (-1 opaque)
    float lim[4];   // texel sampling bounds: u min, v min, u max, v max
    float hd[4];    // replacement image coverage: origin x, y, extent w, h (texels)
    float hd_mode;  // replacement mode, 0 none
    float filter;   // sampling code: mode 0..3, plus 16 for footprint sampling
    float dither;   // 1 when the primitive may be dithered
};
constexpr int kFloatsPerVertex = int(sizeof(PrimVertex) / sizeof(float));
// The texture unit of the screen-colour model's table (the present program's
// u_screen_lut).
constexpr int kScreenLutUnit = 7;

// Vertex of the geometry program: position, colour (8-bit value / 255) and
// a code packing the mask bit, the PGXP depth and dither eligibility.
struct GeoVertex {
    float x, y, r, g, b, a;
};
static_assert(sizeof(GeoVertex) == 24, "geometry vertex layout");

// Vertex of the textured program.
struct TexVertex {
    float x, y;
    float u, v;
    float r, g, b, a;     // modulation (128/255 neutral); a: PGXP code
    float page_x, page_y;
    float clut_x, clut_y;
    float format;         // 0 4-bit, 1 8-bit, 2 15-bit
    float raw;
    float lim[4];         // u min, v min, u max, v max
    float semi;           // 0 opaque, else mode + 1; plus 8 when it may be dithered
    float q;              // perspective weight, 0 affine
    float window;         // texture window word
    float hd[4];          // replacement coverage
    float hd_mode;
    float filter;
};
static_assert(sizeof(TexVertex) == 108, "textured vertex layout");

// The console's own span evaluation at 1x, beside either vertex record:
// both programs compute a span pixel's colour and texture coordinate from
// the span ends exactly as the software rasteriser does, which GL's
// interpolation cannot promise. kind 0 = interpolate as usual; 1 Gouraud
// span, 2 textured span, 3 shaded textured span: sx = (kind, left edge,
// width, right blue), sy = (right u, right v, right red, right green);
// 4 textured rectangle: sx = (4, x, w, 0), sy = (u1, v1, y, h). With a
// kind set, the record's colour holds 5-bit units and its u, v the left
// end's.
struct SpanVertex {
    float sx[4], sy[4];
};

// Kinds of the fragment stage.
enum PrimKind {
    KIND_FLAT = 0,           // flat colour (rectangles, line pixels, flat spans)
    KIND_GOURAUD_SPAN = 1,   // Gouraud span
    KIND_TEX_SPAN = 2,       // textured span, flat modulation
    KIND_STEX_SPAN = 3,      // textured span, Gouraud modulation
    KIND_TEX_RECT = 4,       // textured rectangle (possibly scaled)
    KIND_GOURAUD_TRI = 5,    // Gouraud triangle (internal scale above 1)
    KIND_TEX_TRI = 6,        // textured triangle, flat modulation (internal scale above 1)
    KIND_STEX_TRI = 7,       // textured triangle, Gouraud modulation (internal scale above 1)
    KIND_FLAT_TRI = 8,       // flat triangle (internal scale above 1)
};

// Utilities (gl_context.cpp).
// The clear colour of a 15-bit word in the surface's colour basis (k·8/255
// with accurate blending, else k/31); alpha is the mask bit.
void clear_colour_word(uint16_t colour);
GLuint make_tex(GLint internal_format, int w, int h, GLenum format, GLenum type);
int make_fbo(GLuint* slot, GLuint tex, GLuint depth_stencil);
GLuint build_program(const char* vs, const char* fs, int dual_source);
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void bind_hr_target();

// Shader sources (gl_programs.cpp).
extern const char* const GEO_VS;
extern const char* const GEO_FS;
extern const char* const TEX_VS;
extern const char* const TEX_FS;
extern const char* const TEX_FS_BODY;
extern const char* const FULL_VS;
extern const char* const BLIT_VS;
extern const char* const BLIT_HI_VS;
extern const char* const BLIT_FS;
extern const char* const PACK_FS;
extern const char* const UNPACK_FS;
extern const char* const STENCIL_FS;
extern const char* const PRESENT_VS;
// The present program's fragment stage without its #version line; the
// full form has PRESENT_PLAIN 0, a plain form PRESENT_PLAIN 1 and its
// PRESENT_SAMPLING (0 to 3).
extern const char* const PRESENT_FS_BODY;

// Batching (gl_batch.cpp). depth: 0 none, 1 depth-tested triangles.
// wide: the primitive's vertices for the current native-wide target
// (unclipped in x), when one is current.
// hi: the primitive's vertices for the high-resolution tiles when they
// differ from v (triangles where v holds 1x spans); null: v.
void batch_add(const PrimVertex* v, int n, const Box& dest, int kind_textured, int depth = 0,
               const PrimVertex* wide = nullptr, int wide_n = 0, int gate = 0, const PrimVertex* hi = nullptr,
               int hi_n = 0);
// The drawing state a batch (or a queued draw) is drawn with.
struct DrawParams {
    int semi = -1;          // flat: mode 0..3, -1 opaque
    bool b3d = false;       // flat batch holds PGXP 3D geometry (glow classification)
    bool subtract = false;  // textured: subtractive primitives (two passes)
    int depth = 0;          // 0 none, 1 depth-tested
    int mask_set = 0, mask_check = 0;
    bool src1 = false;      // textured: the source factor comes from the second output too
    bool bank = false;      // textured: a texture bank is bound in place of VRAM
};
// Draws records on the bound target with the program and vertex array of
// their kind already in use.
void draw_flat_records(const GeoVertex* v, const SpanVertex* span, int n, const DrawParams& p);
void draw_tex_records(const TexVertex* v, const SpanVertex* span, int n, const DrawParams& p);
// The textured program's plain forms (gl_tex_plain.cpp): built beside the
// full form; begin switches to the one for the records' contents when every
// vertex samples native texels nearest (its pass uniforms; null: the full
// form stays), end switches back to the full form.
bool tex_plain_setup();
// The set of contents of records that a plain form can draw (-1: the full
// form must).
int tex_plain_form(const TexVertex* v, const SpanVertex* span, int n, bool bank);
const TexPassLocs* tex_plain_begin(const TexVertex* v, const SpanVertex* span, int n, bool bank);
void tex_plain_end();
// Flush requests name their place in the code: a positive number from the
// file and line, noted in the flush-site table of the batch they flush.
constexpr uint32_t batch_site_id(const char* file, int line) {
    uint32_t h = 2166136261u;
    for (const char* p = file; *p; ++p) h = (h ^ uint32_t(uint8_t(*p))) * 16777619u;
    const uint32_t id = (h * 4099u + uint32_t(line)) & 0x7FFFFFFFu;
    return id ? id : 1u;
}
#define batch_flush_keep_queue(site) batch_flush_keep_queue_at(site, ::glr::batch_site_id(__FILE__, __LINE__))
#define batch_flush(site) batch_flush_at(site, ::glr::batch_site_id(__FILE__, __LINE__))
// Flushes the pending batch without draining the draw queue (state changes
// that the queued draws carry with them).
void batch_flush_keep_queue_at(const char* site, uint32_t site_id);
// The records of the two primitive programs for an emitted corner, and an
// untextured corner as the textured program draws it.
GeoVertex geo_vertex(const PrimVertex& p);
TexVertex tex_vertex(const PrimVertex& p);
TexVertex untextured_vertex(const PrimVertex& p);
// Whether untextured primitives join the textured batch now, from the mode
// (PSX_GL_SHARED_BATCH, read on first use; -1 until then).
extern int batch_sharing_mode;
bool batch_sharing();
// A depth-only quad over the drawing area at the far plane.
void batch_depth_clear();
void batch_flush_at(const char* site, uint32_t site_id);
// Counts why a pending textured batch is about to be flushed (reason index
// of gl_renderer_batch_diag); nothing when no textured batch is pending.
void batch_note_break(int reason);
bool batch_pending();
// Makes the raw words cover what the texture source of a primitive reads.
void batch_texture_source(int texpage, int clut_x, int clut_y, const Box& dest);
void batch_reset();

// Emission (gl_emit.cpp).
void emit_triangle(int kind, const int x[3], const int y[3], const float r[3], const float g[3], const float b[3],
                   const int u[3], const int v[3], uint16_t colour, int texpage, int clut_x, int clut_y, int raw);
void emit_precise_triangle(int kind, const float r[3], const float g[3], const float b[3], const int u[3],
                           const int v[3], uint16_t colour, int texpage, int clut_x, int clut_y, int raw);
void emit_rect(int x, int y, int w, int h, uint16_t colour);
void emit_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y,
                        int texpage);
void emit_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, bool shaded);

// Coherence (gl_coherence.cpp).
void up_add(int x, int y, int w, int h);
void flush_cpu_upload();
// Uploads CPU-copy words of a rectangle into the raw VRAM texture (unpack
// row length 1024 set by the caller).
void upload_raw_words(int x, int y, int w, int h);
void pack_flush();
void ensure_cpu();
void rebuild_stencil();
void note_gpu_write(const Box& b);
void present_dirty_rect(int x0, int y0, int x1, int y1, bool set);
void coherence_reset();
// Colour, stencil and raw words of a VRAM rectangle to zero.
void clear_vram_surfaces(const Box& b);
// The CPU copy is the authority for VRAM (dual raster, 24-bit display, HD
// texture mode).
bool cpu_authoritative();
// Uploads all of the CPU copy to the GPU surfaces.
void upload_whole_cpu_copy();
// The same while the CPU copy is the authority; false (nothing done)
// otherwise.
bool restage_vram();
// Enters or leaves the 24-bit upload suspension as the display demands.
void depth24_upload_policy();
// Whether a transfer is a scanout band of the 24-bit picture.
bool depth24_is_band(int x, int y, int w, int h);
void depth24_mark_scanout_band();
void invalidate_present();
// Appends a record to the coherence journal.
void coh_note(int kind, int x0, int y0, int x1, int y1);

// Precise geometry of the next triangle and the depth and seam
// enhancements (gl_pgxp.cpp). Triangle vertices above 1x carry in span:
// x the screen depth SZ (0 none, -1 the depth-clear vertex), y 1 for
// perspective-correct colour, z the perspective weight q (0 affine).
struct Pgxp {
    bool pc_valid = false, pq_valid = false, pz_valid = false;
    float pc_x[3] = {}, pc_y[3] = {}, pq[3] = {}, pz[3] = {};
    // A projected triangle's texture coordinates, unrounded.
    bool puv_valid = false;
    float pu[3] = {}, pv[3] = {};
    int depth = 0, cpersp = 0, seam = 0, render_wanted = 0;
    float depth_threshold = 4096.0f;
    uint8_t need_clear = 0, used = 0;
    uint32_t need_reason = 0;
    float last_avg = 0.0f;
    uint64_t tris = 0, clears = 0, seam_tris = 0, clear_reason[5] = {};
};
Pgxp& P();
void pgxp_wants_update();
float depth_near();
float depth_tolerance();
float seam_width();
// Whether the current triangle (semi: its mode, -1 opaque) is depth-tested.
bool depth_tested(int semi);
void depth_before_tri();
void depth_request_clear(int reason);
int seam_expand(float xs[3], float ys[3], float px, float w[9]);
void seam_attr(const float w[9], float* attr, int stride, int count, const float* inv);
FILE* pgxp_tri_log();
void pgxp_tri_log_tri(char kind, int depth, int semi, const PrimVertex* v);
void pgxp_clear_triangle();

// Native-wide surfaces (gl_wide.cpp).
struct Wide {
    int w = 0, off = 0;          // surface width and the 4:3 picture's first column (1x pixels)
    GLuint cur = 0;              // current target, 0 none
    int cur_base = 0;            // VRAM x of the display buffer it mirrors
    int view_enabled = 0, view_shift = 0, pad_l = 0, pad_r = 0;
    GLuint fbo[4] = {}, tex[4] = {}, rb[4] = {};
    int base[4] = {-1, -1, -1, -1}, as[4] = {};
    bool refused_logged = false;
    uint64_t creates = 0;
    mutable uint64_t stretched = 0;  // draws with a backdrop stretch
    // Per slot, the half-open rectangle (1x pixels) where stencil bit 0 may
    // disagree with the colour alpha; empty when x0 >= x1 or y0 >= y1.
    int wst_x0[4] = {}, wst_y0[4] = {}, wst_x1[4] = {}, wst_y1[4] = {};
    uint64_t wst_deferred = 0, wst_rebuilds = 0, wst_px = 0;
};
Wide& WD();
// A native-wide triangle recovery while a wide target is current.
void wide_note_recovery(int n);
uint64_t wide_recovery_count();
// The slot of a wide surface's framebuffer, -1 when it is none.
int wide_slot_of(GLuint fbo);
// Colour, stencil and depth of a surface to zero (depth to the far plane).
void clear_surface(GLuint fbo);
GLuint wide_fbo_for(int base);
void wide_free_all();
void wide_reset();
GLuint wide_rb_of(GLuint fbo);
// The widescreen logic's answers that decide how a wide frame is composed:
// the netplay local viewport width, whether the backdrop needs the whole wide
// frame drawn (no 4:3 centre copy) and the flat-backdrop switch. The render
// thread reads the values the game thread sent with the ring.
int ws_local_viewport_width();
int ws_full_composite();
int ws_flat_backdrop();
void ws_snapshot_receive(int flat_backdrop, int viewport_width, int full_composite);
// A recorded command's flags (bit 0 classified primitive, bit 1 tagged,
// bits 2-3 backdrop class), for the backdrop answers on the render thread.
void ws_prim_flags_receive(uint16_t flags);
// Those flags for the primitive being drawn now (game thread; 0 without the
// backdrop stretch).
uint16_t ws_prim_flags();
int ws_prim_in_backdrop();
int ws_prim_tagged();
bool wide_fast_path();
void wide_blit_center(GLuint fbo, int base);
// Whether a primitive (its first n x coordinates) belongs to the stretched
// 2D backdrop: 0 no, 1 uniform stretch, 2 edge stretch. Textured primitives
// skip the flat-backdrop test.
int bd_prim_gate(const float* xs, int n, int skip_flat_test);
// The stretch of a gate on the current wide target: scale and centre.
void bd_stretch(int gate, float* scale, float* centre);
// Binds the current wide target for a draw; false when there is none.
bool wide_target_begin();
void glb_wide_configure(int width, int margin);
void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void* glb_wide_set_target(int base);
void glb_wide_disable_target();
void glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
int glb_render_wide_display(uint32_t* dest, int pitch, int base, int y, int h);
int glb_wide_dump_full(uint32_t* dest, int capacity, int* out_w, int* out_h, int base);
// Draws a rectangle of another wide surface into the current one.
void glb_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                            int semi);
void wide_feedback_reset();

// High-resolution windows (gl_hiw.cpp): up to four tiles, each a range of
// VRAM columns [x0, x1) at out_scale over all 512 rows.
struct HiwTile {
    int x0 = 0, x1 = 0;
    GLuint tex = 0, fbo = 0, rb = 0;
};
struct Hiw {
    int n = 0;
    HiwTile t[4];
    GLuint scratch_tex = 0, scratch_fbo = 0;  // copies between tiles
    int scratch_w = 0, scratch_h = 0;
    bool refused_logged = false, scratch_refused_logged = false;
    uint64_t grows = 0;
    int last_x0 = 0, last_x1 = 0;
};
Hiw& HW();
bool hiw_tiles();
const HiwTile* hiw_ensure(int x0, int x1);
const HiwTile* hiw_alloc_tile(int x0, int x1, unsigned replace_mask);
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b, float a = 0.0f, int stencil = 0);
// The first tile holding columns [x0, x1); null when none does.
const HiwTile* hiw_tile_for(int x0, int x1);
// Uploaded CPU rectangles (already in the raw words) drawn into the tiles.
void hiw_upload_rects(const std::vector<Box>& rects);
// A copy piece's destination drawn into the tiles; the 1x copy scratch
// holds its source at (0, 0).
void hiw_copy_piece(int sx, int sy, int dx, int dy, int w, int h);
// Uniform and stencil state of one of a copy's two blit passes, which keep
// stencil bit 0 equal to the mask bit each pixel gets; pass_uniform is the
// "u_stp_pass" of the blit program in use.
void blit_mask_pass_state(int pass, GLint pass_uniform);
void hiw_depth_clear();
void hiw_reset();
// Grows a staging texture to at least need_w x need_h within the GPU limit;
// 0 (logged once per flag) when it cannot.
int stage_tex_grow(GLuint tex, int* w, int* h, int need_w, int need_h, const char* what, bool* logged);
// Stencil bit 0 from the colour alpha of a rectangle of a target (target
// pixels), in scratch tiles of at most 2048 x 2048.
void rebuild_target_stencil_tiled(GLuint fbo, int W, int H, int x, int y, int w, int h);
void rebuild_target_stencil(GLuint fbo, int W, int H);

// Draw queue and wide-surface mask stencils (gl_hq.cpp): draws for the
// tiles and the native-wide surfaces are recorded and replayed target by
// target.
struct HqEntry {
    uint8_t kind;           // 1 textured, 2 untextured
    uint8_t tiles;          // replayed into the tiles
    DrawParams p;
    GLuint vram_tex, palette_tex, hd_tex;
    int area_x1, area_y1, area_x2, area_y2;
    int64_t voff, soff;     // first float / first span record in the stores
    int count;
    GLuint wide;            // wide target, 0 none
    float xoff, xscale, xcenter;
    int wsx, wsy, wsw, wsh; // wide scissor, 1x pixels of the wide surface
};
HqEntry* hiw_enqueue(int kind, const float* v, const SpanVertex* span, int count, int floats_per_vertex);
void hiw_wide_set(HqEntry* e, int gate);
void hiw_flush_queue();
void hq_reset();
bool wide_queue_on();
void wst_note_draw(GLuint fbo, const float* v, int count, int stride, float xoff, float xscale, float xcenter,
                   int mask_check);
void wst_add(int slot, int x0, int y0, int x1, int y1);
void wst_rebuild(int slot, int allow_defer);
void wide_stencil_ready();
// All slots' stencils as the mask-bit rules want them (fast path: the
// centre may stay pending).
void wst_rebuild_all();
void wst_reset();

// Mod texture banks (gl_banks.cpp): the selected bank's texture (0 none)
// and whether its palettes come from live VRAM.
GLuint bank_texture();
bool bank_live_clut();
void banks_shutdown();
// The OpenXR bridge's GL objects died with the context (gl_openxr.cpp).
void openxr_context_lost();
// The XR native surface's hand-over at the start of the overlay-and-swap
// step (W x H: the window; frame: the present's frame number).
void openxr_native_hand_over(int W, int H, uint64_t frame);

// Post-effect chain (gl_postfx.cpp).
bool postfx_wanted();
bool postfx_mask_wanted();
void postfx_wants_update();
void postfx_note_source(GLuint fbo, GLuint tex, float native_w, float native_h, int x, int y, int w, int h);
void postfx_present(bool sources_current, bool real_frame, int x, int y, int w, int h);
void postfx_shutdown();

}  // namespace glr
