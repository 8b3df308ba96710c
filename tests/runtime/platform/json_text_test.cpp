/*
 * Pins JSON string escaping, with and without the surrounding quotes.
 */
#include <gtest/gtest.h>

#include "platform/json_text.h"

TEST(JsonText, EscapesQuotesBackslashesAndControlBytesOnly) {
    // Held as std::string because one row contains a NUL; its explicit length 6 keeps that last
    // byte.
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"a\"b\\c", "a\\\"b\\\\c"},
        {std::string("t\tn\nz\0", 6), "t\\u0009n\\u000az\\u0000"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},  // UTF-8 passes through
    };
    for (const auto& c : cases) EXPECT_EQ(psx::json_escape(c.in), c.out) << c.in;
    EXPECT_EQ(psx::json_quote("x\"y"), "\"x\\\"y\"");
}
