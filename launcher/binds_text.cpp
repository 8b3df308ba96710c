#include "launcher/binds_text.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "platform/atomic_file.h"

namespace launcher_text {

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool read_lines(const char* path, std::vector<std::string>& lines) {
    lines.clear();
    std::string text;
    if (!path || !psx::read_file(path, text)) return false;
    lines = lines_of(text);
    return true;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

bool publish(const char* path, const std::string& text) {
    return path && *path && psx::atomic_write_file(path, text, nullptr);
}

std::string format(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace launcher_text
