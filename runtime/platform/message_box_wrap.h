// The windowing library's X11 message box draws each line of its text as it
// is and sizes itself to the longest: a long line runs off the screen. The
// text is broken into lines that fit the screen the box opens on first.
#pragma once
#include <functional>
#include <string>

// The text with its lines broken (at spaces, else after a '/', '\', '-' or
// '_', else between characters) so that none is wider than `limit` as
// `width` measures it. Line breaks already there stay.
std::string psx_wrap_text(const std::string& text, int limit, const std::function<int(const std::string&)>& width);

// The text as the box on the display DISPLAY names fits it, measured in the
// font the library's box draws with; the text unchanged when the display
// or that font cannot be had (the box cannot open then either).
std::string psx_message_box_fit_text(const std::string& text);
