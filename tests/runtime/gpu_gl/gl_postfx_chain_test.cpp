// Parsing of "pfx 1" post-effect chains: the accepted form, every error
// text, the built-in chains and chain files with shader files beside them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "gpu_gl/gl_postfx_chain.h"

using namespace glr;

namespace {

bool body_loader(const char* arg, const void*, char** body, char* err, size_t errsize) {
    if (std::string(arg) == "missing") {
        std::snprintf(err, errsize, "cannot open '%s'", arg);
        return false;
    }
    *body = strdup("void main() { o = vec4(1.0); }\n");
    return true;
}

// Holds the chain by value and does not release it, so a test whose parse succeeds calls
// pfx_chain_free itself.
struct Parsed {
    bool ok;
    std::string err;
    PfxChain chain;
};

// Runs the parser on text in memory with body_loader, so no file is needed. The error buffer
// starts out empty, which leaves err readable after a success too.
Parsed parse(const std::string& text) {
    Parsed p{};
    char err[kPfxErrorBytes] = "";
    p.ok = pfx_chain_parse(text.c_str(), "test", body_loader, nullptr, &p.chain, err, sizeof err);
    p.err = err;
    return p;
}

TEST(PfxChain, ReadsPassesInputsUniformsAndSettings) {
    // The text mixes the forms the parser has to tolerate: leading spaces, a trailing tab, blank
    // lines, comments after a directive, a CRLF ending and a last line without a newline.
    Parsed p = parse(
        "  pfx 1   # a comment\n"
        "\n"
        "# passes\n"
        "pass blur\t\n"
        "shader a.glsl\n"
        "input u_tex source_down\n"
        "input u_mask mask\n"
        "scale 0.5x\n"
        "format rgba16f\n"
        "filter nearest\n"
        "generated reuse\n"
        "uniform u_dir 1 0.5 # trailing\n"
        "pass out\r\n"
        "shader b.glsl\n"
        "input u_a blur\n"
        "input u_b previous\n"
        "input u_h history\n"
        "input u_d depth\n"
        "scale 0.5\n"
        "generated reuse\n"
        "blend screen\n"
        "uniform u_v 1 2 3 4 5");
    ASSERT_TRUE(p.ok) << p.err;
    const PfxChain& c = p.chain;
    ASSERT_EQ(c.npasses, 2);
    // The two flags cover the whole chain: the mask is read by the first pass and the depth by the
    // second.
    EXPECT_TRUE(c.want_mask);
    EXPECT_TRUE(c.want_depth);
    const PfxPass& a = c.passes[0];
    EXPECT_STREQ(a.name, "blur");
    EXPECT_FLOAT_EQ(a.scale, 0.5f);
    // Words become small numbers: here 1 stands for rgba16f, for nearest and for reuse.
    EXPECT_EQ(a.format, 1);
    EXPECT_EQ(a.filter, 1);
    EXPECT_EQ(a.generated, 1);
    ASSERT_EQ(a.ninputs, 2);
    EXPECT_EQ(a.inputs[0].source, PFX_SRC_SOURCE_DOWN);
    EXPECT_EQ(a.inputs[1].source, PFX_SRC_MASK);
    ASSERT_EQ(a.nuniforms, 1);
    EXPECT_EQ(a.uniforms[0].count, 2);
    EXPECT_FLOAT_EQ(a.uniforms[0].v[1], 0.5f);
    const PfxPass& b = c.passes[1];
    EXPECT_STREQ(b.name, "out");
    // An input that reads another pass holds that pass's index. "blur" by name and "previous" seen
    // from pass 1 both give 0.
    EXPECT_EQ(b.inputs[0].source, 0);
    EXPECT_EQ(b.inputs[1].source, 0);
    EXPECT_EQ(b.inputs[2].source, PFX_SRC_HISTORY);
    EXPECT_EQ(b.inputs[3].source, PFX_SRC_DEPTH);
    // The last pass writes the window: full size, always run.
    EXPECT_FLOAT_EQ(b.scale, 1.0f);
    // The text asks this pass for scale 0.5 and reuse, so both checks show that the request is
    // overridden and not refused.
    EXPECT_EQ(b.generated, 0);
    EXPECT_EQ(b.blend, 1);
    EXPECT_EQ(b.uniforms[0].count, 4);  // a fifth value is ignored
    pfx_chain_free(&p.chain);
}

TEST(PfxChain, ReportsEveryErrorWithItsLine) {
    const std::string ok_pass = "pfx 1\npass a\nshader x\n";
    std::string passes17 = "pfx 1\n";
    for (int i = 0; i < 17; ++i) passes17 += "pass p" + std::to_string(i) + "\nshader x\n";
    std::string inputs5 = ok_pass, uniforms9 = ok_pass;
    for (int i = 0; i < 5; ++i) inputs5 += "input s" + std::to_string(i) + " source\n";
    for (int i = 0; i < 9; ++i) uniforms9 += "uniform u" + std::to_string(i) + " 1\n";
    // An empty preset reports the number of lines read: 0 for no text, 3 for two comments and a
    // blank line. The last two cases name the pass instead of a line, because a later line could
    // still supply the shader or add another pass.
    const struct {
        std::string text, err;
    } cases[] = {
        {"", "line 0: empty preset"},
        {"# only\n# comments\n\n", "line 3: empty preset"},
        {"pfx 2\npass a\n", "line 1: expected 'pfx 1' first"},
        {"pfx 1\n", "line 1: no passes"},
        {"pfx 1\nshader x\n", "line 2: 'shader' outside a pass"},
        {passes17, "line 34: more than 16 passes"},
        {"pfx 1\npass\n", "line 2: pass needs a name"},
        {ok_pass + "pass a\n", "line 4: duplicate pass 'a'"},
        {"pfx 1\npass a\nshader\n", "line 3: shader needs an argument"},
        {"pfx 1\npass a\nshader missing\n", "line 3: cannot open 'missing'"},
        {ok_pass + "input u_tex\n", "line 4: input <sampler> <source>"},
        {inputs5, "line 8: more than 4 inputs"},
        {ok_pass + "input u_tex previous\n", "line 4: the first pass has no previous"},
        {ok_pass + "input u_tex later\npass later\nshader x\n",
         "line 4: unknown input 'later' (source, mask, depth, history, previous or an earlier pass)"},
        {ok_pass + "scale 0\n", "line 4: scale must be in (0, 4]"},
        {ok_pass + "scale 4.5\n", "line 4: scale must be in (0, 4]"},
        {ok_pass + "scale\n", "line 4: scale must be in (0, 4]"},
        {ok_pass + "format rgb\n", "line 4: format must be rgba8 or rgba16f"},
        {ok_pass + "filter cubic\n", "line 4: filter must be linear or nearest"},
        {ok_pass + "blend add\n", "line 4: blend must be replace or screen"},
        {ok_pass + "generated maybe\n", "line 4: generated must be reuse or run"},
        {uniforms9, "line 12: more than 8 uniforms"},
        {ok_pass + "uniform\n", "line 4: uniform needs a name"},
        {ok_pass + "uniform u_x\n", "line 4: uniform 'u_x' needs 1..4 values"},
        {ok_pass + "uniform u_x 1 2abc\n", "line 4: bad number '2abc'"},
        {ok_pass + "colour red\n", "line 4: unknown directive 'colour'"},
        {"pfx 1\npass a\ninput u_tex source\n", "pass 'a' has no shader"},
        {"pfx 1\npass a\nshader x\nblend screen\npass b\nshader x\n", "pass 'a': only the last pass may blend"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_FALSE(p.ok) << c.err;
        EXPECT_EQ(p.err, c.err);
        // With no passes left there is nothing to free, which is why this loop never calls
        // pfx_chain_free.
        EXPECT_EQ(p.chain.npasses, 0) << "a failed chain is released";
    }
    // The upper bound belongs to the range: 4 is accepted, while 4.5 in the table is refused.
    Parsed four = parse(ok_pass + "scale 4\n");
    EXPECT_TRUE(four.ok);
    pfx_chain_free(&four.chain);
}

// One PfxChain serves every preset in turn, so each successful build is freed before the next one
// fills it.
TEST(PfxChain, BuiltInChainsTakeBuiltInShadersOnly) {
    PfxChain c;
    char err[kPfxErrorBytes] = "";
    ASSERT_TRUE(pfx_chain_builtin("bloom", &c, err, sizeof err)) << err;
    EXPECT_EQ(c.npasses, 8);
    EXPECT_TRUE(c.want_mask);
    // Pass 7 is the last of the eight and so the one allowed to blend; 1 is screen, as in the
    // parsed chain above.
    EXPECT_EQ(c.passes[7].blend, 1);
    pfx_chain_free(&c);
    for (const char* name : {"fxaa", "fxaa_hq"}) {
        ASSERT_TRUE(pfx_chain_builtin(name, &c, err, sizeof err)) << err;
        EXPECT_EQ(c.npasses, 1);
        EXPECT_EQ(c.passes[0].inputs[0].source, PFX_SRC_SOURCE);
        pfx_chain_free(&c);
    }
    // A preset is looked up by name, so its error has no line prefix.
    EXPECT_FALSE(pfx_chain_builtin("crt", &c, err, sizeof err));
    EXPECT_STREQ(err, "unknown preset 'crt'");
    EXPECT_EQ(pfx_builtin_shader("nope"), nullptr);
    EXPECT_NE(pfx_builtin_shader("blur"), nullptr);
}

// Uses real files in the test's temporary directory, because the path handling and the size limit
// belong to the file loader, which body_loader bypasses.
TEST(PfxChain, FilesFindShadersBesideThemAndLimitTheirSize) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "pfx_chain_files";
    fs::create_directories(dir / "fx");
    std::ofstream(dir / "fx" / "tint.glsl") << "void main() { o = vec4(0.5); }\n";
    // The first shader is found relative to the chain file's directory, not the working directory;
    // the second takes its body from the built-in table through the "builtin:" prefix.
    std::ofstream(dir / "chain.pfx") << "pfx 1\npass a\nshader fx/tint.glsl\npass b\nshader builtin:fxaa\n"
                                        "input u_tex previous\n";
    PfxChain c;
    char err[kPfxErrorBytes] = "";
    ASSERT_TRUE(pfx_chain_load_file((dir / "chain.pfx").c_str(), &c, err, sizeof err)) << err;
    EXPECT_NE(std::string(c.passes[0].body).find("vec4(0.5)"), std::string::npos);
    // The name u_quality does not occur in tint.glsl, so finding it shows that the second body did
    // not come from that file.
    EXPECT_NE(std::string(c.passes[1].body).find("u_quality"), std::string::npos);
    pfx_chain_free(&c);

    // The limit is 1 MiB inclusive: 1048576 bytes load and one byte more is refused.
    for (size_t size : {size_t(1048576), size_t(1048577)}) {
        std::ofstream big(dir / "big.glsl", std::ios::trunc);
        big << std::string(size, ' ');
        // Closing writes out the buffered bytes. Without it the loader could see a shorter file,
        // and the oversized one might pass.
        big.close();
        std::ofstream(dir / "big.pfx") << "pfx 1\npass a\nshader big.glsl\n";
        const bool ok = pfx_chain_load_file((dir / "big.pfx").c_str(), &c, err, sizeof err);
        EXPECT_EQ(ok, size == 1048576) << err;
        if (!ok) EXPECT_EQ(std::string(err), "line 3: '" + (dir / "big.glsl").string() + "' too large");
        // Runs after the refused load as well, so a failed load has to leave the chain in a state
        // that can be freed.
        pfx_chain_free(&c);
    }
    std::ofstream(dir / "bad.pfx") << "pfx 1\npass a\nshader builtin:nope\n";
    EXPECT_FALSE(pfx_chain_load_file((dir / "bad.pfx").c_str(), &c, err, sizeof err));
    EXPECT_STREQ(err, "line 3: unknown built-in shader 'nope'");
    // Only the refusal is checked for an absent chain file, not its message.
    EXPECT_FALSE(pfx_chain_load_file((dir / "absent.pfx").c_str(), &c, err, sizeof err));
}

}  // namespace
