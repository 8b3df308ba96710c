// Reader of the [video] fov_scale setting of the game configuration.
#include <cmath>
#include <cstdio>
#include <string>

#include <toml.hpp>

#include "psx_gte_controls.h"

namespace {

// Reads one number from a TOML table and falls back to 1.0 for whatever it cannot use. An absent
// table or key falls back silently; a null path, parse error or bad value prints its reason first.
double fov_rejected(const std::string& reason) {
  std::fprintf(stderr, "kestrune: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", reason.c_str());
  return 1.0;
}

}  // namespace

extern "C" double psx_projection_scale_load_config(const char* path) {
  if (!path) return fov_rejected("no configuration file");
  toml::value root;
  try {
    root = toml::parse(std::string(path));
  } catch (const std::exception& e) {
    return fov_rejected(e.what());
  }
  if (!root.is_table() || !root.contains("video")) return 1.0;
  const toml::value& video = root.at("video");
  if (!video.is_table()) return fov_rejected("[video] must be a table");
  if (!video.contains("fov_scale")) return 1.0;
  const toml::value& v = video.at("fov_scale");
  double scale;
  if (v.is_integer()) scale = (double)v.as_integer();
  else if (v.is_floating()) scale = v.as_floating();
  else return fov_rejected("must be a number");
  // TOML can spell inf and nan, hence the finite test; 8.0 itself passes, 0 and 8.5 do not.
  if (!std::isfinite(scale) || !(scale > 0.0) || scale > 8.0) return fov_rejected("must be > 0 and <= 8");
  return scale;
}
