// The renderer's side of the OpenXR bridge: the callbacks that fill the
// headset's swapchain images from the published stereo pair (with the
// flat surfaces a mod placed in space drawn over it) and from the last
// presented picture, and the colour conversion they share; and the hand-
// over of the native surface that ends each window picture. The OpenXR
// layer of these programs never calls the copies (no session ever runs);
// they are complete so that a layer with a runtime can.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu_gl/gl_internal.h"
#include "gpu_gl/gl_render_pass.h"
#include "gpu_gl/gl_renderer.h"
#include "psx_cycles.h"
#include "psx_frame_count.h"
#include "psx_openxr.h"

namespace glr {

namespace {

// Applies the display gamma first and then, if asked, decodes sRGB to linear light: 0.5 becomes
// about 0.214. Values up to 0.04045 take the straight part of the curve, chosen per channel by the
// mix.
const char* const XR_COLOR_FS = R"(#version 330 core
uniform sampler2D u_tex;
uniform float u_gamma;
uniform int u_linear;
in vec2 v_uv;
out vec4 frag;
void main() {
    vec4 c = texture(u_tex, v_uv);
    vec3 rgb = c.rgb;
    if (u_gamma != 1.0) rgb = pow(max(rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    if (u_linear != 0) {
        vec3 lo = rgb / 12.92, hi = pow((rgb + 0.055) / 1.055, vec3(2.4));
        rgb = mix(hi, lo, vec3(lessThanEqual(rgb, vec3(0.04045))));
    }
    frag = vec4(rgb, c.a);
}
)";

// Positions arrive in clip space with the distance in w, which makes the texture
// perspective-correct. The negated y puts points above the eye's centre into the low rows of the
// eye image; openxr_copy_eye reverses the rows when it copies.
const char* const XR_SURFACE_VS = R"(#version 330 core
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec2 a_uv;
out vec2 v_uv;
void main() {
    gl_Position = vec4(a_pos.x, -a_pos.y, a_pos.z, a_pos.w);
    v_uv = a_uv;
}
)";

// Leaves the colours alone because the surface becomes part of the eye image, which gets its gamma
// as a whole in openxr_copy_eye. The alpha is needed for the blending in draw_surfaces.
const char* const XR_SURFACE_FS = R"(#version 330 core
uniform sampler2D u_tex;
in vec2 v_uv;
out vec4 frag;
void main() { frag = texture(u_tex, v_uv); }
)";

// GL names are 0 until first use and again after openxr_context_lost; the lazy creation below
// depends on that.
GLuint s_color_prog = 0;
GLint s_color_uTex = -1, s_color_uGamma = -1, s_color_uLinear = -1, s_color_uUvRect = -1;
// One texture for each of the two surface slots; the vertex array and buffer are shared and
// refilled for each draw.
GLuint s_surface_prog = 0, s_surface_vao = 0, s_surface_vbo = 0, s_surface_tex[2] = {};
GLuint s_native_tex = 0;

constexpr int64_t kSrgb8Alpha8 = 0x8C43;  // GL_SRGB8_ALPHA8

// Vector part first and the scalar w last, the order in which OpenXR stores orientations.
struct Quat {
    double x, y, z, w;
};

// The Hamilton product. Order matters: the result rotates by b first and by a second.
Quat qmul(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// v rotated by q (unit).
void qrot(const Quat& q, const double v[3], double out[3]) {
    // Computes q * v * conjugate(q). The conjugate equals the inverse just for unit length; any
    // other q would also scale v by its squared length.
    const Quat p{v[0], v[1], v[2], 0}, c{-q.x, -q.y, -q.z, q.w};
    const Quat r = qmul(qmul(q, p), c);
    out[0] = r.x, out[1] = r.y, out[2] = r.z;
}

// A look-at orientation without roll that turns the quad's front (+z)
// toward target from pos; false when the target is closer than 2 cm.
bool face_toward(const float pos[3], const double target[3], Quat* q) {
    const double dx = target[0] - pos[0], dy = target[1] - pos[1], dz = target[2] - pos[2];
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d < 0.02) return false;
    const double horiz = std::sqrt(dx * dx + dz * dz);
    // Straight above or below, the heading is undefined, so yaw stays 0. Otherwise it is measured
    // from +z: a target one metre along +x gives a quarter turn.
    const double yaw = horiz < 0.0001 ? 0.0 : std::atan2(dx, dz);
    // A positive turn about x tips +z downward, hence the minus sign: a target straight up gives
    // minus a quarter turn, which points the front up.
    const double pitch = -std::atan2(dy, horiz < 0.0001 ? 0.0 : horiz);
    // Quaternions hold half the angle. The product applies the pitch first and then the yaw about
    // the vertical axis, which is why no roll appears.
    const Quat qy{0, std::sin(yaw / 2), 0, std::cos(yaw / 2)}, qx{std::sin(pitch / 2), 0, 0, std::cos(pitch / 2)};
    *q = qmul(qy, qx);
    return true;
}

// GL state the surface pass changes, remembered and put back.
struct SavedState {
    GLint prog, vao, abuf, active, tex2d, draw_fbo, viewport[4], blend_src_rgb, blend_dst_rgb, blend_src_a,
        blend_dst_a, eq_rgb, eq_a, unpack_align, unpack_buf, unpack_row, unpack_skip_rows, unpack_skip_px;
    GLboolean mask[4], blend, cull, depth, stencil, scissor, srgb;
    // Does more than remember: it also switches off the six capabilities listed at its end, so the
    // pass starts from a known state and each save needs its restore.
    void save() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &abuf);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        // This is the binding of the unit active at this moment, so restore selects that unit
        // before it binds the texture again.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex2d);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_rgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_rgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_src_a);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_dst_a);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq_rgb);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eq_a);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack_align);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buf);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpack_row);
        glGetIntegerv(GL_UNPACK_SKIP_ROWS, &unpack_skip_rows);
        glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &unpack_skip_px);
        blend = glIsEnabled(GL_BLEND), cull = glIsEnabled(GL_CULL_FACE), depth = glIsEnabled(GL_DEPTH_TEST);
        stencil = glIsEnabled(GL_STENCIL_TEST), scissor = glIsEnabled(GL_SCISSOR_TEST);
        srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        for (GLenum e : {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB})
            glDisable(e);
    }
    void restore() const {
        // Puts a capability back to its saved state in either direction, since the pass may have
        // enabled what was off.
        const auto set = [](GLenum e, GLboolean on) { on ? glEnable(e) : glDisable(e); };
        set(GL_BLEND, blend), set(GL_CULL_FACE, cull), set(GL_DEPTH_TEST, depth), set(GL_STENCIL_TEST, stencil);
        set(GL_SCISSOR_TEST, scissor), set(GL_FRAMEBUFFER_SRGB, srgb);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_align);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_buf));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack_row);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, unpack_skip_rows);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpack_skip_px);
        glBlendFuncSeparate(GLenum(blend_src_rgb), GLenum(blend_dst_rgb), GLenum(blend_src_a), GLenum(blend_dst_a));
        glBlendEquationSeparate(GLenum(eq_rgb), GLenum(eq_a));
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_fbo));
        glActiveTexture(GLenum(active));
        glBindTexture(GL_TEXTURE_2D, GLuint(tex2d));
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(abuf));
        glBindVertexArray(GLuint(vao));
        glUseProgram(GLuint(prog));
    }
};

// Creates the program, vertex layout and textures once. It leaves its own objects bound, so it has
// to run between save and restore.
bool surface_resources() {
    if (s_surface_prog) return true;
    s_surface_prog = build_program(XR_SURFACE_VS, XR_SURFACE_FS, 0);
    if (!s_surface_prog) return false;
    glGenVertexArrays(1, &s_surface_vao);
    glGenBuffers(1, &s_surface_vbo);
    glBindVertexArray(s_surface_vao);
    // The buffer must be bound before the attribute pointers are set, because each pointer records
    // the buffer bound at that time.
    glBindBuffer(GL_ARRAY_BUFFER, s_surface_vbo);
    glEnableVertexAttribArray(0);
    // A vertex is six floats, 24 bytes: four for the position, then two for the texture coordinate
    // at byte 16.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 24, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(16));
    glGenTextures(2, s_surface_tex);
    for (GLuint t : s_surface_tex) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return true;
}

// The six vertices of a surface in one eye's clip space; false when it is
// skipped for that eye.
bool surface_vertices(const OpenXrSurface& sf, const OpenXrStatus& st, unsigned eye, float out[36]) {
    // The view angles are signed and ordered left, right, up, down; their tangents mark the edges
    // of the view at distance 1.
    const float* fov = st.fov_lrud[eye];
    const double tl = std::tan(double(fov[0])), tr = std::tan(double(fov[1])), tu = std::tan(double(fov[2])),
                 td = std::tan(double(fov[3]));
    // An empty or inverted view is refused, which also keeps the projection from dividing by zero.
    // Written with a negation so that NaN angles fail too.
    if (!(tr > tl) || !(tu > td)) return false;
    Quat q{sf.orientation[0], sf.orientation[1], sf.orientation[2], sf.orientation[3]};
    // Bit 0 asks for a surface that turns toward the viewer. It faces the midpoint between the
    // eyes, so both eyes see the same quad; facing each eye separately would give two different
    // ones.
    if (sf.flags & 1) {
        double mid[3];
        for (int i = 0; i < 3; ++i)
            mid[i] = 0.5 * (double(st.eye_pose[0].position_m[i]) + double(st.eye_pose[1].position_m[i]));
        if (!face_toward(sf.position, mid, &q)) return false;
    }
    const float* ep = st.eye_pose[eye].position_m;
    const float* eo = st.eye_pose[eye].orientation_xyzw;
    // The conjugate undoes the eye's rotation and takes world directions into the eye's own axes.
    const Quat inv{-eo[0], -eo[1], -eo[2], eo[3]};
    // Two triangles that share a diagonal. v = 0, the first row of pixels, lies on the lower edge
    // of the quad.
    static const float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i) {
        const double u = corners[i][0], v = corners[i][1];
        // Corner offsets in metres from the centre: a width of 2 spans -1 to 1.
        const double off[3] = {(u - 0.5) * sf.width_m, (v - 0.5) * sf.height_m, 0};
        double world[3], rel[3], e[3];
        qrot(q, off, world);
        // The rotated corner is moved to its place in the world and then made relative to the eye,
        // before the eye's rotation is undone.
        for (int k = 0; k < 3; ++k) rel[k] = world[k] + sf.position[k] - ep[k];
        qrot(inv, rel, e);
        // The eye looks along -z. One corner behind it or nearer than 2 cm drops the whole
        // surface, which keeps w positive without any clipping against a near plane.
        if (e[2] >= -0.02) return false;
        float* o = out + i * 6;
        // Projection for a view that need not be symmetric. With edge tangents -1 and 1, a point
        // at x 0.5 and z -2 gives 0.5 here and w 2, so it lands at 0.25 after the division.
        o[0] = float((2 * e[0] + e[2] * (tl + tr)) / (tr - tl));
        o[1] = float((2 * e[1] + e[2] * (tu + td)) / (tu - td));
        // Depth stays 0, as the pass draws with the depth test off; w carries the distance.
        o[2] = 0, o[3] = float(-e[2]);
        o[4] = float(u), o[5] = float(v);
    }
    return true;
}

// Draws the layer's surfaces over an eye image; false when the program
// cannot be built.
bool draw_surfaces(unsigned eye, GLuint eye_fbo, int ew, int eh) {
    OpenXrSurface sf[2];
    bool held[2] = {}, any = false;
    // The inner assignment records each slot and its result feeds any, so both slots are always
    // asked.
    for (uint32_t i = 0; i < 2; ++i) any |= held[i] = psx_openxr_surface_get(i, &sf[i]) != 0;
    // Without surfaces there is nothing to do, which counts as success, and no GL state is
    // touched.
    if (!any) return true;
    SavedState saved;
    saved.save();
    bool ok = surface_resources();
    if (ok) {
        OpenXrStatus st;
        // One snapshot of poses and view angles serves both surfaces of this eye.
        psx_openxr_stats(&st);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, eye_fbo);
        glViewport(0, 0, ew, eh);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_BLEND);
        // Alpha has its own factors so that an opaque eye image stays opaque: a source alpha of
        // 0.5 over 1 gives 0.5 + 1 * 0.5 = 1.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        // With an unpack buffer bound, GL would take the pixel pointer below for an offset into
        // that buffer.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glUseProgram(s_surface_prog);
        glUniform1i(glGetUniformLocation(s_surface_prog, "u_tex"), 0);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(s_surface_vao);
        glBindBuffer(GL_ARRAY_BUFFER, s_surface_vbo);
        for (int i = 0; i < 2; ++i) {
            float v[36];
            // A skipped surface does not fail the pass; the other one is still drawn. Without a
            // depth test, slot 1 covers slot 0 where they overlap.
            if (!held[i] || !sf[i].pixels || !surface_vertices(sf[i], st, eye, v)) continue;
            glBindTexture(GL_TEXTURE_2D, s_surface_tex[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(sf[i].width), GLsizei(sf[i].height), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, sf[i].pixels);
            // New storage for each draw, so the data of an earlier draw still in flight is not
            // overwritten.
            glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
    }
    // Reached when the program failed as well, because save has already changed the state.
    saved.restore();
    return ok;
}

// A temporary framebuffer over a swapchain texture; 0 when incomplete.
GLuint target_fbo(unsigned target) {
    // On success the framebuffer is still bound for drawing and belongs to the caller, who must
    // delete it. On failure it is deleted here and the draw binding is 0.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    return fbo;
}

}  // namespace

// Forgets the names without deleting them, since the objects ended with the context. Uniform
// locations need no reset because they are fetched again with the program.
void openxr_context_lost() {
    s_color_prog = 0, s_surface_prog = 0, s_surface_vao = 0, s_surface_vbo = 0;
    s_surface_tex[0] = s_surface_tex[1] = 0, s_native_tex = 0;
}

// Has to run while the finished picture is still in the back buffer: openxr_copy_native reads from
// there, and a swap leaves its contents undefined.
void openxr_native_hand_over(int W, int H, uint64_t frame) {
    const OpenXrNativeSurface n = psx_mod_openxr_native_state();
    if (!n.enabled || !n.pending) return;
    // Cleared before the checks below, so a picture they refuse is not offered again by itself.
    psx_mod_openxr_native_set_pending(0);
    // A pass's picture is not the game's: the headset keeps the last real one.
    if (g_psx_render_pass_active) return;
    const int* r = S().native_rect;
    // The rectangle is x, y, width and height, and must lie fully inside the window; pixels read
    // from outside it would be undefined.
    if (r[2] <= 0 || r[3] <= 0 || r[0] < 0 || r[1] < 0 || r[0] + r[2] > W || r[1] + r[3] > H) return;
    if (!psx_openxr_begin(512, 240, n.units)) return;
    // The height follows from the rectangle's shape, so the picture is not stretched in space.
    // Once begin has succeeded, both outcomes call end.
    if (psx_openxr_quad(n.distance, n.width, n.width * r[3] / r[2])) {
        psx_openxr_native_metadata(frame);
        psx_openxr_end(1, openxr_copy_native);
    } else {
        psx_openxr_end(0, nullptr);
    }
}

}  // namespace glr

using namespace glr;

// Draws the whole texture into the draw framebuffer the caller has bound. The scissor test and
// sRGB conversion are not touched here, so the caller settles them first.
extern "C" int openxr_color_draw(unsigned texture, int w, int h, int flip, float gamma, int to_linear) {
    const State& s = S();
    if (!s_color_prog) {
        s_color_prog = build_program(PRESENT_VS, XR_COLOR_FS, 0);
        if (!s_color_prog) return 0;
        s_color_uTex = glGetUniformLocation(s_color_prog, "u_tex");
        s_color_uGamma = glGetUniformLocation(s_color_prog, "u_gamma");
        s_color_uLinear = glGetUniformLocation(s_color_prog, "u_linear");
        s_color_uUvRect = glGetUniformLocation(s_color_prog, "u_uv_rect");
    }
    // A core profile draws nothing without a vertex array bound. Tested before any state is
    // changed, so this return needs no restoring.
    if (!s.empty_vao) return 0;
    GLint prog = 0, vao = 0, viewport[4], active = 0, tex0 = 0, minf = 0, magf = 0;
    GLboolean mask[4];
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    // Unit 0 is selected before its binding is read, because that is the binding replaced here.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Filters belong to the texture and not to this draw; left changed, they would alter how its
    // other users sample it.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minf);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magf);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, w, h);
    glUseProgram(s_color_prog);
    glUniform1i(s_color_uTex, 0);
    glUniform1i(s_color_uLinear, to_linear ? 1 : 0);
    glUniform1f(s_color_uGamma, gamma);
    // The rectangle's v runs either way, so the choice of row order costs no second pass.
    if (flip) glUniform4f(s_color_uUvRect, 0, 0, 1, 1);
    else glUniform4f(s_color_uUvRect, 0, 1, 1, 0);
    glBindVertexArray(s.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Must come before the old texture is bound again, or the saved filters would go to the wrong
    // texture.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minf);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magf);
    glBindTexture(GL_TEXTURE_2D, GLuint(tex0));
    glActiveTexture(GLenum(active));
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glBindVertexArray(GLuint(vao));
    glUseProgram(GLuint(prog));
    return 1;
}

// Copies one published eye into a swapchain image, with the surfaces drawn in first. Returns 0 if
// there is no published eye, the size is empty or a step fails.
extern "C" int openxr_copy_eye(unsigned eye, unsigned target, int w, int h) {
    unsigned fbo = 0, tex = 0;
    int ew = 0, eh = 0;
    if (!S().ctx || !stereo_published_eye(eye, &fbo, &tex, &ew, &eh) || w <= 0 || h <= 0) return 0;
    // Draws into the eye's own framebuffer, ahead of the copy, so the surfaces pass through the
    // same gamma and row reversal as the picture.
    if (!draw_surfaces(eye, fbo, ew, eh)) return 0;
    GLint read = 0, draw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    int ok = 0;
    if (const GLuint tmp = target_fbo(target)) {
        glDisable(GL_SCISSOR_TEST);
        // With conversion off, the stored bytes arrive unchanged; encoding them for an sRGB image
        // would brighten a picture that is already encoded.
        glDisable(GL_FRAMEBUFFER_SRGB);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        OpenXrStatus st;
        psx_openxr_stats(&st);
        const float gamma = S().gamma;
        // A plain blit will do when neither gamma nor decoding is needed. With an sRGB image and a
        // gamma of 1.2 the shader applies the gamma alone; other formats are also decoded to
        // linear.
        if (st.swapchain_format == kSrgb8Alpha8 && gamma == 1.0f) {
            // The eye's rows reversed: the headset wants the top row first.
            glBlitFramebuffer(0, eh, ew, 0, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            ok = 1;
        } else {
            ok = openxr_color_draw(tex, w, h, 1, gamma, st.swapchain_format != kSrgb8Alpha8);
        }
        // Hands the queued commands to the driver before the image goes back to the caller.
        glFlush();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &tmp);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    srgb ? glEnable(GL_FRAMEBUFFER_SRGB) : glDisable(GL_FRAMEBUFFER_SRGB);
    return ok;
}

// The eye copy in the layer's callback form (the eye travels as `first`).
extern "C" int openxr_copy_eye_cb(void* eye, unsigned target, int w, int h) {
    // The pointer is never followed; it carries the eye's number through the callback's user
    // argument.
    return openxr_copy_eye(unsigned(reinterpret_cast<uintptr_t>(eye)), target, w, h);
}

// Copies the native rectangle of the window's back buffer into a swapchain image. Unlike the eye
// copy it keeps the row order, in the blit as well as in the shader path.
extern "C" int openxr_copy_native(void* user, unsigned target, int w, int h) {
    (void)user;
    const State& s = S();
    if (!s.ctx || w <= 0 || h <= 0) return 0;
    GLint read = 0, draw = 0, read_buf = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_BUFFER, &read_buf);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    int ok = 0;
    if (const GLuint tmp = target_fbo(target)) {
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glDisable(GL_FRAMEBUFFER_SRGB);
        // Removes errors left by earlier calls, so that the check after the copy speaks for this
        // copy alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        const int* r = s.native_rect;
        OpenXrStatus st;
        psx_openxr_stats(&st);
        bool drawn = true;
        if (st.swapchain_format == kSrgb8Alpha8) {
            glBlitFramebuffer(r[0], r[1], r[0] + r[2], r[1] + r[3], 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        } else {
            // No filters are set on this texture because openxr_color_draw switches to linear ones
            // for its draw.
            if (!s_native_tex) {
                glGenTextures(1, &s_native_tex);
                glBindTexture(GL_TEXTURE_2D, s_native_tex);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            }
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, s_native_tex);
            // Takes the pixels from the window into a texture the shader can sample, and redefines
            // it on each call, so a changed rectangle needs no extra handling.
            glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r[0], r[1], std::max(r[2], 1), std::max(r[3], 1), 0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, tmp);
            // Gamma is 1 because the window picture has already been through the display gamma;
            // what remains is the decoding to linear.
            drawn = openxr_color_draw(s_native_tex, w, h, 0, 1.0f, 1) != 0;
        }
        glFlush();
        ok = drawn && glGetError() == GL_NO_ERROR ? 1 : 0;
        while (glGetError() != GL_NO_ERROR) {
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &tmp);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    // The read buffer is a setting of the bound framebuffer, so the earlier framebuffer has to be
    // back before its value is.
    glReadBuffer(GLenum(read_buf));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    srgb ? glEnable(GL_FRAMEBUFFER_SRGB) : glDisable(GL_FRAMEBUFFER_SRGB);
    return ok;
}
