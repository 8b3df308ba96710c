/*
 * Keeps the registered picture settings in a linked list, which one function writes out as JSON
 * and another searches for chosen settings the renderer cannot draw.
 */
#include "host/present_settings.h"

#include <cstdio>

#include "platform/json_text.h"

namespace {

// Initialised to a constant, so it is ready before any static initialiser registers a setting,
// whichever source file runs first.
PsxPictureSetting* s_first = nullptr;

}  // namespace

// Links the caller's object itself at the tail, without copying: it must outlive the list, be
// registered once and arrive with a null next.
bool psx_picture_setting_register(PsxPictureSetting* s) {
    PsxPictureSetting** at = &s_first;
    while (*at) at = &(*at)->next;
    *at = s;
    return true;
}

std::string psx_picture_settings_json() {
    std::string out = "[";
    for (const PsxPictureSetting* s = s_first; s; s = s->next) {
        if (out.size() > 1) out += ",";
        out += "{\"id\":" + psx::json_quote(s->id) + ",\"name\":" + psx::json_quote(s->name) + ",\"ways\":[";
        for (int i = 0; i < s->way_count; ++i) {
            const PsxPictureWay& w = s->ways[i];
            // The std::string makes the additions join text; two plain literals could not be
            // added.
            out += std::string(i ? "," : "") + "{\"kind\":" + psx::json_quote(w.kind) +
                   ",\"key\":" + psx::json_quote(w.key) + ",\"value\":" + psx::json_quote(w.value) +
                   ",\"needs\":" + psx::json_quote(w.needs ? w.needs : "") +
                   ",\"stops\":" + psx::json_quote(w.stops ? w.stops : "") +
                   ",\"picture\":" + psx::json_quote(w.picture ? w.picture : "") +
                   ",\"file\":" + psx::json_quote(w.file ? w.file : "") + "}";
        }
        out += "],\"software_cannot\":" + psx::json_quote(s->software_cannot ? s->software_cannot : "") +
               ",\"opengl_cannot\":" + psx::json_quote(s->opengl_cannot ? s->opengl_cannot : "") +
               ",\"apart\":" + psx::json_quote(s->apart ? s->apart : "") + "}";
    }
    return out + "]";
}

void psx_picture_settings_tell(int opengl) {
    for (const PsxPictureSetting* s = s_first; s; s = s->next) {
        const char* words = opengl ? s->opengl_cannot : s->software_cannot;
        // A setting without a chosen function stays silent, even if it has words for this
        // renderer.
        if (words && s->chosen && s->chosen()) std::printf("kestrune: %s\n", words);
    }
}
