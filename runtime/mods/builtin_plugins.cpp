// The program's own enhancements as trusted plugins: each reads its
// feature's options from the committed plan and forwards them to the host
// setting it controls. They register from global constructors, so they are
// in the registry before main; the library is linked whole so that none is
// dropped for want of a reference.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "psx_bus.h"
#include "psx_host_enh.h"
#include "psx_mod_plugin.h"
#include "psx_pgxp.h"

namespace {

// Reads one option of a named feature when constructed. The buffer starts zeroed, so if the lookup
// writes nothing the text stays empty, which is_true takes as false and count as the default.
template <unsigned N>
struct Option {
    char text[N] = {};
    Option(const char* package, const char* feature, const char* id) {
        psx_mod_option_value(package, feature, id, text, N);
    }
    // An exact match: "True" or "1" count as false.
    bool is_true() const { return std::string_view(text) == "true"; }
    // A base-10 count above 0; otherwise the default.
    int count(int fallback) const {
        if (!text[0]) return fallback;
        char* end = nullptr;
        // strtol sets errno on overflow but does not clear it, so an older error would otherwise
        // reject a good number.
        errno = 0;
        const long v = std::strtol(text, &end, 10);
        // The whole text must be a number: "8" gives 8, while "8x", "0" and "-3" give the
        // fallback. The upper bound matters where long is 64 bits wide, since 3000000000 parses
        // there without an error but does not fit an int.
        return end != text && *end == 0 && errno == 0 && v > 0 && v <= 0x7FFFFFFF ? int(v) : fallback;
    }
};

// Like Option, but the lookup gets only the option id, so the answer depends on which plugin is
// current. Construct it inside a plugin callback.
template <unsigned N>
struct OwnOption {
    char text[N] = {};
    explicit OwnOption(const char* id) { psx_mod_current_option_value(id, text, N); }
    // Tells an option without a value from one set to "false"; is_true alone gives false for both.
    bool present() const { return text[0] != 0; }
    bool is_true() const { return std::string_view(text) == "true"; }
};

// Each pair holds the package id, then the feature id, in the order Option takes them. These
// differ from the plugin ids registered at the end, such as "psx.fast-loading".
constexpr const char* kFast[] = {"psx.enhancement.fast-loading", "fast-loading"};
constexpr const char* kCd[] = {"psx.enhancement.cd-speed", "cd-speed"};
constexpr const char* kPgxp[] = {"psx.enhancement.pgxp", "pgxp"};
constexpr const char* kCrt[] = {"psx.enhancement.crt-filter", "crt-filter"};
constexpr const char* kImage[] = {"psx.enhancement.image-filtering", "image-filtering"};
constexpr const char* kRewind[] = {"psx.feature.rewind", "rewind"};
constexpr const char* kRes[] = {"psx.enhancement.internal-resolution", "internal-resolution"};

// A first argument of 0 stands for uncapped. count never returns 0, so a missing or broken
// multiplier falls back to 4 and cannot turn into uncapped by accident.
void builtin_fast_loading_activate() {
    if (Option<16>(kFast[0], kFast[1], "uncapped").is_true())
        psx_mod_set_load_acceleration(0, 0);
    else
        psx_mod_set_load_acceleration(unsigned(Option<32>(kFast[0], kFast[1], "multiplier").count(4)), 0);
}

// The two modes exclude each other: instant passes speed 0 with a budget (32 by default),
// otherwise the multiplier (4 by default) goes with budget 0.
void builtin_cd_speed_activate() {
    if (Option<16>(kCd[0], kCd[1], "instant").is_true())
        psx_mod_set_disc_speed(0, unsigned(Option<32>(kCd[0], kCd[1], "instant_budget").count(32)));
    else
        psx_mod_set_disc_speed(unsigned(Option<32>(kCd[0], kCd[1], "multiplier").count(4)), 0);
}

void builtin_pgxp_activate() {
    // The leading 1 is constant: being activated is itself the request, and the options only
    // choose the two modes.
    pgxp_mod_request(1, Option<16>(kPgxp[0], kPgxp[1], "cpu_mode").is_true(),
                     Option<16>(kPgxp[0], kPgxp[1], "culling").is_true());
}

void builtin_bezel_activate() {
    char path[1024] = {};
    // Without a path the artwork setting is not touched; the message is the only effect.
    if (psx_mod_current_resource_path("artwork", path, sizeof path))
        psx_mod_set_bezel_artwork(path);
    else
        std::printf("kestrune: bezel artwork enabled with no image selected\n");
}

void builtin_8mb_ram_activate() { psx_mod_set_main_ram_8mb(1); }

void builtin_hd_textures_activate() {
    const OwnOption<16> replacements("replacements");
    // Replacements are on unless the option says otherwise: no value means on, "true" means on,
    // any other text means off. Dumping is the reverse and needs an explicit "true".
    const bool on = !replacements.present() || replacements.is_true();
    psx_mod_set_hd_texture_pack("pack", on, OwnOption<16>("dump").is_true());
}

void crt_request() {
    const Option<32> screen(kCrt[0], kCrt[1], "screen_model");
    const Option<16> scanlines(kCrt[0], kCrt[1], "scanlines");
    const Option<16> strength(kCrt[0], kCrt[1], "scanline_strength");
    psx_host_enh_request_crt(psx_host_enh_parse_screen_kind(screen.text), psx_host_enh_parse_tristate(scanlines.text),
                             psx_host_enh_parse_strength(strength.text));
}
void builtin_crt_filter_activate() { crt_request(); }
// Both arguments are ignored. All three options are read again, whichever one changed, because the
// request takes them as one set.
int builtin_crt_filter_option_changed(const char*, const char*) {
    const Option<32> screen(kCrt[0], kCrt[1], "screen_model");
    const Option<16> scanlines(kCrt[0], kCrt[1], "scanlines");
    const Option<16> strength(kCrt[0], kCrt[1], "scanline_strength");
    const int a = psx_host_enh_parse_screen_kind(screen.text), b = psx_host_enh_parse_tristate(scanlines.text),
              c = psx_host_enh_parse_strength(strength.text);
    psx_host_enh_request_crt(a, b, c);
    psx_host_enh_apply_live(a, b, c);
    return 1;
}

int builtin_image_filtering_option_changed(const char*, const char*) {
    const Option<16> smoothing(kImage[0], kImage[1], "smoothing");
    const Option<16> texture(kImage[0], kImage[1], "texture_filtering");
    const Option<16> fmv(kImage[0], kImage[1], "fmv_filtering");
    const int a = psx_host_enh_parse_smoothing(smoothing.text), b = psx_host_enh_parse_texture_filter(texture.text),
              c = psx_host_enh_parse_fmv_filter(fmv.text);
    psx_host_enh_request_image(a, b, c);
    psx_host_enh_apply_live(a, b, c);
    return 1;
}
// Activation only files the request, as crt_request does for the screen options.
void builtin_image_filtering_activate() {
    const Option<16> smoothing(kImage[0], kImage[1], "smoothing");
    const Option<16> texture(kImage[0], kImage[1], "texture_filtering");
    const Option<16> fmv(kImage[0], kImage[1], "fmv_filtering");
    psx_host_enh_request_image(psx_host_enh_parse_smoothing(smoothing.text),
                               psx_host_enh_parse_texture_filter(texture.text), psx_host_enh_parse_fmv_filter(fmv.text));
}

void builtin_enhanced_audio_activate() { psx_host_enh_request_audio(); }

// Both texts go to the parsers as they are, so an empty one is left for the parser to settle.
void builtin_rewind_activate() {
    const Option<16> buffer(kRewind[0], kRewind[1], "buffer");
    const Option<16> interval(kRewind[0], kRewind[1], "interval");
    psx_host_enh_request_rewind(psx_host_enh_parse_rewind_depth(buffer.text),
                                psx_host_enh_parse_rewind_interval(interval.text));
}

// Shared by activation and the change handler, so that both read and parse the option alike.
int resolution_value() {
    const Option<16> resolution(kRes[0], kRes[1], "resolution");
    return psx_host_enh_parse_internal_resolution(resolution.text);
}
void builtin_internal_resolution_activate() { psx_host_enh_request_resolution(resolution_value()); }
int builtin_internal_resolution_option_changed(const char*, const char*) {
    // Read once, so the stored request and the live change get the same number.
    const int v = resolution_value();
    psx_host_enh_request_resolution(v);
    psx_host_enh_apply_resolution_live(v);
    return 1;
}

}  // namespace

extern "C" {

// Runs before main, so the registry must accept calls that early. Only string literals and
// function addresses are passed; the options are read later, when a callback runs.
__attribute__((constructor)) void psx_register_builtin_speed_plugins(void) {
    psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
}
__attribute__((constructor)) void psx_register_builtin_pgxp_plugin(void) {
    psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate);
}
__attribute__((constructor)) void psx_register_builtin_bezel_plugin(void) {
    psx_mod_register_activation_plugin("psx.bezel", builtin_bezel_activate);
}
__attribute__((constructor)) void psx_register_builtin_ram_plugins(void) {
    psx_mod_register_activation_plugin("psx.8mb-ram", builtin_8mb_ram_activate);
}
__attribute__((constructor)) void psx_register_builtin_hd_textures_plugin(void) {
    psx_mod_register_activation_plugin("psx.hd-textures", builtin_hd_textures_activate);
}
// Two callbacks go under one id: the first for activation, the second for option changes made
// afterwards. Plugins here without the second have no handler of their own for such a change.
__attribute__((constructor)) void psx_register_builtin_crt_filter_plugin(void) {
    psx_mod_register_activation_plugin("psx.crt-filter", builtin_crt_filter_activate);
    psx_mod_register_option_changed_plugin("psx.crt-filter", builtin_crt_filter_option_changed);
}
__attribute__((constructor)) void psx_register_builtin_image_filtering_plugin(void) {
    psx_mod_register_activation_plugin("psx.image-filtering", builtin_image_filtering_activate);
    psx_mod_register_option_changed_plugin("psx.image-filtering", builtin_image_filtering_option_changed);
}
__attribute__((constructor)) void psx_register_builtin_enhanced_audio_plugin(void) {
    psx_mod_register_activation_plugin("psx.enhanced-audio", builtin_enhanced_audio_activate);
}
__attribute__((constructor)) void psx_register_builtin_rewind_plugin(void) {
    psx_mod_register_activation_plugin("psx.rewind", builtin_rewind_activate);
}
// The id must be spelled the same in both calls, or the change handler would be registered for
// another plugin.
__attribute__((constructor)) void psx_register_builtin_internal_resolution_plugin(void) {
    psx_mod_register_activation_plugin("psx.internal-resolution", builtin_internal_resolution_activate);
    psx_mod_register_option_changed_plugin("psx.internal-resolution", builtin_internal_resolution_option_changed);
}

}  // extern "C"
