/*
 * Cuts the text at its line feeds in one forward pass.
 */
#include "platform/text_lines.h"

namespace psx {

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        // "a\n\nb" gives "a", "" and "b".
        at = nl + 1;
    }
    return lines;
}

}  // namespace psx
