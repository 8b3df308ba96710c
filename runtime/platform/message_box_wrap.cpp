#include "platform/message_box_wrap.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

namespace {

// The font SDL 2's X11 box asks for (SDL_x11messagebox.c), in the locale
// it sets while it draws.
const char kBoxFont[] = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";
// Room beside the text inside the box (its padding and frame) and around
// the box on the screen.
constexpr int kBoxMargin = 96;
// A line longer than this is hard to read even where the screen has room.
constexpr int kReadableWidth = 800;
// Room the box takes besides its lines (the button row, the padding).
constexpr int kBoxChrome = 96;

bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where a word that is too wide for a line is cut: after the last separator
// that leaves a head that fits, else after the last character that does.
size_t cut_word(const std::string& word, int limit, const std::function<int(const std::string&)>& width) {
    size_t fits = 0;
    for (size_t i = 1; i <= word.size(); ++i) {
        if (i < word.size() && utf8_continuation(word[i])) continue;
        if (width(word.substr(0, i)) > limit) break;
        fits = i;
    }
    if (fits == 0) {
        // Not even one character fits: it goes alone on its line.
        fits = 1;
        while (fits < word.size() && utf8_continuation(word[fits])) ++fits;
        return fits;
    }
    for (size_t i = fits; i > fits / 2; --i)
        if (std::string("/\\-_").find(word[i - 1]) != std::string::npos) return i;
    return fits;
}

void wrap_line(const std::string& line, int limit, const std::function<int(const std::string&)>& width,
               std::string& out) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t space = line.find(' ', at);
        const size_t end = space == std::string::npos ? line.size() : space;
        words.push_back(line.substr(at, end - at));
        at = space == std::string::npos ? line.size() : space + 1;
    }
    std::string current;
    bool started = false;
    for (std::string word : words) {
        const std::string joined = started ? current + " " + word : word;
        if (width(joined) <= limit) {
            current = joined;
            started = true;
            continue;
        }
        if (started && !current.empty()) {
            out += current + "\n";
            current.clear();
            started = false;
        }
        while (width(word) > limit) {
            const size_t cut = cut_word(word, limit, width);
            out += word.substr(0, cut) + "\n";
            word.erase(0, cut);
        }
        current = word;
        started = true;
    }
    out += current;
}

}  // namespace

std::string psx_wrap_text(const std::string& text, int limit, const std::function<int(const std::string&)>& width) {
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t nl = text.find('\n', at);
        wrap_line(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at), limit, width, out);
        if (nl == std::string::npos) break;
        out += '\n';
        at = nl + 1;
    }
    return out;
}

std::string psx_message_box_fit_text(const std::string& text) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return text;
    const std::string locale = std::setlocale(LC_ALL, nullptr) ? std::setlocale(LC_ALL, nullptr) : "C";
    std::setlocale(LC_ALL, "");
    char** missing = nullptr;
    int missing_count = 0;
    XFontSet font = XCreateFontSet(d, kBoxFont, &missing, &missing_count, nullptr);
    if (missing) XFreeStringList(missing);
    std::string out = text;
    if (font) {
        const auto width = [font](const std::string& s) {
            XRectangle ink{}, logical{};
            Xutf8TextExtents(font, s.data(), int(s.size()), &ink, &logical);
            return int(logical.width);
        };
        XRectangle ink{}, logical{};
        Xutf8TextExtents(font, "Ag", 2, &ink, &logical);
        const int line_height = logical.height + 2;
        const int screen_w = DisplayWidth(d, DefaultScreen(d)), screen_h = DisplayHeight(d, DefaultScreen(d));
        const int widest = std::max(screen_w - kBoxMargin, 1);
        out = psx_wrap_text(text, std::min(widest, kReadableWidth), width);
        // Too many lines for the screen's height: as wide as the screen allows.
        const int lines = int(std::count(out.begin(), out.end(), '\n')) + 1;
        if (widest > kReadableWidth && lines * line_height + kBoxChrome > screen_h) out = psx_wrap_text(text, widest, width);
        XFreeFontSet(d, font);
    }
    std::setlocale(LC_ALL, locale.c_str());
    XCloseDisplay(d);
    return out;
}
