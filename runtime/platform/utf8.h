// UTF-8 to UTF-16 conversions, kept for the few file formats and tables that
// carry UTF-16 text; paths themselves stay UTF-8 on this platform.
#pragma once
#include <string>

namespace psx_win_utf8 {

// Empty for a null or empty text, or when the text is not valid UTF-8.
std::u16string from_utf8(const char* text);
// A list of NUL-terminated strings ended by an empty string, converted whole
// with its embedded NULs and always ending with two NULs of its own.
std::u16string multi_sz_from_utf8(const char* list);

}  // namespace psx_win_utf8
