// The program's list of the settings a player chooses for the picture: each
// registers itself where the program applies it, with every way a player
// has to choose it (a key of game.toml or settings.toml, which the
// launcher's video page writes, an environment variable, a hotkey, the
// window itself) and, where one renderer cannot draw it, the words the start
// says instead. --list-picture-settings prints the list, so a tool or a test
// finds every one of them without knowing them by name.
#pragma once
#include <string>

// One way to choose a setting, with the value that chooses it.
struct PsxPictureWay {
    // "game.toml", "settings.toml", "env", "key" or "window".
    const char* kind;
    // For the files: the table ("[video]", "[widescreen]"); env: the
    // variable; key: the key as the README names it; window: "resize" or
    // "fullscreen".
    const char* key;
    // For the files: the table's lines (several where the setting needs
    // another: "scanlines = true\nscanline_strength = 0.8"); env: the value;
    // key: "", or "brief" for what shows only a moment (a gauge); window:
    // the size "WxH" or "".
    const char* value;
    // Other settings this way needs to show anything, in the same form as
    // the program's other lists: space-separated NAME=VALUE environment
    // settings ("" when none).
    const char* needs = "";
    // Where the setting stands aside under what the way needs: the words
    // the program says then (the picture is the one without it); null where
    // it shows.
    const char* stops = nullptr;
    // The kind of picture the setting acts on: "" any, "24-bit" the game's
    // movies (a 24-bit display).
    const char* picture = "";
    // The text of a file the way names where its value says {file} (a
    // post-effect chain, say); null for none.
    const char* file = nullptr;
};

struct PsxPictureSetting {
    const char* id;    // "scanlines", "crt_colour_model", ...
    const char* name;  // as a player calls it
    const PsxPictureWay* ways;
    int way_count;
    // Null where the renderer draws it; otherwise what the start says, in
    // the player's words, when the setting is chosen with that renderer.
    const char* software_cannot = nullptr;
    const char* opengl_cannot = nullptr;
    // Whether the player chose it in this run (where a renderer cannot
    // draw it, for the start's words).
    bool (*chosen)() = nullptr;
    // Non-null for the settings of the picture's tables and variables that
    // are no setting of the picture's presentation: why (what they change
    // instead). They are listed so that every key and variable of the
    // picture has its place in the list.
    const char* apart = nullptr;
    PsxPictureSetting* next = nullptr;
};

// Adds the setting to the list (at static initialisation); answers true.
bool psx_picture_setting_register(PsxPictureSetting* s);
// The list as a JSON array of objects (id, name, ways: [{kind, key, value,
// needs, stops, picture, file}], software_cannot, opengl_cannot: the words, or
// "", apart: why it is no setting of the presentation, or "").
std::string psx_picture_settings_json();
// Says, once the renderer is known, what the renderer in use (1 OpenGL,
// else software) cannot draw of what the player chose.
void psx_picture_settings_tell(int opengl);
