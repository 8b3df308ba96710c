/*
 * Holds the text helpers of the binding stores: trimming, lowering, formatting, and reading or
 * replacing a whole file through the platform layer.
 */
#include "launcher/binds_text.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "platform/atomic_file.h"
#include "platform/start_file.h"
#include "platform/text_lines.h"

namespace launcher_text {

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string lower(std::string s) {
    // The cast matters: tolower is undefined for negative char values, which bytes above 127 may
    // be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool read_lines(const char* path, std::vector<std::string>& lines) {
    // Cleared first, so a failed read leaves no old lines behind.
    lines.clear();
    if (!path) return false;
    const psx::StartFile f = psx::read_start_file(path, kMaxBindingBytes);
    if (!f) return false;
    lines = psx::split_lines(f.text);
    return true;
}

bool publish(const char* path, const std::string& text) {
    return path && *path && psx::atomic_write_file(path, text, nullptr);
}

std::string format(const char* fmt, ...) {
    // Longer results are cut to 1023 characters.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace launcher_text
