// A message box's text broken into lines that fit: at spaces, else after a
// separator in the second half of what fits, else between characters; the
// breaks already in it kept. Measured here one unit a byte, so that a
// character of two bytes is two units wide.
#include <gtest/gtest.h>

#include <string>

#include "platform/message_box_wrap.h"

namespace {

TEST(MessageBoxWrap, LinesFitAndBreakWhereTheyRead) {
    const auto bytes = [](const std::string& s) { return int(s.size()); };
    const struct {
        const char* text;
        int limit;
        const char* lines;
    } cases[] = {
        {"a b c", 3, "a b\nc"},
        {"one\ntwo three", 7, "one\ntwo\nthree"},
        {"/usr/share/kestrune/games", 12, "/usr/share/\nkestrune/\ngames"},
        // A separator too near the start of the line leaves too little on it.
        {"a-bcdefgh", 6, "a-bcde\nfgh"},
        // Never inside a character: "\xC3\xA9" (e acute) goes whole to the
        // next line.
        {"l\xC3\xA9", 2, "l\n\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(psx_wrap_text(c.text, c.limit, bytes), c.lines);
    }
}

}  // namespace
