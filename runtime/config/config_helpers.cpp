/*
 * Gives the configuration readers their 32-bit hex parsing, default output names and the folder
 * that relative paths start from. The three functions share no state.
 */
#include "config/config_helpers.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <strings.h>

#include <fmt/format.h>

#include "platform/found_above.h"
#include "platform/host_paths.h"

namespace fs = std::filesystem;

namespace KestruneV4 {

uint32_t parse_hex(const std::string& text, const std::string& label) {
    // strtoul with a 32-bit unsigned long: a minus sign negates modulo 2^32,
    // so the magnitude is range-checked before the sign is applied.
    const char* begin = text.c_str();
    while (*begin == ' ' || (*begin >= '\t' && *begin <= '\r')) ++begin;
    bool negative = false;
    if (*begin == '+' || *begin == '-') negative = *begin++ == '-';
    char* end = nullptr;
    errno = 0;
    unsigned long long v = 0;
    const char* why = nullptr;
    // strtoull would skip blanks and take a sign of its own, so a second one, as in "--1" or "-
    // 1", is refused here first.
    if (*begin == '+' || *begin == '-' || *begin == ' ' || (*begin >= '\t' && *begin <= '\r')) why = "no hexadecimal digits";
    else {
        v = std::strtoull(begin, &end, 16);
        // With no digit converted, end stays at begin. Otherwise errno, cleared above, reveals a
        // 64-bit overflow, and the comparison catches smaller values that still pass 32 bits.
        if (end == begin) why = "no hexadecimal digits";
        else if (errno == ERANGE || v > 0xFFFFFFFFull) why = "value out of 32-bit range";
    }
    if (why) throw std::runtime_error(fmt::format("config field '{}': expected hex string, got '{}' ({})", label, text, why));
    // "-1" gives 0xFFFFFFFF and "-10" gives 0xFFFFFFF0.
    return negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
}

std::string derive_out_stem(const std::string& name) {
    // This length test keeps size() - 4 from wrapping below zero.
    if (name.size() <= 3) return name;
    const std::string tail = name.substr(name.size() - 4);
    if (strcasecmp(tail.c_str(), ".bin") == 0 || strcasecmp(tail.c_str(), ".exe") == 0)
        return name.substr(0, name.size() - 4);
    return name;
}

fs::path find_project_root(const fs::path& path) {
    const fs::path abs = host_path_is_absolute(path) ? path : fs::absolute(path);
    const fs::path start = abs.parent_path();
    std::error_code ec;
    // This file beside the configuration settles the root at once, before the search for project
    // markers.
    if (fs::symlink_status(start / "licenses" / "kestrune-LICENSE", ec).type() != fs::file_type::not_found && !ec)
        return start;
    // A project's marker above counts only as every file found above does.
    const fs::path marker = psx::look_above(start, 7, [](const fs::path& dir) {
        for (const char* name : {".gitignore", ".git", "CMakeLists.txt"}) {
            std::error_code e;
            if (fs::symlink_status(dir / name, e).type() != fs::file_type::not_found && !e) return dir / name;
        }
        return fs::path();
    });
    // The marker is an entry inside the root, hence its parent; with none found, the
    // configuration's own folder serves.
    return marker.empty() ? start : marker.parent_path();
}

}  // namespace KestruneV4
