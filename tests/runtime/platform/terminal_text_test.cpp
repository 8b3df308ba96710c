#include <gtest/gtest.h>

#include "platform/terminal_text.h"

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

}  // namespace

TEST(TerminalText, OnlyTextReachesATerminal) {
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"plain text, line feeds and tabs", "a b\tc\n", "a b\tc\n"},
        {"an escape sequence", "\x1B[31mred\x1B]0;title\x07", "^[[31mred^[]0;title^G"},
        {"a carriage return that would hide the line", "ok\rno", "ok^Mno"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a^@b^?"},
        {"UTF-8 stays", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
        {"a C1 control written as UTF-8 (CSI)", "\xC2\x9B" "31m", kFffd + "31m"},
        {"a C1 control as one byte (CSI)", "\x9B" "31m", kFffd + "31m"},
        {"a stray continuation byte", "a\x80z", "a" + kFffd + "z"},
        {"an overlong form", "\xC0\xAF", kFffd + kFffd},
        {"a surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        {"past U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        {"a sequence cut short", "\xE2\x80z", kFffd + kFffd + "z"},
        {"JSON stays JSON", "{\"message\":\"\\u001b x\x7F\"}", "{\"message\":\"\\u001b x^?\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(psx::terminal_text(c.in), c.out) << c.name;
}

// A stream hands the text on in pieces: a character cut at a piece's end is
// judged with the piece that follows.
TEST(TerminalText, ACharacterSplitBetweenPiecesIsKept) {
    std::string held;
    EXPECT_EQ(psx::terminal_text("dash \xE2\x80", &held), "dash ");
    EXPECT_EQ(held, "\xE2\x80");
    EXPECT_EQ(psx::terminal_text(held + "\x94 end", &held), "\xE2\x80\x94 end");
    EXPECT_EQ(held, "");
    // What can start no character is not held.
    EXPECT_EQ(psx::terminal_text("x\xE2\x28", &held), "x" + kFffd + "(");
    EXPECT_EQ(held, "");
    EXPECT_EQ(psx::terminal_text("x\xED\xA0", &held), "x" + kFffd + kFffd);
    EXPECT_EQ(held, "");
}
