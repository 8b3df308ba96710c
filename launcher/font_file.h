// The fonts the launcher draws its text with, read through the programs' one
// way in for files read at start: a font file is handed to Dear ImGui only
// when its table directory holds (ImGui's font reader asserts, or reads past
// the end, on anything else).
#pragma once
#include <string>

// The bytes of the font at path, when it is a TrueType or OpenType font (or a
// collection of them) whose tables lie inside the file. One beside the
// program (shipped) that cannot be used is named once where the player looks
// and left as it is; a system font is only passed over. False then: the next
// font is taken.
bool launcher_read_font(const std::string& path, bool shipped, std::string& bytes);
