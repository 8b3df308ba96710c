/*
 * Links each listed notice into one chain as it is constructed, builds the words of a notice from
 * its cause and labelled paths, and prints the chain as JSON. The chain holds pointers to the
 * notices themselves, so a listed notice must outlive every walk of it.
 */
#include "platform/notice_text.h"

#include "platform/json_text.h"

namespace psx {

namespace {

// Constant-initialised, so every notice's constructor finds it ready.
Notice* s_first = nullptr;

}  // namespace

Notice::Notice(const char* id_, std::initializer_list<const char*> labels_) : id(id_) {
    for (const char* l : labels_)
        if (label_count < kMaxLabels) labels[label_count++] = l;
    // Kept in the order of registration (each appended at the end).
    Notice** at = &s_first;
    while (*at) at = &(*at)->next;
    *at = this;
}

NoticeText notice_text(const Notice& notice, const std::string& cause, std::initializer_list<std::string> paths) {
    std::string text = cause;
    int i = 0;
    for (const std::string& path : paths) {
        // Labels and paths are paired by position, and the shorter list ends the text: two paths
        // with one label show only the first.
        if (i == notice.label_count) break;
        text += std::string(". ") + notice.labels[i++] + ": " + path;
    }
    return NoticeText(notice, std::move(text));
}

std::string notices_json() {
    std::string out = "[";
    for (const Notice* n = s_first; n; n = n->next) {
        // More than the opening bracket means an object is already there, so a comma is due.
        if (out.size() > 1) out += ",";
        out += "{\"id\":" + json_quote(n->id) + ",\"labels\":[";
        for (int i = 0; i < n->label_count; ++i) out += std::string(i ? "," : "") + json_quote(n->labels[i]);
        out += "]}";
    }
    return out + "]";
}

}  // namespace psx
