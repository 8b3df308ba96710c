// Messages that name a file or folder say what happened, and why, first
// and the path last: a notice on screen holds a few lines and cuts what
// does not fit, so a path deep in the player's folders costs its own end,
// never the cause.
//
// Every such notice is a psx::Notice, defined where it is said, with the
// labels of the paths it names; its text is made by notice_text alone. The
// program lists them (--list-notices), so that a check finds every one of
// them without knowing them by name.
#pragma once
#include <initializer_list>
#include <string>

namespace psx {

struct Notice {
    // Adds itself to the program's list (at static initialisation).
    Notice(const char* id, std::initializer_list<const char*> labels);
    Notice(const Notice&) = delete;
    Notice& operator=(const Notice&) = delete;

    const char* id;  // "config_disc_missing", ...
    // The paths it names after its cause, in order ("Missing", "Used").
    static constexpr int kMaxLabels = 3;
    const char* labels[kMaxLabels] = {};
    int label_count = 0;
    Notice* next = nullptr;
};

// "<cause>. <label 1>: <path 1>. <label 2>: <path 2>", e.g. "Memory card 1
// cannot be written; saves are lost. Folder: /home/player/games/...": one
// path for each of the notice's labels (a label without a path is left out,
// a path past the labels too).
std::string notice_text(const Notice& notice, const std::string& cause, std::initializer_list<std::string> paths);

// The program's notices as a JSON array of objects (id, labels).
std::string notices_json();

}  // namespace psx
