// Parsing of "pfx 1" post-effect chains and the built-in chains and shaders.
#include "gpu_gl/gl_postfx_chain.h"
#include "platform/regular_file.h"
#include "platform/move_aside.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace glr {

namespace {

// snprintf always ends the copy with a zero and drops what does not fit, so a name of cap
// characters or more is cut without an error.
void copy_cut(char* dst, size_t cap, const char* src) {
    std::snprintf(dst, cap, "%s", src);
}

// Parameter 3 is the format and parameter 4 starts its values, so the compiler can check calls
// against it. The attribute sits on a declaration of its own because GCC does not take it there on
// a definition.
void fail(char* err, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void fail(char* err, size_t size, const char* fmt, ...) {
    // A caller that wants no text passes a null or empty buffer; its own return value still
    // reports the failure.
    if (!err || !size) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(err, size, fmt, ap);
    va_end(ap);
}

// '#' ends a word just like a blank, and next_word does not step over it. Once a comment starts,
// each further read on that line gives an empty word: "scale 0.25#half" yields 0.25 and then
// nothing.
bool word_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0' || c == '#'; }

// Reads the next word of a line into w (cut at cap - 1 characters); the
// cursor stops at the end of the word. Empty when the line has no more.
void next_word(const char*& p, char* w, size_t cap) {
    while (*p == ' ' || *p == '\t') ++p;
    size_t n = 0;
    while (!word_end(*p)) {
        // Characters beyond the buffer are dropped while the cursor still moves on, so an overlong
        // word is cut and its tail is not read as a second word. The + 1 keeps room for the zero.
        if (n + 1 < cap) w[n++] = *p;
        ++p;
    }
    w[n] = 0;
}

// A value word that is entirely a number.
bool full_number(const char* w, float* out) {
    if (!*w) return false;
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(w, &end);
    // Trailing characters make the word fail, as in "1.0x", and then *out is left as it was.
    if (end == w || *end) return false;
    *out = v;
    return true;
}

// The order of the passes is the data flow, since "previous" means the pass just before. The three
// blur pairs widen the step from 1 to 3, which spreads the glow further than one pair would for
// the same number of fetches per pass. Only the composite may carry "blend", because
// pfx_chain_parse refuses it on an earlier pass.
const char* const BUILTIN_BLOOM = R"(pfx 1
# Bright parts of the glowing primitives, blurred at quarter size and
# screened over the picture where the mask marks glow.
pass bright
shader builtin:bloom_bright
input u_tex source_down
input u_mask mask
scale 0.25
format rgba16f
generated reuse
uniform u_thr 0.55
pass h1
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 1 0
pass v1
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 1
pass h2
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 2 0
pass v2
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 2
pass h3
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 3 0
pass v3
shader builtin:blur
input u_tex previous
scale 0.25
format rgba16f
generated reuse
uniform u_dir 0 3
pass composite
shader builtin:bloom_composite
input u_bloom previous
input u_mask mask
blend screen
uniform u_strength 1.0
)";

// Differs from the HQ chain below only in u_quality, which the shader compares with 0.5.
const char* const BUILTIN_FXAA = R"(pfx 1
pass fxaa
shader builtin:fxaa
input u_tex source
uniform u_quality 0
)";

// With u_quality 1 the shader takes the lower contrast threshold, 0.0417 instead of 0.0625, and
// walks up to 11 steps along an edge instead of 7.
const char* const BUILTIN_FXAA_HQ = R"(pfx 1
pass fxaa
shader builtin:fxaa
input u_tex source
uniform u_quality 1
)";

// The colour is weighted by the mask before its brightness l is judged, so a half-covered spot
// must be brighter to pass. The threshold has a soft knee of k on both sides: with u_thr 0.55 the
// weight is zero up to l = 0.40, a quadratic rises from there, and at 0.70 it meets the straight
// line (0.3 * 0.3 / 0.6 = 0.15 = 0.70 - 0.55). The small constants keep black pixels from dividing
// by zero.
const char* const SHADER_BLOOM_BRIGHT = R"(uniform float u_thr;
void main() {
    vec2 q = 0.25 / u_size;
    float m = 0.25 * (texture(u_mask, v_uv + vec2(-q.x, -q.y)).r + texture(u_mask, v_uv + vec2(q.x, -q.y)).r +
                      texture(u_mask, v_uv + vec2(-q.x, q.y)).r + texture(u_mask, v_uv + vec2(q.x, q.y)).r);
    vec3 c = texture(u_tex, v_uv).rgb * m;
    float l = max(c.r, max(c.g, c.b));
    const float k = 0.15;
    float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
    s = s * s / (4.0 * k + 0.00001);
    float w = max(s, l - u_thr) / max(l, 0.0001);
    o = vec4(c * w, 1.0);
}
)";

// One direction of a separable Gaussian, so it takes two passes with u_dir along x and then y. The
// fractional offsets rely on linear filtering: one fetch between two texels returns their weighted
// mix, and five fetches do the work of nine. The weights add up to 1 (0.227 + 2 * 0.316 + 2 *
// 0.070), which keeps the brightness unchanged; change them only together.
const char* const SHADER_BLUR = R"(uniform vec2 u_dir;
void main() {
    vec2 d = u_dir * u_rcp;
    vec3 c = texture(u_tex, v_uv).rgb * 0.2270270;
    c += (texture(u_tex, v_uv + d * 1.3846154).rgb + texture(u_tex, v_uv - d * 1.3846154).rgb) * 0.3162162;
    c += (texture(u_tex, v_uv + d * 3.2307692).rgb + texture(u_tex, v_uv - d * 3.2307692).rgb) * 0.0702703;
    o = vec4(c, 1.0);
}
)";

// The mask is read by whole pixels, with u_org taken off the window position, so its edge stays
// sharp while the bloom is sampled smoothly. Pixels with a mask below 0.5 are discarded and keep
// the picture. The clamp holds the scaled half-float bloom within 0..1, the range that screen
// blending works on.
const char* const SHADER_BLOOM_COMPOSITE = R"(uniform float u_strength;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) - u_org;
    if (texelFetch(u_mask, p, 0).r < 0.5) discard;
    o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// Low-contrast pixels leave early: with hi = 0.8 at normal quality the limit is max(0.0625, 0.1) =
// 0.1. That exit also keeps range above zero for the later division. Otherwise the shader picks
// the edge direction and its steeper side, then walks both ways until the brightness departs from
// the edge average. Seven steps reach 12.5 texels, eleven reach 28.5. The nearer end sets the
// shift: 2 texels away on a span of 8 gives 0.5 - 2/8 = 0.25. The larger of this and the
// single-pixel softening, at most 0.75, is used.
const char* const SHADER_FXAA = R"(uniform float u_quality;
float luma(vec2 p) { return dot(texture(u_tex, p).rgb, vec3(0.299, 0.587, 0.114)); }
void main() {
    vec2 r = u_rcp;
    vec3 centre = texture(u_tex, v_uv).rgb;
    float M = dot(centre, vec3(0.299, 0.587, 0.114));
    float N = luma(v_uv + vec2(0.0, r.y)), S = luma(v_uv - vec2(0.0, r.y));
    float E = luma(v_uv + vec2(r.x, 0.0)), W = luma(v_uv - vec2(r.x, 0.0));
    float hi = max(M, max(max(N, S), max(E, W))), lo = min(M, min(min(N, S), min(E, W)));
    float range = hi - lo;
    float thr = u_quality > 0.5 ? 0.0417 : 0.0625;
    if (range < max(thr, 0.125 * hi)) { o = vec4(centre, 1.0); return; }
    float NW = luma(v_uv + vec2(-r.x, r.y)), NE = luma(v_uv + vec2(r.x, r.y));
    float SW = luma(v_uv + vec2(-r.x, -r.y)), SE = luma(v_uv + vec2(r.x, -r.y));
    float eh = abs(NW + NE - 2.0 * N) + 2.0 * abs(W + E - 2.0 * M) + abs(SW + SE - 2.0 * S);
    float ev = abs(NW + SW - 2.0 * W) + 2.0 * abs(N + S - 2.0 * M) + abs(NE + SE - 2.0 * E);
    bool horiz = eh >= ev;
    float l1 = horiz ? S : W, l2 = horiz ? N : E;
    float g1 = abs(l1 - M), g2 = abs(l2 - M);
    bool first = g1 >= g2;
    float side = first ? l1 : l2;
    float grad = max(g1, g2);
    float step = horiz ? r.y : r.x;
    if (first) step = -step;
    float avg = 0.5 * (M + side);
    vec2 pos = v_uv;
    if (horiz) pos.y += 0.5 * step; else pos.x += 0.5 * step;
    vec2 along = horiz ? vec2(r.x, 0.0) : vec2(0.0, r.y);
    vec2 p1 = pos - along, p2 = pos + along;
    float d1 = luma(p1) - avg, d2 = luma(p2) - avg;
    bool done1 = abs(d1) >= 0.25 * grad, done2 = abs(d2) >= 0.25 * grad;
    int steps = u_quality > 0.5 ? 11 : 7;
    for (int i = 1; i <= steps && !(done1 && done2); ++i) {
        float q = i == 1 ? 1.0 : (i <= 4 ? 1.5 : (i <= 7 ? 2.0 : 4.0));
        if (!done1) { p1 -= along * q; d1 = luma(p1) - avg; done1 = abs(d1) >= 0.25 * grad; }
        if (!done2) { p2 += along * q; d2 = luma(p2) - avg; done2 = abs(d2) >= 0.25 * grad; }
    }
    float dist1 = horiz ? v_uv.x - p1.x : v_uv.y - p1.y;
    float dist2 = horiz ? p2.x - v_uv.x : p2.y - v_uv.y;
    bool near1 = dist1 < dist2;
    float dnear = min(dist1, dist2);
    float span = dist1 + dist2;
    bool centre_less = M - avg < 0.0;
    bool good = ((near1 ? d1 : d2) < 0.0) != centre_less;
    float edge = good ? 0.5 - dnear / span : 0.0;
    float sp = clamp(abs((2.0 * (N + S + E + W) + NW + NE + SW + SE) / 12.0 - M) / range, 0.0, 1.0);
    sp = (3.0 - 2.0 * sp) * sp * sp;
    sp = sp * sp * 0.75;
    float off = max(edge, sp);
    vec2 f = v_uv;
    if (horiz) f.y += off * step; else f.x += off * step;
    o = vec4(texture(u_tex, f).rgb, 1.0);
}
)";

// The bodies read the samplers their chain binds (the header declares them).
struct Builtin {
    // The key for lookup; shaders are listed without the "builtin:" prefix.
    const char* name;
    // A shader body in SHADERS, but a whole chain in PRESETS. Both are static text that must not
    // be freed.
    const char* text;
};
// The built-in chains refer to these names in their text, so a name changed here alone shows up
// only when a chain is parsed.
const Builtin SHADERS[] = {{"bloom_bright", SHADER_BLOOM_BRIGHT},
                           {"blur", SHADER_BLUR},
                           {"bloom_composite", SHADER_BLOOM_COMPOSITE},
                           {"fxaa", SHADER_FXAA}};
const Builtin PRESETS[] = {{"bloom", BUILTIN_BLOOM}, {"fxaa", BUILTIN_FXAA}, {"fxaa_hq", BUILTIN_FXAA_HQ}};

// Pass bodies are released with std::free, so a built-in text has to be copied to the heap before
// a pass may own it. Returns null when memory runs out.
char* dup_text(const char* t) {
    const size_t n = std::strlen(t);
    char* d = static_cast<char*>(std::malloc(n + 1));
    if (d) std::memcpy(d, t, n + 1);
    return d;
}

// "builtin:" names; false with handled = false when arg is not one.
bool load_builtin(const char* arg, char** body, char* err, size_t errsize, bool* handled) {
    // sizeof counts the closing zero, hence the - 1: eight characters are compared, and
    // "builtin:blur" leaves "blur".
    static const char prefix[] = "builtin:";
    *handled = std::strncmp(arg, prefix, sizeof prefix - 1) == 0;
    // No error text is written here, because each loader decides for itself what a plain name
    // means.
    if (!*handled) return false;
    const char* b = pfx_builtin_shader(arg + sizeof prefix - 1);
    // handled stays true, so a misspelled built-in name is an error and is never tried as a file
    // name.
    if (!b) {
        fail(err, errsize, "unknown built-in shader '%s'", arg + sizeof prefix - 1);
        return false;
    }
    *body = dup_text(b);
    if (!*body) fail(err, errsize, "out of memory");
    return *body != nullptr;
}

// Loader for the presets compiled in: it needs no folder and opens no file.
bool builtin_only_loader(const char* arg, const void*, char** body, char* err, size_t errsize) {
    bool handled = false;
    const bool ok = load_builtin(arg, body, err, errsize, &handled);
    // Only the unhandled case needs a message; for the others load_builtin has already written
    // one, which must not be overwritten.
    if (!handled) fail(err, errsize, "built-in presets take built-in shaders only: '%s'", arg);
    return ok;
}

// Limit in bytes (1 MiB) for shader files and also for the chain file itself.
constexpr long MAX_SHADER_FILE = 1048576;

// Reads a whole file (at most `limit` bytes, judged before a byte is read;
// only a regular file, never blocking); the error names the path, and why
// when it is there but cannot be read.
char* read_whole(const char* path, long limit, char* err, size_t errsize) {
    psx::OpenedFile f = psx::open_file(path, uint64_t(limit));
    // Tested before reading, so that an oversized file gets its own message and not the general
    // one below.
    if (f.status == psx::OpenedFile::TooLarge) {
        fail(err, errsize, "'%s' too large", path);
        return nullptr;
    }
    std::string text;
    if (!psx::read_opened_file(f, text)) {
        // An empty kind means there is no description of what the path is, and the reason kept in
        // f.why is printed instead.
        const std::string kind = psx::not_a_file(path);
        if (f.status == psx::OpenedFile::Missing)
            fail(err, errsize, "cannot open '%s'", path);
        else
            fail(err, errsize, "cannot open '%s' (%s)", path, kind.empty() ? f.why.c_str() : ("it is " + kind).c_str());
        return nullptr;
    }
    // The text moves to malloc memory so that a file body can be freed the same way as a built-in
    // one. The extra byte holds the closing zero, so an empty file gives an empty string and not
    // null.
    char* d = static_cast<char*>(std::malloc(text.size() + 1));
    if (!d) {
        fail(err, errsize, "out of memory");
        return nullptr;
    }
    std::memcpy(d, text.data(), text.size());
    d[text.size()] = 0;
    return d;
}

// Shader files live beside the chain file; ctx is its folder ("" for none).
bool file_loader(const char* arg, const void* ctx, char** body, char* err, size_t errsize) {
    bool handled = false;
    const bool ok = load_builtin(arg, body, err, errsize, &handled);
    // Covers success and failure alike: a "builtin:" name never goes on to the disk.
    if (handled) return ok;
    const char* folder = static_cast<const char*>(ctx);
    char path[2048];
    // An absolute name, or a chain without a folder, uses the name as written. Otherwise folder
    // "fx" and "glow.glsl" give "fx/glow.glsl".
    if (arg[0] == '/' || !folder || !*folder) copy_cut(path, sizeof path, arg);
    else std::snprintf(path, sizeof path, "%s/%s", folder, arg);
    *body = read_whole(path, MAX_SHADER_FILE, err, errsize);
    return *body != nullptr;
}

// Looks only at passes below index `before`. Inputs pass their own index, so a pass can read
// earlier results but never itself or a later pass, which rules out cycles.
int pass_index(const PfxChain& c, const char* name, int before) {
    for (int i = 0; i < before; ++i)
        if (std::strcmp(c.passes[i].name, name) == 0) return i;
    return -1;
}

// One directive of the current line; false with the inner error text.
bool directive(PfxChain& c, const char* word, const char*& p, PfxShaderLoader loader, const void* ctx, char* e,
               size_t es) {
    char w[32];
    if (std::strcmp(word, "pass") == 0) {
        // The comma operator runs fail for its text and then yields false; the same form is used
        // for the errors below.
        if (c.npasses >= PFX_MAX_PASSES) return fail(e, es, "more than %d passes", PFX_MAX_PASSES), false;
        next_word(p, w, sizeof w);
        if (!*w) return fail(e, es, "pass needs a name"), false;
        if (pass_index(c, w, c.npasses) >= 0) return fail(e, es, "duplicate pass '%s'", w), false;
        PfxPass& ps = c.passes[c.npasses++];
        // Zero is the default for each option: rgba8, linear, replace and run, with no shader,
        // inputs or uniforms yet. Only scale needs another start value.
        std::memset(&ps, 0, sizeof ps);
        copy_cut(ps.name, sizeof ps.name, w);
        ps.scale = 1.0f;
        return true;
    }
    if (c.npasses == 0) return fail(e, es, "'%s' outside a pass", word), false;
    // Directives belong to the pass opened last; the check above makes sure that there is one.
    PfxPass& ps = c.passes[c.npasses - 1];
    if (std::strcmp(word, "shader") == 0) {
        char arg[512];
        next_word(p, arg, sizeof arg);
        if (!*arg) return fail(e, es, "shader needs an argument"), false;
        char msg[kPfxErrorBytes] = "";
        char* body = nullptr;
        // The loader's message goes through "%s", so a percent sign in a file name is not taken as
        // a format.
        if (!loader(arg, ctx, &body, msg, sizeof msg)) return fail(e, es, "%s", msg), false;
        // A second shader line replaces the first. The old body is freed only after the new one
        // has loaded; on failure the pass still owns the old one and pfx_chain_free releases it.
        std::free(ps.body);
        ps.body = body;
        return true;
    }
    if (std::strcmp(word, "input") == 0) {
        char sampler[32], src[32];
        next_word(p, sampler, sizeof sampler);
        next_word(p, src, sizeof src);
        if (!*sampler || !*src) return fail(e, es, "input <sampler> <source>"), false;
        if (ps.ninputs >= PFX_MAX_INPUTS) return fail(e, es, "more than %d inputs", PFX_MAX_INPUTS), false;
        const int self = c.npasses - 1;
        int source;
        // The fixed words are tested before pass names, so a pass that is itself called "mask"
        // cannot be reached by that name. Asking for mask or depth also sets a flag for the whole
        // chain.
        if (std::strcmp(src, "source") == 0) source = PFX_SRC_SOURCE;
        else if (std::strcmp(src, "source_down") == 0) source = PFX_SRC_SOURCE_DOWN;
        else if (std::strcmp(src, "mask") == 0) source = PFX_SRC_MASK, c.want_mask = 1;
        else if (std::strcmp(src, "depth") == 0) source = PFX_SRC_DEPTH, c.want_depth = 1;
        else if (std::strcmp(src, "history") == 0) source = PFX_SRC_HISTORY;
        else if (std::strcmp(src, "previous") == 0) {
            if (self == 0) return fail(e, es, "the first pass has no previous"), false;
            // Stored as a plain index, the same form that a named pass gets.
            source = self - 1;
        } else if ((source = pass_index(c, src, self)) < 0) {
            return fail(e, es, "unknown input '%s' (source, mask, depth, history, previous or an earlier pass)", src),
                   false;
        }
        PfxInput& in = ps.inputs[ps.ninputs++];
        copy_cut(in.sampler, sizeof in.sampler, sampler);
        in.source = source;
        return true;
    }
    if (std::strcmp(word, "scale") == 0) {
        next_word(p, w, sizeof w);
        const float v = *w ? std::strtof(w, nullptr) : 0.0f;
        // Written as a negated range so that NaN fails too, since its comparisons are false. A
        // missing value counts as 0 and is refused here as well.
        if (!(v > 0.0f && v <= 4.0f)) return fail(e, es, "scale must be in (0, 4]"), false;
        ps.scale = v;
        return true;
    }
    char v16[16];
    if (std::strcmp(word, "format") == 0) {
        next_word(p, v16, sizeof v16);
        if (std::strcmp(v16, "rgba8") == 0) ps.format = 0;
        else if (std::strcmp(v16, "rgba16f") == 0) ps.format = 1;
        else return fail(e, es, "format must be rgba8 or rgba16f"), false;
        return true;
    }
    if (std::strcmp(word, "filter") == 0) {
        next_word(p, v16, sizeof v16);
        if (std::strcmp(v16, "linear") == 0) ps.filter = 0;
        else if (std::strcmp(v16, "nearest") == 0) ps.filter = 1;
        else return fail(e, es, "filter must be linear or nearest"), false;
        return true;
    }
    if (std::strcmp(word, "blend") == 0) {
        // Any pass may set this at first; pfx_chain_parse checks it at the end, when it is known
        // which pass is last.
        next_word(p, v16, sizeof v16);
        if (std::strcmp(v16, "replace") == 0) ps.blend = 0;
        else if (std::strcmp(v16, "screen") == 0) ps.blend = 1;
        else return fail(e, es, "blend must be replace or screen"), false;
        return true;
    }
    if (std::strcmp(word, "generated") == 0) {
        next_word(p, v16, sizeof v16);
        if (std::strcmp(v16, "reuse") == 0) ps.generated = 1;
        else if (std::strcmp(v16, "run") == 0) ps.generated = 0;
        else return fail(e, es, "generated must be reuse or run"), false;
        return true;
    }
    if (std::strcmp(word, "uniform") == 0) {
        if (ps.nuniforms >= PFX_MAX_UNIFORMS) return fail(e, es, "more than %d uniforms", PFX_MAX_UNIFORMS), false;
        char name[32];
        next_word(p, name, sizeof name);
        if (!*name) return fail(e, es, "uniform needs a name"), false;
        // Filled in a local and copied to the pass only once the line has proved correct, so a bad
        // number leaves no half-read uniform behind.
        PfxUniform u{};
        copy_cut(u.name, sizeof u.name, name);
        for (int i = 0; i < 4; ++i) {
            next_word(p, w, sizeof w);
            if (!*w) break;
            if (!full_number(w, &u.v[i])) return fail(e, es, "bad number '%s'", w), false;
            // The count follows the last value read: "u_dir 1 0" ends with count 2 and the other
            // two values at zero. A fifth word is not read.
            u.count = i + 1;
        }
        if (u.count == 0) return fail(e, es, "uniform '%s' needs 1..4 values", name), false;
        ps.uniforms[ps.nuniforms++] = u;
        return true;
    }
    return fail(e, es, "unknown directive '%s'", word), false;
}

}  // namespace

// Returns static text that the caller must not free, or null for an unknown name; load_builtin
// makes the copy that a pass owns.
const char* pfx_builtin_shader(const char* name) {
    for (const Builtin& b : SHADERS)
        if (std::strcmp(b.name, name) == 0) return b.text;
    return nullptr;
}

// Needs a chain that was zeroed or parsed before, because it visits all pass slots and not just
// the first npasses. Clearing each pointer makes a second call do nothing. The chain's name and
// its want flags stay.
void pfx_chain_free(PfxChain* c) {
    if (!c) return;
    for (int i = 0; i < PFX_MAX_PASSES; ++i) {
        std::free(c->passes[i].body);
        c->passes[i].body = nullptr;
    }
    c->npasses = 0;
}

// Overwrites *out without freeing it, so a chain that still owns bodies has to go through
// pfx_chain_free first. On failure *out owns nothing and has no passes.
bool pfx_chain_parse(const char* text, const char* name, PfxShaderLoader loader, const void* ctx, PfxChain* out,
                     char* err, size_t errsize) {
    std::memset(out, 0, sizeof *out);
    copy_cut(out->name, sizeof out->name, name ? name : "");
    char inner[kPfxErrorBytes] = "";
    int line = 0;
    bool header = false, bad = false;
    const char* p = text ? text : "";
    while (*p && !bad) {
        ++line;
        // q moves through the words while p stays at the line start, so the skip to the next line
        // works however far a directive has read.
        const char* q = p;
        char word[32];
        next_word(q, word, sizeof word);
        // Blank lines and lines that start with '#' give an empty word; they are counted but
        // skipped, even ahead of the header.
        if (*word) {
            if (!header) {
                char ver[16];
                next_word(q, ver, sizeof ver);
                if (std::strcmp(word, "pfx") != 0 || std::strcmp(ver, "1") != 0) {
                    fail(inner, sizeof inner, "expected 'pfx 1' first");
                    bad = true;
                }
                header = true;
            } else if (!directive(*out, word, q, loader, ctx, inner, sizeof inner)) {
                bad = true;
            }
        }
        // The rest of the line is ignored.
        while (*p && *p != '\n') ++p;
        if (*p == '\n') ++p;
    }
    if (!bad && !header) fail(inner, sizeof inner, "empty preset"), bad = true;
    if (!bad && out->npasses == 0) fail(inner, sizeof inner, "no passes"), bad = true;
    if (bad) {
        fail(err, errsize, "line %d: %s", line, inner);
        pfx_chain_free(out);
        return false;
    }
    // This has to wait for the end of the text, because the shader line may stand anywhere within
    // its pass.
    for (int i = 0; i < out->npasses; ++i) {
        if (!out->passes[i].body) {
            fail(err, errsize, "pass '%s' has no shader", out->passes[i].name);
            pfx_chain_free(out);
            return false;
        }
    }
    // The last pass writes the window.
    PfxPass& last = out->passes[out->npasses - 1];
    // A scale or "generated reuse" given for the last pass is overridden without an error.
    last.scale = 1.0f, last.generated = 0;
    // Stops one short of the last pass, so a chain with a single pass is not checked at all.
    for (int i = 0; i + 1 < out->npasses; ++i) {
        if (out->passes[i].blend) {
            fail(err, errsize, "pass '%s': only the last pass may blend", out->passes[i].name);
            pfx_chain_free(out);
            return false;
        }
    }
    return true;
}

bool pfx_chain_load_file(const char* path, PfxChain* out, char* err, size_t errsize) {
    // Cleared before the read, so the caller can pass *out to pfx_chain_free even when the file
    // cannot be read.
    std::memset(out, 0, sizeof *out);
    char* text = read_whole(path, MAX_SHADER_FILE, err, errsize);
    if (!text) return false;
    // The folder: up to the last '/' or '\'.
    char folder[1024] = "";
    const char* s1 = std::strrchr(path, '/');
    const char* s2 = std::strrchr(path, '\\');
    const char* cut = s1 > s2 ? s1 : s2;
    // The separator itself is left out: "fx/glow.pfx" gives "fx". A bare file name leaves the
    // folder empty, and file_loader then uses shader names as written.
    if (cut) std::snprintf(folder, sizeof folder, "%.*s", int(cut - path), path);
    const bool ok = pfx_chain_parse(text, path, file_loader, folder, out, err, errsize);
    // The chain holds copies of its names and bodies, so nothing points into the text any more;
    // the folder too is needed only during the parse.
    std::free(text);
    return ok;
}

bool pfx_chain_builtin(const char* preset, PfxChain* out, char* err, size_t errsize) {
    for (const Builtin& b : PRESETS)
        if (std::strcmp(b.name, preset) == 0) return pfx_chain_parse(b.text, preset, builtin_only_loader, nullptr, out,
                                                                     err, errsize);
    // No parse has run for an unknown preset, so the chain is cleared here to leave it empty as
    // after any other failure.
    std::memset(out, 0, sizeof *out);
    fail(err, errsize, "unknown preset '%s'", preset);
    return false;
}

}  // namespace glr
