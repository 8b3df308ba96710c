#include <gtest/gtest.h>

#include <cstdio>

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

namespace {

// What a sequence of UTF-8 form encodes, by its value alone: its code point,
// or -1 when it is no character (an overlong form, a surrogate, past
// U+10FFFF). Its bytes after the first are continuation bytes.
long code_point(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    static const long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    long v = n == 2 ? p[0] & 0x1F : n == 3 ? p[0] & 0x0F : p[0] & 0x07;
    for (size_t i = 1; i < n; ++i) v = v << 6 | (p[i] & 0x3F);
    if (v < kLeast[n] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return -1;
    return v;
}

}  // namespace

// Every lead byte with every first continuation byte, and the lowest and the
// highest continuation bytes after it: each overlong form (C0 and C1, E0
// 80..9F, F0 80..8F), each surrogate (ED A0..BF) and each form past U+10FFFF
// (F4 90.., F5..F7) is no character and shows one U+FFFD a byte; every other
// character stays, the C1 controls aside, whole or cut between two pieces
// anywhere.
TEST(TerminalText, EveryOverlongAndSurrogateFormIsReplacedAndEveryCharacterStays) {
    int characters = 0, refused = 0;
    for (int lead = 0xC0; lead <= 0xF7; ++lead) {
        const size_t n = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        for (int second = 0x80; second <= 0xBF; ++second)
            for (const int rest : {0x80, 0xBF}) {
                std::string seq = {char(lead), char(second)};
                while (seq.size() < n) seq += char(rest);
                const long cp = code_point(seq);
                std::string want;
                if (cp < 0)
                    for (size_t i = 0; i < n; ++i) want += kFffd;
                else
                    want = cp < 0xA0 ? kFffd : seq;  // U+0080..U+009F: the C1 controls
                (cp < 0 ? refused : characters) += 1;
                char name[32];
                std::snprintf(name, sizeof name, "%02X %02X %02X", lead, second, n > 2 ? rest : 0);
                SCOPED_TRACE(name);
                EXPECT_EQ(psx::terminal_text("<" + seq + ">"), "<" + want + ">");
                for (size_t cut = 1; cut < n; ++cut) {
                    std::string held;
                    std::string shown = psx::terminal_text("<" + seq.substr(0, cut), &held);
                    shown += psx::terminal_text(held + seq.substr(cut) + ">", &held);
                    EXPECT_EQ(shown, "<" + want + ">") << "cut after byte " << cut;
                    EXPECT_EQ(held, "");
                }
            }
    }
    // C0, C1 (all of them), E0 80..9F, ED A0..BF, F0 80..8F, F4 90..BF, F5..F7.
    EXPECT_EQ(refused, 2 * (2 * 64 + 32 + 32 + 16 + 48 + 3 * 64));
    EXPECT_GT(characters, 0);
}
