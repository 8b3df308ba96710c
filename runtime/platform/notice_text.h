// What a player loses or what is ignored is told on screen as a notice.
// A notice says what happened, and why, first and the paths it names last:
// a notice on screen holds a few lines and cuts what does not fit, so a
// path deep in the player's folders costs its own end, never the cause.
//
// Every notice is a psx::Notice, defined where it is said, with the labels
// of the paths it names (none for one that names no path); its text is a
// NoticeText, which notice_text alone makes, and the screen takes nothing
// else (host_osd_notice). The program lists them (--list-notices), so that
// a check finds every one of them without knowing them by name.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>

namespace psx {

// A passing message (a key's answer, a menu's result, a request refused):
// its words reach the screen through the same typed door, for a moment,
// but it is no notice of something lost or ignored, so the program's list
// leaves it out.
struct Passing {};
inline constexpr Passing passing{};

struct Notice {
    // Adds itself to the program's list (at static initialisation).
    Notice(const char* id, std::initializer_list<const char*> labels);
    // A passing message's words, in no list.
    Notice(const char* id, Passing) : id(id) {}
    Notice(const Notice&) = delete;
    Notice& operator=(const Notice&) = delete;

    const char* id;  // "config_disc_missing", ...
    // The paths it names after its cause, in order ("Missing", "Used").
    static constexpr int kMaxLabels = 3;
    const char* labels[kMaxLabels] = {};
    int label_count = 0;
    Notice* next = nullptr;
};

class NoticeText;

// "<cause>. <label 1>: <path 1>. <label 2>: <path 2>", e.g. "Memory card 1
// cannot be written; saves are lost. Folder: /home/player/games/...": one
// path for each of the notice's labels (a label without a path is left out,
// a path past the labels too).
NoticeText notice_text(const Notice& notice, const std::string& cause, std::initializer_list<std::string> paths);

// A notice's words, as notice_text made them (and nothing else makes).
class NoticeText {
public:
    const std::string& str() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    operator const std::string&() const { return text_; }
    const Notice& notice() const { return *notice_; }

private:
    friend NoticeText notice_text(const Notice&, const std::string&, std::initializer_list<std::string>);
    NoticeText(const Notice& notice, std::string text) : notice_(&notice), text_(std::move(text)) {}
    const Notice* notice_;
    std::string text_;
};

// The program's notices as a JSON array of objects (id, labels).
std::string notices_json();

}  // namespace psx
