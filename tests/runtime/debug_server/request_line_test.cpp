// The request-line rules every command relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "debug_server/request_line.h"
#include "psx_debug_server.h"
#include "tests/support/fuzz_replay.h"

// Pins down how a request line is cut, searched for keys, checked for a token and escaped for
// replies, using literal lines and no server. The key finder is a plain text search rather than a
// JSON parser, which explains several of the odd results expected here. Output buffers are bounded
// throughout, and text too long for one is cut with room kept for the terminator. A saved fuzz
// corpus is replayed at the end.
extern "C" int fuzz_debug_request_one(const uint8_t* data, size_t size);

namespace {

// size may be made smaller than the buffer to test cutting, but must not exceed 64. The initial
// text would show up if the finder reported success without writing.
std::string str(const char* line, const char* key, unsigned size = 64) {
    char out[64] = "untouched";
    return json_get_str(line, key, out, size) ? std::string(out) : std::string("(none)");
}

}  // namespace

// A bare number is decimal and a quoted one may be hex, so "0x10" gives 16. A missing or
// unreadable id becomes 0, and one too large for an int stops at its maximum.
TEST(DebugRequest, IdFollowsTheIntegerRule) {
    const struct {
        const char* line;
        int id;
    } cases[] = {
        {R"({"cmd":"frame","id":7})", 7},
        {R"({"cmd":"frame","id":"0x10"})", 16},
        {R"({"cmd":"frame","id":-3})", -3},
        {R"({"cmd":"frame"})", 0},
        {R"({"cmd":"frame","id":x})", 0},
        {R"({"note":"id","id":5})", 0},  // the first "id" is note's value
        {R"({"id":99999999999})", 2147483647},
        {"frame", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_request_id(c.line), c.id) << c.line;
}

TEST(DebugRequest, KeyFinderValues) {
    // A bare number comes back as hex text, 1234 as 0x4D2, so a caller that parses the text as hex
    // still gets 1234. Quoted text is passed on as written, which is why json_get_hex reads "1234"
    // as 0x1234.
    EXPECT_EQ(str(R"({"addr":1234})", "addr"), "0x4D2");
    EXPECT_EQ(str(R"({"addr":"1234"})", "addr"), "1234");
    EXPECT_EQ(str(R"({"addr":-5})", "addr"), "-5");
    EXPECT_EQ(str(R"({"a" : "v"})", "a"), "v");
    EXPECT_EQ(str(R"({"p":"a\"b"})", "p"), "a\\");  // no escapes: the quote ends it
    EXPECT_EQ(str(R"({"p":"abcdef"})", "p", 4), "abc");
    EXPECT_EQ(str(R"({"q":1})", "p"), "(none)");
    EXPECT_EQ(json_get_hex(R"({"m":"1234"})", "m", 0), 0x1234u);
    EXPECT_EQ(json_get_hex(R"({"m":1234})", "m", 0), 1234u);
    EXPECT_EQ(json_get_hex(R"({"m":"0XfF"})", "m", 0), 0xFFu);
}

TEST(DebugRequest, CommandWordAndCutting) {
    char word[64];
    debug_request_word(R"({"cmd":"Frame","id":1})", word, sizeof word);
    EXPECT_STREQ(word, "Frame");
    // Trailing blanks and the carriage return are dropped, while a leading space is kept and makes
    // a different word.
    debug_request_word("frame  \r", word, sizeof word);
    EXPECT_STREQ(word, "frame");
    debug_request_word(" ping", word, sizeof word);
    EXPECT_STREQ(word, " ping");
    std::string long_line(100, 'x');
    debug_request_word(long_line.c_str(), word, sizeof word);
    EXPECT_EQ(std::string(word).size(), 63u);

    char buf[64] = "frame\r\nsecond line\n";
    // Cuts in place at the first line end and returns the new length; the second line is lost to
    // the caller.
    EXPECT_EQ(debug_request_cut(buf, std::strlen(buf)), 5u);
    EXPECT_STREQ(buf, "frame");
    // An array and not a literal, since the cut may write into it.
    char cr[] = "\r";
    EXPECT_EQ(debug_request_cut(cr, 1), 0u);
}

TEST(DebugRequest, HttpLinesAndTokens) {
    for (const char* http : {"GET / HTTP/1.1", "POST /x HTTP/1.0", "  OPTIONS * HTTP/1.1", "x HTTP/2"})
        EXPECT_TRUE(debug_request_looks_http(http)) << http;
    // A method name inside a JSON value must not make the line count as HTTP.
    EXPECT_FALSE(debug_request_looks_http(R"({"cmd":"frame","path":"GET "})"));
    const char* t = "0123456789abcdef0123456789abcdef";
    EXPECT_TRUE(debug_request_token_ok(R"({"cmd":"frame","token":"0123456789abcdef0123456789abcdef"})", t));
    // The match is exact: a changed case in the last character or one character too many is enough
    // to refuse.
    for (const char* bad : {R"({"cmd":"frame"})", R"({"token":"0123456789abcdef0123456789abcdeF"})",
                            R"({"token":"0123456789abcdef0123456789abcdef0"})", R"({"token":""})",
                            R"({"token":0123456789})"})
        EXPECT_FALSE(debug_request_token_ok(bad, t)) << bad;
    EXPECT_FALSE(debug_request_token_ok(R"({"token":""})", "")) << "no token, no access";
}

TEST(DebugRequest, EscapedStringsStayInsideTheirQuotes) {
    char out[64];
    json_escape("a\"b\\c\n\x01", out, sizeof out);
    EXPECT_STREQ(out, "a\\\"b\\\\c\\u000A\\u0001");
    json_escape("abcdef", out, 4);
    EXPECT_STREQ(out, "abc");
    // The escaped quote needs two characters, and after "ab" only one is left before the
    // terminator.
    json_escape("ab\"", out, 4);
    EXPECT_STREQ(out, "ab") << "an escape that does not fit is left out whole";
}

TEST(DebugRequest, FuzzCorpusReplays) { psx_test::replay_fuzz_corpus("debug_request", fuzz_debug_request_one); }
