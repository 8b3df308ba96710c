// The software menu renderer: paints the model and its toast into an
// ARGB8888 image with the 5x7 font. No allocation; integer blending.
#include <cstdio>
#include <cstring>

#include "ui/font5x7.h"
#include "ui/launcher_theme.h"
#include "ui/runtime_ui_internal.h"

namespace {

struct Canvas {
    uint32_t* pixels;
    int width, height, pitch;  // pitch in pixels
    // The casts make the product a size_t, so a large image cannot overflow int here.
    uint32_t* row(int y) const { return pixels + size_t(y) * size_t(pitch); }
};

// Clips the rectangle to the image first, so callers may pass one that hangs over an edge; one
// that is empty or wholly outside paints nothing. The other drawing helpers reach the pixels
// through here and rely on this clipping.
void fill(const Canvas& c, int x, int y, int w, int h, uint32_t rgb, int alpha) {
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + w > c.width ? c.width : x + w, y1 = y + h > c.height ? c.height : y + h;
    for (int yy = y0; yy < y1; ++yy) {
        uint32_t* p = c.row(yy);
        for (int xx = x0; xx < x1; ++xx) {
            if (alpha >= 255) {
                p[xx] = 0xFF000000u | rgb;
                continue;
            }
            const uint32_t old = p[xx];
            uint32_t out = 0xFF000000u;
            for (int sh = 0; sh <= 16; sh += 8) {
                const uint32_t a = (rgb >> sh) & 0xFF, b = (old >> sh) & 0xFF;
                // Weighted mean per channel, rounded down: alpha 230 with a new value of 18 over
                // an old 100 gives (4140 + 2500) / 255 = 26. The old alpha byte is ignored and the
                // result is opaque.
                out |= ((uint32_t(alpha) * a + uint32_t(255 - alpha) * b) / 255) << sh;
            }
            p[xx] = out;
        }
    }
}

// The four bars lie inside the rectangle. They overlap at the corners, which doesn't show because
// they are painted opaque.
void outline(const Canvas& c, int x, int y, int w, int h, int t, uint32_t rgb) {
    fill(c, x, y, w, t, rgb, 255);
    fill(c, x, y + h - t, w, t, rgb, 255);
    fill(c, x, y, t, h, rgb, 255);
    fill(c, x + w - t, y, t, h, rgb, 255);
}

// Counts 6s for a drawn character, 5s of glyph and s of gap, so the result includes a gap after
// the last one. Bytes from 0x80 up count nothing, matching text(), which skips them; the two must
// agree or right-aligned text shifts.
int text_width(const char* text, int s) {
    int n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) n += *p < 0x80;
    return n * 6 * s;
}

void text(const Canvas& c, int x, int y, int s, uint32_t rgb, const char* str, int limit) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); *p; ++p) {
        if (*p >= 0x80) continue;
        // limit is the first column not to be painted. A glyph that would cross it ends the
        // string, so text is cut at whole characters.
        if (x + 5 * s > limit) break;
        const uint64_t g = font5x7_glyph(*p);
        for (int r = 0; r < 7; ++r)
            for (int col = 0; col < 5; ++col)
                if ((g >> (5 * r + (4 - col))) & 1) fill(c, x + col * s, y + r * s, s, s, rgb, 255);
        x += 6 * s;
    }
}

// When the text is too wide, min_x keeps its start in view and the end is cut at right instead.
// The default is low enough to leave the position alone.
void text_right(const Canvas& c, int right, int y, int s, uint32_t rgb, const char* str, int min_x = -1 << 30) {
    int x = right - text_width(str, s);
    if (x < min_x) x = min_x;
    text(c, x, y, s, rgb, str, right);
}

// A text broken into lines that fit a width: at spaces where it can, inside
// a word longer than a line where it must. Lines are copies (the font's
// drawing stops at the end of a string); at most kLines.
constexpr int kLines = 8, kLineChars = 160;

struct Lines {
    char text[kLines][kLineChars];
    int count = 0;
};

// Splits str into at most kLines lines and drops what is left; null counts as empty. The width
// gives a number of characters: 100 pixels at s = 2 hold (100 - 10) / 12 + 1 = 8, which take 94. A
// width too small for one glyph still gives 1, so the loop always moves forward.
void wrap(const char* str, int width, int s, Lines& out) {
    out.count = 0;
    // Characters of a line: the last glyph needs 5s, every other 6s.
    int fit = width >= 5 * s ? (width - 5 * s) / (6 * s) + 1 : 1;
    if (fit >= kLineChars) fit = kLineChars - 1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(str ? str : "");
    while (*p && out.count < kLines) {
        while (*p == ' ') ++p;
        // Spaces at the end of the text would otherwise add an empty line.
        if (!*p) break;
        // The bytes of at most fit drawn characters, to the last space
        // among them when the text goes on past them.
        const unsigned char* end = p;
        const unsigned char* space = nullptr;
        int drawn = 0;
        // Bytes that draw nothing don't use up the line's room, so they are taken along even after
        // fit characters.
        while (*end && *end != '\n' && (drawn < fit || *end >= 0x80)) {
            if (*end == ' ') space = end;
            drawn += *end < 0x80;
            ++end;
        }
        // Applies only when the run stopped inside a word. With fit 6, "save state" is first taken
        // as "save s", cut back to "save", and the next line starts at "state" once the space is
        // skipped. Without a space in the run the word itself is broken.
        if (*end && *end != ' ' && *end != '\n' && space) end = space;
        char* line = out.text[out.count++];
        // Undrawn bytes can make a run longer than the buffer although fit is below kLineChars;
        // the bytes past it are lost, since p moves on to end regardless.
        const size_t n = size_t(end - p) < size_t(kLineChars - 1) ? size_t(end - p) : size_t(kLineChars - 1);
        std::memcpy(line, p, n);
        line[n] = 0;
        p = end;
        // Takes just one line break, so two in a row leave an empty line between.
        if (*p == '\n') ++p;
    }
}

// Draws a box centred near the top, with title and body sharing the kLines lines: a long title
// leaves fewer for the body. title_lines marks where the colour changes from title to body.
void draw_toast(const RecompRuntimeUi* ui, const Canvas& c, const LauncherTheme& th, int s) {
    // The title and the body's lines, each wrapped to the widest box the
    // image holds.
    const int room = c.width - 2 * s - 8 * s;
    Lines all, part;
    const bool has_title = ui->toast_title[0] != 0;
    int title_lines = 0;
    if (has_title) {
        wrap(ui->toast_title, room, s, part);
        for (int i = 0; i < part.count && all.count < kLines; ++i) std::memcpy(all.text[all.count++], part.text[i], kLineChars);
        title_lines = all.count;
    }
    wrap(ui->toast_body, room, s, part);
    for (int i = 0; i < part.count && all.count < kLines; ++i) std::memcpy(all.text[all.count++], part.text[i], kLineChars);
    int widest = 0;
    for (int i = 0; i < all.count; ++i) {
        const int w = text_width(all.text[i], s);
        if (w > widest) widest = w;
    }
    int bw = widest + 8 * s;
    // The widest line includes its trailing gap and may pass room by s. The clamp takes off only
    // that gap, so the last glyph still fits before the text limit below.
    if (bw > c.width - 2 * s) bw = c.width - 2 * s;
    // Lines are 9s apart, 7s of glyph and 2s of space. One line makes a box 15s high with 4s free
    // above and below the glyphs.
    const int bx = (c.width - bw) / 2, by = 4 * s, bh = 6 * s + 9 * s * all.count;
    fill(c, bx, by, bw, bh, launcher_theme_rgb(th, 2), int(ui->panel_opacity * 230));
    outline(c, bx, by, bw, bh, s < 3 ? 1 : s / 2, launcher_theme_rgb(th, 10));
    for (int i = 0; i < all.count; ++i) {
        const uint32_t col = launcher_theme_rgb(th, i < title_lines ? 10 : 11);
        text(c, bx + 4 * s, 8 * s + 9 * s * i, s, col, all.text[i], bx + bw - 4 * s);
    }
}

}  // namespace

// Paints over the image in place, back to front: dimmed game, panel, header, rows, footer, toast.
// It is not a pure drawing call, as it also counts down status_timer, so a status lasts a number
// of renders with the menu open.
extern "C" void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int width, int height,
                                                  int pitch_bytes) {
    if (!ui || !pixels || width <= 0 || height <= 0 || pitch_bytes < 4 * width) return;
    const Canvas c{pixels, width, height, pitch_bytes / 4};
    const LauncherTheme th = launcher_theme_by_name(ui->desc.theme);
    // One font pixel becomes s image pixels: 1 at a height of 240, 2 at 480, and never less than
    // 1. The layout below is in multiples of s.
    int s = height / 224;
    if (s < 1) s = 1;
    const bool toast = recomp_runtime_ui_toast_visible(ui);
    // With the menu closed the image is left alone but for the toast, and status_timer stands
    // still.
    if (!ui->open) {
        if (toast) draw_toast(ui, c, th, s);
        return;
    }
    // Darken the game behind the menu.
    const int alpha = int(ui->backdrop_dim * 130.0f / 0.5882353f);
    // The cap keeps this from going below zero. A backdrop_dim of 0.3 gives alpha 66 and keep 189,
    // so a channel of 200 becomes 148.
    const uint32_t keep = uint32_t(255 - (alpha > 255 ? 255 : alpha));
    for (int y = 0; y < height; ++y) {
        uint32_t* p = c.row(y);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = p[x];
            p[x] = 0xFF000000u | ((((v >> 16) & 0xFF) * keep / 255) << 16) | ((((v >> 8) & 0xFF) * keep / 255) << 8) |
                   ((v & 0xFF) * keep / 255);
        }
    }
    // At least 6s stays free on either side. For a width of 320 at s = 1 the panel is 244 wide
    // from x = 38, and its text runs from 46 to 274.
    int pw = 244 * s;
    if (pw > width - 12 * s) pw = width - 12 * s;
    const int px = (width - pw) / 2, left = px + 8 * s, right = px + pw - 8 * s;
    fill(c, px, 6 * s, pw, height - 12 * s, launcher_theme_rgb(th, 2), int(ui->panel_opacity * 238));
    outline(c, px, 6 * s, pw, height - 12 * s, s, launcher_theme_rgb(th, 10));

    // Header: title and caption (the subtitle, or the breadcrumb inside a folder).
    const char* title = ui->desc.title ? ui->desc.title : "Settings";
    text(c, left, 14 * s, s, launcher_theme_rgb(th, 10), title, right);
    char caption[256];
    if (ui->in_section && ui->folder_path[0]) recomp_runtime_ui_page_title(ui, caption, sizeof caption);
    else runtime_ui::copy_text(caption, sizeof caption, ui->desc.subtitle);
    int extra = 0;
    if (caption[0]) {
        const int chars = (text_width(title, 1) + text_width(caption, 1)) / 6;
        // Title and caption share a line if 4s is left over: at pw = 244 and s = 1 that allows 37
        // characters together. Otherwise the caption goes 10s lower and extra moves the rule and
        // the rows down with it.
        const bool same_line = 4 * s + 6 * s * chars <= pw - 16 * s;
        if (!same_line) extra = 10 * s;
        text_right(c, right, same_line ? 14 * s : 24 * s, s, launcher_theme_rgb(th, 12), caption, left);
    }
    fill(c, left, 30 * s + extra, pw - 16 * s, s, launcher_theme_rgb(th, 6), 255);

    // The footer first: its hint (the selected item's help, else the keys)
    // and the status are wrapped to the panel, and the rows above give way
    // to their lines.
    const uint64_t count = recomp_runtime_ui_view_row_count(ui);
    const uint64_t sel = recomp_runtime_ui_view_selected_row(ui);
    const char* help = runtime_ui::selected_help(ui);
    const char* keys = runtime_ui::footer_keys(ui);
    const char* hint = help ? help : keys;
    // Both start with a count of 0, so status reads as having no lines when the timer has run out
    // and wrap is not called.
    Lines hints, status;
    wrap(hint, pw - 16 * s, s, hints);
    if (ui->status_timer > 0) wrap(ui->status, pw - 16 * s, s, status);
    // One status line stands where it always did, 13s below the hint's
    // last line; more lines push the hint up.
    const int status_top = height - 18 * s - 9 * s * (status.count > 1 ? status.count - 1 : 0);
    const int hint_last = status.count > 1 ? status_top - 13 * s : height - 31 * s;
    const int hint_top = hint_last - 9 * s * (hints.count > 1 ? hints.count - 1 : 0);
    const int separator = hint_top - 7 * s;
    // How far the footer has grown beyond a one-line hint. At height 240 and s = 1 a one-line hint
    // puts the separator at 202 and this at 0; a two-line hint gives 193 and 9.
    const int footer_extra = height - 38 * s - separator;

    // Rows.
    int visible = (height - 72 * s - extra - footer_extra) / (15 * s);
    if (visible < 1) visible = 1;
    // Scrolls just enough to keep the selection on the last visible line: with 11 visible and row
    // 14 selected, rows 4..14 show. The test comes first because the unsigned subtraction would
    // wrap for a small sel.
    const uint64_t first = sel < uint64_t(visible) ? 0 : sel - uint64_t(visible) + 1;
    for (int i = 0; i < visible && first + uint64_t(i) < count; ++i) {
        const uint64_t index = first + uint64_t(i);
        RecompRuntimeUiRow row;
        if (!recomp_runtime_ui_view_row(ui, index, &row)) break;
        const int y = 38 * s + extra + 15 * s * i;
        const bool selected = index == sel;
        if (selected) fill(c, px + 4 * s, y - 3 * s, pw - 8 * s, 15 * s, launcher_theme_rgb(th, 5), 255);
        if (row.item) {
            // A disabled row still gets the selection bar, but its text stays dim.
            const bool lit = selected && row.enabled;
            const int vx = right - text_width(row.value, s);
            text(c, vx, y, s, launcher_theme_rgb(th, lit ? 10 : 12), row.value, right);
            // The label must end 8s before the value, so a long label is cut rather than drawn
            // into it.
            text(c, left, y, s, launcher_theme_rgb(th, lit ? 11 : 12), row.label, vx - 8 * s);
        } else {
            text(c, left, y, s, launcher_theme_rgb(th, selected ? 11 : 12), row.label, right - 12 * s);
            text(c, px + pw - 13 * s, y, s, launcher_theme_rgb(th, selected ? 10 : 12), ">", px + pw);
        }
    }

    // Footer: hint and status.
    fill(c, left, separator, pw - 16 * s, s, launcher_theme_rgb(th, 6), 255);
    for (int i = 0; i < hints.count; ++i)
        text(c, left, hint_top + 9 * s * i, s, launcher_theme_rgb(th, 12), hints.text[i], right);
    if (ui->status_timer > 0) {
        for (int i = 0; i < status.count; ++i)
            text_right(c, right, status_top + 9 * s * i, s, launcher_theme_rgb(th, 10), status.text[i], left);
        --ui->status_timer;
    } else if (help) {
        // Without a status the line under a row's help names the keys the
        // menu takes (the other hints are keys themselves).
        text(c, left, hint_last + 9 * s, s, launcher_theme_rgb(th, 12), keys, right);
    }
    // Last, so that the toast lies over the panel.
    if (toast) draw_toast(ui, c, th, s);
}

namespace runtime_ui {

// Gives null while a question is pending, when no row is selected and for a row without an item;
// the item's own help may be null too. The renderer and footer_keys both use it, so the hint and
// the key line agree on whether help is showing.
const char* selected_help(const RecompRuntimeUi* ui) {
    if (!ui || question_pending(ui)) return nullptr;
    const RecompRuntimeUi* model = ui;
    const uint64_t count = recomp_runtime_ui_view_row_count(model);
    const uint64_t sel = recomp_runtime_ui_view_selected_row(model);
    RecompRuntimeUiRow row{};
    if (sel >= count || !recomp_runtime_ui_view_row(model, sel, &row) || !row.item) return nullptr;
    return row.item->help;
}

// The cases go by precedence: a pending question, then a row with help, then a row without an item
// inside a section, then the plain menu. A null ui gets the menu's line.
const char* footer_keys(const RecompRuntimeUi* ui) {
    if (!ui) return kMenuKeyLine;
    if (question_pending(ui)) return kQuestionKeyLine;
    if (selected_help(ui)) return kKeyLine;
    const RecompRuntimeUi* model = ui;
    const uint64_t count = recomp_runtime_ui_view_row_count(model);
    const uint64_t sel = recomp_runtime_ui_view_selected_row(model);
    RecompRuntimeUiRow row{};
    const bool folder = sel < count && recomp_runtime_ui_view_row(model, sel, &row) && ui->in_section && !row.item;
    return folder ? kFolderKeyLine : kMenuKeyLine;
}

namespace {

const char* accept_hint(const RecompRuntimeUi* ui) {
    return ui && ui->desc.accept_hint ? ui->desc.accept_hint : "Select";
}
const char* back_hint(const RecompRuntimeUi* ui) { return ui && ui->desc.back_hint ? ui->desc.back_hint : "Back"; }

}  // namespace

// Returns out, so the text lives as long as the caller's buffer, or an empty literal when there is
// no buffer to write. Text too long for size is cut and still terminated.
const char* imgui_question_keys_for(const char* accept, const char* back, char* out, size_t size) {
    if (!out || size == 0) return "";
    std::snprintf(out, size, "%s  Yes    %s  No", accept, back);
    return out;
}

const char* imgui_footer_keys_for(const char* accept, const char* back, char* out, size_t size) {
    if (!out || size == 0) return "";
    std::snprintf(out, size, "%s  Select    %s  Back    D-pad / Arrows  Navigate", accept, back);
    return out;
}

const char* imgui_question_keys(const RecompRuntimeUi* ui, char* out, size_t size) {
    return imgui_question_keys_for(accept_hint(ui), back_hint(ui), out, size);
}

// Bit 0 of layout_flags is tested first, so the tap hint is given even while a question is
// pending. A null ui falls through to the last case, where the hint helpers supply "Select" and
// "Back".
const char* imgui_footer_keys(const RecompRuntimeUi* ui, char* out, size_t size) {
    if (!out || size == 0) return "";
    if (ui && (ui->desc.layout_flags & 1) != 0)
        std::snprintf(out, size, "Tap a section or setting");
    else if (ui && question_pending(ui))
        return imgui_question_keys(ui, out, size);
    else
        return imgui_footer_keys_for(accept_hint(ui), back_hint(ui), out, size);
    return out;
}

}  // namespace runtime_ui
