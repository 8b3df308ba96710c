// Finding the BIOS image, matching it byte for byte against the registered
// backends, activating the match, and saying plainly what is wrong otherwise.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "psx_dispatch.h"

#include "codegen_host/bios_identity.h"  // psx_known_bios_images
#include "config/bios_config.h"         // resolve_bios_rom

extern bool s_zazerazi_allowed;
extern const std::string s_bundled_bios_rel;
extern const std::string s_bundled_pal_bios_rel;
// The bundled image to boot: the PAL one (region letter E, 50 Hz) for a PAL
// disc, else the NTSC one. The session sets it from the disc before the BIOS
// is resolved.
extern bool g_bundled_bios_pal;
extern std::string s_bios_exe_dir;
extern std::string s_picker_game_name;
// false in the USA program: it has no BIOS preparation.
extern bool g_bios_preparation_offered;

const char* psx_expected_bios_label(void);


std::filesystem::path resolve_bios_path(const std::string& given, const char* argv0);
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* crc_out, uint64_t* len_out);
std::string bios_accepted_images(void);
std::filesystem::path discover_retail_bios_near(const char* argv0);
// False (and said, with what this build accepts) for an image no backend
// matches; zazerazi_follows: the session then plays on the bundled BIOS,
// and the box says so.
bool validate_bios_for_launch(const std::filesystem::path& path, bool zazerazi_follows = false);
std::string resolve_bios_for_runtime(const char* bios, const char* argv0, bool explicit_choice);
