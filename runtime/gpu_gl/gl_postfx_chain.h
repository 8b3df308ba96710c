// Post-effect chains in the "pfx 1" text form: an ordered list of passes,
// each a GLSL fragment body with named inputs, a size relative to the
// picture, an output format and filter, uniforms and a blend mode. This
// part only parses; gl_postfx.cpp runs the chains.
#pragma once
#include <cstddef>

namespace glr {

constexpr int PFX_MAX_PASSES = 16;
constexpr int PFX_MAX_INPUTS = 4;
constexpr int PFX_MAX_UNIFORMS = 8;

// Input sources besides an earlier pass's index (0..15).
enum PfxSource { PFX_SRC_SOURCE = -1, PFX_SRC_MASK = -2, PFX_SRC_SOURCE_DOWN = -3, PFX_SRC_DEPTH = -4,
                 PFX_SRC_HISTORY = -5 };

struct PfxInput {
    char sampler[32];
    int source;
};

struct PfxUniform {
    char name[32];
    int count;  // 1..4
    float v[4];
};

struct PfxPass {
    char name[32];
    char* body;      // owned fragment body
    float scale;     // 0 < scale <= 4
    int format;      // 0 rgba8, 1 rgba16f
    int filter;      // 0 linear, 1 nearest
    int generated;   // 1 reuse the last real frame's output, 0 run
    int blend;       // 0 replace, 1 screen
    int ninputs, nuniforms;
    PfxInput inputs[PFX_MAX_INPUTS];
    PfxUniform uniforms[PFX_MAX_UNIFORMS];
};

struct PfxChain {
    char name[32];
    int npasses;
    int want_mask, want_depth;
    PfxPass passes[PFX_MAX_PASSES];
};

// Resolves a shader argument to a fragment body (malloc'd text); false with
// a message in err otherwise.
typedef bool (*PfxShaderLoader)(const char* arg, const void* ctx, char** body, char* err, size_t errsize);

bool pfx_chain_parse(const char* text, const char* name, PfxShaderLoader loader, const void* ctx, PfxChain* out,
                     char* err, size_t errsize);
// Room for an error that names a file by its whole path, and its reason.
constexpr size_t kPfxErrorBytes = 4096 + 256;
// Reads a chain file; shader files are found beside it.
bool pfx_chain_load_file(const char* path, PfxChain* out, char* err, size_t errsize);
// A built-in chain ("bloom", "fxaa", "fxaa_hq").
bool pfx_chain_builtin(const char* preset, PfxChain* out, char* err, size_t errsize);
// The body of a built-in shader; null for an unknown name.
const char* pfx_builtin_shader(const char* name);
void pfx_chain_free(PfxChain* chain);

}  // namespace glr
