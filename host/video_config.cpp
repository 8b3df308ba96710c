/*
 * Holds the values the picture is set up from, fills them from the game configuration and
 * registers the picture's settings for a list of them. Registration happens while the statics are
 * initialized, and the tests in the settings read the variables only when they are called.
 * host_apply_video_first and host_apply_video_second then copy the configuration, the second also
 * handing the widescreen and mod site tables to the code that uses them, largely as parallel
 * arrays. The two write separate variables and neither reads what the other wrote.
 * host_apply_title_look keeps a second record of the look, apart from those variables.
 */
#include "host/video_config.h"

#include <cstdlib>
#include <iterator>
#include <vector>

#include "host/present_settings.h"
#include "host/video_setters.h"
#include "psx_gte_controls.h"

// These stand until the two apply functions below overwrite them. Two starting values can outlast
// that: g_video_win_w stays as it was when the configuration's width is not above 0, and
// g_fmv_skip_end_total stays 3 when the configuration gives 0. Those from g_present_thread on wait
// for the second function, so between the two calls they do not yet show the configuration.
int32_t g_video_scale = 1, g_title_scale = 1, g_video_depth24_trailing_margin = 8, g_video_internal_res = 0,
        g_video_ref_lines = 240, g_video_match_max_lines = 0, g_video_ss_disable_at_lines = 0, g_video_dynres = 0,
        g_video_dynres_min = 720, g_video_win_w = 0, g_video_post_aa = 0, g_video_ss_milli = 1000,
        g_title_ss_milli = 1000, g_video_texfilter = 0, g_video_fmv_filter = 0, g_video_geometry_correction = 0,
        g_video_perspective_texturing = 0, g_video_pgxp_cpu_mode = 0, g_video_pgxp_tolerance_set = 0,
        g_video_pgxp_position_fallback = 1, g_video_pgxp_position_fallback_set = 0,
        g_video_pgxp_preserve_projection = 0, g_video_pgxp_mod_only = 0, g_video_pgxp_depth_buffer = 0,
        g_video_fmv_chroma = 0, g_video_texture_lod = 0, g_video_aniso = 1, g_video_accurate_blending = 1,
        g_video_dithering = 1, g_video_pgxp_color_correction = 0, g_video_pgxp_seam = 0, g_video_renderer = 1,
        g_video_screen = 0, g_video_aspect_num = 4, g_video_aspect_den = 3, g_low_latency_input = 1,
        g_render_thread = 0, g_frame_generation = 0, g_frame_generation_method = 0, g_present_thread = 0,
        g_video_vsync = 1, g_frame_interpolation = 0, g_frame_interpolation_fps = 0, g_fmv_skip_total_table = 0,
        g_fmv_skip_movie_id = 0, g_fmv_skip_end_total = 3, g_fmv_skip_no_xa = 0, g_fmv_skip_no_xa_hold = 4;
int32_t g_title_resolution[2] = {0, 0};
// In the order host_apply_title_look writes them: screen filter, scanlines, scanline strength in
// percent, antialiasing, texture filter, FMV filter, spu_hq. The 50 and the 1 agree with the
// starting values of g_video_scanline_strength and g_video_aa.
int32_t g_title_look[7] = {0, 0, 50, 1, 0, 0, 0};
uint8_t g_video_aa = 1, g_video_scanlines = 0, g_offer_render_pipeline = 1, g_launcher_quick_controls = 0;
float g_video_bloom = 0, g_video_pgxp_tolerance = 0.5f, g_video_pgxp_depth_threshold = 4096.0f,
      g_video_scanline_strength = 0.5f;
double g_fov_scale = 1.0;
std::string g_video_post_shader;
uint32_t g_ws_anchor_addr = 0;
uint8_t g_ws_hud_sprt = 0, g_ws_auto_ui_proportional_cfg = 0, g_ws_native_wide = 1;

namespace {

// A variable set to an empty string counts as not set, while one set to "0" counts as set: this
// asks for presence, not for a value.
bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// The picture's smoothing and the OpenGL renderer's post effects, from the
// game configuration (the environment over it).
const PsxPictureWay kSmoothingWays[] = {
    {"game.toml", "[video]", "antialiasing = false"},
};
// The number after the table is its count of ways and is written by hand here, so it must change
// with the table. With no text or test after it, this setting carries no notice about the
// renderers, unlike s_bloom.
PsxPictureSetting s_smoothing{"smoothing", "Smoothing", kSmoothingWays, 1};
const PsxPictureWay kBloomWays[] = {
    {"game.toml", "[video]", "bloom = 1.5"},
    {"env", "PSX_BLOOM", "1.5"},
};
PsxPictureSetting s_bloom{"bloom", "Bloom", kBloomWays, 2,
                          "bloom (bloom, PSX_BLOOM) is drawn by the OpenGL renderer only; the software renderer shows "
                          "the picture without it",
                          nullptr, [] {
                              // The environment is read at each call. atof gives 0 for text that
                              // is no number, so PSX_BLOOM=on does not count as bloom, while 0.5
                              // does.
                              const char* v = std::getenv("PSX_BLOOM");
                              return g_video_bloom > 0.0f || (v && std::atof(v) > 0.0);
                          }};
// A chain of one FXAA pass, in the post-effect chain's text form.
const char kFxaaChain[] = "pfx 1\npass a\nshader builtin:fxaa\ninput u_tex source\n";
// The last two ways name a file in place of a value. They carry kFxaaChain beside the {file} mark,
// so the chain they stand for is a single FXAA pass made with a builtin shader.
const PsxPictureWay kPostWays[] = {
    {"game.toml", "[video]", "antialiasing_mode = \"fxaa_hq\""},
    {"env", "PSX_AA_MODE", "fxaa_hq"},
    {"env", "PSX_POST_SHADER", "{file}", "", nullptr, "", kFxaaChain},
    {"game.toml", "[video]", "post_shader = \"{file}\"", "", nullptr, "", kFxaaChain},
};
PsxPictureSetting s_post{"post_effects", "Post-effect chain and FXAA", kPostWays, 4,
                         "the post-effect chain (post_shader, PSX_POST_SHADER) and FXAA (antialiasing_mode, "
                         "PSX_AA_MODE) are drawn by the OpenGL renderer only; the software renderer shows the "
                         "picture without them",
                         nullptr, [] {
                             // Any one of the three is enough. The environment variable is tested
                             // for presence because its value is a path, not a number or a switch.
                             return g_video_post_aa != 0 || !g_video_post_shader.empty() ||
                                    env_set("PSX_POST_SHADER");
                         }};
// The OpenGL present's filters of the game's movies (a 24-bit picture; the
// software present shows it pixel for pixel, as it always has).
const PsxPictureWay kFmvFilterWays[] = {
    {"game.toml", "[video]", "fmv_filter = \"bilinear\"", "", nullptr, "24-bit"},
    {"game.toml", "[video]", "fmv_filter = \"bicubic\"", "", nullptr, "24-bit"},
};
PsxPictureSetting s_fmv_filter{"fmv_filter", "FMV filter", kFmvFilterWays, 2,
                               "the FMV filter (fmv_filter) is drawn by the OpenGL renderer only; the software renderer "
                               "shows the game's movies pixel for pixel",
                               nullptr, [] { return g_video_fmv_filter != 0; }};
const PsxPictureWay kFmvChromaWays[] = {
    {"game.toml", "[video]", "fmv_chroma_smoothing = true", "", nullptr, "24-bit"},
    {"env", "PSX_FMV_CHROMA", "1", "", nullptr, "24-bit"},
};
PsxPictureSetting s_fmv_chroma{"fmv_chroma", "FMV chroma smoothing", kFmvChromaWays, 2,
                               "FMV chroma smoothing (fmv_chroma_smoothing, PSX_FMV_CHROMA) is drawn by the OpenGL "
                               "renderer only; the software renderer shows the game's movies without it",
                               nullptr, [] { return g_video_fmv_chroma != 0; }};
// How the renderers sample the game's textures: both filter them
// bilinearly; the edge-directed xBR filter is OpenGL's alone (measured
// against the bilinear picture, which the software renderer draws for it).
const PsxPictureWay kTextureFilterWays[] = {
    {"game.toml", "[video]", "texture_filtering = \"bilinear\""},
    {"env", "PSX_TEXTURE_FILTER", "1"},
};
PsxPictureSetting s_texture_filter{"texture_filtering", "Texture filtering", kTextureFilterWays, 2};
const PsxPictureWay kXbrWays[] = {
    {"env", "PSX_TEXTURE_FILTER", "3", "PSX_TEXTURE_FILTER=1"},
};
// Only value 3 is this filter. When a mod has chosen a texture filter, with g_mod_texfilter at 0
// or above, the test says no even if the configuration asks for xBR.
PsxPictureSetting s_xbr{"texture_filtering_xbr", "Texture filtering (xBR)", kXbrWays, 1,
                        "the xBR texture filter (texture_filtering = \"xbr\", PSX_TEXTURE_FILTER=3) is drawn by the "
                        "OpenGL renderer only; the software renderer filters the textures bilinearly",
                        nullptr, [] { return g_video_texfilter == 3 && g_mod_texfilter < 0; }};
// The initializer is what registers the settings; the variable itself has no other use, hence the
// attribute. Statics in one source are initialized in the order they are written, so this must
// stay below the settings it names. The chain stops at the first registration that returns false,
// and the settings after that one are then not registered.
[[maybe_unused]] const bool s_listed =
    psx_picture_setting_register(&s_smoothing) && psx_picture_setting_register(&s_bloom) &&
    psx_picture_setting_register(&s_post) && psx_picture_setting_register(&s_fmv_filter) &&
    psx_picture_setting_register(&s_fmv_chroma) && psx_picture_setting_register(&s_texture_filter) &&
    psx_picture_setting_register(&s_xbr);

// An empty list is passed as null, since data() of an empty vector may be either null or not. The
// pointer is good only while the vector lives and is not changed: for the lists built in blocks
// below, until the block ends.
const uint32_t* data_or_null(const std::vector<uint32_t>& v) { return v.empty() ? nullptr : v.data(); }
int count_of(const std::vector<uint32_t>& v) { return int(v.size()); }


// The keys of the picture's tables and the variables of the picture that
// are no setting of its presentation, each with what it changes instead
// (the game configuration's [video] values are applied below, the others
// where the session settles them): listed beside the presentation's
// settings so that every one of them has its place in the list.
const PsxPictureWay kRendererWays[] = {
    {"game.toml", "[video]", "renderer = \"opengl\""},
    {"settings.toml", "[video]", "renderer = \"opengl\""},
};
// No notice and no test here: the three nulls stand where s_bloom has its text, a null and its
// function. The last text says why the setting is listed apart from those of the presentation.
PsxPictureSetting s_renderer{"renderer", "Renderer", kRendererWays, 2, nullptr, nullptr, nullptr,
                             "which renderer draws the picture: every setting's picture is compared under both"};

const PsxPictureWay kPacingWays[] = {
    {"game.toml", "[video]", "vsync = \"off\"\nlow_latency_input = false"},
    {"settings.toml", "[video]", "vsync = \"off\"\nlow_latency_input = false"},
    {"env", "PSX_VSYNC", "0"},
    {"env", "PSX_LOW_LATENCY_INPUT", "0"},
    {"env", "PSX_EXCLUSIVE_REFRESH_HZ", "60"},
    {"env", "PSX_HOST_REFRESH_HZ", "60"},
    {"env", "PSX_HOST_REFRESH_MAX_HZ", "144"},
    {"env", "PSX_TRUST_DRIVER_VSYNC", "0"},
    {"env", "PSX_FAST_FORWARD_SPEED", "2"},
};
// The count comes from the array itself, so ways can be added above without touching this line;
// s_renderer, s_geometry and others write theirs as a number.
PsxPictureSetting s_pacing{"pacing", "Vsync and pacing", kPacingWays, int(std::size(kPacingWays)), nullptr, nullptr, nullptr,
                           "when a frame is shown and when the pads are read, not what the frame shows"};

const PsxPictureWay kThreadWays[] = {
    {"game.toml", "[video]", "render_thread = true\npresent_thread = true"},
    {"settings.toml", "[video]", "render_thread = true\npresent_thread = true"},
    {"env", "PSX_RENDER_THREAD", "1"},
    {"env", "PSX_SW_THREADS", "2"},
    {"env", "PSX_PRESENT_THREAD", "1"},
    {"env", "PSX_PRESENT_THREAD_SLOTS", "3"},
    {"env", "PSX_RENDER_THREAD_FRAMES", "2"},
};
PsxPictureSetting s_threads{"threads", "Drawing threads", kThreadWays, int(std::size(kThreadWays)), nullptr, nullptr, nullptr,
                            "which threads draw and present the picture (OpenGL's render and present threads, the "
                            "software renderer's drawing threads), not what it shows"};

// The adjacent strings join into one text of nine keys. Those with a variable above differ from
// its starting value, as a depth threshold of 2048 does from 4096 and blending off from on, so
// each asks for a change.
const PsxPictureWay kDrawingWays[] = {
    {"game.toml", "[video]",
     "accurate_blending = false\nanisotropic_filtering = 4\ndithering = \"off\"\ntexture_lod = true\n"
     "pgxp_depth_buffer = true\npgxp_color_correction = true\npgxp_seam = 1\npgxp_depth_threshold = 2048\n"
     "texture_window_batching = false"},
    {"env", "PSX_ACCURATE_BLENDING", "0"},
    {"env", "PSX_ANISO", "4"},
    {"env", "PSX_DITHERING", "0"},
    {"env", "PSX_TEXTURE_LOD", "1"},
    {"env", "PSX_PGXP_DEPTH", "1"},
    {"env", "PSX_PGXP_COLOR", "1"},
    {"env", "PSX_PGXP_SEAM", "1"},
    {"env", "PSX_PGXP_DEPTH_THRESHOLD", "2048"},
    {"env", "PSX_PGXP_DEPTH_NEAR", "1024"},
    {"env", "PSX_PGXP_DEPTH_TOL", "0.02"},
    {"env", "PSX_PGXP_SEAM_PX", "1"},
    {"env", "PSX_GL_TEXWIN_BATCH", "0"},
};
PsxPictureSetting s_drawing{"polygon_drawing", "Drawing of the game's polygons", kDrawingWays,
                            int(std::size(kDrawingWays)), nullptr, nullptr,
                            nullptr,
                            "how the renderer draws the game's polygons (their blending, dithering, depth and "
                            "texture detail): the scene the game draws, before its picture is presented"};

// All seven keys of the first way differ from the starting values of their variables: the position
// fallback is turned off where it starts on, and the tolerance is 1.0 in place of 0.5. The field
// of view has ways of its own, with 1.2 against 1.0.
const PsxPictureWay kGeometryWays[] = {
    {"game.toml", "[video]",
     "geometry_correction = true\nperspective_texturing = true\npgxp_cpu_mode = true\npgxp_mod_only = true\n"
     "pgxp_position_fallback = false\npgxp_preserve_projection = true\npgxp_tolerance = 1.0"},
    {"settings.toml", "[video]", "fov_scale = 1.2"},
    {"env", "PSX_GTE_FOV_SCALE", "1.2"},
};
// The 3 must be kept equal to the rows of kGeometryWays: a larger number would let a reader run
// past the array's end, and a smaller one would leave a way out.
PsxPictureSetting s_geometry{"geometry", "The game's 3D geometry", kGeometryWays, 3, nullptr, nullptr, nullptr,
                             "the positions and perspective of the game's 3D scenes and their field of view, "
                             "worked out before either renderer draws"};

const PsxPictureWay kSurfaceWays[] = {
    {"env", "PSX_GL_MAX_DIM", "4096"},
    {"env", "PSX_GL_VRAM_BUDGET_MB", "256"},
    {"env", "PSX_GL_HIRES_WINDOW", "0"},
    {"env", "PSX_GL_WIDE_QUEUE", "0"},
    {"env", "PSX_GL_WIDE_STENCIL_FULL", "1"},
    {"env", "PSX_GL_PBO_UPLOAD", "1"},
    {"env", "PSX_GL_SHARED_BATCH", "0"},
    {"env", "PSX_GL_TEX_PLAIN", "0"},
    {"env", "PSX_GL_PRESENT_PLAIN", "0"},
    {"env", "PSX_GL_FORCE_CPU_PRESENT", "1"},
};
PsxPictureSetting s_surfaces{"gl_surfaces", "OpenGL's surfaces", kSurfaceWays, int(std::size(kSurfaceWays)), nullptr,
                             nullptr, nullptr,
                             "how OpenGL keeps its surfaces and presents them (their largest size, its memory, the "
                             "high-resolution tiles, the wide surfaces' queue and stencils, uploads through pixel "
                             "buffers, shared batches, the plain texture and present programs, the picture read back "
                             "through the CPU before it is shown): the same picture"};

// Not all of these differ from the starting values: 240 reference lines and a minimum of 720 are
// the ones set above. Others depart from them, as the cap of 1080 does from 0.
const PsxPictureWay kResolutionWays[] = {
    {"game.toml", "[video]",
     "resolution_reference_lines = 240\nmatch_display_max_lines = 1080\nsupersample = 2.0\n"
     "supersample_disable_at_lines = 1440\ndynamic_resolution = true\ndynamic_resolution_min = 720"},
    {"env", "PSX_DYNRES", "1"},
    {"env", "PSX_DYNRES_MIN", "720"},
    {"env", "PSX_SUPERSAMPLE", "2.0"},
    {"env", "PSX_DYNRES_FORCE", "720"},
};
PsxPictureSetting s_resolution{"resolution_parameters", "How the internal resolution is worked out", kResolutionWays,
                               int(std::size(kResolutionWays)), nullptr, nullptr, nullptr,
                               "the internal resolution's reference, its cap at the display's height, a supersample "
                               "factor over it and OpenGL's resolution that follows the frame's time: the internal "
                               "resolution's rows show the scale they give"};

const PsxPictureWay kMovieWays[] = {
    {"game.toml", "[video]",
     "auto_skip_fmv = true\noffer_skip_fmv = true\nfmv_skip_total_table = 1\nfmv_skip_movie_id = 1\n"
     "fmv_skip_end_total = 3\nfmv_skip_no_xa = 1\nfmv_skip_no_xa_hold = 4\ndepth24_trailing_margin = 8"},
    {"settings.toml", "[video]", "auto_skip_fmv = true"},
};
PsxPictureSetting s_movies{"movies", "The game's movies", kMovieWays, 2, nullptr, nullptr, nullptr,
                           "which of the game's movies are skipped and how the game configuration stages their "
                           "24-bit scanout (the same staged picture under both renderers)"};

const PsxPictureWay kOfferWays[] = {
    {"game.toml", "[video]", "offer_vulkan = true\noffer_frame_interpolation = true\noffer_render_pipeline = true"},
};
PsxPictureSetting s_offers{"offers", "What the launcher offers", kOfferWays, 1, nullptr, nullptr, nullptr,
                           "the choices the launcher's video page shows; what the player chooses there is written "
                           "to settings.toml, whose keys are listed with their settings"};

const PsxPictureWay kDroppedWays[] = {
    {"game.toml", "[video]", "frame_interpolation = true\nframe_interpolation_fps = 120"},
    {"settings.toml", "[video]",
     "frame_interpolation = true\nframe_interpolation_fps = 120\nturbo_loads = true\nadaptive_view = true"},
};
PsxPictureSetting s_dropped{"dropped", "Values this title's mods own", kDroppedWays, 2, nullptr, nullptr, nullptr,
                            "dropped with a word at the start: frame interpolation is this title's mods' (the "
                            "launcher's choice and PSX_FRAME_INTERPOLATION take effect), turbo loads the Fast "
                            "Loading mod's, adaptive_view is kept for older files only"};

const PsxPictureWay kBootWays[] = {
    {"settings.toml", "[video]", "fast_boot = true\nbios_hle = true"},
};
PsxPictureSetting s_boot{"boot", "The console's start", kBootWays, 1, nullptr, nullptr, nullptr,
                         "whether the BIOS shell's intro runs before the game, not how a picture looks"};

const PsxPictureWay kWsForceWays[] = {
    {"env", "PSX_WS_FORCE_2D", "1"},
    {"env", "PSX_WS_FORCE_3D", "1"},
    {"env", "PSX_WS_FORCE_FULLSCREEN", "1"},
};
PsxPictureSetting s_ws_force{"widescreen_forcing", "The widescreen logic's answer forced", kWsForceWays,
                             int(std::size(kWsForceWays)), nullptr, nullptr, nullptr,
                             "every screen the game draws taken as a 2D screen, a 3D one or one shown full screen, "
                             "in place of what the game configuration's sites say, to check a game's widescreen "
                             "set-up: the widescreen setting's rows show the pictures these give"};

const PsxPictureWay kPictureDiagWays[] = {
    {"env", "PSX_DYNRES_GPU_TIMER", "0"},
    {"env", "PSX_DYNRES_TIMING", "1"},
    {"env", "PSX_DYNRES_TRACE", "dynres.txt"},
    {"env", "PSX_GL_INTERP_DIAG", "1"},
    {"env", "PSX_GL_PRESENT_PROBE", "1"},
    {"env", "PSX_GL_PROBE_CHILD", "1"},
    {"env", "PSX_NET_VRAM_DIRTY_VERIFY", "1"},
    {"env", "PSX_PGXP_TRI_LOG", "triangles.log"},
    {"env", "PSX_POLLHACK_VBLANK", "1"},
    {"env", "PSX_PRESENT_SHOT_BURST", "8"},
    {"env", "PSX_PRESENT_SHOT_GENERATED", "1"},
    {"env", "PSX_PRESENT_TIMING", "1"},
    {"env", "PSX_RENDER_PASS_BUDGET", "50"},
    {"env", "PSX_RENDER_PASS_REFUSE", "1"},
    {"env", "PSX_RENDER_PASS_VERIFY", "1"},
    {"env", "PSX_RP_DEBUG", "1"},
    {"env", "PSX_RP_NOPREV", "1"},
    {"env", "PSX_RUNTIME_PERF_DIAG", "1"},
};
PsxPictureSetting s_picture_diag{"picture_diagnostics", "The picture's diagnostics", kPictureDiagWays,
                                 int(std::size(kPictureDiagWays)), nullptr, nullptr, nullptr,
                                 "what records, checks or times the renderers' work (timings, traces, shots, "
                                 "checks of VRAM and of mod render passes, OpenGL's start-up probe), or stands in "
                                 "for the VBlank of a game that only polls the GPU's status: for finding faults, "
                                 "not a setting of the picture"};

// Runs after s_listed, being lower in the same source, so the presentation's settings are
// registered first. The order in the chain, not that of the definitions, is the order of
// registration: s_ws_force and s_picture_diag, defined last, come first here. A setting defined
// above but left out of both chains would not be registered.
[[maybe_unused]] const bool s_apart_listed =
    psx_picture_setting_register(&s_ws_force) && psx_picture_setting_register(&s_picture_diag) &&
    psx_picture_setting_register(&s_renderer) && psx_picture_setting_register(&s_pacing) &&
    psx_picture_setting_register(&s_threads) && psx_picture_setting_register(&s_drawing) &&
    psx_picture_setting_register(&s_geometry) && psx_picture_setting_register(&s_surfaces) &&
    psx_picture_setting_register(&s_resolution) && psx_picture_setting_register(&s_movies) &&
    psx_picture_setting_register(&s_offers) && psx_picture_setting_register(&s_dropped) &&
    psx_picture_setting_register(&s_boot);

}  // namespace

// Copies the values without clamping them, so their ranges are those the configuration arrives
// with. A second call overwrites what the first one wrote, except for the window's width, which a
// later configuration without one leaves in place.
void host_apply_video_first(const KestruneV4::GameConfig& cfg) {
    const KestruneV4::RuntimeConfig& rt = cfg.runtime;
    // One value goes to two variables: the g_title_ one keeps what the configuration asked for, so
    // it can still be read after g_video_scale is given another value. g_title_ss_milli is filled
    // the same way below.
    g_video_scale = g_title_scale = rt.supersampling;
    g_video_depth24_trailing_margin = rt.depth24_trailing_margin;
    g_video_internal_res = rt.internal_resolution;
    g_video_ref_lines = rt.resolution_reference_lines;
    g_video_match_max_lines = rt.match_display_max_lines;
    g_video_ss_disable_at_lines = rt.supersample_disable_at_lines;
    // An internal resolution of -2 turns this on by itself, whatever the separate key says. With
    // -2 and dynamic_resolution false the flag is 1, and g_video_internal_res still holds -2.
    g_video_dynres = (rt.dynamic_resolution || rt.internal_resolution == -2) ? 1 : 0;
    g_title_resolution[0] = rt.internal_resolution;
    // Copies the flag worked out just above, not the configuration's key, so this must come after
    // that line.
    g_title_resolution[1] = g_video_dynres;
    g_video_dynres_min = rt.dynamic_resolution_min;
    if (rt.window_width > 0) g_video_win_w = rt.window_width;
    g_video_aa = rt.antialiasing ? 1 : 0;
    g_video_post_aa = rt.antialiasing_mode;
    g_video_bloom = rt.bloom;
    // Kept as text; an empty one means no chain, and the test in s_post relies on that.
    g_video_post_shader = rt.post_shader.string();
    g_video_ss_milli = g_title_ss_milli = rt.supersample_milli;
    g_video_texfilter = rt.texture_filtering;
    g_video_fmv_filter = rt.fmv_filter;
    g_video_geometry_correction = rt.geometry_correction;
    g_video_perspective_texturing = rt.perspective_texturing;
    g_video_pgxp_cpu_mode = rt.pgxp_cpu_mode;
    g_video_pgxp_tolerance = float(rt.pgxp_tolerance);
    // Kept beside the value because the value cannot tell: a tolerance of 0.5 may be the starting
    // one or one written in the configuration.
    g_video_pgxp_tolerance_set = rt.has_pgxp_tolerance;
    g_video_pgxp_position_fallback = rt.pgxp_position_fallback;
    g_video_pgxp_position_fallback_set = rt.has_pgxp_position_fallback;
    g_video_pgxp_preserve_projection = rt.pgxp_preserve_projection;
    g_video_pgxp_mod_only = rt.pgxp_mod_only;
    g_video_pgxp_depth_buffer = rt.pgxp_depth_buffer;
    g_video_fmv_chroma = rt.fmv_chroma_smoothing;
    g_video_texture_lod = rt.texture_lod;
    g_video_aniso = rt.anisotropic_filtering;
    g_video_accurate_blending = rt.accurate_blending;
    g_video_dithering = rt.dithering;
    g_video_pgxp_color_correction = rt.pgxp_color_correction;
    g_video_pgxp_seam = rt.pgxp_seam;
    g_video_pgxp_depth_threshold = float(rt.pgxp_depth_threshold);
    g_video_renderer = rt.renderer;
    g_video_screen = rt.crt_filter;
    g_video_scanlines = rt.scanlines ? 1 : 0;
    // Copied even with scanlines off, so that turning them on later finds the configured strength
    // in place.
    g_video_scanline_strength = float(rt.scanline_strength);
    g_video_aspect_num = rt.aspect_w;
    g_video_aspect_den = rt.aspect_h;
    g_fov_scale = rt.fov_scale;
    g_low_latency_input = rt.low_latency_input;
    // The one value in this function that goes straight to the renderer. It has no variable here,
    // so a later look at the variables does not show it.
    gl_renderer_set_texture_window_batching(rt.texture_window_batching ? 1 : 0);
    g_render_thread = rt.render_thread;
    g_offer_render_pipeline = rt.offer_render_pipeline ? 1 : 0;
    g_launcher_quick_controls = rt.quick_controls ? 1 : 0;
    g_frame_generation = rt.frame_generation;
    g_frame_generation_method = rt.frame_generation_method;
}

// Reads cfg alone, so it does not depend on the first function having run. The site setters are
// called for empty tables too, with null and 0, except for the two at the end, whose calls are
// skipped when there is nothing to give.
void host_apply_video_second(const KestruneV4::GameConfig& cfg) {
    const KestruneV4::RuntimeConfig& rt = cfg.runtime;
    g_present_thread = rt.present_thread;
    g_video_vsync = rt.vsync;
    g_frame_interpolation = rt.frame_interpolation;
    g_frame_interpolation_fps = rt.frame_interpolation_fps;
    g_fmv_skip_total_table = rt.fmv_skip_total_table;
    g_fmv_skip_movie_id = rt.fmv_skip_movie_id;
    if (rt.fmv_skip_end_total != 0) g_fmv_skip_end_total = rt.fmv_skip_end_total;
    g_fmv_skip_no_xa = rt.fmv_skip_no_xa;
    g_fmv_skip_no_xa_hold = rt.fmv_skip_no_xa_hold;

    g_ws_anchor_addr = cfg.widescreen_sprite_anchor_addr;
    g_ws_hud_sprt = cfg.widescreen_hud_sprt_squash ? 1 : 0;
    gpu_ws_set_auto_ui_squash(cfg.widescreen_auto_ui_squash);
    gpu_ws_set_auto_ui_in_place(cfg.widescreen_auto_ui_in_place);
    // The same answer goes two ways, into this variable and to the GPU code in the next line;
    // changing one alone would let them differ.
    g_ws_auto_ui_proportional_cfg = cfg.widescreen_auto_ui_proportional ? 1 : 0;
    gpu_ws_set_auto_ui_proportional(cfg.widescreen_auto_ui_proportional);
    gpu_ws_set_full_2d(cfg.widescreen_full_2d);
    gpu_ws_bg2d_configure(cfg.widescreen_bg2d_layer_base, cfg.widescreen_bg2d_ring_base,
                          cfg.widescreen_bg2d_map_size_addr, cfg.widescreen_bg2d_layer_stride_addr,
                          cfg.widescreen_bg2d_ring_cols, cfg.widescreen_bg2d_layer_count,
                          cfg.widescreen_bg2d_layer_struct_stride, cfg.widescreen_bg2d_packet_cap);
    gpu_ws_set_gte_game_mode(cfg.widescreen_gte_game_mode);
    gpu_ws_set_precise_nclip(cfg.widescreen_precise_nclip);
    gpu_ws_set_gameplay_state_gate(cfg.widescreen_gameplay_state_addr, data_or_null(cfg.widescreen_gameplay_state_values),
                                   count_of(cfg.widescreen_gameplay_state_values));
    g_ws_native_wide = cfg.widescreen_native_wide ? 1 : 0;
    gpu_ws_set_nw_hud_corners(cfg.widescreen_nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(cfg.widescreen_nw_left_hud_packet_lo, cfg.widescreen_nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(cfg.widescreen_nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(cfg.widescreen_nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(cfg.widescreen_nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(cfg.widescreen_nw_textured_edges, cfg.widescreen_nw_textured_edge_scale);
    // The sense turns round here: full mirroring asked for means the fast way is off, so true
    // gives 0.
    gl_renderer_set_wide_fast(cfg.widescreen_nw_full_mirror ? 0 : 1);

    {
        // The records are turned into one array per field. Entry i of a and entry i of e belong to
        // the same record, and one count, taken from a, serves both, so each pass must push to
        // both. The blocks below that build such arrays keep the same rule, the one for
        // widescreen_cull_sxy with four entries per record in some of them.
        std::vector<uint32_t> a, e;
        for (const auto& s : cfg.widescreen_signed_x_bound) {
            a.push_back(s.address);
            e.push_back(s.expected);
        }
        gpu_ws_set_signed_x_bound_sites(data_or_null(a), data_or_null(e), count_of(a));
    }
    gpu_ws_set_clear_reveal(cfg.widescreen_clear_reveal);
    gpu_ws_set_cull_guard_pixels(cfg.widescreen_cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(cfg.widescreen_cull_activation_guard_pixels);
    gpu_ws_set_explicit_cull_sites(data_or_null(cfg.widescreen_cull_bias_sites), count_of(cfg.widescreen_cull_bias_sites),
                                   data_or_null(cfg.widescreen_cull_slti_sites), count_of(cfg.widescreen_cull_slti_sites),
                                   data_or_null(cfg.widescreen_cull_range_sites), count_of(cfg.widescreen_cull_range_sites));
    gpu_ws_set_slti_lower_cull_sites(data_or_null(cfg.widescreen_cull_slti_lower_sites),
                                     count_of(cfg.widescreen_cull_slti_lower_sites));
    gpu_ws_set_bias_lower_cull_sites(data_or_null(cfg.widescreen_cull_bias_lower_sites),
                                     count_of(cfg.widescreen_cull_bias_lower_sites));
    gpu_ws_set_negsub_cull_sites(data_or_null(cfg.widescreen_cull_negsub_sites), count_of(cfg.widescreen_cull_negsub_sites));
    gpu_ws_set_vxrange_cull_sites(data_or_null(cfg.widescreen_cull_vxrange_sites),
                                  count_of(cfg.widescreen_cull_vxrange_sites));
    gpu_ws_set_depth_cull_sites(data_or_null(cfg.widescreen_cull_depth_sites), count_of(cfg.widescreen_cull_depth_sites));
    gpu_ws_set_plane_nx_sites(data_or_null(cfg.widescreen_cull_plane_nx_sites), count_of(cfg.widescreen_cull_plane_nx_sites));
    gpu_ws_set_xclip_load_sites(data_or_null(cfg.widescreen_cull_xclip_load_sites),
                                count_of(cfg.widescreen_cull_xclip_load_sites));
    gpu_ws_set_branch_cull_sites(data_or_null(cfg.widescreen_cull_bltz_sites), count_of(cfg.widescreen_cull_bltz_sites),
                                 data_or_null(cfg.widescreen_cull_bgez_sites), count_of(cfg.widescreen_cull_bgez_sites),
                                 data_or_null(cfg.widescreen_cull_branch_keep_sites),
                                 count_of(cfg.widescreen_cull_branch_keep_sites));
    // The first of three that exists is taken: the width given for clip edges, then the first of
    // the screen widths, then 320. With a clip width of 0 and the list 384, 320 the result is 384;
    // with an empty list it is 320. front() is reached only after the test for an empty list, on
    // which it would be undefined.
    const uint32_t clip_width = cfg.widescreen_cull_clip_edge_width ? cfg.widescreen_cull_clip_edge_width
                                : !cfg.widescreen_cull_screen_w_imms.empty() ? cfg.widescreen_cull_screen_w_imms.front()
                                                                             : 320u;
    gpu_ws_set_clip_edge_x_load_sites(data_or_null(cfg.widescreen_cull_clip_edge_x_load_sites),
                                      count_of(cfg.widescreen_cull_clip_edge_x_load_sites), clip_width);
    // The code generator's list of branches on a normal clip's sign: the
    // interpreter takes the same exact sign there as the translated code.
    gpu_ws_set_nclip_exact_sites(data_or_null(cfg.widescreen_cull_nclip_exact_sites),
                                 count_of(cfg.widescreen_cull_nclip_exact_sites));
    {
        std::vector<uint32_t> a, e, r;
        for (const auto& s : cfg.widescreen_cull_keep) {
            a.push_back(s.address);
            e.push_back(s.expected);
            r.push_back(s.result);
        }
        gpu_ws_set_cull_keep_sites(data_or_null(a), data_or_null(e), data_or_null(r), count_of(a));
    }
    {
        // Four entries per record in each group; those past the vertex count stay 0.
        std::vector<uint32_t> vc, fa, fe, rg, ca, ce;
        // Two records give vc, ca and ce two entries each and fa, fe and rg eight each: entry i of
        // record k lies at 4 * k + i.
        for (const auto& s : cfg.widescreen_cull_sxy) {
            vc.push_back(uint32_t(s.vertex_count));
            // Four are pushed whatever vertex_count says, since a shorter group would shift all
            // later records. Each list is bounded by its own size: three fold addresses give those
            // three and a 0.
            for (size_t i = 0; i < 4; ++i) {
                fa.push_back(i < s.fold_addresses.size() ? s.fold_addresses[i] : 0);
                fe.push_back(i < s.fold_expected.size() ? s.fold_expected[i] : 0);
                rg.push_back(i < s.vertex_regs.size() ? s.vertex_regs[i] : 0);
            }
            ca.push_back(s.consumer_address);
            ce.push_back(s.consumer_expected);
        }
        // The count is that of the records, taken from vc; counting fa would give four times as
        // many.
        gpu_ws_set_sxy_cull_sites(data_or_null(vc), data_or_null(fa), data_or_null(fe), data_or_null(rg),
                                  data_or_null(ca), data_or_null(ce), count_of(vc));
    }
    {
        std::vector<uint32_t> a, e;
        for (const auto& s : cfg.widescreen_cull_packed_x) {
            a.push_back(s.address);
            e.push_back(s.expected);
        }
        gpu_ws_set_packed_x_sites(data_or_null(a), data_or_null(e), count_of(a));
    }
    {
        std::vector<uint32_t> a, e, m;
        for (const auto& s : cfg.widescreen_cull_masked_reject) {
            a.push_back(s.address);
            e.push_back(s.expected);
            m.push_back(s.reject_mask);
        }
        gpu_ws_set_masked_reject_sites(data_or_null(a), data_or_null(e), data_or_null(m), count_of(a));
    }
    {
        std::vector<uint32_t> a, e, o, h;
        for (const auto& s : cfg.widescreen_cull_scale) {
            a.push_back(s.address);
            e.push_back(s.expected);
            o.push_back(s.operand);
            h.push_back(s.half_extent);
        }
        gpu_ws_set_cull_scale_sites(data_or_null(a), data_or_null(e), data_or_null(o), data_or_null(h), count_of(a));
    }
    {
        std::vector<uint32_t> a, e;
        for (const auto& s : cfg.widescreen_cull_angle) {
            a.push_back(s.address);
            e.push_back(s.expected);
        }
        gpu_ws_set_angle_sites(data_or_null(a), data_or_null(e), count_of(a));
    }
    {
        std::vector<PSXDrawDistanceClampSite> sites;
        // Here the record is passed as a struct filled by position: the four values must stand in
        // the order of PSXDrawDistanceClampSite's fields.
        for (const auto& s : cfg.draw_distance_clamps) sites.push_back({s.address, s.expected, s.reg, s.max});
        psx_draw_distance_set_clamp_sites(sites.empty() ? nullptr : sites.data(), int(sites.size()));
    }
    {
        std::vector<PSXModImmediateSite> sites;
        for (const auto& s : cfg.mod_immediate_sites) {
            // Cleared first, so that the values past count are 0 and not whatever was in memory.
            PSXModImmediateSite m{};
            m.address = s.address;
            m.expected = s.expected;
            m.group = uint32_t(s.group);
            // At most 15 values are taken. A site with 20 keeps the first 15 and drops the others
            // without a message; one with 3 gets a count of 3. The loop below runs to this count,
            // so it does not read past the end of s.values.
            m.count = uint32_t(std::min<size_t>(s.values.size(), 15));
            for (uint32_t i = 0; i < m.count; ++i) m.values[i] = s.values[i];
            sites.push_back(m);
        }
        psx_mod_immediate_set_sites(sites.empty() ? nullptr : sites.data(), int(sites.size()));
    }
    {
        const auto& c = cfg.widescreen_cull_aspect_cone;
        std::vector<uint32_t> a, e, g;
        std::vector<int32_t> cos, obj, x, z, y;
        // A site's register of -1 means that the table's own is used. The values come in unsigned
        // and are compared as signed: a site value of 0xFFFFFFFF with a table value of 4 gives 4,
        // while a site value of 0 stays 0, as register 0 is a choice like any other. If the table
        // holds -1 too, -1 is passed on.
        auto reg = [](uint32_t site, uint32_t table) { return int32_t(site) == -1 ? int32_t(table) : int32_t(site); };
        for (const auto& s : c.sites) {
            a.push_back(s.address);
            e.push_back(s.expected);
            cos.push_back(int32_t(s.cosine_threshold));
            obj.push_back(reg(s.object_reg, c.object_reg));
            x.push_back(reg(s.x_reg, c.x_reg));
            z.push_back(reg(s.z_reg, c.z_reg));
            y.push_back(reg(s.y_reg, c.y_reg));
            g.push_back(s.queue_guard ? 1u : 0u);
        }
        // data_or_null takes only unsigned lists, so the signed ones spell out the same test. The
        // eight lists share the count of a; the forward address, the hysteresis and the queue
        // values after it are given once for the whole table.
        gpu_ws_set_aspect_cone(data_or_null(a), data_or_null(e), cos.empty() ? nullptr : cos.data(),
                               obj.empty() ? nullptr : obj.data(), x.empty() ? nullptr : x.data(),
                               z.empty() ? nullptr : z.data(), y.empty() ? nullptr : y.data(), data_or_null(g),
                               count_of(a), c.forward_addr, c.forward_offsets.data(), c.object_type_offset,
                               c.hysteresis_pixels, c.queue_reserve, c.queue_count_addrs.data(),
                               c.queue_capacities.data(), c.queue_type_masks.data());
    }
    gte_ws_configure_dome_sites(data_or_null(cfg.widescreen_dome_call_sites), count_of(cfg.widescreen_dome_call_sites));
    gpu_ws_set_auto_hooks(cfg.widescreen_cull_auto_screen_x, cfg.widescreen_cull_auto_backdrop);
    gpu_ws_set_cull_screen_x_sites(data_or_null(cfg.widescreen_cull_screen_x_sites),
                                   count_of(cfg.widescreen_cull_screen_x_sites));
    // One list is enough for the call, and the other then goes as null and 0. With both empty
    // there is no call, so whatever the GPU code holds stays.
    if (!cfg.widescreen_cull_screen_w_imms.empty() || !cfg.widescreen_cull_screen_h_imms.empty())
        gpu_ws_set_cull_imms(data_or_null(cfg.widescreen_cull_screen_w_imms), count_of(cfg.widescreen_cull_screen_w_imms),
                             data_or_null(cfg.widescreen_cull_screen_h_imms), count_of(cfg.widescreen_cull_screen_h_imms));
    if (!cfg.widescreen_backdrop_x_sites.empty())
        psx_ws_set_backdrop_sites(cfg.widescreen_backdrop_x_sites.data(), count_of(cfg.widescreen_backdrop_x_sites));
}

// Writes g_title_look and nothing else. The places must match those of its starting values, as an
// entry is known by its index alone.
void host_apply_title_look(const KestruneV4::RuntimeConfig& rt) {
    g_title_look[0] = rt.crt_filter;
    g_title_look[1] = rt.scanlines ? 1 : 0;
    // Adding 0.5 before the cut to a whole number rounds to the nearest percent: 0.456 gives 46.1
    // and is stored as 46, where a plain cut would give 45.
    g_title_look[2] = int32_t(rt.scanline_strength * 100 + 0.5);
    g_title_look[3] = rt.antialiasing ? 1 : 0;
    g_title_look[4] = rt.texture_filtering;
    g_title_look[5] = rt.fmv_filter;
    g_title_look[6] = rt.spu_hq ? 1 : 0;
}
